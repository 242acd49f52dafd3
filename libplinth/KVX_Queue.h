#pragma once
// Unbounded first-in first-out queue over the list; no lock of its own.
// Entries go in at the head and leave from the tail.
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_Queue : public KVX_List<T> {
 public:
  explicit KVX_Queue(uint32_t firstId = 0) : KVX_List<T>(firstId) {}
  ~KVX_Queue() override = default;

  virtual int Put(T payload) { return this->AddItemToHead(payload); }

  // 0 when empty; otherwise the oldest payload goes to *out.
  virtual int Get(T* out) {
    if (!this->GetTailItem(out)) return 0;
    return this->DeleteTailItem();
  }
};
