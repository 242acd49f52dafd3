/*
 * Keeps fields in order by threading them through their own m_prev and m_next pointers, so linking
 * allocates nothing. Lookups by name or position walk from the head, and the delete, remove and
 * move operations build on them. Links, both ends and the count change together in UnlinkItem,
 * InsertBefore and InsertAfter, apart from clearing, swapping and the first insert into an empty
 * list.
 */
#include "libplinth/KVX_FieldList.h"

#include <cstring>
#include <utility>

#include "libplinth/KVX_Field.h"

KVX_FieldList::~KVX_FieldList() { Clear(); }

int KVX_FieldList::Clear() {
  KVX_Field* field = m_head;
  // The list is already empty while its fields are being destroyed.
  m_head = m_tail = nullptr;
  m_count = 0;
  while (field) {
    // Read before the delete, which takes the link with it.
    KVX_Field* next = field->m_next;
    delete field;
    field = next;
  }
  return 1;
}

// The field must not be in a list: its old links are overwritten without telling its neighbours.
int KVX_FieldList::AddItemToHead(KVX_Field* field) {
  if (!field) return 0;
  if (m_head) {
    InsertBefore(m_head, field);
  } else {
    field->m_prev = field->m_next = nullptr;
    m_head = m_tail = field;
    ++m_count;
  }
  return 1;
}

int KVX_FieldList::AddItemToTail(KVX_Field* field) {
  if (!field) return 0;
  if (m_tail) {
    InsertAfter(m_tail, field);
  } else {
    // The first field is both head and tail.
    field->m_prev = field->m_next = nullptr;
    m_head = m_tail = field;
    ++m_count;
  }
  return 1;
}

int KVX_FieldList::GetHeadItem(KVX_Field** out) const {
  if (out) *out = m_head;
  return m_head ? 1 : 0;
}

int KVX_FieldList::GetItem(const char* name, KVX_Field** out) const {
  KVX_Field* field = FindItem(name);
  if (out) *out = field;
  return field ? 1 : 0;
}

int KVX_FieldList::IsItemValid(const char* name) const {
  // An empty name is refused here, though FindItem would match a field named "".
  if (!name || !*name) return 0;
  return FindItem(name) ? 1 : 0;
}

int KVX_FieldList::GetItemByPos(uint32_t position, KVX_Field** out) const {
  KVX_Field* field = FindItemByPos(position);
  if (out) *out = field;
  return field ? 1 : 0;
}

const char* KVX_FieldList::GetNameByPos(uint32_t position) const {
  KVX_Field* field = FindItemByPos(position);
  // Null means no such position; a nameless field gives "". The pointer leads into the field's own
  // text.
  return field ? field->GetName() : nullptr;
}

int KVX_FieldList::DeleteHeadItem() {
  if (!m_head) return 0;
  UnlinkItem(m_head, 1);
  return 1;
}

int KVX_FieldList::DeleteTailItem() {
  if (!m_tail) return 0;
  UnlinkItem(m_tail, 1);
  return 1;
}

// With duplicate names only the first goes; the others stay.
int KVX_FieldList::DeleteItem(const char* name) {
  KVX_Field* field = FindItem(name);
  if (!field) return 0;
  UnlinkItem(field, 1);
  return 1;
}

int KVX_FieldList::DeleteItemByPos(uint32_t position) {
  KVX_Field* field = FindItemByPos(position);
  if (!field) return 0;
  UnlinkItem(field, 1);
  return 1;
}

// No pointer is handed back, so fetch it with GetItem first or the field is lost.
int KVX_FieldList::RemoveItem(const char* name) {
  KVX_Field* field = FindItem(name);
  if (!field) return 0;
  UnlinkItem(field, 0);
  return 1;
}

int KVX_FieldList::MoveItemToHead(const char* name) {
  KVX_Field* field = FindItem(name);
  if (!field) return 0;
  // As field is not the head, m_head is still set after the unlink.
  if (field != m_head) {
    UnlinkItem(field, 0);
    InsertBefore(m_head, field);
  }
  return 1;
}

int KVX_FieldList::MoveItemToTail(const char* name) {
  KVX_Field* field = FindItem(name);
  if (!field) return 0;
  if (field != m_tail) {
    UnlinkItem(field, 0);
    InsertAfter(m_tail, field);
  }
  return 1;
}

int KVX_FieldList::MoveItemUp(const char* name) {
  KVX_Field* field = FindItem(name);
  if (!field) return 0;
  // Saved first because UnlinkItem clears the links. In A B C, moving C up unlinks it and inserts
  // it before B: A C B.
  KVX_Field* prev = field->m_prev;
  if (prev) {
    UnlinkItem(field, 0);
    InsertBefore(prev, field);
  }
  return 1;
}

int KVX_FieldList::MoveItemDown(const char* name) {
  KVX_Field* field = FindItem(name);
  if (!field) return 0;
  KVX_Field* next = field->m_next;
  // The last field has nowhere to go, which still counts as success.
  if (next) {
    UnlinkItem(field, 0);
    InsertAfter(next, field);
  }
  return 1;
}

// A missing neighbour means the field is an end of the list, so the head or tail moves instead.
void KVX_FieldList::UnlinkItem(KVX_Field* field, int destroy) {
  if (field->m_prev) {
    field->m_prev->m_next = field->m_next;
  } else {
    m_head = field->m_next;
  }
  if (field->m_next) {
    field->m_next->m_prev = field->m_prev;
  } else {
    m_tail = field->m_prev;
  }
  field->m_prev = field->m_next = nullptr;
  --m_count;
  if (destroy) delete field;
}

// Expects at to be linked here and field to be unlinked. The old neighbour is reached through
// at->m_prev, so that is overwritten last.
void KVX_FieldList::InsertBefore(KVX_Field* at, KVX_Field* field) {
  field->m_next = at;
  field->m_prev = at->m_prev;
  if (at->m_prev) {
    at->m_prev->m_next = field;
  } else {
    m_head = field;
  }
  at->m_prev = field;
  ++m_count;
}

void KVX_FieldList::InsertAfter(KVX_Field* at, KVX_Field* field) {
  field->m_prev = at;
  field->m_next = at->m_next;
  if (at->m_next) {
    at->m_next->m_prev = field;
  } else {
    m_tail = field;
  }
  at->m_next = field;
  ++m_count;
}

KVX_Field* KVX_FieldList::FindItem(const char* name) const {
  // Null finds nothing, which lets the callers pass names on unchecked.
  if (!name) return nullptr;
  for (KVX_Field* field = m_head; field; field = field->m_next) {
    // A nameless field never matches; the first byte is tested before the rest.
    if (!field->m_nameLength) continue;
    const char* own = field->GetName();
    if (own[0] == name[0] && strcmp(own, name) == 0) return field;
  }
  return nullptr;
}

KVX_Field* KVX_FieldList::FindItemByPos(uint32_t position) const {
  // Also covers the empty list; below the count, the walk cannot run off the end.
  if (position >= m_count) return nullptr;
  KVX_Field* field = m_head;
  while (position--) field = field->m_next;
  return field;
}

// Takes the same few steps however many fields there are, and cannot fail.
void KVX_FieldList::SwapItems(KVX_FieldList& other) {
  std::swap(m_head, other.m_head);
  std::swap(m_tail, other.m_tail);
  std::swap(m_count, other.m_count);
}
