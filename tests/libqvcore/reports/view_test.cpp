// Report views: the hosts, users and history analyses over copies of index
// records, and the "ViewObj" form a client reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libqvcore/reports/KVX_SizeReportView.h"

namespace {

// One row of test data for AddRecords. The command has a default, so a row of three texts gets
// "Nightly" and a row that ends in "" gets an empty command name. The members are borrowed
// pointers: a text built at run time must live until AddRecords returns.
struct Rec {
  const char* host;
  const char* signature;
  const char* label;
  const char* command = "Nightly";
};

// A client-side view holding records made from recs (ids from 0).
void AddRecords(KVX_SizeReportView* view, const std::vector<Rec>& recs) {
  // Numbering goes on from the number of records already held, so a second call on the same view
  // does not repeat ids as long as the first ones run from 0 without a gap.
  uint32_t id = static_cast<uint32_t>(view->GetReports()->Count());
  for (const Rec& r : recs) {
    // The list is given the pointer itself, so the record has to be on the heap to outlive this
    // loop.
    auto* record = new KVX_SizeReportInfo();
    record->SetReportId(id);
    record->SetHostName(r.host);
    record->SetInputSignature(r.signature);
    record->SetInputDescription("/data");
    record->SetLabel(r.label);
    record->SetCommandName(r.command);
    // The totals grow with the id, so a sum tells which record was counted: id 5 has 15 files and
    // 1005 bytes of space.
    record->SetTotalFiles(10 + id);
    record->SetTotalSpace(1000 + id);
    // The report id doubles as the list item's id. The tests rely on this when they compare
    // ItemIds with report ids.
    view->GetReports()->AddItemToTail(record, id++);
  }
}

// Collects the item ids in list order, so a comparison with an expected vector checks the order as
// well as the members. An empty list gives an empty vector.
template <typename T>
std::vector<uint32_t> ItemIds(KVX_List<T>* list) {
  std::vector<uint32_t> ids;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) ids.push_back(item->GetId());
  return ids;
}

TEST(ReportViewAnalyses, HostsInputsAndLabels) {
  KVX_SizeReportView view(nullptr, 0);
  AddRecords(&view, {{"A", "sig1", "nightly"}, {"B", "sig1", "nightly"}, {"A", "sig1", "weekly"}});
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 0));
  // Hosts are numbered as they first appear in the records: A from record 0, B from record 1.
  // Record 2 finds A again and adds no host.
  EXPECT_EQ(ItemIds(view.GetHosts()), (std::vector<uint32_t>{0, 1}));
  KVX_SizeReportHost* a = nullptr;
  ASSERT_TRUE(view.GetHosts()->GetItem("A", &a));
  EXPECT_EQ(a->GetHostId(), 0u);
  ASSERT_EQ(a->GetInputs()->Count(), 1u);
  // Records 0 and 2 share host and signature, so they fall under one input although their labels
  // differ.
  EXPECT_EQ(ItemIds(a->GetInputs()->GetHead()->GetPayload()->GetReports()), (std::vector<uint32_t>{0, 2}));
  tagKVX_SIZE_INPUT_INFO* input = nullptr;
  ASSERT_TRUE(view.GetInputs()->GetItem("sig1", &input));
  // The view's own input list counts across hosts: two reports from A and one from B make 3, while
  // the input under host A holds two.
  EXPECT_EQ(input->reports, 3u);
  tagKVX_SIZE_LABEL_INFO* label = nullptr;
  ASSERT_TRUE(view.GetLabels()->GetItem("weekly", &label));
  EXPECT_EQ(label->reports, 1u);
  EXPECT_EQ(label->id, 1u);

  // A second analysis continues the numbering.
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 0));
  // The first run used ids 0 and 1, so A and B are now 2 and 3. The old entries are gone from the
  // list, so a host id kept from before an analysis no longer finds its host.
  EXPECT_EQ(ItemIds(view.GetHosts()), (std::vector<uint32_t>{2, 3}));

  QvReportCapture log;
  // The types used in these tests are 0 for hosts, 1 for users and 2 for history, so 3 is the
  // first value past them. The refusal must leave the earlier results in place, which the host ids
  // below confirm.
  EXPECT_FALSE(view.AnalyzeReports(nullptr, 3));
  EXPECT_TRUE(log.Contains("KVX_SizeReportView::AnalyzeReports: Invalid reports analysis type - 3"));
  EXPECT_EQ(ItemIds(view.GetHosts()), (std::vector<uint32_t>{2, 3}));
}

