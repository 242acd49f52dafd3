#pragma once
// What the tests of hostile report files start from: a console server and
// reports the real tool wrote over folders generated in the test's tree; a
// file handed to a server as its client does (upload, then import); and the
// most this process has held.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/cli_server.h"
#include "libplinth/KVX_Types.h"

// The permission to add reports.
inline constexpr uint32_t kQvAddReports = 2;

// The most this process has held, in kB.
inline uint64_t QvPeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// file uploaded through client and imported as a new report: the import's
// answer (1 done, 0 refused) with its *status and *id, -1 when the upload
// failed. *upload, when given, gets the name the upload had on the server.
inline int QvUploadAndImport(KVX_QuorvellaInterface* client, const std::string& file, uint32_t* status, uint32_t* id,
                             std::string* upload = nullptr) {
  char name[4096] = {};
  uint32_t sent = 0;
  *status = 0;
  *id = KVX_NO_ID;
  if (!client->GetNextReportFileName(name) ||
      !client->GetNetTransport()->UploadFile(file.c_str(), name, 0, &sent, nullptr))
    return -1;
  if (upload != nullptr) *upload = name;
  return client->ImportReport(0, name, status, id);
}

// A new account "adder" that may only add reports, made by server's
// administrator, logged in; null on failure.
inline std::unique_ptr<KVX_QuorvellaInterface> QvLoginAsAdder(const AdminServer& server) {
  auto admin = server.Login();
  uint32_t userId = 0;
  if (admin == nullptr || !admin->AddUser("adder", "adder password 1", kQvAddReports, &userId)) return nullptr;
  return server.Login("adder", "adder password 1");
}

class QvReportFileTest : public QvCliServerTest {
 protected:
  // The tool's report of folder (in the tree) saved as out/<name>.qvr: its
  // path, "" (and a failure) when the tool did not write it.
  std::string SaveReport(const std::string& folder, const std::string& name) {
    const std::string file = m_tree.At("out/" + name + ".qvr");
    EXPECT_TRUE(m_tree.Dir("out"));
    const QvToolRun made = RunBare({"-analyze", "-dir", m_tree.At(folder), "-save_report", file});
    EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
    return made.exitCode == 0 ? file : std::string();
  }
  std::string Honest() const { return m_tree.At("out/honest.qvr"); }
};
