/*
 * Turns the words of the command line into text fields of one option object, then reads the run
 * mode and the server waits from those fields. KVX_ParseCommandLine has to run first, since the
 * other functions only look options up and fall back to defaults for missing ones. KVX_UseClnWaits
 * belongs before the first connection, as it sets defaults for later ones.
 */
#include "qvconsole/main/KVX_ClnOptions.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/net/KVX_NetHandshake.h"
#include "libqvcore/protocol/KVX_QuorvellaClient.h"
#include "libtrestleui/KVX_NetWaitPump.h"

namespace {

// The field of that option, added empty when missing; null on failure.
KVX_Field* OptionField(KVX_ConfigObj* params, const char* name) {
  KVX_Field* field = nullptr;
  // A field already there keeps its value, so a repeated option goes on collecting words.
  if (params->GetFieldByName(name, &field) && field != nullptr) return field;
  field = nullptr;
  if (!params->AddField(name, &field, 1, 0) || field == nullptr) return nullptr;
  return field->SetValueText("", 0) ? field : nullptr;
}

}  // namespace

// The first character alone decides, so a value cannot start with a dash: "-port -1" leaves port
// empty and adds an option named "1".
int KVX_ParseCommandLine(KVX_ConfigObj* params, int argc, char** argv) {
  if (params == nullptr) return 0;
  if (argc < 2 || argv == nullptr) return 1;
  KVX_Field* current = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i] != nullptr ? argv[i] : "";
    if (word[0] == '-') {
      current = OptionField(params, word + 1);
      if (current == nullptr) {
        KVX_REPORT(5, "Internal error 1123.\n");
        return 0;
      }
      continue;
    }
    if (current == nullptr) return 0;
    std::string value = current->GetValue();
    if (!value.empty()) value += ' ';
    value += word;
    // The value is kept within its buffer, never splitting a character.
    char cut[KVX_CLN_MAX_OPTION_VALUE + 1];
    KVX_StrnCpy(cut, value.c_str(), sizeof(cut));
    if (!current->SetValueText(cut, static_cast<uint32_t>(strlen(cut)))) {
      KVX_REPORT(5, "Internal error 1123.\n");
      return 0;
    }
  }
  return 1;
}

KVX_ClnRunMode KVX_GetClnRunMode(const KVX_ConfigObj* params, uint32_t* reportId) {
  if (reportId != nullptr) *reportId = 0xFFFFFFFFu;
  if (params == nullptr) return KVX_ClnRunMode::MainWindow;
  KVX_Field* field = nullptr;
  if (params->GetFieldByName("reports_mode", &field) || params->GetFieldByName("vdr", &field)) {
    KVX_Field* vdr = nullptr;
    // Looked up again because field may hold "reports_mode", whose text is no report number.
    if (reportId != nullptr && params->GetFieldByName("vdr", &vdr) && vdr != nullptr) {
      const char* text = vdr->GetValue();
      char* end = nullptr;
      const unsigned long long id = strtoull(text, &end, 10);
      // The first-digit test keeps out the blanks and signs strtoull accepts; "-1" would wrap to a
      // huge number. "42" gives 42, "42 7" stops at the blank and is refused, and 4294967295 is
      // refused because it stands for no report.
      if (*text >= '0' && *text <= '9' && end != nullptr && *end == 0 && id < 0xFFFFFFFFull)
        *reportId = static_cast<uint32_t>(id);
    }
    return KVX_ClnRunMode::Reports;
  }
  if (params->GetFieldByName("monitors_mode", &field)) return KVX_ClnRunMode::Monitors;
  return KVX_ClnRunMode::MainWindow;
}

uint32_t KVX_GetClnReplyBoundMs(const KVX_ConfigObj* params) {
  KVX_Field* field = nullptr;
  if (params == nullptr || !params->GetFieldByName("reply_timeout", &field) || field == nullptr)
    return KVX_CLN_REPLY_TIMEOUT_S * 1000;
  const char* text = field->GetValue();
  char* end = nullptr;
  const unsigned long seconds = strtoul(text, &end, 10);
  // The range is tested before multiplying, so the result is at most 3600000 and fits 32 bits. An
  // empty value has no first digit and ends in the warning.
  if (*text >= '0' && *text <= '9' && end != nullptr && *end == 0 && seconds >= 1 && seconds <= 3600)
    return static_cast<uint32_t>(seconds) * 1000;
  KVX_REPORT(KVX_LEVEL_WARNING, "The option -reply_timeout takes whole seconds from 1 to 3600; %" PRIu32
             " seconds are used.", KVX_CLN_REPLY_TIMEOUT_S);
  return KVX_CLN_REPLY_TIMEOUT_S * 1000;
}

void KVX_UseClnWaits(const KVX_ConfigObj* params) {
  KVX_NetWaitPump::Install();
  const uint32_t bound = KVX_GetClnReplyBoundMs(params);
  KVX_QuorvellaClient::SetDefaultReplyBound(bound);
  // A bound given for a slow line is the connection's set-up's too.
  KVX_Field* given = nullptr;
  // Without the option the handshake keeps its own bound; an unusable value still sets it, to the
  // default of 15000 ms.
  if (params != nullptr && params->GetFieldByName("reply_timeout", &given) && given != nullptr)
    KVX_SetNetHandshakeBound(bound);
}