TEST(ReportViewAnalyses, EmptySignatureFailsEveryAnalysis) {
  // The same message from the host step is expected for the three types, because the users and
  // history analyses also sort the records by host and input. A new view for each type keeps one
  // failure from affecting the next.
  for (uint32_t analysis : {0u, 1u, 2u}) {
    KVX_SizeReportView view(nullptr, 0);
    AddRecords(&view, {{"A", "", "nightly"}});
    QvReportCapture log;
    EXPECT_FALSE(view.AnalyzeReports(nullptr, analysis)) << analysis;
    EXPECT_TRUE(log.Contains("KVX_SizeReportHost::AnalyzeReport: Cannot set report input name")) << analysis;
  }
}

TEST(ReportViewAnalyses, HistoryChartsNeedTwoReports) {
  KVX_SizeReportView view(nullptr, 0);
  // Charts are grouped by host, input and label. The five nightly records make one chart; record 3
  // is the lone weekly one and gets none, so id 3 is also missing from the chart's reports.
  AddRecords(&view, {{"A", "sig", "nightly"}, {"A", "sig", "nightly"}, {"A", "sig", "nightly"},
                     {"A", "sig", "weekly"}, {"A", "sig", "nightly"}, {"A", "sig", "nightly"}});
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 2));
  ASSERT_EQ(ItemIds(view.GetHistoryCharts()), (std::vector<uint32_t>{0}));
  KVX_SizeHistoryChart* chart = view.GetHistoryCharts()->GetHead()->GetPayload();
  EXPECT_EQ(ItemIds(chart->GetReports()), (std::vector<uint32_t>{0, 1, 2, 4, 5}));
  EXPECT_STREQ(chart->GetTitle(), "Disk Space Usage History - Nightly");
  EXPECT_NE(std::string(chart->GetFooter()).find(" | Host: A | Dirs: /data | Label: nightly"), std::string::npos)
      << chart->GetFooter();
  EXPECT_EQ(chart->GetInputId(), 0u);
  EXPECT_EQ(chart->GetReportLabelId(), 0u);
  KVX_List<uint64_t> values;
  // Value type 1 is the file count here: the tail is report 5, and 10 + 5 gives 15.
  ASSERT_TRUE(chart->BuildValueList(1, &values));
  EXPECT_EQ(values.GetTail()->GetPayload(), 15u);

  // The result is the number of charts selected. It follows the labels' flags: once nightly, the
  // first label, is switched off, the next call returns 0 and clears the chart's own flag as well.
  EXPECT_EQ(view.SelectHistoryCharts(), 1);
  view.GetLabels()->GetHead()->GetPayload()->selected = 0;
  EXPECT_EQ(view.SelectHistoryCharts(), 0);
  EXPECT_FALSE(chart->IsSelected());

  // With an empty command name the title ends after the fixed text, without the " - " that would
  // join the name to it.
  KVX_SizeReportView unnamed(nullptr, 0);
  AddRecords(&unnamed, {{"A", "sig", "x", ""}, {"A", "sig", "x", ""}});
  ASSERT_TRUE(unnamed.AnalyzeReports(nullptr, 2));
  EXPECT_STREQ(unnamed.GetHistoryCharts()->GetHead()->GetPayload()->GetTitle(), "Disk Space Usage History");
}

