#include <cstdio>
#include <cstring>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libqvcore/model/base/KVP_Product.h"
#include "qvconsole/main/KVX_ClnUsage.h"
#include "qvconsole/main/KVX_ClnOptions.h"
#include "qvconsole/main/KVX_ClnTestSwitch.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "qvconsole/main/KVX_SizeClnApplication.h"
#include "qvconsole/main/KVX_SizeReportsGui.h"
#include "qvconsole/main/KVX_SpaceMonitorsGui.h"

namespace {

// A request for the usage or the version is answered on the terminal before
// any window (or display) is needed; 0 when the command line holds neither.
int AnswerOnTerminal(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "-help") == 0 || strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      fputs(kQvClnUsage, stdout);
      return 1;
    }
    if (strcmp(arg, "-version") == 0 || strcmp(arg, "--version") == 0 || strcmp(arg, "-v") == 0) {
      printf("qvconsole Version %s (%s)\n", KVP_PRODUCT_VERSION, KVP_PRODUCT_BUILD_DATE);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerOnTerminal(argc, argv)) return 0;
  KVX_ConfigObj params("Params");
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  KVX_SetAppKind(KVX_APP_KIND_CLIENT);
  int result = 0;
  {
    KVX_SizeClnApplication application(argc, argv);
    KVX_ClnTestSwitch testSwitch;
    testSwitch.Install();
    // A malformed command line still runs with the options read so far.
    KVX_ParseCommandLine(&params, argc, argv);
    // The two single-window runs end with 0 whatever happened: their
    // failures were shown in boxes.
    switch (KVX_GetClnRunMode(&params, nullptr)) {
      case KVX_ClnRunMode::Reports: {
        KVX_SizeReportsGui reports(&application, &params);
        reports.Run();
        break;
      }
      case KVX_ClnRunMode::Monitors: {
        KVX_SpaceMonitorsGui monitors(&application, &params);
        monitors.Run();
        break;
      }
      case KVX_ClnRunMode::MainWindow: {
        auto* window = new KVX_QuorvellaCln();
        application.SetMainWindow(window);
        if (!window->Run(&application, argc, argv)) result = 1;
        application.SetMainWindow(nullptr);
        delete window;
        break;
      }
    }
  }
  KVX_DoneSystem();
  return result;
}
