#pragma once
// One named text leaf of a configuration object, and the leaf record of the
// configuration-object codec.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;
class KVX_FieldList;

// Limits of the stored form, counted in stored (escaped) bytes.
constexpr uint64_t KVX_FIELD_MAX_NAME = 10240;
// A value holds a sealed password of 4,095 characters of four bytes each
// (16,380 bytes, twice that in hex) with its login data.
constexpr uint64_t KVX_FIELD_MAX_VALUE = 40960;
// Deepest node nesting the codec writes or reads (the written root counts 1).
constexpr uint32_t KVX_FIELD_MAX_DEPTH = 64;
// Most fields (nodes and leaves, the root included) one record may hold. A
// field costs about 100 bytes once read but only 4 as a record, so without
// it one 64 MiB message would make some 16 million. Real messages carry 16
// bytes or more per field (a directory entry about 20), so every one that
// fits the transport's frame stays under it.
constexpr uint64_t KVX_FIELD_MAX_COUNT = 4u * 1024 * 1024;

// Field types as stored in a record's first byte ('0' + type).
constexpr int KVX_FIELD_TYPE_LEAF = 1;
constexpr int KVX_FIELD_TYPE_NODE = 2;

class KVX_Field : public KVX_Object {
 public:
  // A null name leaves the field nameless and invalid; it must not be linked.
  explicit KVX_Field(const char* name, KVX_ConfigObj* parent = nullptr);
  ~KVX_Field() override;
  KVX_Field(const KVX_Field&) = delete;
  KVX_Field& operator=(const KVX_Field&) = delete;

  // Virtual operations; a node overrides GetDataSize to Clone.
  // Upper bound of the record in unescaped bytes (name buffer + value buffer + 5).
  virtual uint64_t GetDataSize() const;
  virtual uint32_t GetFieldCount() const;
  virtual int GetFieldByIndex(uint32_t index, KVX_Field** out) const;
  virtual int GetFieldByName(const char* name, KVX_Field** out) const;
  virtual uint32_t GetTotalFieldCount() const;
  // Copies name, value and type; parent and links stay. A leaf copies only a
  // leaf and a node only a node.
  virtual int CopyFrom(const KVX_Field* source);
  // Writes the record at *position; fails (position unchanged) when the buffer
  // has no room or a text is longer than the stored form allows.
  virtual int WriteRecord(void* buffer, uint64_t size, uint64_t* position) const;
  // Reads one record from buffer[*position, size); a refused record returns 0
  // and leaves this field and *position as they were.
  virtual int ReadRecord(const void* buffer, uint64_t size, uint64_t* position,
                         KVX_ConfigObj* parent);
  virtual int IsEqual(const KVX_Field* other) const;
  virtual KVX_Field* Clone() const;
  // Appends the root-to-here path ("a/b/x") to the text in buffer, cut to size.
  virtual void GetFullName(char* buffer, size_t size) const;
  // Exact byte count of the stored record; 0 when it cannot be written.
  virtual uint64_t GetRecordSize() const;

  // Value text: length bytes are copied and NUL-terminated; a null data
  // pointer leaves the field without value.
  int SetValueText(const void* data, uint32_t length);
  int SetValueInt(int value);
  // Replaces the name with a copy; a null name is refused.
  int SetName(const char* name);

  int IsValid() const { return m_valid; }
  int GetType() const { return m_type; }
  // The name, "" for a nameless field.
  const char* GetName() const { return m_nameLength ? Texts() : ""; }
  // The value text, "" when there is none; may hold 0x00 (see GetValueLength).
  const char* GetValue() const { return m_valueLength ? Texts() + m_nameLength : ""; }
  int HasValue() const { return m_valueLength != 0; }
  uint32_t GetValueLength() const { return m_valueLength ? m_valueLength - 2 : 0; }
  uint32_t GetNameBufferLength() const { return m_nameLength; }
  uint32_t GetValueBufferLength() const { return m_valueLength; }
  KVX_ConfigObj* GetParent() const { return m_parent; }
  KVX_Field* GetNext() const { return m_next; }
  KVX_Field* GetPrev() const { return m_prev; }

 protected:
  KVX_Field(const char* name, KVX_ConfigObj* parent, int type);
  // A nameless field that a record read is about to name.
  KVX_Field(KVX_ConfigObj* parent, int type) : m_parent(parent), m_type(type) {}

  // Stored-text helpers shared by the leaf and node records.
  // Escaped size of a text (0x00, 0x01, 0x02 take two bytes).
  static uint64_t StoredTextSize(const char* text, uint64_t length);
  static void PutText(char* out, uint64_t* position, const char* text, uint64_t length);
  // Scans a stored text ending at 0x01 from *position; on success *position is
  // on the 0x01, [*start, *end) holds the stored bytes and *decoded their
  // decoded length. Refuses 0x00, a bad escape, more than limit stored bytes
  // and a missing terminator.
  static int ScanText(const unsigned char* buffer, uint64_t size, uint64_t* position,
                      uint64_t limit, uint64_t* start, uint64_t* end, uint64_t* decoded);
  // Decodes the stored bytes [start, end) to out.
  static void DecodeText(char* out, const unsigned char* buffer, uint64_t start, uint64_t end);
  // One block for both texts: the name (length + 2 bytes) then the value
  // (length + 2 bytes); null pointers stand for no name and no value.
  static std::unique_ptr<char[]> NewTexts(const char* name, uint64_t nameLength,
                                          const void* value, uint64_t valueLength);
  // Writes the record without checks; GetRecordSize has approved it.
  virtual void PutRecord(char* out, uint64_t* position) const;
  // Size check pass with the node nesting of this record (written root = 1).
  virtual int MeasureRecord(uint32_t depth, uint64_t* size) const;
  // Takes a block from NewTexts with the text lengths it was made for.
  void TakeTexts(std::unique_ptr<char[]> texts, int hasName, uint64_t nameLength, int hasValue,
                 uint64_t valueLength);
  // Copies a block laid out as NewTexts lays it out (it may be a local
  // buffer): into the field itself when it fits, else into one allocation.
  // 0 when that cannot be had; the field then stays as it was.
  int CopyTexts(const char* block, int hasName, uint64_t nameLength, int hasValue, uint64_t valueLength);
  // Both texts at once (null pointers: none), made as NewTexts makes them;
  // they may point into this field's own texts. 0 as CopyTexts.
  int SetTexts(const char* name, uint64_t nameLength, const void* value, uint64_t valueLength);
  // Takes name and value of other, which is left nameless.
  void TakeTexts(KVX_Field& other);
  void ReportWriteFailure(const char* member, const char* what) const;

  // Pointers first, then the 32-bit members: no padding in large trees.
  KVX_ConfigObj* m_parent = nullptr;
  KVX_Field* m_next = nullptr;
  KVX_Field* m_prev = nullptr;
  // Name and value share one block: m_inline when both fit (most fields of
  // a status or a configuration: a decoded message then makes one
  // allocation per field, not two), else m_text.
  static constexpr size_t kInlineTexts = 32;
  const char* Texts() const { return m_text ? m_text.get() : m_inline; }
  std::unique_ptr<char[]> m_text;
  int m_valid = 0;
  int m_type = KVX_FIELD_TYPE_LEAF;
  uint32_t m_nameLength = 0;   // text length + 2, 0 while nameless
  uint32_t m_valueLength = 0;  // text length + 2, 0 while there is no value
  char m_inline[kInlineTexts];

  friend class KVX_FieldList;
  friend class KVX_ConfigObj;
};
