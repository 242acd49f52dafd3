/*
 * Judges a changed profile against the one before it. Judge returns a reason to refuse the change,
 * or an empty string when it is accepted; with keep set, protected values of another account's
 * change are put back and noted instead. It also clears stored passwords whose endpoint moved, so
 * that a secret does not follow to a place it was not given for. TakeJudged carries the outcome
 * from the judged profile into the live one.
 */
#include "libqvcore/server/KVX_SettingJudge.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_KvpUserList.h"
#include "libqvmodel/config/KVX_NetDisk.h"
#include "libqvmodel/config/KVX_NetDiskList.h"
#include "libqvmodel/config/KVX_NetShareInfo.h"
#include "libqvmodel/config/KVX_NetShareList.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/config/KVX_SettingRules.h"

// Words for a reader: Judge does not look at this table, so a rule changed there has to be changed
// here too.
const std::vector<tagKVX_SETTING_CLASS>& KVX_SettingJudge::Classes() {
  static const std::vector<tagKVX_SETTING_CLASS> kClasses = {
      {KVX_SettingClass::kIdentity, "identity", "the administrator's name and password (he holds every bit)",
       "the administrator alone; an import or restore by another account keeps them and says so"},
      {KVX_SettingClass::kSecret, "secret", "the mail, database and share passwords",
       "32 gives a new one; no one reads one back"},
      {KVX_SettingClass::kEndpoint, "the endpoint a secret goes to",
       "mail: host, port, TLS mode and login name; database: data source and user name; share: //host/share and "
       "user name",
       "32; a change without the secret given anew clears the stored secret and says so"},
      {KVX_SettingClass::kProgram, "program", "a program action, and a command holding one (as a whole)",
       "the administrator alone"},
      {KVX_SettingClass::kFolderWritten, "folder written",
       "the error, task and message log folders; a report file action; an \"Always Save\" file",
       "the administrator alone; an import or restore by another account keeps the folders in use"},
      {KVX_SettingClass::kFolderRead, "folder read", "a command's folders, a batch's shares, the analyze page's folders",
       "256 (a command's), 128 + 1024 (a batch's, the analyze page's)"},
      {KVX_SettingClass::kStarts, "what starts a command", "periodic jobs, space monitors and batches",
       "their own bit with 1024; none starts a command of the administrator's"},
  };
  return kClasses;
}

// Builds a text to compare, not to show. The line breaks keep neighbouring fields apart, so a
// character moved from one to the next still makes a difference. Host mail, port 25, no secure
// connection and account joe give the lines mail, 25, plain and joe, whatever the mode. Null texts
// count as empty.
std::string KVX_SettingJudge::MailEndpoint(const char* server, uint16_t port, int secure, uint32_t mode,
                                           const char* account) {
  // The connect mode counts only where a secure connection is asked for.
  return std::string(server != nullptr ? server : "") + "\n" + std::to_string(port) + "\n" +
         (secure ? "secure " + std::to_string(mode) : std::string("plain")) + "\n" + (account != nullptr ? account : "");
}

std::string KVX_SettingJudge::MailEndpoint(KVX_SizeConfigUser* user) {
  return MailEndpoint(user->GetEmailServer(), user->GetEmailServerPort(), user->GetEmailSecureConnect(),
                      user->GetEmailConnectMode(), user->GetEmailAccount());
}

std::string KVX_SettingJudge::DatabaseEndpoint(KVX_SizeConfigUser* user) {
  return std::string(user->GetOdbcDataSource()) + "\n" + user->GetOdbcUser();
}

// Compared byte for byte, so even a change of case makes another endpoint.
std::string KVX_SettingJudge::ShareEndpoint(const KVX_NetShareLogin& share) {
  return std::string(share.GetShareName()) + "\n" + share.GetUserNameA();
}

std::string KVX_SettingJudge::MailSecretCleared() {
  return "The stored SMTP password is cleared: the mail server it was given for changed (host, port, secure "
         "connection or user name) and no password was given with the change.";
}

std::string KVX_SettingJudge::DatabaseSecretCleared() {
  return "The stored ODBC password is cleared: the data source or user name it was given for changed and no "
         "password was given with the change.";
}

