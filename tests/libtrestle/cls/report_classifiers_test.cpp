// The compression preview's and the search's classifiers: for every mode
// they name, the categories hold what a count made here from each file's
// own values says; a stop mid-run joins the thread.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/rule_testkit.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SearchReport.h"
#include "libtrestle/fileops/KVX_PZipClassifier.h"
#include "libtrestle/cls/KVX_SearchClassifier.h"
#include "libtrestle/fileops/KVX_PZipReport.h"

namespace {

// Compares two classifiers that work in a thread of their own with a count made independently
// here. Each fixture fills a report and keeps the same values in its files list; ClassifyReport
// starts a run, Wait must return before anything is read, and the categories then go into a Counts
// map that is compared with the one Expected builds through NamesOf. The fixed zone and host name
// keep the expected names the same on every machine. The last two tests cover owners behind a link
// and a stop in the middle of a run.
const char* const kTz = "CET-1CEST,M3.5.0,M10.5.0/3";
const char* const kPrefix[] = {"Created", "Last Modified", "Last Accessed"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Totals of one category. The search has no compressed sizes, so compressed and saved stay 0 there
// and one comparison serves both classifiers.
struct Count {
  uint32_t files = 0;
  uint64_t space = 0;
  uint64_t compressed = 0;
  uint64_t saved = 0;
  bool operator==(const Count& o) const {
    return files == o.files && space == o.space && compressed == o.compressed && saved == o.saved;
  }
};
// Keyed by category name, so comparing two maps ignores the order in which a classifier lists its
// categories.
typedef std::map<std::string, Count> Counts;
// GoogleTest prints a failed comparison through this operator; without it the counts would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const Count& c) {
  return out << "{" << c.files << ", " << c.space << ", " << c.compressed << ", " << c.saved << "}";
}

// One file as the test knows it: dates as Unix seconds.
struct File {
  std::string path;
  uint64_t size;
  // Left at 0 for search results; in the preview it may exceed size, and then nothing is saved.
  uint64_t compressed;
  time_t dates[3];  // creation, modification, access
  uint32_t attributes;
  // Empty means that no owner is recorded, which NamesOf expects under "Unknown".
  std::string owner;
  std::string group;
};

std::string Upper(std::string text) {
  // toupper is defined only for unsigned char values and EOF, and a plain char above 127 may be
  // negative, hence the inner cast.
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// Upper bounds are exclusive: 1023 bytes are still tiny, 1024 are small and 102400 are
// medium-sized. The largest test file has 20000000 bytes, so the last name needs no upper check.
std::string SizeName(uint64_t size) {
  if (size == 0) return "Zero-Length Files";
  if (size < 1024) return "Tiny Files (1 Byte ... 1 KB)";
  if (size < 102400) return "Small Files (1 KB ... 100 KB)";
  if (size < 10485760) return "Medium-Sized Files (100 KB ... 10 MB)";
  return "Large Files (10 MB ... 100 MB)";
}

// Formats in the process's zone, which the fixtures set before any call. The longest text asked
// for, an hour range such as "15:00 - 15:59", fits easily in the 64 bytes.
std::string Local(time_t t, const char* format) {
  struct tm tm = {};
  localtime_r(&t, &tm);
  char text[64];
  strftime(text, sizeof(text), format, &tm);
  return text;
}

// The categories a file belongs to by mode, worked out from its values; an
// empty list for a file the mode leaves out. The date modes that depend on
// today's date are given only for files years old.
std::vector<std::string> NamesOf(uint32_t mode, const File& f, const std::string& host) {
  const std::string name = f.path.substr(f.path.rfind('/') + 1);
  const std::string dir = f.path.substr(0, f.path.rfind('/'));
  // Index into dates and kPrefix: 0 creation, 1 modification, 2 access. Modes 104 to 112 come in
  // groups of three, so 108 gives (108 - 104) % 3 = 1, while 117 to 119 and 121 to 123 count from
  // their own start. Modes without a date get 0 and do not use it.
  const uint32_t kind = mode >= 104 && mode <= 112 ? (mode - 104) % 3 : mode >= 117 && mode <= 119 ? mode - 117
                      : mode >= 121 && mode <= 123 ? mode - 121 : 0;
  const time_t date = f.dates[kind];
  switch (mode) {
    case 100: {
      const size_t dot = name.rfind('.');
      // A dot in front marks a hidden name and not an extension. Upper case puts a.txt and b.TXT
      // together under TXT.
      return {dot == std::string::npos || dot == 0 ? "NOEXT" : Upper(name.substr(dot + 1))};
    }
    case 102: return {SizeName(f.size)};
    case 103: return {f.owner.empty() ? "Unknown" : f.owner};
    // The one answer given here holds only for dates over two years old, which is why the
    // preview's test leaves mode 104 out of this comparison.
    case 104: case 105: case 106: return {std::string(kPrefix[kind]) + " More Than 2 Years Ago"};
    case 107: case 108: case 109: {
      struct tm tm = {};
      localtime_r(&date, &tm);
      // tm_mon counts from 0 and tm_year from 1900: 1560000000, a day in June 2019, becomes
      // "Created Jun-2019".
      return {std::string(kPrefix[kind]) + " " + kMonths[tm.tm_mon] + "-" + std::to_string(tm.tm_year + 1900)};
    }
    // Old files belong to no day category, so the search expects an empty map and totals of 0 for
    // these modes.
    case 110: case 111: case 112: return {};
    // A file counts once under each attribute it has: c.pdf with 0x21 is both Read-Only and
    // Archive, while README with 0 appears nowhere. The search's totals for this mode therefore
    // count memberships, not files.
    case 115: {
      std::vector<std::string> names;
      if (f.attributes & 0x1) names.push_back("Read-Only");
      if (f.attributes & 0x2) names.push_back("Hidden");
      if (f.attributes & 0x20) names.push_back("Archive");
      return names;
    }
    case 116: case 134: return {dir};
    case 117: case 118: case 119: return {std::string(kPrefix[kind]) + " " + Local(date, "%Y")};
    case 121: case 122: case 123:
      // The hour is local: 1560000000 is 13:20 UTC and 15:20 in the summer time of kTz, which
      // gives "Created at 15:00 - 15:59".
      return {std::string(kPrefix[kind]) + " at " + Local(date, "%H:00 - %H:59")};
    case 124: return {f.group.empty() ? "Unknown" : f.group};
    case 125: {
      if (f.owner.empty()) return {"Unknown"};
      const size_t slash = f.owner.find('\\');
      if (slash != std::string::npos && slash != 0) return {f.owner.substr(0, slash)};
      const size_t at = f.owner.rfind('@');
      if (at != std::string::npos && at + 1 < f.owner.size()) return {f.owner.substr(at + 1)};
      return {host};
    }
    // Unlike owners, group names are not split; a file with a named group is always expected under
    // the host.
    case 126: return {f.group.empty() ? "Unknown" : host};
    case 133: return {host};
    // A mode without a case expects no categories, so its comparison fails as soon as the
    // classifier makes one.
    default: return {};
  }
}

// Adds each file once under every name NamesOf gives for it, so a file may count in several
// categories or in none.
Counts Expected(uint32_t mode, const std::vector<File>& files, const std::string& host, bool withCompressed) {
  Counts counts;
  for (const File& f : files)
    for (const std::string& name : NamesOf(mode, f, host)) {
      // The first use of a name creates a zeroed entry, so the map holds only names that some file
      // has; an empty extra category from a classifier would fail the comparison.
      Count& c = counts[name];
      ++c.files;
      c.space += f.size;
      if (!withCompressed) continue;
      c.compressed += f.compressed;
      // The sizes are unsigned, so a file that grows must be caught first: b.TXT goes from 2000 to
      // 2100 bytes and adds 0 instead of wrapping round to a huge number.
      c.saved += f.size > f.compressed ? f.size - f.compressed : 0;
    }
  return counts;
}

// The modes each classifier names ("Category" is no mode of its own).
std::vector<uint32_t> NamedModes(const char* (*name)(uint32_t)) {
  std::vector<uint32_t> modes;
  // The scan goes past 134, the highest mode NamesOf handles, so that a mode named beyond it is
  // picked up too.
  for (uint32_t mode = 100; mode <= 140; ++mode)
    if (strcmp(name(mode), "Category") != 0) modes.push_back(mode);
  return modes;
}

// Six results under two folders, all dated years back in a fixed zone.
class SearchClassifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held for the whole test, because NamesOf turns dates into local time and the classifier's
    // names must match it.
    tz = std::make_unique<RuleScopedTz>(kTz);
    report.SetHostName("alpha");
    // The three dates differ in year, month and local hour (15, 20 and 10), so taking one of a
    // file's dates for another shows in the names.
    const time_t d2019 = 1560000000, d2020 = 1590000000, d2021 = 1612345678;
    files = {
        {"/data/a.txt", 10, 0, {d2019, d2020, d2021}, 0x20, "DOM\\alice", ""},
        {"/data/b.TXT", 2000, 0, {d2020, d2020, d2020}, 0x1, "bob@corp.example", ""},
        {"/data/docs/c.pdf", 300000, 0, {d2021, d2019, d2020}, 0x21, "carol", ""},
        {"/data/docs/README", 0, 0, {d2019, d2019, d2019}, 0, "", ""},
        {"/srv/img/e.jpg", 50, 0, {d2020, d2021, d2019}, 0x2, "DOM\\alice", ""},
        {"/srv/img/f.jpg", 20000000, 0, {d2021, d2021, d2021}, 0x20, "carol", ""},
    };
    for (const File& f : files) {
      KVX_ConfigObj* node = report.GetResults()->AddConfigObj("Result");
      ASSERT_NE(node, nullptr);
      // The classifier finds a result's values by these field names. No group is stored, which is
      // why the files expect "Unknown" in modes 124 and 126.
      node->AddField("FullName", f.path.c_str(), 0);
      node->AddField("Size", f.size, 0);
      node->AddField("Created", KVX_UnixToAbsTime(f.dates[0], 0), 0);
      node->AddField("Modified", KVX_UnixToAbsTime(f.dates[1], 0), 0);
      node->AddField("Accessed", KVX_UnixToAbsTime(f.dates[2], 0), 0);
      node->AddField("Attributes", f.attributes, 0);
      node->AddField("UserName", f.owner.c_str(), 0);
    }
  }

