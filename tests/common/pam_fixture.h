#pragma once
// A PAM configuration of the "quorvella" service for tests: one account
// (user, password) accepted by a pam_exec script, set as QUORVELLA_PAM_DIR
// for the life of the object. The folder is removed afterwards.
#include <string>

class QvTestPam {
 public:
  QvTestPam(const std::string& user, const std::string& password);
  ~QvTestPam();
  QvTestPam(const QvTestPam&) = delete;
  QvTestPam& operator=(const QvTestPam&) = delete;

  bool IsReady() const { return m_ready; }
  const std::string& Folder() const { return m_folder; }

 private:
  std::string m_folder;
  std::string m_previous;
  bool m_hadPrevious = false;
  bool m_ready = false;
};
