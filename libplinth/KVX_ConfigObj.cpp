/*
 * Keeps a tree of named fields and turns it into a compact byte record and back. Writing takes two
 * passes, one that measures the tree and checks its limits and one that fills a buffer of that
 * size. Reading builds a separate node and hands its content over only when everything parsed, so
 * a failed read leaves the object as it was. Save and Load put the record in a file; Encrypt and
 * Decrypt swap the children for one encrypted leaf and back. The child list owns its fields, and
 * code that moves children must point their m_parent at the new holder.
 */
#include "libplinth/KVX_ConfigObj.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Cipher.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"

namespace {

// Ends each part of a node's record: type digit, 01, name, 01, child count in decimal, 01, then
// the children's records one after another.
constexpr unsigned char kSeparator = 0x01;
// The child count is written in at most this many decimal digits.
constexpr uint32_t kMaxCountDigits = 9;
// The largest number of kMaxCountDigits digits; the two must change together, or a count could be
// written that ReadNode refuses.
constexpr uint64_t kMaxChildren = 999999999;
// The smallest child record: '1' 01 01 01.
constexpr uint64_t kMinChildRecord = 4;

// Must agree with what std::to_chars writes in PutRecord. 0 has one digit; 1234 is divided to 123,
// 12 and 1, which gives 4.
uint32_t DecimalDigits(uint64_t value) {
  uint32_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The blanks are space and the bytes from tab to carriage return, whatever the locale.
const char* SkipBlanks(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  return text;
}

// Decimal conversion as the C library does it: leading blanks, a sign, the
// digits up to the first other byte (none gives 0). A negative number wraps
// like the unsigned C conversions. 0 when the magnitude exceeds max.
int ParseDecimal(const char* text, uint64_t max, int* negative, uint64_t* magnitude) {
  text = SkipBlanks(text);
  *negative = 0;
  if (*text == '+' || *text == '-') *negative = *text++ == '-';
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    uint64_t digit = static_cast<uint64_t>(*text - '0');
    // Tests before multiplying, so value never overflows. With max 255 and value 25, digit 5
    // passes ((255 - 5) / 10 is 25) and digit 6 is refused ((255 - 6) / 10 is 24).
    if (value > (max - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  *magnitude = value;
  return 1;
}

// Magnitude 0 is kept apart from the wrap: "-0" would otherwise give max + 1, which is outside a
// 32-bit type.
int ParseUnsigned(const char* text, uint64_t max, uint64_t* out) {
  int negative;
  uint64_t magnitude;
  if (!ParseDecimal(text, max, &negative, &magnitude)) return 0;
  // "-1" reads as the type's largest value.
  *out = negative && magnitude ? (max - magnitude + 1) : magnitude;
  return 1;
}

}  // namespace

KVX_ConfigObj::KVX_ConfigObj(const char* name, KVX_ConfigObj* parent)
    : KVX_Field(name, parent, KVX_FIELD_TYPE_NODE) {}

// The cast selects the constructor that takes a parent, so the node starts with an empty name and
// no parent.
KVX_ConfigObj::KVX_ConfigObj() : KVX_ConfigObj(static_cast<KVX_ConfigObj*>(nullptr)) {}

KVX_ConfigObj::KVX_ConfigObj(KVX_ConfigObj* parent) : KVX_Field("", parent, KVX_FIELD_TYPE_NODE) {}

// The copy has no parent, whatever the source has. A constructor cannot return a failure, so an
// incomplete copy is marked invalid and its maker must ask IsValid, as CopyFrom and Clone do.
KVX_ConfigObj::KVX_ConfigObj(const KVX_ConfigObj& source)
    : KVX_Field(source.m_nameLength ? source.GetName() : nullptr, nullptr, KVX_FIELD_TYPE_NODE) {
  if (!CopyChildren(source)) m_valid = 0;
}

// An assignment cannot tell of a failed copy; the node then keeps its old content. Call CopyFrom
// where the result matters.
KVX_ConfigObj& KVX_ConfigObj::operator=(const KVX_ConfigObj& source) {
  CopyFrom(&source);
  return *this;
}

KVX_ConfigObj::~KVX_ConfigObj() = default;

// A measure of its own, not the length of the written record, which MeasureRecord gives. A
// childless node named "ab" has m_nameLength 4 and gives 15 here, while its record takes 7 bytes.
uint64_t KVX_ConfigObj::GetDataSize() const {
  uint64_t size = static_cast<uint64_t>(m_nameLength) + 11;
  for (const KVX_Field* child = m_list.m_head; child; child = child->m_next) {
    size += child->GetDataSize();
  }
  return size;
}

uint32_t KVX_ConfigObj::GetFieldCount() const { return m_list.Count(); }

int KVX_ConfigObj::GetFieldByIndex(uint32_t index, KVX_Field** out) const {
  return m_list.GetItemByPos(index, out);
}

int KVX_ConfigObj::GetFieldByName(const char* name, KVX_Field** out) const {
  return m_list.GetItem(name, out);
}

// The node counts itself, so an empty one gives 1. The read budgets count the same way, with one
// taken for the root.
uint32_t KVX_ConfigObj::GetTotalFieldCount() const {
  uint32_t total = 1;
  for (const KVX_Field* child = m_list.m_head; child; child = child->m_next) {
    total += child->GetTotalFieldCount();
  }
  return total;
}

// A cloned node has no parent, so it is set here. On failure the children copied so far stay in
// the list and the object is fit only to be discarded; the copy constructor marks it invalid for
// that.
int KVX_ConfigObj::CopyChildren(const KVX_ConfigObj& source) {
  for (const KVX_Field* child = source.m_list.m_head; child; child = child->m_next) {
    KVX_Field* copy = child->Clone();
    if (!copy) return 0;
    copy->m_parent = this;
    m_list.AddItemToTail(copy);
  }
  return 1;
}

// The node's own children go first, so other must not be this node or lie below it. After the swap
// other is empty, and the children must be re-parented because other is often a local about to be
// destroyed. Deeper levels keep their parents, as the nodes themselves do not move.
void KVX_ConfigObj::TakeChildren(KVX_ConfigObj& other) {
  m_list.Clear();
  m_list.SwapItems(other.m_list);
  for (KVX_Field* child = m_list.m_head; child; child = child->m_next) child->m_parent = this;
}

int KVX_ConfigObj::CopyFrom(const KVX_Field* source) {
  if (!source || source->m_type != KVX_FIELD_TYPE_NODE) return 0;
  if (source == this) return 1;
  // Built aside first: the source may be a descendant, and a failed copy
  // must leave this node as it was.
  KVX_ConfigObj copy(*static_cast<const KVX_ConfigObj*>(source));
  if (!copy.IsValid()) return 0;
  TakeTexts(copy);
  TakeChildren(copy);
  return 1;
}

// The caller owns the result, which has no parent. The unique_ptr frees a copy that turned out
// incomplete.
KVX_Field* KVX_ConfigObj::Clone() const {
  std::unique_ptr<KVX_ConfigObj> copy(new (std::nothrow) KVX_ConfigObj(*this));
  if (!copy || !copy->IsValid()) return nullptr;
  return copy.release();
}

// Children are compared in pairs in list order, so the same fields in another order are not equal.
int KVX_ConfigObj::IsEqual(const KVX_Field* other) const {
  auto report = KVX_GetReportFunction(__FILE__, __LINE__);
  if (!other || other->m_type != m_type) {
    report(KVX_LEVEL_DEBUG, "Different field type");
    return 0;
  }
  if (strcmp(GetName(), other->GetName()) != 0) {
    report(KVX_LEVEL_DEBUG, "Different field name");
    return 0;
  }
  const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(other);
  // Equal counts let the loop below step through both lists while testing only one of them for its
  // end.
  if (m_list.Count() != node->m_list.Count()) {
    report(KVX_LEVEL_DEBUG, "Different field count");
    return 0;
  }
  const KVX_Field* b = node->m_list.m_head;
  for (const KVX_Field* a = m_list.m_head; a; a = a->m_next, b = b->m_next) {
    if (!a->IsEqual(b)) return 0;
  }
  return 1;
}

// The first pass of writing. The limits are checked here because PutRecord has no way to fail, and
// the size must match what PutRecord writes to the byte. The root is at depth 1.
int KVX_ConfigObj::MeasureRecord(uint32_t depth, uint64_t* size) const {
  if (depth > KVX_FIELD_MAX_DEPTH) {
    ReportWriteFailure("KVX_ConfigObj::WriteRecord", "Nesting too deep");
    return 0;
  }
  // m_nameLength counts the two zero bytes behind the text and is 0 without a name. The limit
  // below applies to the stored form, whose length may differ from the name's.
  uint64_t name = StoredTextSize(GetName(), m_nameLength ? m_nameLength - 2 : 0);
  if (name > KVX_FIELD_MAX_NAME) {
    ReportWriteFailure("KVX_ConfigObj::WriteRecord", "Field name too long");
    return 0;
  }
  if (m_list.Count() > kMaxChildren) {
    ReportWriteFailure("KVX_ConfigObj::WriteRecord", "Too many fields");
    return 0;
  }
  // The 4 is the type digit and three separators. A node "ab" without children takes 4 + 2 + 1 = 7
  // bytes; with ten children the count takes two digits, so 8 bytes come before the first child.
  uint64_t total = 4 + name + DecimalDigits(m_list.Count());
  for (const KVX_Field* child = m_list.m_head; child; child = child->m_next) {
    uint64_t part = 0;
    if (!child->MeasureRecord(depth + 1, &part)) return 0;
    total += part;
  }
  *size = total;
  return 1;
}

// Nothing is checked against the buffer's end: the caller must have room for the size
// MeasureRecord gave, and the tree must not change between the two passes.
void KVX_ConfigObj::PutRecord(char* out, uint64_t* position) const {
  uint64_t pos = *position;
  out[pos++] = static_cast<char>('0' + KVX_FIELD_TYPE_NODE);
  out[pos++] = static_cast<char>(kSeparator);
  PutText(out, &pos, GetName(), m_nameLength ? m_nameLength - 2 : 0);
  out[pos++] = static_cast<char>(kSeparator);
  // std::to_chars writes no NUL and returns the end of the digits. Nine places suffice because
  // MeasureRecord refused larger counts.
  std::to_chars_result r = std::to_chars(out + pos, out + pos + kMaxCountDigits, m_list.Count());
  pos = static_cast<uint64_t>(r.ptr - out);
  out[pos++] = static_cast<char>(kSeparator);
  for (const KVX_Field* child = m_list.m_head; child; child = child->m_next) {
    child->PutRecord(out, &pos);
  }
  *position = pos;
}

// The total is checked once here, not in MeasureRecord, which runs for every node and would walk
// each subtree again at every level. 0 can stand for failure because even an empty, nameless node
// takes 5 bytes.
uint64_t KVX_ConfigObj::GetRecordSize() const {
  if (GetTotalFieldCount() > KVX_FIELD_MAX_COUNT) {
    ReportWriteFailure("KVX_ConfigObj::WriteRecord", "Too many fields");
    return 0;
  }
  return KVX_Field::GetRecordSize();
}

int KVX_ConfigObj::WriteRecord(void* buffer, uint64_t size, uint64_t* position) const {
  // The same limit as the budget in ReadRecord, so a tree with more fields than can be read back
  // is not written.
  if (GetTotalFieldCount() > KVX_FIELD_MAX_COUNT) {
    ReportWriteFailure("KVX_ConfigObj::WriteRecord", "Too many fields");
    return 0;
  }
  return KVX_Field::WriteRecord(buffer, size, position);
}

// The type digit decides what is made. The new child stays in a unique_ptr until it is read
// completely, so a bad record frees it and the list holds only whole children. depth is this
// node's own; only a child node goes one deeper.
int KVX_ConfigObj::ReadChild(const unsigned char* buffer, uint64_t size, uint64_t* position,
                             uint32_t depth, uint64_t* budget) {
  if (*position >= size) return 0;
  if (buffer[*position] == '0' + KVX_FIELD_TYPE_LEAF) {
    std::unique_ptr<KVX_Field> field(new (std::nothrow) KVX_Field(this, KVX_FIELD_TYPE_LEAF));
    if (!field || !field->ReadRecord(buffer, size, position, this)) return 0;
    m_list.AddItemToTail(field.release());
    return 1;
  }
  if (buffer[*position] == '0' + KVX_FIELD_TYPE_NODE) {
    std::unique_ptr<KVX_ConfigObj> node(new (std::nothrow) KVX_ConfigObj(this, KVX_FIELD_TYPE_NODE));
    if (!node || !node->ReadNode(buffer, size, position, depth + 1, budget)) return 0;
    m_list.AddItemToTail(node.release());
    return 1;
  }
  return 0;
}

// Works in two ways. With a real count, ReadNode has already taken the children from the budget.
// With UINT64_MAX, as Decrypt calls it, the children run to the end of the bytes and each is
// charged to the budget as it comes.
int KVX_ConfigObj::ReadChildren(const unsigned char* buffer, uint64_t size, uint64_t* position,
                                uint64_t count, uint32_t depth, uint64_t* budget) {
  for (uint64_t i = 0; i < count; ++i) {
    if (count == UINT64_MAX) {
      if (*position >= size) break;
      if (*budget == 0) return 0;
      --*budget;
    }
    if (!ReadChild(buffer, size, position, depth, budget)) return 0;
  }
  return 1;
}

// *position moves only on success. The budget is shared by the whole tree and is not given back on
// failure, so a caller gives up the entire read.
int KVX_ConfigObj::ReadNode(const unsigned char* buffer, uint64_t size, uint64_t* position,
                            uint32_t depth, uint64_t* budget) {
  uint64_t pos = *position;
  if (depth > KVX_FIELD_MAX_DEPTH) return 0;
  // pos is compared with size first, so the subtraction cannot wrap.
  if (pos >= size || size - pos < 2) return 0;
  if (buffer[pos] != '0' + KVX_FIELD_TYPE_NODE || buffer[pos + 1] != kSeparator) return 0;
  pos += 2;

  uint64_t start, end, decoded;
  if (!ScanText(buffer, size, &pos, KVX_FIELD_MAX_NAME, &start, &end, &decoded)) return 0;
  // A short name is decoded on the stack and kept in the node itself.
  char small[kInlineTexts];
  std::unique_ptr<char[]> big;
  // The two extra bytes hold the zeros that end a stored text.
  if (decoded + 2 > kInlineTexts) {
    big.reset(new (std::nothrow) char[decoded + 2]);
    if (!big) return 0;
  }
  char* name = big ? big.get() : small;
  DecodeText(name, buffer, start, end);
  name[decoded] = name[decoded + 1] = 0;
  // Decoding can bring a zero byte into the name, where it would end the C string early. A name
  // whose length changed in decoding is therefore measured again and refused if it comes out
  // shorter.
  if (decoded != end - start && strlen(name) != decoded) return 0;
  ++pos;

  uint64_t count = 0;
  uint32_t digits = 0;
  // Stops after nine digits, so count cannot overflow. In a count of ten digits the tenth then
  // stands where the separator must be, and the record is refused.
  while (pos < size && buffer[pos] >= '0' && buffer[pos] <= '9' && digits < kMaxCountDigits) {
    count = count * 10 + (buffer[pos++] - '0');
    ++digits;
  }
  if (!digits || pos >= size || buffer[pos] != kSeparator) return 0;
  ++pos;
  // Each child takes at least four bytes, so a larger count cannot be real.
  if (count > (size - pos) / kMinChildRecord) return 0;
  // Refused before the children are made, so a record of millions of empty
  // fields costs nothing.
  if (count > *budget) return 0;
  *budget -= count;

  // The children are attached before the name is set, so each failure from here on clears the
  // list.
  if (!ReadChildren(buffer, size, &pos, count, depth, budget)) {
    m_list.Clear();
    return 0;
  }
  // A long name hands its heap buffer over; a short one is copied from the stack.
  if (big) {
    TakeTexts(std::move(big), 1, decoded, 0, 0);
  } else if (!CopyTexts(small, 1, decoded, 0, 0)) {
    m_list.Clear();
    return 0;
  }
  *position = pos;
  return 1;
}

// Reads one record at *position and leaves *position behind it, so bytes may follow, unlike in
// DecodeRecord. Reading into a local node keeps this one's old content if the record is bad.
int KVX_ConfigObj::ReadRecord(const void* data, uint64_t size, uint64_t* position,
                              KVX_ConfigObj* parent) {
  if (!data || !position) return 0;
  KVX_ConfigObj node(parent);
  uint64_t pos = *position;
  uint64_t budget = KVX_FIELD_MAX_COUNT - 1;
  if (!node.ReadNode(static_cast<const unsigned char*>(data), size, &pos, 1, &budget)) return 0;
  TakeTexts(node);
  TakeChildren(node);
  m_parent = parent;
  *position = pos;
  return 1;
}

// *out is assigned only once the record is complete. Running out of memory gives 0, not an
// exception.
int KVX_ConfigObj::EncodeRecord(std::string* out) const {
  if (!out) return 0;
  uint64_t size = GetRecordSize();
  if (!size) return 0;
  try {
    std::string bytes(size, '\0');
    uint64_t pos = 0;
    PutRecord(bytes.data(), &pos);
    *out = std::move(bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// The data must be exactly one record; bytes left over are a failure. maxFields counts the root,
// so 1 admits only a node without children, and 0 is refused because the budget would wrap.
int KVX_ConfigObj::DecodeRecord(const void* data, uint64_t size, uint64_t maxFields) {
  if (!data || maxFields == 0) return 0;
  KVX_ConfigObj node;
  uint64_t pos = 0;
  uint64_t budget = maxFields - 1;  // the root is one
  if (!node.ReadNode(static_cast<const unsigned char*>(data), size, &pos, 1, &budget) || pos != size) return 0;
  TakeTexts(node);
  TakeChildren(node);
  return 1;
}

KVX_Field* KVX_ConfigObj::FindChild(const char* name) const { return m_list.FindItem(name); }

// A node of that name counts as not found, so the getters that convert values work on leaves only.
const KVX_Field* KVX_ConfigObj::FindLeaf(const char* name) const {
  const KVX_Field* field = m_list.FindItem(name);
  return field && field->m_type == KVX_FIELD_TYPE_LEAF ? field : nullptr;
}

int KVX_ConfigObj::IsFieldExists(const char* name) const { return FindChild(name) ? 1 : 0; }

// *out is set to null when the name is missing or belongs to a leaf, so the caller's pointer never
// keeps an earlier value.
int KVX_ConfigObj::GetField(const char* name, KVX_ConfigObj** out) const {
  KVX_Field* field = FindChild(name);
  KVX_ConfigObj* node =
      field && field->m_type == KVX_FIELD_TYPE_NODE ? static_cast<KVX_ConfigObj*>(field) : nullptr;
  if (out) *out = node;
  return node ? 1 : 0;
}

int KVX_ConfigObj::GetConfigObj(const char* name, KVX_ConfigObj** out) const {
  return GetField(name, out);
}

// Looks the id up as decimal text: 7 finds the child named "7". The longest id has ten digits,
// which fits the buffer with its NUL.
int KVX_ConfigObj::GetFieldById(uint32_t id, KVX_Field** out) const {
  char name[16];
  snprintf(name, sizeof(name), "%" PRIu32, id);
  return m_list.GetItem(name, out);
}

int KVX_ConfigObj::DeleteFieldByIndex(uint32_t index) { return m_list.DeleteItemByPos(index); }

// Once added, the field belongs to this node and the caller must not delete it; a null or invalid
// field is refused and stays with the caller. Duplicate names are not looked for.
int KVX_ConfigObj::AddField(KVX_Field* field) {
  if (!field || !field->IsValid()) return 0;
  field->m_parent = this;
  return m_list.AddItemToTail(field);
}

int KVX_ConfigObj::AddField(KVX_Field* field, int check) {
  if (!field || !field->IsValid()) return 0;
  if (check && FindChild(field->GetName())) {
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ConfigObj::AddField(13): Duplicate field name - %s",
               field->GetName());
    return 0;
  }
  return AddField(field);
}

int KVX_ConfigObj::AddField(KVX_Field* field, int check, int setParent) {
  if (!field || !field->IsValid()) return 0;
  if (check && FindChild(field->GetName())) {
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ConfigObj::AddField(14): Duplicate field name - %s",
               field->GetName());
    return 0;
  }
  // With setParent 0 the field joins the list but keeps the parent it had.
  if (setParent) field->m_parent = this;
  return m_list.AddItemToTail(field);
}

// The duplicate test comes before the renaming, so a refused field keeps its old name. With a null
// name no duplicate is looked for, even when check is set.
int KVX_ConfigObj::AddField(const char* name, KVX_Field* field, int check) {
  if (!field) return 0;
  if (check && name && FindChild(name)) {
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ConfigObj::AddField(12): Duplicate field name - %s", name);
    return 0;
  }
  // Without a new name the field keeps its own.
  if (name) {
    if (!field->SetName(name)) return 0;
    // The AddField below refuses an invalid field, so one that has just been given a name is
    // marked valid first.
    field->m_valid = 1;
  }
  return AddField(field);
}

// An empty name is refused only when check is set. The constructor sets the parent, so the field
// can go straight into the list, at either end.
int KVX_ConfigObj::AddField(const char* name, KVX_Field** out, int atTail, int check) {
  if (!name || (check && !*name)) {
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ConfigObj::AddField: Invalid field name.");
    return 0;
  }
  if (check && FindChild(name)) {
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ConfigObj::AddField(15): Duplicate field name - %s", name);
    return 0;
  }
  KVX_Field* field = new (std::nothrow) KVX_Field(name, this);
  if (!field || !field->IsValid()) {
    delete field;
    KVX_REPORT(KVX_LEVEL_DEBUG, "KVX_ConfigObj::AddField : Cannot create field object");
    return 0;
  }
  if (atTail) {
    m_list.AddItemToTail(field);
  } else {
    m_list.AddItemToHead(field);
  }
  if (out) *out = field;
  return 1;
}

// A null value leaves the field without one.
int KVX_ConfigObj::AddField(const char* name, const char* value, int check) {
  KVX_Field* field = nullptr;
  if (!AddField(name, &field, 1, check)) return 0;
  if (value) {
    size_t length = strlen(value);
    // The field is already in the list when its value is set, so a failure has to take it out
    // again. The length limit leaves room for two ending bytes in a 32-bit length.
    if (length > UINT32_MAX - 2 || !field->SetValueText(value, static_cast<uint32_t>(length))) {
      m_list.UnlinkItem(field, 1);
      return 0;
    }
  }
  return 1;
}

namespace {

// std::to_chars ignores the locale and gives a double the shortest text that reads back to the
// same value. The buffer fits the longest results, 20 digits for a uint64_t and 24 characters for
// a double such as -1.7976931348623157e+308.
template <typename T>
int AddNumber(KVX_ConfigObj* node, const char* name, T value, int check) {
  char text[32];
  std::to_chars_result r = std::to_chars(text, text + sizeof(text) - 1, value);
  *r.ptr = 0;
  return node->AddField(name, static_cast<const char*>(text), check);
}

}  // namespace

int KVX_ConfigObj::AddField(const char* name, int value, int check) {
  return AddNumber(this, name, value, check);
}

int KVX_ConfigObj::AddField(const char* name, uint16_t value, int check) {
  return AddNumber(this, name, value, check);
}

int KVX_ConfigObj::AddField(const char* name, uint32_t value, int check) {
  return AddNumber(this, name, value, check);
}

int KVX_ConfigObj::AddField(const char* name, uint64_t value, int check) {
  return AddNumber(this, name, value, check);
}

int KVX_ConfigObj::AddField(const char* name, double value, int check) {
  return AddNumber(this, name, value, check);
}

int KVX_ConfigObj::GetField(const char* name, char* buffer, size_t size) const {
  const KVX_Field* field = FindLeaf(name);
  if (!field || !buffer || !size) return 0;
  KVX_StrnCpy(buffer, field->GetValue(), size);
  return 1;
}

int KVX_ConfigObj::GetField(const char* name, int* value) const {
  const KVX_Field* field = FindLeaf(name);
  if (!field || !value) return 0;
  int negative;
  uint64_t magnitude;
  // One more than INT32_MAX is let through so that "-2147483648" can be read; the next test
  // refuses the same magnitude without a minus. The negation is done in 64 bits, where 2147483648
  // fits.
  if (!ParseDecimal(field->GetValue(), static_cast<uint64_t>(INT32_MAX) + 1, &negative, &magnitude))
    return 0;
  if (!negative && magnitude > INT32_MAX) return 0;
  *value = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  return 1;
}

int KVX_ConfigObj::GetField(const char* name, uint16_t* value) const {
  const KVX_Field* field = FindLeaf(name);
  uint64_t number;
  // Parsed as 32 bits and then range-checked, so "-1" becomes 4294967295 and is refused, not read
  // as 65535. "65536" is refused too.
  if (!field || !value || !ParseUnsigned(field->GetValue(), UINT32_MAX, &number)) return 0;
  if (number > UINT16_MAX) return 0;
  *value = static_cast<uint16_t>(number);
  return 1;
}

int KVX_ConfigObj::GetField(const char* name, uint32_t* value) const {
  const KVX_Field* field = FindLeaf(name);
  uint64_t number;
  if (!field || !value || !ParseUnsigned(field->GetValue(), UINT32_MAX, &number)) return 0;
  *value = static_cast<uint32_t>(number);
  return 1;
}

int KVX_ConfigObj::GetField(const char* name, uint64_t* value) const {
  const KVX_Field* field = FindLeaf(name);
  uint64_t number;
  if (!field || !value || !ParseUnsigned(field->GetValue(), UINT64_MAX, &number)) return 0;
  *value = number;
  return 1;
}

int KVX_ConfigObj::GetField(const char* name, double* value) const {
  const KVX_Field* field = FindLeaf(name);
  if (!field || !value) return 0;
  const char* text = SkipBlanks(field->GetValue());
  // std::from_chars takes no leading plus, so it is skipped. In "+-5" it stays, so the text reads
  // as 0 and not as -5.
  if (*text == '+' && text[1] != '-') ++text;
  const char* last = text + strlen(text);
  double number = 0;
  std::from_chars_result r = std::from_chars(text, last, number);
  // "1e999" is refused, while text behind a number is ignored: "1.5abc" gives 1.5.
  if (r.ec == std::errc::result_out_of_range) return 0;
  // No number at all reads as 0, as the C conversion gives.
  *value = r.ec == std::errc() ? number : 0.0;
  return 1;
}

// Does not look for a duplicate name. The tree owns the returned node, so the pointer is good only
// until that child is deleted or the list is cleared.
KVX_ConfigObj* KVX_ConfigObj::AddConfigObj(const char* name) {
  if (!name) return nullptr;
  KVX_ConfigObj* node = new (std::nothrow) KVX_ConfigObj(name, this);
  if (!node || !node->IsValid()) {
    delete node;
    return nullptr;
  }
  m_list.AddItemToTail(node);
  return node;
}

int KVX_ConfigObj::AddConfigObj(const char* name, KVX_ConfigObj** out) {
  KVX_ConfigObj* node = AddConfigObj(name);
  if (out) *out = node;
  return node ? 1 : 0;
}

// The field is unlinked but not destroyed, and no pointer to it is returned: a caller takes its
// pointer before the call and owns the field after it.
int KVX_ConfigObj::RemoveField(const char* name) {
  KVX_Field* field = FindChild(name);
  if (!field) return 0;
  m_list.UnlinkItem(field, 0);
  field->m_parent = nullptr;
  return 1;
}

int KVX_ConfigObj::Clear() { return m_list.Clear(); }

int KVX_ConfigObj::Save(const char* path, uint32_t fileType, uint32_t format, uint32_t* error,
                        uint32_t atomicFlags) const {
  uint32_t scratch = 0;
  if (!error) error = &scratch;
  *error = 0;
  if (!path || !*path) {
    *error = EINVAL;
    return 0;
  }
  std::string body;
  // Encoded before anything on disk is looked at, so a tree that cannot be written moves no file
  // aside.
  if (!EncodeRecord(&body)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_ConfigObj::Save: Cannot encode the tree for %s", path);
    *error = KVX_ERR_BAD_CONTENT;
    return 0;
  }

  // A damaged file is never replaced: it is kept beside under a new name.
  // What the path names decides where that file is (see KVX_AtomicFile): a
  // device or FIFO holds no file to keep and is only written, never read
  // here; a store name holding anything but a regular file is refused.
  std::string target;
  int direct = 0;
  if (!KVX_AtomicFile::Resolve(path, &target, &direct, error, atomicFlags)) return 0;
  try {
    if (!direct) {
      std::string old;
      uint32_t readError = 0;
      int damaged = 0;
      if (KVX_QvxReadFile(target.c_str(), &old, nullptr, nullptr, &readError)) {
        KVX_ConfigObj probe;
        // A file that reads well but does not hold exactly one tree record counts as damaged too.
        damaged = !probe.DecodeRecord(old.data(), old.size());
      } else {
        // Other read errors, such as a missing file, are no damage; the save goes on and the write
        // reports its own failure.
        damaged = readError == KVX_ERR_BAD_CONTENT;
      }
      if (damaged) {
        char aside[KVX_PATH_SIZE];
        // Cleared so that a failure that sets no errno is reported as EIO and not with a number
        // left from an earlier call.
        errno = 0;
        if (!KVX_KeepFileAside(target.c_str(), aside, sizeof(aside))) {
          *error = errno ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
          return 0;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return 0;
  }
  return KVX_QvxWriteFile(path, fileType, format, body.data(), body.size(), error, atomicFlags);
}

int KVX_ConfigObj::Load(const char* path, uint32_t* error) {
  uint32_t scratch = 0;
  if (!error) error = &scratch;
  *error = 0;
  if (!path || !*path) {
    *error = EINVAL;
    return 0;
  }
  try {
    std::string body;
    if (!KVX_QvxReadFile(path, &body, nullptr, nullptr, error)) return 0;
    KVX_ConfigObj stored;
    if (!stored.DecodeRecord(body.data(), body.size())) {
      *error = KVX_ERR_BAD_CONTENT;
      return 0;
    }
    // Only the children are taken: the node keeps its own name, whatever name the stored root has.
    TakeChildren(stored);
  } catch (const std::bad_alloc&) {
    *error = ENOMEM;
    return 0;
  }
  return 1;
}

// Writes the children's records one after another without a root record, encrypts them and puts a
// single leaf in their place. On failure the children are left as they were. A node without
// children encrypts as well, to a value of 56 digits.
int KVX_ConfigObj::Encrypt(const char* key, uint32_t, uint32_t) {
  if (!key || !*key) return 0;
  try {
    // The children are measured as children of a written root.
    uint64_t size = 0;
    for (const KVX_Field* child = m_list.m_head; child; child = child->m_next) {
      uint64_t part = 0;
      // Depth 2 is where the children stand below a root at depth 1, so the depth limit is the one
      // a normal write applies.
      if (!child->MeasureRecord(2, &part)) return 0;
      size += part;
    }
    std::string plain(size, '\0');
    uint64_t pos = 0;
    for (const KVX_Field* child = m_list.m_head; child; child = child->m_next) {
      child->PutRecord(plain.data(), &pos);
    }
    std::string hex;
    // The node's name is authenticated with the content, so after a renaming Decrypt fails even
    // with the right key.
    if (!KVX_AesGcmEncryptHex(key, GetName(), strlen(GetName()), plain.data(), plain.size(), &hex))
      return 0;
    // The encrypted leaf must stay writable, so its value obeys the value limit.
    if (hex.size() > KVX_FIELD_MAX_VALUE) {
      ReportWriteFailure("KVX_ConfigObj::Encrypt", "Content too large to encrypt");
      return 0;
    }
    std::unique_ptr<KVX_Field> leaf(new (std::nothrow) KVX_Field(KVX_CONFIGOBJ_CIPHER_FIELD, this));
    if (!leaf || !leaf->IsValid() || !leaf->SetValueText(hex.data(), static_cast<uint32_t>(hex.size())))
      return 0;
    // Cleared only now that the leaf is complete; no step after this one can fail and lose the
    // children.
    m_list.Clear();
    m_list.AddItemToTail(leaf.release());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// Accepts only what Encrypt leaves: exactly one child, a leaf with the cipher field's name and a
// value. Any failure keeps that leaf in place.
int KVX_ConfigObj::Decrypt(const char* key, uint32_t, uint32_t) {
  if (!key || !*key) return 0;
  const KVX_Field* leaf = m_list.m_head;
  // The count is tested first because leaf is null when the list is empty.
  if (m_list.Count() != 1 || leaf->m_type != KVX_FIELD_TYPE_LEAF || !leaf->HasValue() ||
      strcmp(leaf->GetName(), KVX_CONFIGOBJ_CIPHER_FIELD) != 0)
    return 0;
  try {
    std::string plain;
    if (!KVX_AesGcmDecryptHex(key, GetName(), strlen(GetName()), leaf->GetValue(),
                              leaf->GetValueLength(), &plain))
      return 0;
    KVX_ConfigObj content;
    uint64_t pos = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(plain.data());
    uint64_t budget = KVX_FIELD_MAX_COUNT - 1;
    // The content carries no count, so UINT64_MAX reads to its end. Depth 1 stands for the absent
    // root, which puts child nodes at depth 2, as Encrypt measured them.
    if (!content.ReadChildren(bytes, plain.size(), &pos, UINT64_MAX, 1, &budget) || pos != plain.size())
      return 0;
    // This destroys the encrypted leaf, so leaf must not be used afterwards.
    TakeChildren(content);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}