// A history runs by the reports' times, not their store ids: reports
// imported back after a later run carry higher ids; an older record writes
// its date with slashes.
TEST(ReportViewAnalyses, HistoryRunsOldestToNewest) {
  KVX_SizeReportView view(nullptr, 0);
  AddRecords(&view, {{"A", "sig", "nightly"}, {"A", "sig", "nightly"}, {"A", "sig", "nightly"},
                     {"A", "sig", "nightly"}});
  // Indexed by report id. Id 0 is the newest, ids 1 and 3 share a second, and id 2 is from the day
  // before. As plain text "2026/12/13" sorts after "2026-12-14", because the slash has a higher
  // character code than the hyphen, so comparing the raw dates would put id 2 last instead of
  // first.
  const struct {
    const char* date;
    const char* time;
  } when[] = {{"2026-12-14", "07:37:35"}, {"2026-12-14", "07:34:25"}, {"2026/12/13", "23:59:59"},
              {"2026-12-14", "07:34:25"}};
  uint32_t index = 0;
  for (auto* item = view.GetReports()->GetHead(); item != nullptr; item = item->GetNext(), ++index) {
    item->GetPayload()->SetDate(when[index].date);
    item->GetPayload()->SetTime(when[index].time);
  }
  // The times must be set before this call, since the chart puts its reports in order while it is
  // built.
  ASSERT_TRUE(view.AnalyzeReports(nullptr, 2));
  KVX_SizeHistoryChart* chart = view.GetHistoryCharts()->GetHead()->GetPayload();
  // Same second: the store id decides.
  EXPECT_EQ(ItemIds(chart->GetReports()), (std::vector<uint32_t>{2, 1, 3, 0}));
  KVX_List<double> series;
  double low = 0, high = 0, average = 0;
  // The && fixes the order: the charts are selected first, then the series is built from the
  // chart.
  ASSERT_TRUE(view.SelectHistoryCharts() == 1 &&
              view.BuildChartDataHistory(chart->GetChartId(), 1, &series, &low, &high, &average, nullptr, 0));
  // A point is named by its report's date and time joined by a space, with the date spelled as the
  // record has it, slashes included.
  EXPECT_STREQ(series.GetHead()->GetName(), "2026/12/13 23:59:59");
  EXPECT_STREQ(series.GetTail()->GetName(), "2026-12-14 07:37:35");
}

// Hosts count each input's report stored last (the highest id), in whatever
// order the view's records came (by id, or newest id first as the
// database's list) and whatever times they carry: a run made while the
// clock stood ahead is no longer current once a later run is stored.
TEST(ReportViewAnalyses, HostsCountEachInputsReportStoredLast) {
  const struct {
    const char* order;
    std::vector<const char*> times;  // of ids 0, 1, 2 (all host A, one input)
    std::vector<uint32_t> listed;    // the order the view holds them in
  } cases[] = {
      {"by id", {"10:00:01", "10:00:02", "10:00:03"}, {0, 1, 2}},
      {"newest id first", {"10:00:01", "10:00:02", "10:00:03"}, {2, 1, 0}},
      {"clock stepped back", {"10:00:09", "10:00:01", "10:00:05"}, {0, 1, 2}},
      {"clock stepped back, newest id first", {"10:00:09", "10:00:01", "10:00:05"}, {2, 1, 0}},
  };
  // Id 2 is the highest id in the four cases, but not the last in the list or the latest in time
  // in all of them. With the clock stepped back, id 0 at 10:00:09 is later than id 2 at 10:00:05,
  // so choosing by time would give 1000 instead of 1002. Choosing the list's tail would give 1000
  // when the newest id comes first.
  constexpr uint32_t kStoredLast = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    KVX_SizeReportView view(nullptr, 0);
    for (uint32_t id : c.listed) {
      auto* record = new KVX_SizeReportInfo();
      record->SetReportId(id);
      record->SetHostName("A");
      record->SetInputSignature("sig");
      record->SetLabel("nightly");
      record->SetDate("2026-12-14");
      // The time is looked up by id, not by position, so a record keeps its time in whichever
      // order the view lists it.
      record->SetTime(c.times[id]);
      record->SetTotalFiles(10 + id);
      record->SetTotalSpace(1000 + id);
      view.GetReports()->AddItemToTail(record, id);
    }
    ASSERT_TRUE(view.AnalyzeReports(nullptr, 0));
    KVX_List<uint64_t> values;
    uint64_t total = 0;
    // Type 0 charts total space. One report counts for the input, so the total is 1002 and not the
    // sum of the three, 3003.
    ASSERT_TRUE(view.BuildChartDataHosts(0, &values, &total));
    EXPECT_EQ(total, 1000u + kStoredLast);
    uint64_t files = 0, space = 0;
    ASSERT_TRUE(view.SumSelectedHost(view.GetHosts()->GetHead()->GetPayload(), &files, &space));
    EXPECT_EQ(files, 10u + kStoredLast);
  }
}

