#pragma once
// The logon stack (PAM), opened at its first use: see
// libplinth/KVX_DlLibrary.h. Only logons of operating-system accounts need
// it; a program that never checks one does not load it (nor the libraries
// it brings). Types come from the library's own header; calls go through
// the table.
#include <security/pam_appl.h>

#include <string>

#include "libplinth/KVX_DlLibrary.h"

#define KVX_DL_PAM_FUNCTIONS(X) \
  X(pam_acct_mgmt)              \
  X(pam_authenticate)           \
  X(pam_end)                    \
  X(pam_start)                  \
  X(pam_start_confdir)          \
  X(pam_strerror)

struct tagKVX_DL_PAM {
  KVX_DL_PAM_FUNCTIONS(KVX_DL_MEMBER)
};

// The table, the library opened at the first call; null when it cannot
// be (*error, may be null, says why: "Logon library cannot be loaded: ...").
const tagKVX_DL_PAM* KVX_LoadPam(std::string* error = nullptr);
