/*
 * Builds a report as a header followed by separately compressed sections, either in a file or in a
 * string. Create or CreateInMemory leaves zeros where the header goes; then BeginSection, the
 * writes and EndSection run once for each announced section, and Finish fills the header in. Raw
 * bytes gather in m_in, FlushInput compresses them, and Output stores the result while it updates
 * the open section's length and CRC. The first error stays in m_error and stops further storing,
 * so a caller may check for it as late as Finish.
 */
#include "libqvmodel/report/KVX_QvrWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_Varint.h"

namespace {

constexpr size_t kInSize = 256 * 1024;

// zlib takes a 32-bit length, so longer data goes in pieces of 1 GiB: 2.5 GiB takes three rounds.
uint32_t Crc(uint32_t crc, const void* data, size_t length) {
  const Bytef* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    uInt n = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
    crc = static_cast<uint32_t>(crc32(crc, p, n));
    p += n;
    length -= n;
  }
  return crc;
}

// write may take fewer bytes than asked, so the rest is offered again; on 0 errno still holds the
// reason for the caller.
int WriteAll(int fd, const void* data, size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 1;
}

int PWriteAll(int fd, const void* data, size_t length, off_t offset) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = pwrite(fd, p, length, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += n;
    offset += n;
    length -= static_cast<size_t>(n);
  }
  return 1;
}

}  // namespace

struct KVX_QvrWriter::Impl {
  ~Impl() {
    if (cctx != nullptr) ZSTD_freeCCtx(cctx);
  }
  ZSTD_CCtx* cctx = nullptr;
  std::vector<uint8_t> out;
  int fd = -1;
  KVX_AtomicFile file;  // decides what the path names and puts the file there
  std::string* memory = nullptr;
  uint64_t limit = 0;
  // A copy, since the header that holds it is not written until Finish.
  std::string index;
  uint32_t sectionCount = 0;
  std::vector<tagKVX_QVR_SECTION> sections;
  int inSection = 0;
  int started = 0;  // the open section has given the compressor bytes
  uint64_t headerSize = 0;
  uint64_t offset = 0;  // where the next stored byte goes
};

KVX_QvrWriter::KVX_QvrWriter() : m_impl(new Impl) {}

KVX_QvrWriter::~KVX_QvrWriter() { Abort(); }

