#pragma once
// A change of the server's user configuration made whole or not at all: it
// is made on a copy, the copy is saved, and only a saved change reaches the
// configuration in use. A change refused on the copy, or a copy that cannot
// be saved, leaves everything as it was. Once a change is in use, sessions
// whose account it deleted or changed end (KVX_AgentLogin).
//
// A change asked for by an agent, or by no agent at all (the web
// interface's): then no session follows the change, and every agent whose
// account it changed is cut.
//
// The caller holds the server-state lock throughout; a change made with
// JudgeOutsideLock lets it go while the copy is changed, judged and saved
// (and a new reports folder it sets is held for the next start), and takes
// it again only to read the configuration and to put the change in use.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KVX_ConfigObj;
class KVX_QuorvellaAgent;
class KVX_QuorvellaCtrl;
class KVX_SizeCommand;
class KVX_SizeConfigUser;

class KVX_AgentConfigChange {
 public:
  // Makes the change on the configuration given; 0 refuses it (the change
  // reports why).
  using Change = std::function<int(KVX_SizeConfigUser* user)>;
  // The same, given also the configuration the copy was made of (the one in
  // use, or a snapshot of it): what the change reads of it is read there.
  using ChangeFrom = std::function<int(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* before)>;

  explicit KVX_AgentConfigChange(KVX_QuorvellaAgent& agent);
  // A change of ctrl's user configuration that no agent asked for.
  explicit KVX_AgentConfigChange(KVX_QuorvellaCtrl* ctrl);

  // The account the change is made for (an agent's is its login's): its
  // name is recorded with the actions it sets, and only the administrator
  // sets a program action or a report file. Without one, the change is no
  // administrator's and holds no permission.
  // address: where the author is (the log names it with a refusal).
  void SetAuthor(const char* name, int administrator, uint32_t permissions = 0, const char* address = nullptr);
  // An import or restore: what the author may not change (the
  // administrator's identity, the log folders) is kept as it is in use and
  // noted, not refused (KVX_SettingJudge).
  void SetImport(int import) { m_import = import; }
  int IsAuthorAdministrator() const { return m_authorAdministrator; }
  // Secrets given with the change (KVX_SettingJudge::kMailSecret, ...): kept
  // with a changed endpoint, even when equal to the stored one.
  void GiveSecrets(uint32_t secrets) { m_secretsGiven |= secrets; }
  // The change reads nothing but the copy it is given (ChangeFrom: and the
  // configuration it was made of): the copy is changed, judged and saved
  // without the state lock (which the caller holds and gets back held), so a
  // large change holds no other request for its cost. The configuration in
  // use takes it only when no other change came between; else it is made
  // again, a few times without the lock, then whole under it. One change at
  // a time is judged so: one that meets another being judged is made whole
  // under the lock and never waits for it.
  void JudgeOutsideLock() { m_outsideLock = 1; }
  // What must still hold of the configuration in use for the change to be
  // made (a window's copy not read before another change, a command not
  // running): asked under the state lock before the copy is made and again
  // before the change is put in use; 0 refuses the change (the check says
  // why), and the file keeps what is in use.
  void SetPrecondition(std::function<int(KVX_SizeConfigUser* live)> check) { m_precondition = std::move(check); }
  // 1 when the precondition refused the change (it said why).
  int PreconditionFailed() const { return m_preconditionFailed; }
  // Called while a change made with JudgeOutsideLock is judged without the
  // lock (a test holds a change there); null for none.
  static void SetJudgingHook(std::function<void()> hook);
  // What the judge kept or cleared on the last change, one sentence each
  // (also logged).
  const std::vector<std::string>& GetNotes() const { return m_notes; }
  // " User "<name>" from <address>." of the author, "" without one: what a
  // refusal of the author's change adds to its warning.
  std::string ByWhom() const;
  // The author confirms, by itself, the action of actionId of the command
  // (its web page saved as it stands): an administrator takes it as his when
  // it was stored before authors were recorded. No other save does.
  void ConfirmAction(uint32_t commandId, uint32_t actionId) { m_confirmed.insert({commandId, actionId}); }
  // The author saves command commandId by itself, changed or not (its
  // dialog or rules page saved): an administrator takes as his the folders
  // he saved and the rules no one is known to have set (stored before
  // setters were recorded); an account's rules stay its own. A rename, a
  // copy or a save of another part does not.
  void ConfirmCommand(uint32_t commandId) { m_confirmedCommands.insert(commandId); }
  // The same for the command's "Always Save" file.
  void ConfirmSaveReport(uint32_t commandId) { m_confirmed.insert({commandId, kSaveReport}); }

