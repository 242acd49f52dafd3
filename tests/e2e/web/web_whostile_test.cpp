// Hostile names on the web's pages in a real browser (see
// web_browser_fixture.h and web_whostile_cases.py): commands named with
// bidirectional controls (through the protocol) and with terminal escapes
// (stored by an older server), and the results of a real analysis of a
// folder holding every such name, read as their marks on the status,
// results and report pages.
#include "common/hostile_names.h"
#include "common/make_tree.h"
#include "e2e/cli_tool.h"
#include "e2e/web/web_browser_fixture.h"

namespace {

class WebHostileTest : public WebBrowserTest {
 protected:
  void SeedProfile(KVX_SizeConfigUser* user) override {
    EXPECT_TRUE(QvMakeTree(m_tree.At("bulk"), 10, 100));
    for (const QvHostileName& name : QvHostileNames()) {
      EXPECT_TRUE(m_tree.File(name.raw + "/" + name.raw + ".bin", 4096)) << name.label;
      if (name.onWire) continue;
      auto* command = new KVX_SizeCommand(user);
      command->SetName(("cmd " + name.raw).c_str());
      command->AddInputDir(m_tree.At(name.raw).c_str());
      uint32_t id = 0;
      EXPECT_TRUE(user->GetCommandList()->AddCommand(command, &id));
    }
  }

  // Every command named after a hostile name, with the marks it shows as.
  void ListCommands() {
    uint32_t count = 0;
    ASSERT_TRUE(m_client->GetCommandCount(&count));
    for (uint32_t index = 0; index < count; ++index) {
      uint32_t id = 0, status = 0;
      char name[1024] = "";
      ASSERT_TRUE(m_client->GetCommandInfo(index, &id, name, &status));
      for (const QvHostileName& hostile : QvHostileNames())
        if (name == "cmd " + hostile.raw)
          m_info["hostile"]["commands"].push_back({{"id", id}, {"shown", "cmd " + hostile.shown}});
    }
  }

  QvCliTree m_tree;
};

TEST_F(WebHostileTest, StatusResultsAndReportPagesShowTheMarks) {
  for (const QvHostileName& name : QvHostileNames())
    if (name.onWire) ASSERT_NE(AddCommand("cmd " + name.raw, {m_tree.At(name.raw)}), KVX_NO_ID) << name.label;
  const uint32_t tree = AddCommand("Hostile", {m_tree.Path()});
  ASSERT_NE(tree, KVX_NO_ID);
  uint32_t taskId = 0;
  ASSERT_TRUE(m_client->StartCommand(tree, 1, &taskId));
  ASSERT_TRUE(QvWaitUntil([&] { return Status(tree) == 1 || Status(tree) == 22; })) << Status(tree);
  ListCommands();
  m_info["hostile"]["tree"] = tree;
  for (const QvHostileName& name : QvHostileNames()) m_info["hostile"]["folders"].push_back(name.shown);
  Browse("web_whostile_cases:case_marks");
}

}  // namespace