int KVX_QvrWriter::Start(const void* index, uint32_t indexLength, uint32_t sectionCount) {
  if (indexLength > KVX_QVR_MAX_INDEX || sectionCount == 0 || sectionCount > KVX_QVR_MAX_SECTIONS ||
      (index == nullptr && indexLength != 0)) {
    Fail(EINVAL);
    return 0;
  }
  Impl& d = *m_impl;
  d.cctx = ZSTD_createCCtx();
  if (d.cctx == nullptr) {
    Fail(ENOMEM);
    return 0;
  }
  // These two hold for all sections: the reset in BeginSection ends the session but keeps
  // parameters.
  ZSTD_CCtx_setParameter(d.cctx, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(d.cctx, ZSTD_c_windowLog, KVX_QVR_WINDOW_LOG);
  d.index.assign(static_cast<const char*>(index), indexLength);
  d.sectionCount = sectionCount;
  // The last 4 bytes are the header's own CRC. The size must be final here, because the first
  // section is stored right behind it.
  d.headerSize = KVX_QVR_FIXED_SIZE + indexLength + sectionCount * KVX_QVR_ENTRY_SIZE + 4;
  d.offset = d.headerSize;
  m_in.resize(kInSize);
  d.out.resize(ZSTD_CStreamOutSize());
  // The header is written last; its room is held by zeros until then.
  std::vector<uint8_t> zeros(d.headerSize, 0);
  if (d.memory != nullptr) {
    if (d.headerSize > d.limit) {
      Fail(EFBIG);
      return 0;
    }
    d.memory->assign(reinterpret_cast<const char*>(zeros.data()), zeros.size());
  } else if (!WriteAll(d.fd, zeros.data(), zeros.size())) {
    Fail(errno);
    return 0;
  }
  m_written = d.headerSize;
  return 1;
}

int KVX_QvrWriter::Create(const char* path, const void* index, uint32_t indexLength,
                          uint32_t sectionCount, uint32_t* error, uint32_t atomicFlags) {
  Impl& d = *m_impl;
  if (path == nullptr || path[0] == 0 || d.fd >= 0 || d.memory != nullptr) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  // The header is written last, at the start: a seekable file, the
  // helper's own beside the target.
  uint32_t code = 0;
  // When the second open fails, code is still 0 and errno gives the reason; it is read before
  // Abort, whose own calls could change errno.
  if (!d.file.Open(path, &code, KVX_ATOMIC_TMP_SUFFIX | atomicFlags) ||
      (d.fd = open(d.file.GetTempPath(), O_WRONLY | O_CLOEXEC)) < 0) {
    if (code == 0) code = static_cast<uint32_t>(errno != 0 ? errno : EIO);
    d.file.Abort();
    if (error != nullptr) *error = code;
    m_error = code;
    return 0;
  }
  if (!Start(index, indexLength, sectionCount)) {
    if (error != nullptr) *error = m_error;
    Abort();
    return 0;
  }
  return 1;
}

int KVX_QvrWriter::CreateInMemory(std::string* out, uint64_t limit, const void* index,
                                  uint32_t indexLength, uint32_t sectionCount) {
  Impl& d = *m_impl;
  if (out == nullptr || d.fd >= 0 || d.memory != nullptr) return 0;
  d.memory = out;
  d.limit = limit;
  return Start(index, indexLength, sectionCount);
}

void KVX_QvrWriter::Fail(uint32_t error) {
  // Later failures are mostly results of the first, so that one is kept. A 0 becomes EIO, or the
  // failure would read as success.
  if (m_error == 0) m_error = error != 0 ? error : EIO;
}

int KVX_QvrWriter::BeginSection(uint32_t type, int level) {
  Impl& d = *m_impl;
  if (m_error != 0) return 0;
  // Refuses nesting and any section beyond the announced number, for which the header has no room.
  if (d.cctx == nullptr || d.inSection || d.sections.size() >= d.sectionCount) {
    Fail(EINVAL);
    return 0;
  }
  ZSTD_CCtx_reset(d.cctx, ZSTD_reset_session_only);
  ZSTD_CCtx_setParameter(d.cctx, ZSTD_c_compressionLevel, level);
  tagKVX_QVR_SECTION section{};
  section.type = type;
  section.offset = d.offset;
  section.crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  d.sections.push_back(section);
  d.inSection = 1;
  d.started = 0;
  m_inUsed = 0;
  return 1;
}

void KVX_QvrWriter::Output(const void* data, size_t length) {
  Impl& d = *m_impl;
  if (length == 0 || m_error != 0) return;
  if (d.memory != nullptr) {
    // With a limit of 1000 and 990 bytes held, 10 more fit and 11 are refused whole.
    if (d.memory->size() + length > d.limit) {
      Fail(EFBIG);
      return;
    }
    d.memory->append(static_cast<const char*>(data), length);
  } else if (KVX_AtomicFile::IsAbandoned()) {
    Fail(KVX_ERR_STOPPED);  // the user stopped the save: the file goes with its temporary
    return;
  } else if (!WriteAll(d.fd, data, length)) {
    Fail(errno);
    return;
  }
  // Reached only once the bytes are stored, so lengths and CRC describe what is really there. The
  // CRC covers the compressed bytes, not the raw ones.
  tagKVX_QVR_SECTION& section = d.sections.back();
  section.crc = Crc(section.crc, data, length);
  section.storedLength += length;
  d.offset += length;
  m_written += length;
}

// Each way out leaves m_inUsed at 0, also after an error. Reserve and Write rely on that for room:
// with a buffer left full, Write would copy nothing and loop forever.
void KVX_QvrWriter::FlushInput(int mode) {
  Impl& d = *m_impl;
  if (!d.inSection || m_error != 0) {
    m_inUsed = 0;
    return;
  }
  // A section that ends before anything was compressed has a known size:
  // the compressor then sizes its tables (and the frame its window) to it.
  if (mode == kEndFrame && !d.started) ZSTD_CCtx_setPledgedSrcSize(d.cctx, m_inUsed);
  d.started = 1;
  d.sections.back().rawLength += m_inUsed;
  ZSTD_inBuffer input = {m_in.data(), m_inUsed, 0};
  ZSTD_EndDirective directive = mode == kEndFrame ? ZSTD_e_end : mode == kEndBlock ? ZSTD_e_flush : ZSTD_e_continue;
  for (;;) {
    ZSTD_outBuffer output = {d.out.data(), d.out.size(), 0};
    size_t left = ZSTD_compressStream2(d.cctx, &output, &input, directive);
    if (ZSTD_isError(left)) {
      Fail(ENOMEM);
      break;
    }
    Output(d.out.data(), output.pos);
    if (m_error != 0) break;
    // When flushing or ending, the return value counts what the compressor still holds, so only 0
    // is the end. When continuing it is a mere hint, and the input being used up decides.
    if (mode != kContinue ? left == 0 : input.pos == input.size) break;
  }
  m_inUsed = 0;
}

// A full buffer is flushed only when more bytes come. 600 KiB into an empty buffer flushes 256 KiB
// twice and leaves 88 KiB held, while a section of exactly 256 KiB reaches EndSection unflushed,
// with its size still known.
int KVX_QvrWriter::Write(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    if (m_inUsed == m_in.size()) FlushInput(kContinue);
    size_t n = m_in.size() - m_inUsed;
    if (n > length) n = length;
    memcpy(m_in.data() + m_inUsed, p, n);
    m_inUsed += n;
    p += n;
    length -= n;
  }
  return m_error == 0 ? 1 : 0;
}

