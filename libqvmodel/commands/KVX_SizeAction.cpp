/*
 * Models one threshold action as numeric codes plus fixed-size text buffers. The codes index the
 * tables at the top, which give both the short names and the words of the readable sentence, and
 * Deserialize checks stored codes against the same bounds. The code lists in GetWrittenTarget and
 * IsProgramType rely on the table order too, so an entry inserted anywhere but at the end changes
 * what stored codes mean.
 */
#include "libqvmodel/commands/KVX_SizeAction.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

const char* const kCondModes[] = {"EID", "EDU", "DIR"};
const char* const kCondTypes[] = {"GT", "LT", "EQ"};
const char* const kUnits[] = {"FILES", "MBYTES", "GBYTES", "TBYTES", "MSPACE", "GSPACE", "TSPACE", "PSPACE"};
// Code 11 is the type of a new action: its name is "INV" and its sentence part is "do nothing".
const char* const kActionTypes[] = {"EMAIL-HTML", "EMAIL-TEXT", "REPORT-HTML", "REPORT-TEXT", "REPORT-CSV",
                                    "CUSTOM-CMD", "USER-CMD",   "REPORT-XML",  "REPORT-QVR",  "REPORT-SQL",
                                    "REPORT-PDF", "INV",        "REPORT-XLS",  "SEND-HTML",   "SEND-TEXT",
                                    "SEND-CSV",   "SEND-XML",   "SEND-PDF",    "SEND-XLS"};

// N is deduced from the array, so the bound follows the table when it grows. For code 3 in
// kCondTypes the result is "INV".
template <size_t N>
const char* Lookup(const char* const (&table)[N], uint32_t code) {
  return code < N ? table[code] : "INV";
}

// Sentence parts of the description.
const char* const kSubjects[] = {"the file count", "the data size", "the data size", "the data size",
                                 "the free space", "the free space", "the free space", "the free space"};
// Runs parallel to kSubjects: code 5 gives "the free space" and "GB". Both need eight entries,
// because BuildDescription tests the code against a literal 8.
const char* const kUnitTexts[] = {"files", "MB", "GB", "TB", "MB", "GB", "TB", "percent"};
const char* const kComparisons[] = {"is greater than", "is less than", "equals"};
// Needs the order and the 19 entries of kActionTypes, since BuildDescription indexes it with the
// same code.
const char* const kActionTexts[] = {
    "send an HTML e-mail to",  "send a text e-mail to",  "save an HTML report to", "save a text report to",
    "save a CSV report to",    "run the command",        "run the user command",   "save an XML report to",
    "save a QVR report to",    "save the report to the database", "save a PDF report to", "do nothing",
    "save an Excel report to", "send an HTML report to", "send a text report to",  "send a CSV report to",
    "send an XML report to",   "send a PDF report to",   "send an Excel report to"};

}  // namespace

KVX_SizeAction::KVX_SizeAction() { m_valid = 1; }

KVX_SizeAction::~KVX_SizeAction() = default;

void KVX_SizeAction::SetCondDir(const char* path) { KVX_StrnCpy(m_condDir, path, sizeof(m_condDir)); }

void KVX_SizeAction::SetActionValue(const char* value) { KVX_StrnCpy(m_actionValue, value, sizeof(m_actionValue)); }

// A null name is stored as "", and any nonzero flag becomes 1.
void KVX_SizeAction::SetSetBy(const char* name, int administrator) {
  KVX_StrnCpy(m_setBy, name != nullptr ? name : "", sizeof(m_setBy));
  m_setByAdministrator = administrator ? 1 : 0;
}

std::string KVX_SizeAction::GetWrittenTarget() const {
  switch (m_actionType) {
    case 2: case 3: case 4: case 7: case 10: case 12:
      return m_actionValue;
    case 8:
      // "/srv/rep" becomes "/srv/rep/". An empty value stays empty; adding the slash to it would
      // name the root folder.
      return m_actionValue[0] != 0 ? std::string(m_actionValue) + "/" : std::string();
    default:
      return std::string();
  }
}

int KVX_SizeAction::NeedsAdministrator(std::string* why) const {
  // Programs are tested first because GetWrittenTarget gives "" for types 5 and 6, which would end
  // in a 0 below.
  if (IsProgramType(m_actionType)) {
    if (why != nullptr) *why = std::string("it runs the program ") + m_actionValue;
    return 1;
  }
  const std::string target = GetWrittenTarget();
  // With no target the result is 0 and *why keeps its old text.
  if (target.empty()) return 0;
  if (why != nullptr) *why = WritesText(target);
  return 1;
}

std::string KVX_SizeAction::WritesText(const std::string& target) {
  return "it writes " + target + " on the server's host";
}

// The comparison, threshold and units are not compared: raising a threshold from 10 to 20 gives 0,
// while another condition directory gives 1.
int KVX_SizeAction::SetsOtherThan(const KVX_SizeAction& other) const {
  // The condition picks the folders a program is given: part of what is set.
  return m_actionType != other.m_actionType || strcmp(m_actionValue, other.m_actionValue) != 0 ||
                 m_condMode != other.m_condMode || strcmp(m_condDir, other.m_condDir) != 0
             ? 1
             : 0;
}

