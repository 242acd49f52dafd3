/*
 * Builds a small file tree in a temporary folder, scans it with the real engine and keeps the
 * report for tests to query. The constructor fixes the reference time first, because each file's
 * access and modification times are counted back from it, and then hands over to Build(). Build()
 * makes the entries row by row from a table, runs the scan to its end, checks the file count and
 * adds the custom rule lists. The first step that fails leaves its reason in m_error and stops the
 * rest, so a test has to look at Error() before it uses the report.
 */
#include "tests/common/cls_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "libplinth/KVX_Time.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_SearchRuleExt.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "libqvmodel/rules/KVX_SearchRuleTime.h"
#include "libtrestle/scan/KVX_SizeManager.h"
#include "tests/common/scan_fixture.h"

// The order matters, not the numbers. With fewer than 18 values this would still compile and end
// in zeros.
const uint32_t QvClsFixture::kModes[18] = {100, 102, 104, 105, 106, 107, 108, 109, 117,
                                           118, 119, 121, 122, 123, 115, 113, 103, 101};

namespace {

// One row of the tree. Links and fifos ignore size, and a link ignores mode too.
struct Spec {
  const char* path;  // below the root
  char kind;         // 'f' file, 'l' symbolic link, 'p' fifo
  uint64_t size;     // bytes of a file; past 64 KB the file is sparse
  // A negative count lies after the reference date: -1 is the following day, which gives the tree
  // its entries from the future.
  int mtimeDays;     // days before the reference date, at mtimeHour
  int mtimeHour;
  int atimeDays;
  int atimeHour;
  mode_t mode;
  bool nobody;  // owned by uid and gid 65534 when run as root
};

// Every size class, ages from the future to years back, several months,
// years and hours, two files in most categories.
const Spec kSpecs[] = {
    {"report.txt", 'f', 1023, 0, 8, 1, 23, 0644, false},
    {"notes.txt", 'f', 1, 0, 8, 3, 7, 0644, true},
    {"photo.JPG", 'f', 1024, 1, 0, 2, 0, 0644, false},
    {"song.mp3", 'f', 102399, 7, 7, 8, 7, 0644, true},
    {"movie.mkv", 'f', 102400, 8, 23, 30, 8, 0644, false},
    {"backup.tar.gz", 'f', 10485760, 30, 12, 31, 12, 0644, false},
    {"noext", 'f', 0, 31, 13, 90, 13, 0644, false},
    {".hidden", 'f', 5000, 90, 14, 91, 14, 0644, true},
    {"disc.iso", 'f', 104857600, 365, 15, 364, 15, 0644, false},
    {"huge.img", 'f', 1073741824, 366, 16, 730, 16, 0644, false},
    {"sub/readonly.pdf", 'f', 5, 730, 17, 731, 17, 0444, false},
    {"sub/link", 'l', 0, 731, 18, -1, 18, 0, false},
    {"sub/fifo", 'p', 0, -1, 9, 0, 9, 0644, false},
    {"sub/code.cpp", 'f', 3000, 4000, 10, 5, 10, 0644, true},
    {"sub/deep/old.log", 'f', 12, 5000, 11, 4000, 11, 0600, false},
    {"sub/deep/data.DAT", 'f', 77, 14, 2, 15, 3, 0644, true},
};

// Absolute time of the local date `days` before the reference's, at
// hour:minute:second.
uint64_t DaysAgo(uint64_t ref, int days, int hour, int minute = 30, int second = 0) {
  const time_t now = static_cast<time_t>(KVX_AbsTimeToUnix(ref));
  struct tm parts = {};
  localtime_r(&now, &parts);
  // The day may drop to zero or below; mktime() carries it into earlier months and years. On the
  // 15th, 31 days back gives day -16, which becomes a date in the month before.
  parts.tm_mday -= days;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // Lets mktime() decide whether summer time holds on the target date. The flag of the reference
  // date would shift the hour for files on the other side of a clock change.
  parts.tm_isdst = -1;
  return KVX_UnixToAbsTime(static_cast<int64_t>(mktime(&parts)), 0);
}

std::string Errno(const std::string& what) { return what + ": " + strerror(errno); }

}  // namespace

// A run at 23:55 takes the date of 00:05, so m_ref becomes 23:59:59 of the next day. A file set to
// 1 day back at hour 0 then gets 00:30:00 and is 1 day and 23:29:59 old, unless the clocks change
// in between.
QvClsFixture::QvClsFixture() {
  // The last second of the local day ten minutes from now: after the files
  // are made, so their creation is not in the future, and after every hour
  // of its own day, so the files set to today keep their ages whatever the
  // hour the tests run at.
  m_ref = DaysAgo(KVX_GetAbsTime() + 600 * KVX_ABS_TIME_PER_SECOND, 0, 23, 59, 59);
  m_dir = std::make_unique<QvScanTempDir>();
  m_root = m_dir->Path() + "/tree";
  m_factory = std::make_unique<KVX_SearchRuleFactory>(nullptr, 1);
  m_custom = std::make_unique<KVX_SearchRuleSet>(nullptr);
  if (!Build() && m_error.empty()) m_error = "cannot build the tree";
}

// Defined here because the header only declares the held types, and unique_ptr needs them complete
// to delete them. Members go in reverse order of declaration: the rule set before its factory, the
// temporary folder last.
QvClsFixture::~QvClsFixture() = default;

