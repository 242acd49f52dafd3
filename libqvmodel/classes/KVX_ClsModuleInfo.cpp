/*
 * Keeps a module's description in fixed-size text buffers and plain numbers, and copies it field
 * by field to and from a config object. The mode is an index into one table, which supplies both
 * its name and whether it needs a master group. Serialize and Deserialize go through the same
 * twelve keys, so a field added to one has to be added to the other.
 */
#include "libqvmodel/classes/KVX_ClsModuleInfo.h"

#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

// One row per mode; masterGroup is 1 when the mode needs a master group.
struct ModeEntry {
  const char* name;
  int masterGroup;
};

// The row position is the mode number: 0 is MANUAL, 3 is AUTO-CDATE, 12 is AUTO-TDIR. Modes are
// stored as numbers, so a new row belongs at the end; one put in between would change what stored
// modes mean.
const ModeEntry kModes[] = {{"MANUAL", 0},      {"AUTO-EXTENSION", 1}, {"AUTO-USER", 1},
                            {"AUTO-CDATE", 0},  {"AUTO-MDATE", 0},     {"AUTO-ADATE", 0},
                            {"AUTO-CHOUR", 1},  {"AUTO-MHOUR", 1},     {"AUTO-AHOUR", 1},
                            {"AUTO-GROUP", 1},  {"AUTO-PROGRAM", 0},   {"AUTO-DACL", 0},
                            {"AUTO-TDIR", 1}};
// Follows the table by itself: 13 rows make 0 to 12 the known modes.
constexpr uint32_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

}  // namespace

KVX_ClsModuleInfo::KVX_ClsModuleInfo() { m_valid = 1; }

KVX_ClsModuleInfo::~KVX_ClsModuleInfo() = default;

// A name such as "rules.dat" passes, while "sub/rules.dat" and ".rules" do not. The leading dot
// test also catches "..", which has no slash.
int KVX_ClsModuleInfo::Validate() {
  if (m_moduleName[0] == 0 || m_fileName[0] == 0) return 0;
  // The file is looked up inside the plug-ins folder and nowhere else.
  if (strchr(m_fileName, '/') != nullptr || m_fileName[0] == '.') return 0;
  return 1;
}

// Each setter passes the size of its own array, so changing an array's size needs no change here.
void KVX_ClsModuleInfo::SetModuleName(const char* text) { KVX_StrnCpy(m_moduleName, text, sizeof(m_moduleName)); }
void KVX_ClsModuleInfo::SetModuleVersion(const char* text) {
  KVX_StrnCpy(m_moduleVersion, text, sizeof(m_moduleVersion));
}
void KVX_ClsModuleInfo::SetModuleDate(const char* text) { KVX_StrnCpy(m_moduleDate, text, sizeof(m_moduleDate)); }
void KVX_ClsModuleInfo::SetModuleTime(const char* text) { KVX_StrnCpy(m_moduleTime, text, sizeof(m_moduleTime)); }
void KVX_ClsModuleInfo::SetModuleStatus(const char* text) {
  KVX_StrnCpy(m_moduleStatus, text, sizeof(m_moduleStatus));
}
void KVX_ClsModuleInfo::SetModuleAuthor(const char* text) {
  KVX_StrnCpy(m_moduleAuthor, text, sizeof(m_moduleAuthor));
}
void KVX_ClsModuleInfo::SetIconName(const char* text) { KVX_StrnCpy(m_iconName, text, sizeof(m_iconName)); }
void KVX_ClsModuleInfo::SetFileName(const char* text) { KVX_StrnCpy(m_fileName, text, sizeof(m_fileName)); }

const char* KVX_ClsModuleInfo::GetModeName(uint32_t mode) {
  // The mode is unsigned, so this one comparison covers every value outside the table; 13 gives
  // "MANUAL".
  return mode < kModeCount ? kModes[mode].name : "MANUAL";
}

int KVX_ClsModuleInfo::IsMasterGroupRequired() const {
  // An unknown mode gives 0, the same answer as MANUAL, so both lookups agree. Mode 2 gives 1,
  // mode 3 gives 0.
  return m_mode < kModeCount ? kModes[m_mode].masterGroup : 0;
}

int KVX_ClsModuleInfo::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  // The chain stops at the first field that cannot be added, and those added before it stay in
  // object.
  return object->AddField(KVX_KEY_MATCH_COUNT, m_matchCount, 0) &&
         object->AddField(KVX_KEY_MODULE_NAME, m_moduleName, 0) &&
         object->AddField(KVX_KEY_MODULE_VERSION, m_moduleVersion, 0) &&
         object->AddField(KVX_KEY_MODULE_DATE, m_moduleDate, 0) &&
         object->AddField(KVX_KEY_MODULE_TIME, m_moduleTime, 0) &&
         object->AddField(KVX_KEY_MODULE_STATUS, m_moduleStatus, 0) &&
         object->AddField(KVX_KEY_MODULE_AUTHOR, m_moduleAuthor, 0) &&
         object->AddField(KVX_KEY_ICON_NAME, m_iconName, 0) && object->AddField(KVX_KEY_FILE_NAME, m_fileName, 0) &&
         object->AddField(KVX_KEY_PROTECTED, m_protected, 0) && object->AddField(KVX_KEY_MODE, m_mode, 0) &&
         object->AddField(KVX_KEY_MODULE_ID, m_moduleId, 0);
}

// Resets the whole description first, so even a null object leaves defaults and not the previous
// module's values.
int KVX_ClsModuleInfo::Deserialize(const KVX_ConfigObj* object) {
  *this = KVX_ClsModuleInfo();
  if (object == nullptr) return 0;
  // The results are ignored: a missing field does not fail the read. A missing module or file name
  // shows up later, in Validate.
  object->GetField(KVX_KEY_MATCH_COUNT, &m_matchCount);
  object->GetField(KVX_KEY_MODULE_NAME, m_moduleName, sizeof(m_moduleName));
  object->GetField(KVX_KEY_MODULE_VERSION, m_moduleVersion, sizeof(m_moduleVersion));
  object->GetField(KVX_KEY_MODULE_DATE, m_moduleDate, sizeof(m_moduleDate));
  object->GetField(KVX_KEY_MODULE_TIME, m_moduleTime, sizeof(m_moduleTime));
  object->GetField(KVX_KEY_MODULE_STATUS, m_moduleStatus, sizeof(m_moduleStatus));
  object->GetField(KVX_KEY_MODULE_AUTHOR, m_moduleAuthor, sizeof(m_moduleAuthor));
  object->GetField(KVX_KEY_ICON_NAME, m_iconName, sizeof(m_iconName));
  object->GetField(KVX_KEY_FILE_NAME, m_fileName, sizeof(m_fileName));
  object->GetField(KVX_KEY_PROTECTED, &m_protected);
  object->GetField(KVX_KEY_MODE, &m_mode);
  object->GetField(KVX_KEY_MODULE_ID, &m_moduleId);
  return 1;
}
