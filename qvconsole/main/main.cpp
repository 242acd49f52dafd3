#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libplinth/KVX_AppFolders.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_BuildRevision.h"
#include "libqvmodel/base/KVP_Product.h"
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
      printf("qvconsole Version %s (%s)\n", KVP_VersionAndBuild().c_str(), KVP_PRODUCT_BUILD_DATE);
      return 1;
    }
  }
  return 0;
}

constexpr char kNoDisplayHint[] =
    "Set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland), or choose a Qt platform with QT_QPA_PLATFORM or "
    "-platform (for example -platform offscreen).\n";

bool HasValue(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != 0;
}

// Whether anything names a screen for the windows; without one Qt aborts.
bool DisplayNamed(int argc, char** argv) {
  if (HasValue("DISPLAY") || HasValue("WAYLAND_DISPLAY") || HasValue("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-platform") == 0 || strcmp(argv[i], "--platform") == 0) return true;
  return false;
}

QtMessageHandler g_qtHandler = nullptr;

// A display that is named but cannot be opened ends the program with a
// plain word and exit code 1 instead of Qt's abort and its core.
void EndOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_qtHandler != nullptr) g_qtHandler(type, context, message);
    return;
  }
  if (HasValue("DISPLAY"))
    fprintf(stderr, "qvconsole: cannot open a window on the display \"%s\". %s", getenv("DISPLAY"), kNoDisplayHint);
  else
    fprintf(stderr, "qvconsole: cannot open a window. %s", kNoDisplayHint);
  fflush(stderr);
  _Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerOnTerminal(argc, argv)) return 0;
  if (!DisplayNamed(argc, argv)) {
    fprintf(stderr, "qvconsole: no display to open a window on. %s", kNoDisplayHint);
    return 1;
  }
  KVX_ConfigObj params("Params");
  if (!KVX_InitSystem(0xFFFFFFFFu)) {
    printf("Unable to initialize KVX platform library.\n");
    return 1;
  }
  KVX_SetAppKind(KVX_APP_KIND_CLIENT);
  int result = 0;
  {
    g_qtHandler = qInstallMessageHandler(EndOnFatal);
    KVX_SizeClnApplication application(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    KVX_ClnTestSwitch testSwitch;
    testSwitch.Install();
    // A malformed command line still runs with the options read so far.
    KVX_ParseCommandLine(&params, argc, argv);
    // The two single-window runs show their failures in boxes. Once
    // connected, a window or report that could not be shown ends them with
    // 1; a connection the user gave up on ends them with 0.
    switch (KVX_GetClnRunMode(&params, nullptr)) {
      case KVX_ClnRunMode::Reports: {
        KVX_SizeReportsGui reports(&application, &params);
        if (!reports.Run() && reports.WasConnected()) result = 1;
        break;
      }
      case KVX_ClnRunMode::Monitors: {
        KVX_SpaceMonitorsGui monitors(&application, &params);
        if (!monitors.Run() && monitors.WasConnected()) result = 1;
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
