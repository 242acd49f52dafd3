/*
 * Runs one long operation at a time over stored size reports on its own thread, and places
 * finished export files. An entry point checks its arguments, keeps them in members with a mode
 * number and calls StartProcess; ThreadFunc then hands the mode to RunMode and turns the result
 * into status, progress and text for pollers. Walks over a report list go through FetchEach, which
 * loads report after report into one reused object and passes it to a callback, with PrepareFetch
 * called beforehand. m_textLock guards the texts and result lists, m_userLock the pointer to the
 * running user loader.
 */
#include "libqvcore/reports/KVX_SizeReportProcess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SearchCommand.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_ReportClock.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvcore/reports/KVX_SizeFinder.h"
#include "libqvcore/reports/KVX_SizeUserLoader.h"
#include "libqvcore/writers/KVX_SizeConsReport.h"
#include "libqvcore/writers/KVX_SizeReportSummaryCsv.h"
#include "libqvcore/writers/KVX_SizeReportSummaryExcel.h"
#include "libqvcore/writers/KVX_SizeReportSummaryHtml.h"
#include "libqvcore/writers/KVX_SizeReportSummaryJson.h"
#include "libqvcore/writers/KVX_SizeReportSummaryPdf.h"
#include "libqvcore/writers/KVX_SizeReportSummaryText.h"
#include "libqvcore/writers/KVX_SizeReportSummaryXml.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestle/cls/KVX_ChartList.h"
#include "libtrestle/cls/KVX_SizeClassifier.h"

namespace {

// Cuts text to fit size bytes without splitting a UTF-8 character.
void CopyCut(char* out, size_t size, const char* text) {
  // size must be at least 1, because size - 1 is computed unsigned and the closing zero needs a
  // byte.
  size_t length = strlen(text);
  if (length >= size) {
    // text[length] is the first byte dropped. If it is a continuation byte, its character began
    // earlier, so the cut moves back to the lead byte, which is dropped too. With size 4 and "ab"
    // followed by a three-byte character, length goes from 3 to 2 and "ab" is kept.
    length = size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  memcpy(out, text, length);
  out[length] = 0;
}

const char* kSummaryTitle = "Quorvella Summary Report";

}  // namespace

// className is kept as a pointer, not copied, so the string must outlive the object.
KVX_SizeReportProcess::KVX_SizeReportProcess(const char* className, KVP_Config* config, KVX_SizeConfigUser* user,
                                             KVX_ConfigObj* options)
    : m_className(className), m_config(config), m_user(user), m_options(options) {
  CopyCut(m_statusString, sizeof m_statusString, "Operation In Progress, Please Wait ...");
  CopyCut(m_reportTitle, sizeof m_reportTitle, "Quorvella Report");
}

KVX_SizeReportProcess::~KVX_SizeReportProcess() = default;

// Signals a running thread to stop, then waits without a time limit until it has ended. Unlike
// StopAll it does not return while the thread may still use the members.
void KVX_SizeReportProcess::StopAndJoin() {
  if (GetThreadStatus() == kStatusRunning) Unlock(m_className);
  Wait(KVX_INFINITE);
}

// Copies the text under the lock into a buffer of the calling thread, so the worker can change the
// original while the caller reads. The returned pointer is good until the same thread calls this
// again. GetStatusStringEx has a separate buffer, so both results can be held together.
const char* KVX_SizeReportProcess::GetStatusString() {
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusString, sizeof copy);
  return copy;
}

const char* KVX_SizeReportProcess::GetStatusStringEx() {
  thread_local char copy[KVX_NAME_SIZE];
  std::lock_guard<std::mutex> lock(m_textLock);
  memcpy(copy, m_statusStringEx, sizeof copy);
  return copy;
}

// buffer must hold KVX_NAME_SIZE bytes. Formatting is done before the lock is taken, so readers
// wait for the copy alone; a text too long for buffer is cut at a character boundary.
void KVX_SizeReportProcess::SetText(char* buffer, const char* format, va_list args) {
  char text[KVX_PATH_SIZE];
  vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> lock(m_textLock);
  CopyCut(buffer, KVX_NAME_SIZE, text);
}

void KVX_SizeReportProcess::SetStatusString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetText(m_statusString, format, args);
  va_end(args);
}

void KVX_SizeReportProcess::SetStatusStringEx(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetText(m_statusStringEx, format, args);
  va_end(args);
}

// Logs the message and nothing more: status and result stay as they are, so the caller still has
// to return its own failure value.
void KVX_SizeReportProcess::Fail(const char* member, const char* format, ...) {
  char text[KVX_PATH_SIZE * 2];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::%s: %s", m_className, member, text);
}

void KVX_SizeReportProcess::AddUnreadFile(const char* path) {
  std::lock_guard<std::mutex> lock(m_textLock);
  // A null path is kept as an empty name, since a std::string must not be built from null.
  m_unreadFiles.emplace_back(path != nullptr ? path : "");
}

// Returns a copy made under the lock, so the caller can walk it while the worker goes on adding.
std::vector<std::pair<uint32_t, std::string>> KVX_SizeReportProcess::GetKeptReports() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_keptReports;
}

void KVX_SizeReportProcess::AddArchivedReport(uint32_t reportId, const std::string& file) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_archivedReports.emplace_back(reportId, file);
}

std::vector<std::pair<uint32_t, std::string>> KVX_SizeReportProcess::GetArchivedReports() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_archivedReports;
}

// Copies nothing: it makes an empty file with a unique name in the temp folder and hands back its
// path. The file stays until the caller unlinks it.
int KVX_SizeReportProcess::MakeTempCopy(uint32_t reportId, const char* ext, std::string* path) {
  char folder[KVX_PATH_SIZE];
  if (!KVX_GetTempDir(folder, sizeof folder, 1)) return 0;
  char name[96];
  // Process 4321, report 17 and ext "part" give "4321_17.XXXXXX.part"; mkstemps replaces the six X
  // with characters that make the name unique.
  snprintf(name, sizeof name, "%" PRIu32 "_%" PRIu32 ".XXXXXX.%s", KVX_GetProcId(), reportId, ext);
  std::string templ;
  if (!BuildPath(folder, name, &templ)) return 0;
  // mkstemps writes the final name into its argument, so it needs a writable, zero-ended buffer.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back(0);
  // The second argument is the length of the suffix behind the X characters: ext plus its dot, so
  // 5 for "part".
  const int fd = mkstemps(buffer.data(), static_cast<int>(strlen(ext)) + 1);
  if (fd < 0) return 0;
  close(fd);
  *path = buffer.data();
  return 1;
}

