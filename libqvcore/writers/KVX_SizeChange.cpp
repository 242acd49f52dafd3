/*
 * Holds one change as a type and two values and derives its texts, signs and icons from them each
 * time they are asked for. SetName splits a path into a directory interned in the shared paths and
 * a leaf kept here; GetName and Path join the two again. The percentage is the exception:
 * SetChangePercent computes it once, after the type and values are set, and the percent text and
 * icon read the stored result. New and deleted entries carry their size in the first value alone,
 * which is why so many methods branch on the type.
 */
#include "libqvcore/writers/KVX_SizeChange.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Escape.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/writers/KVX_SizeChangePaths.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

// The values are unsigned, so the smaller is taken from the larger: 3 and 5 give 2 instead of
// wrapping round.
uint64_t Difference(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

std::string InvalidType(uint32_t type) { return "Invalid change type (" + std::to_string(type) + ")"; }

// Two decimals with a ".", whatever locale the client has set.
std::string Fixed2(double value) {
  char buffer[64];
  // No terminating zero is written, so the string is built up to result.ptr. A number too long for
  // the buffer gives an error code and the text "0.00".
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
  if (result.ec != std::errc()) return "0.00";
  return std::string(buffer, result.ptr);
}

// A null buffer or a length of 0 is accepted: nothing is written and the result is still 1.
int CopyOut(const std::string& text, char* buffer, uint32_t length) {
  if (buffer != nullptr && length > 0) KVX_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

}  // namespace

// The last name of a path and, when the change belongs to a list, the shared
// directory before it; the whole path once it was asked for.
struct KVX_SizeChange::Name {
  // Null when the leaf holds the whole path. Otherwise it points into the change's shared paths,
  // which must outlive this name.
  const KVX_SizeChangePaths::Dir* dir;
  // Filled by the first GetName, which is const and may run on several threads, hence the atomic.
  std::atomic<char*> whole;
  // The characters lie directly behind the struct in the same allocation, so a Name is only usable
  // when it comes from Make.
  char* Leaf() { return reinterpret_cast<char*>(this + 1); }

  static Name* Make(const KVX_SizeChangePaths::Dir* dir, const char* leaf, size_t length) {
    // One block for the struct, the leaf and its terminating zero.
    void* memory = ::operator new(sizeof(Name) + length + 1, std::nothrow);
    if (memory == nullptr) return nullptr;
    Name* name = new (memory) Name{dir, {nullptr}};
    memcpy(name->Leaf(), leaf, length);
    name->Leaf()[length] = 0;
    return name;
  }
  // Undoes Make by hand: the joined path, the destructor, then the raw block, which came from
  // operator new and not from a new expression.
  static void Free(Name* name) {
    if (name == nullptr) return;
    delete[] name->whole.load();
    name->~Name();
    ::operator delete(name);
  }
};

// The name points into the shared paths, so it goes before the reference that keeps them alive.
KVX_SizeChange::~KVX_SizeChange() {
  Name::Free(m_name);
  if (m_paths != nullptr) m_paths->Release();
}

// Takes the new reference before dropping the old, so passing the paths already in use cannot free
// them. Call it before the change is named: an existing name would keep pointing into the old
// paths.
void KVX_SizeChange::UsePaths(KVX_SizeChangePaths* paths) {
  if (paths != nullptr) paths->AddRef();
  if (m_paths != nullptr) m_paths->Release();
  m_paths = paths;
}

void KVX_SizeChange::SetName(const char* name) {
  Name* made = nullptr;
  if (name != nullptr && name[0] != 0) {
    size_t length = strlen(name);
    // Splits at the last slash: "/data/logs/a.txt" shares "/data/logs" and keeps "a.txt". Without
    // shared paths or a slash there is no split.
    const char* slash = m_paths != nullptr ? static_cast<const char*>(memrchr(name, '/', length)) : nullptr;
    const KVX_SizeChangePaths::Dir* dir = slash != nullptr ? m_paths->Intern(name, slash - name) : nullptr;
    // Without its directory shared, the path stays whole in the change.
    const char* leaf = dir != nullptr ? slash + 1 : name;
    // The leaf's length is what remains after the directory and slash: for "/data/logs/a.txt", 16
    // - 11 = 5.
    made = Name::Make(dir, leaf, length - (leaf - name));
    // When memory runs out the old name is still dropped below, and the change ends up without
    // one.
    if (made == nullptr) KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChange::SetName: cannot alloc memory buffer");
  }
  // Made before the old one goes: the name may be the change's own.
  Name::Free(m_name);
  m_name = made;
}

// The pointer belongs to the change and is valid until the next SetName or the change's end. Null
// also comes back when the joined path cannot be allocated.
const char* KVX_SizeChange::GetName() const {
  if (m_name == nullptr) return nullptr;
  if (m_name->dir == nullptr) return m_name->Leaf();
  // Acquire pairs with the exchange below, so a reader that sees the pointer also sees the
  // finished text.
  char* whole = m_name->whole.load(std::memory_order_acquire);
  if (whole != nullptr) return whole;
  size_t dir = KVX_SizeChangePaths::Length(m_name->dir);
  size_t leaf = strlen(m_name->Leaf());
  whole = new (std::nothrow) char[dir + 1 + leaf + 1];
  if (whole == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeChange::GetName: cannot alloc memory buffer");
    return nullptr;
  }
  // Write is handed the end of the directory's space, the place where the slash goes next.
  KVX_SizeChangePaths::Write(m_name->dir, whole + dir);
  whole[dir] = '/';
  memcpy(whole + dir + 1, m_name->Leaf(), leaf + 1);
  // Readers on other threads may join it at the same time: the first one stays.
  char* expected = nullptr;
  // A failed exchange puts the winner's pointer into expected. The loser frees its own copy and
  // returns that one, so pointers already given out stay valid.
  if (!m_name->whole.compare_exchange_strong(expected, whole, std::memory_order_acq_rel)) {
    delete[] whole;
    return expected;
  }
  return whole;
}

// Joins the path afresh and does not store it, so describing or serializing a long list leaves no
// second copy of each path behind, as GetName would.
std::string KVX_SizeChange::Path() const {
  if (m_name == nullptr) return std::string();
  if (m_name->dir == nullptr) return m_name->Leaf();
  size_t dir = KVX_SizeChangePaths::Length(m_name->dir);
  // Starts as dir + 1 slashes: Write replaces the first dir of them and the last remains as the
  // separator.
  std::string path(dir + 1, '/');
  KVX_SizeChangePaths::Write(m_name->dir, path.data() + dir);
  path.append(m_name->Leaf());
  return path;
}

void KVX_SizeChange::SetChangePercent(KVX_SizeChangeReport* report) {
  m_changePercent = 0;
  if (report == nullptr) return;
  // File counts are measured against the first report's file total, all other types against its
  // space.
  uint64_t base = (m_changeType == KVX_CHANGE_TOTAL_FILES || m_changeType == KVX_CHANGE_DIR_FILES)
                      ? report->GetTotalFiles1()
                      : report->GetTotalSpace1();
  // The range test relies on the four new and deleted types being numbered in a row. A new file of
  // 50 against a total of 200 gives 25 percent; a directory going from 300 to 200 against 1000
  // gives 10.
  uint64_t numerator = (m_changeType >= KVX_CHANGE_NEW_DIR && m_changeType <= KVX_CHANGE_DELETED_FILE)
                           ? m_value1
                           : Difference(m_value1, m_value2);
  // A first report of an empty input has nothing to measure against.
  if (base == 0) return;
  m_changePercent = static_cast<double>(numerator) / static_cast<double>(base) * 100.0;
}

std::string KVX_SizeChange::GetDescription() const {
  const char* word = m_value2 > m_value1 ? "increased" : "decreased";
  std::string name = Path();
  switch (m_changeType) {
    case KVX_CHANGE_TOTAL_SPACE: return std::string("Total disk space ") + word;
    case KVX_CHANGE_TOTAL_FILES: return std::string("Total file count ") + word;
    case KVX_CHANGE_DIR_SPACE:
      // The flag alters the text only when the space really went down; otherwise the usual wording
      // applies.
      if (m_movedWithLink && m_value2 < m_value1) return "Directory disk space moved with a hard link: " + name;
      return std::string("Directory disk space ") + word + ": " + name;
    case KVX_CHANGE_DIR_FILES: return std::string("Directory file count ") + word + ": " + name;
    case KVX_CHANGE_FILE_SIZE: return std::string("File size ") + word + ": " + name;
    case KVX_CHANGE_NEW_DIR: return "New directory: " + name;
    case KVX_CHANGE_NEW_FILE: return "New file: " + name;
    case KVX_CHANGE_DELETED_DIR: return "Directory deleted: " + name;
    case KVX_CHANGE_DELETED_FILE: return "File deleted: " + name;
    default: return InvalidType(m_changeType);
  }
}

std::string KVX_SizeChange::GetChangeString() const {
  char amount[KVX_NAME_SIZE];
  // The sign carries the direction and Difference the size: 300 to 200 is "-" followed by the text
  // for 100.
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
  // The type decides first, because comparing the two values says nothing about a new or deleted
  // entry. A new file at 2.5 percent gives "+2.50 %"; equal values get a space in place of the
  // sign.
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
    default: return ":/images/ask_16px.png";
  }
}

