#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_System.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "qvserver/host/host.h"

int main(int argc, char** argv) {
  // A fixed trim threshold: the allocator's own one grows with the biggest
  // block it has freed, and a server that builds and frees report trees all
  // day would keep the memory of its largest tree for good.
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  // A file size limit fails the write with EFBIG instead of killing the
  // server: the save reports its error and removes its temporaries.
  signal(SIGXFSZ, SIG_IGN);
  KVX_QuorvellaCtrl::SetWebInterfaceFactory(&KVX_SizeWebSrv::Create);
  int code;
  if (argc > 1 && strcmp(argv[1], "-console") == 0)
    code = RunConsole(argc, argv) ? 0 : 1;
  else
    code = StartServiceHost(argc, argv);
  KVX_DoneSystem();
  return code;
}
