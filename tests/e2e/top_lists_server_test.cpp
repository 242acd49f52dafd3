// Top lists over a server's reports: each report is fetched into a private
// copy of its own, merged and the copy removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "admin_server.h"
#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_Path.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvcore/reports/KVX_SizeFileList.h"

namespace fs = std::filesystem;

namespace {

// Copies of server reports this process left in its private folder.
size_t ReportCopies() {
  char folder[4096];
  // With no private folder to look in, the answer is 0, the same as for an empty folder.
  if (!KVX_GetTempDir(folder, sizeof(folder), 1)) return 0;
  // The underscore ends the process id, so for process 41 the prefix "41_" does not count a file
  // of process 412 in the same folder.
  const std::string prefix = std::to_string(getpid()) + "_";
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
  return count;
}

TEST(TopListsOverServer, ReportsAreFetchedMergedAndTheirCopiesRemoved) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  auto client = server.Login();
  ASSERT_NE(client, nullptr);
  std::vector<uint32_t> ids;
  // The second report differs from the default one in host and path, so the merged list below
  // keeps two directories, one from each report.
  QvReportSpec other;
  other.host = "srv-02";
  other.description = "/other";
  other.owners = {{"carol", 5}};
  for (const QvReportSpec& spec : {QvReportSpec(), other}) {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, spec);
    uint32_t status = 0, id = KVX_NO_ID;
    ASSERT_TRUE(client->AddReport(0, &report, &status, &id));
    ids.push_back(id);
  }
  // One record more than there are reports: the last is kept for the failing run. It is allocated
  // here because the list holds pointers into this vector, which growing it later could leave
  // dangling.
  std::vector<KVX_SizeReportInfo> records(ids.size() + 1);
  KVX_List<KVX_SizeReportInfo*> reports;
  for (size_t i = 0; i < ids.size(); ++i) {
    records[i].SetReportId(ids[i]);
    reports.AddItemToTail(&records[i]);
  }

  KVX_SizeDirList dirs(nullptr, nullptr, nullptr);
  // The run goes on after this call returns, with status 11 while it works, so the client, list
  // and records must stay in place until the loop below ends.
  ASSERT_TRUE(dirs.StartProcess(client.get(), &reports, 10));
  while (dirs.GetProcessStatus() == 11) usleep(2000);
  EXPECT_EQ(dirs.GetProcessStatus(), 1u);
  EXPECT_EQ(dirs.GetProcessedReports(), 2u);
  ASSERT_EQ(dirs.GetDirCount(), 2u);
  EXPECT_STREQ(dirs.GetDirList()->GetTail()->GetPayload()->path, "/other");
  EXPECT_EQ(ReportCopies(), 0u);

  KVX_SizeFileList files(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(files.StartProcess(client.get(), &reports, 3, nullptr));
  while (files.GetProcessStatus() == 11) usleep(2000);
  EXPECT_EQ(files.GetProcessStatus(), 1u);
  EXPECT_EQ(files.GetFileCount(), 3u);
  EXPECT_EQ(ReportCopies(), 0u);

  // A report the server does not hold ends the run as failed.
  records.back().SetReportId(4000);
  reports.AddItemToTail(&records.back());
  // The capture is set up before the run starts, so that the line logged during it is caught.
  QvReportCapture log;
  dirs.ClearAll();
  ASSERT_TRUE(dirs.StartProcess(client.get(), &reports, 10));
  while (dirs.GetProcessStatus() == 11) usleep(2000);
  EXPECT_EQ(dirs.GetProcessStatus(), 0u);
  EXPECT_TRUE(log.Contains("KVX_SizeDirList::DoProcessReportList: cannot get report info for - 4000"));
  // A failed run must leave no copies either, including those of the two good reports listed ahead
  // of the missing one.
  EXPECT_EQ(ReportCopies(), 0u);
  reports.Clear();
}

}  // namespace
