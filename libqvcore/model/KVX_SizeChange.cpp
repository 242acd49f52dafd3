/*
 * Describes one difference between two disk usage reports and renders it as text, icon name and
 * stored fields. The change type decides how the two values are read: new and deleted items use
 * m_value1 alone as their size, the other kinds compare m_value1 with m_value2. SetChangePercent
 * must run after type and values are set, since the percent text, the status and the icon use its
 * stored result. The Build methods copy the strings of the Get methods into caller buffers.
 */
#include "libqvcore/model/KVX_SizeChange.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/model/KVX_ConfigObj.h"
#include "libqvcore/model/KVX_Field.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

// The values are unsigned, so the smaller is taken from the larger to avoid wrapping.
uint64_t Difference(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

std::string InvalidType(uint32_t type) { return "Invalid change type (" + std::to_string(type) + ")"; }

// Two decimals with a ".", whatever locale the client has set.
std::string Fixed2(double value) {
  // Ample for a percent from SetChangePercent: at most about 1.8e21, or 22 digits, a point and two
  // decimals. A value that does not fit gives "0.00".
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return "0.00";
  return std::string(buffer, result.ptr);
}

int CopyOut(const std::string& text, char* buffer, uint32_t length) {
  // A null or zero-length buffer is accepted and still yields 1, so the result does not tell
  // whether anything was written.
  if (buffer != nullptr && length > 0) KVX_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

}  // namespace

void KVX_SizeChange::SetName(const char* name) {
  // An empty or null name is kept as no name, and so is one that could not be copied.
  m_name.reset();
  if (name == nullptr || name[0] == 0) return;
  size_t length = strlen(name);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChange::SetName: cannot alloc memory buffer");
    return;
  }
  memcpy(copy, name, length + 1);
  m_name.reset(copy);
}

// Measures against the totals of the whole first report, not against the item: a directory growing
// from 100 to 150 in a report of 1000 gives 5 percent, not 50.
void KVX_SizeChange::SetChangePercent(KVX_SizeChangeReport* report) {
  m_changePercent = 0;
  if (report == nullptr) return;
  // File count changes are set against the file total, all others against the space total.
  uint64_t base = (m_changeType == KVX_CHANGE_TOTAL_FILES || m_changeType == KVX_CHANGE_DIR_FILES)
                      ? report->GetTotalFiles1()
                      : report->GetTotalSpace1();
  // The range test relies on the new and deleted kinds lying next to each other in the constants;
  // a kind inserted among them would be measured by m_value1 alone.
  uint64_t numerator = (m_changeType >= KVX_CHANGE_NEW_DIR && m_changeType <= KVX_CHANGE_DELETED_FILE)
                           ? m_value1
                           : Difference(m_value1, m_value2);
  // A first report of an empty input has nothing to measure against.
  if (base == 0) return;
  m_changePercent = static_cast<double>(numerator) / static_cast<double>(base) * 100.0;
}

std::string KVX_SizeChange::GetDescription() const {
  const char* word = m_value2 > m_value1 ? "increased" : "decreased";
  // m_name may be null, which a std::string must not be built from.
  std::string name = m_name ? m_name.get() : "";
  switch (m_changeType) {
    case KVX_CHANGE_TOTAL_SPACE: return std::string("Total disk space ") + word;
    case KVX_CHANGE_TOTAL_FILES: return std::string("Total file count ") + word;
    case KVX_CHANGE_DIR_SPACE: return std::string("Directory disk space ") + word + ": " + name;
    case KVX_CHANGE_DIR_FILES: return std::string("Directory file count ") + word + ": " + name;
    case KVX_CHANGE_FILE_SIZE: return std::string("File size ") + word + ": " + name;
    case KVX_CHANGE_NEW_DIR: return "New directory: " + name;
    case KVX_CHANGE_NEW_FILE: return "New file: " + name;
    case KVX_CHANGE_DELETED_DIR: return "Directory deleted: " + name;
    case KVX_CHANGE_DELETED_FILE: return "File deleted: " + name;
    default: return InvalidType(m_changeType);
  }
}

// The sign carries the direction and the amount is the plain distance: a file going from 100 to 40
// gives "-" and the formatted size of 60.
std::string KVX_SizeChange::GetChangeString() const {
  char amount[KVX_NAME_SIZE];
  const char* sign = m_value2 > m_value1 ? "+" : "-";
  switch (m_changeType) {
    case KVX_CHANGE_TOTAL_SPACE:
    case KVX_CHANGE_DIR_SPACE:
    case KVX_CHANGE_FILE_SIZE:
      return std::string(sign) + KVX_FormatSize(Difference(m_value1, m_value2), amount, sizeof(amount));
    case KVX_CHANGE_TOTAL_FILES:
    case KVX_CHANGE_DIR_FILES:
      return std::string(sign) + KVX_FormatCount(Difference(m_value1, m_value2), " Files", amount, sizeof(amount));
    case KVX_CHANGE_NEW_DIR:
    case KVX_CHANGE_NEW_FILE: return std::string("+") + KVX_FormatSize(m_value1, amount, sizeof(amount));
    case KVX_CHANGE_DELETED_DIR:
    case KVX_CHANGE_DELETED_FILE: return std::string("-") + KVX_FormatSize(m_value1, amount, sizeof(amount));
    default: return InvalidType(m_changeType);
  }
}

