/*
 * Decides which directories a scan leaves out. AddEntry sorts each text into one of three kinds
 * and compiles patterns once; IsExcluded then tries the entries in the order they were added and
 * stops at the first match. Patterns live in a second list in the same order as their entries, and
 * the two have to stay in step. Matching changes only atomic counters, which lets many scan
 * threads share one set as long as nobody adds or clears entries meanwhile.
 */
#include "libtrestle/scan/KVX_ExcludeDirs.h"

#include <cstring>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVX_ProcessLog.h"

KVX_ExcludeDirs::KVX_ExcludeDirs() = default;

KVX_ExcludeDirs::~KVX_ExcludeDirs() = default;

void KVX_ExcludeDirs::ClearAll() {
  // Cleared before the entries, since each pattern points at the name held by its entry.
  m_patterns.clear();
  m_entries.Clear();
  m_needsPath = 0;
}

void KVX_ExcludeDirs::ResetLimitLog() {
  for (auto& pattern : m_patterns) pattern->limitLogged.store(0);
  m_givenUp.store(0);
}

int KVX_ExcludeDirs::AddEntry(const char* text) {
  if (text == nullptr || text[0] == 0) return 0;
  uint32_t kind = KVX_EXCLUDE_NAME;
  // Tested before the slash, because a pattern may well contain one.
  if (text[0] == '$')
    kind = KVX_EXCLUDE_PATTERN;
  else if (strchr(text, '/') != nullptr)
    kind = KVX_EXCLUDE_PATH;

  std::unique_ptr<Pattern> pattern;
  if (kind == KVX_EXCLUDE_PATTERN) {
    char why[KVX_NAME_SIZE] = "";
    pattern.reset(new (std::nothrow) Pattern);
    if (!pattern) return 0;
    // The leading '$' only marks the kind and is not part of the expression.
    pattern->regex = KVX_Regex::Compile(text + 1, 0, why, sizeof(why));
    if (!pattern->regex) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ExcludeDirs::AddEntry: invalid exclude pattern '%s' - %s", text + 1, why);
      return 0;
    }
  }
  // A path entry matches by whole components: "/a/b/" is "/a/b".
  std::string stored(text);
  // A lone "/" is kept, so it still names the root.
  if (kind == KVX_EXCLUDE_PATH)
    while (stored.size() > 1 && stored.back() == '/') stored.pop_back();
  KVX_List<uint32_t>::Item* item = nullptr;
  if (!m_entries.AddItemToTail(kind, stored.c_str(), &item)) return 0;
  if (pattern) {
    // Taken from the stored entry, not from text, which belongs to the caller.
    pattern->text = item->GetName();
    m_patterns.push_back(std::move(pattern));
  }
  if (kind != KVX_EXCLUDE_NAME) m_needsPath = 1;
  return 1;
}

int KVX_ExcludeDirs::Init(const KVX_ConfigObj* excludeDirs) {
  ClearAll();
  if (excludeDirs == nullptr) return 1;
  for (KVX_Field* field = excludeDirs->GetHead(); field != nullptr; field = field->GetNext()) {
    const char* text = field->GetName();
    if (text == nullptr || text[0] == 0) continue;
    // One bad entry empties the set, so a scan does not run with half of its exclusions.
    if (!AddEntry(text)) {
      ClearAll();
      return 0;
    }
  }
  return 1;
}

int KVX_ExcludeDirs::IsExcluded(const char* path, size_t pathLength, const char* name,
                                const std::atomic<int>* stop) const {
  size_t patternIndex = 0;
  for (auto* item = m_entries.GetHead(); item != nullptr; item = item->GetNext()) {
    const char* text = item->GetName();
    switch (item->GetPayload()) {
      case KVX_EXCLUDE_NAME:
        if (name != nullptr && strcmp(name, text) == 0) return 1;
        break;
      case KVX_EXCLUDE_PATH: {
        if (path == nullptr) break;
        size_t length = strlen(text);
        // The character after the prefix must end a component: "/a/b" takes "/a/b" and "/a/b/c"
        // but not "/a/bc". An entry that itself ends in '/', as the root does, needs no further
        // test.
        if (pathLength >= length && memcmp(path, text, length) == 0 &&
            (pathLength == length || path[length] == '/' || text[length - 1] == '/'))
          return 1;
        break;
      }
      case KVX_EXCLUDE_PATTERN: {
        // The index moves on before any test can leave this case; otherwise a skipped pattern
        // would shift all later ones.
        const Pattern* pattern = m_patterns[patternIndex++].get();
        if (path == nullptr || pattern->limitLogged.load(std::memory_order_relaxed)) break;
        // Each pattern may take up to its match limit: a stopped walk ends here.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return 0;
        int found = pattern->regex->Match(path, pathLength);
        if (found == KVX_REGEX_MATCH) return 1;
        // The exchange lets one thread alone count each pattern, and the count lets only the first
        // pattern of a scan write the message.
        if (found == KVX_REGEX_LIMIT && pattern->limitLogged.exchange(1) == 0 && m_givenUp.fetch_add(1) == 0) {
          // Named once a scan: the count of the others ends the scan.
          char text2[KVX_PATH_SIZE];
          snprintf(text2, sizeof(text2),
                   "Exclude pattern '%s' stopped at its match limit; counted as no match and given up for this scan",
                   pattern->text + 1);
          KVX_REPORT(KVX_LEVEL_WARNING, "KVX_ExcludeDirs::IsExcluded: %s", text2);
          if (m_log != nullptr) m_log->AddOperation(path, text2);
        }
        break;
      }
      default:
        break;
    }
  }
  return 0;
}
