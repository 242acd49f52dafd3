// What the tool counts at the edges of a file system: sizes whose sums pass
// 64 bits (sparse files on a tmpfs) stop at the top and are said so, through
// the scan, the report file, the documents and a compare; a folder
// bind-mounted below itself is walked once. Each run has a mount namespace
// of its own, so nothing it mounts outlives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "e2e/cli_tool.h"
#include "libplinth/KVX_Saturate.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/writers/KVX_SizeChange.h"
#include "libqvcore/writers/KVX_SizeChangeList.h"
#include "libqvcore/writers/KVX_SizeChangeManager.h"
#include "libqvcore/writers/KVX_SizeChangeReport.h"

namespace {

constexpr uint64_t kTop63 = 9223372036854775807ull;  // the largest file a tmpfs holds
constexpr uint64_t kTop64 = 18446744073709551615ull;
constexpr int kNoMounts = 77;

// unshare for a private mount namespace: root's own, else one in a user
// namespace of its own (where a tmpfs and a bind mount are allowed).
std::string Unshare() { return geteuid() == 0 ? "unshare -m --propagation private" : "unshare -rm --propagation private"; }

// "" when this machine lets a run mount a tmpfs in a namespace of its own,
// else why not.
std::string CannotMount() {
  QvCliTree probe;
  const std::string script = "mount -t tmpfs qvprobe " + QvShellQuote(probe.Path()) + " && truncate -s " +
                             std::to_string(kTop63) + " " + QvShellQuote(probe.At("f"));
  const std::string line = Unshare() + " sh -c " + QvShellQuote(script) + " >/dev/null 2>&1";
  if (system(line.c_str()) != 0) return "no mount namespace with a tmpfs of 2^63 - 1 byte files here (" + line + ")";
  return std::string();
}

// A prefix for QvRunTool: the tool runs after setup, in a mount namespace of
// its own; a failed setup ends the run with kNoMounts.
std::string InOwnMounts(const std::string& setup) {
  return Unshare() + " sh -c " + QvShellQuote("{ " + setup + "; } >&2 || exit " + std::to_string(kNoMounts) +
                                               "; exec \"$@\"") +
         " sh";
}

struct Loaded {
  KVX_SizeReport report{nullptr, nullptr, nullptr};
  bool ok = false;
};

// Every change between two saved report files, into changes.
bool CompareSaved(const std::string& first, const std::string& second, KVX_SizeChangeReport* changes) {
  Loaded a, b;
  uint32_t error = 0;
  if (!a.report.Load(first.c_str(), 1, nullptr, &error) || !b.report.Load(second.c_str(), 1, nullptr, &error))
    return false;
  changes->SetChangeFlags(0x7F);
  KVX_SizeChangeManager manager(nullptr, nullptr, nullptr, nullptr);
  return manager.DoCompare(&a.report, &b.report, changes, nullptr, &error) == 1;
}

TEST(ScanEdges, EveryTotalStopsAtItsTopThroughTheScanTheReportFileTheDocumentsAndACompare) {
  const std::string reason = CannotMount();
  if (!reason.empty()) GTEST_SKIP() << reason;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, uint64_t>> files;  // sparse, but real-data.bin
    uint64_t total;
    int saturated;
    const char* shown;
  } cases[] = {
      {"int64 top plus 1", {{"a/f", kTop63}, {"b/g", 1}}, kTop63 + 1, 0, "8.00 EB"},
      {"uint64 top", {{"a/f", kTop63}, {"b/g", kTop63}, {"b/h", 1}}, kTop64, 0, "16.00 EB"},
      {"uint64 top plus 1", {{"a/f", kTop63}, {"b/g", kTop63}, {"b/h", 2}}, kTop64, 1, "16.00 EB"},
      {"plus 2^63 in one folder", {{"a/f", kTop63}, {"a/g", kTop63}, {"a/h", kTop63}}, kTop64, 1,
       "16.00 EB"},
      // Once "1000 Bytes": the sum wrapped by 2^64.
      {"a user's two sparse files",
       {{"alice/real-data.bin", 1000000}, {"alice/s1", kTop63}, {"alice/s2", 9223372036853776809ull}},
       kTop64,
       1,
       "16.00 EB"},
  };
  // What a run says when its sums stop: every file has one owner and group.
  const std::string said = KVX_DescribeSaturated(KVX_SAT_SPACE | KVX_SAT_OWNERS | KVX_SAT_GROUPS);
  QvTempHome home;
  QvCliTree tree;
  std::vector<std::string> saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = tree.At(std::to_string(saved.size()));
    ASSERT_TRUE(tree.Dir(std::to_string(saved.size())));
    std::string setup = "mount -t tmpfs qvedges " + QvShellQuote(data);
    for (const auto& [name, size] : c.files) {
      const std::string path = QvShellQuote(data + "/" + name);
      setup += " && mkdir -p \"$(dirname " + path + ")\"";
      setup += std::string(name).find("real-data") != std::string::npos
                   ? " && head -c " + std::to_string(size) + " /dev/urandom >" + path
                   : " && truncate -s " + std::to_string(size) + " " + path;
    }
    const std::string report = tree.At("r" + std::to_string(saved.size()) + ".qvr");
    const std::string json = tree.At("s" + std::to_string(saved.size()) + ".json");
    const std::string xml = tree.At("s" + std::to_string(saved.size()) + ".xml");
    const std::string text = tree.At("s" + std::to_string(saved.size()) + ".txt");
    QvToolRun run = QvRunTool(home.Path(),
                              {"-analyze", "-dir", data, "-show_users", "-save_report", report, "-save_json_summary",
                               json, "-save_xml_summary", xml, "-save_text_summary", text},
                              InOwnMounts(setup));
    ASSERT_NE(run.exitCode, kNoMounts) << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(QvHas(run.out, std::string("Total Space          ") + c.shown + "\n")) << run.out;
    EXPECT_EQ(QvCountOf(run.out, said), c.saturated != 0 ? 1u : 0u) << run.out;

