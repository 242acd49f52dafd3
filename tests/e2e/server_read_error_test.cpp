// A real server's own files that a start reads and that only it could make
// again (the secret key every stored secret is sealed with, the key and the
// certificate clients know it by) met by an I/O error, as on a failing disk
// or a network data folder: the start is refused, naming the file and the
// error, and nothing is kept aside or made anew; once the file reads again
// the server starts on it as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "admin_server.h"
#include "common/hung_mount.h"
#include "e2e/cli_tool.h"

namespace {

// Names in folder that hold ".corrupt-".
std::vector<std::string> KeptAside(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name).find(".corrupt-") != std::string::npos) names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// The fingerprint the server's start line gives.
std::string Fingerprint(const std::string& output) {
  const std::string says = "fingerprint is ";
  const size_t at = output.find(says);
  return at == std::string::npos ? std::string() : output.substr(at + says.size(), 64);
}

}  // namespace

TEST(ServerReadError, AnUnreadableKeyOrCertificateRefusesTheStartAndIsKept) {
  AdminServer server;
  ASSERT_TRUE(server.Start()) << server.Process().Output();
  ASSERT_NE(server.Login(), nullptr);
  const std::string fingerprint = Fingerprint(server.Process().Output());
  ASSERT_EQ(fingerprint.size(), 64u) << server.Process().Output();
  server.Process().Signal(SIGINT);
  ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();

  const std::string home = server.Home().Path();
  struct Case {
    std::string file;
    std::string says;  // in the refusal, before the error's text
  };
  const Case cases[] = {
      {home + "/secret.key", "The secret key " + home + "/secret.key cannot be read: "},
      {home + "/tls/server.key", "The server certificate's file " + home + "/tls/server.key cannot be read: "},
      {home + "/tls/server.crt", "The server certificate's file " + home + "/tls/server.crt cannot be read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string stored = QvReadBytes(c.file);
    ASSERT_FALSE(stored.empty());
    {
      HungMount failing;
      const std::string ready = home + "/read-failed";
      const std::string why = failing.FailReads(c.file, ready);
      if (!why.empty()) GTEST_SKIP() << why;
      EXPECT_FALSE(server.Start()) << server.Process().Output();
      EXPECT_NE(server.Process().Wait(60000), 0);
      const std::string output = server.Process().Output();
      EXPECT_TRUE(QvHas(output, c.says + "Input/output error")) << output;
      EXPECT_EQ(access(ready.c_str(), F_OK), 0) << "the server did not read the file";
      unlink(ready.c_str());
    }
    // Nothing was moved or made: the file is as it was, and the server
    // starts on it with its secrets and its certificate.
    EXPECT_EQ(QvReadBytes(c.file), stored);
    EXPECT_TRUE(KeptAside(home).empty());
    EXPECT_TRUE(KeptAside(home + "/tls").empty());
    ASSERT_TRUE(server.Start()) << server.Process().Output();
    EXPECT_NE(server.Login(), nullptr);
    EXPECT_EQ(Fingerprint(server.Process().Output()), fingerprint);
    server.Process().Signal(SIGINT);
    ASSERT_EQ(server.Process().Wait(60000), 0) << server.Process().Output();
  }
}
