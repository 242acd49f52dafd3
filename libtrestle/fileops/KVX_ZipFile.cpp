#include "libtrestle/fileops/KVX_ZipFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_ZipStream.h"
#include "libtrestle/fileops/KVX_FileOpEngine.h"

namespace {

// Entries at or above this size are written with zip64 sizes.
constexpr uint64_t kZip64Threshold = 0xF0000000ull;
// Version made by: Unix, zip format version 6.3.
constexpr uLong kMadeBy = (3u << 8) | 63u;
// General purpose flag: names are UTF-8.
constexpr uLong kUtf8Names = 1u << 11;

int FailWith(int code) {
  errno = code != 0 ? code : EIO;
  return 0;
}

}  // namespace

KVX_ZipFile::KVX_ZipFile(uint32_t level, uint32_t bufferSize, uint64_t diskSize)
    : m_diskSize(diskSize), m_level(level), m_bufferSize(bufferSize < 4096 ? 4096 : bufferSize) {}

KVX_ZipFile::~KVX_ZipFile() { Abort(); }

int KVX_ZipFile::IsSafeEntryName(const std::string& entry) {
  if (entry.empty() || entry[0] == '/' || entry.find('\\') != std::string::npos) return 0;
  size_t start = 0;
  while (start <= entry.size()) {
    size_t end = entry.find('/', start);
    if (end == std::string::npos) end = entry.size();
    const std::string part = entry.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return 0;
    start = end + 1;
  }
  return 1;
}

int KVX_ZipFile::Open(const char* path) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_zip != nullptr || path == nullptr || path[0] == 0) return FailWith(EINVAL);
  m_path = path;
  m_items = 0;
  m_broken = 0;
  m_bytesIn = 0;
  uint32_t error = 0;
  if (!m_out.Open(path, &error)) return FailWith(static_cast<int>(error));
  // Written through the held temporary's descriptor, never by a name; the
  // name it may have in the archive's folder is kept, so a scan there
  // passes it over.
  m_tempPath = KVX_SafePath::HeldTarget(m_out.GetTempPath());
  zipFile zip = KVX_ZipOpenOnSave(&m_out);
  if (zip == nullptr) {
    const int code = errno != 0 ? errno : EIO;
    m_out.Abort();
    return FailWith(code);
  }
  m_zip = zip;
  return 1;
}

int KVX_ZipFile::AddFd(int fd, const char* entry, KVX_FileOpEngine* engine) {
  if (fd < 0 || entry == nullptr || !IsSafeEntryName(entry)) return FailWith(EINVAL);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int code = errno;
    return FailWith(code);
  }
  if (!S_ISREG(st.st_mode)) {
    return FailWith(EINVAL);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<char>& buffer = m_buffer;
  if (buffer.size() != m_bufferSize) buffer.resize(m_bufferSize);
  if (m_zip == nullptr || m_broken) {
    return FailWith(EBADF);
  }
  zip_fileinfo info = {};
  struct tm local;
  const time_t modified = st.st_mtime;
  if (localtime_r(&modified, &local) != nullptr) {
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  }
  info.external_fa = static_cast<uLong>(st.st_mode & 0xFFFF) << 16;
  const int level = static_cast<int>(m_level > 9 ? 9 : m_level);
  const int zip64 = static_cast<uint64_t>(st.st_size) >= kZip64Threshold ? 1 : 0;
  if (zipOpenNewFileInZip4_64(m_zip, entry, &info, nullptr, 0, nullptr, 0, nullptr, level == 0 ? 0 : Z_DEFLATED,
                              level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeBy,
                              kUtf8Names, zip64) != ZIP_OK) {
    m_broken = 1;
    return FailWith(EIO);
  }
  int ok = 1;
  int code = 0;
  for (;;) {
    if (engine != nullptr && !engine->WaitIfPaused()) {
      ok = 0;
      code = ECANCELED;
      break;
    }
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = 0;
      code = errno;
      break;
    }
    if (got == 0) break;
    if (zipWriteInFileInZip(m_zip, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
      ok = 0;
      code = errno != 0 ? errno : EIO;
      m_broken = 1;
      break;
    }
    m_bytesIn += static_cast<uint64_t>(got);
    if (engine != nullptr) {
      engine->AddBlockBytes(static_cast<uint64_t>(got));
      engine->SleepBlockDelay();
    }
  }
  // An entry cut short stays in the archive as written; a run that stops
  // or fails drops the whole archive.
  if (zipCloseFileInZip(m_zip) != ZIP_OK) {
    m_broken = 1;
    if (ok) code = EIO;
    ok = 0;
  }
  if (!ok) {
    m_broken = 1;
    return FailWith(code);
  }
  ++m_items;
  return 1;
}

int KVX_ZipFile::Close() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_zip == nullptr) return FailWith(EBADF);
  int ok = zipClose(m_zip, nullptr) == ZIP_OK;
  int code = ok ? 0 : (errno != 0 ? errno : EIO);
  m_zip = nullptr;
  if (ok && m_broken) {
    ok = 0;
    code = EIO;
  }
  uint32_t error = 0;
  if (ok && !m_out.Commit(&error)) {
    ok = 0;
    code = static_cast<int>(error);
  }
  if (!ok) {
    m_out.Abort();
    return FailWith(code);
  }
  return 1;
}

void KVX_ZipFile::Abort() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_zip == nullptr) return;
  zipClose(m_zip, nullptr);
  m_zip = nullptr;
  m_out.Abort();
}
