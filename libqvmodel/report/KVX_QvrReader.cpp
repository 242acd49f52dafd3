/*
 * Opens a report from a file or from the caller's memory, checks its header and section table, and
 * decompresses one section at a time. Open must succeed first; CheckClaims then holds the sections
 * against the report's own totals, and CheckSection compares a section's stored bytes with their
 * checksum. OpenSection, Fill or Read, and CloseSection stream a section, while ReadSection does
 * the whole round into a string. Compressed bytes pass through the input buffer to zstd and from
 * there to m_out or straight to the caller. Charge counts what is decoded against a bound fixed
 * when the report is opened.
 */
#include "libqvmodel/report/KVX_QvrReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_Varint.h"

namespace {

// m_out has kOutSize bytes and Fill asks for at most kFillMax of them, so at least 192 KiB are
// free whenever Fill decompresses.
constexpr size_t kInSize = 128 * 1024;
constexpr size_t kOutSize = 256 * 1024;
constexpr size_t kFillMax = 64 * 1024;
// The writer's frames need far less; a hostile frame cannot make us hold more.
constexpr int kWindowLogMax = 23;

}  // namespace

uint64_t KVX_QvrRawBound(uint32_t type, uint64_t storedLength) {
  // Compares by division first, so the product cannot overflow. 100 stored bytes give 102,400,
  // raised to the floor of 1,048,576; 1 MiB gives 1 GiB, which a record section's own limit cuts
  // to 256 MiB.
  uint64_t bound = storedLength > (UINT64_MAX / KVX_QVR_MAX_RATIO) ? UINT64_MAX : storedLength * KVX_QVR_MAX_RATIO;
  if (bound < KVX_QVR_RATIO_FLOOR) bound = KVX_QVR_RATIO_FLOOR;
  if (type == KVX_QVR_SECTION_NAMES) return std::min(bound, KVX_QVR_MAX_NAME_BLOCK);
  if (type != KVX_QVR_SECTION_TREE) return std::min(bound, KVX_QVR_MAX_RECORD_SECTION);
  return bound;
}

namespace {
// Shared by the readers of the process, 4 GiB at first. A reader takes it into its bound in Open,
// so a later change does not move the bound of a report already open.
std::atomic<uint64_t> g_decodeLimit{uint64_t(KVX_QVR_DECODE_MIB) << 20};
}  // namespace

void KVX_QvrSetDecodeLimit(uint64_t bytes) { g_decodeLimit.store(bytes); }
uint64_t KVX_QvrGetDecodeLimit() { return g_decodeLimit.load(); }

uint64_t KVX_QvrDecodeBound(uint64_t fileSize) {
  uint64_t bound =
      fileSize > (UINT64_MAX / KVX_QVR_DECODE_RATIO) ? UINT64_MAX : fileSize * KVX_QVR_DECODE_RATIO;
  if (bound < KVX_QVR_DECODE_FLOOR) bound = KVX_QVR_DECODE_FLOOR;
  // The limit is applied last and so wins over the floor: a file of 1,000 bytes gets 16 MiB, or
  // less if the limit is set lower.
  return std::min(bound, g_decodeLimit.load());
}

struct KVX_QvrReader::Impl {
  ~Impl() {
    if (fd >= 0) close(fd);
    if (dctx != nullptr) ZSTD_freeDCtx(dctx);
  }
  int fd = -1;
  // Not owned and not copied: the caller's bytes must stay in place as long as the reader reads
  // from them. When null, reads go to fd.
  const uint8_t* memory = nullptr;
  ZSTD_DCtx* dctx = nullptr;
  std::vector<uint8_t> in;
  size_t inPos = 0;
  size_t inEnd = 0;
  uint64_t readOffset = 0;  // next stored byte of the open section
  // storedLeft counts bytes not yet read into the input buffer, rawLeft the bytes the frame may
  // still produce.
  uint64_t storedLeft = 0;
  uint64_t rawLeft = 0;
  int open = 0;
  int frameDone = 0;
  uint32_t section = 0;
};