  std::unique_ptr<RuleScopedTz> tz;
  KVX_SearchReport report;
  std::vector<File> files;
};

// A single classifier runs all modes in turn, so each run must also drop the categories of the run
// before; a leftover name would break the comparison.
TEST_F(SearchClassifierTest, EveryNamedModeCountsAsTheFilesSay) {
  const std::vector<uint32_t> modes = NamedModes(KVX_GetSearchClsModeName);
  // These are the modes NamesOf has a case for. Asserting their number makes a newly named mode
  // fail here, before it is compared with an empty expectation.
  ASSERT_EQ(modes.size(), 25u);
  uint32_t updates = 0;
  KVX_SearchClassifier classifier(nullptr, nullptr, nullptr);
  for (uint32_t mode : modes) {
    ASSERT_EQ(classifier.ClassifyReport(&report, mode), 1) << mode;
    classifier.Wait(KVX_INFINITE);
    ASSERT_EQ(classifier.GetProcessStatus(), 1u) << mode;
    // Each run must raise the id by exactly one, with the first run on a new classifier giving 1.
    EXPECT_EQ(classifier.GetUpdateId(), ++updates);
    Counts got;
    uint32_t files = 0;
    uint64_t space = 0;
    for (auto* item = classifier.GetCatReport()->GetCatList()->GetHead(); item != nullptr; item = item->GetNext()) {
      got[item->GetPayload()->name] = {item->GetPayload()->files, item->GetPayload()->space, 0, 0};
      files += item->GetPayload()->files;
      space += item->GetPayload()->space;
      EXPECT_EQ(classifier.GetCatHash()->Find(item->GetPayload()->name, nullptr), 1);
    }
    // The local counter files hides the fixture's list, so the list has to be reached through
    // this.
    EXPECT_EQ(got, Expected(mode, this->files, "alpha", false)) << mode << " " << classifier.GetClsModeDescription();
    // The map would merge two list entries of the same name, so comparing its size with the
    // classifier's count also catches duplicates.
    EXPECT_EQ(classifier.GetTotalCategories(), got.size()) << mode;
    EXPECT_EQ(classifier.GetTotalFiles(), files) << mode;
    EXPECT_EQ(classifier.GetTotalSpace(), space) << mode;
    // Counts the results read, not those placed in a category: it stays 6 in mode 110, where
    // GetTotalFiles is 0.
    EXPECT_EQ(classifier.GetReadyResultCount(), this->files.size());
  }
}

