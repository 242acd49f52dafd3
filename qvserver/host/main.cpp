#include <signal.h>

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_System.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/web/KVX_SizeWebSrv.h"
#include "qvserver/host/host.h"

int main(int argc, char** argv) {
  KVX_QuorvellaCtrl::TuneAllocator();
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
