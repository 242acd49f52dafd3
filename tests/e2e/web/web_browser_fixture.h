#pragma once
// The web interface in a real browser: a console server with its own data
// root, commands and accounts added by the protocol client, the web switched
// on by the protocol's StartWebServer; then tests/e2e/web/browser.py drives
// headless chromium through one case and the test reads its verdict.
// Screenshots land in <build>/web-screenshots/.
//
// A case is a function of browser.py ("name") or of another module of this
// folder ("module:function"); a test file of its own derives from
// WebBrowserTest (or uses it as is), adds what its cases need to m_info and
// calls Browse.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/job_server.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libtrestle/KVP_UserPermission.h"

// The name and folder part that every page must show as written.
constexpr const char* kOddText = "<b>&'\"x";

// The base64 SHA-256 of the certificate's public key, as chromium's
// --ignore-certificate-errors-spki-list takes it.
inline std::string SpkiHash(const std::string& certificate) {
  FILE* file = fopen(certificate.c_str(), "r");
  if (file == nullptr) return "";
  X509* x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
  fclose(file);
  if (x509 == nullptr) return "";
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(X509_get0_pubkey(x509), &der);
  X509_free(x509);
  if (length <= 0) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const int ok = EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  if (!ok) return "";
  unsigned char text[128] = {};
  EVP_EncodeBlock(text, digest, static_cast<int>(digestLength));
  return reinterpret_cast<char*>(text);
}

// Runs the browser on one case; its output comes back in *output.
inline int RunBrowser(const std::string& infoFile, std::string* output) {
  const std::string command = std::string("/usr/bin/python3 -u ") + QV_TEST_SOURCE_DIR + "/e2e/web/browser.py " +
                              infoFile + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n = 0;
  // Passed on as it comes too: a case the test's time-out ends still shows
  // how far it went.
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output->append(buffer, n);
    fwrite(buffer, 1, n, stderr);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A server for the browser, with what the cases need: the command "Data"
// over 4 folders of 5 files, a command named kOddText over a folder named
// after it and a folder that is not there (one error), accounts without the
// right to run commands.
class WebBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A profile whose web interface is off until the protocol asks for it.
    ASSERT_TRUE(QvSeedCommands({}, nullptr, [this](KVX_SizeConfigUser* user) {
      user->SetEnableWebServer(0);
      SeedProfile(user);
    }));
    m_webPort = FreePort();
    ASSERT_TRUE(m_server.Start({"-web_access_port", std::to_string(m_webPort)}));
    m_client = m_server.Login();
    ASSERT_NE(m_client, nullptr);

    const std::string data = m_server.Home().File("data");
    ASSERT_TRUE(QvMakeTree(data, 4, 5));
    m_info["commands"]["data"] = {{"id", AddCommand("Data", {data})}, {"files", 20}};
    const std::string odd = m_server.Home().File(std::string("in ") + kOddText);
    ASSERT_TRUE(QvMakeTree(odd, 1, 3));
    const std::string gone = m_server.Home().File(std::string("gone ") + kOddText);
    m_info["commands"]["odd"] = {{"id", AddCommand(kOddText, {odd, gone})}, {"name", kOddText}, {"path", gone}};

    uint32_t userId = 0;
    ASSERT_TRUE(m_client->AddUser("viewer", "viewer password 1", KVP_PERMISSION_READ_REPORTS, &userId));
    ASSERT_TRUE(m_client->AddUser("guess", "guess password 1", KVP_PERMISSION_READ_REPORTS, &userId));
    m_info["users"]["viewer"] = "viewer password 1";
    m_info["users"]["guess"] = "guess password 1";
    m_info["admin"] = {{"user", kQvAdminUser}, {"password", kQvAdminPassword}};
  }

  // What a derived fixture adds to the profile before the server starts.
  virtual void SeedProfile(KVX_SizeConfigUser* /*user*/) {}

  uint32_t AddCommand(const std::string& name, const std::vector<std::string>& inputs, bool slow = false) {
    uint32_t id = KVX_NO_ID;
    if (!m_client->AddCommand(name.c_str(), &id)) return KVX_NO_ID;
    KVX_SizeCommand command(nullptr);
    if (!m_client->GetCommand(id, &command)) return KVX_NO_ID;
    for (const std::string& input : inputs) command.AddInputDir(input.c_str());
    if (slow) {
      command.SetPerfMode(2);
      command.SetMaxScanThreads(1);
    }
    return m_client->SetCommand(id, &command) ? id : KVX_NO_ID;
  }

  // Files the command's running scan has counted so far (0 when none).
  uint32_t LiveFiles(uint32_t id) {
    KVX_ConfigObj* server = nullptr;
    KVX_ConfigObj* commands = nullptr;
    KVX_ConfigObj* monitors = nullptr;
    uint32_t files = 0;
    if (m_client->GetStatusEx(&server, &commands, &monitors)) {
      KVX_ConfigObj* row = nullptr;
      if (commands != nullptr && commands->GetConfigObj(std::to_string(id).c_str(), &row)) row->GetField("TotalFiles", &files);
    }
    for (KVX_ConfigObj* object : {server, commands, monitors})
      if (object != nullptr) object->Destroy();
    return files;
  }

  uint32_t Status(uint32_t id) {
    uint32_t status = 0, taskId = 0;
    return m_client->GetCommandStatus(id, &status, &taskId) ? status : 0xDEADu;
  }

  // Switches the web on and runs the browser on the case; the case passes
  // when the browser says so.
  void Browse(const std::string& name) {
    ASSERT_TRUE(m_client->StartWebServer());
    ASSERT_TRUE(WaitPort(m_webPort, true, 60000)) << m_server.Process().Output();
    const std::string spki = SpkiHash(m_server.Home().File("tls/server.crt"));
    ASSERT_FALSE(spki.empty());
    const std::string shots = std::string(QV_BINARY_DIR) + "/web-screenshots";
    std::filesystem::create_directories(shots);
    m_info["case"] = name;
    m_info["url"] = "https://127.0.0.1:" + std::to_string(m_webPort) + "/";
    m_info["spki"] = spki;
    m_info["shots"] = shots;
    m_info["work"] = m_server.Home().File("browser");
    const std::string infoFile = m_server.Home().File("browser.json");
    ASSERT_TRUE(QvWriteBytes(infoFile, m_info.dump(2)));
    std::string output;
    const int code = RunBrowser(infoFile, &output);
    // A machine without the test set's browser cannot run the case.
    if (code == 77) GTEST_SKIP() << output;
    EXPECT_EQ(code, 0) << output << "\n--- server ---\n" << m_server.Process().Output();
  }

  AdminServer m_server;
  std::unique_ptr<KVX_QuorvellaInterface> m_client;
  uint16_t m_webPort = 0;
  nlohmann::json m_info;
};