KVX_QvrReader::KVX_QvrReader() : m_impl(new Impl) {}
KVX_QvrReader::~KVX_QvrReader() = default;

void KVX_QvrReader::SetFailure(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The first failure is kept, as it is nearest the cause; later ones that follow from it do not
  // replace it. Texts are cut at 255 characters.
  if (m_failure.empty()) m_failure = text;
}

int KVX_QvrReader::ReadAt(uint64_t offset, void* dst, size_t n) {
  Impl& d = *m_impl;
  // Subtracts instead of adding offset and n, which could wrap around for a large offset.
  if (offset > m_size || n > m_size - offset) {
    SetFailure("read past the end");
    return 0;
  }
  if (d.memory != nullptr) {
    memcpy(dst, d.memory + offset, n);
  } else {
    char* p = static_cast<char*>(dst);
    while (n > 0) {
      ssize_t got = pread(d.fd, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // pread may return fewer bytes than asked, so the loop goes on from where it stopped. A
      // result of 0 means the file ended before the size taken at opening, and is reported as
      // error 0.
      if (got <= 0) {
        SetFailure("read failed (%d)", got < 0 ? errno : 0);
        return 0;
      }
      p += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
      m_bytesRead += static_cast<uint64_t>(got);
    }
    return 1;
  }
  m_bytesRead += n;
  return 1;
}

int KVX_QvrReader::OpenFile(const char* path, uint32_t* error) {
  Impl& d = *m_impl;
  // A reader takes one source in its life. After a header was refused the source is still set, so
  // another try needs a new reader.
  if (path == nullptr || d.fd >= 0 || d.memory != nullptr) {
    if (error != nullptr) *error = EINVAL;
    SetFailure("no file");
    return 0;
  }
  // Only a regular file, and never waiting on a FIFO or device at the name.
  uint32_t code = 0;
  d.fd = KVX_OpenToRead(path, 0, &code);
  struct stat st;
  if (d.fd >= 0 && fstat(d.fd, &st) != 0) code = static_cast<uint32_t>(errno);
  if (code != 0 || d.fd < 0) {
    if (code == 0) code = EIO;
    SetFailure("cannot open (%u)", code);
    if (error != nullptr) *error = code;
    return 0;
  }
  m_size = static_cast<uint64_t>(st.st_size);
  return Open(error);
}

int KVX_QvrReader::OpenMemory(const void* data, size_t size, uint32_t* error) {
  Impl& d = *m_impl;
  if (data == nullptr || d.fd >= 0 || d.memory != nullptr) {
    if (error != nullptr) *error = KVX_ERR_BAD_CONTENT;
    SetFailure("no data");
    return 0;
  }
  d.memory = static_cast<const uint8_t*>(data);
  m_size = size;
  return Open(error);
}

int KVX_QvrReader::Open(uint32_t* error) {
  Impl& d = *m_impl;
  auto refuse = [&]() {
    if (error != nullptr) *error = KVX_ERR_BAD_CONTENT;
    return 0;
  };
  uint8_t fixed[KVX_QVR_FIXED_SIZE];
  // The 4 is the header's own checksum, so the shortest size let through is 20 bytes.
  if (m_size < KVX_QVR_FIXED_SIZE + 4) {
    SetFailure("shorter than a header");
    return refuse();
  }
  if (!ReadAt(0, fixed, sizeof(fixed))) return refuse();
  if (memcmp(fixed, KVX_QVR_MAGIC, 4) != 0) {
    SetFailure("wrong magic");
    return refuse();
  }
  uint16_t version = KVX_GetLe16(fixed + 4);
  if (version < KVX_QVR_VERSION_MIN || version > KVX_QVR_VERSION) {
    SetFailure("format version %u not supported", version);
    return refuse();
  }
  if (KVX_GetLe16(fixed + 6) != 0) {
    SetFailure("unknown flags");
    return refuse();
  }
  uint32_t indexLength = KVX_GetLe32(fixed + 8);
  uint32_t count = KVX_GetLe32(fixed + 12);
  // Bounds both numbers before the header buffer is allocated from them; it stays a little over 1
  // MiB at most.
  if (indexLength > KVX_QVR_MAX_INDEX || count == 0 || count > KVX_QVR_MAX_SECTIONS) {
    SetFailure("bad index length or section count");
    return refuse();
  }
  // With an index of 100 bytes and 2 sections this is 16 + 100 + 64 + 4 = 184, and the checksum
  // covers the first 180.
  uint64_t headerSize = KVX_QVR_FIXED_SIZE + uint64_t(indexLength) + count * KVX_QVR_ENTRY_SIZE + 4;
  if (headerSize > m_size) {
    SetFailure("header past the end");
    return refuse();
  }
  std::vector<uint8_t> header(static_cast<size_t>(headerSize));
  if (!ReadAt(0, header.data(), header.size())) return refuse();
  uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), header.data(),
                                             static_cast<uInt>(headerSize - 4)));
  if (crc != KVX_GetLe32(header.data() + headerSize - 4)) {
    SetFailure("header checksum mismatch");
    return refuse();
  }
  m_version = version;
  m_index.assign(reinterpret_cast<const char*>(header.data()) + KVX_QVR_FIXED_SIZE, indexLength);
  const uint8_t* p = header.data() + KVX_QVR_FIXED_SIZE + indexLength;
  // The table stores no offsets: each section starts where the one before it ended, the first
  // right after the header.
  uint64_t offset = headerSize;
  m_sections.clear();
  for (uint32_t i = 0; i < count; ++i, p += KVX_QVR_ENTRY_SIZE) {
    tagKVX_QVR_SECTION section{};
    section.type = KVX_GetLe32(p);
    section.storedLength = KVX_GetLe64(p + 8);
    section.rawLength = KVX_GetLe64(p + 16);
    section.crc = KVX_GetLe32(p + 24);
    section.offset = offset;
    if (KVX_GetLe32(p + 4) != 0 || KVX_GetLe32(p + 28) != 0) {
      SetFailure("section %u: reserved bytes set", i);
      return refuse();
    }
    // offset never passes m_size, as each length is checked before it is added, so the subtraction
    // cannot wrap.
    if (section.storedLength > m_size - offset) {
      SetFailure("section %u: past the end", i);
      return refuse();
    }
    if (!CheckClaim(i, section)) return refuse();
    offset += section.storedLength;
    m_sections.push_back(section);
  }
  // The sections must end exactly at the end of the report; a longer file is refused as well.
  if (offset != m_size) {
    SetFailure("bytes after the last section");
    return refuse();
  }
  // Sized only after the whole header passed; OpenSection takes an empty input buffer as a report
  // that is not open.
  d.in.resize(kInSize);
  m_out.resize(kOutSize);
  m_decodeBound = KVX_QvrDecodeBound(m_size);
  m_decoded = 0;
  return 1;
}

