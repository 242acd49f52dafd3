// A real server's report altered through the report writer so that its
// entries name no single item of their folder: a folder "." and a chain
// "..", "..", "victim", "secret.txt" (which a file operation would turn into
// a place outside the analysed folder), and a name holding "/". Every reader
// refuses it with a reason that names the entry: the report file, the
// protocol into the server and out of one, the server's import of an upload
// and the tool's import of a folder; the server stores nothing of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/cli_server.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"

namespace fs = std::filesystem;

namespace {

// The entry of that name in level, or null.
tagKVX_SIZE_LIST_ITEM* Entry(KVX_SizeTree* level, const char* name) {
  tagKVX_SIZE_LIST_ITEM* entry = nullptr;
  return level != nullptr && level->GetItem(name, &entry) ? entry : nullptr;
}

// Renames an entry (and its folder's node) in place; the names are literals,
// which outlive the report.
void Rename(tagKVX_SIZE_LIST_ITEM* entry, const char* name) {
  entry->name = name;
  if (entry->subtree != nullptr) entry->subtree->SetName(name);
}

class ReportEntryNames : public QvCliServerTest {
 protected:
  void SetUp() override {
    QvCliServerTest::SetUp();
    for (int i = 0; i < 600; ++i)
      ASSERT_TRUE(m_tree.File("data/p" + std::to_string(i % 12) + "/f" + std::to_string(i), 20 + i % 300));
    ASSERT_TRUE(m_tree.File("data/a/b/c/f.txt", 40));
    ASSERT_TRUE(m_tree.File("data/d/only.txt", 50));
    ASSERT_EQ(Run({"-server_add_command", "Names", "-dir", m_tree.At("data")}).exitCode, 0);
    QvToolRun executed = Run({"-server_execute_command", "Names"});
    ASSERT_EQ(executed.exitCode, 0) << executed.out << executed.err;
    ASSERT_TRUE(m_tree.Dir("exported") && m_tree.Dir("hostile"));
    QvToolRun exported = Run({"-server_export_reports", "-reports_dir", m_tree.At("exported")});
    ASSERT_EQ(exported.exitCode, 0) << exported.out << exported.err;
    for (const auto& entry : fs::directory_iterator(m_tree.At("exported"))) m_real = entry.path().string();
    ASSERT_FALSE(m_real.empty());
  }

  // The real report, loaded whole, with its input's level.
  bool LoadReal(KVX_SizeReport* report, KVX_SizeTree** input) {
    uint32_t error = 0;
    if (!report->Load(m_real.c_str(), 1, nullptr, &error)) return false;
    tagKVX_SIZE_LIST_ITEM* first = report->GetSizeTree()->GetItemList()->first;
    *input = first != nullptr ? first->subtree : nullptr;
    return *input != nullptr;
  }

  size_t Stored() {
    KVX_SizeReportIndex index(nullptr, nullptr, nullptr);
    auto client = m_server.Login();
    uint32_t status = 0;
    return client != nullptr && client->GetReportIndex(0, &status, &index) ? index.Count() : 0;
  }

  std::string m_real;
};

}  // namespace