namespace {

// 1 when the files open as a and b hold the same bytes.
int SameBytes(int a, int b) {
  // Files of different size are told apart without reading. Two empty files are the same, as the
  // loop below does not run for them.
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return 0;
  char left[65536], right[65536];
  // pread takes its offset as an argument, so the file position of both descriptors stays where it
  // was and the caller can go on using them.
  for (off_t at = 0; at < sa.st_size;) {
    const ssize_t n = pread(a, left, sizeof(left), at);
    // A short read from a is fine, since the next round starts behind it. b has to deliver the
    // same n bytes in one read; a short read there, an error or an early end counts as different.
    if (n <= 0 || pread(b, right, static_cast<size_t>(n), at) != n || memcmp(left, right, static_cast<size_t>(n)) != 0)
      return 0;
    at += n;
  }
  return 1;
}

// What is at name in the folder open as dirFd, looked at without following
// a link: 1 when it is this user's regular file with staged's bytes, then
// synced with its folder. Else 0 with *what saying what is there.
int SameFileThere(int dirFd, const std::string& name, const std::string& target, int staged, std::string* what) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a pipe that
  // has no writer.
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // Checked on the open descriptor, not on the name, so what is checked is the same file whose
  // bytes are compared below.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    if (fd >= 0) close(fd);
    const std::string kind = KVX_DescribeName(target.c_str());
    *what = target + " is there already" + (kind.empty() ? std::string() : " (" + kind + ")");
    return 0;
  }
  // The file may stem from a run that ended before its bytes reached the disk. Syncing it and its
  // folder gives the answer "already there" the same weight as a fresh write.
  const int same = SameBytes(fd, staged) && fsync(fd) == 0 && fsync(dirFd) == 0;
  close(fd);
  if (!same) *what = target + " is there already and holds another file";
  return same;
}

}  // namespace

namespace {

// The bytes of source under name in the folder open as dirFd, never over
// anything there, written through this process's own descriptor: a file
// without a name, linked at name only where nothing is; where the file
// system makes none, a file made under name itself with O_EXCL, removed
// again when it cannot be written whole. *held is the file made. 0 with
// errno (EEXIST: the name is taken).
int WriteNew(int dirFd, const std::string& name, int source, struct stat* held) {
  // Stays 0 while the new file has no name. Then closing the descriptor is enough to make a failed
  // attempt vanish; a named file has to be unlinked.
  int named = 0;
  int fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, KVX_NEW_FILE_MODE);
  if (fd < 0) {
    // These codes can mean that the kernel or file system has no unnamed files, so the named way
    // is tried. Other errors, such as a full disk or missing rights, would hit that way too and go
    // back to the caller in errno.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return 0;
    // O_EXCL fails with EEXIST when the name is taken, even by a dangling link, so nothing
    // existing is opened or cut short.
    fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, KVX_NEW_FILE_MODE);
    if (fd < 0) return 0;
    named = 1;
  }
  int code = 0;
  char chunk[65536];
  // at moves on after a whole chunk is written, so a read broken off by a signal is repeated from
  // the same offset.
  for (off_t at = 0;;) {
    const ssize_t n = pread(source, chunk, sizeof(chunk), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) code = errno;
      break;
    }
    // write may take less than asked. If it takes 40000 of 65536 bytes, the next round offers the
    // remaining 25536 from offset 40000; a write broken off by a signal leaves done as it was and
    // is tried again.
    for (ssize_t done = 0; done < n && code == 0;) {
      const ssize_t w = write(fd, chunk + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR) code = errno;
      if (w > 0) done += w;
    }
    if (code != 0) break;
    at += n;
  }
  // The bytes are synced before the link below, so an unnamed file gets its name only once its
  // content is on disk. held takes the device and inode by which the caller recognises the file
  // later.
  if (code == 0 && (fsync(fd) != 0 || fstat(fd, held) != 0)) code = errno;
  if (code == 0 && !named) {
    // The /proc entry is a link to the open file; AT_SYMLINK_FOLLOW makes linkat name the file
    // itself and not that entry. linkat does not replace: a taken name gives EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) code = errno;
  }
  if (code != 0 && named) {
    // Only the file made here goes, if its name still holds it.
    struct stat now;
    if (fstat(fd, held) == 0 && fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == held->st_dev && now.st_ino == held->st_ino)
      unlinkat(dirFd, name.c_str(), 0);
  }
  close(fd);
  // Set after the cleanup, because unlinkat and close may change errno themselves.
  errno = code;
  return code == 0 ? 1 : 0;
}

}  // namespace