int KVX_QvrReader::Charge(uint64_t bytes) {
  // m_decoded never exceeds the bound, so the difference cannot wrap. A refused charge adds
  // nothing.
  if (bytes <= m_decodeBound - m_decoded) {
    m_decoded += bytes;
    return 1;
  }
  SetFailure("the report decodes to more than %" PRIu64 " bytes: more than its %" PRIu64
             " stored bytes hold, or than a report may take (at most %" PRIu64 " bytes)",
             m_decodeBound, m_size, KVX_QvrGetDecodeLimit());
  return 0;
}

uint64_t KVX_QvrReader::GetFieldBound(uint32_t index) const {
  if (index >= m_sections.size()) return 0;
  const uint64_t entries = m_entryBound;
  uint64_t bound = KVX_FIELD_MAX_COUNT;
  switch (m_sections[index].type) {
    case KVX_QVR_SECTION_FIELDS: bound = KVX_QVR_FIELDS_MAX; break;
    case KVX_QVR_SECTION_OWNERS:
    // For 1,000 entries this allows 2 + 5 * 1,001 = 5,007 fields. A log of 10 error lines gets 1 +
    // 6 * 4,106 = 24,637.
    case KVX_QVR_SECTION_GROUPS: bound = 2 + KVX_QVR_USER_FIELDS * (entries + 1); break;
    case KVX_QVR_SECTION_ACTIONS: bound = 1 + KVX_QVR_ACTION_FIELDS * (entries + KVX_QVR_EXTRA_LINES); break;
    case KVX_QVR_SECTION_LOG: bound = 1 + KVX_QVR_LOG_FIELDS * (m_logLines + KVX_QVR_EXTRA_LINES); break;
    default: break;
  }
  // The smallest limit wins. With 16 MiB of decode budget left, at 128 bytes a field, no more than
  // 131,072 fields are allowed.
  return std::min({bound, uint64_t(KVX_FIELD_MAX_COUNT), GetDecodeLeft() / KVX_QVR_FIELD_COST});
}

