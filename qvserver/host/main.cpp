#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libqvcore/export/KVX_SqlStoreJob.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"
#include "libqvcore/server/KVX_ServerOptions.h"
#include "libqvcore/server/KVX_SizeTaskManager.h"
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
  // The command line is checked before anything starts: a request for help
  // or a mistyped option must not leave a server listening.
  if (KVX_IsServerHelpRequest(argc, argv)) {
    fputs(KVX_GetServerHelpText().c_str(), stdout);
    KVX_DoneSystem();
    return 0;
  }
  const bool console = argc > 1 && strcmp(argv[1], "-console") == 0;
  {
    KVX_ConfigObj options("Params");
    std::string why;
    int parsed = KVX_ParseServerOptions(argc, argv, &options, &why);
    // The mode is chosen by the first argument alone: a -console further on
    // would start a service that prints as a console does.
    if (parsed && !console && options.IsFieldExists("console")) {
      why = "-console must be the first argument; without it the server runs as a service";
      parsed = 0;
    }
    if (!parsed) {
      fprintf(stderr, "qvserver: %s\n\n%s", why.c_str(), KVX_GetServerHelpText().c_str());
      KVX_DoneSystem();
      return static_cast<int>(KVX_START_BAD_OPTIONS);
    }
    if (options.IsFieldExists("reset_folders")) {
      KVX_SetAppKind(console ? KVX_APP_KIND_DATA : KVX_APP_KIND_SERVICE);
      std::string said;
      const int done = KVX_QuorvellaCtrl::ResetFolders(&said);
      fprintf(done ? stdout : stderr, "%s%s\n", done ? "" : "qvserver: ", said.c_str());
      KVX_DoneSystem();
      return done ? 0 : 1;
    }
    if (options.IsFieldExists("check_data_folder")) {
      KVX_SetAppKind(console ? KVX_APP_KIND_DATA : KVX_APP_KIND_SERVICE);
      const std::string held = KVX_QuorvellaCtrl::CheckDataFolderInUse();
      if (!held.empty()) fprintf(stderr, "qvserver: %s\n", held.c_str());
      KVX_DoneSystem();
      return held.empty() ? 0 : 1;
    }
  }
  KVX_QuorvellaCtrl::SetWebInterfaceFactory(&KVX_SizeWebSrv::Create);
  int code;
  if (console) {
    // A command line it cannot take (an unreadable password file) ends
    // both modes alike; other failures of a console run end it with 1.
    uint32_t startCode = 0;
    if (RunConsole(argc, argv, &startCode))
      code = 0;
    else
      code = startCode == KVX_START_BAD_OPTIONS ? static_cast<int>(startCode) : 1;
  } else
    code = StartServiceHost(argc, argv);
  KVX_DoneSystem();
  // A database store a stop gave up may still wait inside the database
  // driver: the process ends without the exit handlers that driver's thread
  // could still be in. Nothing of such a store is committed.
  // So may a walk's thread held by a file system that does not answer.
  if (KVX_SqlStoreJob::GetLeftCount() != 0 || KVX_SizeTaskManager::GetAbandonedRuns() != 0) {
    fflush(nullptr);
    _exit(code);
  }
  return code;
}
