/*
 * Stores the text an action works with and translates its type number into a keyword.
 */
#include "libqvmodel/commands/KVX_SearchAction.h"

#include "libplinth/KVX_Text.h"

KVX_SearchAction::KVX_SearchAction() { m_actionValue[0] = 0; }

KVX_SearchAction::~KVX_SearchAction() = default;

void KVX_SearchAction::SetActionValue(const char* value) { KVX_StrnCpy(m_actionValue, value, sizeof(m_actionValue)); }

const char* KVX_SearchAction::GetActionTypeName() const {
  // The position is the type number, so the order must not change: 8 gives "COMMAND", 14
  // "EMAIL-JSON", and 15 is past the end.
  static const char* const kNames[] = {
      "EMAIL-HTML", "EMAIL-TEXT", "REPORT-HTML", "REPORT-TEXT", "REPORT-CSV", "REPORT-XML", "REPORT-QVR", "REPORT-SQL",
      "COMMAND",    "REPORT-PDF", "EMAIL-PDF",   "REPORT-XLS",  "EMAIL-XLS",  "REPORT-JSON", "EMAIL-JSON",
  };
  return m_actionType < sizeof(kNames) / sizeof(kNames[0]) ? kNames[m_actionType] : "INV";
}
