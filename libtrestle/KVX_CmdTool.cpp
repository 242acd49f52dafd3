#include "libtrestle/KVX_CmdTool.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "libplinth/KVX_Text.h"
#include "libqvcore/model/KVX_ProcessLog.h"
#include "libqvcore/model/KVX_ProcessOp.h"

namespace {

constexpr const char* kInputOption = "dir";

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
    if (open.empty()) return 0;  // a value of no option
    if (openIsNew && !m_params.AddField(open.c_str(), token, 0)) return 0;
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

int KVX_CmdTool::ShowResults(KVX_ConfigObj* results) {
  if (results == nullptr) return 0;
  for (KVX_Field* field = results->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_LEAF) continue;
    printf("%-20s %s\n", field->GetName(), field->GetValue());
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
    if (op != nullptr) printf("%s: %s\n", op->GetName(), op->GetDescription());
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
    case 17:
      return "Canceled";
    default:
      return "INV";
  }
}
