#pragma once
// The categories of a classification as a sorted array, and the value rows a
// category table shows: one per category up to a maximum, the rest summed
// into a last "Others (N)" row, so the rows always add up to the totals.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_Object.h"
#include "libtrestle/cls/KVX_CatReport.h"

struct tagKVX_CAT_VALUE {
  std::string name;
  uint32_t files;
  uint64_t size;
};

class KVX_CatListEx : public KVX_Object {
 public:
  KVX_CatListEx() = default;
  ~KVX_CatListEx() override = default;

  // Takes the categories of a classifier's table (the records stay the
  // table's and must outlive this list). 0 for a null table.
  int Init(const KVX_NameHashTable<tagKVX_CLS_CATEGORY*>* table);
  // 0 disk space, 1 files, largest first; 2 and 3 smallest first; equal
  // values by name. 0 for another mode.
  int Sort(uint32_t mode);
  // The value rows for at most max rows. 1.
  int BuildValueList(uint32_t max);

  uint32_t GetCount() const { return static_cast<uint32_t>(m_categories.size()); }
  tagKVX_CLS_CATEGORY* GetCategory(uint32_t index) const { return m_categories[index]; }
  uint32_t GetValueCount() const { return static_cast<uint32_t>(m_values.size()); }
  const tagKVX_CAT_VALUE& GetValue(uint32_t index) const { return m_values[index]; }

 private:
  std::vector<tagKVX_CLS_CATEGORY*> m_categories;
  std::vector<tagKVX_CAT_VALUE> m_values;
};