  // What only the administrator may change on command: when it holds an
  // action only he sets (a program or a report file), 1 with *what naming it
  // ("action 1 runs the program /opt/clean.sh"): its folders, rules, actions
  // and options, and the jobs, monitors and batches that start it, are his.
  static int IsAdministrators(const KVX_SizeCommand* command, std::string* what);
  // A mark of what command defines (as SameDefinition compares): it
  // changes with every change of the command's own, not with its runs.
  static std::string DefinitionMark(KVX_SizeCommand* command);
  // A whole object a window sent back (a job, a monitor, a batch, an
  // account, a list) says the mark it was read at ("BasedOnMark", or the
  // "DefinitionMark" it was served with, returned as read); a file or an
  // older peer says none and is taken as before. 1 when the mark is not
  // now's: the object changed after it was read, and the copy would undo that.
  static int ReadBeforeAnotherChange(const KVX_ConfigObj* sent, const std::string& now);
  // Why such a copy is refused, in the words clients know it by: what
  // ("periodic job \"j1\"", or a list with plural set: "the custom rules")
  // was changed elsewhere, and nothing was saved.
  static std::string ChangedElsewhere(const std::string& what, int plural = 0);
  // 1 when both commands define the same (their ids included): what their
  // runs left, who set them and whether the server made them aside.
  static int SameDefinition(KVX_SizeCommand* one, KVX_SizeCommand* other);

  // The change on a copy; once the copy is saved, its parts (KVX_CFG_PART_*)
  // replace those in use.
  int Commit(const Change& change, uint32_t parts);
  int CommitFrom(const ChangeFrom& change, uint32_t parts);
  // The change on a copy; once the copy is saved, the same change on the
  // configuration in use. For lists whose items carry run-time state a copy
  // would lose: commands (and their tasks), monitors (their readings),
  // periodic jobs (their schedule).
  int CommitReplayed(const Change& change);
  // The files and folders now names that the server writes for a setting
  // (each command's post-analysis report files and "Always Save" file, the
  // three log folders), judged as named (KVX_CheckFileSetting,
  // KVX_CheckFolderSetting): one sentence for each that is refused, naming
  // the setting and the reason. With before, only those that differ from
  // before's (a setting kept as it was is the running server's already).
  static std::vector<std::string> RefusedFileSettings(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before);
  // The folders of the server that user names, which hold its own files:
  // the data folder, the reports folder (as in use and as configured) and
  // the three log folders, each with what it is ("the reports folder"). No
  // file a setting names may lead into them (KVX_SetReservedFolders).
  static std::vector<std::pair<std::string, std::string>> ServerFolders(KVX_SizeConfigUser* user);
  // What a failed SaveConfig of user is told as: "Cannot save user
  // configuration file." and the file and reason (a full disk, a refused name).
  static std::string SaveFailureText(const KVX_SizeConfigUser* user, uint32_t error);
  // Why the copy could not be saved ("Cannot save user configuration file."
  // with the file and reason); "" when it was, or the change was refused.
  const std::string& GetSaveFailure() const { return m_saveFailure; }
  // Why a folder the change sets was refused ("The configuration is not
  // saved: the reports folder ..."); "" otherwise.
  const std::string& GetRefusal() const { return m_refusal; }