int KVX_QvrReader::CheckClaim(uint32_t index, const tagKVX_QVR_SECTION& section) {
  // Judged on the header alone: nothing is decompressed for a claim no
  // sound report makes.
  const uint64_t bound = KVX_QvrRawBound(section.type, section.storedLength);
  if (section.rawLength > bound) {
    SetFailure("section %u claims %" PRIu64 " bytes from %" PRIu64 " stored, more than a report holds (at most %" PRIu64
               ")",
               index, section.rawLength, section.storedLength, bound);
    return 0;
  }
  return 1;
}

int KVX_QvrReader::CheckClaims(uint64_t files, uint64_t dirs) {
  const uint64_t entries = files + dirs;
  // What the sections other than the tree hold once read: all of it
  // decoded at the least, so a claim past the decode bound is refused here.
  uint64_t held = 0;
  for (uint32_t i = 0; i < m_sections.size(); ++i) {
    const tagKVX_QVR_SECTION& section = m_sections[i];
    uint64_t bound = UINT64_MAX;
    // Totals of 10 entries allow 10 * 8,193 = 81,930 bytes of names and, with 10 entries and 11
    // records, 21 * 65,536 = 1,376,256 bytes of tree.
    if (section.type == KVX_QVR_SECTION_NAMES) bound = entries * KVX_QVR_NAME_RAW_MAX;
    else if (section.type == KVX_QVR_SECTION_TREE) bound = (2 * entries + 1) * KVX_QVR_ENTRY_RAW_MAX;
    if (section.rawLength > bound) {
      SetFailure("section %u claims %" PRIu64 " bytes, more than the %" PRIu64 " files and %" PRIu64
                 " directories the report says it holds take",
                 i, section.rawLength, files, dirs);
      return 0;
    }
    // Cannot overflow: Open limits the report to 16 sections, and CheckClaim has held each one
    // added here below 4 GiB.
    if (section.type != KVX_QVR_SECTION_TREE) held += section.rawLength;
  }
  if (held > m_decodeBound) {
    SetFailure("its sections claim %" PRIu64 " bytes, more than its %" PRIu64 " stored bytes hold, or than a "
               "report may take (at most %" PRIu64 " bytes)",
               held, m_size, m_decodeBound);
    return 0;
  }
  // Stored only once the claims have passed, since GetFieldBound builds its limits for owners,
  // groups and actions on it.
  m_entryBound = entries;
  return 1;
}

