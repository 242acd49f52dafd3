#pragma once
// The directories a scan leaves out. Each entry is one of:
//   "$pattern"  a regular expression searched in the directory's full path;
//   "/a/b"      (any text holding "/") that directory and everything below;
//   "name"      every directory of that name, at any depth.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Regex.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;
class KVX_ProcessLog;

// Entry kinds (the payload of an entry).
constexpr uint32_t KVX_EXCLUDE_NAME = 0;
constexpr uint32_t KVX_EXCLUDE_PATH = 1;
constexpr uint32_t KVX_EXCLUDE_PATTERN = 2;

class KVX_ExcludeDirs : public KVX_Object {
 public:
  KVX_ExcludeDirs();
  ~KVX_ExcludeDirs() override;
  // Compiled patterns cannot be shared; nothing copies an exclusion set.
  KVX_ExcludeDirs(const KVX_ExcludeDirs&) = delete;
  KVX_ExcludeDirs& operator=(const KVX_ExcludeDirs&) = delete;

  int IsValid() const { return m_valid; }
  // Item name = the entry as given, payload = its kind.
  const KVX_List<uint32_t>* GetEntries() const { return &m_entries; }
  uint32_t GetCount() const { return m_entries.Count(); }
  // 1 when a path or pattern entry exists, so a caller must give full paths.
  int NeedsPath() const { return m_needsPath; }

  // Replaces the set by one entry per leaf of a command's exclusion list
  // (the leaf's name). A pattern that does not compile fails the whole set,
  // naming the pattern in the report; the set is then empty.
  int Init(const KVX_ConfigObj* excludeDirs);
  // Adds one entry; 0 for an empty text or a pattern that does not compile.
  int AddEntry(const char* text);
  void ClearAll();

  // Where the first pattern of a scan that stopped at its match limit is
  // written (the limit counts as no match). Such a pattern is given up for
  // the rest of the scan: it would cost as much again on every path.
  void SetProcessLog(KVX_ProcessLog* log) { m_log = log; }
  // Takes every pattern up again and allows the limit message (a new scan).
  void ResetLimitLog();
  // Patterns given up since ResetLimitLog.
  uint32_t GetGivenUpCount() const { return m_givenUp.load(); }

  // 1 when the directory is left out. path is its full path (may be null
  // when NeedsPath() is 0), name its last component. Safe from many threads.
  // stop (may be null) is looked at between patterns: once set, the rest
  // are not tried.
  int IsExcluded(const char* path, size_t pathLength, const char* name,
                 const std::atomic<int>* stop = nullptr) const;

 private:
  struct Pattern {
    std::unique_ptr<KVX_Regex> regex;
    const char* text;  // the item's name
    mutable std::atomic<int> limitLogged{0};
  };

  int m_valid = 1;
  KVX_List<uint32_t> m_entries;
  std::vector<std::unique_ptr<Pattern>> m_patterns;
  int m_needsPath = 0;
  KVX_ProcessLog* m_log = nullptr;
  mutable std::atomic<uint32_t> m_givenUp{0};
};