// Returns kPlaceWritten, kPlaceAlreadyThere when the name holds the same bytes, kPlaceKept when
// something else holds it, or kPlaceFailed. *why is filled in for the last two. The staged file is
// only read here; removing it is left to the caller.
int KVX_SizeReportProcess::PlaceFile(const char* staged, const std::string& target, std::string* why) {
  char reason[KVX_NAME_SIZE];
  // Fills in *why and returns kPlaceFailed. Further down its return value is dropped, as result
  // already starts out as kPlaceFailed.
  auto failed = [&](const std::string& text, int code) {
    *why = text + ": " + KVX_GetErrorDescr(static_cast<uint32_t>(code), reason, sizeof(reason));
    return kPlaceFailed;
  };
  // "/out/r.html" splits into "/out" and "r.html", and "/r.html" into "/" and "r.html". A target
  // without a slash or with a slash at its end has no folder or no file name and is refused with
  // EINVAL.
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos || slash + 1 == target.size()) return failed(target, EINVAL);
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = target.substr(slash + 1);
  const int source = open(staged, O_RDONLY | O_CLOEXEC);
  if (source < 0) return failed(staged, errno);
  // The folder reached name by name: another user's link on the way (or
  // put in its place) is refused, so nothing is written where it leads.
  KVX_SafePath way;
  // From here on the folder is reached through dirFd alone. If its path is renamed or replaced
  // meanwhile, the later steps still work in the folder that was checked.
  const int dirFd = way.OpenDir(folder.c_str()) ? way.OpenReadable() : -1;
  if (dirFd < 0) {
    // Read before close, which could change errno. Without an error in way it was a plain system
    // call that failed, so errno and the folder name are reported instead of the refusal text.
    const int code = way.GetError() != 0 ? static_cast<int>(way.GetError()) : errno;
    close(source);
    return failed(way.GetError() != 0 ? way.GetRefusal() : folder, code);
  }
  // Failure is the starting value, so a branch that merely records a reason cannot end up as
  // success.
  int result = kPlaceFailed;
  struct stat held {};
  if (!WriteNew(dirFd, name, source, &held)) {
    // What holds the name decides: the same file written before, or another.
    if (errno == EEXIST)
      result = SameFileThere(dirFd, name, target, source, why) ? kPlaceAlreadyThere : kPlaceKept;
    else
      failed("Cannot save report file - " + target, errno != 0 ? errno : EIO);
  } else {
    // Read back where it now is: the file made here, whole, on disk.
    const int back = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat now;
    // Device and inode together identify a file. If they differ from held, the name has come to
    // lead to another file since WriteNew, which is reported as EAGAIN. Then the bytes are
    // compared, and last the folder is synced, since a new name survives a crash only when the
    // folder itself is on disk.
    if (back < 0 || fstat(back, &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino)
      failed("Cannot read back report file - " + target, back < 0 ? errno : EAGAIN);
    else if (!SameBytes(back, source))
      failed("Cannot verify report file - " + target, KVX_ERR_BAD_CONTENT);
    else if (fsync(dirFd) != 0)
      failed("Cannot sync report file - " + target, errno);
    else
      result = kPlaceWritten;
    if (back >= 0) close(back);
  }
  close(dirFd);
  close(source);
  return result;
}

// produce gets the path of an empty temp file, writes the export there and returns nonzero on
// success. The target name therefore does not show a half-made export if produce fails.
int KVX_SizeReportProcess::PlaceExport(const char* member, uint32_t reportId, const std::string& target,
                                       const std::function<int(const char* path)>& produce) {
  std::string staged;
  if (!MakeTempCopy(reportId, "part", &staged)) {
    Fail(member, "cannot access temp directory");
    return kPlaceFailed;
  }
  std::string why;
  // When produce fails, why stays empty and nothing is logged below, so produce has to report its
  // own errors.
  int result = produce(staged.c_str()) ? PlaceFile(staged.c_str(), target, &why) : kPlaceFailed;
  // Removed whatever the outcome, as PlaceFile writes a new file at the target and does not move
  // this one.
  unlink(staged.c_str());
  if (result == kPlaceAlreadyThere) {
    // The same export placed twice counts here the second time and is not an error.
    m_alreadyThere.fetch_add(1);
  } else if (result == kPlaceKept) {
    // Told once, by whoever runs the operation (GetKeptReports).
    std::lock_guard<std::mutex> lock(m_textLock);
    m_keptReports.emplace_back(reportId, why);
  } else if (result == kPlaceFailed && !why.empty()) {
    Fail(member, "%s", why.c_str());
  }
  return result;
}

std::vector<std::string> KVX_SizeReportProcess::GetUnreadFiles() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_unreadFiles;
}

// The lead in seconds is turned into text at once, so readers get pairs of path and text ready to
// show.
void KVX_SizeReportProcess::AddAheadFile(const char* path, uint32_t aheadSeconds) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_aheadFiles.emplace_back(path != nullptr ? path : "", KVX_AheadText(aheadSeconds));
}

// A past of 0 leaves earlier values alone, and a later nonzero call replaces them without adding
// up. Both numbers change under one lock, so GetPastKeep returns a pair that belongs together.
void KVX_SizeReportProcess::NotePastKeep(uint32_t keep, uint32_t past) {
  if (past == 0) return;
  std::lock_guard<std::mutex> lock(m_textLock);
  m_keepLast = keep;
  m_pastKeep = past;
}

// keep may be null when the caller wants just the count.
uint32_t KVX_SizeReportProcess::GetPastKeep(uint32_t* keep) const {
  std::lock_guard<std::mutex> lock(m_textLock);
  if (keep != nullptr) *keep = m_keepLast;
  return m_pastKeep;
}

std::vector<std::pair<std::string, std::string>> KVX_SizeReportProcess::GetAheadFiles() const {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_aheadFiles;
}

// While DoLoadUsers runs, the figure comes from its loader, otherwise from m_progress. The loader
// is a local variable of DoLoadUsers, so the lock is held through the call to keep it from being
// destroyed midway.
uint32_t KVX_SizeReportProcess::GetProgress() {
  std::lock_guard<std::mutex> lock(m_userLock);
  return m_userLoader != nullptr ? m_userLoader->GetProgress() : m_progress.load();
}

// Maps process status codes to report status codes. This class stores 11 when a run starts, 10 in
// StopAll, 1 on success and 0 on failure; 0 falls under default and gives 5.
uint32_t KVX_SizeReportProcess::GetRepStatus() {
  switch (GetProcessStatus()) {
    case 1: return 1;
    case 10: return 3;
    case 11: return 4;
    default: return 5;
  }
}

// Only 11 counts as busy. After StopAll the status is 10, so a new start gets past this check even
// if the old thread has not ended, and StartProcess waits for it.
int KVX_SizeReportProcess::IsBusy() {
  if (m_status.load() != 11) return 0;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::StartExport: already running.", m_className);
  return 1;
}

