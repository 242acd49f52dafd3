/*
 * Keeps a leaf's name and value in one block of bytes, and turns the leaf into a stored record and
 * back. SetTexts and CopyTexts choose between the inline buffer and one heap block; the lengths
 * kept count two terminating zeros, so 0 means the text is absent. For writing, MeasureRecord
 * sizes the record and checks the limits before PutRecord, which has no bounds checks of its own,
 * fills the buffer. For reading, ScanText checks both texts before DecodeText expands them, and
 * the field changes only once the whole record has passed.
 */
#include "libplinth/KVX_Field.h"

#include <cstring>
#include <new>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"

namespace {

// PutRecord writes it after the type digit, after the name and after the value.
constexpr unsigned char kSeparator = 0x01;
// Bytes up to this one are stored as a pair: 0x01 becomes 0x02 '1'. The tests against kEscape rely
// on 0x00, the separator and the escape being the three lowest byte values.
constexpr unsigned char kEscape = 0x02;

// Name then value, each with its two terminating zeros, as a field keeps them;
// out has room for them.
void LayTexts(char* out, const char* name, uint64_t nameLength, const void* value, uint64_t valueLength) {
  // A null pointer takes no room, while an empty text still takes its two zeros.
  if (name) {
    if (nameLength) memcpy(out, name, nameLength);
    out[nameLength] = out[nameLength + 1] = 0;
    out += nameLength + 2;
  }
  if (value) {
    if (valueLength) memcpy(out, value, valueLength);
    out[valueLength] = out[valueLength + 1] = 0;
  }
}

}  // namespace

KVX_Field::KVX_Field(const char* name, KVX_ConfigObj* parent)
    : KVX_Field(name, parent, KVX_FIELD_TYPE_LEAF) {}

KVX_Field::KVX_Field(const char* name, KVX_ConfigObj* parent, int type)
    : m_parent(parent), m_type(type) {
  if (!name) {
    KVX_REPORT(KVX_LEVEL_DEBUG, "Invalid field name.");
    return;
  }
  // The field stays nameless and invalid when the block for a long name cannot be allocated.
  if (SetName(name)) m_valid = 1;
}

KVX_Field::~KVX_Field() = default;

// Name "ab" and value "cde" give 4 + 5 + 5 = 14, while their record takes 9 bytes.
uint64_t KVX_Field::GetDataSize() const {
  return static_cast<uint64_t>(m_nameLength) + m_valueLength + 5;
}

uint32_t KVX_Field::GetFieldCount() const { return 0; }

// A leaf has no children; clearing *out keeps a caller from going on with a stale pointer.
int KVX_Field::GetFieldByIndex(uint32_t, KVX_Field** out) const {
  if (out) *out = nullptr;
  return 0;
}

int KVX_Field::GetFieldByName(const char*, KVX_Field** out) const {
  if (out) *out = nullptr;
  return 0;
}

uint32_t KVX_Field::GetTotalFieldCount() const { return 1; }

std::unique_ptr<char[]> KVX_Field::NewTexts(const char* name, uint64_t nameLength,
                                            const void* value, uint64_t valueLength) {
  uint64_t nameSize = name ? nameLength + 2 : 0;
  uint64_t valueSize = value ? valueLength + 2 : 0;
  std::unique_ptr<char[]> texts(new (std::nothrow) char[nameSize + valueSize]);
  if (!texts) return nullptr;
  LayTexts(texts.get(), name, nameLength, value, valueLength);
  return texts;
}

// Adopts the block unchecked. Both lengths plus 2 must fit in 32 bits, because the casts would cut
// them silently.
void KVX_Field::TakeTexts(std::unique_ptr<char[]> texts, int hasName, uint64_t nameLength,
                          int hasValue, uint64_t valueLength) {
  m_text = std::move(texts);
  m_nameLength = hasName ? static_cast<uint32_t>(nameLength + 2) : 0;
  m_valueLength = hasValue ? static_cast<uint32_t>(valueLength + 2) : 0;
  m_valid = hasName ? 1 : 0;
}

int KVX_Field::CopyTexts(const char* block, int hasName, uint64_t nameLength, int hasValue,
                         uint64_t valueLength) {
  const uint64_t size = (hasName ? nameLength + 2 : 0) + (hasValue ? valueLength + 2 : 0);
  // Exactly 32 bytes still fit inline, for example a 10-byte name with an 18-byte value: 12 + 20.
  if (size > kInlineTexts) {
    std::unique_ptr<char[]> texts(new (std::nothrow) char[size]);
    if (!texts) return 0;
    memcpy(texts.get(), block, size);
    TakeTexts(std::move(texts), hasName, nameLength, hasValue, valueLength);
    return 1;
  }
  // Copy first, then free: block may lie in the memory m_text still owns.
  memmove(m_inline, block, size);
  m_text.reset();
  m_nameLength = hasName ? static_cast<uint32_t>(nameLength + 2) : 0;
  m_valueLength = hasValue ? static_cast<uint32_t>(valueLength + 2) : 0;
  m_valid = hasName ? 1 : 0;
  return 1;
}

