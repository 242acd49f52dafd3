/*
 * Measures what deflate would make of each selected file and gathers the outcome in a report. Init
 * copies the command and hands over the listing; Run then lets the calling thread and its workers
 * execute one shared loop that takes a file, measures it with MeasureFd, updates the atomic
 * counters through RecordFile and, under m_reportLock, the report's totals and a bounded heap of
 * the best savings. Once the workers are gone, Run sorts the heap into the report. The status
 * methods read the counters without a lock, so they can be called during a run.
 */
#include "libtrestle/fileops/KVX_PZipManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libtrestle/fileops/KVX_PZipWorker.h"

namespace {

constexpr size_t kMinBuffer = 1 << 16;

// The kept files as a heap whose top is the smallest saving.
struct SmallerSaving {
  // The standard heap functions put the greatest element on top, so the comparison is reversed to
  // bring the smallest saving there.
  bool operator()(const tagKVX_PZIP_FILE* a, const tagKVX_PZIP_FILE* b) const {
    return a->GetSaved() > b->GetSaved();
  }
};

}  // namespace

KVX_PZipManager::KVX_PZipManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_FileOpEngine(config, user, options), m_command(user) {}

// Stops the run while the report, counters and locks it uses still exist.
KVX_PZipManager::~KVX_PZipManager() { StopProcess(0); }

int KVX_PZipManager::Init(KVX_PZipCommand* command, KVX_Listing listing) {
  if (IsRunning() || command == nullptr) return 0;
  // Cleared first, so a failed Init does not leave an earlier one's readiness standing.
  m_ready = 0;
  m_command = *command;
  if (m_command.GetZipLevel() > 9) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_PZipManager::Init: compression level %" PRIu32 " is not 0-9",
               m_command.GetZipLevel());
    return 0;
  }
  // The listing is moved only after the inputs were accepted.
  m_ready = InitInputs(&m_command) && TakeListing(std::move(listing));
  return m_ready;
}

void KVX_PZipManager::ResetCounters() {
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_processFiles = 0;
  m_processSpace = 0;
  m_compressSpace = 0;
  // Frees the previous run's file entries, so pointers to them, such as those on a display's
  // queue, end here.
  m_report.ClearAll();
}

void KVX_PZipManager::AddTotalSpace(uint64_t bytes) {
  m_counterLock.Wait(KVX_INFINITE);
  m_totalSpace += bytes;
  m_counterLock.Release();
}

void KVX_PZipManager::AddProcessSpace(uint64_t processed, uint64_t compressed) {
  m_counterLock.Wait(KVX_INFINITE);
  m_processSpace += processed;
  m_compressSpace += compressed;
  m_counterLock.Release();
}

// Compares the run's sums, so files that grow eat into the savings of others. With 100 bytes going
// to 40 and another 100 going to 105, this gives 200 - 145 = 55, while the two files' own savings
// add up to 60. The test also prevents unsigned wraparound.
uint64_t KVX_PZipManager::GetSavedDiskSpace() const {
  const uint64_t processed = m_processSpace.load();
  const uint64_t compressed = m_compressSpace.load();
  return processed > compressed ? processed - compressed : 0;
}

int KVX_PZipManager::MeasureFd(int fd, int level, uint32_t bufferSize, uint64_t* size,
                                 uint64_t* compressed, KVX_FileOpEngine* engine) {
  if (fd < 0) {
    errno = EBADF;
    return 0;
  }
  struct stat st;
  const int statOk = fstat(fd, &st) == 0;
  if (!statOk || !S_ISREG(st.st_mode)) {
    const int code = statOk ? EINVAL : errno;
    errno = code;
    return 0;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // One deflate state and one pair of buffers per thread, reset for each
  // file: setting them up afresh for every small file costs more than
  // compressing it.
  struct Deflater {
    z_stream stream = {};
    int level = -1;
    std::vector<unsigned char> in, out;
    // A level of -1 means the stream holds no zlib state, so there is nothing to end.
    ~Deflater() {
      if (level >= 0) deflateEnd(&stream);
    }
  };
  thread_local Deflater state;
  z_stream& stream = state.stream;
  if (state.level != level) {
    if (state.level >= 0) deflateEnd(&stream);
    // Stays -1 until deflateInit2 succeeds; otherwise a failed setup would later be reset or ended
    // as if it were live.
    state.level = -1;
    stream = z_stream{};
    // Negative window bits select raw deflate, without the zlib header and checksum.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      errno = ENOMEM;
      return 0;
    }
    state.level = level;
  } else if (deflateReset(&stream) != Z_OK) {
    errno = EIO;
    return 0;
  }
  // Requests below 64 KiB are raised to it: 4096 gives a block of 65536 and an output buffer of
  // 65536 + 8192 + 64 = 73792 bytes.
  const size_t block = std::max<size_t>(bufferSize, kMinBuffer);
  if (state.in.size() != block) {
    state.in.resize(block);
    state.out.resize(block + block / 8 + 64);
  }
  std::vector<unsigned char>& in = state.in;
  std::vector<unsigned char>& out = state.out;
  uint64_t read_bytes = 0, written = 0;
  int ok = 1;
  int code = 0;
  for (;;) {
    if (engine != nullptr && !engine->WaitIfPaused()) {
      ok = 0;
      // A stop during a pause or between blocks ends the measurement as a failure; Run tells it
      // from a read error by IsStopping.
      code = ECANCELED;
      break;
    }
    const ssize_t got = read(fd, in.data(), in.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = 0;
      code = errno;
      break;
    }
    // End of file still needs a deflate call with no input, because Z_FINISH brings out the data
    // zlib has held back.
    const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(got);
    int result;
    // A full output buffer may mean more is pending, so deflate is called again, and when
    // finishing until the stream ends. The buffer is overwritten each time; only the byte count is
    // kept.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      result = deflate(&stream, flush);
      written += out.size() - stream.avail_out;
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END && result != Z_STREAM_ERROR));
    read_bytes += static_cast<uint64_t>(got);
    if (got == 0) break;
    if (engine != nullptr) engine->SleepBlockDelay();
  }
  if (!ok) {
    errno = code;
    return 0;
  }
  *size = read_bytes;
  *compressed = written;
  return 1;
}