// Returns 1 when the thread has been started, which says nothing about the outcome; that comes
// later through status and status text. The entry points must set the mode and its arguments
// before calling this.
int KVX_SizeReportProcess::StartProcess() {
  if (IsBusy()) return 0;
  // A run stopped by StopAll may still be on its way out: let it finish first.
  if (GetThreadStatus() == kStatusRunning) Wait(KVX_INFINITE);
  m_totalFiles.store(0);
  m_totalSpace.store(0);
  m_alreadyStored.store(0);
  m_alreadyThere.store(0);
  {
    std::lock_guard<std::mutex> lock(m_textLock);
    m_unreadFiles.clear();
    m_aheadFiles.clear();
    m_keepLast = m_pastKeep = 0;
    m_keptReports.clear();
    m_archivedReports.clear();
  }
  // LoadUsersFor sets this for the rest of a run, so it has to be cleared for the next one.
  m_userProgress = false;
  // Must come before Lock starts the thread. A short run could already have stored its final
  // status, and 11 written over it would make the object look busy for good.
  m_status.store(11);
  m_progress.store(0);
  m_startTime.store(KVX_GetAbsTime());
  uint32_t error = 0;
  if (Lock(&error)) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::StartProcess: Cannot start process thread (ERR:%" PRIu32 ")", m_className,
             error);
  // No thread will set the outcome here, so the failure is written in its place and IsBusy lets
  // the next start through.
  SetStatusString("Error");
  SetStatusStringEx("Failed");
  m_status.store(0);
  m_progress.store(0);
  return 0;
}

// Signals the stop and returns without waiting for the thread. StopAndJoin is the call that waits.
int KVX_SizeReportProcess::StopAll() {
  if (GetThreadStatus() == kStatusRunning) Unlock(m_className);
  m_status.store(10);
  return 1;
}

// m_status is stored last in the three branches, so a poller that sees the run ended also finds
// the final text and progress.
void KVX_SizeReportProcess::ThreadFunc() {
  const int result = RunMode(m_processMode);
  // A taken file name does not make the run fail. One kept report gives "1 Report Not Written",
  // three give "3 Reports Not Written", both with status 1.
  const size_t kept = GetKeptReports().size();
  if (result && kept != 0) {
    // Done, but not everything: the reports whose names were taken are told.
    m_progress.store(100);
    SetStatusString("Operation Completed: %zu Report%s Not Written (File Name Taken)", kept, kept == 1 ? "" : "s");
    m_status.store(1);
  } else if (result) {
    m_progress.store(100);
    SetStatusString("Operation Successfully Completed");
    m_status.store(1);
  } else {
    const std::string reason = FailureReason();
    if (reason.empty())
      SetStatusString("Operation Failed");
    else
      SetStatusString("Operation Failed: %s", reason.c_str());
    SetStatusStringEx("Failed");
    m_progress.store(0);
    m_status.store(0);
  }
}

// The 0 makes ThreadFunc end the run as failed.
int KVX_SizeReportProcess::RunUnknownMode(uint32_t mode) {
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::ThreadFunc: unsupported process mode - %" PRIu32, m_className, mode);
  return 0;
}

// Waits on the stop event with a timeout of 100, so a loop that calls this is also paced by it.
// IsStopRequested uses a timeout of 0 and just looks.
int KVX_SizeReportProcess::PollStop() { return GetStopEvent()->Wait(100) == KVX_WAIT_OK ? 1 : 0; }

int KVX_SizeReportProcess::IsStopRequested() { return GetStopEvent()->Wait(0) == KVX_WAIT_OK ? 1 : 0; }

void KVX_SizeReportProcess::SetListProgress(uint32_t done, uint32_t count) {
  // Widened to 64 bits first, since done * 100 no longer fits 32 bits above 42949672. 3 of 8 gives
  // 37, and an empty list gives 0 without a division.
  m_progress.store(count == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(done) * 100 / count));
}

// Adds to the totals for walks over several reports, where SetTotals replaces them for work on a
// single one. The two counters are updated one after the other, so a reader may see the files
// counted before the space.
void KVX_SizeReportProcess::AddTotals(uint32_t files, uint64_t space) {
  m_totalFiles.fetch_add(files);
  m_totalSpace.fetch_add(space);
}

void KVX_SizeReportProcess::SetTotals(uint32_t files, uint64_t space) {
  m_totalFiles.store(files);
  m_totalSpace.store(space);
}

// out must hold KVX_PATH_SIZE bytes. A path that does not fit is refused and out left as it was,
// because a shortened path would name a different file.
int KVX_SizeReportProcess::CopyPath(const char* path, char* out) {
  if (path == nullptr || strlen(path) >= KVX_PATH_SIZE) return 0;
  strcpy(out, path);
  return 1;
}

// A title may be cut, unlike a path. A null title becomes an empty one and so replaces the default
// set in the constructor.
void KVX_SizeReportProcess::CopyTitle(const char* title, char* out) { CopyCut(out, KVX_NAME_SIZE, title ? title : ""); }

// Entry points ------------------------------------------------------------------

int KVX_SizeReportProcess::CanStartOn(KVX_List<KVX_SizeReportInfo*>* reports, const char* member, bool others) {
  // others carries the result of the caller's check on its further arguments. The count is taken
  // only from a list that is not null.
  if (IsBusy()) return 0;
  if (IsListValid(reports, reports ? reports->Count() : 0) && others) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::%s: report list is invalid", m_className, member);
  return 0;
}

// m_directory is written by the last check, so a refused folder leaves the earlier one in place.
int KVX_SizeReportProcess::SetDirectory(const char* directory, const char* member) {
  (void)member;
  // The user chose the folder: it is named, not the code that refused it.
  if (directory == nullptr || directory[0] == 0) {
    KVX_REPORT(KVX_LEVEL_ERROR, "No folder is given for the reports.");
    return 0;
  }
  if (!KVX_IsPathExists(directory)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "The folder %s does not exist: give a folder that does.", directory);
    return 0;
  }
  if (!CopyPath(directory, m_directory)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "The folder name %s is too long.", directory);
    return 0;
  }
  return 1;
}

// The list is kept as a pointer and read by the thread, so it and its records must live until the
// run has ended. The same goes for the other entry points that take a list. The folder name is
// copied.
int KVX_SizeReportProcess::ExportReports(KVX_List<KVX_SizeReportInfo*>* reports, uint32_t format,
                                         const char* directory) {
  if (!CanStartOn(reports, "ExportReports", true)) return 0;
  if (!SetDirectory(directory, "ExportReports")) return 0;
  m_reportList = reports;
  m_reportFormat = format;
  m_processMode = 1;
  return StartProcess();
}

int KVX_SizeReportProcess::ImportReports(KVX_List<uint32_t>* files) {
  if (IsBusy()) return 0;
  if (!IsListValid(files, files ? files->Count() : 0)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::ImportReports: report file list is invalid", m_className);
    return 0;
  }
  // Kept as a pointer too; the caller must not free the list while the run goes on.
  m_fileList = files;
  m_processMode = 2;
  return StartProcess();
}