int KVX_SizeChange::IsGrowth() const {
  if (m_changeType == KVX_CHANGE_NEW_DIR || m_changeType == KVX_CHANGE_NEW_FILE) return 1;
  if (m_changeType == KVX_CHANGE_DELETED_DIR || m_changeType == KVX_CHANGE_DELETED_FILE) return 0;
  return m_value2 > m_value1 ? 1 : 0;
}

uint32_t KVX_SizeChange::GetRepStatus() const {
  if (m_changePercent < 5.0) return 3;
  if (m_changePercent < 20.0) return 4;
  return 5;
}

const char* KVX_SizeChange::GetChangePercentIcon() const {
  // Exactly 0 is also what SetChangePercent leaves when there was no total to measure against, so
  // it gets an icon without direction.
  if (m_changePercent == 0.0) return ":/images/grnc_16px.png";
  int growth = IsGrowth();
  switch (GetRepStatus()) {
    case 3: return growth ? ":/images/bau_16px.png" : ":/images/gad_16px.png";
    case 4: return growth ? ":/images/yau_16px.png" : ":/images/yad_16px.png";
    default: return growth ? ":/images/rau_16px.png" : ":/images/rad_16px.png";
  }
}

// The name and the link flag are written only when present; Deserialize reads a missing flag as 0.
int KVX_SizeChange::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  object->Clear();
  object->AddField("ChangeId", m_changeId, 0);
  object->AddField("ChangeType", m_changeType, 0);
  object->AddField("Value1", m_value1, 0);
  object->AddField("Value2", m_value2, 0);
  object->AddField("Percent", m_changePercent, 0);
  if (m_name != nullptr) object->AddField("Name", Path().c_str(), 0);
  if (m_movedWithLink) object->AddField("MovedWithLink", 1u, 0);
  return 1;
}

int KVX_SizeChange::Deserialize(KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  object->GetField("ChangeId", &m_changeId);
  object->GetField("ChangeType", &m_changeType);
  object->GetField("Value1", &m_value1);
  object->GetField("Value2", &m_value2);
  // The percentage is taken as stored, since the report totals behind it are not at hand here.
  object->GetField("Percent", &m_changePercent);
  uint32_t moved = 0;
  object->GetField("MovedWithLink", &moved);
  m_movedWithLink = moved == 1 ? 1 : 0;
  KVX_Field* name = nullptr;
  // The whole value: a path is not cut to a buffer.
  if (object->GetFieldByName("Name", &name) && name != nullptr) SetName(name->GetValue());
  return 1;
}

void KVX_SizeChange::Show() const {
  // A path from the analysed tree reaches a terminal: control characters visible.
  printf("%44s - %s\n", KVX_VisibleText(GetDescription().c_str()).c_str(), GetChangeString().c_str());
}
