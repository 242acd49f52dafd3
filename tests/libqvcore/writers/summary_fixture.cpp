/*
 * Supplies the summary writers' tests with reports, a temporary folder, a comparison with golden
 * files and a way to run shell commands. The fixture's constructor builds three reports as trees
 * through QvAddDir and QvAddFile; UpdateTotals has to follow the last addition to a tree, and the
 * totals are copied to the reports afterwards. Prepare then gives a writer a fixed clock and
 * machine, so that its output does not depend on when and where the test runs.
 */
#include "libqvcore/writers/summary_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libplinth/KVX_Time.h"
#include "libqvcore/writers/KVX_SizeReportSummary.h"

QvWriterDir::QvWriterDir() {
  // mkdtemp replaces the X characters in place, which is why it gets a writable string. If it
  // fails, m_path stays empty and the destructor removes nothing.
  std::string pattern = "/tmp/qvwriters-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

QvWriterDir::~QvWriterDir() {
  // The overload with an error code reports a failure instead of throwing, which a destructor must
  // not do.
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> QvWriterDir::List() const {
  std::vector<std::string> names;
  std::error_code ignored;
  // The iterator gives entries in no defined order, hence the sort below. A folder that cannot be
  // opened gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(m_path, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

KVX_SizeTree* QvAddDir(KVX_SizeReport* report, KVX_SizeTree* parent, const char* name) {
  // Three fixed and different times keep the output the same from day to day and let a mixed-up
  // date show.
  tagKVX_FILE_DATE dates{KVX_UnixToAbsTime(1600000000, 0), KVX_UnixToAbsTime(1650000000, 0),
                         KVX_UnixToAbsTime(1700000000, 0)};
  KVX_SizeTree* node = nullptr;
  report->AddTreeDir(parent, name, &dates, 0x10, 0, 0, &node);
  return node;
}

void QvAddFile(KVX_SizeReport* report, KVX_SizeTree* parent, const char* name, uint64_t size, uint32_t owner) {
  tagKVX_FILE_DATE dates{KVX_UnixToAbsTime(1600000000, 0), KVX_UnixToAbsTime(1650000000, 0),
                         KVX_UnixToAbsTime(1700000000, 0)};
  report->AddTreeFile(parent, name, size, &dates, 0x20, owner, 0);
}

QvSummaryFixture::QvSummaryFixture() {
  // tzset makes the C library read the changed TZ. Both come before the first report is made,
  // because NewReport turns times into date texts.
  setenv("TZ", "UTC", 1);
  tzset();
  config.SetProductPageUrl("https://www.quorvella.example/");
  // Report 1: host alpha, with every odd name.
  KVX_SizeReport* one = NewReport("alpha", "Disk C", "Weekly", KVX_UnixToAbsTime(1750000000, 0));
  KVX_SizeTree* data = QvAddDir(one, nullptr, "/srv/data");
  KVX_SizeTree* projects = QvAddDir(one, data, "Projects");
  QvAddFile(one, projects, "plan.txt", 4000);
  QvAddFile(one, projects, "notes.txt", 1000);
  QvAddFile(one, data, "Tom & Jerry's", 3000);
  QvAddFile(one, data, "a,b", 2000);
  QvAddFile(one, data, "<b>x", 1500);
  // The hex escape ends at "n", which is not a hex digit. A letter from a to f in that place would
  // be taken into the escape.
  QvAddFile(one, data, "bad\xFFname.bin", 500);
  QvAddDir(one, data, "empty");
  one->UpdateTotals();
  one->SetInputSignature("sig-data");
  // A free text that does not match the six files of the tree, so a test that finds it knows it
  // came from this field.
  one->GetResults()->AddField("Total Files", "1,234,567 Files", 0);
  // The sizes add up to 4000 + 1000 + 3000 + 2000 + 1500 + 500 = 12000 bytes, and 12000 / 1024 is
  // 11.72.
  one->GetResults()->AddField("Total Space", "11.72 KB", 0);
  // Report 2: host beta.
  KVX_SizeReport* two = NewReport("beta", "Projects: 2024/Q1", "Quarter \"Q1\"", KVX_UnixToAbsTime(1750100000, 0));
  KVX_SizeTree* home = QvAddDir(two, nullptr, "/home");
  QvAddFile(two, home, "photo.jpg", 7000);
  QvAddFile(two, home, "song.mp3", 2000);
  two->UpdateTotals();
  two->SetInputSignature("sig-home");
  two->GetResults()->AddField("Total Files", "2 Files", 0);
  // Report 3: host alpha again, another input, newer.
  KVX_SizeReport* three = NewReport("alpha", "Disk C", "Daily", KVX_UnixToAbsTime(1750200000, 0));
  KVX_SizeTree* logs = QvAddDir(three, nullptr, "/var/log");
  QvAddFile(three, logs, "syslog", 900);
  QvAddFile(three, logs, "kern.log", 100);
  three->UpdateTotals();
  three->SetInputSignature("sig-logs");
  // Comes after the last UpdateTotals because it copies finished totals from each tree to its
  // report. The list borrows its pointers from reports, which owns the objects.
  for (auto& report : reports) {
    report->SetTotalFiles(report->GetSizeTree()->GetTotalFiles());
    report->SetTotalSpace(report->GetSizeTree()->GetTotalSpace());
    list.AddItemToTail(report.get(), report->GetReportId());
  }
}

QvSummaryFixture::~QvSummaryFixture() = default;

KVX_SizeReport* QvSummaryFixture::NewReport(const char* host, const char* command, const char* title,
                                            uint64_t absTime) {
  reports.push_back(std::make_unique<KVX_SizeReport>(&config, &user, &options));
  KVX_SizeReport* report = reports.back().get();
  // The size is read after the push, so the first report gets id 1.
  report->SetReportId(static_cast<uint32_t>(reports.size()));
  report->SetHostName(host);
  report->SetCommandName(command);
  report->SetReportTitle(title);
  report->SetAbsTime(absTime);
  char date[64];
  char time[64];
  tagKVX_DATE d;
  tagKVX_TIME t;
  KVX_ConvertAbsTime(absTime, &d, &t);
  report->SetDate(KVX_FormatDateString(&d, 0, "-", date, sizeof(date)));
  report->SetTime(KVX_FormatTimeString(&t, time, sizeof(time)));
  return report;
}

void QvSummaryFixture::Prepare(KVX_SizeReportSummary* writer, int withCategories) {
  writer->SetFixedTime(KVX_UnixToAbsTime(kQvWriterNow, 0));
  writer->SetFixedMachine("testhost", "tester");
  // The values add up to 10000. The two "Tiny" entries make up 0.5 percent together, so they end
  // up in a shared "Others (2)" row.
  if (withCategories) {
    writer->AddCategoryTable("Disk Space Usage Per Media", 3,
                             {{"Music, Video", 5000}, {"Documents", 3000}, {"Pictures <x>", 1950}, {"Tiny 1", 30},
                              {"Tiny 2", 20}});
  }
}

// A file that cannot be opened gives an empty string, the same as an empty file; QvGoldenDiff
// therefore asks separately whether the golden file exists.
std::string QvReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns an empty string on a match and otherwise a message for the failing test. The output is
// stored before anything is compared, so it can be looked at after a failure.
std::string QvGoldenDiff(const std::string& name, const std::string& produced) {
  std::string kept = std::string(QV_BINARY_DIR) + "/tests/writers-output";
  std::filesystem::create_directories(kept);
  std::ofstream(kept + "/" + name, std::ios::binary) << produced;
  std::string golden = std::string(QV_TEST_SOURCE_DIR) + "/data/writers/" + name;
  const char* update = getenv("QV_UPDATE_GOLDEN");
  // Just the first character counts. In this mode nothing is compared, and the test passes with
  // whatever was produced.
  if (update != nullptr && update[0] == '1') {
    std::ofstream(golden, std::ios::binary) << produced;
    return "";
  }
  std::string expected = QvReadAll(golden);
  if (expected == produced) return "";
  std::string out;
  if (!std::filesystem::exists(golden)) return "no golden file " + golden;
  out = "differs from " + golden + " (output in " + kept + "/" + name + ")";
  // Ends at the first differing byte or at the end of the shorter text. For "abc" and "abcd" it is
  // 3, and substr(3) of the shorter one is then empty, since a start equal to the size is allowed.
  size_t at = 0;
  while (at < expected.size() && at < produced.size() && expected[at] == produced[at]) ++at;
  out += " at byte " + std::to_string(at) + ": expected \"" + expected.substr(at, 60) + "\", got \"" +
         produced.substr(at, 60) + "\"";
  return out;
}

// Runs the line through the shell. The appended redirection belongs to the last command of a
// pipeline, so only that one's error output joins the text. The result is -1 when the pipe cannot
// be opened or the command did not exit normally.
int QvRunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  // Reads to the end before pclose; closing earlier could stop a command that is still writing.
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