const char* KVX_SizeAction::GetCondModeName(uint32_t mode) { return Lookup(kCondModes, mode); }
const char* KVX_SizeAction::GetCondTypeName(uint32_t type) { return Lookup(kCondTypes, type); }
const char* KVX_SizeAction::GetUnitsName(uint32_t units) { return Lookup(kUnits, units); }
const char* KVX_SizeAction::GetActionTypeName(uint32_t type) { return Lookup(kActionTypes, type); }

// Builds the sentence from table words. Mode 2 with "/data", type 1, value 10, units 7, action
// type 5 and value "x.sh" gives "When the free space of /data is less than 10 percent, run the
// command x.sh".
int KVX_SizeAction::BuildDescription(char* buffer, uint32_t length) const {
  if (buffer == nullptr || length == 0) return 0;
  const char* where = "each input directory";
  // Declared outside the branches because where may point into it until the sentence is formatted.
  char directory[KVX_PATH_SIZE + 64];
  if (m_condMode == 1) {
    snprintf(directory, sizeof(directory), "each directory under %s", m_condDir);
    where = directory;
  } else if (m_condMode == 2) {
    snprintf(directory, sizeof(directory), "%s", m_condDir);
    where = directory;
  }
  // The setters accept any number, so each table access needs its own bound and fallback word.
  const char* subject = m_condUnits < 8 ? kSubjects[m_condUnits] : "the value";
  const char* units = m_condUnits < 8 ? kUnitTexts[m_condUnits] : "";
  const char* comparison = m_condType < 3 ? kComparisons[m_condType] : "is compared with";
  const char* action = m_actionType < 19 ? kActionTexts[m_actionType] : "do nothing";
  char text[3 * KVX_PATH_SIZE];
  snprintf(text, sizeof(text), "When %s of %s %s %" PRIu32 " %s, %s %s", subject, where, comparison, m_condValue,
           units, action, m_actionValue);
  // Drop the blank left by an action without a value.
  size_t end = 0;
  while (text[end] != 0) ++end;
  while (end > 0 && text[end - 1] == ' ') text[--end] = 0;
  // The cut to the caller's size comes after the trim, so the trim works on the end of the whole
  // sentence.
  KVX_StrnCpy(buffer, text, length);
  return 1;
}

int KVX_SizeAction::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  // The two setter fields are written only when they hold something; Deserialize reads a missing
  // one as "" or 0.
  return object->AddField(KVX_KEY_ACTION_ID, m_actionId, 0) && object->AddField(KVX_KEY_COND_MODE, m_condMode, 0) &&
         object->AddField(KVX_KEY_COND_DIR, m_condDir, 0) && object->AddField(KVX_KEY_COND_TYPE, m_condType, 0) &&
         object->AddField(KVX_KEY_COND_VALUE, m_condValue, 0) &&
         object->AddField(KVX_KEY_COND_UNITS, m_condUnits, 0) &&
         object->AddField(KVX_KEY_ACTION_TYPE, m_actionType, 0) &&
         object->AddField(KVX_KEY_ACTION_VALUE, m_actionValue, 0) &&
         (m_setBy[0] == 0 || object->AddField(KVX_KEY_ACTION_SET_BY, m_setBy, 0)) &&
         (!m_setByAdministrator || object->AddField(KVX_KEY_ACTION_SET_BY_ADMIN, 1u, 0));
}

int KVX_SizeAction::Deserialize(const KVX_ConfigObj* object) {
  *this = KVX_SizeAction();
  if (object == nullptr) return 0;
  object->GetField(KVX_KEY_ACTION_ID, &m_actionId);
  // One variable serves several fields, so it is used only after a successful GetField; otherwise
  // the previous field's number would be taken.
  uint32_t value = 0;
  if (object->GetField(KVX_KEY_COND_MODE, &value) && value < 3) m_condMode = value;
  object->GetField(KVX_KEY_COND_DIR, m_condDir, sizeof(m_condDir));
  if (object->GetField(KVX_KEY_COND_TYPE, &value) && value < 3) m_condType = value;
  object->GetField(KVX_KEY_COND_VALUE, &m_condValue);
  if (object->GetField(KVX_KEY_COND_UNITS, &value) && value < 8) m_condUnits = value;
  // A stored type of 19 or more leaves type 11, so an unknown action does nothing.
  if (object->GetField(KVX_KEY_ACTION_TYPE, &value) && value < 19) m_actionType = value;
  object->GetField(KVX_KEY_ACTION_VALUE, m_actionValue, sizeof(m_actionValue));
  object->GetField(KVX_KEY_ACTION_SET_BY, m_setBy, sizeof(m_setBy));
  if (object->GetField(KVX_KEY_ACTION_SET_BY_ADMIN, &value)) m_setByAdministrator = value == 1 ? 1 : 0;
  return 1;
}