int KVX_Field::SetTexts(const char* name, uint64_t nameLength, const void* value, uint64_t valueLength) {
  const uint64_t nameSize = name ? nameLength + 2 : 0;
  const uint64_t valueSize = value ? valueLength + 2 : 0;
  if (nameSize + valueSize > kInlineTexts) {
    // The old block stays until the copy is made: the texts may point into it.
    std::unique_ptr<char[]> texts = NewTexts(name, nameLength, value, valueLength);
    if (!texts) return 0;
    TakeTexts(std::move(texts), name != nullptr, nameLength, value != nullptr, valueLength);
    return 1;
  }
  // Laying the texts out here first lets them come from m_inline, which CopyTexts then overwrites.
  char block[kInlineTexts];
  LayTexts(block, name, nameLength, value, valueLength);
  return CopyTexts(block, name != nullptr, nameLength, value != nullptr, valueLength);
}

void KVX_Field::TakeTexts(KVX_Field& other) {
  m_text = std::move(other.m_text);
  // Inline bytes cannot change owner like a heap block, so they are copied, using other's lengths
  // before those are cleared below.
  if (!m_text) memcpy(m_inline, other.m_inline, static_cast<size_t>(other.m_nameLength) + other.m_valueLength);
  m_nameLength = other.m_nameLength;
  m_valueLength = other.m_valueLength;
  m_valid = m_nameLength ? 1 : 0;
  other.m_nameLength = other.m_valueLength = 0;
  other.m_valid = 0;
}

int KVX_Field::SetName(const char* name) {
  if (!name) return 0;
  size_t length = strlen(name);
  // Leaves room for the two zeros in the 32-bit stored length.
  if (length > UINT32_MAX - 2) return 0;
  // name may point into this field's texts: SetTexts copies before it replaces.
  return SetTexts(name, length, HasValue() ? GetValue() : nullptr, GetValueLength());
}

int KVX_Field::SetValueText(const void* data, uint32_t length) {
  if (data && length > UINT32_MAX - 2) return 0;
  // Back to the bare text length, as SetTexts adds the 2 again. The name has to be passed along
  // because both texts are rebuilt together.
  uint64_t nameLength = m_nameLength ? m_nameLength - 2 : 0;
  return SetTexts(m_nameLength ? GetName() : nullptr, nameLength, data, length);
}

int KVX_Field::SetValueInt(int value) {
  // The longest 32-bit value, -2147483648, needs 12 bytes with its zero.
  char text[16];
  int n = snprintf(text, sizeof(text), "%d", value);
  return SetValueText(text, static_cast<uint32_t>(n));
}

int KVX_Field::CopyFrom(const KVX_Field* source) {
  // A plain field never takes a node's type: it would then be taken for a node.
  if (!source || source->m_type != KVX_FIELD_TYPE_LEAF) return 0;
  if (source == this) return 1;
  // Buffer lengths: a name of 5 characters has 7 here, is passed on as 5 and is kept as 7 again.
  const uint32_t nameLength = source->m_nameLength;
  const uint32_t valueLength = source->m_valueLength;
  if (!CopyTexts(source->Texts(), nameLength != 0, nameLength ? nameLength - 2 : 0, valueLength != 0,
                 valueLength ? valueLength - 2 : 0))
    return 0;
  m_type = source->m_type;
  return 1;
}

KVX_Field* KVX_Field::Clone() const {
  // The name "Field" only makes the copy valid until CopyFrom replaces it. The clone has no parent
  // and no links, and the caller owns it.
  std::unique_ptr<KVX_Field> copy(new (std::nothrow) KVX_Field("Field", nullptr));
  if (!copy || !copy->IsValid() || !copy->CopyFrom(this)) return nullptr;
  return copy.release();
}

