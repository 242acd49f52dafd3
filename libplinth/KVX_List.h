/*
 * Each add goes through NewItem(), which allocates the item and settles its id, and then through a
 * link helper that updates the neighbours, m_head, m_tail and m_count together. Lookups walk the
 * links from the head, so their cost grows with the length, and the first match wins when ids or
 * names repeat. Moves unlink an item and link it again elsewhere, while SortItems() rewires the
 * whole chain from an array. Nothing here locks, so threads sharing a list must take turns by
 * their own means.
 */
#pragma once
// The ordered, doubly linked list every collection of the data model is built
// on. Items carry an id, an optional name and a payload; the list owns its
// items (and their names), never the payloads.
#include <cstdlib>
#include <cstring>
#include <new>

#include "libplinth/KVX_ListItem.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_List : public KVX_Object {
 public:
  typedef KVX_ListItem<T> Item;

  // firstId is the first id handed out by the adds that take an outId, and the one Clear() goes
  // back to.
  explicit KVX_List(uint32_t firstId = 0) : m_nextId(firstId), m_firstId(firstId) {}
  ~KVX_List() override { Clear(); }

  // A copy duplicates the items (id, name, payload value); payloads stay shared.
  KVX_List(const KVX_List& other) : m_nextId(other.m_nextId), m_firstId(other.m_firstId) {
    // A constructor can't return a failure, so check IsValid() after copying: it is 0 when an item
    // could not be made.
    CopyItemsFrom(other);
  }
  KVX_List& operator=(const KVX_List& other) {
    if (this == &other) return *this;
    Clear();
    // Must come before CopyItemsFrom(), which sets it to 0 on failure; a list left invalid by an
    // earlier copy becomes usable again here.
    m_valid = 1;
    m_firstId = other.m_firstId;
    CopyItemsFrom(other);
    // Clear() has reset m_nextId to the old first id, and copied items keep their own ids without
    // advancing it, so the counter is taken over explicitly.
    m_nextId = other.m_nextId;
    return *this;
  }

  int IsValid() const { return m_valid; }

  int Clear() {
    Item* item = m_head;
    while (item != nullptr) {
      // Read the link before Destroy(), as the item must not be touched afterwards.
      Item* next = item->m_next;
      item->Destroy();
      item = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
    // Numbering starts over, so ids handed out before a Clear() will be given to new items.
    m_nextId = m_firstId;
    return 1;
  }

  uint32_t Count() const { return m_count; }
  uint32_t GetNextItemId() const { return m_nextId; }
  // No check is made against ids in use; a value at or below an existing id can lead to
  // duplicates, of which lookups find only the first.
  void SetNextItemId(uint32_t id) { m_nextId = id; }
  Item* GetHead() const { return m_head; }
  Item* GetTail() const { return m_tail; }

  // ---- adding

  int AddItemToHead(T payload) { return AddAtHead(payload, nullptr, KVX_NO_ID, 0, nullptr); }
  // An item added without an id or outId carries KVX_NO_ID, so it is reached by name, position or
  // pointer rather than by an id of its own.
  int AddItemToTail(T payload) { return AddAtTail(payload, nullptr, KVX_NO_ID, 0, nullptr); }
  int AddItemToHead(T payload, const char* name) { return AddAtHead(payload, name, KVX_NO_ID, 0, nullptr); }
  int AddItemToTail(T payload, const char* name) { return AddAtTail(payload, name, KVX_NO_ID, 0, nullptr); }
  int AddItemToHead(T payload, uint32_t* outId) { return AddAtHead(payload, nullptr, 0, 1, outId); }
  int AddItemToTail(T payload, uint32_t* outId) { return AddAtTail(payload, nullptr, 0, 1, outId); }
  int AddItemToHead(T payload, uint32_t id) { return AddAtHead(payload, nullptr, id, 0, nullptr); }
  // The id is stored as given: duplicates are accepted and m_nextId does not move past it.
  int AddItemToTail(T payload, uint32_t id) { return AddAtTail(payload, nullptr, id, 0, nullptr); }
  int AddItemToTail(T payload, const char* name, uint32_t* outId) {
    return AddAtTail(payload, name, 0, 1, outId);
  }
  int AddItemToTail(T payload, const char* name, uint32_t id) {
    return AddAtTail(payload, name, id, 0, nullptr);
  }
  // Hands back the item itself, which the list still owns; the pointer is good until the item is
  // deleted or the list cleared. *outItem stays untouched on failure.
  int AddItemToTail(T payload, const char* name, Item** outItem) {
    Item* item = NewItem(payload, name, KVX_NO_ID, 0, nullptr);
    if (item == nullptr) return 0;
    LinkAtTail(item);
    if (outItem != nullptr) *outItem = item;
    return 1;
  }

  // where must be an item of this list. That is not checked, and a foreign item would leave
  // m_count and the end pointers of both lists wrong.
  int AddItemBefore(T payload, Item* where) { return AddNextTo(payload, where, 0, nullptr, 0); }
  int AddItemAfter(T payload, Item* where) { return AddNextTo(payload, where, 0, nullptr, 1); }
  int AddItemBefore(T payload, Item* where, uint32_t* outId) { return AddNextTo(payload, where, 1, outId, 0); }
  int AddItemAfter(T payload, Item* where, uint32_t* outId) { return AddNextTo(payload, where, 1, outId, 1); }

  // Position 0 adds at the head, Count() at the tail, any position between
  // puts the new item at that position; beyond the count nothing is added.
  int AddItemByPos(T payload, uint32_t position) {
    return AddAtPos(payload, position, nullptr, KVX_NO_ID, 0, nullptr);
  }
  int AddItemByPos(T payload, uint32_t position, const char* name) {
    return AddAtPos(payload, position, name, KVX_NO_ID, 0, nullptr);
  }
  int AddItemByPos(T payload, uint32_t position, uint32_t* outId) {
    return AddAtPos(payload, position, nullptr, 0, 1, outId);
  }
  int AddItemByPos(T payload, uint32_t position, uint32_t id) {
    return AddAtPos(payload, position, nullptr, id, 0, nullptr);
  }

  // ---- finding

  int GetItem(uint32_t id, T* out) const { return PayloadOf(GetListItem(id), out); }
  int GetItem(const char* name, T* out) const { return PayloadOf(GetListItem(name), out); }

  Item* GetListItem(uint32_t id) const {
    for (Item* item = m_head; item != nullptr; item = item->m_next)
      if (item->m_id == id) return item;
    return nullptr;
  }
  Item* GetListItem(const char* name) const {
    if (name == nullptr) return nullptr;
    for (Item* item = m_head; item != nullptr; item = item->m_next) {
      const char* itemName = item->m_name;
      // Comparing the first characters saves a strcmp call for names that differ at once. Unnamed
      // items never match, not even a search for "".
      if (itemName != nullptr && itemName[0] == name[0] && strcmp(itemName, name) == 0) return item;
    }
    return nullptr;
  }

  int GetHeadItem(T* out) const { return PayloadOf(m_head, out); }
  int GetTailItem(T* out) const { return PayloadOf(m_tail, out); }
  int GetItemByPos(uint32_t position, T* out) const { return PayloadOf(GetListItemByPos(position), out); }

  // Positions count from 0 at the head, so with three items 2 is the tail and 3 gives null. Each
  // call walks from the head; to visit a whole list, follow m_next instead.
  Item* GetListItemByPos(uint32_t position) const {
    if (position >= m_count) return nullptr;
    Item* item = m_head;
    for (uint32_t i = 0; i < position && item != nullptr; ++i) item = item->m_next;
    return item;
  }
  int GetListItemByPos(uint32_t position, Item** out) const {
    Item* item = GetListItemByPos(position);
    if (out != nullptr) *out = item;
    return item != nullptr ? 1 : 0;
  }

  // KVX_NO_ID doubles as the "not found" position.
  uint32_t GetItemPos(uint32_t id) const {
    uint32_t position = 0;
    for (Item* item = m_head; item != nullptr; item = item->m_next, ++position)
      if (item->m_id == id) return position;
    return KVX_NO_ID;
  }

  // Id of the item after (before) the first item with this id.
  uint32_t GetNextItemId(uint32_t id) const {
    // KVX_NO_ID is returned for an unknown id, for the last item, and also when the neighbour
    // itself carries no id, so it does not prove the end of the list.
    Item* item = GetListItem(id);
    return (item != nullptr && item->m_next != nullptr) ? item->m_next->m_id : KVX_NO_ID;
  }
  uint32_t GetPrevItemId(uint32_t id) const {
    Item* item = GetListItem(id);
    return (item != nullptr && item->m_prev != nullptr) ? item->m_prev->m_id : KVX_NO_ID;
  }

  // "" for an unnamed item, null when there is no such item.
  const char* GetItemNameById(uint32_t id) const { return NameOf(GetListItem(id)); }
  const char* GetItemNameByPos(uint32_t position) const { return NameOf(GetListItemByPos(position)); }

  // Copies at most size-1 bytes of the name, cut at a character boundary.
  int GetItemName(uint32_t id, char* buffer, uint32_t size) const {
    // Emptied first, so the buffer holds a terminated string even when the item is missing or
    // unnamed.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    Item* item = GetListItem(id);
    if (item == nullptr) return 0;
    if (buffer != nullptr && size > 0 && item->m_name != nullptr) KVX_StrnCpy(buffer, item->m_name, size);
    return 1;
  }

  // An empty name counts as invalid here even if an item is named "", which GetListItem() would
  // find.
  int IsItemValid(const char* name) const {
    if (name == nullptr || name[0] == 0) return 0;
    return GetListItem(name) != nullptr ? 1 : 0;
  }

  // ---- naming and ids

  int SetItemName(uint32_t id, const char* name) {
    Item* item = GetListItem(id);
    return item != nullptr ? item->SetName(name) : 0;
  }
  int ChangeItemName(const char* oldName, const char* newName) {
    // A null new name is refused here, whereas SetItemName() passes it on to the item.
    if (newName == nullptr) return 0;
    Item* item = GetListItem(oldName);
    return item != nullptr ? item->SetName(newName) : 0;
  }
  int RenameItem(const char* oldName, const char* newName) { return ChangeItemName(oldName, newName); }
  // Neither uniqueness nor m_nextId is looked after: if another item nearer the head has the same
  // id, lookups by id keep returning that one.
  int SetItemId(const char* name, uint32_t id) {
    Item* item = GetListItem(name);
    if (item == nullptr) return 0;
    item->m_id = id;
    return 1;
  }

  // ---- deleting and removing

  int DeleteItem(uint32_t id) { return DeleteListItem(GetListItem(id)); }
  int DeleteItem(const char* name) { return DeleteListItem(GetListItem(name)); }
  int DeleteItem(uint32_t id, T* out) {
    Item* item = GetListItem(id);
    if (item == nullptr) return 0;
    // The payload is read out before the item is destroyed; the list does not free it, so this is
    // the caller's chance to take it over.
    if (out != nullptr) *out = item->m_payload;
    return DeleteListItem(item);
  }
  int DeleteItemByPos(uint32_t position) { return DeleteListItem(GetListItemByPos(position)); }
  int DeleteHeadItem() { return DeleteListItem(m_head); }
  int DeleteTailItem() { return DeleteListItem(m_tail); }
  // item must belong to this list and the pointer is dead afterwards. The payload is left alone.
  int DeleteListItem(Item* item) {
    if (item == nullptr) return 0;
    Unlink(item);
    item->Destroy();
    return 1;
  }
  // The caller owns the item afterwards.
  int RemoveListItem(Item* item) {
    // The item comes back with both links null, and its id, name and payload unchanged.
    if (item == nullptr) return 0;
    Unlink(item);
    return 1;
  }

  // ---- ordering

  int MoveItemToHead(uint32_t id) { return ToHead(GetListItem(id)); }
  int MoveItemToHead(const char* name) { return ToHead(GetListItem(name)); }
  int MoveItemToTail(uint32_t id) { return ToTail(GetListItem(id)); }
  int MoveItemToTail(const char* name) { return ToTail(GetListItem(name)); }
  int MoveItemUp(const char* name) { return MoveItemUp(GetListItem(name)); }
  int MoveItemUp(uint32_t id) { return MoveItemUp(GetListItem(id)); }
  int MoveItemUp(Item* item) {
    if (item == nullptr) return 0;
    Item* previous = item->m_prev;
    // Being at the head already counts as success, so 0 means only that there was no such item.
    if (previous == nullptr) return 1;
    // previous was saved above because Unlink() clears the item's links. In A B C, moving C up
    // leaves A B, then puts C before B: A C B.
    Unlink(item);
    InsertItemBefore(item, previous);
    return 1;
  }
  int MoveItemDown(const char* name) { return Down(GetListItem(name)); }
  int MoveItemDown(uint32_t id) { return Down(GetListItem(id)); }

  // Unstable sort (quicksort); the comparator receives pointers to two
  // tagKVX_SORT_ENTRY (the item, then its name or null).
  int SortItems(int (*compare)(const void*, const void*)) {
    if (m_count == 0) return 1;
    if (compare == nullptr) return 0;
    // Sorting an array of pointers leaves the items where they are in memory, so Item pointers
    // held by callers stay good. The links are untouched until the sort is done, so a failed
    // allocation keeps the old order.
    tagKVX_SORT_ENTRY* entries = new (std::nothrow) tagKVX_SORT_ENTRY[m_count];
    if (entries == nullptr) return 0;
    uint32_t n = 0;
    for (Item* item = m_head; item != nullptr && n < m_count; item = item->m_next, ++n) {
      entries[n].item = item;
      // The name is borrowed from the item, not copied.
      entries[n].name = item->m_name;
    }
    qsort(entries, n, sizeof(entries[0]), compare);
    // Rebuilds both directions in sorted order: the first entry has no previous and becomes
    // m_head, and each later one is hooked to the one before it.
    Item* previous = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      Item* item = static_cast<Item*>(entries[i].item);
      item->m_prev = previous;
      item->m_next = nullptr;
      if (previous != nullptr) previous->m_next = item;
      else m_head = item;
      previous = item;
    }
    // The last entry kept the null m_next it was given in the loop, which makes it a proper tail.
    m_tail = previous;
    delete[] entries;
    return 1;
  }
  int SortItemsByName() { return SortItems(kvx_compare_items); }

 protected:
  // Link an item that belongs to no list next to an item of this list.
  int InsertItemBefore(Item* item, Item* where) {
    // An item still linked elsewhere must go through Unlink() first, or its old neighbours keep
    // pointing at it.
    if (item == nullptr || where == nullptr) return 0;
    item->m_next = where;
    // where->m_prev has to be read here and in the next step before it is overwritten with item.
    item->m_prev = where->m_prev;
    if (where->m_prev != nullptr) where->m_prev->m_next = item;
    else m_head = item;
    where->m_prev = item;
    ++m_count;
    return 1;
  }
  int InsertItemAfter(Item* item, Item* where) {
    if (item == nullptr || where == nullptr) return 0;
    item->m_prev = where;
    item->m_next = where->m_next;
    if (where->m_next != nullptr) where->m_next->m_prev = item;
    else m_tail = item;
    where->m_next = item;
    ++m_count;
    return 1;
  }

 private:
  // takeNextId: the item takes the next id, which is consumed only once the
  // item exists and written to *outId when given; otherwise it takes id.
  Item* NewItem(T payload, const char* name, uint32_t id, int takeNextId, uint32_t* outId) {
    // m_nextId is only read here, so a failed allocation or name copy leaves no gap in the ids.
    Item* item = new (std::nothrow) Item(payload, name, takeNextId ? m_nextId : id);
    if (item == nullptr) return nullptr;
    if (!item->m_valid) {  // the name could not be copied
      delete item;
      return nullptr;
    }
    if (takeNextId) {
      if (outId != nullptr) *outId = m_nextId;
      ++m_nextId;
    }
    // The item is not linked yet; the caller must link it or it leaks.
    return item;
  }

  int AddAtHead(T payload, const char* name, uint32_t id, int takeNextId, uint32_t* outId) {
    Item* item = NewItem(payload, name, id, takeNextId, outId);
    if (item == nullptr) return 0;
    LinkAtHead(item);
    return 1;
  }
  int AddAtTail(T payload, const char* name, uint32_t id, int takeNextId, uint32_t* outId) {
    Item* item = NewItem(payload, name, id, takeNextId, outId);
    if (item == nullptr) return 0;
    LinkAtTail(item);
    return 1;
  }
  int AddNextTo(T payload, Item* where, int takeNextId, uint32_t* outId, int after) {
    if (where == nullptr) return 0;
    Item* item = NewItem(payload, nullptr, KVX_NO_ID, takeNextId, outId);
    if (item == nullptr) return 0;
    return after ? InsertItemAfter(item, where) : InsertItemBefore(item, where);
  }
  int AddAtPos(T payload, uint32_t position, const char* name, uint32_t id, int takeNextId,
               uint32_t* outId) {
    // Checked before NewItem(), so a refused position neither allocates nor uses up an id.
    if (position > m_count) return 0;
    // With three items, position 1 finds the second one, which moves to position 2 behind the new
    // item. Position 3 equals the count, leaves where null and appends.
    Item* where = position < m_count ? GetListItemByPos(position) : nullptr;
    Item* item = NewItem(payload, name, id, takeNextId, outId);
    if (item == nullptr) return 0;
    if (where != nullptr) InsertItemBefore(item, where);
    else LinkAtTail(item);
    return 1;
  }

  // In an empty list the item becomes the tail as well, so m_head and m_tail are either both null
  // or both set.
  void LinkAtHead(Item* item) {
    item->m_prev = nullptr;
    item->m_next = m_head;
    if (m_head != nullptr) m_head->m_prev = item;
    else m_tail = item;
    m_head = item;
    ++m_count;
  }
  void LinkAtTail(Item* item) {
    item->m_next = nullptr;
    item->m_prev = m_tail;
    if (m_tail != nullptr) m_tail->m_next = item;
    else m_head = item;
    m_tail = item;
    ++m_count;
  }
  // The item must be in this list: one already unlinked has two null links, so it would pass for
  // the sole item, and m_head and m_tail would be set to null.
  void Unlink(Item* item) {
    if (item->m_prev != nullptr) item->m_prev->m_next = item->m_next;
    else m_head = item->m_next;
    if (item->m_next != nullptr) item->m_next->m_prev = item->m_prev;
    else m_tail = item->m_prev;
    // Cleared so a removed item keeps no pointers into the list; callers needing a neighbour must
    // save it before.
    item->m_next = item->m_prev = nullptr;
    --m_count;
  }

  int ToHead(Item* item) {
    if (item == nullptr) return 0;
    if (item != m_head) {
      Unlink(item);
      LinkAtHead(item);
    }
    return 1;
  }
  int ToTail(Item* item) {
    if (item == nullptr) return 0;
    // An item already in place is left alone and still reported as success.
    if (item != m_tail) {
      Unlink(item);
      LinkAtTail(item);
    }
    return 1;
  }
  int Down(Item* item) {
    if (item == nullptr) return 0;
    Item* next = item->m_next;
    if (next == nullptr) return 1;
    Unlink(item);
    // next moved up when the item left, so linking behind it swaps the two: A B C with A moved
    // down gives B A C.
    InsertItemAfter(item, next);
    return 1;
  }

  static int PayloadOf(const Item* item, T* out) {
    if (item == nullptr) return 0;
    // out may be null, which turns the getters into a plain test for existence.
    if (out != nullptr) *out = item->m_payload;
    return 1;
  }
  // The pointer is the item's own name, so it must not be freed and does not outlast the item.
  static const char* NameOf(const Item* item) {
    if (item == nullptr) return nullptr;
    return item->m_name != nullptr ? item->m_name : "";
  }
  void CopyItemsFrom(const KVX_List& other) {
    for (Item* source = other.m_head; source != nullptr; source = source->m_next) {
      Item* item = NewItem(source->m_payload, source->m_name, source->m_id, 0, nullptr);
      if (item == nullptr) {
        // The items copied so far stay linked, so a failed copy is a shorter list that can still
        // be walked and cleared.
        m_valid = 0;
        return;
      }
      LinkAtTail(item);
    }
  }

  // Goes to 0 only when a copy is incomplete; a failed add leaves it at 1, and Clear() does not
  // restore it.
  int m_valid = 1;
  Item* m_head = nullptr;
  Item* m_tail = nullptr;
  uint32_t m_nextId;
  uint32_t m_firstId;
  // Kept by the link helpers and Unlink(); SortItems() sizes its array by it, so it must match the
  // chain.
  uint32_t m_count = 0;
};