std::string KVX_SizeChange::GetPercentString() const {
  const char* sign;
  // For new and deleted items the kind gives the sign, as m_value2 plays no part. Otherwise equal
  // values get a blank in its place, so 12.5 reads "+12.50 %" for a rise and no change reads "
  // 0.00 %".
  if (m_changeType == KVX_CHANGE_NEW_DIR || m_changeType == KVX_CHANGE_NEW_FILE) sign = "+";
  else if (m_changeType == KVX_CHANGE_DELETED_DIR || m_changeType == KVX_CHANGE_DELETED_FILE) sign = "-";
  else if (m_value2 > m_value1) sign = "+";
  else if (m_value2 < m_value1) sign = "-";
  else sign = " ";
  return std::string(sign) + Fixed2(m_changePercent) + " %";
}

int KVX_SizeChange::BuildDescription(char* buffer, uint32_t length) const {
  return CopyOut(GetDescription(), buffer, length);
}

int KVX_SizeChange::BuildChangeString(char* buffer, uint32_t length) const {
  return CopyOut(GetChangeString(), buffer, length);
}

int KVX_SizeChange::BuildPercentString(char* buffer, uint32_t length) const {
  return CopyOut(GetPercentString(), buffer, length);
}

const char* KVX_SizeChange::GetChangeTypeIcon() const {
  switch (m_changeType) {
    case KVX_CHANGE_TOTAL_SPACE:
    case KVX_CHANGE_DIR_SPACE:
    case KVX_CHANGE_FILE_SIZE: return ":/images/hard_disk_16px.png";
    case KVX_CHANGE_TOTAL_FILES:
    case KVX_CHANGE_DIR_FILES:
    case KVX_CHANGE_NEW_FILE: return ":/images/attr_16px.png";
    case KVX_CHANGE_NEW_DIR: return ":/images/folder_16px.png";
    case KVX_CHANGE_DELETED_DIR: return ":/images/no_dir_16px.png";
    case KVX_CHANGE_DELETED_FILE: return ":/images/no_file_16px.png";
    // An unknown type, perhaps from a stored object, still gets an icon, as it gets a text in
    // GetDescription.
    default: return ":/images/ask_16px.png";
  }
}

int KVX_SizeChange::IsGrowth() const {
  // Must agree with the signs in GetPercentString, or icon and text would point in different
  // directions.
  if (m_changeType == KVX_CHANGE_NEW_DIR || m_changeType == KVX_CHANGE_NEW_FILE) return 1;
  if (m_changeType == KVX_CHANGE_DELETED_DIR || m_changeType == KVX_CHANGE_DELETED_FILE) return 0;
  return m_value2 > m_value1 ? 1 : 0;
}

// Lower bounds belong to the higher status: exactly 5.0 gives 4 and exactly 20.0 gives 5.
uint32_t KVX_SizeChange::GetRepStatus() const {
  if (m_changePercent < 5.0) return 3;
  if (m_changePercent < 20.0) return 4;
  return 5;
}

const char* KVX_SizeChange::GetChangePercentIcon() const {
  // Tested first because status 3 also covers zero, which would otherwise show an up or down icon.
  if (m_changePercent == 0.0) return ":/images/grnc_16px.png";
  int growth = IsGrowth();
  switch (GetRepStatus()) {
    case 3: return growth ? ":/images/bau_16px.png" : ":/images/gad_16px.png";
    case 4: return growth ? ":/images/yau_16px.png" : ":/images/yad_16px.png";
    default: return growth ? ":/images/rau_16px.png" : ":/images/rad_16px.png";
  }
}

int KVX_SizeChange::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  object->Clear();
  object->AddField("ChangeId", m_changeId, 0);
  object->AddField("ChangeType", m_changeType, 0);
  object->AddField("Value1", m_value1, 0);
  object->AddField("Value2", m_value2, 0);
  // The percent is stored because Deserialize has no report to work it out from again.
  object->AddField("Percent", m_changePercent, 0);
  // A change without a name, such as one of the totals, stores no Name field.
  if (m_name && m_name[0] != 0) object->AddField("Name", m_name.get(), 0);
  return 1;
}

int KVX_SizeChange::Deserialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // The results are not checked, so an absent field does not fail the load; only a null object
  // does.
  object->GetField("ChangeId", &m_changeId);
  object->GetField("ChangeType", &m_changeType);
  object->GetField("Value1", &m_value1);
  object->GetField("Value2", &m_value2);
  object->GetField("Percent", &m_changePercent);
  KVX_Field* name = nullptr;
  // The whole value: a path is not cut to a buffer.
  if (object->GetFieldByName("Name", &name) && name != nullptr) SetName(name->GetValue());
  return 1;
}

void KVX_SizeChange::Show() const {
  // Right-aligns the description in 44 columns so that the dashes line up; a longer one is printed
  // whole and shifts its line.
  printf("%44s - %s\n", GetDescription().c_str(), GetChangeString().c_str());
}
