// What a report view shows: categories and chart data of hosts, the history
// series with its range and legend, and the view documents.
#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/rule_testkit.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeReportView.h"
#include "libtrestle/cls/KVX_CatList.h"

namespace {

// Fonts stay cached by the font library for the process; release them at the
// end so only leaks of ours remain to be reported.
class FontCacheRelease : public testing::Environment {
 public:
  // Cairo's static caches hold font objects of the font library, so cairo lets go of them first.
  // FcFini run before that would find its objects still in use.
  void TearDown() override {
    cairo_debug_reset_static_data();
    // The font library comes in through the PDF engine, not linked here.
    if (auto fini = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "FcFini"))) fini();
  }
};
// The initialiser registers the environment before main starts the tests. GoogleTest takes
// ownership of the object, so nothing here may delete it.
const testing::Environment* const kFontCacheRelease = testing::AddGlobalTestEnvironment(new FontCacheRelease);

// The strings are borrowed, so whatever they point to must live until AddRecords has run. Date and
// time come last with defaults, so a test that does not look at history can leave them out.
struct Rec {
  const char* host;
  const char* signature;
  const char* label;
  uint32_t files;
  uint64_t space;
  const char* date = "2024-05-01";
  const char* time = "10:00:00";
};

// Ids carry on from the number of reports already in the view, and each record gets the same id as
// its list entry. The view's list takes the records over; nothing here frees them.
void AddRecords(KVX_SizeReportView* view, const std::vector<Rec>& recs) {
  uint32_t id = view->GetReports()->Count();
  for (const Rec& r : recs) {
    auto* record = new KVX_SizeReportInfo();
    record->SetReportId(id);
    record->SetHostName(r.host);
    record->SetInputSignature(r.signature);
    record->SetInputDescription("/data");
    record->SetLabel(r.label);
    record->SetCommandName("Nightly");
    record->SetTotalFiles(r.files);
    record->SetTotalSpace(r.space);
    record->SetDate(r.date);
    record->SetTime(r.time);
    view->GetReports()->AddItemToTail(record, id++);
  }
}

// Names, values and order are copied together, so one comparison with a vector checks all three.
std::vector<std::pair<std::string, double>> Items(KVX_List<double>* list) {
  std::vector<std::pair<std::string, double>> items;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    items.emplace_back(item->GetName(), item->GetPayload());
  return items;
}

// Errors are thrown away, and a missing tool or unreadable document gives an empty string. A check
// that a word is absent therefore needs another beside it that some word is present. The path
// stands in single quotes for the shell and must not contain one.
std::string PdfText(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(ReportViewCharts, HostSharesFollowSelections) {
  KVX_SizeReportView view(nullptr, 0);
  AddRecords(&view, {{"alpha", "s1", "nightly", 3, 30}, {"beta", "s1", "nightly", 1, 10},
                     {"gamma", "s2", "weekly", 5, 0}});
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 0));
  KVX_List<double> chart;
  ASSERT_TRUE(view.BuildChartData(0, 0, &chart));
  // 30 of 40 bytes is 75 percent and 10 of 40 is 25. A host without bytes keeps its slice at 0
  // instead of being dropped.
  EXPECT_EQ(Items(&chart), (std::vector<std::pair<std::string, double>>{
                               {"30 Bytes - alpha", 75.0}, {"10 Bytes - beta", 25.0}, {"0 Bytes - gamma", 0.0}}));
  // By file count the hosts rank anew.
  ASSERT_TRUE(view.BuildChartData(0, 2, &chart));
  // Gamma has 5 of the 9 files, so it leads here although it was last by bytes. The chart was not
  // cleared in between: each build replaces what the list held.
  EXPECT_EQ(chart.GetHead()->GetName(), std::string("5 Files - gamma"));
  EXPECT_EQ(chart.GetTail()->GetName(), std::string("1 File - beta"));

  // An unselected label or input leaves its host out of the categories but
  // on the chart with 0.
  view.GetLabels()->GetHead()->GetPayload()->selected = 0;
  KVX_List<uint64_t> values;
  // Starts at a value that cannot be right, so the 0 expected below shows that the call really
  // wrote the total.
  uint64_t total = 99;
  ASSERT_TRUE(view.BuildChartDataHosts(0, &values, &total));
  EXPECT_EQ(values.Count(), 3u);
  // Alpha and beta fall away with their label. Gamma's label is still selected, but it adds 0
  // bytes.
  EXPECT_EQ(total, 0u);
  ASSERT_TRUE(view.BuildChartData(0, 1, &chart));
  // With a total of 0 a plain division would give NaN, which equals nothing, so this also checks
  // that the empty total is handled.
  for (const auto& [name, percent] : Items(&chart)) EXPECT_EQ(percent, 0.0) << name;
  EXPECT_FALSE(view.IsHostsReportValid());
  view.GetLabels()->GetHead()->GetPayload()->selected = 1;
  EXPECT_TRUE(view.IsHostsReportValid());

  EXPECT_FALSE(view.BuildChartData(2, 0, &chart));
}

