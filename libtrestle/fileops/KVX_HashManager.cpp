/*
 * Computes a digest for each file of a command's inputs on several threads and gathers the results
 * in a report. Init must succeed first: it copies the command and takes over the listing that the
 * run works from. Run then starts the scan and the workers; each worker pulls open files from
 * NextFile, digests them with HashFd and hands the result to RecordFile, which fills the shared
 * report and counters. Totals, coverage and rate go into the report once the workers have
 * finished.
 */
#include "libtrestle/fileops/KVX_HashManager.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"

namespace {

// 256 KiB (262144 bytes) per read. It is also the distance between two checks for pause or stop,
// and small enough for the uInt length that zlib takes.
constexpr size_t kBlock = 1 << 18;

const EVP_MD* DigestOf(uint32_t type) {
  switch (type) {
    case KVX_SIG_MD5:
      return EVP_md5();
    case KVX_SIG_SHA1:
      return EVP_sha1();
    case KVX_SIG_SHA256:
      return EVP_sha256();
    case KVX_SIG_SHA512:
      return EVP_sha512();
    // Null stands for CRC-32, which zlib computes, as well as for unknown types; HashFd tells the
    // two apart.
    default:
      return nullptr;
  }
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

KVX_HashManager::KVX_HashManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_FileOpEngine(config, user, options), m_command(user) {}

// The run uses members of this class, so it is stopped here, while they still exist; the base
// destructor runs after they are gone.
KVX_HashManager::~KVX_HashManager() { StopProcess(0); }

int KVX_HashManager::Init(KVX_HashCommand* command, KVX_Listing listing) {
  if (IsRunning() || command == nullptr) return 0;
  // Cleared before the checks, so a failed Init leaves the manager not ready even if an earlier
  // one succeeded. A call refused above changes nothing.
  m_ready = 0;
  m_command = *command;
  // Relies on the types being numbered without gaps from 0 to KVX_SIG_CRC32: 4 passes, 5 is
  // refused. A new type with a higher number needs this bound moved.
  if (m_command.GetSignatureType() > KVX_SIG_CRC32) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_HashManager::Init: unknown signature type %" PRIu32,
               m_command.GetSignatureType());
    return 0;
  }
  // The listing is handed over only if the inputs were accepted, since && skips the second call
  // otherwise.
  m_ready = InitInputs(&m_command) && TakeListing(std::move(listing));
  return m_ready;
}

void KVX_HashManager::ResetCounters() {
  m_processFiles = 0;
  m_processSpace = 0;
  m_report.ClearAll();
  m_report.SetSignatureType(m_command.GetSignatureType());
  m_report.SetReportTitle(m_command.GetReportTitle());
}

int KVX_HashManager::HashFd(int fd, uint32_t type, unsigned char* digest, uint32_t* length,
                              uint64_t* size, KVX_FileOpEngine* engine) {
  if (fd < 0) {
    errno = EBADF;
    return 0;
  }
  struct stat st;
  const int statOk = fstat(fd, &st) == 0;
  // Only regular files are hashed. A directory or pipe gives EINVAL, while a failed fstat keeps
  // its own error.
  if (!statOk || !S_ISREG(st.st_mode)) {
    const int code = statOk ? EINVAL : errno;
    errno = code;
    return 0;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> context;
  const EVP_MD* md = DigestOf(type);
  if (md != nullptr) {
    context.reset(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
      errno = ENOMEM;
      return 0;
    }
  } else if (type != KVX_SIG_CRC32) {
    errno = EINVAL;
    return 0;
  }
  // With a null buffer crc32 returns its starting value, 0, which is also the result for an empty
  // file.
  uLong crc = crc32(0L, Z_NULL, 0);
  // One read buffer per thread: a fresh one for each small file would cost
  // more in page faults than hashing it.
  thread_local std::unique_ptr<unsigned char[]> buffer;
  // The buffer lives as long as its thread, so later files on the same worker reuse it.
  if (!buffer) buffer.reset(new (std::nothrow) unsigned char[kBlock]);
  if (!buffer) {
    errno = ENOMEM;
    return 0;
  }
  uint64_t total = 0;
  int ok = 1;
  int code = 0;
  for (;;) {
    // Checked before each block, so a stop takes effect between blocks even in a huge file.
    // ECANCELED marks it.
    if (engine != nullptr && !engine->WaitIfPaused()) {
      ok = 0;
      code = ECANCELED;
      break;
    }
    const ssize_t got = read(fd, buffer.get(), kBlock);
    if (got < 0) {
      // An interrupted read is retried by way of the pause check, so signals cannot keep a stopped
      // run going.
      if (errno == EINTR) continue;
      ok = 0;
      code = errno;
      break;
    }
    if (got == 0) break;
    if (context)
      EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(got));
    else
      crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
    total += static_cast<uint64_t>(got);
    if (engine != nullptr) engine->SleepBlockDelay();
  }
  if (!ok) {
    errno = code;
    return 0;
  }
  if (context) {
    unsigned int size32 = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size32);
    *length = size32;
  } else {
    // Big-endian, so the hex reads as the usual "%08x" of the value.
    digest[0] = static_cast<unsigned char>(crc >> 24);
    // A value of 0x1A2B3C4D gives the bytes 1A, 2B, 3C, 4D.
    digest[1] = static_cast<unsigned char>(crc >> 16);
    digest[2] = static_cast<unsigned char>(crc >> 8);
    digest[3] = static_cast<unsigned char>(crc);
    *length = 4;
  }
  // Counts the bytes actually read from the starting position, not the size fstat gave. On failure
  // size is left untouched.
  if (size != nullptr) *size = total;
  return 1;
}