std::string KVX_SettingJudge::ShareSecretCleared(const char* share) {
  return std::string("The stored password of the network share ") + share +
         " is cleared: its user name changed and no password was given with the change.";
}

namespace {

// Clears the password of each share or disk of now whose endpoint differs
// from the same item of before while its password stayed.
// 1 when item holds a password, or the flag of one that a copy without
// secrets carries in its place.
template <typename Item>
int PasswordFlag(const Item& item) {
  // A password at hand settles it. Otherwise the item is written to a scratch object, because the
  // flag is read by its field name there; a failed write or an absent field counts as no flag.
  if (item.GetPassword()[0] != 0) return 1;
  KVX_ConfigObj object("Item");
  int flag = 0;
  return item.Serialize(&object) && object.GetField("PasswordSet", &flag) && flag != 0 ? 1 : 0;
}

// One body serves network shares and network disks, with the lookup and the id getter passed as
// member pointers. Items are paired by id, so a changed order in the list does not matter. Only
// now is changed; before is just read.
template <typename List, typename Item>
void BindShares(List* now, List* before, int (List::*find)(uint32_t, Item**) const, uint32_t (Item::*id)() const,
                std::vector<std::string>* notes) {
  for (auto* entry = now->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    Item* item = entry->GetPayload();
    Item* was = nullptr;
    if (item == nullptr) continue;
    // Stays 0 for an item that is new in now, which then has no earlier endpoint to be measured
    // against.
    const int found = (before->*find)((item->*id)(), &was) && was != nullptr;
    // A client's copy carries only the flag of a secret. Under a new name
    // the list reads it as a new item holding none here: the password of
    // the same id is its own for the same endpoint, and for another one is
    // cleared, so the share never reads "password set" with none.
    if (item->GetPassword()[0] == 0 && PasswordFlag(*item)) {
      if (found && was->GetPassword()[0] != 0 &&
          KVX_SettingJudge::ShareEndpoint(*item) == KVX_SettingJudge::ShareEndpoint(*was)) {
        // Same name and user as before: the flag stands for the stored password, which is put in
        // its place.
        item->SetPassword(was->GetPassword());
      } else {
        item->SetPassword("");
        // Noted only where a stored password is really lost; a flag with nothing behind it is
        // dropped silently.
        if (found && was->GetPassword()[0] != 0)
          notes->push_back(KVX_SettingJudge::ShareSecretCleared(item->GetShareName()));
      }
      continue;
    }
    // An empty password leaves nothing to clear, and a new item keeps the one it came with.
    if (item->GetPassword()[0] == 0 || !found) continue;
    // A password that differs from the stored one came with this change and belongs to the new
    // endpoint. What is cleared below is the old password under a changed one, such as user joe
    // turned into ann with the password left alone.
    if (strcmp(item->GetPassword(), was->GetPassword()) != 0 ||
        KVX_SettingJudge::ShareEndpoint(*item) == KVX_SettingJudge::ShareEndpoint(*was))
      continue;
    item->SetPassword("");
    notes->push_back(KVX_SettingJudge::ShareSecretCleared(item->GetShareName()));
  }
}

}  // namespace

