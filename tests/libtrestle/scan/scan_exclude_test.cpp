// Directories left out by the command's exclusions and files left out by
// its rules, with the excluded totals they leave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/rule_testkit.h"
#include "common/scan_fixture.h"
#include "libqvmodel/rules/KVX_RuleCodec.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvmodel/rules/KVX_SearchRuleSize.h"
#include "scan_util.h"

namespace {

// root/keep (2 files), root/cache (1), root/sub/cache (1), root/build/out (1),
// root/logs2024 (1); every file 100 bytes.
class ExcludeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.Path() + "/ex";
    for (const char* sub : {"", "/keep", "/cache", "/sub", "/sub/cache", "/build", "/build/out", "/logs2024"})
      ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
    for (const char* file : {"/keep/a", "/keep/b", "/cache/c", "/sub/cache/d", "/build/out/e", "/logs2024/f"})
      ASSERT_TRUE(QvWriteFile(root + file, 100));
  }

  QvScanTempDir dir;
  std::string root;
};

TEST_F(ExcludeTree, EachKindOfExclusionLeavesOutItsDirectories) {
  struct Case {
    std::vector<std::string> exclusions;
    uint32_t dirs;
    uint32_t files;
    uint32_t excludedDirs;
  } cases[] = {
      {{}, 8, 6, 0},
      // A name at any depth.
      {{"cache"}, 6, 4, 2},
      // A path: that directory and all below it, with or without the last "/".
      {{root + "/build"}, 6, 5, 1},
      {{root + "/build/"}, 6, 5, 1},
      {{root + "/sub/cache"}, 7, 5, 1},
      // Not a prefix of a longer name.
      {{root + "/bui"}, 8, 6, 0},
      // A pattern on the full path.
      {{"$/logs[0-9]+$"}, 7, 5, 1},
      {{"$^" + root + "/(keep|build)$"}, 5, 3, 2},
      {{"cache", root + "/build", "$logs"}, 3, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.exclusions));
    KVX_SizeCommand command(nullptr);
    command.AddInputDir(root.c_str());
    for (const std::string& exclusion : c.exclusions) ASSERT_TRUE(command.AddExcludeDir(exclusion.c_str()));
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    EXPECT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
    EXPECT_EQ(engine.GetTotalDirs(), c.dirs);
    EXPECT_EQ(engine.GetTotalFiles(), c.files);
    EXPECT_EQ(engine.GetTotalSpace(), c.files * 100u);
    EXPECT_EQ(engine.GetExcludedDirs(), c.excludedDirs);
    EXPECT_EQ(engine.GetProcessedDirs(), c.dirs + c.excludedDirs);
    EXPECT_EQ(engine.GetSizeReport()->GetExcludedDirs(), c.excludedDirs);
  }
}

TEST_F(ExcludeTree, ACatastrophicPatternStopsAtItsLimitWithOneLogLine) {
  // Names the nested quantifier backtracks on for ever.
  for (int i = 0; i < 3; ++i) {
    std::string name = root + "/" + std::string(40, 'a') + std::to_string(i) + "!";
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
  }
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(root.c_str());
  ASSERT_TRUE(command.AddExcludeDir("$/(a+)+$"));
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  // A limit counts as no match: nothing is left out; the run notes it once.
  EXPECT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED_ERRORS);
  EXPECT_EQ(engine.GetExcludedDirs(), 0u);
  EXPECT_EQ(engine.GetTotalDirs(), 11u);
  std::vector<std::string> log = QvLogLines(engine.GetProcessLog());
  ASSERT_EQ(log.size(), 1u) << testing::PrintToString(log);
  EXPECT_NE(log[0].find("(a+)+$"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("match limit"), std::string::npos) << log[0];
}