// Several workers call this at once; the report and the counters each have their own lock.
void KVX_HashManager::RecordFile(const FileItem& item, const unsigned char* digest, uint32_t length) {
  tagKVX_HASH_SIGNATURE record;
  record.path = item.path;
  record.size = item.size;
  record.type = m_command.GetSignatureType();
  // Capped at 64 bytes so the copy stays inside record.digest.
  record.length = std::min<uint32_t>(length, KVX_HASH_MAX_DIGEST);
  std::copy(digest, digest + record.length, record.digest);
  // A file whose signature could not be kept is left out of the counters, so they match the
  // records in the report.
  if (!m_report.AddSignature(record)) {
    AddError(item.path.c_str(), "Cannot keep the signature", ENOMEM);
    return;
  }
  // The getters read each atomic without this lock; holding it here makes the two updates one step
  // for other holders.
  m_counterLock.Wait(KVX_INFINITE);
  m_processFiles += 1;
  m_processSpace += item.size;
  m_counterLock.Release();
}

int KVX_HashManager::Run() {
  if (!StartScan()) return 0;
  const uint32_t type = m_command.GetSignatureType();
  // A count of 0 still gets one worker.
  m_processor.SetWorkerCount(m_command.GetProcessThreads() == 0 ? 1 : m_command.GetProcessThreads());
  auto body = [this, type](uint32_t) {
    FileItem item;
    unsigned char digest[KVX_HASH_MAX_DIGEST];
    while (NextFile(&item)) {
      uint32_t length = 0;
      uint64_t size = 0;
      if (!HashFd(item.fd, type, digest, &length, &size, this)) {
        // A file cut short by a stop is not reported as an error.
        if (!IsStopping()) AddError(item.path.c_str(), "Cannot read the file", static_cast<uint32_t>(errno));
        continue;
      }
      // Replaces the size from the scan with the bytes hashed, so record and totals agree with the
      // digest if the file changed in between.
      item.size = size;
      RecordFile(item, digest, length);
      SleepFileDelay();
    }
  };
  if (!m_processor.Start(body)) {
    AddError(GetInputPath(0).c_str(), "Cannot start the hashing threads", EAGAIN);
    return 0;
  }
  // The workers draw their files from the scan, so they must finish before it is stopped. After
  // this the counters are final and can go into the report.
  m_processor.WaitAll();
  m_processor.Clear();
  StopScan();
  ComputeRates();
  m_report.SetTotalSpace(m_processSpace.load());
  m_report.SetCoverage(GetCoverage(m_processFiles.load(), m_processSpace.load()));
  m_report.SetMBPerSec(m_mbPerSec.load());
  return 1;
}

int KVX_HashManager::UpdateStatusString() {
  // After the run the rates stay as Run left them.
  if (IsRunning()) ComputeRates();
  char size[KVX_NAME_SIZE];
  KVX_FormatSize(m_processSpace.load(), size, sizeof(size));
  char text[3 * KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "Total: %s, Files: %" PRIu32, size, m_processFiles.load());
  SetStatusText(text);
  return 1;
}

uint32_t KVX_HashManager::GetDefaultStatusList(uint32_t* ids, uint32_t capacity) {
  static const uint32_t kDefault[] = {KVX_STATUS_TOTAL_DIRS,   KVX_STATUS_TOTAL_FILES, KVX_STATUS_TOTAL_SPACE,
                                      KVX_STATUS_PROCESS_TIME, KVX_STATUS_PERFORMANCE, KVX_STATUS_ERRORS};
  return CopyIds(ids, capacity, kDefault, sizeof(kDefault) / sizeof(kDefault[0]));
}

int KVX_HashManager::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  return WriteCommonStatus(id, buffer, length);
}
