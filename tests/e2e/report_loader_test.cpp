// The report loader against a console server: exports, imports, deletes and
// archives of its reports, summaries and comparisons over downloaded copies,
// stops between reports, and the private copies it leaves behind (none).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cairo.h>
#include <dlfcn.h>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "e2e/hold_proxy.h"
#include "e2e/job_server.h"
#include "common/fifo_reader.h"
#include "common/profile_fixture.h"
#include "common/store_fixture.h"
#include "libplinth/KVX_Path.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeDirList.h"
#include "libqvcore/reports/KVX_SizeFileList.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportLoader.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  // The process's own marker of its private folder is not a copy left behind.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != ".owner") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string PrivateDir() {
  char dir[KVX_PATH_SIZE];
  return KVX_GetTempDir(dir, sizeof dir, 1) ? dir : "";
}

std::string ExportName(uint32_t id, const char* ext) {
  char name[64];
  snprintf(name, sizeof name, "quorvella_report_%06" PRIu32 ".%s", id, ext);
  return name;
}

// Waits until the loader's thread has ended; its final status.
uint32_t Finish(KVX_SizeReportLoader* loader) {
  EXPECT_EQ(1u, loader->Wait(120000));
  return loader->GetProcessStatus();
}

bool HasMessage(const QvReportCapture& capture, const std::string& text) {
  for (const auto& message : capture.Messages())
    if (message.text.find(text) != std::string::npos) return true;
  return false;
}

class ReportLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << server.Process().Output();
    client = server.Login();
    ASSERT_NE(client, nullptr);
    out = home.File("out");
    fs::create_directories(out);
  }

  void TearDown() override {
    // Whatever a mode did, it left no copy in the private folder.
    const std::string dir = PrivateDir();
    if (!dir.empty() && fs::exists(dir)) {
      EXPECT_TRUE(Names(dir).empty()) << Names(dir).front();
    }
  }

  uint32_t Add(const std::string& host, uint32_t files, const std::string& time = "10:00:00") {
    QvReportSpec spec;
    spec.host = host;
    spec.time = time;
    spec.owners = {{"alice", files}};
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, spec);
    uint32_t status = 0, id = KVX_NO_ID;
    EXPECT_TRUE(client->AddReport(0, &report, &status, &id));
    return id;
  }

  // The server's index; the records are the list the loader works on.
  std::unique_ptr<KVX_SizeReportIndex> Index() {
    auto index = std::make_unique<KVX_SizeReportIndex>(nullptr, nullptr, nullptr);
    uint32_t status = 0;
    EXPECT_TRUE(client->GetReportIndex(0, &status, index.get()));
    return index;
  }

  std::unique_ptr<KVX_SizeReportLoader> Loader() {
    return std::make_unique<KVX_SizeReportLoader>(nullptr, nullptr, nullptr, client.get());
  }

  std::string ServerFile(uint32_t id) {
    char name[32];
    snprintf(name, sizeof name, "report_%06" PRIu32 ".qvr", id);
    return server.Home().File("reports/") + name;
  }

  QvTempHome home;
  AdminServer server;
  std::unique_ptr<KVX_QuorvellaInterface> client;
  std::string out;
};

}  // namespace