// Real files: dates, owner and group come from the disk; modification and
// access dates are set years back, creation is the status change time.
class PZipClassifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tz = std::make_unique<RuleScopedTz>(kTz);
    report.SetHostName("alpha");
    struct passwd* pw = getpwuid(geteuid());
    struct group* gr = getgrgid(getegid());
    // The files made below belong to the effective user and group of this process. An id without a
    // name is expected under its number.
    const std::string owner = pw != nullptr ? pw->pw_name : std::to_string(geteuid());
    const std::string group = gr != nullptr ? gr->gr_name : std::to_string(getegid());
    ASSERT_EQ(mkdir((dir.Path() + "/docs").c_str(), 0700), 0);
    const struct {
      const char* name;
      uint64_t size, compressed;
      time_t modified, accessed;
    } rows[] = {
        {"a.txt", 10, 4, 1560000000, 1590000000},    {"b.TXT", 2000, 2100, 1590000000, 1612345678},
        {"docs/c.pdf", 300000, 250000, 1612345678, 1560000000}, {"docs/README", 0, 0, 1560000000, 1560000000},
    };
    for (const auto& row : rows) {
      const std::string path = dir.Write(row.name, std::string(row.size, 'x'));
      // utimensat takes the access time first and the modification time second. The call has to
      // come after the write, which would move the modification time again.
      const struct timespec times[2] = {{row.accessed, 0}, {row.modified, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
      struct stat st = {};
      // Setting the dates itself changes the status time, so the value that stands for the
      // creation date can only be read after it.
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      files.push_back({path, row.size, row.compressed, {st.st_ctime, row.modified, row.accessed}, 0x20, owner, group});
      auto* file = new tagKVX_PZIP_FILE;
      file->path = path;
      file->size = row.size;
      file->compressed = row.compressed;
      ASSERT_EQ(report.AddFile(file, 100), 1);
    }
  }

  std::unique_ptr<RuleScopedTz> tz;
  RuleTempDir dir;
  KVX_PZipReport report;
  std::vector<File> files;
};