    // The report file keeps every total and which ones stopped.
    Loaded loaded;
    uint32_t error = 0;
    ASSERT_TRUE(loaded.report.Load(report.c_str(), 1, nullptr, &error)) << error;
    EXPECT_EQ(loaded.report.GetTotalSpace(), c.total);
    EXPECT_EQ(loaded.report.GetSizeTree()->GetTotalSpace(), c.total);
    char note[KVX_NAME_SIZE] = {};
    const int noted = loaded.report.GetResults()->GetField(KVX_SAT_FIELD, note, sizeof(note));
    EXPECT_EQ(noted ? std::string(note) : std::string("none"), c.saturated != 0 ? said : std::string("none"));
    ASSERT_NE(loaded.report.GetUserList()->GetHead(), nullptr);
    EXPECT_EQ(loaded.report.GetUserList()->GetHead()->GetPayload()->GetTotalSpace(), c.total);
    ASSERT_NE(loaded.report.GetGroupList()->GetHead(), nullptr);
    EXPECT_EQ(loaded.report.GetGroupList()->GetHead()->GetPayload()->GetTotalSpace(), c.total);

    // The documents hold the same total and say the same once.
    for (const std::string& document : {json, xml, text}) {
      const std::string bytes = QvReadBytes(document);
      EXPECT_TRUE(QvHas(bytes, c.shown)) << document << "\n" << bytes;
      EXPECT_EQ(QvCountOf(bytes, said), c.saturated != 0 ? 1u : 0u) << document << "\n" << bytes;
    }
    // A report without a title gives its documents its command's name.
    EXPECT_TRUE(QvHas(QvReadBytes(xml), "<title>Disk Space Analysis</title>")) << QvReadBytes(xml);
    saved.push_back(report);
  }

  // A compare names the totals that stopped, in either report.
  KVX_SizeChangeReport changes(nullptr, nullptr, nullptr);
  ASSERT_TRUE(CompareSaved(saved[1], saved[2], &changes));
  const KVX_Field* field = changes.GetResults()->GetHead();
  std::string named;
  for (; field != nullptr; field = field->GetNext())
    if (std::string(field->GetName()).find("Saturated") != std::string::npos)
      named += std::string(field->GetName()) + ": " + field->GetValue() + "\n";
  EXPECT_EQ(named, "Second Report Saturated Totals: " + said + "\n");
}