TEST_F(ReportLoader, ExportLeavesOnlyTheFilesOfItsFormat) {
  const uint32_t first = Add("srv-01", 2);
  const uint32_t second = Add("srv-02", 3);
  auto index = Index();
  ASSERT_EQ(2u, index->Count());
  const struct {
    uint32_t format;
    const char* ext;
  } cases[] = {{3, "qvr"}, {0, "html"}, {14, "json"}};
  for (const auto& c : cases) {
    const std::string dir = out + "/" + c.ext;
    fs::create_directories(dir);
    auto loader = Loader();
    ASSERT_EQ(1, loader->ExportReports(index.get(), c.format, dir.c_str()));
    ASSERT_EQ(1u, Finish(loader.get())) << c.format;
    EXPECT_STREQ("Operation Successfully Completed", loader->GetStatusString());
    EXPECT_EQ((std::vector<std::string>{ExportName(first, c.ext), ExportName(second, c.ext)}), Names(dir));
    EXPECT_EQ(5u, loader->GetTotalFiles());
  }
  KVX_SizeReport exported(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  EXPECT_EQ(1, exported.Load((out + "/qvr/" + ExportName(second, "qvr")).c_str(), 1, nullptr, &error));
  EXPECT_STREQ("srv-02", exported.GetHostName());

  // A format without a document fails after the first report and writes nothing.
  QvReportCapture capture;
  const std::string dir = out + "/sql";
  fs::create_directories(dir);
  auto loader = Loader();
  ASSERT_EQ(1, loader->ExportReports(index.get(), 4, dir.c_str()));
  EXPECT_EQ(0u, Finish(loader.get()));
  EXPECT_STREQ("Operation Failed", loader->GetStatusString());
  EXPECT_STREQ("Failed", loader->GetStatusStringEx());
  EXPECT_TRUE(HasMessage(capture, "KVX_SizeReportLoader::DoExportReports: invalid report format - 4"));
  EXPECT_TRUE(Names(dir).empty());

  // Refused entry points start nothing.
  EXPECT_EQ(0, loader->ExportReports(index.get(), 3, (out + "/missing").c_str()));
  EXPECT_EQ(0, loader->ExportReports(nullptr, 3, dir.c_str()));
  EXPECT_EQ(0, loader->ExportReports(index.get(), 3, std::string(5000, 'a').c_str()));
  EXPECT_EQ(0u, loader->GetProcessStatus());
}

// Into a folder every user may write, the export's names (made up from the
// report ids) never lead through another user's FIFO: the report is not
// written and named with whose it is, and the planter reads nothing.
TEST_F(ReportLoader, ExportsNeverGoThroughAPlantedFifo) {
  if (geteuid() != 0) GTEST_SKIP() << "plants a FIFO as another user: needs root";
  constexpr uid_t kNobody = 65534;
  const uint32_t first = Add("srv-01", 2);
  auto index = Index();
  for (const auto& [format, ext] : {std::pair<uint32_t, const char*>{3, "qvr"}, {0, "html"}}) {
    SCOPED_TRACE(ext);
    const std::string dir = out + "/shared-" + ext;
    fs::create_directories(dir);
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    const std::string planted = dir + "/" + ExportName(first, ext);
    QvFifoReader planter(planted);
    ASSERT_TRUE(planter.IsOpen());
    ASSERT_EQ(chown(planted.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    QvReportCapture capture;
    auto loader = Loader();
    ASSERT_EQ(1, loader->ExportReports(index.get(), format, dir.c_str()));
    EXPECT_EQ(1u, Finish(loader.get()));
    EXPECT_EQ(loader->GetKeptReports(), (std::vector<std::pair<uint32_t, std::string>>{
                                            {first, planted + " is there already (a FIFO of nobody)"}}));
    EXPECT_EQ(planter.Finish(), "");
    EXPECT_TRUE(fs::is_fifo(planted));
    EXPECT_EQ(Names(dir), std::vector<std::string>{ExportName(first, ext)});
  }
}

// A stop during an export of ten ends the download under way: the reports
// exported before it stay, the one under way is not written, and the export
// ends as a stop between two reports does.
TEST_F(ReportLoader, StopDuringAnExportOfTenEndsTheReportUnderWay) {
  for (int i = 0; i < 10; ++i) Add("srv-" + std::to_string(i), 50);
  auto index = Index();
  ASSERT_EQ(10u, index->Count());
  // The loader's connection goes through a relay that holds the server's
  // answers once the first report is exported: the export is under way
  // until the test lets it go on.
  auto exported = [this] {
    size_t count = 0;
    for (const std::string& name : Names(out))
      count += name[0] != '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".qvr") == 0 ? 1 : 0;
    return count;
  };
  QvHoldProxy proxy(server.Port(), [&exported] { return exported() > 0; });
  ASSERT_NE(proxy.Port(), 0);
  KVX_QuorvellaInterface relayed;
  uint32_t status = 0, userId = 0, permissions = 0;
  ASSERT_TRUE(relayed.Connect("127.0.0.1", proxy.Port(), 10000, &status));
  ASSERT_TRUE(relayed.Login(kQvAdminUser, kQvAdminPassword, &status, &userId, &permissions) && status == 1);
  KVX_SizeReportLoader loader(nullptr, nullptr, nullptr, &relayed);
  ASSERT_EQ(1, loader.ExportReports(index.get(), 3, out.c_str()));
  // A second start while it runs is refused.
  QvReportCapture capture;
  EXPECT_EQ(0, loader.DeleteReports(index.get()));
  EXPECT_TRUE(HasMessage(capture, "KVX_SizeReportLoader::StartExport: already running."));
  ASSERT_TRUE(QvWaitUntil([&proxy] { return proxy.Holding(); }));
  EXPECT_EQ(11u, loader.GetProcessStatus());
  EXPECT_EQ(1, loader.StopAll());
  proxy.Release();
  EXPECT_EQ(1u, Finish(&loader));
  EXPECT_STREQ("Operation Successfully Completed", loader.GetStatusString());
  EXPECT_EQ(1u, exported());  // the second's download began after the stop
  EXPECT_EQ(10u, Index()->Count());  // an export deletes nothing
}

TEST_F(ReportLoader, ImportUploadsOnlyReportsTheServerDoesNotHold) {
  Add("srv-01", 2);
  auto index = Index();
  auto loader = Loader();
  ASSERT_EQ(1, loader->ExportReports(index.get(), 3, out.c_str()));
  ASSERT_EQ(1u, Finish(loader.get()));

  // One the server holds, one damaged file, one new report.
  KVX_List<uint32_t> files;
  const std::string held = out + "/" + Names(out).front();
  const std::string damaged = out + "/damaged.qvr";
  const std::string fresh = out + "/fresh.qvr";
  {
    std::ofstream(damaged) << "not a report";
    QvReportSpec spec;
    spec.host = "srv-new";
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvMakeReport(&report, spec);
    uint32_t error = 0;
    ASSERT_EQ(1, report.Save(fresh.c_str(), nullptr, nullptr, &error));
  }
  files.AddItemToTail(0, held.c_str());
  files.AddItemToTail(0, damaged.c_str());
  files.AddItemToTail(0, fresh.c_str());
  ASSERT_EQ(1, loader->ImportReports(&files));
  ASSERT_EQ(1u, Finish(loader.get()));
  auto after = Index();
  ASSERT_EQ(2u, after->Count());
  EXPECT_STREQ("srv-new", after->GetTail()->GetPayload()->GetHostName());
  // The held report still counts toward the totals.
  EXPECT_EQ(2u + 3u, loader->GetTotalFiles());

  // Importing the same files again uploads nothing.
  ASSERT_EQ(1, loader->ImportReports(&files));
  ASSERT_EQ(1u, Finish(loader.get()));
  EXPECT_EQ(2u, Index()->Count());
}

TEST_F(ReportLoader, DeleteEmptiesTheIndex) {
  Add("srv-01", 1);
  Add("srv-02", 1);
  auto index = Index();
  auto loader = Loader();
  ASSERT_EQ(1, loader->DeleteReports(index.get()));
  ASSERT_EQ(1u, Finish(loader.get()));
  EXPECT_EQ(0u, Index()->Count());
  EXPECT_EQ(0, loader->DeleteReports(Index().get()));  // an empty list is refused
}

// A server that went away never heard the delete: the loader says the
// connection was lost, not that the server refused.
TEST_F(ReportLoader, ADeleteAfterTheServerWentAwaySaysTheConnectionWasLost) {
  const uint32_t id = Add("srv-01", 1);
  auto index = Index();
  server.Process().Signal(SIGKILL);
  ASSERT_NE(-1, server.Process().Wait());
  QvReportCapture capture;
  auto loader = Loader();
  ASSERT_EQ(1, loader->DeleteReports(index.get()));
  EXPECT_EQ(0u, Finish(loader.get()));
  EXPECT_TRUE(HasMessage(capture, "Report " + std::to_string(id) +
                                      " was not deleted: the connection to the server was lost."));
  EXPECT_FALSE(HasMessage(capture, "the server refused"));
}

TEST_F(ReportLoader, ArchiveDeletesOnlyVerifiedCopies) {
  const uint32_t first = Add("srv-01", 2);
  const uint32_t second = Add("srv-02", 1);
  auto index = Index();

  // A damaged file on the server: nothing archived, nothing deleted, nothing left.
  {
    const std::string file = ServerFile(first);
    const auto size = fs::file_size(file);
    fs::resize_file(file, size / 2);
    QvReportCapture capture;
    auto loader = Loader();
    ASSERT_EQ(1, loader->ArchiveReports(index.get(), out.c_str()));
    EXPECT_EQ(0u, Finish(loader.get()));
    EXPECT_TRUE(HasMessage(capture, "KVX_SizeReportLoader::DoArchiveReports: Cannot verify report file"));
    EXPECT_TRUE(Names(out).empty());
    EXPECT_EQ(2u, Index()->Count());
  }
  {
    auto loader = Loader();
    ASSERT_EQ(1, loader->DeleteReports(index.get()));
    ASSERT_EQ(1u, Finish(loader.get()));
  }
  const uint32_t third = Add("srv-03", 2);
  const uint32_t fourth = Add("srv-04", 1);
  index = Index();

  // A folder in the way of the target: that report stays on the server,
  // named; the next is archived.
  fs::create_directories(out + "/" + ExportName(third, "qvr"));
  {
    auto loader = Loader();
    ASSERT_EQ(1, loader->ArchiveReports(index.get(), out.c_str()));
    EXPECT_EQ(1u, Finish(loader.get()));
    ASSERT_EQ(loader->GetKeptReports().size(), 1u);
    EXPECT_EQ(loader->GetKeptReports()[0].first, third);
    EXPECT_EQ(1u, Index()->Count());
    EXPECT_EQ((std::vector<std::string>{ExportName(third, "qvr"), ExportName(fourth, "qvr")}), Names(out));
  }
  fs::remove(out + "/" + ExportName(third, "qvr"));
  index = Index();
  {
    auto loader = Loader();
    ASSERT_EQ(1, loader->ArchiveReports(index.get(), out.c_str()));
    ASSERT_EQ(1u, Finish(loader.get()));
    EXPECT_TRUE(loader->GetKeptReports().empty());
    EXPECT_EQ(0u, Index()->Count());
    EXPECT_EQ((std::vector<std::string>{ExportName(third, "qvr"), ExportName(fourth, "qvr")}), Names(out));
    KVX_SizeReport archived(nullptr, nullptr, nullptr);
    uint32_t error = 0;
    EXPECT_EQ(1, archived.Load((out + "/" + ExportName(fourth, "qvr")).c_str(), 1, nullptr, &error));
  }
  (void)second;
}

// An export or archive folder named through another user's link (in a
// folder every user may write) is refused: nothing is written where the link
// leads, and an archived report stays on the server. The administrator's own
// link still takes them.
TEST_F(ReportLoader, ExportFolderThroughAnotherUsersLinkIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "makes another user's link: needs root";
  constexpr uid_t kNobody = 65534;
  const uint32_t first = Add("srv-01", 2);
  auto index = Index();
  const std::string shared = out + "/shared";
  const std::string hidden = out + "/rootonly";
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
  ASSERT_EQ(symlink(hidden.c_str(), (shared + "/his").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/his").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink(hidden.c_str(), (shared + "/mine").c_str()), 0);
  for (int archive = 0; archive < 2; ++archive) {
    SCOPED_TRACE(archive ? "archive" : "export");
    QvReportCapture capture;
    auto loader = Loader();
    const std::string folder = shared + "/his";
    const int started = archive ? loader->ArchiveReports(index.get(), folder.c_str())
                                : loader->ExportReports(index.get(), 3, folder.c_str());
    if (started) {
      EXPECT_EQ(0u, Finish(loader.get()));
      EXPECT_TRUE(HasMessage(capture, "Cannot reach " + folder + ": Refused: a folder on the way is a link"));
    } else {
      // Where the kernel guards links in shared folders (fs.protected_symlinks)
      // it will not follow his link at all: the folder is named as missing.
      EXPECT_TRUE(HasMessage(capture, "The folder " + folder + " does not exist"));
    }
    EXPECT_TRUE(Names(hidden).empty());
    EXPECT_EQ(1u, Index()->Count());
  }
  auto loader = Loader();
  ASSERT_EQ(1, loader->ArchiveReports(index.get(), (shared + "/mine").c_str()));
  EXPECT_EQ(1u, Finish(loader.get()));
  EXPECT_EQ(Names(hidden), std::vector<std::string>{ExportName(first, "qvr")});
  EXPECT_EQ(0u, Index()->Count());
}

// The archive folder's disk fills part way: the reports archived before are
// off the server and named with their files, the one that did not fit and
// those after it stay there, and no part of a file is left.
// A report another client deletes after the list was read: the others are
// archived and leave the server, and the one gone is named.
TEST_F(ReportLoader, ArchiveGoesOnPastAReportDeletedMeanwhile) {
  const uint32_t first = Add("srv-01", 2);
  const uint32_t gone = Add("srv-02", 1);
  const uint32_t last = Add("srv-03", 2);
  auto index = Index();
  {
    auto other = server.Login();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->DeleteReport(0, gone));
  }
  QvReportCapture capture;
  auto loader = Loader();
  ASSERT_EQ(1, loader->ArchiveReports(index.get(), out.c_str()));
  EXPECT_EQ(1u, Finish(loader.get()));
  EXPECT_TRUE(HasMessage(capture, "Report " + std::to_string(gone) +
                                      " was not archived: the server no longer holds it"));
  EXPECT_EQ((std::vector<std::string>{ExportName(first, "qvr"), ExportName(last, "qvr")}), Names(out));
  EXPECT_EQ(0u, Index()->Count());
}

TEST_F(ReportLoader, ArchiveOnAFullDiskSaysWhichLeftTheServer) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts a small file system: needs root";
  std::vector<uint32_t> ids;
  for (int i = 1; i <= 4; ++i) ids.push_back(Add("srv-0" + std::to_string(i), 3));
  ids.push_back(Add("srv-05", 60000));
  ids.push_back(Add("srv-06", 3));
  auto pages = [](uintmax_t bytes) { return (bytes + 4095) / 4096 * 4096; };
  uintmax_t room = 0;
  for (int i = 0; i < 4; ++i) room += pages(fs::file_size(ServerFile(ids[i])));
  const uintmax_t big = pages(fs::file_size(ServerFile(ids[4])));
  ASSERT_GE(big, 2u * 4096) << "the fifth report must need more pages than are left";
  const std::string disk = out + "/small";
  fs::create_directories(disk);
  const std::string size = "size=" + std::to_string(room + big - 4096);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()), 0) << strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  auto index = Index();
  ASSERT_EQ(6u, index->Count());
  auto loader = Loader();
  ASSERT_EQ(1, loader->ArchiveReports(index.get(), disk.c_str()));
  EXPECT_EQ(0u, Finish(loader.get()));
  std::vector<std::pair<uint32_t, std::string>> archived;
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    archived.emplace_back(ids[i], disk + "/" + ExportName(ids[i], "qvr"));
    names.push_back(ExportName(ids[i], "qvr"));
  }
  EXPECT_EQ(loader->GetArchivedReports(), archived);
  EXPECT_EQ(Names(disk), names);
  auto left = Index();
  ASSERT_EQ(2u, left->Count());
  EXPECT_EQ(left->GetHead()->GetPayload()->GetReportId(), ids[4]);
  EXPECT_EQ(left->GetTail()->GetPayload()->GetReportId(), ids[5]);
}

