// Scans paths with the analysis engine and prints its totals; the
// whole-program comparisons run it beside du, ncdu and gdu.
//   qvscan [-t threads] [-m FT|HP] [-d 0|1] [-u] PATH...
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libtrestle/scan/KVX_SizeManager.h"

// Builds one size command from preset defaults and the arguments, hands it to an engine, waits for
// the run and prints a single line of results. Options and paths may be mixed in any order, and a
// later option replaces an earlier one of its kind. The exit code is 2 when no path was given, and
// 1 when the run did not start or ended with a status not accepted below.
int main(int argc, char** argv) {
  KVX_SizeCommand command(nullptr);
  command.SetName("qvscan");
  command.SetMaxScanThreads(0);
  command.SetDirScanMode(KVX_SCAN_MODE_HP);
  command.SetDscMode(KVX_DSC_DISK);
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      command.SetMaxScanThreads(static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10)));
    } else if (strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
      // A word other than FT selects HP, the same mode as the default above.
      command.SetDirScanMode(strcmp(argv[++i], "FT") == 0 ? KVX_SCAN_MODE_FT : KVX_SCAN_MODE_HP);
    } else if (strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
      command.SetDscMode(static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10)));
    } else if (strcmp(argv[i], "-u") == 0) {
      command.SetShowUsers(1);
    } else {
      command.AddInputDir(argv[i]);
    }
  }
  if (command.GetInputs()->Count() == 0) {
    fprintf(stderr, "usage: qvscan [-t threads] [-m FT|HP] [-d 0|1] [-u] PATH...\n");
    return 2;
  }
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  if (!engine.Init(&command) || !engine.StartProcess()) {
    fprintf(stderr, "qvscan: the analysis did not start\n");
    return 1;
  }
  // The status and totals below are read after this wait, so they describe the ended run.
  engine.Wait(KVX_INFINITE);
  const uint32_t status = engine.GetProcessStatus();
  printf("status %" PRIu32 " dirs %" PRIu32 " files %" PRIu32 " space %" PRIu64 " errors %" PRIu32
         " threads %" PRIu32 " ms %" PRIu64 "\n",
         status, engine.GetTotalDirs(), engine.GetTotalFiles(), engine.GetTotalSpace(),
         engine.GetProcessLog()->GetErrorCount(), engine.GetScanThreads(), engine.GetProcessTime());
  // The result line is printed for every status, but just 1 and 22 give exit code 0.
  return status == 1 || status == 22 ? 0 : 1;
}
