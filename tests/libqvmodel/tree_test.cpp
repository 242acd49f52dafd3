// The size tree: names, ids, lookups, sorting, deleting and the builder.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report_fixture.h"
#include "libplinth/KVX_Cipher.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"

namespace {

// Follows the next links from first, so the result is the order the list is really linked in,
// whatever its last pointer or count say.
std::vector<std::string> Names(const KVX_SizeTree* node) {
  std::vector<std::string> names;
  for (const tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next)
    names.push_back(item->name);
  return names;
}

// For the entries SortItems hands back. A null entry becomes the text "(null)", so a slot left
// unfilled shows up as a readable mismatch instead of a crash.
std::vector<std::string> Names(const std::vector<tagKVX_SIZE_LIST_ITEM*>& items) {
  std::vector<std::string> names;
  for (const tagKVX_SIZE_LIST_ITEM* item : items) names.push_back(item != nullptr ? item->name : "(null)");
  return names;
}

// A failed build comes back as "<failed>", which equals no expected path. The reported length must
// leave out the terminator: 4 for "/etc".
std::string FullName(const KVX_SizeTree* node) {
  char buffer[KVX_PATH_SIZE];
  uint32_t length = 0;
  if (!node->BuildFullName(buffer, sizeof(buffer), &length)) return "<failed>";
  EXPECT_EQ(length, strlen(buffer));
  return buffer;
}

//  "/"                 "/srv/data"
//   etc/                 projects/
//     a 10  b 10  c 30     deep/ (3 levels)
//     sub/ x 5  y 15
//     dé 1
//   f 7
class TreeTest : public ::testing::Test {
 protected:
  // Parents are added before their children, because each add needs the parent's node. The two
  // inputs have a null parent and so land directly below the root. UpdateTotals comes after the
  // last add, so that the totals cover the whole tree.
  void SetUp() override {
    KVX_SizeReport& r = m_report;
    ASSERT_EQ(r.AddTreeDir(nullptr, "/", nullptr, 0x10, 0, 0, &m_slash), 1);
    ASSERT_EQ(r.AddTreeDir(nullptr, "/srv/data", nullptr, 0x10, 0, 0, &m_data), 1);
    ASSERT_EQ(r.AddTreeDir(m_slash, "etc", nullptr, 0x10, 0, 0, &m_etc), 1);
    ASSERT_EQ(r.AddTreeFile(m_etc, "a", 10, nullptr, 0x20, 0, 0), 1);
    ASSERT_EQ(r.AddTreeFile(m_etc, "b", 10, nullptr, 0x20, 0, 0), 1);
    ASSERT_EQ(r.AddTreeFile(m_etc, "c", 30, nullptr, 0x20, 0, 0), 1);
    ASSERT_EQ(r.AddTreeDir(m_etc, "sub", nullptr, 0x10, 0, 0, &m_sub), 1);
    ASSERT_EQ(r.AddTreeFile(m_sub, "x", 5, nullptr, 0x20, 0, 0), 1);
    ASSERT_EQ(r.AddTreeFile(m_sub, "y", 15, nullptr, 0x20, 0, 0), 1);
    ASSERT_EQ(r.AddTreeFile(m_slash, "f", 7, nullptr, 0x20, 0, 0), 1);
    ASSERT_EQ(r.AddTreeDir(m_data, "projects", nullptr, 0x10, 0, 0, &m_projects), 1);
    KVX_SizeTree* node = m_projects;
    // node is both the parent passed in and the place for the new node, so each pass goes one
    // level down. After three passes it is the innermost "deep", at level 5.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(r.AddTreeDir(node, "deep", nullptr, 0x10, 0, 0, &node), 1);
    m_deep = node;
    r.UpdateTotals();
  }