TEST_F(ReportLoader, TwoLoadersDownloadOneReportAtOnce) {
  const uint32_t id = Add("srv-01", 3);
  auto other = server.Login();
  ASSERT_NE(other, nullptr);
  KVX_SizeReport a(nullptr, nullptr, nullptr), b(nullptr, nullptr, nullptr);
  KVX_SizeReportLoader first(nullptr, nullptr, nullptr, client.get());
  KVX_SizeReportLoader second(nullptr, nullptr, nullptr, other.get());
  ASSERT_EQ(1, first.DownloadReport(id, &a));
  ASSERT_EQ(1, second.DownloadReport(id, &b));
  EXPECT_EQ(1u, Finish(&first));
  EXPECT_EQ(1u, Finish(&second));
  EXPECT_EQ(3u, a.GetTotalFiles());
  EXPECT_EQ(3u, b.GetTotalFiles());
  EXPECT_EQ(100u, first.GetProgress());

  QvReportCapture capture;
  ASSERT_EQ(1, first.DownloadReport(id + 100, &a));
  EXPECT_EQ(0u, Finish(&first));
  EXPECT_TRUE(HasMessage(capture, "KVX_SizeReportLoader::DoDownloadReport: cannot get report info for - " +
                                      std::to_string(id + 100)));
}