int KVX_Field::IsEqual(const KVX_Field* other) const {
  auto report = KVX_GetReportFunction(__FILE__, __LINE__);
  if (!other || m_type != other->m_type) {
    report(KVX_LEVEL_DEBUG, "Different field type");
    return 0;
  }
  if (strcmp(GetName(), other->GetName()) != 0) {
    report(KVX_LEVEL_DEBUG, "Different field name");
    return 0;
  }
  // No value and an empty value are alike: the stored form cannot tell them apart.
  if (strcmp(GetValue(), other->GetValue()) != 0) {
    report(KVX_LEVEL_DEBUG, "Different field value");
    return 0;
  }
  // Both names compare equal as text by now, yet a nameless field has length 0 and one named ""
  // has 2.
  if (m_nameLength != other->m_nameLength) {
    report(KVX_LEVEL_DEBUG, "Different name length");
    return 0;
  }
  // strcmp stops at the first zero: "ab" and "ab" followed by 0x00 and "c" get this far with
  // lengths 2 and 4.
  if (GetValueLength() != other->GetValueLength()) {
    report(KVX_LEVEL_DEBUG, "Different value length");
    return 0;
  }
  // Values may hold 0x00: compare past it too.
  if (GetValueLength() && memcmp(GetValue(), other->GetValue(), GetValueLength()) != 0) {
    report(KVX_LEVEL_DEBUG, "Different field value");
    return 0;
  }
  return 1;
}

void KVX_Field::GetFullName(char* buffer, size_t size) const {
  if (!buffer || !size) return;
  // Built from the leaf upwards by inserting in front: "x", then "b/x", then "a/b/x".
  std::string path;
  for (const KVX_Field* field = this; field; field = field->m_parent) {
    std::string part = field->GetName();
    if (field != this) part += '/';
    path.insert(0, part);
  }
  // The path goes behind the text already there, so buffer must hold a terminated text on entry;
  // without room for one more character nothing is added.
  size_t used = strnlen(buffer, size);
  if (used + 1 >= size) return;
  KVX_StrnCpy(buffer + used, path.c_str(), size - used);
}

// Must count just as PutText writes, because buffers are sized by it: "a", 0x01, "b" gives 4.
uint64_t KVX_Field::StoredTextSize(const char* text, uint64_t length) {
  uint64_t size = length;
  for (uint64_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) <= kEscape) ++size;
  }
  return size;
}

void KVX_Field::PutText(char* out, uint64_t* position, const char* text, uint64_t length) {
  uint64_t pos = *position;
  for (uint64_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= kEscape) {
      out[pos++] = static_cast<char>(kEscape);
      out[pos++] = static_cast<char>('0' + c);
    } else {
      out[pos++] = static_cast<char>(c);
    }
  }
  *position = pos;
}

int KVX_Field::ScanText(const unsigned char* buffer, uint64_t size, uint64_t* position,
                        uint64_t limit, uint64_t* start, uint64_t* end, uint64_t* decoded) {
  uint64_t pos = *position;
  // *position must not exceed size, or the subtraction wraps. A text of exactly limit stored bytes
  // passes, as its separator may stand at stop itself.
  uint64_t stop = size - pos > limit ? pos + limit : size;
  uint64_t escapes = 0;
  for (;;) {
    while (pos < stop && buffer[pos] > kEscape) ++pos;
    // An escape is stepped over as a pair; another low byte or the stop ends the scan and is
    // judged after the loop.
    if (pos >= stop || buffer[pos] != kEscape) break;
    // An escape whose second byte lies beyond the stop is refused, so DecodeText can read that
    // byte without a check.
    if (pos + 1 >= stop) return 0;
    unsigned char e = buffer[pos + 1];
    if (e < '0' || e > '0' + kEscape) return 0;
    pos += 2;
    // Each pair decodes to one byte: "a", 0x02, '1', "b" is 4 stored bytes with 1 escape, so 3
    // decoded.
    ++escapes;
  }
  // Ends at a separator; a 0x00, the end of the input or the limit refuse.
  if (pos >= size || buffer[pos] != kSeparator) return 0;
  *start = *position;
  *end = pos;
  *decoded = pos - *position - escapes;
  *position = pos;
  return 1;
}

void KVX_Field::DecodeText(char* out, const unsigned char* buffer, uint64_t start, uint64_t end) {
  // Text without escapes is copied in one go. Otherwise out receives the decoded length ScanText
  // reported, with no terminator.
  if (!memchr(buffer + start, kEscape, end - start)) {
    memcpy(out, buffer + start, end - start);
    return;
  }
  for (uint64_t pos = start; pos < end; ++pos) {
    unsigned char c = buffer[pos];
    if (c == kEscape) c = static_cast<unsigned char>(buffer[++pos] - '0');
    *out++ = static_cast<char>(c);
  }
}

void KVX_Field::ReportWriteFailure(const char* member, const char* what) const {
  // Must start empty, since GetFullName appends.
  char fullName[KVX_PATH_SIZE] = "";
  GetFullName(fullName, sizeof(fullName));
  KVX_REPORT(KVX_LEVEL_ERROR, "%s: %s - %s", member, what, fullName);
}

