#pragma once
// The ordered, doubly linked list of a configuration node's children. The
// list owns its fields; name lookups are exact and find the first from the head.
#include <cstdint>

#include "libplinth/KVX_Object.h"

class KVX_Field;

class KVX_FieldList : public KVX_Object {
 public:
  KVX_FieldList() = default;
  ~KVX_FieldList() override;
  KVX_FieldList(const KVX_FieldList&) = delete;
  KVX_FieldList& operator=(const KVX_FieldList&) = delete;

  uint32_t Count() const { return m_count; }
  int Clear();

  // Link an existing field; the field's parent is not touched.
  int AddItemToHead(KVX_Field* field);
  int AddItemToTail(KVX_Field* field);

  int GetHeadItem(KVX_Field** out) const;
  int GetItem(const char* name, KVX_Field** out) const;
  int IsItemValid(const char* name) const;
  int GetItemByPos(uint32_t position, KVX_Field** out) const;
  const char* GetNameByPos(uint32_t position) const;

  int DeleteHeadItem();
  int DeleteTailItem();
  int DeleteItem(const char* name);
  int DeleteItemByPos(uint32_t position);
  // Unlinks the first field of that name without destroying it; the caller owns it.
  int RemoveItem(const char* name);

  int MoveItemToHead(const char* name);
  int MoveItemToTail(const char* name);
  int MoveItemUp(const char* name);
  int MoveItemDown(const char* name);

 protected:
  // Unlinks field (which must be in this list), destroying it when destroy is nonzero.
  void UnlinkItem(KVX_Field* field, int destroy);
  void InsertBefore(KVX_Field* at, KVX_Field* field);
  void InsertAfter(KVX_Field* at, KVX_Field* field);
  KVX_Field* FindItem(const char* name) const;
  KVX_Field* FindItemByPos(uint32_t position) const;
  // Exchanges the contents of two lists (fields' parents are not touched).
  void SwapItems(KVX_FieldList& other);

  int m_valid = 1;
  KVX_Field* m_head = nullptr;
  KVX_Field* m_tail = nullptr;
  uint32_t m_count = 0;

  friend class KVX_ConfigObj;
};
