/*
 * Builds a throwaway PAM service folder whose login check is a shell script and points
 * KVX_PAM_DIR_VARIABLE at it. m_ready is set last, so the destructor restores the environment only
 * if it was changed, but removes the folder whenever it was created.
 */
#include "common/pam_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "libplinth/KVX_LogonUser.h"

namespace {

bool WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  {
    // The inner block closes the stream before the function returns; a script still open for
    // writing could not be executed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

// Single quotes for the shell.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

QvTestPam::QvTestPam(const std::string& user, const std::string& password) {
  char pattern[] = "/tmp/qv-pam-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  m_folder = pattern;
  // pam_exec hands the password over on standard input, ended by a NUL.
  const std::string script = m_folder + "/check.sh";
  const std::string body = "#!/bin/sh\npw=$(tr -d '\\000')\n[ \"$PAM_USER\" = " + Quote(user) + " ] && [ \"$pw\" = " +
                           Quote(password) + " ]\n";
  const std::string config = "auth required pam_exec.so expose_authtok quiet " + script +
                             "\naccount required pam_permit.so\n";
  if (!WriteFile(script, body, 0700) || !WriteFile(m_folder + "/quorvella", config, 0644)) return;
  // An existing but empty value also counts as previous and is restored as such.
  if (const char* previous = getenv(KVX_PAM_DIR_VARIABLE)) {
    m_previous = previous;
    m_hadPrevious = true;
  }
  setenv(KVX_PAM_DIR_VARIABLE, m_folder.c_str(), 1);
  m_ready = true;
}

QvTestPam::~QvTestPam() {
  if (m_ready) {
    if (m_hadPrevious)
      setenv(KVX_PAM_DIR_VARIABLE, m_previous.c_str(), 1);
    else
      unsetenv(KVX_PAM_DIR_VARIABLE);
  }
  if (!m_folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
}