// A chart names its first slices and sums the rest as "Other": the hosts
// come largest first, equal ones in the view's order, whatever order the
// store listed them in.
TEST(ReportViewCharts, HostsRankBySize) {
  KVX_SizeReportView view(nullptr, 0);
  std::vector<std::string> names;
  std::vector<Rec> recs;
  // All names are made before any record points into them. Filling both vectors in one loop would
  // let a growing vector move its strings and leave earlier c_str() pointers dangling.
  for (int i = 0; i < 12; ++i) names.push_back("host" + std::to_string(i));
  // Sizes rise in store order, so a ranking that merely kept that order would fail. The two at 500
  // test the tie.
  const uint64_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 500, 500};
  for (int i = 0; i < 12; ++i) recs.push_back({names[i].c_str(), "s1", "nightly", 1, sizes[i]});
  AddRecords(&view, recs);
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 0));
  KVX_List<uint64_t> values;
  uint64_t total = 0;
  ASSERT_TRUE(view.BuildChartDataHosts(0, &values, &total));
  std::vector<std::pair<std::string, uint64_t>> ranked;
  for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext())
    ranked.emplace_back(item->GetName(), item->GetPayload());
  ASSERT_EQ(ranked.size(), 12u);
  EXPECT_EQ(ranked[0], (std::pair<std::string, uint64_t>{"host10", 500}));
  EXPECT_EQ(ranked[1], (std::pair<std::string, uint64_t>{"host11", 500}));
  EXPECT_EQ(ranked[2], (std::pair<std::string, uint64_t>{"host9", 10}));
  EXPECT_EQ(ranked.back(), (std::pair<std::string, uint64_t>{"host0", 1}));
  // 1 to 10 add up to 55, and the two large hosts add 1000.
  EXPECT_EQ(total, 1055u);
  KVX_List<double> chart;
  ASSERT_TRUE(view.BuildChartData(0, 0, &chart));
  EXPECT_STREQ(chart.GetHead()->GetName(), "500 Bytes - host10");
  // The listing and the document's table rank as the pies do, not in the
  // order the hosts were stored.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(view.ShowHosts());
  const std::string shown = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(shown.rfind("host10 ", 0), 0u) << shown;
  EXPECT_LT(shown.find("host11 "), shown.find("host9 ")) << shown;
  // The space after the name matters: without it "host1" would already be found inside host10.
  EXPECT_LT(shown.find("host1 "), shown.find("host0 ")) << shown;
  RuleTempDir dir;
  const std::string pdf = dir.Path() + "/hosts.pdf";
  ASSERT_TRUE(view.SaveHostsReport(nullptr, nullptr, pdf.c_str()));
  const std::string text = PdfText(pdf);
  // A missing name gives npos, the largest value, and the comparisons below would then hold by
  // accident. Neither host10, host9 nor host0 is the start of another, so plain searches are
  // enough.
  ASSERT_NE(text.find("host0"), std::string::npos) << text;
  EXPECT_LT(text.find("host10"), text.find("host9")) << text;
  EXPECT_LT(text.find("host9"), text.find("host0")) << text;
}

