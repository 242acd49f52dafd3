/*
 * Fills the text fields of an update record. The text setters pass their array to Copy, which
 * takes the size from the array's type, so a field resized in the header needs no change here.
 */
#include "libtrestle/KVP_Update.h"

#include <cstring>

namespace {

// The setters copy the whole text; callers pass at most the buffer less one byte.
template <size_t N>
void Copy(char (&to)[N], const char* from) {
  // A null text clears the field, just as an empty one does.
  if (from == nullptr) from = "";
  // One byte stays free for the terminator: a 300-byte text in a 260-byte field keeps its first
  // 259. strnlen also stops reading there.
  const size_t length = strnlen(from, N - 1);
  memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace

KVP_Update::KVP_Update() = default;
KVP_Update::~KVP_Update() = default;

const char* KVP_Update::GetPackageTypeName() const {
  switch (m_packageType) {
    case 0: return "Update";
    case 1: return "Setup";
    // Reached by types above 1, since SetPackageType stores any number.
    default: return "INV";
  }
}

void KVP_Update::SetPlatformName(const char* name) { Copy(m_platformName, name); }
void KVP_Update::SetProductName(const char* name) { Copy(m_productName, name); }
void KVP_Update::SetVersion(const char* version) { Copy(m_version, version); }
void KVP_Update::SetDate(const char* date) { Copy(m_date, date); }
void KVP_Update::SetServerName(const char* name) { Copy(m_serverName, name); }
void KVP_Update::SetUrl(const char* url) { Copy(m_url, url); }
void KVP_Update::SetReleaseNotesUrl(const char* url) { Copy(m_releaseNotesUrl, url); }
void KVP_Update::SetSHA256(const char* digest) { Copy(m_sha256, digest); }
void KVP_Update::SetLocalFileName(const char* name) { Copy(m_localFileName, name); }
void KVP_Update::SetRemoteFileName(const char* name) { Copy(m_remoteFileName, name); }
void KVP_Update::SetRemoteDir(const char* dir) { Copy(m_remoteDir, dir); }
void KVP_Update::SetFtpServer(const char* server) { Copy(m_ftpServer, server); }
void KVP_Update::SetFtpUser(const char* user) { Copy(m_ftpUser, user); }
void KVP_Update::SetFtpPassword(const char* password) { Copy(m_ftpPassword, password); }
