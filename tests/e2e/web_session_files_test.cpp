// What the web's pages write for one session (its configuration backup, its
// saved error list) goes when that session ends, and at the server's start
// for every session the server no longer has; never another session's file,
// a link or a file the pages did not name so.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/web_forms.h"
#include "job_server.h"

namespace fs = std::filesystem;

namespace {

// The value of "&token=" in the first link to link on page.
std::string LinkToken(const std::string& page, const std::string& link) {
  const size_t at = page.find(link + "?sid=");
  const size_t token = at == std::string::npos ? at : page.find("&token=", at);
  if (token == std::string::npos) return std::string();
  return page.substr(token + 7, page.find_first_of("'\"&", token + 7) - token - 7);
}

// The backup the session saves: the name of its file, "" when none.
std::string Backup(QvWebForms* web) {
  const std::string answer =
      web->Get("backup_configuration", "&token=" + LinkToken(web->Get("settings", ""), "backup_configuration"));
  const size_t said = answer.find("Download Backup File");
  const size_t at = said == std::string::npos ? said : answer.find("resources/", said);
  return at == std::string::npos ? std::string() : answer.substr(at + 10, answer.find('\'', at) - at - 10);
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

TEST(WebSessionFiles, ASessionsFilesGoWithItAndAtStartNeverAnothers) {
  AdminServer server;
  const std::vector<std::string> web = {"-web_access_port", std::to_string(FreePort()), "-web_http"};
  ASSERT_TRUE(server.Start(web)) << server.Process().Output();
  const uint16_t port = static_cast<uint16_t>(std::stoi(web[1]));
  QvWebForms one(port), two(port);
  ASSERT_TRUE(one.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
  ASSERT_TRUE(two.LogInAs(kQvAdminUser, kQvAdminPassword, nullptr));
  const std::string downloads = server.Home().File("web-downloads");
  const std::string first = Backup(&one), second = Backup(&two);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_NE(first, second);
  ASSERT_TRUE(Exists(downloads + "/" + first));
  ASSERT_TRUE(Exists(downloads + "/" + second));

  // The first session logs out: its file goes, the other's stays.
  const std::string logout = LinkToken(one.Get("settings", ""), "logout");
  ASSERT_FALSE(logout.empty());
  one.Get("logout", "&token=" + logout);
  EXPECT_TRUE(QvWaitUntil([&] { return !Exists(downloads + "/" + first); }));
  EXPECT_TRUE(Exists(downloads + "/" + second));

  // Beside it, what no live session wrote: a session's name of a server
  // before, a file of another name, and a link named as a session's file.
  const std::string ended = downloads + "/quorvella_errors_0123456789abcdef.txt";
  const std::string other = downloads + "/notes.txt";
  const std::string link = downloads + "/quorvella_errors_fedcba9876543210.txt";
  ASSERT_TRUE(QvWriteBytes(ended, "errors"));
  ASSERT_TRUE(QvWriteBytes(other, "notes"));
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
  server.Process().Signal(SIGTERM);
  ASSERT_NE(server.Process().Wait(), -1);
  ASSERT_TRUE(server.Start(web)) << server.Process().Output();
  EXPECT_TRUE(QvWaitUntil([&] { return !Exists(downloads + "/" + second) && !Exists(ended); }))
      << server.Process().Output();
  EXPECT_TRUE(Exists(other));
  EXPECT_TRUE(Exists(link));
}

}  // namespace