TEST(ReportViewCharts, HistorySeriesAndItsDocument) {
  RuleTempDir dir;
  KVX_SizeReportView view(nullptr, 0);
  const uint64_t mb = 1ull << 20;
  AddRecords(&view, {{"alpha", "s1", "nightly", 5, 5 * mb, "2024-05-01", "10:00:00"},
                     {"alpha", "s1", "nightly", 20, 20 * mb, "2024-05-02", "11:00:00"},
                     {"alpha", "s1", "nightly", 50, 50 * mb, "2024-05-03", "12:30:00"}});
  // The history series is analyzed with 2 where the host charts use 0.
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 2));
  KVX_List<double> points;
  double minimum = 0, maximum = 0, average = 0;
  char title[260];
  ASSERT_TRUE(view.BuildChartDataHistory(KVX_NO_ID, 0, &points, &minimum, &maximum, &average, title, sizeof(title)));
  // The records hold bytes but the points come back in megabytes: 50 * 2^20 bytes becomes 50. Each
  // point is named by its report's date and time.
  EXPECT_EQ(Items(&points), (std::vector<std::pair<std::string, double>>{
                                {"2024-05-01 10:00:00", 5}, {"2024-05-02 11:00:00", 20}, {"2024-05-03 12:30:00", 50}}));
  EXPECT_EQ(minimum, 5);
  EXPECT_EQ(maximum, 50);
  // (5 + 20 + 50) / 3 is exactly 25, so no tolerance is needed.
  EXPECT_EQ(average, 25);
  EXPECT_STREQ(title, "Disk Space Usage History - ALPHA - nightly");

  const std::string pdf = dir.Path() + "/history.pdf";
  ASSERT_TRUE(view.SaveHistoryReport(nullptr, nullptr, KVX_NO_ID, pdf.c_str()));
  const std::string text = PdfText(pdf);
  // No report has 60 MB or 0 MB; they are the ends of the chart's scale, which reaches past the
  // largest value of 50.
  for (const char* expected : {"History Analysis Report", "Minimum:", "5 MB", "Maximum:", "50 MB", "Average:",
                               "25 MB", "60 MB", "0 MB", "From:", "10:00:00", "To:", "12:30:00", "50 Files"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  // No selected chart: no series, and the document is still made.
  view.GetHistoryCharts()->GetHead()->GetPayload()->SetSelected(0);
  EXPECT_FALSE(view.BuildChartDataHistory(KVX_NO_ID, 0, &points, &minimum, &maximum, &average, title, 260));
  EXPECT_TRUE(view.SaveHistoryReport(nullptr, nullptr, KVX_NO_ID, pdf.c_str()));
}

TEST(ReportViewCharts, HostsDocument) {
  RuleTempDir dir;
  KVX_SizeReportView view(nullptr, 0);
  // gamma's only report has no label: the chart counts nothing of it, and
  // neither does the document.
  AddRecords(&view, {{"alpha", "s1", "nightly", 3, 3000}, {"beta", "s1", "nightly", 1, 1000},
                     {"gamma", "s1", "", 7, 7000}});
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 0));
  EXPECT_EQ(view.GetUnlabelledReportCount(), 1u);
  for (auto* item = view.GetHosts()->GetHead(); item != nullptr; item = item->GetNext()) {
    // Reset for each host, so the sums of the one before cannot pass for this one's.
    uint64_t files = 0, space = 0;
    ASSERT_TRUE(view.SumSelectedHost(item->GetPayload(), &files, &space));
    // Each record was given 1000 bytes per file, so alpha must give 3000 for 3 files and beta 1000
    // for 1. Gamma stays in the host list, but its 7000 bytes are not summed.
    EXPECT_EQ(space, strcmp(item->GetPayload()->GetHostName(), "gamma") == 0 ? 0u : files * 1000)
        << item->GetPayload()->GetHostName();
  }
  const std::string pdf = dir.Path() + "/hosts.pdf";
  ASSERT_TRUE(view.SaveHostsReport(nullptr, nullptr, pdf.c_str()));
  const std::string text = PdfText(pdf);
  for (const char* expected : {"Hosts Analysis Report", "Host Name", "File Count", "Disk Space Usage Per Host",
                               "Number of Files Per Host", "alpha", "beta"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Means something only because the loop above has already found other words in the same text.
  EXPECT_EQ(text.find("gamma"), std::string::npos) << text;
  // The folder does not exist, and saving must report that instead of claiming success.
  EXPECT_FALSE(view.SaveHostsReport(nullptr, nullptr, (dir.Path() + "/missing/hosts.pdf").c_str()));
}

TEST(CategoryList, ShowPrintsOneLinePerCategory) {
  KVX_CatList list;
  // 1234 is large enough to need a thousands separator, and 2048 bytes is exactly 2.00 KB.
  ASSERT_TRUE(list.AddCategory("alpha", 1234, 2048));
  ASSERT_TRUE(list.AddCategory("beta", 1, 0));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(list.Show());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("alpha"), std::string::npos);
  EXPECT_NE(out.find("1,234 Files"), std::string::npos);
  EXPECT_NE(out.find("2.00 KB"), std::string::npos);
  // Two line ends for two categories: no heading or total line is printed, and the last line is
  // ended too.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

}  // namespace