int KVX_QvrReader::CheckSection(uint32_t index) {
  Impl& d = *m_impl;
  if (index >= m_sections.size()) return 0;
  const tagKVX_QVR_SECTION& section = m_sections[index];
  uint32_t crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  uint64_t offset = section.offset;
  uint64_t left = section.storedLength;
  while (left > 0) {
    size_t n = left < d.in.size() ? static_cast<size_t>(left) : d.in.size();
    // Uses the same input buffer as Decompress, so checking a section while another is open would
    // overwrite compressed bytes still waiting there. Check before OpenSection or after
    // CloseSection.
    if (!ReadAt(offset, d.in.data(), n)) return 0;
    crc = static_cast<uint32_t>(crc32(crc, d.in.data(), static_cast<uInt>(n)));
    offset += n;
    left -= n;
  }
  if (crc != section.crc) {
    SetFailure("section %u: checksum mismatch", index);
    return 0;
  }
  return 1;
}

int KVX_QvrReader::OpenSection(uint32_t index) {
  Impl& d = *m_impl;
  if (index >= m_sections.size() || d.in.empty()) return 0;
  if (d.dctx == nullptr) {
    d.dctx = ZSTD_createDCtx();
    if (d.dctx == nullptr) {
      SetFailure("out of memory");
      return 0;
    }
    // Set once per context: the reset below clears the session only and keeps parameters. A frame
    // that needs a window above 8 MiB then fails to decompress.
    ZSTD_DCtx_setParameter(d.dctx, ZSTD_d_windowLogMax, kWindowLogMax);
  }
  // Drops what is left of a frame that was given up halfway, which would otherwise run into this
  // one.
  ZSTD_DCtx_reset(d.dctx, ZSTD_reset_session_only);
  const tagKVX_QVR_SECTION& section = m_sections[index];
  d.section = index;
  d.readOffset = section.offset;
  d.storedLeft = section.storedLength;
  d.rawLeft = section.rawLength;
  d.inPos = d.inEnd = 0;
  d.open = 1;
  d.frameDone = 0;
  m_pos = m_end = 0;
  return 1;
}

int KVX_QvrReader::Decompress(uint8_t* dst, size_t room, size_t* produced) {
  Impl& d = *m_impl;
  *produced = 0;
  if (!d.open) return 0;
  // Runs until the room is full or the frame has ended, so a successful call that produced less
  // than the room means the frame is done.
  while (*produced < room && !d.frameDone) {
    if (d.inPos == d.inEnd && d.storedLeft > 0) {
      size_t n = d.storedLeft < d.in.size() ? static_cast<size_t>(d.storedLeft) : d.in.size();
      if (!ReadAt(d.readOffset, d.in.data(), n)) return 0;
      d.readOffset += n;
      d.storedLeft -= n;
      d.inPos = 0;
      d.inEnd = n;
    }
    ZSTD_inBuffer input = {d.in.data(), d.inEnd, d.inPos};
    ZSTD_outBuffer output = {dst + *produced, room - *produced, 0};
    size_t result = ZSTD_decompressStream(d.dctx, &output, &input);
    if (ZSTD_isError(result)) {
      SetFailure("section %u: damaged compressed data", d.section);
      return 0;
    }
    d.inPos = input.pos;
    // Checked before the subtraction, which would wrap around and lift the limit for the rest of
    // the frame.
    if (output.pos > d.rawLeft) {
      SetFailure("section %u: longer than its raw length", d.section);
      return 0;
    }
    d.rawLeft -= output.pos;
    *produced += output.pos;
    // zstd returns 0 when the frame is complete and flushed. A section is exactly one frame, so
    // input left over at this point is an error.
    if (result == 0) {
      d.frameDone = 1;
      if (d.inPos != d.inEnd || d.storedLeft > 0) {
        SetFailure("section %u: bytes after the frame", d.section);
        return 0;
      }
    } else if (output.pos == 0 && d.inPos == d.inEnd && d.storedLeft == 0) {
      SetFailure("section %u: frame cut short", d.section);
      return 0;
    }
  }
  return 1;
}

