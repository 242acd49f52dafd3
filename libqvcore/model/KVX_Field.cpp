/*
 * Keeps one name/value pair of a configuration tree and turns it into a stored record and back.
 * Texts are held as heap copies with two zero bytes at the end, and the stored lengths count those
 * two, so 0 means no text at all. Writing measures the escaped record first and then puts it at
 * the caller's position; reading scans a text for its bounds, decodes it, and changes the field
 * once the whole record has proved good. The parent pointer serves only to build a path for
 * messages and is not owned here.
 */
#include "libqvcore/model/KVX_Field.h"

#include <cstring>
#include <new>
#include <string>

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvcore/model/KVX_ConfigObj.h"

namespace {

// Ends each part of a record. Since both control bytes are escaped inside texts, a bare 0x01 can
// only be a boundary.
constexpr unsigned char kSeparator = 0x01;
constexpr unsigned char kEscape = 0x02;

// Heap copy of length bytes with room for the terminator and one spare byte,
// as the stored lengths (text + 2) say.
std::unique_ptr<char[]> CopyText(const void* data, uint64_t length) {
  // The caller keeps length + 2 from wrapping; a failed allocation comes back as null instead of
  // an exception.
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 2]);
  if (!copy) return nullptr;
  if (length) memcpy(copy.get(), data, length);
  copy[length] = 0;
  copy[length + 1] = 0;
  return copy;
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
  // m_valid is set only after the name is stored, so a null name or a failed copy shows in
  // IsValid.
  if (SetName(name)) m_valid = 1;
}

KVX_Field::~KVX_Field() = default;

uint64_t KVX_Field::GetDataSize() const {
  // Works from the stored lengths and ignores escapes, so it differs from GetRecordSize: name "ab"
  // with value "c" gives 4 + 3 + 5 = 12 here and 4 + 2 + 1 = 7 there.
  return static_cast<uint64_t>(m_nameLength) + m_valueLength + 5;
}

uint32_t KVX_Field::GetFieldCount() const { return 0; }

int KVX_Field::GetFieldByIndex(uint32_t, KVX_Field** out) const {
  // A leaf has no children; the output is cleared so that the caller is not left with an old
  // pointer.
  if (out) *out = nullptr;
  return 0;
}

int KVX_Field::GetFieldByName(const char*, KVX_Field** out) const {
  if (out) *out = nullptr;
  return 0;
}

// The leaf counts itself, although GetFieldCount reports no children.
uint32_t KVX_Field::GetTotalFieldCount() const { return 1; }

int KVX_Field::SetName(const char* name) {
  if (!name) return 0;
  size_t length = strlen(name);
  // The stored length is 32 bits wide and includes the two terminators, so a longer text would
  // wrap it.
  if (length > UINT32_MAX - 2) return 0;
  std::unique_ptr<char[]> copy = CopyText(name, length);
  if (!copy) return 0;
  // The old name goes only now, so a failure above leaves the field unchanged.
  m_name = std::move(copy);
  m_nameLength = static_cast<uint32_t>(length + 2);
  return 1;
}

// Takes over a buffer that already ends in two zeros, as DecodeText makes it. length leaves those
// out, and length + 2 must fit in 32 bits because it is not checked here.
void KVX_Field::AdoptName(std::unique_ptr<char[]> name, uint64_t length) {
  m_name = std::move(name);
  m_nameLength = static_cast<uint32_t>(length + 2);
  m_valid = 1;
}

int KVX_Field::SetValueText(const void* data, uint32_t length) {
  // The old value is released first: a failure below leaves the field without a value, and data
  // must not point into the current value. Null data is the way to clear the value and counts as
  // success.
  m_value.reset();
  m_valueLength = 0;
  if (!data) return 1;
  if (length > UINT32_MAX - 2) return 0;
  std::unique_ptr<char[]> copy = CopyText(data, length);
  if (!copy) return 0;
  m_value = std::move(copy);
  m_valueLength = length + 2;
  return 1;
}

int KVX_Field::SetValueInt(int value) {
  char text[16];
  // The longest result, "-2147483648", has 11 characters and fits with its terminator.
  int n = snprintf(text, sizeof(text), "%d", value);
  return SetValueText(text, static_cast<uint32_t>(n));
}

int KVX_Field::CopyFrom(const KVX_Field* source) {
  // A plain field never takes a node's type: it would then be taken for a node.
  if (!source || source->m_type != KVX_FIELD_TYPE_LEAF) return 0;
  if (source == this) return 1;
  // Both copies are made before any member changes, so running out of memory leaves this field as
  // it was. The parent is not taken over.
  std::unique_ptr<char[]> name;
  if (source->m_name) {
    name = CopyText(source->m_name.get(), source->m_nameLength - 2);
    if (!name) return 0;
  }
  std::unique_ptr<char[]> value;
  if (source->m_value) {
    value = CopyText(source->m_value.get(), source->m_valueLength - 2);
    if (!value) return 0;
  }
  m_name = std::move(name);
  m_nameLength = source->m_nameLength;
  m_valid = m_name ? 1 : 0;
  m_value = std::move(value);
  m_valueLength = source->m_valueLength;
  m_type = source->m_type;
  return 1;
}

