/*
 * Builds a command line, initialises a server from it, loads the test's accounts into its user
 * list, starts it and probes the port until a client can connect. The accounts go in after Init
 * has succeeded and before StartProcess. A failure in any of these steps leaves one flag false, so
 * a test checks Ready() before it relies on Connect() or the controller.
 */
#pragma once
// The whole server in process on a loopback port, for the login tests: the
// default account's password from a file and the given user records (cheap
// verifiers, so the tests spend their time on behaviour).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_port.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/server/KVX_QuorvellaCtrl.h"

constexpr const char kLoginAdminPassword[] = "admin secret";

struct Account {
  const char* name;
  const char* password;
  uint32_t permissions;
};

class LoginServer {
 public:
  explicit LoginServer(const std::vector<Account>& accounts, int osLogon = 0, uint32_t logonMode = 1) {
    const std::string file = m_home.File("admin-pw");
    QvWriteBytes(file, std::string(kLoginAdminPassword) + "\n");
    m_port = FreePort();
    std::vector<std::string> words = {"qvserver", "-console", "-listen_address", "127.0.0.1", "-control_port",
                                      std::to_string(m_port), "-admin_password_file", file};
    std::vector<char*> argv;
    // The pointers lead into the strings held by words, so words must stay alive and unchanged
    // while argv is in use.
    for (std::string& word : words) argv.push_back(word.data());
    uint32_t code = 0;
    m_ready = m_ctrl.Init(static_cast<int>(argv.size()), argv.data(), &code) == 1;
    if (!m_ready) return;
    {
      std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
      KVX_SizeConfigUser* user = m_ctrl.GetUserConfig();
      user->SetEnableOsLogon(osLogon);
      user->SetServerLogonMode(logonMode);
      KVX_ConfigObj list("UserList");
      for (const Account& account : accounts) {
        std::string verifier;
        KVX_MakePasswordVerifier(account.password, 1000, &verifier);
        KVX_ConfigObj* node = list.AddConfigObj("User");
        node->AddField("UserName", account.name, 0);
        node->AddField("Password", verifier.c_str(), 0);
        node->AddField("Permissions", account.permissions, 0);
      }
      m_ready = user->GetUserList()->Deserialize(&list) == 1;
    }
    // The state lock is released by now. A refused user list skips the start, and a failed start
    // skips the wait for the port.
    m_ready = m_ready && m_ctrl.StartProcess() && WaitListening();
  }
  ~LoginServer() { m_ctrl.StopProcess(); }

  bool Ready() const { return m_ready; }
  KVX_QuorvellaCtrl* Ctrl() { return &m_ctrl; }
  uint16_t Port() const { return m_port; }

  std::unique_ptr<KVX_QuorvellaInterface> Connect() {
    auto client = std::make_unique<KVX_QuorvellaInterface>();
    uint32_t status = 0;
    if (!client->Connect("127.0.0.1", m_port, 10000, &status)) return nullptr;
    return client;
  }

  // Takes the state lock itself, so a caller must not already hold it: std::mutex is not
  // recursive.
  void DeleteUser(const char* name) {
    std::lock_guard<std::mutex> hold(*m_ctrl.GetStateLock());
    m_ctrl.GetUserConfig()->GetUserList()->DeleteUser(name);
  }

 private:
  // Gives up after 400 failed probes, which is 20 seconds of sleeping (400 x 50 ms) plus the time
  // the connects take.
  bool WaitListening() {
    for (int i = 0; i < 400; ++i) {
      KVX_QuorvellaInterface probe;
      uint32_t status = 0;
      if (probe.Connect("127.0.0.1", m_port, 1000, &status)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Declared before m_ctrl, so it is destroyed after it: the controller goes while the home still
  // exists.
  QvTempHome m_home;
  uint16_t m_port = 0;
  KVX_QuorvellaCtrl m_ctrl;
  bool m_ready = false;
};
