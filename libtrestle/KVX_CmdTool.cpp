#include "libtrestle/KVX_CmdTool.h"

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_ThreadObj.h"
#include "libplinth/sys/KVX_Keyboard.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/base/KVX_ProcessOp.h"
#include "libtrestle/scan/KVP_ProcManager.h"

namespace {

constexpr const char* kInputOption = "dir";
// How often the status line is rewritten and the keys are read while a run goes on.
constexpr uint32_t kStatusMs = 200;

// Characters of a UTF-8 text as a terminal counts them.
size_t DisplayWidth(const char* text) {
  size_t width = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    if ((*p & 0xC0) != 0x80) ++width;
  return width;
}

// Drains the waiting keys; 1 when ESC was among them.
int EscPressed() {
  int esc = 0;
  while (KVX_KbHit()) {
    if (KVX_GetChar() == KVX_KEY_ESC) esc = 1;
  }
  return esc;
}

// Overwrites the status line of the last call: text, blanks over what is
// left of the old one, then back to the line's start.
void ShowStatusLine(const char* text, size_t* shown) {
  size_t width = DisplayWidth(text);
  std::string line(text);
  if (*shown > width) line.append(*shown - width, ' ');
  size_t back = width > *shown ? width : *shown;
  line.append(back, '\b');
  fputs(line.c_str(), stdout);
  fflush(stdout);
  *shown = width;
}

// Until the engine's thread has ended or ms have passed. Without a thread to
// wait on (none, or it has ended already) the wait is a plain pause, so a
// status that is slow to follow its thread costs no spinning.
void WaitForEngine(KVX_ThreadObj** runner, uint32_t ms) {
  if (*runner != nullptr) {
    const uint32_t result = (*runner)->Wait(ms);
    if (result == KVX_WAIT_TIMEOUT) return;
    *runner = nullptr;
    if (result == KVX_WAIT_OK) return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

KVX_CmdTool::KVX_CmdTool(const char* toolName) : m_params("Params") {
  KVX_StrnCpy(m_toolName, toolName, sizeof(m_toolName));
}

KVX_CmdTool::~KVX_CmdTool() = default;

int KVX_CmdTool::IsOption(const char* token) {
  if (token == nullptr || token[0] != '-') return 0;
  char c = token[1];
  return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? 1 : 0;
}

int KVX_CmdTool::ParseCommandLine(int argc, char** argv, KVX_InputList* inputs) {
  m_params.Clear();
  m_parseError.clear();
  m_givenEmpty.clear();
  if (argv == nullptr) return argc <= 1 ? 1 : 0;
  // The option that takes the next value: its name while the value is open.
  std::string open;
  int openIsNew = 0;
  int inDir = 0;
  for (int i = 1; i < argc; ++i) {
    const char* token = argv[i] != nullptr ? argv[i] : "";
    if (IsOption(token)) {
      if (!open.empty() && openIsNew && !m_params.AddField(open.c_str(), static_cast<const char*>(nullptr), 0))
        return 0;
      open = token + 1;
      openIsNew = m_params.IsFieldExists(open.c_str()) ? 0 : 1;
      inDir = open == kInputOption ? 1 : 0;
      // Keeping one of two values would run something not asked for.
      if (!openIsNew && !inDir) {
        m_parseError = std::string(token) + " was given twice";
        return 0;
      }
      continue;
    }
    if (inDir) {
      // Every value after "-dir" is an input; the first is also its value.
      if (inputs != nullptr && !inputs->AddItemToTail(KVX_INPUT_DIRECTORY, token)) return 0;
      if (!open.empty()) {
        if (openIsNew && !m_params.AddField(open.c_str(), token, 0)) return 0;
        open.clear();
      }
      continue;
    }
    if (open.empty()) {
      m_parseError = std::string("'") + token + "' is neither an option nor the value of one";
      return 0;
    }
    if (openIsNew && !m_params.AddField(open.c_str(), token, 0)) return 0;
    if (token[0] == 0) m_givenEmpty.insert(open);
    open.clear();
  }
  if (!open.empty() && openIsNew && !m_params.AddField(open.c_str(), static_cast<const char*>(nullptr), 0))
    return 0;
  return 1;
}

int KVX_CmdTool::ParseCommandLine(int argc, char** argv) {
  KVX_InputList ignored;
  return ParseCommandLine(argc, argv, &ignored);
}

int KVX_CmdTool::DoProcess(KVP_ProcManager* engine) {
  if (engine == nullptr) return 0;
  KVX_Keyboard keyboard;
  const int live = isatty(STDOUT_FILENO) ? 1 : 0;
  // The engine's thread ends with the run (the final status is set before),
  // so the wait returns as soon as the run is over.
  KVX_ThreadObj* runner = dynamic_cast<KVX_ThreadObj*>(engine);
  size_t shown = 0;
  int stopped = 0;
  m_runStopped = 0;
  m_runInterrupted = 0;
  for (;;) {
    uint32_t status = engine->GetProcessStatus();
    if (status != KVX_PROC_RUNNING && status != KVX_PROC_PAUSED) break;
    if (!stopped && (KVX_Keyboard::IsInterrupted() || EscPressed())) {
      m_runInterrupted = KVX_Keyboard::IsInterrupted();
      m_runStopped = 1;
      engine->StopProcess(1);
      stopped = 1;
      continue;
    }
    if (live) {
      engine->UpdateStatusString();
      const char* text = engine->GetStatusString();
      ShowStatusLine(text != nullptr ? text : "", &shown);
    }
    WaitForEngine(&runner, kStatusMs);
  }
  if (live && shown > 0) ShowStatusLine("", &shown);
  KVX_Keyboard::ClearInterrupt();
  uint32_t status = engine->GetProcessStatus();
  if (status == KVX_PROC_COMPLETED || status == KVX_PROC_COMPLETED_ERRORS) return 1;
  // A run that failed as a whole says why (a canceled one was asked for).
  KVX_ProcessLog* log = engine->GetProcessLog();
  if (status != KVX_PROC_CANCELED && log != nullptr && log->GetErrorCount() > 0) ShowProcessErrors(log);
  return 0;
}

int KVX_CmdTool::ShowResults(KVX_ConfigObj* results) {
  if (results == nullptr) return 0;
  for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
    printf("%-20s %s\n", field->GetName(), KVX_VisibleText(field->GetValue()).c_str());
  }
  return 1;
}

int KVX_CmdTool::ShowProcessErrors(KVX_ProcessLog* log) {
  if (log == nullptr) return 0;
  KVX_List<KVX_ProcessOp*>* operations = log->GetOperationList();
  uint32_t count = operations->Count();
  printf("\n%" PRIu32 " Error%s:\n\n", count, count == 1 ? "" : "s");
  for (KVX_ListItem<KVX_ProcessOp*>* item = operations->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ProcessOp* op = item->GetPayload();
    if (op != nullptr)
      printf("%s: %s\n", KVX_VisibleText(op->GetName()).c_str(), KVX_VisibleText(op->GetDescription()).c_str());
  }
  return 1;
}

const char* KVX_CmdTool::GetStatusDescription(uint32_t status) {
  switch (status) {
    case 0:
    case 24:
      return "Error";
    case 1:
    case 22:
    case 23:
      return "Ready";
    case 10:
      return "Idle";
    case 11:
      return "Active";
    case 12:
      return "Paused";
    case 14:
      return "Pending";
    case 17:
      return "Canceled";
    default:
      return "INV";
  }
}
