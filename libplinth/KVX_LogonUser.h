#pragma once
// Operating-system account logon through PAM, service "quorvella"
// (/etc/pam.d/quorvella). The password reaches PAM only through the
// conversation. A server that does not run as root can check its own account
// only: the system's password database is readable by root alone.
#include <cstdint>

// PAM result codes travel as this base plus the PAM code, so that
// KVX_GetErrorDescr gives PAM's own text for them.
constexpr uint32_t KVX_ERR_PAM_BASE = 100400;
constexpr uint32_t KVX_ERR_PAM_LAST = 100499;
// The name is the system's superuser's (uid 0): it never logs in this way.
constexpr uint32_t KVX_ERR_ROOT_LOGON = 100399;

// Environment variable naming a folder of PAM configurations used instead of
// /etc/pam.d (tests point it at a configuration of their own).
#define KVX_PAM_DIR_VARIABLE "QUORVELLA_PAM_DIR"

// Authenticates userName with password and checks that the account may be
// used now (expiry, locks). flags: reserved, pass 0. 1, or 0 with the cause
// in *error: EINVAL for a missing name or password, KVX_ERR_ROOT_LOGON for a
// name of uid 0 (its password is never tried: what the server runs as is no
// account of its logins), ELIBACC when the PAM library cannot be loaded,
// otherwise a PAM code (KVX_ERR_PAM_BASE + code).
int KVX_LogonUser(const char* userName, const char* password, uint32_t flags, uint32_t* error);