TEST_F(PZipClassifierTest, EveryNamedModeCountsSizesAndSavingsAsTheFilesSay) {
  const std::vector<uint32_t> modes = NamedModes(KVX_GetPZipClsModeName);
  ASSERT_EQ(modes.size(), 21u);
  KVX_PZipClassifier classifier(nullptr, nullptr, nullptr);
  for (uint32_t mode : modes) {
    ASSERT_EQ(classifier.ClassifyReport(&report, mode), 1) << mode;
    classifier.Wait(KVX_INFINITE);
    ASSERT_EQ(classifier.GetProcessStatus(), 1u) << mode;
    Counts got;
    for (const auto& category : classifier.GetCategories()) {
      got[category->name] = {category->files, category->space, category->compressed, category->saved};
      tagKVX_PZIP_CATEGORY* found = nullptr;
      ASSERT_EQ(classifier.GetCatHash()->Find(category->name.c_str(), &found), 1);
      // The hash must lead to the very record the list holds, not to a copy that could go out of
      // step with it.
      EXPECT_EQ(found, category.get());
    }
    EXPECT_EQ(classifier.GetTotalCategories(), got.size());
    EXPECT_EQ(classifier.GetTotalFiles(), files.size());
    // Here the totals cover the whole report in each mode, 10 + 2000 + 300000 + 0 bytes, where the
    // search's are the sums of its categories.
    EXPECT_EQ(classifier.GetTotalSpace(), 302010u);
    // Creation is the status change of today: its age and day depend on the clock.
    if (mode == 104 || mode == 110) {
      ASSERT_EQ(got.size(), 1u) << mode;
      // Only the sums can be fixed: 4 + 2100 + 250000 = 252104 bytes compressed and 6 + 0 + 50000
      // = 50006 saved. The difference of the two sizes is 49906, because the 100 bytes b.TXT grows
      // by are not taken off the savings.
      EXPECT_EQ(got.begin()->second, (Count{4, 302010, 252104, 50006})) << mode;
      continue;
    }
    EXPECT_EQ(got, Expected(mode, files, "alpha", true)) << mode << " " << classifier.GetClsModeDescription();
  }
}