// Users come from report files, so these views come from a store.
class StoreViews : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.Init()); }
  uint32_t Add(const char* host, const char* signature, const char* label,
               std::vector<std::pair<std::string, uint32_t>> owners, const char* time = "10:00:00") {
    QvReportSpec spec;
    spec.time = time;
    spec.host = host;
    spec.signature = signature;
    spec.label = label;
    spec.owners = std::move(owners);
    return QvAddReport(&store, spec);
  }
  KVX_SizeReportView* NewView() {
    KVX_SizeReportView* view = nullptr;
    // An ASSERT can't be used here because it returns without a value, and this method returns a
    // pointer. After a failure the caller still goes on with whatever the pointer holds.
    EXPECT_TRUE(store.AddReportView(0, 0, 0, 0, "", &view));
    return view;
  }

  // The order of these three members matters: config is built from home's path and store from
  // config's user settings. They are destroyed in reverse, so the store goes before the settings
  // and the folder it uses.
  QvTempHome home;
  QvStoreConfig config{home.Path()};
  KVX_SizeReportManager store{nullptr, config.User(), nullptr};
};

// Each input's owners come from its report stored last, whatever its time:
// the run made while the clock stood ahead (carol's files, since removed) is
// no longer current once the next run is stored. A user without files is
// not listed.
TEST_F(StoreViews, UsersComeFromEachInputsOwnerListStoredLast) {
  // The reports get ids 0, 1 and 2 in the order they are added. Report 1 therefore replaces report
  // 0 for host A, although its time is eight seconds earlier.
  Add("A", "sig1", "nightly", {{"alice", 5}, {"carol", 1}}, "10:00:09");
  Add("A", "sig1", "nightly", {{"alice", 4}, {"zed", 0}}, "10:00:01");
  Add("B", "sig2", "nightly", {{"bob", 3}, {"alice", 1}}, "10:00:05");
  KVX_SizeReportView* view = NewView();
  ASSERT_TRUE(view->AnalyzeReports(nullptr, 1));
  std::vector<std::string> names;
  for (auto* item = view->GetUsers()->GetHead(); item != nullptr; item = item->GetNext()) names.push_back(item->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob"}));
  KVX_SizeReportUser* alice = nullptr;
  ASSERT_TRUE(view->GetUsers()->GetItem("alice", &alice));
  EXPECT_EQ(alice->GetUserId(), 0u);
  // 4 files from report 1 and 1 from report 2 make 5. Adding the replaced report 0 as well would
  // give 10.
  EXPECT_EQ(alice->GetTotalFiles(), 5u);
  EXPECT_EQ(alice->GetTotalSpace(), 500u);
  // The charts count the same lists.
  KVX_List<uint64_t> files;
  uint64_t total = 0;
  ASSERT_TRUE(view->BuildChartDataUsers(2, &files, &total));
  std::vector<std::pair<std::string, uint64_t>> counted;
  for (auto* item = files.GetHead(); item != nullptr; item = item->GetNext())
    counted.emplace_back(item->GetName(), item->GetPayload());
  EXPECT_EQ(counted, (std::vector<std::pair<std::string, uint64_t>>{{"alice", 5}, {"bob", 3}}));
  KVX_SizeReportHost* a = nullptr;
  ASSERT_TRUE(view->GetHosts()->GetItem("A", &a));
  // The item ids are report ids. The replaced report 0 keeps its owner list under the input,
  // though the totals above leave it out.
  EXPECT_EQ(ItemIds(a->GetInputs()->GetHead()->GetPayload()->GetUserLists()), (std::vector<uint32_t>{1, 0}));

  // A report file gone from under the view fails the analysis.
  char path[4096];
  store.BuildReportFileName(2, path, sizeof(path));
  remove(path);
  QvReportCapture log;
  // The first analysis had already read this file, so the failure shows that a new analysis reads
  // the report files again rather than reusing the loaded lists.
  EXPECT_FALSE(view->AnalyzeReports(nullptr, 1));
  EXPECT_TRUE(log.Contains(std::string("KVX_SizeReportInput::LoadUsers: cannot load report file - ") + path));
}

// Moves flags, a name and totals away from what the analysis set, so a field lost on the way to
// the client would show. A failed ASSERT leaves this helper alone; the calling test goes on.
void SetFlagsForTheTrip(KVX_SizeReportView* view) {
  KVX_SizeReportHost* host = nullptr;
  ASSERT_TRUE(view->GetHosts()->GetItem("B", &host));
  host->SetSelected(0);
  host->SetDisplayName("Host B");
  KVX_SizeReportUser* user = nullptr;
  ASSERT_TRUE(view->GetUsers()->GetItem("bob", &user));
  user->SetSelected(0);
  // 2 of bob's 3 files and 200 of his 300 bytes, so the selected totals can't be mistaken for the
  // full ones.
  user->SetSelectedFiles(2);
  user->SetSelectedSpace(200);
  view->GetLabels()->GetTail()->GetPayload()->selected = 0;
  view->GetHistoryCharts()->GetTail()->GetPayload()->SetSelected(0);
}

TEST_F(StoreViews, ViewObjRoundTripKeepsIdsNamesFlagsTotalsAndCharts) {
  // Charts: A/sig1/nightly (id 0), B/sig2/weekly (id 1, one report, dropped),
  // A/sig1/other (id 2): the ids keep their gap.
  Add("A", "sig1", "nightly", {{"alice", 2}});
  Add("B", "sig2", "weekly", {{"bob", 3}});
  Add("A", "sig1", "nightly", {{"alice", 1}});
  Add("A", "sig1", "other", {{"carol", 4}});
  Add("A", "sig1", "other", {{"carol", 4}});
  KVX_SizeReportView* view = NewView();
  ASSERT_TRUE(view->AnalyzeReports(nullptr, 1));
  // The users analysis fills hosts, inputs, labels and users; the history charts are built by this
  // separate call, which needs those results first.
  ASSERT_TRUE(view->BuildHistoryCharts(nullptr));
  ASSERT_EQ(ItemIds(view->GetHistoryCharts()), (std::vector<uint32_t>{0, 2}));
  SetFlagsForTheTrip(view);

  KVX_ConfigObj sent("ViewObj");
  ASSERT_TRUE(view->Serialize(&sent));
  std::string wire;
  ASSERT_TRUE(sent.EncodeRecord(&wire));
  KVX_ConfigObj received;
  ASSERT_TRUE(received.DecodeRecord(wire.data(), wire.size()));
  KVX_SizeReportView client(nullptr, 0);
  ASSERT_TRUE(client.Deserialize(&received));

  EXPECT_EQ(client.GetViewId(), view->GetViewId());
  EXPECT_EQ(ItemIds(client.GetReports()), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ItemIds(client.GetHistoryCharts()), (std::vector<uint32_t>{0, 2}));
  KVX_SizeHistoryChart* chart = client.GetHistoryCharts()->GetTail()->GetPayload();
  EXPECT_EQ(ItemIds(chart->GetReports()), (std::vector<uint32_t>{3, 4}));
  EXPECT_FALSE(chart->IsSelected());
  EXPECT_STREQ(chart->GetReportLabel(), "other");
  // Chart reports are the client view's own records.
  KVX_SizeReportInfo* record = nullptr;
  ASSERT_TRUE(client.GetReport(3, &record));
  EXPECT_EQ(chart->GetReports()->GetHead()->GetPayload(), record);
  KVX_SizeReportHost* host = nullptr;
  ASSERT_TRUE(client.GetHosts()->GetItem("B", &host));
  EXPECT_EQ(host->GetHostId(), 1u);
  EXPECT_FALSE(host->IsSelected());
  EXPECT_STREQ(host->GetDisplayName(), "Host B");
  ASSERT_TRUE(client.GetHosts()->GetItem("A", &host));
  KVX_SizeReportInput* input = host->GetInputs()->GetHead()->GetPayload();
  // Report 1 belongs to host B. The other four share sig1 on host A, so they form one input across
  // the labels nightly and other.
  EXPECT_EQ(ItemIds(input->GetReports()), (std::vector<uint32_t>{0, 2, 3, 4}));
  EXPECT_EQ(ItemIds(input->GetUserLists()), (std::vector<uint32_t>{0, 2, 3, 4}));
  EXPECT_EQ(input->GetUserLists()->GetHead()->GetPayload()->GetReportId(), 0u);
  KVX_SizeReportUser* user = nullptr;
  ASSERT_TRUE(client.GetUsers()->GetItem("bob", &user));
  EXPECT_EQ(user->GetTotalFiles(), 3u);
  EXPECT_EQ(user->GetTotalSpace(), 300u);
  EXPECT_EQ(user->GetSelectedFiles(), 2u);
  EXPECT_EQ(user->GetSelectedSpace(), 200u);
  EXPECT_FALSE(user->IsSelected());
  // Of the three labels nightly, weekly and other, the last was switched off, which leaves 2. Both
  // inputs, sig1 and sig2, are still selected.
  EXPECT_EQ(client.GetSelectedLabelCount(), 2u);
  EXPECT_EQ(client.GetSelectedInputCount(), 2u);

  // Whatever else the view holds comes back the same.
  KVX_ConfigObj again("ViewObj");
  ASSERT_TRUE(client.Serialize(&again));
  EXPECT_TRUE(sent.IsEqual(&again));
}

// A history chart's title and footer cross the "ViewObj" whole: the title
// built from a 259-byte command name, the footer from a host, inputs and
// label of 259 bytes each, and texts set longer still (letters of one, three
// and four bytes).
TEST(ReportViewObj, HistoryTitleAndFooterComeBackWhole) {
  const std::string three = "\xE2\x82\xAC", four = "\xF0\x9F\x98\x80";
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // 86 letters of three bytes and one of a single byte make 259. The single byte comes last here
  // but first in label, so the long letters start at different offsets, and a cut at any one byte
  // position inside both texts would split a letter in at least one of them.
  const std::string command = repeat(three, 86) + "n";
  const std::string host = repeat(four, 64) + "hhh";
  const std::string label = "l" + repeat(three, 86);
  ASSERT_EQ(command.size(), 259u);
  ASSERT_EQ(host.size(), 259u);
  ASSERT_EQ(label.size(), 259u);
  const struct {
    const char* name;
    std::string title;  // empty: as built
    // Empty keeps the built footer. The longest one repeats a group of 1 + 3 + 4 = 8 bytes 625
    // times, which gives 5,000 bytes.
    std::string footer;
  } cases[] = {
      {"built from 259-byte texts", "", ""},
      {"footer of 300 bytes", "", std::string(300, 'f')},
      {"title of 300 bytes, footer of 5,000", std::string(300, 't'), repeat("a" + three + four, 625)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVX_SizeReportView view(nullptr, 0);
    // Two equal records are needed, because a single report makes no chart.
    AddRecords(&view, {{host.c_str(), "sig", label.c_str(), command.c_str()},
                       {host.c_str(), "sig", label.c_str(), command.c_str()}});
    ASSERT_TRUE(view.AnalyzeReports(nullptr, 2));
    KVX_SizeHistoryChart* chart = view.GetHistoryCharts()->GetHead()->GetPayload();
    if (!c.title.empty()) chart->SetTitle(c.title.c_str());
    if (!c.footer.empty()) chart->SetFooter(c.footer.c_str());
    // The fixed part is 27 bytes, so the built title comes to 27 + 259 = 286 bytes.
    const std::string title = c.title.empty() ? "Disk Space Usage History - " + command : c.title;
    const std::string footer = chart->GetFooter();
    EXPECT_EQ(std::string(chart->GetTitle()), title);
    if (c.footer.empty()) {
      const std::string tail = " | Host: " + host + " | Dirs: /data | Label: " + label;
      // This check must come before the subtraction below: with a footer shorter than the tail,
      // the unsigned difference would wrap and substr would throw. The footer must be strictly
      // longer because other text stands before the host.
      ASSERT_GT(footer.size(), tail.size());
      EXPECT_EQ(footer.substr(footer.size() - tail.size()), tail);
    } else {
      EXPECT_EQ(footer, c.footer);
    }
    KVX_ConfigObj object("ViewObj");
    ASSERT_TRUE(view.Serialize(&object));
    KVX_SizeReportView client(nullptr, 0);
    ASSERT_TRUE(client.Deserialize(&object));
    const KVX_SizeHistoryChart* read = client.GetHistoryCharts()->GetHead()->GetPayload();
    EXPECT_EQ(std::string(read->GetTitle()), title);
    EXPECT_EQ(std::string(read->GetFooter()), footer);
  }
}

// Builds the "ViewObj" by hand, since a chart that names a record the view lacks would not come
// from a normal Serialize. Such a chart must make the whole read fail.
TEST(ReportViewObj, ChartsMustNameRecordsOfTheView) {
  struct {
    const char* name;
    bool withReports;
    bool withCharts;
    bool ok;
  } cases[] = {{"chart names an unknown record", true, true, false},
               {"charts without records", false, true, false},
               {"records without charts", true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KVX_ConfigObj object("ViewObj");
    object.AddField("ViewId", 4u, 0);
    if (c.withReports) {
      KVX_SizeReportInfo record;
      record.SetReportId(1);
      // Records are stored under their id as text, here "1", so the chart's id 99 finds no match.
      record.Serialize(object.AddConfigObj("Reports")->AddConfigObj("1"));
    }
    if (c.withCharts) {
      KVX_ConfigObj* chart = object.AddConfigObj("Charts")->AddConfigObj("0");
      chart->AddField("ChartId", 0u, 0);
      KVX_ConfigObj* reports = chart->AddConfigObj("Reports");
      // A chart carries just the ids of its reports, not the records, so reading it means looking
      // each id up among the view's own records.
      reports->AddField("99", 99u, 0);
    }
    KVX_SizeReportView client(nullptr, 0);
    QvReportCapture log;
    EXPECT_EQ(client.Deserialize(&object), c.ok ? 1 : 0);
    if (!c.ok) {
      EXPECT_TRUE(log.Contains("KVX_SizeHistoryChart::DeserializeReports: invalid report id - 99"));
    } else {
      // A missing "Charts" part is no error: the read succeeds with an empty chart list.
      EXPECT_EQ(client.GetHistoryCharts()->Count(), 0u);
      EXPECT_EQ(client.GetViewId(), 4u);
    }
  }
}

}  // namespace
