#pragma once
// A post-analysis action added to a command in a test's set-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "libplinth/KVX_FolderLock.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

// Adds to command an action of type (its value, when given) that every run
// with more than no files does, and has the command do its actions at once,
// unasked; set by the administrator, as a profile seeded before a server's
// start holds it. False when the action cannot be added.
inline bool QvAddAction(KVX_SizeCommand* command, uint32_t type, const char* value = nullptr) {
  KVX_SizeAction* action = nullptr;
  if (command == nullptr || !command->GetActionList()->AddAction(&action)) return false;
  action->SetCondMode(0);
  action->SetCondType(0);  // more than no files
  action->SetCondValue(0);
  action->SetCondUnits(0);
  action->SetActionType(type);
  if (value != nullptr) action->SetActionValue(value);
  action->SetSetBy("vovad", 1);
  command->GetActionList()->SetActionsMode(1);
  return true;
}

// Where a test makes a folder on a way no other user may write. The checkout
// may lie anywhere (a clone under /tmp is common) and a sticky folder such as
// /tmp is not enough for a program, so root uses /var/lib, root's own way;
// another account uses the build folder, which the server it starts judges as
// that account's own.
inline std::string QvOwnWayBase() { return geteuid() == 0 ? std::string("/var/lib") : std::string(QV_BINARY_DIR); }

// A folder for the programs of a test's actions that a server runs, below
// QvOwnWayBase(), removed with its content. Ready() is false when the folder's
// way would be refused.
class QvProgramFolder {
 public:
  QvProgramFolder() {
    const std::string base = QvOwnWayBase();
    std::string pattern = base + "/quorvella-test-programs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      m_why = "cannot make a folder below " + base + ": " + std::strerror(errno);
      return;
    }
    if (chmod(pattern.c_str(), 0755) != 0) {
      m_why = "cannot set the mode of " + pattern + ": " + std::strerror(errno);
      rmdir(pattern.c_str());
      return;
    }
    m_path = pattern;
    const std::string probe = Script("probe", "exit 0");
    m_ready = !probe.empty() && KVX_CheckProgramFile(probe.c_str(), &m_why) == 1;
  }
  ~QvProgramFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  QvProgramFolder(const QvProgramFolder&) = delete;
  QvProgramFolder& operator=(const QvProgramFolder&) = delete;
  bool Ready() const { return m_ready; }
  // Why a program there would be refused ("" when Ready).
  std::string Why() const { return m_ready ? std::string() : m_why; }
  const std::string& Path() const { return m_path; }
  // A shell script of body at name, 0755; its path, "" when it cannot be written.
  std::string Script(const std::string& name, const std::string& body) const {
    const std::string path = m_path + "/" + name;
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr) return std::string();
    const std::string text = "#!/bin/sh\n" + body + "\n";
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    if (fclose(file) != 0 || !written || chmod(path.c_str(), 0755) != 0) return std::string();
    return path;
  }

 private:
  std::string m_path;
  std::string m_why;
  bool m_ready = false;
};

// Root can always make the program folder, so a test running as root that
// finds none fails with the reason; another account skips with it.
#define QV_REQUIRE_PROGRAM_FOLDER(programs)                                                   \
  do {                                                                                        \
    if (!(programs).Ready()) {                                                                \
      if (geteuid() == 0) GTEST_FAIL() << "no folder for an action's program: " << (programs).Why(); \
      GTEST_SKIP() << "no folder for an action's program (not root): " << (programs).Why();   \
    }                                                                                         \
  } while (0)
