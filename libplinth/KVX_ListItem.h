#pragma once
// One entry of a KVX_List: links, an id, an optional name and a payload.
#include <cstring>
#include <new>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

template <typename T>
class KVX_List;

template <typename T>
class KVX_ListItem : public KVX_Object {
 public:
  explicit KVX_ListItem(T payload, const char* name = nullptr, uint32_t id = KVX_NO_ID)
      : m_id(id), m_payload(payload) {
    m_valid = (name == nullptr || CopyName(name)) ? 1 : 0;
  }
  ~KVX_ListItem() override { delete[] m_name; }

  // Items are linked into exactly one list; a copy would share its links.
  KVX_ListItem(const KVX_ListItem&) = delete;
  KVX_ListItem& operator=(const KVX_ListItem&) = delete;

  int IsValid() const { return m_valid; }

  KVX_ListItem* GetNext() const { return m_next; }
  KVX_ListItem* GetPrev() const { return m_prev; }

  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }

  T GetPayload() const { return m_payload; }
  void SetPayload(T payload) { m_payload = payload; }

  // Null for an item without a name.
  const char* GetName() const { return m_name; }

  // 0 for a null or empty name (the old one stays). When the copy cannot be
  // made the item is left without a name. The copy is made before the old
  // name is freed, so an item may be given its own name.
  int SetName(const char* name) {
    if (name == nullptr || name[0] == 0) return 0;
    return CopyName(name);
  }

 private:
  friend class KVX_List<T>;

  int CopyName(const char* name) {
    size_t length = strlen(name);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) memcpy(copy, name, length + 1);
    delete[] m_name;
    m_name = copy;
    return copy != nullptr ? 1 : 0;
  }

  int m_valid = 0;
  KVX_ListItem* m_next = nullptr;
  KVX_ListItem* m_prev = nullptr;
  uint32_t m_id;
  T m_payload;
  char* m_name = nullptr;
};
