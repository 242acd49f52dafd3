#pragma once
// Who may change which of the server's settings. Every setting belongs to
// one class, and the class says who changes it; the table below is the one
// the server applies and docs/logins.md shows beside the permission bits.
//
// Every door that changes the user configuration ends in
// KVX_AgentConfigChange, which asks this judge before anything is saved:
// the control protocol (user, configuration, e-mail and share operations,
// the tool's import), the web's settings pages and restore. The profile at
// start is judged for the folders it names (KVX_AgentConfigChange::
// RefusedFileSettings); it is the administrator's own file.
//
// - The administrator's identity (the default account's name and
//   password; he holds every bit by being him, so no record's bit is his):
//   changed by him alone. An import or restore by another account keeps it
//   whatever the file holds and says so; any other change of it is refused.
// - A secret (the mail, database and share passwords) is bound to the
//   endpoint it was given for: a change of the endpoint that does not bring
//   the secret anew clears it and says so, whoever made it, so a stored
//   secret never goes to another host, port, TLS mode, account, data source
//   or share than the one it was stored for.
// - A folder the server writes its own files to for a setting (the error,
//   task and message log folders): the administrator's to choose; an import
//   or restore by another account keeps the folders in use.
// Programs, report files, "Always Save" files and what starts the
// administrator's command are judged action by action in
// KVX_AgentConfigChange (StampActions, JudgeStarts), under the same table.
#include <cstdint>
#include <string>
#include <vector>

class KVX_NetShareLogin;
class KVX_SizeConfigUser;

enum class KVX_SettingClass : uint32_t {
  kIdentity,
  kSecret,
  kEndpoint,
  kProgram,
  kFolderWritten,
  kFolderRead,
  kStarts,
};

struct tagKVX_SETTING_CLASS {
  KVX_SettingClass settingClass;
  // "identity", "secret", ...
  const char* name;
  // The settings of the class.
  const char* settings;
  // Who may change them (the permission bits, or the administrator alone).
  const char* who;
};

class KVX_SettingJudge {
 public:
  // Who a change is made for: the administrator (the default account), or
  // an account with its permission bits. name and address name it in the
  // log ("" when unknown).
  struct Author {
    std::string name;
    std::string address;
    int administrator = 0;
    uint32_t permissions = 0;
    // The secrets typed or carried with the change itself (kMailSecret,
    // kDatabaseSecret): one given anew is kept whatever endpoint it goes with.
    uint32_t secretsGiven = 0;
  };
  static constexpr uint32_t kMailSecret = 0x1;
  static constexpr uint32_t kDatabaseSecret = 0x2;

  // The table, in the order docs/logins.md shows it.
  static const std::vector<tagKVX_SETTING_CLASS>& Classes();

  // Judges now, a changed copy of before, for author. With keep (an import
  // or a restore) what the author may not change is put back from before and
  // *notes says so; otherwise the first such change is refused: the sentence
  // that says why is returned ("" when the change may be made). Secrets
  // whose endpoint changed without the secret given anew (author.secretsGiven)
  // are cleared in now,
  // whoever the author, and *notes says which.
  static std::string Judge(const Author& author, KVX_SizeConfigUser* now, KVX_SizeConfigUser* before, int keep,
                           std::vector<std::string>* notes);

  // What Judge decided on a copy, onto the configuration in use (a change
  // made again there does not judge): the identity, the log folders and the
  // secrets it kept or cleared.
  static void TakeJudged(KVX_SizeConfigUser* live, KVX_SizeConfigUser* judged);

  // The endpoint the stored mail password is sent to, as one text: host,
  // port, TLS mode and login name.
  static std::string MailEndpoint(const char* server, uint16_t port, int secure, uint32_t mode, const char* account);
  static std::string MailEndpoint(KVX_SizeConfigUser* user);
  // The same for the database password: data source and user name.
  static std::string DatabaseEndpoint(KVX_SizeConfigUser* user);
  // The same for a share's password: "//host/share" and user name.
  static std::string ShareEndpoint(const KVX_NetShareLogin& share);

  // The notes Judge gives when a stored secret is cleared, one per secret.
  static std::string MailSecretCleared();
  static std::string DatabaseSecretCleared();
  static std::string ShareSecretCleared(const char* share);
};