KVX_SizeReport* QvClsFixture::Report() { return m_engine ? m_engine->GetSizeReport() : nullptr; }

// Null until the scan has made a report that holds a node for the root; Build() uses this as a
// check.
KVX_SizeTree* QvClsFixture::Input() {
  KVX_SizeTree* node = nullptr;
  return Report() != nullptr && Report()->GetDirectory(m_root.c_str(), &node) ? node : nullptr;
}

// Returns 1 when all is ready, else 0. The failing returns use the comma operator: they set
// m_error first and then yield 0.
int QvClsFixture::Build() {
  // Parents come before children; the empty entry makes the root itself.
  for (const char* sub : {"", "/sub", "/sub/deep"})
    if (mkdir((m_root + sub).c_str(), 0755) != 0) return m_error = Errno("mkdir " + m_root + sub), 0;
  const bool root = geteuid() == 0;
  for (const Spec& spec : kSpecs) {
    const std::string path = m_root + "/" + spec.path;
    if (spec.kind == 'l') {
      if (symlink("../report.txt", path.c_str()) != 0) return m_error = Errno("symlink " + path), 0;
    } else if (spec.kind == 'p') {
      if (mkfifo(path.c_str(), spec.mode) != 0) return m_error = Errno("mkfifo " + path), 0;
    } else {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return m_error = Errno("open " + path), 0;
      bool written = true;
      // Small files get real bytes; a larger one is only extended, so the 1 GB huge.img takes
      // hardly any disk space. An empty file passes too: writing 0 bytes returns 0.
      if (spec.size <= 65536) {
        const std::string bytes(spec.size, 'q');
        written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      } else {
        written = ftruncate(fd, static_cast<off_t>(spec.size)) == 0;
      }
      close(fd);
      if (!written) return m_error = Errno("write " + path), 0;
      // Set apart from open(), whose mode the umask would narrow, and after the content is in
      // place.
      if (chmod(path.c_str(), spec.mode) != 0) return m_error = Errno("chmod " + path), 0;
    }
    if (spec.nobody && root && lchown(path.c_str(), 65534, 65534) != 0) return m_error = Errno("chown " + path), 0;
    // Times come last, since writing the content would reset the modification time. Index 0 is
    // access, index 1 modification. The no-follow flag dates the link itself; without it sub/link
    // would change report.txt.
    struct timespec times[2];
    uint32_t ns = 0;
    times[0].tv_sec = KVX_AbsTimeToUnix(DaysAgo(m_ref, spec.atimeDays, spec.atimeHour), &ns);
    times[0].tv_nsec = ns;
    times[1].tv_sec = KVX_AbsTimeToUnix(DaysAgo(m_ref, spec.mtimeDays, spec.mtimeHour), &ns);
    times[1].tv_nsec = ns;
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return m_error = Errno("utimensat " + path), 0;
    // Links and fifos count as well, so the scan has to report all 16 rows as files.
    ++m_files;
  }

  // One scanner thread: entries in directory order. Owners stay numbers.
  m_engine = std::make_unique<KVX_SizeManager>(nullptr, nullptr, nullptr);
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(m_root.c_str());
  command.SetMaxScanThreads(1);
  command.SetShowUsers(0);
  if (!m_engine->Init(&command) || !m_engine->StartProcess()) return m_error = "the scan did not start", 0;
  m_engine->Wait(KVX_INFINITE);
  if (m_engine->GetProcessStatus() != 1) return m_error = "the scan failed", 0;
  if (Input() == nullptr) return m_error = "the report has no node of " + m_root, 0;
  if (Input()->GetTotalFiles() != m_files) return m_error = "the scan counted other files", 0;

  // Makes a rule of the given type, lets fill set it up and adds it as a named list. The rule is
  // destroyed whether or not the add succeeded. fill casts without a check, so the type passed has
  // to match the class it casts to.
  auto add = [this](const char* name, uint32_t type, auto fill) {
    KVX_SearchRule* rule = nullptr;
    if (!m_factory->CreateRule(type, &rule)) return 0;
    fill(rule);
    const int added = m_custom->AddRuleList(name, m_factory.get(), rule);
    rule->Destroy();
    return added;
  };
  if (!add("Text Files", KVX_RULE_EXTENSION,
           [](KVX_SearchRule* rule) { static_cast<KVX_SearchRuleExt*>(rule)->SetExtData("txt log"); }) ||
      !add("Big Files", KVX_RULE_SIZE,
           [](KVX_SearchRule* rule) {
             auto* size = static_cast<KVX_SearchRuleSize*>(rule);
             // Value 1 in unit 2 is the 1 MB limit: the 10485760 bytes of backup.tar.gz are over
             // it, the 102400 of movie.mkv are not.
             size->SetOperator(KVX_OP_GT);
             size->SetValue(1);
             size->SetUnit(2);
           }) ||
      !add("Old Files", KVX_RULE_MODIFICATION_AGE, [](KVX_SearchRule* rule) {
        auto* age = static_cast<KVX_SearchRuleTime*>(rule);
        age->SetOperator(KVX_OP_GT);
        // The table has rows at 365 and 366 days, right around this limit.
        age->SetValue(365);
        age->SetUnit(0);
      }))
    return m_error = "cannot build the custom rule lists", 0;
  return 1;
}