// The refusals come before the secrets are touched, so a refused profile has lost no password.
// With keep set, though, the identity or a folder may already be put back in now when a later
// check refuses, so a refused now should not be used. A null profile leaves nothing to judge and
// counts as accepted.
std::string KVX_SettingJudge::Judge(const Author& author, KVX_SizeConfigUser* now, KVX_SizeConfigUser* before,
                                    int keep, std::vector<std::string>* notes) {
  std::vector<std::string> scratch;
  if (notes == nullptr) notes = &scratch;
  if (now == nullptr || before == nullptr) return std::string();
  const std::string who = author.name.empty() ? std::string("an account") : "the account \"" + author.name + "\"";

  // Identity: the default account's name and password.
  if (!author.administrator && (strcmp(now->GetServerUserName(), before->GetServerUserName()) != 0 ||
                                strcmp(now->GetServerPassword(), before->GetServerPassword()) != 0)) {
    // Without keep the whole change fails; with it, the rest of the change goes on without this
    // part.
    if (!keep) return "the administrator's name and password are his alone to change.";
    // Put back before the names are checked below, so the administrator's name counts as unchanged
    // there.
    now->SetServerUserName(before->GetServerUserName());
    now->SetServerPassword(before->GetServerPassword());
    notes->push_back("The administrator's name and password are kept as they were: only he changes them, not " + who +
                     ".");
  }

  // Account names: a new one must not read as another account's, the
  // administrator's included. Names stored before are left as they are.
  {
    std::vector<std::string> accounts;
    // Runs in step with accounts: index 0 is the administrator and the user list follows. An entry
    // without payload is skipped for both, or the flags would slip to the wrong names.
    std::vector<int> fresh;
    accounts.push_back(now->GetServerUserName());
    fresh.push_back(strcmp(now->GetServerUserName(), before->GetServerUserName()) != 0);
    for (auto* item = now->GetUserList()->GetHead(); item != nullptr; item = item->GetNext()) {
      if (item->GetPayload() == nullptr) continue;
      accounts.push_back(item->GetPayload()->GetUserNameA());
      fresh.push_back(!before->GetUserList()->IsUserExists(accounts.back().c_str()));
    }
    for (size_t i = 0; i < accounts.size(); ++i) {
      // An empty administrator name is passed over, while an empty name of any other new account
      // is still judged.
      if (!fresh[i] || (i == 0 && accounts[0].empty())) continue;
      std::vector<std::string> others(accounts);
      // Taken out by position, not by value, so a second entry of the same name stays to be found:
      // for admin, joe, joe the first joe is judged against admin and joe.
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      std::string why = KVX_JudgeNewAccountName(accounts[i].c_str(), others);
      if (why.empty()) continue;
      // The reasons returned here start in lower case. This counts on the text beginning with "T";
      // it is not empty at this point, so there is a first character to replace.
      why[0] = 't';
      return why;
    }
  }

  // One port for both would leave the server without its web interface
  // at the next start.
  if (now->GetServerControlPort() != before->GetServerControlPort() ||
      now->GetWebAccessPort() != before->GetWebAccessPort()) {
    // Reached only when one of the two ports changed, so a profile already stored with equal ports
    // does not block other changes. A port of 0 stands for the product configuration's, so the
    // ports in effect are compared: control 5000 and web 0 clash when the product's web port is
    // 5000.
    KVP_Config* product = now->GetProductConfig();
    const uint16_t control = now->GetServerControlPort() != 0 || product == nullptr ? now->GetServerControlPort()
                                                                                   : product->GetControlPort();
    const uint16_t web =
        now->GetWebAccessPort() != 0 || product == nullptr ? now->GetWebAccessPort() : product->GetWebAccessPort();
    // Without a product configuration two zeros stay zeros, which names no port and is no clash.
    if (control != 0 && control == web) {
      std::string why = KVX_SamePortsText(control);
      why[0] = 't';
      return why;
    }
  }

  // Folders the server writes its logs to.
  if (!author.administrator) {
    // Name, getter and setter of each log folder, so that one loop treats the three alike.
    const struct {
      const char* name;
      const char* (KVP_ConfigUser::*get)() const;
      void (KVP_ConfigUser::*set)(const char*);
    } logs[] = {{"error log folder", &KVP_ConfigUser::GetErrorLogDirectory, &KVP_ConfigUser::SetErrorLogDirectory},
                {"task log folder", &KVP_ConfigUser::GetTaskLogDirectory, &KVP_ConfigUser::SetTaskLogDirectory},
                {"message log folder", &KVP_ConfigUser::GetMessageLogDirectory,
                 &KVP_ConfigUser::SetMessageLogDirectory}};
    for (const auto& log : logs) {
      // An unchanged folder passes, so other accounts can save a profile that holds the
      // administrator's choice.
      if (strcmp((now->*log.get)(), (before->*log.get)()) == 0) continue;
      if (!keep)
        return std::string("the ") + log.name + " " + (now->*log.get)() +
               " is refused: only the administrator chooses a folder the server writes to.";
      (now->*log.set)((before->*log.get)());
      notes->push_back(std::string("The ") + log.name + " is kept as it was (" + (before->*log.get)() +
                       "): only the administrator chooses a folder the server writes to.");
    }
  }

  // Secrets follow their endpoints, whoever changes them.
  if (!(author.secretsGiven & kMailSecret) && now->GetEmailPassword()[0] != 0 && strcmp(now->GetEmailPassword(), before->GetEmailPassword()) == 0 &&
      MailEndpoint(now) != MailEndpoint(before)) {
    // The stored password came back unchanged while its endpoint moved, as when the port goes from
    // 25 to 587. The kMailSecret bit tells the case apart where the same password was given again
    // on purpose, and then it stays.
    now->SetEmailPassword("");
    notes->push_back(MailSecretCleared());
  }
  // The same test with its own bit, so a mail password given anew does not keep the database's.
  if (!(author.secretsGiven & kDatabaseSecret) && now->GetOdbcPassword()[0] != 0 && strcmp(now->GetOdbcPassword(), before->GetOdbcPassword()) == 0 &&
      DatabaseEndpoint(now) != DatabaseEndpoint(before)) {
    now->SetOdbcPassword("");
    notes->push_back(DatabaseSecretCleared());
  }
  // Shares and disks have no bit in secretsGiven; BindShares goes by each item's password and
  // flag.
  BindShares<KVX_NetShareList, KVX_NetShareInfo>(now->GetNetShares(), before->GetNetShares(),
                                                 &KVX_NetShareList::GetShare, &KVX_NetShareInfo::GetShareId, notes);
  BindShares<KVX_NetDiskList, KVX_NetDisk>(now->GetNetDisks(), before->GetNetDisks(), &KVX_NetDiskList::GetDisk,
                                           &KVX_NetDisk::GetDiskId, notes);
  // Accepted; what was kept or cleared on the way is in notes.
  return std::string();
}