int KVX_SizeReportProcess::DeleteReports(KVX_List<KVX_SizeReportInfo*>* reports) {
  if (!CanStartOn(reports, "DeleteReports", true)) return 0;
  m_reportList = reports;
  m_processMode = 3;
  return StartProcess();
}

// The file name is copied into m_fileName and may go after the call. Null, empty and overlong
// names are refused before any member changes.
int KVX_SizeReportProcess::SaveSummaryReport(KVX_List<KVX_SizeReportInfo*>* reports, const char* file,
                                             uint32_t format, uint32_t chartFlags, uint32_t days) {
  if (!CanStartOn(reports, "SaveSummaryReport", true)) return 0;
  if (file == nullptr || file[0] == 0 || !CopyPath(file, m_fileName)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::SaveSummaryReport: report file name is invalid", m_className);
    return 0;
  }
  m_reportList = reports;
  m_reportFormat = format;
  m_chartFlags = chartFlags;
  m_days = days;
  m_processMode = 4;
  return StartProcess();
}

// The classifier belongs to the caller and gathers the results of the whole list, so it must
// outlive the run. rules is passed on unchecked.
int KVX_SizeReportProcess::StartClassify(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeClassifier* classifier,
                                         uint32_t mode, KVX_SearchRuleList* rules) {
  if (!CanStartOn(reports, "ClassifyReports", classifier != nullptr)) return 0;
  m_reportList = reports;
  m_classifier = classifier;
  m_clsMode = mode;
  m_ruleList = rules;
  m_processMode = 7;
  return StartProcess();
}

// modes may be null: DoSaveConsReport takes that as a list without modes. An overlong title is
// cut, while an overlong file name is refused.
int KVX_SizeReportProcess::SaveConsReport(KVX_List<KVX_SizeReportInfo*>* reports, KVX_List<uint32_t>* modes,
                                          const char* file, uint32_t format, uint32_t maxCategories,
                                          const char* title) {
  if (!CanStartOn(reports, "SaveConsReport", true)) return 0;
  if (file == nullptr || !CopyPath(file, m_fileName)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::SaveConsReport: report file name is invalid", m_className);
    return 0;
  }
  CopyTitle(title, m_reportTitle);
  m_reportList = reports;
  m_clsModes = modes;
  m_reportFormat = format;
  m_maxCategories = maxCategories;
  m_processMode = 8;
  return StartProcess();
}

// The thread fills the caller's list, so the list must stay alive and should be read after the run
// has ended.
int KVX_SizeReportProcess::BuildTopDirList(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeDirList* list) {
  if (!CanStartOn(reports, "BuildTopDirList", true)) return 0;
  if (list == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::BuildTopDirList: dir list is invalid", m_className);
    return 0;
  }
  m_reportList = reports;
  m_dirList = list;
  m_processMode = 5;
  return StartProcess();
}

int KVX_SizeReportProcess::BuildTopFileList(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SizeFileList* list) {
  if (!CanStartOn(reports, "BuildTopFileList", true)) return 0;
  if (list == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::BuildTopFileList: file list is invalid", m_className);
    return 0;
  }
  m_reportList = reports;
  m_fileListTop = list;
  m_processMode = 6;
  return StartProcess();
}

// command and results must outlive the run. results is filled by the search, and command has the
// inputs of the searched reports added to it.
int KVX_SizeReportProcess::SearchFiles(KVX_List<KVX_SizeReportInfo*>* reports, KVX_SearchCommand* command,
                                       KVX_SearchReport* results) {
  if (!CanStartOn(reports, "SearchFiles", command != nullptr && results != nullptr)) return 0;
  m_reportList = reports;
  m_searchCommand = command;
  m_searchReport = results;
  m_processMode = 9;
  return StartProcess();
}

// A null report is not refused here; DoLoadUsers finds it on the thread and the run ends as
// failed.
int KVX_SizeReportProcess::LoadUsers(KVX_SizeReport* report) {
  if (IsBusy()) return 0;
  m_report = report;
  m_totalFiles.store(0);
  // StartProcess does not reset this counter, so it is done here.
  m_userFileCount.store(0);
  m_processMode = 10;
  return StartProcess();
}

// mode is the process mode for RunMode, chosen by the caller, and not a classification mode; those
// come in modes. DoBuildChartList checks the three pointers on the thread.
int KVX_SizeReportProcess::StartChartList(KVX_SizeReport* report, KVX_List<uint32_t>* modes, KVX_ChartList* charts,
                                          uint32_t mode) {
  if (IsBusy()) return 0;
  m_report = report;
  m_clsModes = modes;
  m_chartList = charts;
  m_totalFiles.store(0);
  m_userFileCount.store(0);
  m_processMode = mode;
  return StartProcess();
}

// *out is written only when both joining and normalising succeed.
int KVX_SizeReportProcess::BuildPath(const char* dir, const char* name, std::string* out) {
  char joined[KVX_PATH_SIZE];
  char normal[KVX_PATH_SIZE];
  if (!KVX_JoinPath(dir, name, joined, sizeof joined) || !KVX_NormalizePath(joined, normal, sizeof normal, 1))
    return 0;
  *out = normal;
  return 1;
}

int KVX_SizeReportProcess::ExportPath(const char* dir, uint32_t reportId, const char* ext, std::string* out) {
  char name[64];
  // Padded with zeros to six digits so that names sort by id: report 42 as "html" gives
  // quorvella_report_000042.html. An id with more digits is written in full.
  snprintf(name, sizeof name, "quorvella_report_%06" PRIu32 ".%s", reportId, ext);
  return BuildPath(dir, name, out);
}

// Knows the same format numbers as DoSaveSummaryReport. Another number gives null, which the
// caller must check before building a name.
const char* KVX_SizeReportProcess::ExportExtension(uint32_t format) {
  switch (format) {
    case 0: return "html";
    case 1: return "txt";
    case 2: return "csv";
    case 5: return "xml";
    case 6: return "pdf";
    case 9: return "xlsx";
    case 14: return "json";
    default: return nullptr;
  }
}