  // Holds the tree that the node pointers below point into; they are for looking at nodes, and the
  // tests never free them.
  KVX_SizeReport m_report{nullptr, nullptr, nullptr};
  KVX_SizeTree* m_slash = nullptr;
  KVX_SizeTree* m_data = nullptr;
  KVX_SizeTree* m_etc = nullptr;
  KVX_SizeTree* m_sub = nullptr;
  KVX_SizeTree* m_projects = nullptr;
  KVX_SizeTree* m_deep = nullptr;
};

TEST_F(TreeTest, TotalsLevelsAndCounts) {
  KVX_SizeTree* root = m_report.GetSizeTree();
  // The files are a, b, c, x, y and f, and 10 + 10 + 30 + 5 + 15 + 7 = 77. The 8 directories are
  // the two inputs, etc, sub, projects and three times deep; the root does not count itself.
  EXPECT_EQ(root->GetTotalFiles(), 6u);
  EXPECT_EQ(root->GetTotalSpace(), 77u);
  EXPECT_EQ(root->GetTotalDirs(), 8u);
  // GetFileCount takes only the files directly in the node (a, b, c), while the totals also take
  // in x and y from sub: 5 files, 50 + 20 = 70 bytes.
  EXPECT_EQ(m_etc->GetFileCount(), 3u);
  EXPECT_EQ(m_etc->GetTotalFiles(), 5u);
  EXPECT_EQ(m_etc->GetTotalSpace(), 70u);
  tagKVX_SIZE_LIST_ITEM* item = nullptr;
  ASSERT_EQ(m_etc->GetItem("sub", &item), 1);
  EXPECT_EQ(item->size, 20u) << "a directory entry carries its subtree's space";
  // A lookup needs the whole name, so a prefix of "sub" finds nothing, and neither does a search
  // in an empty directory.
  EXPECT_EQ(m_etc->GetItem("su", &item), 0);
  EXPECT_EQ(m_deep->GetItem("x", &item), 0);
  // 3 files and a subdirectory of 2 files: 6 entries.
  EXPECT_EQ(m_etc->CalcTotalItems(), 6u);
  EXPECT_EQ(root->CalcLevel(), 0u);
  EXPECT_EQ(m_slash->CalcLevel(), 1u);
  EXPECT_EQ(m_sub->CalcLevel(), 3u);

  // The middle one of the three "deep" directories. An action counted there must also reach each
  // of its ancestors up to the root, but neither its child m_deep nor the other input's branch.
  KVX_SizeTree* third = m_projects->GetItemList()->first->subtree->GetItemList()->first->subtree;
  third->AddActionCount();
  for (KVX_SizeTree* node : {third, m_projects->GetItemList()->first->subtree, m_projects, m_data, root})
    EXPECT_EQ(node->GetActionCount(), 1u);
  EXPECT_EQ(m_deep->GetActionCount(), 0u);
  EXPECT_EQ(m_slash->GetActionCount(), 0u);

  m_report.SetTotalFiles(100);
  m_report.SetProcessedFiles(50);
  m_report.SetTotalSpace(5000);
  m_report.SetProcessedSpace(500);
  // The same amounts come off the totals and the processed counters: 100 - 10 = 90 and 50 - 10 =
  // 40 files, 5000 - 1000 = 4000 bytes. Processed space would be 500 - 1000, which has to end at 0
  // and not wrap round as an unsigned number.
  m_report.DelTotals(10, 1000);
  EXPECT_EQ(m_report.GetTotalFiles(), 90u);
  EXPECT_EQ(m_report.GetProcessedFiles(), 40u);
  EXPECT_EQ(m_report.GetTotalSpace(), 4000u);
  EXPECT_EQ(m_report.GetProcessedSpace(), 0u) << "stops at 0";
  // Now two more counters would fall below zero: processed files (40 - 45) and total space (4000 -
  // 5000).
  m_report.DelTotals(45, 5000);
  EXPECT_EQ(m_report.GetTotalFiles(), 45u);
  EXPECT_EQ(m_report.GetProcessedFiles(), 0u);
  EXPECT_EQ(m_report.GetTotalSpace(), 0u);
}

TEST_F(TreeTest, FullNamesJoinInputsWithOneSlash) {
  struct Case {
    KVX_SizeTree* node;
    const char* full;
  } cases[] = {{m_report.GetSizeTree(), ""}, {m_slash, "/"},        {m_etc, "/etc"},
               {m_sub, "/etc/sub"},         {m_data, "/srv/data"}, {m_deep, "/srv/data/projects/deep/deep/deep"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FullName(c.node), c.full);
    KVX_SizeTree* found = nullptr;
    // The root's full name is empty, so it is left out of the lookup by path. The other names must
    // lead back to the very same node.
    if (c.full[0] != 0) {
      EXPECT_EQ(m_report.GetDirectory(c.full, &found), 1) << c.full;
      EXPECT_EQ(found, c.node) << c.full;
    }
  }
  KVX_SizeTree* found = nullptr;
  EXPECT_EQ(m_report.GetDirectory("/srv/data/nothing", &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(m_report.GetDirectory("/etc/a", &found), 0) << "a file is no directory";
  // Called on a node, the lookup takes a name relative to that node; called on the report, it
  // takes a full path.
  EXPECT_EQ(m_etc->GetDirectory("sub", &found), 1);
  EXPECT_EQ(found, m_sub);

  // A short buffer: nothing written but the needed length.
  char small[8];
  uint32_t length = 0;
  // "/etc/sub" has 8 characters and needs 9 bytes with its terminator, so 8 bytes are one too few.
  // The length still comes back as 8, from which a caller can size the next buffer, as the 9 bytes
  // below show.
  EXPECT_EQ(m_sub->BuildFullName(small, sizeof(small), &length), 0);
  EXPECT_EQ(length, 8u);
  EXPECT_STREQ(small, "");
  char exact[9];
  EXPECT_EQ(m_sub->BuildFullName(exact, sizeof(exact), &length), 1);
  EXPECT_STREQ(exact, "/etc/sub");

  // The cut form never splits a character: "/d\xc3\xa9" into 4 bytes is "/d".
  KVX_SizeTree* accented = nullptr;
  ASSERT_EQ(m_report.AddTreeDir(m_slash, "d\xc3\xa9", nullptr, 0x10, 0, 0, &accented), 1);
  char cut[4];
  // Four bytes leave room for three and a terminator. The third would be 0xc3, the first half of a
  // two-byte character, so the cut moves back to two bytes.
  EXPECT_EQ(accented->BuildFullNameEx(cut, sizeof(cut), &length), 1);
  EXPECT_STREQ(cut, "/d");
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(m_report.GetSizeTree()->BuildFullNameEx(cut, sizeof(cut), &length), 1);
  EXPECT_STREQ(cut, "");

  char signature[33];
  char expected[65];
  // A signature is the first 32 of the 64 hex digits of the SHA-256 of the full name, hence the
  // buffers of 33 and 65 bytes.
  KVX_Sha256Hex("/etc/sub", 8, expected, sizeof(expected));
  ASSERT_EQ(m_sub->BuildSignature(signature, sizeof(signature)), 1);
  EXPECT_EQ(std::string(signature), std::string(expected, 32));
  // The root has no name of its own to hash, so its signature covers the inputs' names, each
  // followed by a zero byte: 2 + 10 = 12 bytes. The length is given outright because strlen would
  // stop at the first zero.
  KVX_Sha256Hex("/\0/srv/data\0", 12, expected, sizeof(expected));
  ASSERT_EQ(m_report.GetSizeTree()->BuildSignature(signature, sizeof(signature)), 1);
  EXPECT_EQ(std::string(signature), std::string(expected, 32));
  // 32 bytes hold the digits but not the terminator, so the call is refused.
  EXPECT_EQ(m_sub->BuildSignature(signature, 32), 0);
}

TEST_F(TreeTest, SortModesWithAndWithoutTheFilter) {
  // Filter: only c among the files, and 1 file of 15 bytes in sub.
  tagKVX_SIZE_LIST_ITEM* c = nullptr;
  ASSERT_EQ(m_etc->GetItem("c", &c), 1);
  // With the filter on, the sizes that fit the expected orders are c 30, sub 15, a and b 0, and
  // the file counts c 1, sub 1, a and b 0. Without it, sub has 20 bytes and 2 files. Only mode 1
  // changes its order: sub leads unfiltered, but filtered it ties with c at one file and the name
  // decides.
  c->selected = 1;
  m_sub->SetFilterFiles(1);
  m_sub->SetFilterSpace(15);
  struct Case {
    uint32_t mode;
    int filtered;
    std::vector<std::string> order;
  } cases[] = {
      {0, 0, {"c", "sub", "a", "b"}}, {1, 0, {"sub", "a", "b", "c"}},
      {2, 0, {"a", "b", "sub", "c"}}, {3, 0, {"a", "b", "c", "sub"}},
      {0, 1, {"c", "sub", "a", "b"}}, {1, 1, {"c", "sub", "a", "b"}},
      {2, 1, {"a", "b", "sub", "c"}}, {3, 1, {"a", "b", "c", "sub"}},
  };
  for (const Case& k : cases) {
    // Start from a scrambled order each time so ties really get decided.
    ASSERT_EQ(m_etc->SortItems(k.mode == 0 ? 2 : 0, 0), 1);
    // The entries handed back are the new order, whether the list was
    // sorted or found in order already (what the vector held is dropped).
    std::vector<tagKVX_SIZE_LIST_ITEM*> sorted(2, nullptr);
    // Both vectors start with too few entries, all null, for a list of four, so leftovers would
    // show in the compared names.
    std::vector<tagKVX_SIZE_LIST_ITEM*> again(1, nullptr);
    ASSERT_EQ(m_etc->SortItems(k.mode, k.filtered, &sorted), 1);
    // The second call meets a list already in order and must still fill the vector.
    ASSERT_EQ(m_etc->SortItems(k.mode, k.filtered, &again), 1);
    EXPECT_EQ(Names(m_etc), k.order) << "mode " << k.mode << " filtered " << k.filtered;
    EXPECT_EQ(Names(sorted), k.order) << "mode " << k.mode << " filtered " << k.filtered;
    EXPECT_EQ(Names(again), k.order) << "mode " << k.mode << " filtered " << k.filtered;
    // Sorting relinks the entries, so last has to follow and its next has to be null; a stale last
    // would misplace the next append.
    EXPECT_STREQ(m_etc->GetItemList()->last->name, k.order.back().c_str());
    EXPECT_EQ(m_etc->GetItemList()->last->next, nullptr);
  }
  EXPECT_EQ(m_etc->SortItems(4, 0), 0);
  // Appending after a sort goes to the new end.
  ASSERT_EQ(m_report.AddTreeFile(m_etc, "z", 1, nullptr, 0x20, 0, 0), 1);
  EXPECT_EQ(Names(m_etc).back(), "z");
}

TEST_F(TreeTest, TiesGoByTheWholeNameInByteOrder) {
  // Equal sizes: names alike in their first eight bytes or more, shorter
  // ones, and bytes above 0x7f, which come after every ASCII byte.
  KVX_SizeTree* ties = nullptr;
  ASSERT_EQ(m_report.AddTreeDir(m_slash, "ties", nullptr, 0x10, 0, 0, &ties), 1);
  // "report-2" is exactly eight bytes, so the names that begin with it can only be told apart by
  // what comes after. "Report" goes first because 'R' is below 'r'.
  const char* names[] = {"report-2026-b", "report-2026-a", "report-2", "report-20", "r\xc3\xa9sum\xc3\xa9",
                         "Report",        "report-2026",   "big",      "report-2026-a.old"};
  for (const char* name : names)
    ASSERT_EQ(m_report.AddTreeFile(ties, name, strcmp(name, "big") == 0 ? 9 : 4, nullptr, 0x20, 0, 0), 1);
  const std::vector<std::string> bySpace = {"big",           "Report",        "report-2",          "report-20",
                                            "report-2026",   "report-2026-a", "report-2026-a.old", "report-2026-b",
                                            "r\xc3\xa9sum\xc3\xa9"};
  ASSERT_EQ(ties->SortItems(KVX_SORT_SPACE_DESC, 0), 1);
  EXPECT_EQ(Names(ties), bySpace);
  // Turning the direction round moves only "big", the one entry with another size. The ties keep
  // their ascending name order in both directions.
  std::vector<std::string> ascending(bySpace.begin() + 1, bySpace.end());
  ascending.push_back("big");
  ASSERT_EQ(ties->SortItems(KVX_SORT_SPACE_ASC, 0), 1);
  EXPECT_EQ(Names(ties), ascending);
}

TEST_F(TreeTest, DeleteItemLowersOnlyThisNode) {
  // Removing sub takes its whole subtree off this node: 5 - 2 = 3 files, 70 - 20 = 50 bytes, and
  // its one directory.
  EXPECT_EQ(m_etc->DeleteItem("sub"), 1);
  EXPECT_EQ(Names(m_etc), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(m_etc->GetTotalFiles(), 3u);
  EXPECT_EQ(m_etc->GetTotalSpace(), 50u);
  EXPECT_EQ(m_etc->GetTotalDirs(), 0u);
  EXPECT_EQ(m_etc->GetItemList()->count, 3u);
  EXPECT_EQ(m_slash->GetTotalSpace(), 77u) << "ancestors are the caller's";
  // c is the tail here, so last must step back to b.
  EXPECT_EQ(m_etc->DeleteItem("c"), 1);
  EXPECT_STREQ(m_etc->GetItemList()->last->name, "b");
  EXPECT_EQ(m_etc->GetFileCount(), 2u);
  EXPECT_EQ(m_etc->DeleteItem("c"), 0);
  EXPECT_EQ(m_etc->DeleteItem(nullptr), 0);
  // Sets the total below the 10 bytes of a, so that the subtraction would go under zero.
  m_etc->SetTotalSpace(5);
  EXPECT_EQ(m_etc->DeleteItem("a"), 1);
  EXPECT_EQ(m_etc->GetTotalSpace(), 0u) << "stops at 0";
  EXPECT_EQ(m_etc->DeleteItem("b"), 1);
  EXPECT_EQ(m_etc->GetItemList()->first, nullptr);
  EXPECT_EQ(m_etc->GetItemList()->last, nullptr);
  // An emptied list must take a new entry as both its first and its last.
  ASSERT_EQ(m_report.AddTreeFile(m_etc, "new", 1, nullptr, 0x20, 0, 0), 1);
  EXPECT_EQ(Names(m_etc), std::vector<std::string>{"new"});
}

TEST_F(TreeTest, BuilderRefusesWhatNoFileCouldHold) {
  KVX_SizeTree* node = nullptr;
  EXPECT_EQ(m_report.AddTreeDir(m_etc, "a/b", nullptr, 0, 0, 0, &node), 0);
  EXPECT_EQ(m_report.AddTreeFile(m_etc, "", 1, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(m_report.AddTreeFile(m_etc, nullptr, 1, nullptr, 0, 0, 0), 0);
  // 4096 levels below the root, not one more.
  node = m_slash;
  // m_slash is at level 1, so the first directory added is at level 2 and the last at 4096.
  for (uint32_t level = 2; level <= 4096; ++level)
    ASSERT_EQ(m_report.AddTreeDir(node, "n", nullptr, 0, 0, 0, &node), 1) << level;
  EXPECT_EQ(node->CalcLevel(), 4096u);
  KVX_SizeTree* deeper = nullptr;
  EXPECT_EQ(m_report.AddTreeDir(node, "n", nullptr, 0, 0, 0, &deeper), 0);
  EXPECT_EQ(deeper, nullptr);
  // A file adds no directory level, so the deepest directory still takes one.
  EXPECT_EQ(m_report.AddTreeFile(node, "leaf", 1, nullptr, 0, 0, 0), 1);
}

TEST(TreeIdTest, EveryDirectoryIdIsFoundAgainAfterSaveAndLoad) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char pattern[] = "/tmp/qv_tree_id_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/r.qvr";
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  QvFillReport(&report);
  std::vector<std::pair<std::string, std::string>> ids;  // full id, full name
  // A stack of directories still to visit, which walks the tree without recursion.
  std::vector<KVX_SizeTree*> pending(1, report.GetSizeTree());
  while (!pending.empty()) {
    KVX_SizeTree* node = pending.back();
    pending.pop_back();
    char id[KVX_PATH_SIZE];
    ASSERT_EQ(node->BuildFullId(id, sizeof(id), nullptr), 1);
    uint32_t length = 0;
    // The first call has no buffer and only yields the length; the second gets one byte more for
    // the terminator, which falls on the string's own.
    node->BuildFullName(nullptr, 0, &length);
    std::string name(length, '\0');
    node->BuildFullName(&name[0], length + 1, nullptr);
    ids.emplace_back(id, name);
    for (tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr; item = item->next)
      if (item->subtree != nullptr) pending.push_back(item->subtree);
  }
  // Guards against a fixture so small that the loops below would prove little.
  EXPECT_GT(ids.size(), 20u);
  uint32_t error = 0;
  ASSERT_EQ(report.Save(path.c_str(), nullptr, nullptr, &error), 1);
  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(loaded.Load(path.c_str(), 1, nullptr, &error), 1);
  for (const auto& [id, name] : ids) {
    KVX_SizeTree* found = nullptr;
    ASSERT_EQ(loaded.GetSizeTree()->GetDirectoryById(id.c_str(), 0, &found), 1) << id;
    uint32_t length = 0;
    found->BuildFullName(nullptr, 0, &length);
    std::string again(length, '\0');
    found->BuildFullName(&again[0], length + 1, nullptr);
    // The loaded report has nodes of its own, so the directories are compared by full name and not
    // by pointer.
    EXPECT_EQ(again, name) << id;
    KVX_SizeTree* byNumber = nullptr;
    ASSERT_EQ(loaded.GetDirectoryById(loaded.GetSizeTree(), found->GetTreeId(), &byNumber), 1);
    EXPECT_EQ(byNumber, found);
  }
  KVX_SizeTree* none = nullptr;
  // Not a number, an empty part at the end, start or middle, a number no directory has, and 2^32,
  // which would turn into 0 if cut to 32 bits.
  for (const char* bad : {"x", "1.", ".1", "99999", "1..2", "4294967296"})
    EXPECT_EQ(loaded.GetSizeTree()->GetDirectoryById(bad, 0, &none), 0) << bad;
  std::string command = std::string("rm -rf '") + pattern + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

}  // namespace
