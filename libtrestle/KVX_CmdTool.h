#pragma once
// Base of a console program that runs one command per invocation: the
// parsed command line ("Params": one field per option), waiting for an
// engine with a live status line, and printing results and process errors.
#include <cstdint>
#include <set>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVP_Command.h"

class KVP_ProcManager;
class KVX_ProcessLog;

class KVX_CmdTool : public KVX_Object {
 public:
  explicit KVX_CmdTool(const char* toolName);
  ~KVX_CmdTool() override;
  KVX_CmdTool(const KVX_CmdTool&) = delete;
  KVX_CmdTool& operator=(const KVX_CmdTool&) = delete;

  // Turns argv[1..] into the options: "-" and a letter starts an option
  // whose value is the next token unless that is an option ("-" and a digit
  // is a value: "-id -1"). The values after "-dir" are inputs, appended to
  // inputs in order; "-dir" may come again to add more. Any other option
  // given twice, or a value that belongs to no option, fails the parse (0)
  // and GetParseError names it; no arguments parse.
  virtual int ParseCommandLine(int argc, char** argv, KVX_InputList* inputs);
  // The same, keeping only the options ("-dir" keeps its first value).
  virtual int ParseCommandLine(int argc, char** argv);
  virtual int Run(int argc, char** argv) = 0;

  // Waits for a started engine: returns as soon as the run ends. Every
  // 200 ms meanwhile, on a terminal the engine's status line is rewritten in
  // place, and ESC or SIGINT stops the run.
  // 1 when it ended with status 1 or 22; a run that failed otherwise
  // prints its process errors.
  int DoProcess(KVP_ProcManager* engine);
  // 1 when the last DoProcess stopped its run for ESC or SIGINT (Ctrl+C);
  // WasRunInterrupted: for SIGINT.
  int WasRunStopped() const { return m_runStopped; }
  int WasRunInterrupted() const { return m_runInterrupted; }
  // "%-20s %s\n" per field of results.
  int ShowResults(KVX_ConfigObj* results);
  // "\n%lu Error%s:\n\n", then "%s: %s\n" (path, error) per entry.
  int ShowProcessErrors(KVX_ProcessLog* log);
  // The name of a process status ("Ready", "Active", ... "INV").
  static const char* GetStatusDescription(uint32_t status);

  const char* GetToolName() const { return m_toolName; }
  KVX_ConfigObj* GetParams() { return &m_params; }
  // Why the last parse failed, naming the word ("" after a parse that
  // succeeded or failed for want of memory).
  const std::string& GetParseError() const { return m_parseError; }
  // 1 when the option was given an empty word for its value ("-x ''"),
  // which the options alone do not tell from no value.
  int IsGivenEmpty(const char* name) const { return m_givenEmpty.count(name != nullptr ? name : "") != 0; }

  // 1 for a token that starts an option.
  static int IsOption(const char* token);

 protected:
  int m_flag = 1;
  char m_toolName[KVX_NAME_SIZE] = {};
  KVX_ConfigObj m_params;
  std::string m_parseError;
  int m_runStopped = 0;
  int m_runInterrupted = 0;
  std::set<std::string> m_givenEmpty;
};