int KVX_QvrReader::Fill(size_t n) {
  // A request above 64 KiB is cut down, and a frame that ends early also returns 1, so success
  // does not promise n bytes; m_end - m_pos tells how many there are.
  if (n > kFillMax) n = kFillMax;
  if (m_end - m_pos >= n) return 1;
  if (m_pos > 0) {
    // Moves the unread bytes to the front to make room behind them. Pointers into m_out taken
    // before the call may then show other bytes.
    memmove(m_out.data(), m_out.data() + m_pos, m_end - m_pos);
    m_end -= m_pos;
    m_pos = 0;
  }
  while (m_end < n && !m_impl->frameDone) {
    size_t produced = 0;
    if (!Decompress(m_out.data() + m_end, m_out.size() - m_end, &produced)) return 0;
    m_end += produced;
  }
  return 1;
}

// Counts buffered bytes too: if Fill decompressed all 1,000 raw bytes and 300 were taken, rawLeft
// is 0 and the result 700.
uint64_t KVX_QvrReader::GetRawLeft() const { return m_impl->rawLeft + (m_end - m_pos); }

int KVX_QvrReader::Read(void* dst, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  // Bytes that Fill left in m_out come first, to keep the order; the rest is decompressed straight
  // into dst.
  size_t have = m_end - m_pos;
  if (have > n) have = n;
  memcpy(p, m_out.data() + m_pos, have);
  m_pos += have;
  p += have;
  n -= have;
  while (n > 0) {
    size_t produced = 0;
    if (!Decompress(p, n, &produced)) return 0;
    if (produced == 0) {
      SetFailure("section %u: shorter than its raw length", m_impl->section);
      return 0;
    }
    p += produced;
    n -= produced;
  }
  return 1;
}

int KVX_QvrReader::CloseSection() {
  Impl& d = *m_impl;
  if (!d.open) return 0;
  int ok = 1;
  if (m_pos != m_end) {
    SetFailure("section %u: bytes left unread", d.section);
    ok = 0;
  } else if (!d.frameDone) {
    // The last raw byte can be out before zstd has seen the end of the frame and its content
    // checksum. This call lets it finish; the small buffer is there only to notice bytes that
    // nobody read.
    uint8_t extra[64];
    size_t produced = 0;
    if (!Decompress(extra, sizeof(extra), &produced)) {
      ok = 0;
    } else if (produced != 0) {
      SetFailure("section %u: bytes left unread", d.section);
      ok = 0;
    }
  }
  // Catches a frame that ended properly but produced less than the table claims.
  if (ok && (!d.frameDone || d.rawLeft != 0)) {
    SetFailure("section %u: shorter than its raw length", d.section);
    ok = 0;
  }
  // Closed on failure too, so another section can be opened afterwards.
  d.open = 0;
  m_pos = m_end = 0;
  return ok;
}

int KVX_QvrReader::ReadSection(uint32_t index, std::string* out, uint64_t limit) {
  out->clear();
  if (index >= m_sections.size()) return 0;
  if (m_sections[index].rawLength > limit) {
    SetFailure("section %u: too long", index);
    return 0;
  }
  // Charges the full raw length before anything is decompressed; it is not given back if the read
  // fails later.
  if (!Charge(m_sections[index].rawLength) || !OpenSection(index)) return 0;
  // Grows with what really decompresses, not with what the table claims.
  uint64_t left = m_sections[index].rawLength;
  while (left > 0) {
    // Grows by at most 1 MiB a step: 2.5 MiB are read as 1, 1 and 0.5. If a step fails, out keeps
    // what was added so far, so its content counts only when 1 is returned.
    size_t n = left < (1u << 20) ? static_cast<size_t>(left) : (1u << 20);
    size_t at = out->size();
    out->resize(at + n);
    if (!Read(&(*out)[at], n)) {
      m_impl->open = 0;
      return 0;
    }
    left -= n;
  }
  // Needed for an empty section as well: the loop is skipped, and this is where its frame is read
  // and checked.
  return CloseSection();
}
