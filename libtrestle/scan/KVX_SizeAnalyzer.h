#pragma once
// Checks an analysis command's threshold actions against a finished report:
// every directory a condition holds for becomes an action result of the
// report, selected for execution (process status 1).
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVX_SizeAction;
class KVX_SizeCommand;
class KVX_SizeReport;
class KVX_SizeTree;

class KVX_SizeAnalyzer : public KVX_Object {
 public:
  KVX_SizeAnalyzer() = default;
  ~KVX_SizeAnalyzer() override = default;
  KVX_SizeAnalyzer(const KVX_SizeAnalyzer&) = default;
  KVX_SizeAnalyzer& operator=(const KVX_SizeAnalyzer&) = default;

  // Replaces the report's action results by those of the command's actions,
  // in action order. Per action, the directories are: each input (condition
  // mode 0), each directory right under the condition directory (1), or the
  // condition directory (2). Each is measured in the action's units (files;
  // MB, GB, TB of data, MB = 1048576 bytes; MB, GB, TB or percent free on its
  // file system) and compared: greater, less, or equal to the whole units.
  // A hit also counts on the directory's node and its ancestors. 0 without
  // a command or report.
  static int AnalyzeSizeTree(KVX_SizeCommand* command, KVX_SizeReport* report);

  // The measure of one directory in an action's units; 0 when it cannot be
  // taken (free space of a path that cannot be reached).
  static int Measure(const KVX_SizeAction* action, const KVX_SizeTree* node, const char* path, double* value);
};