TEST_F(ReportEntryNames, EveryReaderRefusesAnEntryThatIsNoItemOfItsFolder) {
  const std::string input = m_tree.At("data");
  struct Case {
    const char* what;
    std::function<bool(KVX_SizeTree*)> alter;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder \".\"",
       [](KVX_SizeTree* in) {
         tagKVX_SIZE_LIST_ITEM* d = Entry(in, "d");
         if (d == nullptr) return false;
         Rename(d, ".");
         return true;
       },
       "entry named \".\" - \"" + input + "/.\""},
      {"a chain ../../victim/secret.txt",
       [](KVX_SizeTree* in) {
         tagKVX_SIZE_LIST_ITEM* a = Entry(in, "a");
         tagKVX_SIZE_LIST_ITEM* b = a != nullptr ? Entry(a->subtree, "b") : nullptr;
         tagKVX_SIZE_LIST_ITEM* c = b != nullptr ? Entry(b->subtree, "c") : nullptr;
         tagKVX_SIZE_LIST_ITEM* f = c != nullptr ? Entry(c->subtree, "f.txt") : nullptr;
         if (f == nullptr) return false;
         Rename(f, "secret.txt");
         Rename(c, "victim");
         Rename(b, "..");
         Rename(a, "..");
         return true;
       },
       "entry named \"..\" - \"" + input + "/..\""},
      {"a name holding \"/\"",
       [](KVX_SizeTree* in) {
         tagKVX_SIZE_LIST_ITEM* d = Entry(in, "d");
         if (d == nullptr) return false;
         Rename(d, "../../etc");
         return true;
       },
       "name with \"/\" below the inputs - \"" + input + "/../../etc\""},
  };
  const size_t stored = Stored();
  ASSERT_EQ(stored, 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVX_SizeReport altered(nullptr, nullptr, nullptr);
    KVX_SizeTree* in = nullptr;
    ASSERT_TRUE(LoadReal(&altered, &in));
    ASSERT_TRUE(c.alter(in));
    // Written by the report writer as it stands: the readers are the judges.
    const std::string file = m_tree.At("hostile/altered.qvr");
    uint32_t error = 0;
    ASSERT_EQ(altered.Save(file.c_str(), nullptr, nullptr, &error), 1) << error;

    // The report file.
    KVX_SizeReport read(nullptr, nullptr, nullptr);
    EXPECT_EQ(read.Load(file.c_str(), 1, nullptr, &error), 0);
    EXPECT_EQ(read.GetLoadFailure(), c.reason);
    EXPECT_EQ(read.GetSizeTree()->GetItemList()->count, 0u) << "a refused report keeps nothing";

    // The protocol, as a client reads a report any server hands over.
    KVX_ConfigObj sent("ReportObj");
    ASSERT_EQ(altered.Save(&sent, nullptr), 1);
    KVX_SizeReport received(nullptr, nullptr, nullptr);
    EXPECT_EQ(received.Load(&sent, nullptr), 0);
    EXPECT_EQ(received.GetLoadFailure(), c.reason);

    // The protocol into the server (what an account that may add reports sends).
    auto client = m_server.Login();
    ASSERT_NE(client, nullptr);
    uint32_t status = 0, id = KVX_NO_ID;
    EXPECT_FALSE(client->AddReport(0, &altered, &status, &id) && status == 1);
    EXPECT_EQ(client->GetRefusalReason(), "not a sound report: " + c.reason);

    // The server's import of an upload: refused, and the upload removed.
    char upload[4096] = {};
    ASSERT_TRUE(client->GetNextReportFileName(upload));
    ASSERT_TRUE(client->GetNetTransport()->UploadFile(file.c_str(), upload, 0, &status, nullptr)) << status;
    EXPECT_FALSE(client->ImportReport(0, upload, &status, &id) && status == 1);
    EXPECT_EQ(client->GetRefusalReason(), "not a sound report: " + c.reason);
    EXPECT_FALSE(fs::exists(upload));

    // The tool's import of a folder.
    QvToolRun run = Run({"-server_import_reports", "-reports_dir", m_tree.At("hostile")});
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_NE((run.out + run.err).find("invalid report file - " + file + " (" + c.reason + ")"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(run.out.find("Cannot load report file - " + file), std::string::npos) << run.out;
    EXPECT_EQ(Stored(), stored);
  }
  // The real report itself still reads and imports (as one already stored).
  KVX_SizeReport real(nullptr, nullptr, nullptr);
  KVX_SizeTree* in = nullptr;
  EXPECT_TRUE(LoadReal(&real, &in));
  QvToolRun again = Run({"-server_import_reports", "-reports_dir", m_tree.At("exported")});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_NE(again.out.find("Already Exists"), std::string::npos) << again.out;
}