// The fixed 4 bytes are the type digit and three separators. The depth plays no part for a leaf.
// The limits apply to escaped sizes, so a name of 6,000 bytes of 0x01 counts 12,000 and is
// refused.
int KVX_Field::MeasureRecord(uint32_t, uint64_t* size) const {
  uint64_t name = StoredTextSize(GetName(), m_nameLength ? m_nameLength - 2 : 0);
  if (name > KVX_FIELD_MAX_NAME) {
    ReportWriteFailure("KVX_Field::WriteRecord", "Field name too long");
    return 0;
  }
  uint64_t value = StoredTextSize(GetValue(), GetValueLength());
  if (value > KVX_FIELD_MAX_VALUE) {
    ReportWriteFailure("KVX_Field::WriteRecord", "Field value too long");
    return 0;
  }
  *size = 4 + name + value;
  return 1;
}

uint64_t KVX_Field::GetRecordSize() const {
  uint64_t size = 0;
  // 0 cannot be mistaken for a size, as even an empty leaf record takes 4 bytes.
  return MeasureRecord(1, &size) ? size : 0;
}

// Name "id" with value "7" gives '1', 0x01, "id", 0x01, "7", 0x01: 7 bytes, the 4 + 2 + 1 that
// MeasureRecord counts.
void KVX_Field::PutRecord(char* out, uint64_t* position) const {
  uint64_t pos = *position;
  out[pos++] = static_cast<char>('0' + m_type);
  out[pos++] = static_cast<char>(kSeparator);
  PutText(out, &pos, GetName(), m_nameLength ? m_nameLength - 2 : 0);
  out[pos++] = static_cast<char>(kSeparator);
  PutText(out, &pos, GetValue(), GetValueLength());
  out[pos++] = static_cast<char>(kSeparator);
  *position = pos;
}

int KVX_Field::WriteRecord(void* buffer, uint64_t size, uint64_t* position) const {
  // Rejecting a position past size here keeps the subtraction below from wrapping.
  if (!buffer || !position || *position > size) return 0;
  uint64_t need = 0;
  if (!MeasureRecord(1, &need)) return 0;
  if (need > size - *position) return 0;
  PutRecord(static_cast<char*>(buffer), position);
  return 1;
}

int KVX_Field::ReadRecord(const void* data, uint64_t size, uint64_t* position,
                          KVX_ConfigObj* parent) {
  if (!data || !position || m_type != KVX_FIELD_TYPE_LEAF) return 0;
  const unsigned char* buffer = static_cast<const unsigned char*>(data);
  // Parsing moves a local position, so a refusal further down leaves the caller's untouched.
  uint64_t pos = *position;
  if (pos >= size || buffer[pos] != '0' + KVX_FIELD_TYPE_LEAF) return 0;
  pos += 2;  // the type digit and the byte after it, whatever it is
  if (pos > size) return 0;

  uint64_t nameStart, nameEnd, nameLength;
  if (!ScanText(buffer, size, &pos, KVX_FIELD_MAX_NAME, &nameStart, &nameEnd, &nameLength)) return 0;
  // Step over the name's separator; ScanText stopped on it, so pos is at most size.
  ++pos;
  uint64_t valueStart, valueEnd, valueLength;
  if (!ScanText(buffer, size, &pos, KVX_FIELD_MAX_VALUE, &valueStart, &valueEnd, &valueLength))
    return 0;
  // Past the value's separator; the loop below also swallows separators directly following it.
  ++pos;
  while (pos < size && buffer[pos] == kSeparator) ++pos;

  // Short texts are decoded on the stack and copied into the field itself.
  const uint64_t total = nameLength + valueLength + 4;
  char small[kInlineTexts];
  std::unique_ptr<char[]> texts;
  if (total > kInlineTexts) {
    texts.reset(new (std::nothrow) char[total]);
    if (!texts) return 0;
  }
  char* name = texts ? texts.get() : small;
  DecodeText(name, buffer, nameStart, nameEnd);
  name[nameLength] = name[nameLength + 1] = 0;
  // Names are C texts; only an escape can have put a 0x00 in.
  if (nameLength != nameEnd - nameStart && strlen(name) != nameLength) return 0;
  // Same layout as LayTexts makes, so the block can be adopted or copied as it is.
  char* value = name + nameLength + 2;
  DecodeText(value, buffer, valueStart, valueEnd);
  value[valueLength] = value[valueLength + 1] = 0;

  // The value counts as present even when empty, so a leaf written without a value comes back with
  // HasValue true; IsEqual treats the two alike.
  if (texts)
    TakeTexts(std::move(texts), 1, nameLength, 1, valueLength);
  else if (!CopyTexts(small, 1, nameLength, 1, valueLength))
    return 0;
  // Set last, after the steps that can fail. The sibling links are left alone, so the caller does
  // the linking.
  m_parent = parent;
  *position = pos;
  return 1;
}