TEST_F(ReportLoader, SummaryReportsInTheirFormats) {
  Add("srv-01", 2);
  Add("srv-02", 1);
  auto index = Index();
  {
    const std::string file = out + "/summary.json";
    auto loader = Loader();
    ASSERT_EQ(1, loader->SaveSummaryReport(index.get(), file.c_str(), 14, 0, 30));
    ASSERT_EQ(1u, Finish(loader.get()));
    std::ifstream in(file);
    nlohmann::json parsed;
    EXPECT_NO_THROW(parsed = nlohmann::json::parse(in));
  }
  {
    const std::string file = out + "/summary.pdf";
    auto loader = Loader();
    ASSERT_EQ(1, loader->SaveSummaryReport(index.get(), file.c_str(), 6, 0, 30));
    ASSERT_EQ(1u, Finish(loader.get()));
    const std::string text = out + "/summary.txt";
    ASSERT_EQ(0, system(("pdftotext '" + file + "' '" + text + "'").c_str()));
    std::ifstream in(text);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, content.find("Quorvella Summary Report"));
    // fontconfig keeps its parsed configuration for the process: give it back
    // so the leak checker sees only our own memory.
    cairo_debug_reset_static_data();
    if (auto fini = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "FcFini"))) fini();
  }
  QvReportCapture capture;
  auto loader = Loader();
  ASSERT_EQ(1, loader->SaveSummaryReport(index.get(), (out + "/x").c_str(), 4, 0, 30));
  EXPECT_EQ(0u, Finish(loader.get()));
  EXPECT_TRUE(HasMessage(capture, "KVX_SizeReportLoader::DoSaveSummaryReport: invalid summary report format - 4"));
  EXPECT_EQ(0, loader->SaveSummaryReport(index.get(), "", 0, 0, 30));
}

