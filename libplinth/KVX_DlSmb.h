#pragma once
// The SMB client stack (host and share lists), opened at its first use: see
// libplinth/KVX_DlLibrary.h. Types come from the library's own header;
// calls go through the table.
#include <libsmbclient.h>

#include <string>

#include "libplinth/KVX_DlLibrary.h"

#define KVX_DL_SMB_FUNCTIONS(X)          \
  X(smbc_free_context)                   \
  X(smbc_getFunctionClosedir)            \
  X(smbc_getFunctionOpendir)             \
  X(smbc_getFunctionReaddir)             \
  X(smbc_getFunctionStatVFS)             \
  X(smbc_init_context)                   \
  X(smbc_new_context)                    \
  X(smbc_setDebug)                       \
  X(smbc_setFunctionAuthDataWithContext) \
  X(smbc_setOptionNoAutoAnonymousLogin)  \
  X(smbc_setOptionUseCCache)             \
  X(smbc_setOptionUseKerberos)           \
  X(smbc_setTimeout)

struct tagKVX_DL_SMB {
  KVX_DL_SMB_FUNCTIONS(KVX_DL_MEMBER)
};

// The table, the library opened at the first call; null when it cannot
// be (*error, may be null, says why: "SMB client library cannot be loaded: ...").
const tagKVX_DL_SMB* KVX_LoadSmb(std::string* error = nullptr);
// The table for code that already holds an object of the library, which
// only a successful KVX_LoadSmb gives.
const tagKVX_DL_SMB& KVX_Smb();
