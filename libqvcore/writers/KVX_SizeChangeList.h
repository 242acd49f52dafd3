#pragma once
// The ordered changes of a comparison. Each item's id is its change's id,
// handed out in turn from the next change id; the list owns the changes.
// The changes' directories are held once for the whole list.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvcore/writers/KVX_SizeChange.h"

class KVX_ConfigObj;
class KVX_SizeChangePaths;

class KVX_SizeChangeList : public KVX_List<KVX_SizeChange*> {
 public:
  KVX_SizeChangeList();
  ~KVX_SizeChangeList() override;
  KVX_SizeChangeList(const KVX_SizeChangeList&) = delete;
  KVX_SizeChangeList& operator=(const KVX_SizeChangeList&) = delete;

  // A new change at the tail with the next id; it stays the list's.
  int AddChange(KVX_SizeChange** out);
  int GetChange(uint32_t id, KVX_SizeChange** out) const;
  int DeleteChange(uint32_t id);
  // Deletes every change and starts the ids at 0 again. 1.
  int ClearAll();
  uint32_t GetNextChangeId() const { return m_nextChangeId; }

  // One child object per change, named by its id.
  int Serialize(KVX_ConfigObj* parent) const;
  // Replaces the list by the changes of the parent's children; their own
  // ids are kept and the next id follows the highest.
  int Deserialize(KVX_ConfigObj* parent);

 private:
  // A change joins the list's paths before it is named.
  KVX_SizeChange* NewChange();
  void DeleteChanges();

  uint32_t m_nextChangeId = 0;
  // Null when it could not be made: names are then kept whole.
  KVX_SizeChangePaths* m_paths = nullptr;
};