int KVX_QvrWriter::EndBlock() {
  if (!m_impl->inSection) {
    Fail(EINVAL);
    return 0;
  }
  FlushInput(kEndBlock);
  return m_error == 0 ? 1 : 0;
}

int KVX_QvrWriter::EndSection() {
  Impl& d = *m_impl;
  if (!d.inSection) {
    Fail(EINVAL);
    return 0;
  }
  // Must come before inSection is cleared, since FlushInput throws the held bytes away when no
  // section is open.
  FlushInput(kEndFrame);
  d.inSection = 0;
  return m_error == 0 ? 1 : 0;
}

int KVX_QvrWriter::Finish(uint32_t* error) {
  Impl& d = *m_impl;
  if (m_error == 0 && (d.inSection || d.sections.size() != d.sectionCount)) m_error = KVX_ERR_BAD_CONTENT;
  if (m_error == 0) {
    std::vector<uint8_t> header(d.headerSize, 0);
    uint8_t* p = header.data();
    memcpy(p, KVX_QVR_MAGIC, 4);
    KVX_PutLe16(p + 4, KVX_QVR_VERSION);
    KVX_PutLe16(p + 6, 0);
    KVX_PutLe32(p + 8, static_cast<uint32_t>(d.index.size()));
    KVX_PutLe32(p + 12, d.sectionCount);
    p += KVX_QVR_FIXED_SIZE;
    if (!d.index.empty()) memcpy(p, d.index.data(), d.index.size());
    p += d.index.size();
    for (const tagKVX_QVR_SECTION& section : d.sections) {
      // Bytes 4 to 7 of the entry stay zero. The offset is not stored: sections lie back to back
      // from the end of the header, so it follows from the stored lengths before it.
      KVX_PutLe32(p, section.type);
      KVX_PutLe64(p + 8, section.storedLength);
      KVX_PutLe64(p + 16, section.rawLength);
      KVX_PutLe32(p + 24, section.crc);
      p += KVX_QVR_ENTRY_SIZE;
    }
    // p now stands 4 bytes before the end of the header, so the CRC covers everything in front of
    // itself.
    KVX_PutLe32(p, Crc(static_cast<uint32_t>(crc32(0, Z_NULL, 0)), header.data(),
                       static_cast<size_t>(p - header.data())));
    if (d.memory != nullptr) {
      memcpy(&(*d.memory)[0], header.data(), header.size());
    } else if (!PWriteAll(d.fd, header.data(), header.size(), 0) || fsync(d.fd) != 0) {
      Fail(errno);
    } else {
      // The descriptor is given up before close, so that Abort below does not close it a second
      // time. Commit runs only when the sync and the close have both succeeded.
      int fd = d.fd;
      d.fd = -1;
      uint32_t code = 0;
      if (close(fd) != 0) Fail(errno);
      else if (!d.file.Commit(&code)) Fail(code);
    }
  }
  uint32_t code = m_error;
  if (error != nullptr) *error = code;
  // Runs after success too, to free the compressor; BeginSection then refuses further sections.
  Abort();
  m_error = code;
  return code == 0 ? 1 : 0;
}

// May be called repeatedly, as Finish and then the destructor do: what is released is also reset.
// An image in memory keeps the bytes it has so far.
void KVX_QvrWriter::Abort() {
  Impl& d = *m_impl;
  if (d.fd >= 0) {
    close(d.fd);
    d.fd = -1;
  }
  d.file.Abort();
  if (d.cctx != nullptr) {
    ZSTD_freeCCtx(d.cctx);
    d.cctx = nullptr;
  }
  d.inSection = 0;
}