TEST(ScanEdges, AFolderBindMountedBelowItselfIsWalkedOnceAndNamedOnce) {
  const std::string reason = CannotMount();
  if (!reason.empty()) GTEST_SKIP() << reason;
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("mnt/data", 12345) && tree.Dir("mnt/inner") && tree.Dir("mnt/side") &&
              tree.File("other/x", 100));
  const std::string mnt = tree.At("mnt");
  // The loop, and a bind mount of another folder that is walked as any.
  const std::string setup = "mount --bind " + QvShellQuote(mnt) + " " + QvShellQuote(tree.At("mnt/inner")) +
                            " && mount --bind " + QvShellQuote(tree.At("other")) + " " +
                            QvShellQuote(tree.At("mnt/side"));
  QvToolRun run = QvRunTool(home.Path(), {"-analyze", "-dir", mnt, "-save_report", tree.At("r.qvr")},
                            InOwnMounts(setup));
  ASSERT_NE(run.exitCode, kNoMounts) << run.err;
  // A loop is an error of the run, as it is to find and du.
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Total Files          2\n")) << run.out;
  EXPECT_TRUE(QvHas(run.out, "Total Space          12.15 KB\n")) << run.out;
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_TRUE(report.Load(tree.At("r.qvr").c_str(), 1, nullptr, &error)) << error;
  EXPECT_EQ(report.GetTotalFiles(), 2u);
  EXPECT_EQ(report.GetTotalSpace(), 12345u + 100u);
  KVX_SizeTree* node = nullptr;
  EXPECT_FALSE(report.GetDirectory((mnt + "/inner").c_str(), &node) && node != nullptr);
  ASSERT_TRUE(report.GetDirectory((mnt + "/side").c_str(), &node) && node != nullptr);
  EXPECT_EQ(node->GetTotalSpace(), 100u);
  std::string log;
  for (auto* item = report.GetProcessLog()->GetOperationList()->GetHead(); item != nullptr; item = item->GetNext())
    log += std::string(item->GetPayload()->GetName()) + " | " + item->GetPayload()->GetDescription() + "\n";
  EXPECT_EQ(log, mnt + "/inner | File system loop detected; '" + mnt + "/inner' is part of the same file system loop as '" +
                     mnt + "'\n");
}

// A new hard link in another folder, whose path sorts first, carries the
// file's size from then on: the compare says the old folder's space moved
// with the link, not that it went down.
TEST(ScanEdges, ACompareSaysASizeMovedWithANewHardLink) {
  QvTempHome home;
  QvCliTree tree;
  ASSERT_TRUE(tree.File("in/old/f", 5000) && tree.File("in/old/g", 10) && tree.Dir("in/new") && tree.Dir("out"));
  std::vector<std::string> saved;
  for (int run = 0; run < 2; ++run) {
    if (run == 1) ASSERT_EQ(link(tree.At("in/old/f").c_str(), tree.At("in/new/f").c_str()), 0);
    saved.push_back(tree.At("out/r" + std::to_string(run) + ".qvr"));
    QvToolRun scan = QvRunTool(home.Path(), {"-analyze", "-dir", tree.At("in"), "-save_report", saved.back()});
    ASSERT_EQ(scan.exitCode, 0) << scan.out << scan.err;
  }
  KVX_SizeChangeReport changes(nullptr, nullptr, nullptr);
  ASSERT_TRUE(CompareSaved(saved[0], saved[1], &changes));
  std::string said;
  for (auto* item = changes.GetChangeList()->GetHead(); item != nullptr; item = item->GetNext()) {
    const std::string line = item->GetPayload()->GetDescription();
    if (line.find(tree.At("in/old")) != std::string::npos) said += line + "\n";
  }
  EXPECT_EQ(said, "Directory disk space moved with a hard link: " + tree.At("in/old") + "\n");
}

}  // namespace