// Runs on whichever thread measured the file and outside m_reportLock, so with several streams the
// callback may be entered concurrently. The path it receives belongs to item and must be copied to
// outlast the call. Progress stops at 99 here: 50 of 200 bytes gives 25, and 200 of 200 gives 99.
void KVX_PZipManager::RecordFile(const FileItem& item, uint64_t compressed) {
  AddProcessSpace(item.size, compressed);
  m_processFiles.fetch_add(1);
  const uint64_t total = GetTotalSpace();
  if (total > 0) m_progress = static_cast<uint32_t>(std::min<uint64_t>(99, m_processSpace.load() * 100 / total));
  if (m_callback != nullptr) {
    tagKVX_PZIP_PROGRESS_INFO info = {item.path.c_str(), item.size, compressed};
    m_callback(&info, m_callbackData);
  }
}

int KVX_PZipManager::Run() {
  if (!StartScan()) return 0;
  const uint32_t maxResults = m_command.GetMaxResults();
  const int level = static_cast<int>(m_command.GetZipLevel());
  std::vector<tagKVX_PZIP_FILE*> kept;  // heap, smallest saving on top
  auto body = [&] {
    FileItem item;
    while (NextFile(&item)) {
      // Totals include files that then fail to be read, whereas the report's totals below take
      // only measured ones.
      m_totalFiles.fetch_add(1);
      AddTotalSpace(item.size);
      uint64_t size = 0, compressed = 0;
      if (!MeasureFd(item.fd, level, m_command.GetBufferSize(), &size, &compressed, this)) {
        if (!IsStopping()) AddError(item.path.c_str(), "Cannot read the file", static_cast<uint32_t>(errno));
        continue;
      }
      // From here on the bytes actually read replace the listed size, so size and compressed
      // describe the same data.
      item.size = size;
      RecordFile(item, compressed);
      {
        std::lock_guard<std::mutex> guard(m_reportLock);
        m_report.AddTotalFiles();
        m_report.AddTotalSpace(size);
        m_report.AddCompressedFiles();
        m_report.AddCompressedSpace(compressed);
        const uint64_t saved = size > compressed ? size - compressed : 0;
        // A tie with the smallest kept saving does not displace it. With a maximum of 2 and
        // savings 10 and 30 kept, a file saving 20 is pushed and 10 is popped, leaving 20 and 30.
        // Files turned away cost no allocation.
        if (maxResults > 0 && (kept.size() < maxResults || kept.front()->GetSaved() < saved)) {
          auto* file = new (std::nothrow) tagKVX_PZIP_FILE;
          if (file != nullptr) {
            file->path = item.path;
            file->size = size;
            file->compressed = compressed;
            kept.push_back(file);
            std::push_heap(kept.begin(), kept.end(), SmallerSaving());
            if (kept.size() > maxResults) {
              std::pop_heap(kept.begin(), kept.end(), SmallerSaving());
              delete kept.back();
              kept.pop_back();
            }
          }
        }
      }
      SleepFileDelay();
    }
  };
  // The calling thread is one of the streams: 4 streams start 3 workers, and 0 counts as 1. If a
  // worker cannot be created or started, the run goes on with those it has.
  const uint32_t streams = m_command.GetStreamCount() == 0 ? 1 : m_command.GetStreamCount();
  for (uint32_t i = 1; i < streams; ++i) {
    auto* worker = new (std::nothrow) KVX_PZipWorker(i, body);
    uint32_t error = 0;
    if (worker == nullptr || !m_workers.AddItemToTail(worker)) {
      delete worker;
      break;
    }
    if (!worker->Lock(&error)) break;
  }
  body();
  // The workers' loop refers to Run's local variables, so they must be finished before kept is
  // read without the lock and before Run returns.
  for (auto* item = m_workers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  m_workers.Clear();
  StopScan();

  // A heap only guarantees its top element, so the report's order needs a full sort.
  std::sort(kept.begin(), kept.end(), [](const tagKVX_PZIP_FILE* a, const tagKVX_PZIP_FILE* b) {
    return a->GetSaved() > b->GetSaved();
  });
  for (tagKVX_PZIP_FILE* file : kept)
    if (!m_report.GetFiles()->AddItemToTail(file)) delete file;
  ComputeRates();
  m_report.SetSavedDiskSpace(GetSavedDiskSpace());
  m_report.SetCoverage(GetCoverage(m_totalFiles.load(), m_totalSpace.load()));
  m_report.SetProcessTime(m_processTime.load());
  m_report.SetMBPerSec(m_mbPerSec.load());
  for (uint32_t i = 0; i < GetInputCount(); ++i) {
    m_report.GetInputs()->AddItemToTail(IsInputDir(i) ? KVX_INPUT_DIRECTORY : KVX_INPUT_FILE, GetInputPath(i).c_str());
    if (IsInputDir(i)) m_report.AddTotalDirs();
  }
  char host[KVX_NAME_SIZE] = "";
  KVX_GetHostName(host, sizeof(host));
  m_report.SetHostName(host);
  m_report.SetCommandName(m_command.GetName());
  return 1;
}

int KVX_PZipManager::UpdateStatusString() {
  // After a run the last computed rates stay as they are.
  if (IsRunning()) ComputeRates();
  char size[KVX_NAME_SIZE];
  KVX_FormatSize(m_processSpace.load(), size, sizeof(size));
  char text[3 * KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "Processed: %s, Files: %" PRIu32 ", Perf: %.0f Files/Sec, %.2f MB/sec", size,
           m_processFiles.load(), m_filesPerSec.load(), m_mbPerSec.load());
  SetStatusText(text);
  return 1;
}

int KVX_PZipManager::BuildProgressString(char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  const uint32_t files = m_processFiles.load();
  char processed[KVX_NAME_SIZE], compressed[KVX_NAME_SIZE], saved[KVX_NAME_SIZE];
  KVX_FormatSize(m_processSpace.load(), processed, sizeof(processed));
  KVX_FormatSize(m_compressSpace.load(), compressed, sizeof(compressed));
  KVX_FormatSize(GetSavedDiskSpace(), saved, sizeof(saved));
  char text[4 * KVX_NAME_SIZE];
  snprintf(text, sizeof(text), "Processed: %" PRIu32 " File%s, %s - Compressed: %s - Saved: %s", files,
           files == 1 ? "" : "s", processed, compressed, saved);
  return CopyText(buffer, length, text);
}

uint32_t KVX_PZipManager::GetDefaultStatusList(uint32_t* ids, uint32_t capacity) {
  // GetStatusValue writes the processed, compressed and saved entries itself and passes the other
  // six to WriteCommonStatus.
  static const uint32_t kDefault[] = {KVX_STATUS_TOTAL_DIRS,      KVX_STATUS_TOTAL_FILES,     KVX_STATUS_TOTAL_SPACE,
                                      KVX_STATUS_PROCESSED_FILES, KVX_STATUS_PROCESSED_SPACE, KVX_STATUS_COMPRESSED_SPACE,
                                      KVX_STATUS_SAVED_SPACE,     KVX_STATUS_PROCESS_TIME,    KVX_STATUS_PERFORMANCE,
                                      KVX_STATUS_ERRORS};
  return CopyIds(ids, capacity, kDefault, sizeof(kDefault) / sizeof(kDefault[0]));
}

int KVX_PZipManager::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  switch (id) {
    case KVX_STATUS_PROCESSED_FILES:
      return WriteCount(buffer, length, m_processFiles.load());
    case KVX_STATUS_PROCESSED_SPACE:
      return WriteSize(buffer, length, m_processSpace.load());
    case KVX_STATUS_COMPRESSED_SPACE:
      return WriteSize(buffer, length, m_compressSpace.load());
    case KVX_STATUS_SAVED_SPACE:
      if (m_processSpace.load() <= m_compressSpace.load()) return CopyText(buffer, length, "0 Bytes");
      return WriteSize(buffer, length, GetSavedDiskSpace());
    default:
      return WriteCommonStatus(id, buffer, length);
  }
}
