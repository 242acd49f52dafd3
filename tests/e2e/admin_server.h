#pragma once
// A console server on a free loopback port with its own data root and a
// known administrator password, and logged-in clients of it: the starting
// point of the tests that drive the server's operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libqvcore/client/KVX_QuorvellaInterface.h"
#include "server_fixture.h"

// Lines of the server's console output that start with level's tag
// (" W " a warning, "ERR" an error) and hold text.
inline size_t QvCountLogLines(const std::string& output, const char* level, const std::string& text) {
  size_t count = 0;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.rfind(level, 0) == 0 && line.find(text) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

inline constexpr const char* kQvAdminUser = "vovad";
inline constexpr const char* kQvAdminPassword = "Admin-secret 7";

class AdminServer {
 public:
  // Starts the server; extra arguments go after the standard ones.
  // Check Started() (or use ASSERT_TRUE(server.Start())) before use.
  bool Start(const std::vector<std::string>& extra = {}) {
    const std::string file = m_home.File("admin.pw");
    // A password file is read only when no one but its owner may read it.
    if (!QvWriteBytes(file, std::string(kQvAdminPassword) + "\n") || chmod(file.c_str(), 0600) != 0) return false;
    const auto args = [&](uint16_t port) {
      std::vector<std::string> words = {"-console", "-listen_address", m_listen, "-control_port",
                                        std::to_string(port), "-admin_password_file", file};
      words.insert(words.end(), extra.begin(), extra.end());
      return words;
    };
    return m_process.StartOnFreePort(args, "Initialization Completed", &m_port);
  }

  // A connection, not logged in; null when the server does not answer.
  std::unique_ptr<KVX_QuorvellaInterface> Connect() const {
    auto client = std::make_unique<KVX_QuorvellaInterface>();
    uint32_t status = 0;
    if (!client->Connect(Host(), m_port, 10000, &status)) return nullptr;
    return client;
  }

  // A connection logged in as user (the administrator by default); null
  // when the connection or the login fails.
  std::unique_ptr<KVX_QuorvellaInterface> Login(const char* user = kQvAdminUser,
                                                const char* password = kQvAdminPassword) const {
    auto client = Connect();
    if (client == nullptr) return nullptr;
    uint32_t status = 0, userId = 0, permissions = 0;
    if (!client->Login(user, password, &status, &userId, &permissions) || status != 1) return nullptr;
    return client;
  }

  // The address Start listens on (before Start; default 127.0.0.1), and
  // the one clients connect to.
  void ListenOn(const char* address) { m_listen = address; }
  const char* Host() const { return m_listen.c_str(); }

  uint16_t Port() const { return m_port; }
  const QvTempHome& Home() const { return m_home; }
  ServerProcess& Process() { return m_process; }

 private:
  QvTempHome m_home;  // before the process: the server must end before its folder goes
  ServerProcess m_process;
  uint16_t m_port = 0;
  std::string m_listen = "127.0.0.1";
};
