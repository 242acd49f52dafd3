#include <signal.h>

#include <cstdio>
#include <memory>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_System.h"
#include "quorvella/KVX_Quorvella.h"

int main(int argc, char** argv) {
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  // A file size limit fails the write with EFBIG instead of killing the
  // tool, so a failed save still removes its temporaries.
  signal(SIGXFSZ, SIG_IGN);
  KVX_SetAppKind(KVX_APP_KIND_DATA);
  int result = 0;
  {
    auto tool = std::make_unique<KVX_Quorvella>();
    result = tool->Run(argc, argv);
  }
  fflush(stdout);
  return result ? 0 : 1;
}
