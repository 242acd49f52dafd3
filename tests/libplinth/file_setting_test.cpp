// The judge of a file a setting names: its folder judged as a folder
// setting, a link at its name followed only when root's or this user's and
// judged where it leads, a folder named taking a made-up name; the path to
// write given back without links or "..".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "libplinth/KVX_FolderLock.h"

namespace {

// The refusal texts below expect this id to carry the user name nobody.
constexpr uid_t kNobody = 65534;

// Each test gets a private folder own and a folder open that everyone may write. Within own,
// mine.html leads to a file beside it, away.html leads out into open, and here leads back to own
// itself.
class FileSettingTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/qvfileXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    ASSERT_EQ(mkdir((m_dir + "/own").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_dir + "/open").c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so 0777 has to be set afterwards.
    ASSERT_EQ(chmod((m_dir + "/open").c_str(), 0777), 0);
    std::ofstream(m_dir + "/own/kept.html") << "x";
    ASSERT_EQ(symlink((m_dir + "/own/kept.html").c_str(), (m_dir + "/own/mine.html").c_str()), 0);
    // Nothing exists at the far end of this link, so the judgement has to rest on the folder it
    // leads to.
    ASSERT_EQ(symlink((m_dir + "/open/x.html").c_str(), (m_dir + "/own/away.html").c_str()), 0);
    ASSERT_EQ(symlink((m_dir + "/own").c_str(), (m_dir + "/own/here").c_str()), 0);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
};

TEST_F(FileSettingTest, AFileIsWrittenOnlyWhereItsFolderAndLinksPassTheJudge) {
  // The row with .. shows that links are resolved before .. is applied: here leads to own, its
  // parent is the test folder, and own/new.html follows from there. Shortening the text alone
  // would give own/own/new.html.
  const struct {
    const char* name;
    std::string path;
    std::string target;  // "" when refused
    std::string why;
  } cases[] = {
      {"nothing there yet", m_dir + "/own/new.html", m_dir + "/own/new.html", ""},
      {"its own file", m_dir + "/own/kept.html", m_dir + "/own/kept.html", ""},
      {"its link to its own file", m_dir + "/own/mine.html", m_dir + "/own/kept.html", ""},
      {"a folder: a name is made there", m_dir + "/own", m_dir + "/own/", ""},
      {"a folder not there yet, named as one", m_dir + "/own/later/", m_dir + "/own/later/", ""},
      {"through its link and ..", m_dir + "/own/here/../own/new.html", m_dir + "/own/new.html", ""},
      {"in a folder others may write", m_dir + "/open/x.html", "",
       m_dir + "/open is writable by other users (mode 0777)"},
      {"its link into that folder", m_dir + "/own/away.html", "",
       m_dir + "/open is writable by other users (mode 0777)"},
      {"below that folder", m_dir + "/open/sub/x.html", "",
       m_dir + "/open/sub lies in " + m_dir + "/open, which other users may write (mode 0777)"},
      {"nothing named", "", "", "no file is named"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither string starts empty, so a call that leaves its output untouched cannot pass for a
    // right answer.
    std::string target = "unset", why = "unset";
    EXPECT_EQ(KVX_CheckFileSetting(c.path.c_str(), &target, &why), c.target.empty() ? 0 : 1);
    if (c.target.empty())
      EXPECT_EQ(why, c.why);
    else
      EXPECT_EQ(target, c.target);
  }
}

TEST_F(FileSettingTest, AnotherUsersLinkOrFileAtTheNameIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "gives a link to another user: needs root";
  const std::string link = m_dir + "/own/his.html";
  ASSERT_EQ(symlink((m_dir + "/own/kept.html").c_str(), link.c_str()), 0);
  // lchown changes the link itself, where chown would follow it and give kept.html away.
  ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
  const std::string file = m_dir + "/own/given.html";
  std::ofstream(file) << "x";
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  std::string why;
  // The link leads to this user's own file, so the refusal comes from the link's owner alone. The
  // target may be null when only the verdict is wanted.
  EXPECT_FALSE(KVX_CheckFileSetting(link.c_str(), nullptr, &why));
  EXPECT_EQ(why, link + " is a link of user nobody");
  EXPECT_FALSE(KVX_CheckFileSetting(file.c_str(), nullptr, &why));
  EXPECT_EQ(why, file + " is a file of user nobody");
}

// A server's own folders (data, reports inside it, a log folder elsewhere)
// are never a report's target, by whatever name or link they are reached;
// a folder beside them, or one that holds them, is.
TEST_F(FileSettingTest, NoFileGoesIntoTheServersOwnFolders) {
  // reports lies inside data, so a stored report is in both folders; the expected text names the
  // inner one.
  const std::string data = m_dir + "/own/data", reports = data + "/reports", logs = m_dir + "/own/logs";
  // data must come before reports, since mkdir makes one level at a time.
  for (const std::string& folder : {data, reports, logs}) ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::ofstream(data + "/secret.key") << "key";
  std::ofstream(reports + "/report_000001.qvr") << "report";
  ASSERT_EQ(symlink(data.c_str(), (m_dir + "/own/todata").c_str()), 0);
  ASSERT_EQ(symlink((reports + "/report_000001.qvr").c_str(), (m_dir + "/own/last.qvr").c_str()), 0);
  // The list stays in force for later calls until it is set again, so this test has to empty it at
  // its end.
  KVX_SetReservedFolders({{"the data folder", data}, {"the reports folder", reports}, {"the task log folder", logs}});
  const std::string inData = ", whose files are the server's own";
  // A refusal quotes the path as it was given, even through todata or .., except for a link at the
  // file name itself: last.qvr is reported as the stored report it leads to.
  const struct {
    const char* name;
    std::string path;
    std::string why;  // "" when taken
  } cases[] = {
      {"its key", data + "/secret.key", data + "/secret.key lies in the data folder " + data + inData},
      {"a new name in it", data + "/profile.qvx", data + "/profile.qvx lies in the data folder " + data + inData},
      {"the folder itself", data + "/", data + " lies in the data folder " + data + inData},
      {"a folder made in it", data + "/new/x.html", data + "/new/x.html lies in the data folder " + data + inData},
      {"a stored report", reports + "/report_000001.qvr",
       reports + "/report_000001.qvr lies in the reports folder " + reports + inData},
      {"through a link to it", m_dir + "/own/todata/secret.key",
       m_dir + "/own/todata/secret.key lies in the data folder " + data + inData},
      {"by ..", m_dir + "/own/logs/../data/secret.key",
       m_dir + "/own/logs/../data/secret.key lies in the data folder " + data + inData},
      {"a link at the name to a report", m_dir + "/own/last.qvr",
       reports + "/report_000001.qvr lies in the reports folder " + reports + inData},
      {"a log folder", logs + "/out.html", logs + "/out.html lies in the task log folder " + logs + inData},
      {"beside them", m_dir + "/own/out.html", ""},
      {"the folder above them", m_dir + "/own/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string target, why;
    EXPECT_EQ(KVX_CheckFileSetting(c.path.c_str(), &target, &why), c.why.empty() ? 1 : 0) << why;
    if (!c.why.empty()) EXPECT_EQ(why, c.why);
  }
  KVX_SetReservedFolders({});
  std::string why;
  // The same key file is accepted once the list is empty, which proves that the refusals above
  // came from the list and not from owner or mode.
  EXPECT_TRUE(KVX_CheckFileSetting((data + "/secret.key").c_str(), nullptr, &why)) << why;
}

}  // namespace
