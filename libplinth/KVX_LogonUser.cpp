/*
 * Checks a user name and password through PAM and reports the outcome as one error code.
 * KVX_LogonUser first turns away empty input and names of uid 0, then runs one PAM transaction:
 * start, authenticate, account check, end. During it PAM calls back into Converse, which answers
 * from a Credentials on KVX_LogonUser's stack, so the handle must be ended before that function
 * returns.
 */
#include "libplinth/KVX_LogonUser.h"

#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libplinth/KVX_DlPam.h"

namespace {

constexpr const char* kService = "quorvella";

struct Credentials {
  const char* userName;
  const char* password;
};

// Answers PAM's prompts: the password for hidden ones, the user name for
// echoed ones; messages get no answer.
int Converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || responses == nullptr || data == nullptr)
    return PAM_CONV_ERR;
  const auto* credentials = static_cast<const Credentials*>(data);
  auto* replies = static_cast<struct pam_response*>(calloc(static_cast<size_t>(count), sizeof(struct pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const char* answer = nullptr;
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF: answer = credentials->password; break;
      case PAM_PROMPT_ECHO_ON: answer = credentials->userName; break;
      case PAM_ERROR_MSG:
      // The zeroed array already holds a null resp for this message, which is how it stays
      // unanswered.
      case PAM_TEXT_INFO: continue;
      default: answer = nullptr; break;
    }
    // PAM frees the replies, so each answer is a heap copy. An unknown prompt style or a failed
    // copy gives up the whole array, and earlier copies are wiped first because they may hold the
    // password.
    if (answer == nullptr || (replies[i].resp = strdup(answer)) == nullptr) {
      for (int k = 0; k < i; ++k) {
        if (replies[k].resp == nullptr) continue;
        explicit_bzero(replies[k].resp, strlen(replies[k].resp));
        free(replies[k].resp);
      }
      free(replies);
      return PAM_CONV_ERR;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// A PAM code of 7 becomes 100407.
uint32_t PamCode(int code) { return KVX_ERR_PAM_BASE + static_cast<uint32_t>(code); }

}  // namespace

int KVX_LogonUser(const char* userName, const char* password, uint32_t /*flags*/, uint32_t* error) {
  uint32_t ignored = 0;
  if (error == nullptr) error = &ignored;
  if (userName == nullptr || userName[0] == 0 || password == nullptr || password[0] == 0) {
    *error = EINVAL;
    return 0;
  }
  // Every name of uid 0, as the system's account databases resolve it.
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(userName, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_uid == 0) {
    *error = KVX_ERR_ROOT_LOGON;
    return 0;
  }
  const tagKVX_DL_PAM* pam = KVX_LoadPam();
  if (pam == nullptr) {
    *error = ELIBACC;
    return 0;
  }
  Credentials credentials{userName, password};
  const struct pam_conv conversation = {&Converse, &credentials};
  pam_handle_t* handle = nullptr;
  // An empty variable counts as unset.
  const char* folder = getenv(KVX_PAM_DIR_VARIABLE);
  int result = folder != nullptr && folder[0] != 0
                   ? pam->pam_start_confdir(kService, userName, &conversation, folder, &handle)
                   : pam->pam_start(kService, userName, &conversation, &handle);
  if (result != PAM_SUCCESS) {
    *error = PamCode(result);
    return 0;
  }
  result = pam->pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // Runs only once the password was accepted; its code then replaces the first, so a right
  // password on an expired account still fails.
  if (result == PAM_SUCCESS) result = pam->pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  pam->pam_end(handle, result);
  if (result != PAM_SUCCESS) {
    *error = PamCode(result);
    return 0;
  }
  *error = 0;
  return 1;
}