int KVX_SizeReportProcess::LoadUsersFor(KVX_SizeReport* report) {
  SetStatusStringEx("Scanning Files User Names");
  m_userFileCount.store(0);
  m_report = report;
  // From now until the next StartProcess the list walk leaves m_progress alone. Otherwise the
  // progress of the loader and that of the list would overwrite each other.
  m_userProgress = true;
  return DoLoadUsers();
}

// Walking the report list ------------------------------------------------------

int KVX_SizeReportProcess::FetchEach(const char* member, KVX_SizeReport* report, const char* loadingText,
                                     bool listProgress, const std::function<int(KVX_SizeReportInfo*, bool)>& step) {
  // Returns 1 when the walk went through or was ended early by a stop or by kFetchQuit, and 0 when
  // a fetch or a step failed. A caller that has to tell a full walk from a shortened one cannot do
  // so by the result.
  const uint32_t count = m_reportList->Count();
  uint32_t number = 0;
  for (auto* item = m_reportList->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    ++number;
    // Taken from the list record before loading, so a report counts in the totals even if its
    // fetch then fails.
    AddTotals(record->GetTotalFiles(), record->GetTotalSpace());
    // One report object serves the whole walk, so the content of the previous report must go
    // before the next is loaded.
    report->ClearAll();
    SetStatusString("Please Wait, Processing Report %" PRIu32 " of %" PRIu32 " ...", number, count);
    uint32_t error = 0;
    if (!FetchReport(member, record, report, loadingText, &error)) {
      // ReleaseFetch follows FetchReport on both paths, after a failed fetch as well as after the
      // step.
      ReleaseFetch();
      // A download the stop ended ends the walk as a stop between reports.
      return error == ECANCELED && IsStopRequested() ? 1 : 0;
    }
    // The second argument is true for the last item of the list. The report is valid for the step
    // only while the fetch is held, so the step must be done with it when it returns.
    const int next = step(record, item->GetNext() == nullptr);
    ReleaseFetch();
    if (next == kFetchFail) return 0;
    // kFetchQuit leaves before the progress is updated; kFetchStopped still counts this report as
    // done and leaves below.
    if (next == kFetchQuit) break;
    if (listProgress && !m_userProgress) SetListProgress(number, count);
    if (next == kFetchStopped || PollStop()) break;
  }
  return 1;
}

// Summary report --------------------------------------------------------------

template <typename Writer>
int KVX_SizeReportProcess::SaveSummary(Writer* writer, const char* member, int json, int pdf) {
  // With nothrow a lack of memory gives null, which the check below turns into a normal failure.
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!writer->IsValid() || !report) {
    Fail(member, "cannot init summary report object");
    return 0;
  }
  SetStatusStringEx("Processing Reports");
  if (!PrepareFetch(member, "cannot access temp directory")) return 0;
  int initialised;
  // The writers differ in their signatures, so the choice is made at compile time and the branches
  // that do not fit are not instantiated. The PDF writer gets no file name yet because SaveReport
  // takes it at the end, and the JSON writer gets the report list here in place of the index call
  // below.
  if constexpr (std::is_same_v<Writer, KVX_SizeReportSummaryPdf>)
    initialised = writer->Init(kSummaryTitle, m_chartFlags, m_days);
  else if constexpr (std::is_same_v<Writer, KVX_SizeReportSummaryJson>)
    initialised = writer->Init(m_fileName, kSummaryTitle, m_chartFlags, m_days, m_reportList);
  else
    initialised = writer->Init(m_fileName, kSummaryTitle, m_chartFlags, m_days);
  if (!initialised) {
    Fail(member, "cannot init summary report object");
    return 0;
  }
  if constexpr (!std::is_same_v<Writer, KVX_SizeReportSummaryJson>) {
    if (!writer->AddReportIndex(m_reportList)) {
      Fail(member, "cannot add report index");
      return 0;
    }
  }
  (void)json;
  KVX_SizeReport* current = report.get();
  const int walked = FetchEach(member, current, "Loading Report File", true, [&](KVX_SizeReportInfo*, bool last) {
    // Owner names are looked up only if the user charts are wanted and the report brings none. If
    // that fails, kFetchQuit ends the walk without an error, and the summary is still finished
    // with the reports added so far.
    if ((m_chartFlags & KVX_CHART_FLAGS_USERS) != 0 && current->GetShowUsers() == 0 && !LoadUsersFor(current))
      return kFetchQuit;
    SetStatusStringEx("Processing Report");
    (void)last;
    // The JSON writer is also told whether this is the last report: for three reports it gets 0, 0
    // and 1.
    int added;
    if constexpr (std::is_same_v<Writer, KVX_SizeReportSummaryJson>)
      added = writer->AddReport(current, last ? 1 : 0);
    else
      added = writer->AddReport(current);
    return added ? kFetchNext : kFetchFail;
  });
  if (!walked) return 0;
  if constexpr (std::is_same_v<Writer, KVX_SizeReportSummaryPdf>) {
    (void)pdf;
    // The PDF is written to its file here in one go; the other writers have had the file name
    // since Init and are closed instead.
    if (!writer->SaveReport(m_fileName)) {
      Fail(member, "cannot save summary report file - %s", m_fileName);
      return 0;
    }
  } else {
    if (!writer->Close()) {
      Fail(member, "cannot close summary report file - %s", m_fileName);
      return 0;
    }
  }
  return 1;
}

