#include "libplinth/net/KVX_NetEnum.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_DlSmb.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The SMB client library keeps process-wide state: one caller at a time.
std::mutex g_smbLock;

constexpr int kTimeoutMs = 5000;

void SetError(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
}

// Anonymous: no user, no password; the workgroup the library chose stays.
void Anonymous(SMBCCTX* /*context*/, const char* /*server*/, const char* /*share*/, char* /*workgroup*/,
               int /*workgroupLength*/, char* user, int userLength, char* password, int passwordLength) {
  if (userLength > 0) user[0] = 0;
  if (passwordLength > 0) password[0] = 0;
}

class SmbContext {
 public:
  explicit SmbContext(const tagKVX_DL_SMB& api) : m_api(api) {
#if defined(__SANITIZE_ADDRESS__)
    // The library sets up its logging once per process and keeps it to the
    // end: not a leak of ours.
    __lsan::ScopedDisabler keep;
#endif
    m_context = m_api.smbc_new_context();
    if (m_context == nullptr) return;
    m_api.smbc_setDebug(m_context, 0);
    m_api.smbc_setTimeout(m_context, kTimeoutMs);
    m_api.smbc_setOptionUseKerberos(m_context, 0);
    m_api.smbc_setOptionUseCCache(m_context, 0);
    m_api.smbc_setOptionNoAutoAnonymousLogin(m_context, 0);
    m_api.smbc_setFunctionAuthDataWithContext(m_context, Anonymous);
    if (m_api.smbc_init_context(m_context) == nullptr) {
      m_error = static_cast<uint32_t>(errno != 0 ? errno : EIO);
      m_api.smbc_free_context(m_context, 1);
      m_context = nullptr;
    }
  }
  ~SmbContext() {
    if (m_context != nullptr) m_api.smbc_free_context(m_context, 1);
  }
  SmbContext(const SmbContext&) = delete;
  SmbContext& operator=(const SmbContext&) = delete;

  SMBCCTX* Get() const { return m_context; }
  uint32_t Error() const { return m_error != 0 ? m_error : ENOMEM; }

  // Entries of one smb:// folder: (type, name), with their comments when
  // comments is not null. 0 with *error when it cannot be opened.
  int List(const std::string& url, std::vector<std::pair<unsigned int, std::string>>* entries, uint32_t* error,
           std::vector<std::string>* comments = nullptr) {
    errno = 0;
    SMBCFILE* folder = m_api.smbc_getFunctionOpendir(m_context)(m_context, url.c_str());
    if (folder == nullptr) {
      SetError(error, static_cast<uint32_t>(errno != 0 ? errno : EIO));
      return 0;
    }
    while (struct smbc_dirent* entry = m_api.smbc_getFunctionReaddir(m_context)(m_context, folder)) {
      entries->emplace_back(entry->smbc_type, std::string(entry->name));
      if (comments != nullptr) comments->emplace_back(entry->commentlen > 0 ? entry->comment : "");
    }
    m_api.smbc_getFunctionClosedir(m_context)(m_context, folder);
    return 1;
  }

  // Size and free space of a share in bytes; 0 when they cannot be read.
  int Measure(const std::string& url, uint64_t* total, uint64_t* available) {
    struct statvfs st = {};
    std::string path = url;
    if (m_api.smbc_getFunctionStatVFS(m_context)(m_context, path.data(), &st) != 0) return 0;
    // The SMB client fills the blocks with the share's allocation units,
    // the fragment size with the sectors of a unit and the block size with
    // the bytes of a sector.
    const uint64_t unit =
        static_cast<uint64_t>(st.f_frsize != 0 ? st.f_frsize : 1) * (st.f_bsize != 0 ? st.f_bsize : 1);
    *total = static_cast<uint64_t>(st.f_blocks) * unit;
    *available = static_cast<uint64_t>(st.f_bavail) * unit;
    return 1;
  }

  int CanOpen(const std::string& url) {
    SMBCFILE* folder = m_api.smbc_getFunctionOpendir(m_context)(m_context, url.c_str());
    if (folder == nullptr) return 0;
    m_api.smbc_getFunctionClosedir(m_context)(m_context, folder);
    return 1;
  }