TEST_F(ReportLoader, CompareTakesTheOlderFirstAndStopsBeforeTheSecond) {
  Add("srv-a", 2);  // equal times: the list's last record counts as older
  Add("srv-b", 5);
  auto index = Index();
  {
    KVX_SizeChangeReport changes(nullptr, nullptr, nullptr);
    auto loader = Loader();
    ASSERT_EQ(1, loader->CompareReports(index.get(), &changes));
    ASSERT_EQ(1u, Finish(loader.get()));
    EXPECT_EQ(5u, loader->GetTotalFiles());
  }
  {
    KVX_SizeChangeReport changes(nullptr, nullptr, nullptr);
    auto loader = Loader();
    ASSERT_EQ(1, loader->CompareReports(index.get(), &changes));
    loader->StopAll();
    EXPECT_EQ(0u, Finish(loader.get()));
    EXPECT_EQ(KVX_ERR_STOPPED, loader->GetStatusCode());
  }
  KVX_List<KVX_SizeReportInfo*> one;
  one.AddItemToTail(index->GetHead()->GetPayload());
  auto loader = Loader();
  EXPECT_EQ(0, loader->CompareReports(&one, nullptr));
}

TEST_F(ReportLoader, TopListsGatherOverDownloadedReports) {
  Add("srv-01", 2);
  Add("srv-02", 3);
  auto index = Index();
  KVX_SizeDirList dirs(nullptr, nullptr, nullptr);
  dirs.SetMaxDirCount(10);
  auto loader = Loader();
  ASSERT_EQ(1, loader->BuildTopDirList(index.get(), &dirs));
  ASSERT_EQ(1u, Finish(loader.get()));
  EXPECT_GE(dirs.GetDirCount(), 1u);
  EXPECT_EQ(5u, loader->GetTotalFiles());

  KVX_SizeFileList files(nullptr, nullptr, nullptr, "Top Files");
  files.SetMaxFileCount(2);
  ASSERT_EQ(1, loader->BuildTopFileList(index.get(), &files));
  ASSERT_EQ(1u, Finish(loader.get()));
  EXPECT_EQ(2u, files.GetFileCount());
  EXPECT_EQ(0, loader->BuildTopFileList(index.get(), nullptr));
}
