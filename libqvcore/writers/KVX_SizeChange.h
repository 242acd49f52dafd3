#pragma once
// One difference between two analysis reports: a type, the two values and,
// below the report level, the path it concerns. Every text shown for it
// (description, signed amount, signed percent, icons) is derived on demand.
// A change of a list keeps the directory of its path in the list's shared
// paths and only the last name itself.
#include <cstdint>
#include <string>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;
class KVX_SizeChangeList;
class KVX_SizeChangePaths;
class KVX_SizeChangeReport;

// Change types.
constexpr uint32_t KVX_CHANGE_TOTAL_SPACE = 0;
constexpr uint32_t KVX_CHANGE_TOTAL_FILES = 1;
constexpr uint32_t KVX_CHANGE_DIR_SPACE = 2;
constexpr uint32_t KVX_CHANGE_DIR_FILES = 3;
constexpr uint32_t KVX_CHANGE_FILE_SIZE = 4;
constexpr uint32_t KVX_CHANGE_NEW_DIR = 5;
constexpr uint32_t KVX_CHANGE_NEW_FILE = 6;
constexpr uint32_t KVX_CHANGE_DELETED_DIR = 7;
constexpr uint32_t KVX_CHANGE_DELETED_FILE = 8;

class KVX_SizeChange : public KVX_Object {
 public:
  KVX_SizeChange() = default;
  ~KVX_SizeChange() override;
  // A change belongs to one list; no copies.
  KVX_SizeChange(const KVX_SizeChange&) = delete;
  KVX_SizeChange& operator=(const KVX_SizeChange&) = delete;

  int IsValid() const { return 1; }

  // A null or empty name leaves the change without one.
  void SetName(const char* name);
  // Null when the change has no name. A path kept in parts is joined on the
  // first call and kept until the name changes.
  const char* GetName() const;

  uint32_t GetChangeId() const { return m_changeId; }
  void SetChangeId(uint32_t id) { m_changeId = id; }
  uint32_t GetChangeType() const { return m_changeType; }
  void SetChangeType(uint32_t type) { m_changeType = type; }
  uint64_t GetValue1() const { return m_value1; }
  void SetValue1(uint64_t value) { m_value1 = value; }
  uint64_t GetValue2() const { return m_value2; }
  void SetValue2(uint64_t value) { m_value2 = value; }
  // A directory's space that went down because a hard link of one of its
  // files, elsewhere, now carries the file's size: the size moved with the
  // link, nothing was removed.
  int IsMovedWithLink() const { return m_movedWithLink; }
  void SetMovedWithLink(int moved) { m_movedWithLink = moved ? 1 : 0; }
  double GetChangePercent() const { return m_changePercent; }
  // From the first report's totals held by the change report; 0 when that
  // total is 0.
  void SetChangePercent(KVX_SizeChangeReport* report);

  // The texts into the caller's buffer (cut at a character boundary); 1.
  int BuildDescription(char* buffer, uint32_t length) const;
  int BuildChangeString(char* buffer, uint32_t length) const;
  int BuildPercentString(char* buffer, uint32_t length) const;
  // The same, whole: documents write long paths uncut.
  std::string GetDescription() const;
  std::string GetChangeString() const;
  std::string GetPercentString() const;

  const char* GetChangeTypeIcon() const;
  const char* GetChangePercentIcon() const;
  // 3 below 5 percent, 4 below 20, else 5.
  uint32_t GetRepStatus() const;

  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(KVX_ConfigObj* object);
  // "%44s - %s" of description and amount on standard output.
  void Show() const;

 private:
  friend class KVX_SizeChangeList;
  struct Name;

  int IsGrowth() const;
  // The whole path; "" without a name.
  std::string Path() const;
  // Names given from now on share their directories through paths.
  void UsePaths(KVX_SizeChangePaths* paths);

  uint64_t m_value1 = 0;
  uint64_t m_value2 = 0;
  double m_changePercent = 0;
  Name* m_name = nullptr;
  KVX_SizeChangePaths* m_paths = nullptr;
  uint32_t m_changeId = KVX_NO_ID;
  uint32_t m_changeType = 0;
  int m_movedWithLink = 0;
};
