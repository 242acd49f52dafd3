#pragma once
// A configuration object: a named node whose children are text leaves and
// further nodes, in insertion order. The payload of every protocol message and
// the stored form of every data-model object.
#include <cstddef>
#include <cstdint>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_FieldList.h"

// Name of the one leaf an encrypted node holds.
#define KVX_CONFIGOBJ_CIPHER_FIELD "QVX-AES-GCM"

class KVX_ConfigObj : public KVX_Field {
 public:
  // An empty node of that name (a null name leaves it invalid).
  explicit KVX_ConfigObj(const char* name, KVX_ConfigObj* parent = nullptr);
  // An empty node with the empty name.
  KVX_ConfigObj();
  // Deep copy of the whole subtree; the copy has no parent.
  KVX_ConfigObj(const KVX_ConfigObj& source);
  // Deep copy of name and subtree; parent and links stay.
  KVX_ConfigObj& operator=(const KVX_ConfigObj& source);
  ~KVX_ConfigObj() override;

  // Overrides of the field's virtual operations.
  // Upper bound in unescaped bytes: name buffer + 11 + the children's.
  uint64_t GetDataSize() const override;
  uint32_t GetFieldCount() const override;
  int GetFieldByIndex(uint32_t index, KVX_Field** out) const override;
  int GetFieldByName(const char* name, KVX_Field** out) const override;
  // 1 + every child's total: nodes and leaves of the subtree.
  uint32_t GetTotalFieldCount() const override;
  // Copies the source node's name and whole subtree; 0 when source is no node.
  int CopyFrom(const KVX_Field* source) override;
  // Node record: '2' 01 name 01 child count 01, then the children's records.
  // A tree of more than KVX_FIELD_MAX_COUNT fields is not written (the
  // reader would refuse it).
  int WriteRecord(void* buffer, uint64_t size, uint64_t* position) const override;
  // Reads a node record into this node (name and children replaced).
  int ReadRecord(const void* buffer, uint64_t size, uint64_t* position,
                 KVX_ConfigObj* parent) override;
  int IsEqual(const KVX_Field* other) const override;
  // A deep copy.
  KVX_Field* Clone() const override;
  uint64_t GetRecordSize() const override;

  // Whole-record helpers over the codec: the node's record as bytes, and a
  // buffer that must hold exactly one node record (nothing after it). A
  // record of more than maxFields fields (this node counted) is refused
  // before they are made: each node announces its child count first.
  int EncodeRecord(std::string* out) const;
  int DecodeRecord(const void* data, uint64_t size, uint64_t maxFields = KVX_FIELD_MAX_COUNT);

  // Children.
  KVX_Field* GetHead() const { return m_list.m_head; }
  KVX_FieldList* GetFieldList() { return &m_list; }
  const KVX_FieldList* GetFieldList() const { return &m_list; }
  int IsFieldExists(const char* name) const;
  // The first child of that name, when it is a node; otherwise 0 and null.
  int GetField(const char* name, KVX_ConfigObj** out) const;
  int GetConfigObj(const char* name, KVX_ConfigObj** out) const;
  int GetFieldById(uint32_t id, KVX_Field** out) const;
  int DeleteFieldByIndex(uint32_t index);

  // Linking existing fields as the last child. A null or invalid field is refused.
  int AddField(KVX_Field* field);
  int AddField(KVX_Field* field, int check);
  int AddField(KVX_Field* field, int check, int setParent);
  // Renames field to name (a null name keeps its own) and links it.
  int AddField(const char* name, KVX_Field* field, int check);
  // Creates a leaf without value; a null name is refused, an empty one with check.
  int AddField(const char* name, KVX_Field** out, int atTail, int check);

  // Typed leaves; with check, an empty or duplicate name is refused. A null
  // text adds a leaf without value.
  int AddField(const char* name, const char* value, int check);
  int AddField(const char* name, int value, int check);
  int AddField(const char* name, uint16_t value, int check);
  int AddField(const char* name, uint32_t value, int check);
  int AddField(const char* name, uint64_t value, int check);
  int AddField(const char* name, double value, int check);

  // Typed reads of the first child of that name: 1 and the value, or 0 with the
  // output unchanged when absent or out of the type's range. Texts are cut to
  // size - 1 bytes at a UTF-8 boundary.
  int GetField(const char* name, char* buffer, size_t size) const;
  int GetField(const char* name, int* value) const;
  int GetField(const char* name, uint16_t* value) const;
  int GetField(const char* name, uint32_t* value) const;
  int GetField(const char* name, uint64_t* value) const;
  int GetField(const char* name, double* value) const;

  KVX_ConfigObj* AddConfigObj(const char* name);
  int AddConfigObj(const char* name, KVX_ConfigObj** out);

  // Unlinks the first child of that name without destroying it; the caller owns it.
  int RemoveField(const char* name);
  int Clear();

  // File form: the node's name and children. Load replaces the children (the
  // own name stays); on failure the node is unchanged and *error holds
  // 100144 for damaged content or the errno code.
  // atomicFlags as KVX_AtomicFile::Open's: the store's own names by default;
  // 0 for a name someone gave.
  int Save(const char* path, uint32_t fileType, uint32_t format, uint32_t* error,
           uint32_t atomicFlags = KVX_ATOMIC_STORE) const;
  int Load(const char* path, uint32_t* error);

  // Replace the children by one encrypted leaf and back, under a key text; the
  // two numbers are unused (callers pass 0). On failure the node is unchanged.
  int Encrypt(const char* key, uint32_t reserved1, uint32_t reserved2);
  int Decrypt(const char* key, uint32_t reserved1, uint32_t reserved2);

 protected:
  explicit KVX_ConfigObj(KVX_ConfigObj* parent);
  // A nameless node that a record read is about to name.
  KVX_ConfigObj(KVX_ConfigObj* parent, int type) : KVX_Field(parent, type) {}

  void PutRecord(char* out, uint64_t* position) const override;
  int MeasureRecord(uint32_t depth, uint64_t* size) const override;
  // Reads a node record at nesting depth into a fresh node. *budget is the
  // number of fields the whole record may still make; the node's children
  // are taken from it before any of them is read.
  int ReadNode(const unsigned char* buffer, uint64_t size, uint64_t* position, uint32_t depth,
               uint64_t* budget);
  // Reads count child records (all up to size for UINT64_MAX, each taken
  // from *budget as it comes) into this (empty) node's list; this node is at
  // nesting depth.
  int ReadChildren(const unsigned char* buffer, uint64_t size, uint64_t* position,
                   uint64_t count, uint32_t depth, uint64_t* budget);
  int ReadChild(const unsigned char* buffer, uint64_t size, uint64_t* position, uint32_t depth,
                uint64_t* budget);
  // Copies source's children into this (empty) node.
  int CopyChildren(const KVX_ConfigObj& source);
  // Replaces this node's children by other's; other ends empty.
  void TakeChildren(KVX_ConfigObj& other);
  KVX_Field* FindChild(const char* name) const;
  // The first child of that name when it is a leaf, or null.
  const KVX_Field* FindLeaf(const char* name) const;

  KVX_FieldList m_list;
};
