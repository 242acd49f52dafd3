#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_System.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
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
  // At the prompt a save onto a FIFO waits for its reader, as a shell
  // redirection does; servers never wait.
  KVX_AtomicFile::SetMayWait(1);
  int result = 0;
  int interrupted = 0;
  {
    auto tool = std::make_unique<KVX_Quorvella>();
    result = tool->Run(argc, argv);
    interrupted = tool->WasInterrupted();
  }
  // A database store Ctrl+C gave up ends before the program does.
  KVX_SqlStoreJob::WaitForAll();
  fflush(stdout);
  const int code = interrupted ? 128 + SIGINT : (result ? 0 : 1);
  if (KVX_Quorvella::ConnectLeftWaiting()) {
    fflush(stderr);
    _exit(code);
  }
  return code;
}