namespace {

// Walks the live items and looks each up in judged by id. An item judged does not have keeps its
// password, and nothing but passwords is taken over. The flags are compared as well because two
// empty passwords look alike even when just one of the items still claims to have one.
template <typename List, typename Item>
void TakePasswords(List* live, List* judged, int (List::*find)(uint32_t, Item**) const,
                   uint32_t (Item::*id)() const) {
  for (auto* entry = live->GetHead(); entry != nullptr; entry = entry->GetNext()) {
    Item* item = entry->GetPayload();
    Item* kept = nullptr;
    if (item != nullptr && (judged->*find)((item->*id)(), &kept) && kept != nullptr &&
        (strcmp(item->GetPassword(), kept->GetPassword()) != 0 || PasswordFlag(*item) != PasswordFlag(*kept)))
      item->SetPassword(kept->GetPassword());
  }
}

}  // namespace

// Expects a profile that Judge has accepted. It takes the values Judge may alter, which are the
// administrator's identity, the log folders and the passwords, and leaves the other settings of
// live as they are. A value that Judge learns to put back or clear has to be added here, or live
// would keep the unjudged one.
void KVX_SettingJudge::TakeJudged(KVX_SizeConfigUser* live, KVX_SizeConfigUser* judged) {
  if (live == nullptr || judged == nullptr) return;
  live->SetServerUserName(judged->GetServerUserName());
  live->SetServerPassword(judged->GetServerPassword());
  live->SetErrorLogDirectory(judged->GetErrorLogDirectory());
  live->SetTaskLogDirectory(judged->GetTaskLogDirectory());
  live->SetMessageLogDirectory(judged->GetMessageLogDirectory());
  // The passwords are set only where they differ, so one that stayed the same is not written
  // again.
  if (strcmp(live->GetEmailPassword(), judged->GetEmailPassword()) != 0)
    live->SetEmailPassword(judged->GetEmailPassword());
  if (strcmp(live->GetOdbcPassword(), judged->GetOdbcPassword()) != 0) live->SetOdbcPassword(judged->GetOdbcPassword());
  TakePasswords<KVX_NetShareList, KVX_NetShareInfo>(live->GetNetShares(), judged->GetNetShares(),
                                                    &KVX_NetShareList::GetShare, &KVX_NetShareInfo::GetShareId);
  TakePasswords<KVX_NetDiskList, KVX_NetDisk>(live->GetNetDisks(), judged->GetNetDisks(), &KVX_NetDiskList::GetDisk,
                                              &KVX_NetDisk::GetDiskId);
}
