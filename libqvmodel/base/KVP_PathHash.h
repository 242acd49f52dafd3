#pragma once
// Two-way dictionary between directory paths and path ids: the name table
// maps a path to its id, the id table maps an id to the path's name-table item.
#include "libplinth/KVX_IdHashTable.h"
#include "libplinth/KVX_ListItem.h"
#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVP_PathHash : public KVX_Object {
 public:
  KVP_PathHash() = default;
  ~KVP_PathHash() override = default;

  // The id table points into the name table: a member-wise copy would point
  // into its source.
  KVP_PathHash(const KVP_PathHash&) = delete;
  KVP_PathHash& operator=(const KVP_PathHash&) = delete;

  int IsValid() const { return m_valid; }

  // The id of path; a new path gets the next id. 0xFFFFFFFF for a null path
  // or when the path cannot be added.
  uint32_t GetPathId(const char* path);
  // Adds path under id; later new paths get ids above it.
  int AddPath(uint32_t id, const char* path);
  // The path of id, or null.
  const char* GetPath(uint32_t id) const;
  uint32_t GetPathCount() const;

 private:
  int Insert(uint32_t id, const char* path, const char* caller);

  int m_valid = 1;
  KVX_NameHashTable<uint32_t> m_names;
  KVX_IdHashTable<KVX_ListItem<uint32_t>*> m_ids;
  uint32_t m_nextId = 0;
};