int KVX_SizeReportProcess::DoSaveSummaryReport() {
  KVX_Event* stop = GetStopEvent();
  // The class name changes nothing but the member name under which Excel failures are logged.
  const bool worker = strcmp(m_className, "KVX_SizeReportWorker") == 0;
  switch (m_reportFormat) {
    case 0: {
      KVX_SizeReportSummaryHtml writer(m_config, m_user, m_options, stop);
      return SaveSummary(&writer, "DoSaveSummaryReport", 0, 0);
    }
    case 1: {
      KVX_SizeReportSummaryText writer(m_config, m_user, m_options, stop);
      return SaveSummary(&writer, "DoSaveSummaryReportText", 0, 0);
    }
    case 2: {
      KVX_SizeReportSummaryCsv writer(m_config, m_user, m_options, stop);
      return SaveSummary(&writer, "DoSaveSummaryReportCsv", 0, 0);
    }
    case 5: {
      KVX_SizeReportSummaryXml writer(m_config, m_user, m_options, stop);
      return SaveSummary(&writer, "DoSaveSummaryReportXml", 0, 0);
    }
    case 6: {
      KVX_SizeReportSummaryPdf writer(m_config, m_user, m_options, stop);
      return SaveSummary(&writer, "DoSaveSummaryReport", 0, 1);
    }
    case 9: {
      KVX_SizeReportSummaryExcel writer(m_config, m_user, m_options, stop);
      return SaveSummary(&writer, worker ? "DoSaveSummaryReportExcel" : "DoSaveSummaryReport", 0, 0);
    }
    case 14: {
      KVX_SizeReportSummaryJson writer(m_config, m_user, m_options, stop);
      return SaveSummary(&writer, "DoSaveSummaryReportJson", 1, 0);
    }
    default:
      Fail("DoSaveSummaryReport", "invalid summary report format - %" PRIu32, m_reportFormat);
      return 0;
  }
}

// Classification ----------------------------------------------------------------

int KVX_SizeReportProcess::DoClassifyReports() {
  const char* member = "DoClassifyReports";
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report) return 0;
  SetStatusStringEx("Processing Reports");
  if (!PrepareFetch(member, "cannot get temp directory")) return 0;
  KVX_SizeReport* current = report.get();
  return FetchEach(member, current, "Loading Report File", true, [&](KVX_SizeReportInfo*, bool) {
    // Classifying by user needs owner names, so they are loaded first when the report has none. If
    // that fails, the walk ends without an error and the reports classified so far stay in the
    // classifier.
    if (m_clsMode == KVX_CLS_MODE_USER && current->GetShowUsers() == 0 && !LoadUsersFor(current)) return kFetchQuit;
    SetStatusStringEx("Classifying Files");
    // The classifier is not cleared between reports, so its categories build up over the list.
    m_classifier->DoClassify(current, m_clsMode, 0, m_ruleList, nullptr);
    return kFetchNext;
  });
}

// Consolidated report -----------------------------------------------------------

int KVX_SizeReportProcess::DoSaveConsReport() {
  const char* member = "DoSaveConsReport";
  KVX_SizeConsReport cons(m_config, m_user, m_options);
  cons.SetReportTitle(m_reportTitle);
  cons.SetMaxCategories(m_maxCategories);
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report || !cons.IsValid()) return 0;
  SetStatusStringEx("Processing Reports");
  if (!PrepareFetch(member, "cannot get temp directory")) return 0;
  const uint32_t count = m_reportList->Count();
  // Without modes steps is 0. The step loop then does not run, and the division for the progress
  // is skipped.
  const uint32_t modeCount = m_clsModes != nullptr ? m_clsModes->Count() : 0;
  const uint64_t steps = static_cast<uint64_t>(count) * modeCount;
  uint64_t done = 0;
  KVX_SizeReport* current = report.get();
  // Progress counts report and mode steps, not reports.
  const int walked = FetchEach(member, current, "Loading Report File", false, [&](KVX_SizeReportInfo* record, bool) {
    SetStatusStringEx("Processing Report");
    for (auto* mode = m_clsModes != nullptr ? m_clsModes->GetHead() : nullptr; mode != nullptr;
         mode = mode->GetNext()) {
      const uint32_t code = mode->GetPayload();
      // Leaves just the mode loop: the remaining modes of this report are skipped and the walk
      // goes on with the next report.
      if (code == KVX_CLS_MODE_USER && current->GetShowUsers() == 0 && !LoadUsersFor(current)) break;
      SetStatusStringEx("Classifying Files By %s", KVP_GetClsModeDescription(code));
      if (!cons.ProcessReport(record, current, code)) {
        Fail(member, "Cannot process report %" PRIu32 ", mode %" PRIu32, record->GetReportId(), code);
        return kFetchFail;
      }
      ++done;
      // 4 reports with 3 modes make 12 steps, so after 5 of them the progress is 500 / 12 = 41.
      if (!m_userProgress && steps != 0) m_progress.store(static_cast<uint32_t>(done * 100 / steps));
      // Polled after each mode, so a stop need not wait until the whole report is classified.
      if (PollStop()) return kFetchStopped;
    }
    return kFetchNext;
  });
  if (!walked) return 0;
  // Also reached after a stop, since FetchEach returns 1 for it; the file then holds what was
  // processed until then.
  SetStatusStringEx("Saving Report");
  if (!cons.Save(m_fileName, m_reportFormat)) {
    Fail(member, "cannot save report file - %s", m_fileName);
    return 0;
  }
  return 1;
}

// Chart list ------------------------------------------------------------------