// The preview names a file's owner as its folder is reached: a link another
// user made on the way is not followed, so a file of root's behind it lends
// the preview no owner (nobody's link in a shared folder, to root's 0700
// folder); a file reached plainly gives its own.
TEST(PZipClassifierOwners, NoOwnerIsReadThroughAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "makes a link of another user's: needs root";
  RuleTempDir dir;
  const std::string hidden = dir.Path() + "/hidden";
  const std::string shared = dir.Path() + "/shared";
  ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  // chmod ignores the umask and leaves the folder at exactly 0777, without the sticky bit. In a
  // sticky shared folder Linux itself may refuse to follow another user's link, and the test would
  // then not show that the classifier does.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  dir.Write("hidden/secret", "root's");
  ASSERT_EQ(symlink(hidden.c_str(), (shared + "/way").c_str()), 0);
  // lchown changes the link itself; chown would follow it and give away the hidden folder instead.
  ASSERT_EQ(lchown((shared + "/way").c_str(), 65534, 65534), 0);
  const std::string plain = dir.Write("shared/plain", "plain");
  ASSERT_EQ(chown(plain.c_str(), 65534, 65534), 0);
  KVX_PZipReport report;
  for (const std::string& path : {shared + "/way/secret", plain}) {
    auto* file = new tagKVX_PZIP_FILE;
    file->path = path;
    file->size = 6;
    ASSERT_EQ(report.AddFile(file, 100), 1);
  }
  KVX_PZipClassifier classifier(nullptr, nullptr, nullptr);
  ASSERT_EQ(classifier.ClassifyReport(&report, 103), 1);
  classifier.Wait(KVX_INFINITE);
  ASSERT_EQ(classifier.GetProcessStatus(), 1u);
  std::map<std::string, uint32_t> owners;
  for (const auto& category : classifier.GetCategories()) owners[category->name] = category->files;
  // The expected owner is looked up by id, since systems do not all give 65534 the same name.
  const struct passwd* nobody = getpwuid(65534);
  ASSERT_NE(nobody, nullptr);
  EXPECT_EQ(owners[nobody->pw_name], 1u);
  EXPECT_EQ(owners.count("root"), 0u) << "the owner of root's file behind the link was read";
}

// A stop while the thread works joins it at once and keeps no categories;
// the classifier then classifies afresh.
TEST(ReportClassifierStop, StopMidRunJoinsAndLeavesNoCategories) {
  KVX_SearchReport search;
  // The number of results makes it likely that the stop arrives while the thread still works; the
  // status check below accepts either outcome.
  for (uint32_t i = 0; i < 200000; ++i) {
    KVX_ConfigObj* node = search.GetResults()->AddConfigObj("Result");
    ASSERT_NE(node, nullptr);
    node->AddField("FullName", ("/nowhere/d" + std::to_string(i % 97) + "/f" + std::to_string(i) + ".x").c_str(), 0);
    node->AddField("Size", uint64_t{i}, 0);
  }
  KVX_SearchClassifier classifier(nullptr, nullptr, nullptr);
  ASSERT_EQ(classifier.ClassifyReport(&search, 100), 1);
  EXPECT_EQ(classifier.StopProcess(), 1);
  // Joined: nothing runs any more and a wait returns at once.
  EXPECT_EQ(classifier.Wait(0), KVX_WAIT_OK);
  // 10 is the status of a run that was stopped and 1 that of a finished one. Only a stopped run
  // has to be without categories.
  const uint32_t status = classifier.GetProcessStatus();
  EXPECT_TRUE(status == 10u || status == 1u) << status;  // a fast machine may finish first
  if (status == 10u) {
    EXPECT_EQ(classifier.GetTotalCategories(), 0u);
  }
  ASSERT_EQ(classifier.ClassifyReport(&search, 100), 1);
  classifier.Wait(KVX_INFINITE);
  EXPECT_EQ(classifier.GetProcessStatus(), 1u);
  // Exactly 200000: anything the stopped run had counted must not be added to the new one.
  EXPECT_EQ(classifier.GetTotalFiles(), 200000u);

  KVX_PZipReport pzip;
  for (uint32_t i = 0; i < 50000; ++i) {
    auto* file = new tagKVX_PZIP_FILE;
    file->path = "/nowhere/d" + std::to_string(i % 97) + "/f" + std::to_string(i);
    file->size = i;
    ASSERT_EQ(pzip.AddFile(file, 0xFFFFFFFF), 1);
  }
  KVX_PZipClassifier pclassifier(nullptr, nullptr, nullptr);
  // The same stop is tried on the preview's classifier, grouping by folder; i % 97 spreads the
  // files over 97 folders.
  ASSERT_EQ(pclassifier.ClassifyReport(&pzip, 116), 1);
  EXPECT_EQ(pclassifier.StopProcess(), 1);
  EXPECT_EQ(pclassifier.Wait(0), KVX_WAIT_OK);
  const uint32_t pstatus = pclassifier.GetProcessStatus();
  EXPECT_TRUE(pstatus == 10u || pstatus == 1u) << pstatus;
  if (pstatus == 10u) {
    EXPECT_EQ(pclassifier.GetTotalCategories(), 0u);
  }
}

}  // namespace