 private:
  const tagKVX_DL_SMB& m_api;
  SMBCCTX* m_context = nullptr;
  uint32_t m_error = 0;
};

}  // namespace

bool KVX_IsNetHostName(const char* host) {
  if (host == nullptr || host[0] == 0 || strlen(host) > 260) return false;
  const char* colon = strchr(host, ':');
  const char* end = colon != nullptr ? colon : host + strlen(host);
  if (end == host) return false;
  for (const char* c = host; c != end; ++c) {
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '.' ||
          *c == '-' || *c == '_'))
      return false;
  }
  if (colon == nullptr) return true;
  const size_t digits = strlen(colon + 1);
  return digits > 0 && digits <= 5 && strspn(colon + 1, "0123456789") == digits;
}

int KVX_EnumHosts(KVX_ConfigObj* hosts, uint32_t* error) {
  if (hosts == nullptr) {
    SetError(error, EINVAL);
    return 0;
  }
  const tagKVX_DL_SMB* api = KVX_LoadSmb();
  if (api == nullptr) {
    SetError(error, ELIBACC);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_smbLock);
  SmbContext smb(*api);
  if (smb.Get() == nullptr) {
    SetError(error, smb.Error());
    return 0;
  }
  std::vector<std::pair<unsigned int, std::string>> groups;
  uint32_t code = 0;
  const int listed = smb.List("smb://", &groups, &code);
  groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.first != SMBC_WORKGROUP; }),
               groups.end());
  // No workgroup answers (no master browser, browsing switched off): the
  // network does not support browsing.
  if (!listed || groups.empty()) {
    SetError(error, code == ENOMEM ? ENOMEM : ENOTSUP);
    return 0;
  }
  for (const auto& group : groups) {
    std::vector<std::pair<unsigned int, std::string>> servers;
    uint32_t ignored = 0;
    if (!smb.List("smb://" + group.second + "/", &servers, &ignored)) continue;
    for (const auto& server : servers)
      if (server.first == SMBC_SERVER && !server.second.empty()) hosts->AddField("Host", server.second.c_str(), 0);
  }
  SetError(error, 0);
  return 1;
}

int KVX_EnumNetworkDrives(const char* host, uint32_t flags, KVX_ConfigObj* shares, uint32_t* error) {
  if (shares == nullptr || !KVX_IsNetHostName(host)) {
    SetError(error, EINVAL);
    return 0;
  }
  const tagKVX_DL_SMB* api = KVX_LoadSmb();
  if (api == nullptr) {
    SetError(error, ELIBACC);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_smbLock);
  SmbContext smb(*api);
  if (smb.Get() == nullptr) {
    SetError(error, smb.Error());
    return 0;
  }
  const std::string server = std::string("smb://") + host + "/";
  std::vector<std::pair<unsigned int, std::string>> entries;
  std::vector<std::string> comments;
  if (!smb.List(server, &entries, error, &comments)) return 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string& name = entry.first == SMBC_FILE_SHARE ? entry.second : std::string();
    // Hidden and administrative shares end in "$"; a share the anonymous
    // login cannot open is no use to a scan.
    if (name.empty() || name.back() == '$' || !smb.CanOpen(server + name)) continue;
    KVX_ConfigObj* node = shares->AddConfigObj("Share");
    if (node == nullptr) continue;
    node->AddField("RemoteName", (std::string("//") + host + "/" + name).c_str(), 0);
    node->AddField("Comment", i < comments.size() ? comments[i].c_str() : "", 0);
    if ((flags & KVX_ENUM_MEASURE) != 0) {
      uint64_t total = 0;
      uint64_t available = 0;
      const int measured = smb.Measure(server + name, &total, &available);
      node->AddField("Measured", measured, 0);
      node->AddField("TotalSpace", total, 0);
      node->AddField("FreeSpace", available, 0);
    }
  }
  SetError(error, 0);
  return 1;
}