int KVX_SizeReportProcess::DoBuildChartList() {
  const char* member = "DoBuildChartList";
  KVX_SizeClassifier classifier(m_config, m_user, m_options, nullptr);
  if (m_report == nullptr) {
    Fail(member, "disk space analysis report is not set");
    return 0;
  }
  if (m_clsModes == nullptr) {
    Fail(member, "CLS list is not set");
    return 0;
  }
  if (m_chartList == nullptr) {
    Fail(member, "chart list is not set");
    return 0;
  }
  // Set and not added, because this works on the one report it was given and does not walk a list.
  SetTotals(m_report->GetTotalFiles(), m_report->GetTotalSpace());
  if (!classifier.Init()) {
    Fail(member, "cannot init classifier");
    return 0;
  }
  KVX_SizeReport* report = m_report;
  const uint32_t count = m_clsModes->Count();
  uint32_t done = 0;
  for (auto* item = m_clsModes->GetHead(); item != nullptr; item = item->GetNext()) {
    const uint32_t mode = item->GetPayload();
    // One classifier serves the modes in turn, so the categories of the previous mode must go
    // first.
    classifier.ClearAll();
    if (mode == KVX_CLS_MODE_USER && report->GetShowUsers() == 0 && !LoadUsersFor(report)) break;
    const char* description = KVP_GetClsModeDescription(mode);
    SetStatusStringEx("Classifying Files By %s", description);
    if (KVP_GetClsModeChartType(mode) == 1) {
      classifier.SetBuildShortNames(1);
      classifier.SetPreBuildCategories(1);
      // These modes get a window of years that ends with the current one: in 2024 it runs from
      // 2009 to 2024, which is 16 years. The test on 15 keeps the lower end from falling below
      // zero.
      if (mode >= 117 && mode <= 119) {
        tagKVX_DATE today{};
        KVX_GetCurrentDate(&today);
        classifier.SetMinYear(today.year >= 15 ? today.year - 15 : 0);
        classifier.SetMaxYear(today.year);
      }
    } else {
      // Switched off explicitly, as an earlier mode in the list may have switched both on.
      classifier.SetBuildShortNames(0);
      classifier.SetPreBuildCategories(0);
    }
    if (!classifier.DoClassify(report, mode, 0, nullptr, nullptr)) return 0;
    // A mode without categories adds no chart and is not an error. Otherwise it adds two from the
    // same categories, told apart by the argument 0 for disk space and 1 for the number of files.
    if (classifier.GetCatCount() != 0) {
      char title[KVX_NAME_SIZE];
      snprintf(title, sizeof title, "Disk Space Usage Per %s", description);
      if (!m_chartList->AddChart(mode, title, report->GetDate(), report->GetTime(), report->GetHostName(), title,
                                 classifier.GetCatReport(), description, 0, "Disk Space Usage"))
        return 0;
      snprintf(title, sizeof title, "Number of Files Per %s", description);
      if (!m_chartList->AddChart(mode, title, report->GetDate(), report->GetTime(), report->GetHostName(), title,
                                 classifier.GetCatReport(), description, 1, "Number Of Files"))
        return 0;
    }
    ++done;
    if (!m_userProgress) SetListProgress(done, count);
    if (PollStop()) break;
  }
  // Also set when the loop ended early through a stop or missing owner names; the charts added
  // before remain and the result is still 1.
  m_progress.store(100);
  return 1;
}

// Top lists and file search ----------------------------------------------------

int KVX_SizeReportProcess::DoBuildTopDirList() {
  const char* member = "DoBuildTopDirList";
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report) return 0;
  SetStatusStringEx("Processing Reports");
  if (!PrepareFetch(member, "cannot access temp directory")) return 0;
  KVX_SizeReport* current = report.get();
  const int walked = FetchEach(member, current, "Loading Report File", true, [&](KVX_SizeReportInfo*, bool) {
    SetStatusStringEx("Processing Report");
    m_dirList->DoProcessReport(current, nullptr);
    return kFetchNext;
  });
  if (!walked) return 0;
  // Done once over the finished list, after the walk, and skipped when the walk failed.
  m_dirList->DoUpdateUserNames();
  return 1;
}

int KVX_SizeReportProcess::DoBuildTopFileList() {
  const char* member = "DoBuildTopFileList";
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report) return 0;
  SetStatusStringEx("Processing Reports");
  if (!PrepareFetch(member, "cannot access temp directory")) return 0;
  KVX_SizeReport* current = report.get();
  return FetchEach(member, current, "Loading Report File", true, [&](KVX_SizeReportInfo*, bool) {
    SetStatusStringEx("Processing Report");
    // The stop event goes along so that a stop can take effect inside a large report and not just
    // between two.
    m_fileListTop->DoProcessReport(current, current->GetSizeTree(), 0, nullptr, GetStopEvent());
    return kFetchNext;
  });
}

int KVX_SizeReportProcess::DoSearchFiles() {
  const char* member = "DoSearchFiles";
  std::unique_ptr<KVX_SizeReport> report(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
  if (!report) return 0;
  if (!PrepareFetch(member, "cannot get temp directory")) return 0;
  SetStatusStringEx("Processing Reports");
  uint64_t searchTime = 0;
  KVX_SizeReport* current = report.get();
  const int walked = FetchEach(member, current, "Loading Report File", true, [&](KVX_SizeReportInfo*, bool) {
    SetStatusStringEx("Processing Report");
    bool stopped = false;
    KVX_List<KVX_SizeTree*> roots;
    roots.AddItemToTail(current->GetSizeTree());
    KVX_SizeFinder finder(m_config, m_user, m_options);
    // A search that does not start leaves this report out; the walk goes on with the next.
    if (finder.StartSearch(current, &roots, m_searchCommand, m_searchReport)) {
      while (finder.GetProcessStatus() == 11) {
        // Serves as the pause between two looks at the finder's status as well as the check for a
        // stop.
        if (PollStop()) {
          stopped = true;
          break;
        }
      }
      // Called whether the search ended by itself or was broken off, before its time is read and
      // before finder and roots go out of scope.
      finder.StopAll();
      KVP_Command::AddInputs(m_searchCommand->GetInputs(), current->GetInputs());
      // Adds up the time of the searches alone, so loading the reports does not lower the rate
      // shown below.
      searchTime += finder.GetProcessTime();
    }
    return stopped ? kFetchStopped : kFetchNext;
  });
  if (!walked) return 0;
  SetStatusStringEx("Updating Report");
  const uint32_t files = m_totalFiles.load();
  m_searchReport->SetTotalFiles(files);
  m_searchReport->SetTotalSpace(m_totalSpace.load());
  m_searchReport->SetProcessTime(searchTime);
  // A search quicker than a millisecond has no rate to show.
  m_searchReport->SetFilesPerSec(searchTime == 0 ? 0.0 : files / (static_cast<double>(searchTime) / 1000.0));
  return 1;
}

// Owner names -------------------------------------------------------------------

int KVX_SizeReportProcess::DoLoadUsers() {
  if (m_report == nullptr) return 0;
  m_totalFiles.store(m_report->GetTotalFiles());
  // Lives on this stack frame, so m_userLoader may point to it only between the two locked blocks.
  KVX_SizeUserLoader lookup(m_className, m_report, GetStopEvent());
  {
    std::lock_guard<std::mutex> lock(m_userLock);
    m_userLoader = &lookup;
  }
  // Runs outside the lock, so GetProgress can take it and ask the loader meanwhile.
  const int result = lookup.DoLoadUsers();
  {
    std::lock_guard<std::mutex> lock(m_userLock);
    m_userLoader = nullptr;
  }
  // Keeps the last figure of the loader, as GetProgress reads m_progress again once the pointer is
  // gone.
  m_progress.store(lookup.GetProgress());
  m_userFileCount.store(lookup.GetUserNameFiles());
  return result;
}