TEST_F(ExcludeTree, APatternThatDoesNotCompileFailsInitNamingIt) {
  RuleLogCapture capture;
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(root.c_str());
  ASSERT_TRUE(command.AddExcludeDir("$(unclosed"));
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  EXPECT_FALSE(engine.Init(&command));
  EXPECT_EQ(capture.Count(5, "(unclosed"), 1) << testing::PrintToString(capture.Texts());
  EXPECT_FALSE(engine.StartProcess());
}

TEST_F(ExcludeTree, FilesTheRulesRejectAreCountedAsExcluded) {
  ASSERT_TRUE(QvWriteFile(root + "/keep/big1", 5000));
  ASSERT_TRUE(QvWriteFile(root + "/sub/big2", 7000));
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList rules(nullptr);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(rules.AddRule(&factory, KVX_RULE_SIZE, &rule, KVX_NO_ID, KVX_NO_ID));
  auto* size = static_cast<KVX_SearchRuleSize*>(rule);
  size->SetOperator(KVX_OP_GT);
  size->SetValue(1000);
  size->SetUnit(0);

  KVX_SizeCommand command(nullptr);
  command.AddInputDir(root.c_str());
  ASSERT_TRUE(command.AddExcludeDir("cache"));
  ASSERT_TRUE(command.GetSearchRules()->SetContent(&rules));
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
  EXPECT_EQ(engine.GetTotalFiles(), 2u);
  EXPECT_EQ(engine.GetTotalSpace(), 12000u);
  // The small files outside the excluded directories.
  EXPECT_EQ(engine.GetExcludedFiles(), 4u);
  EXPECT_EQ(engine.GetExcludedSpace(), 400u);
  EXPECT_EQ(engine.GetExcludedDirs(), 2u);
  EXPECT_EQ(engine.GetProcessedFiles(), 6u);
  EXPECT_EQ(engine.GetProcessedSpace(), 12400u);
  EXPECT_EQ(QvCheckTotals(engine.GetSizeTree()), "");
  KVX_SizeTree* keep = nullptr;
  ASSERT_TRUE(engine.GetSizeReport()->GetDirectory((root + "/keep").c_str(), &keep));
  ASSERT_EQ(keep->GetItemList()->count, 1u);
  EXPECT_STREQ(keep->GetItemList()->first->name, "big1");
}

// The rules' pattern file is read as the run starts, on the run's own
// thread: whoever readies the run reads nothing. One that cannot be read
// ends that run as failed, saying why; once it is there the same command
// runs with it.
TEST_F(ExcludeTree, APatternFileIsReadByTheRunNotByWhoeverReadiesIt) {
  const std::string patterns = dir.Path() + "/patterns";
  KVX_SearchRuleFactory factory(nullptr, 1);
  KVX_SearchRuleList rules(nullptr);
  KVX_SearchRule* rule = nullptr;
  ASSERT_TRUE(rules.AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
  std::string descriptor;
  KVX_RuleJoinDescriptor(KVX_RULE_FILE_NAME, "REGEX_FILE", {patterns}, &descriptor);
  ASSERT_TRUE(rule->Init(descriptor.c_str()));
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(root.c_str());
  ASSERT_TRUE(command.GetSearchRules()->SetContent(&rules));
  {
    RuleLogCapture capture;
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    ASSERT_TRUE(engine.Init(&command));
    EXPECT_EQ(capture.Count(5, "regular expression file"), 0) << testing::PrintToString(capture.Texts());
    ASSERT_TRUE(engine.StartProcess());
    engine.Wait(KVX_INFINITE);
    EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_FAILED);
    EXPECT_EQ(capture.Count(5, "cannot read regular expression file " + patterns), 1)
        << testing::PrintToString(capture.Texts());
    EXPECT_EQ(capture.Count(5, "invalid rules of command"), 1) << testing::PrintToString(capture.Texts());
  }
  std::ofstream(patterns) << "^[ab]$\n";
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
  EXPECT_EQ(engine.GetTotalFiles(), 2u);
}

}  // namespace