KVX_Field* KVX_Field::Clone() const {
  // The name "Field" only makes the new object valid until CopyFrom replaces it. The caller owns
  // the result, which has no parent; a field of another type gives null because CopyFrom refuses
  // it.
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
  // The texts are compared before the lengths so that the report names the plainest difference
  // first.
  if (strcmp(GetName(), other->GetName()) != 0) {
    report(KVX_LEVEL_DEBUG, "Different field name");
    return 0;
  }
  // No value and an empty value are alike: the stored form cannot tell them apart.
  if (strcmp(GetValue(), other->GetValue()) != 0) {
    report(KVX_LEVEL_DEBUG, "Different field value");
    return 0;
  }
  if (m_nameLength != other->m_nameLength) {
    report(KVX_LEVEL_DEBUG, "Different name length");
    return 0;
  }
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

// Appends to what the buffer already holds, so it must contain a terminated text, if only an empty
// one. Walking up the parents and inserting at the front gives "root/section/leaf" for a leaf two
// levels down.
void KVX_Field::GetFullName(char* buffer, size_t size) const {
  if (!buffer || !size) return;
  std::string path;
  for (const KVX_Field* field = this; field; field = field->m_parent) {
    std::string part = field->GetName();
    if (field != this) part += '/';
    path.insert(0, part);
  }
  size_t used = strnlen(buffer, size);
  // No room is left for even one character, or no terminator was found within size.
  if (used + 1 >= size) return;
  KVX_StrnCpy(buffer + used, path.c_str(), size - used);
}

uint64_t KVX_Field::StoredTextSize(const char* text, uint64_t length) {
  uint64_t size = length;
  for (uint64_t i = 0; i < length; ++i) {
    // Bytes 0x00, 0x01 and 0x02 take two bytes when stored. This must count exactly what PutText
    // writes, since the buffer check rests on it.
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
      // The second byte is a printable digit, so 0x01 is stored as 0x02 followed by "1" and no
      // separator appears inside the text.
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
  // limit counts stored bytes, escapes included, and *position must not exceed size or the
  // subtraction wraps. A text of exactly limit bytes still passes, because the separator is looked
  // for at stop itself.
  uint64_t stop = size - pos > limit ? pos + limit : size;
  uint64_t count = 0;
  *start = pos;
  while (pos < stop) {
    unsigned char c = buffer[pos];
    if (c == kSeparator) break;
    // PutText writes no bare zero, so one here means the data is not a record.
    if (c == 0) return 0;
    if (c == kEscape) {
      // An escape must have its second byte before stop; DecodeText relies on this when it reads
      // ahead.
      if (pos + 1 >= stop) return 0;
      unsigned char e = buffer[pos + 1];
      if (e < '0' || e > '0' + kEscape) return 0;
      pos += 2;
    } else {
      ++pos;
    }
    ++count;
  }
  if (pos >= size || buffer[pos] != kSeparator) return 0;
  *end = pos;
  *decoded = count;
  *position = pos;
  return 1;
}

std::unique_ptr<char[]> KVX_Field::DecodeText(const unsigned char* buffer, uint64_t start,
                                              uint64_t end, uint64_t decoded) {
  // Equal counts mean there were no escapes, so the bytes can be copied as they are.
  if (decoded == end - start) return CopyText(buffer + start, decoded);
  std::unique_ptr<char[]> text(new (std::nothrow) char[decoded + 2]);
  if (!text) return nullptr;
  uint64_t n = 0;
  for (uint64_t pos = start; pos < end; ++pos) {
    unsigned char c = buffer[pos];
    if (c == kEscape) c = static_cast<unsigned char>(buffer[++pos] - '0');
    text[n++] = static_cast<char>(c);
  }
  text[n] = 0;
  text[n + 1] = 0;
  return text;
}

void KVX_Field::ReportWriteFailure(const char* member, const char* what) const {
  // Starts empty because GetFullName appends.
  char fullName[KVX_PATH_SIZE] = "";
  GetFullName(fullName, sizeof(fullName));
  KVX_REPORT(KVX_LEVEL_ERROR, "%s: %s - %s", member, what, fullName);
}

int KVX_Field::MeasureRecord(uint32_t, uint64_t* size) const {
  uint64_t name = StoredTextSize(GetName(), m_nameLength ? m_nameLength - 2 : 0);
  // The limit applies to the escaped size, the same measure ScanText uses, so a record that can be
  // written is not too long to be read.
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
  // Zero means the field cannot be stored; a valid record has at least 4 bytes, the type digit and
  // three separators.
  return MeasureRecord(1, &size) ? size : 0;
}

// Does no bounds check: the caller must have made room for the size MeasureRecord gives.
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
  // Testing the position first keeps size - *position from wrapping. On any failure neither the
  // buffer nor the position changes.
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
  uint64_t pos = *position;
  if (pos >= size || buffer[pos] != '0' + KVX_FIELD_TYPE_LEAF) return 0;
  pos += 2;  // the type digit and the byte after it, whatever it is
  // pos was below size before the step, so it can be one past the end here, which ScanText must
  // not be given.
  if (pos > size) return 0;

  uint64_t start, end, decoded;
  if (!ScanText(buffer, size, &pos, KVX_FIELD_MAX_NAME, &start, &end, &decoded)) return 0;
  std::unique_ptr<char[]> name = DecodeText(buffer, start, end, decoded);
  // Names are C texts.
  if (!name || strlen(name.get()) != decoded) return 0;
  uint64_t nameLength = decoded;
  ++pos;

  if (!ScanText(buffer, size, &pos, KVX_FIELD_MAX_VALUE, &start, &end, &decoded)) return 0;
  std::unique_ptr<char[]> value = DecodeText(buffer, start, end, decoded);
  if (!value) return 0;
  ++pos;
  while (pos < size && buffer[pos] == kSeparator) ++pos;

  // Nothing can fail from here on, so a bad record leaves the field and the caller's position
  // untouched.
  AdoptName(std::move(name), nameLength);
  m_value = std::move(value);
  m_valueLength = static_cast<uint32_t>(decoded + 2);
  m_parent = parent;
  *position = pos;
  return 1;
}