 private:
  using Adopt = std::function<int(KVX_SizeConfigUser* live, KVX_SizeConfigUser* saved)>;
  int Run(const ChangeFrom& change, const Adopt& adopt);
  // Run with the state lock let go from the copy to the save; *again when
  // another change came between (the change is to be made under the lock).
  int RunOutsideLock(const ChangeFrom& change, const Adopt& adopt, int* again);
  // After the copy is saved: the configuration in use takes it.
  int PutInUse(KVX_SizeConfigUser* live, KVX_SizeConfigUser* copy, const Adopt& adopt, const std::string& verifier,
               const std::vector<std::string>& notes);
  // The judges of copy against before (the configuration in use, or a
  // snapshot of it): "" when the change may be saved, else why not.
  std::string JudgeCopy(KVX_SizeConfigUser* copy, KVX_SizeConfigUser* before, std::vector<std::string>* notes);
  // Saves copy (grown at most as the bound allows against the storedBefore
  // bytes in use); 0 with the refusal or save failure recorded.
  int SaveCopy(KVX_SizeConfigUser* copy, uint64_t storedBefore);
  // Gives each action of now that is new or sets another program, file or
  // folder condition than before's the author's name, and every other its
  // author in before. "" when the author may set them all; else the
  // sentence that refuses the first one (its command, place and value, and
  // why: only the administrator may set it, or its program is refused).
  std::string StampActions(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before);
  // "" when the author may make now's periodic jobs and space monitors of
  // before's: a changed one that starts commands needs "Run Commands", and
  // one that starts (or started) the administrator's command is his. Else
  // the sentence that refuses the first one.
  std::string JudgeStarts(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before);
  // "" when the commands an author other than the administrator set in now
  // stay within an account's share of the configuration
  // (KVX_MAX_ACCOUNT_BYTES), or take no more than in before; else the
  // sentence that refuses the change.
  std::string JudgeShare(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before);
  // "" when no new or moved space monitor of now looks like another
  // (KVX_LooksLike of their paths); else the sentence that refuses it. A
  // new or changed report title that looks like another command's is
  // taken, with a sentence in notes saying which.
  std::string JudgeLookAlikes(KVX_SizeConfigUser* now, KVX_SizeConfigUser* before, std::vector<std::string>* notes);
  // Gives each rule of command its setter: the author's for a rule origin
  // (the command before, or the one it is a copy of) does not hold, else
  // origin's; confirms: one of unknown setter becomes the author's.
  // keepsWhatItSays (the administrator's import): a rule origin does not
  // hold keeps the setter it was read with, when it names one.
  void StampRules(KVX_SizeCommand* command, KVX_SizeCommand* origin, int confirms, int keepsWhatItSays);
  // Gives each folder of command its setter (the command's own setter is
  // the administrator only when every folder is his).
  void StampInputs(KVX_SizeCommand* command, KVX_SizeCommand* origin, int confirms);
  // The authors saved's actions were given, onto the same actions of live.
  static void TakeAuthors(KVX_SizeConfigUser* live, KVX_SizeConfigUser* saved);
  // After a change is in use: the caller's session follows its account,
  // other sessions of changed accounts end.
  void SettleSessions();

  // Null for a change no agent asked for.
  KVX_QuorvellaAgent* m_agent;
  KVX_SizeConfigUser* m_user;
  KVX_QuorvellaCtrl* m_ctrl;
  std::string m_saveFailure;
  std::string m_refusal;
  // A refusal of the change: a warning naming the author and its address,
  // and the reason for the peer.
  void Refuse(const std::string& why);

  std::string m_authorName;
  std::string m_authorAddress;
  int m_import = 0;
  uint32_t m_secretsGiven = 0;
  int m_outsideLock = 0;
  std::function<int(KVX_SizeConfigUser* live)> m_precondition;
  int m_preconditionFailed = 0;
  // 1 while the file holds a copy saved outside the lock that is not in use.
  int m_fileAhead = 0;
  // The precondition asked of live (1 when none).
  int Holds(KVX_SizeConfigUser* live);
  std::vector<std::string> m_notes;
  int m_authorAdministrator = 0;
  uint32_t m_authorPermissions = 0;
  // The place of a command's "Always Save" file among its confirmed actions.
  static constexpr uint32_t kSaveReport = 0xFFFFFFFFu;
  std::set<std::pair<uint32_t, uint32_t>> m_confirmed;
  std::set<uint32_t> m_confirmedCommands;
};
