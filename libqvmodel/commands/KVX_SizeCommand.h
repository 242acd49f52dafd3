#pragma once
// The analysis command: what a user defines and a server runs. Inputs, how
// to scan, how to build, keep, save and send the report, threshold actions,
// and what its last run left (task, report, start, totals).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libqvmodel/commands/KVX_ReportCommand.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"

class KVP_Config;
class KVX_XmlElement;

class KVX_SizeCommand : public KVX_ReportCommand {
 public:
  // A command with the product's defaults.
  explicit KVX_SizeCommand(KVP_ConfigUser* user);
  ~KVX_SizeCommand() override;
  KVX_SizeCommand(const KVX_SizeCommand& other);
  KVX_SizeCommand& operator=(const KVX_SizeCommand& other);

  // The whole command: the protocol's "CommandObj". Reading starts from the
  // defaults; a field of the wrong kind or out of its range keeps its default.
  int Serialize(KVX_ConfigObj* object) override;
  int Deserialize(KVX_ConfigObj* object) override;

  // Scanner threads; 0 (the default) follows the processors the process may
  // use.
  uint32_t GetMaxScanThreads() const { return m_maxScanThreads; }
  void SetMaxScanThreads(uint32_t count) { m_maxScanThreads = count; }
  uint32_t GetFilesPerDir() const { return m_filesPerDir; }
  void SetFilesPerDir(uint32_t count) { m_filesPerDir = count; }
  KVX_SizeActionList* GetActionList() { return &m_actions; }
  const KVX_SizeActionList* GetActionList() const { return &m_actions; }

  // A new copy the caller owns (null when it cannot be made).
  KVX_SizeCommand* Clone() const;
  // Takes over other's settings and last run; keeps its own id. 1 or 0.
  int SetContent(const KVX_SizeCommand* other);
  // Back to the defaults; the id stays.
  void ClearAll();

  // The command as an XML command file. Import replaces the definition (the
  // id and the last run stay); a file that cannot be read or holds a bad
  // value leaves the command unchanged and returns 0 (reported). A refusal
  // that says why (a rule the rule list refuses: "rule name is too long: at
  // most 63 bytes.") goes to *why when given, for the caller to say, and is
  // not reported; *why is left empty otherwise.
  int ImportXml(KVP_Config* config, const char* file, std::string* why = nullptr);
  // As ImportXml, from the file open as fd (judged by the caller); file
  // names it in what is said.
  int ImportXmlFrom(int fd, const char* file, std::string* why = nullptr);
  // ExportXml: *error (may be null) takes the cause of a file that cannot be
  // saved, 0 otherwise.
  int ExportXml(KVP_Config* config, const char* file, uint32_t* error = nullptr);

  // A name for the command taken from its inputs, cut to length - 1 bytes.
  int GuessCommandName(char* buffer, uint32_t length) const;
  // 1 when an input is a network location ("//host/share").
  int IncludesNetworkLocations() const;
  // Replaces the inputs with a copy of inputs.
  int SetInputDirs(const KVX_InputList* inputs) { return CopyInputs(&m_inputs, inputs); }
  // Records a started task: its id and the start date and time.
  int UpdateTaskData(uint32_t taskId);
  // A command the server made for one run (a batch task's copy): never
  // written with the configuration. Reads keep the flag; a copy is not transient.
  int IsTransient() const { return m_transient; }
  void SetTransient(int flag) { m_transient = flag; }
  // Who set the command's folders (its inputs) unless a folder names its
  // own (GetInputSetter): an account's name and
  // whether it is the administrator, as the server records it
  // (KVX_AgentConfigChange). "" and 0 for one stored before the server
  // recorded it, which counts as set below him. Each rule keeps its own
  // setter (KVX_SearchRule::GetSetBy); a command stored before rules did
  // gives its setter to each of its rules as it is read.
  const char* GetSetBy() const { return m_setBy; }
  int IsSetByAdministrator() const { return m_setByAdministrator; }
  void SetSetBy(const char* name, int administrator);
  // A command the server made for its own use (a space monitor's "Disk
  // Space Monitor - <path>"): stored with it, set only by the server, so a
  // command of that name that an account made is never taken for it.
  int IsMadeByServer() const { return m_madeByServer; }
  void SetMadeByServer(int flag) { m_madeByServer = flag ? 1 : 0; }
  // A command the server added and whose settings have not come yet (they
  // come in a second request): stored so, so that a server stopped between
  // the two removes it at its next start, as it removes one whose connection
  // ended. Set only by the server's add; any change of the command ends it.
  int IsAddedUnset() const { return m_addedUnset; }
  void SetAddedUnset(int flag) { m_addedUnset = flag ? 1 : 0; }
  // Whether all its rules read only what any local user may read
  // (KVX_SearchRule::SetReadsAsOthers): its folders were set below the
  // administrator and the server did not make it. Otherwise each rule reads
  // as its own setter may, unless the server made the command.
  int ReadsAsOthers() const;
  // Who set the folder at location (one of the inputs): its own setter when
  // it differs from the command's, else the command's (GetSetBy).
  std::pair<std::string, int> GetInputSetter(const char* location) const;
  // Each folder's own setter; SetSetBy first, so that the folders that keep
  // the command's setter are kept without one. ClearInputSetters gives
  // every folder the command's.
  void SetInputSetter(const char* location, const char* name, int administrator);
  void ClearInputSetters() { m_inputSetters.clear(); }
  // Whether the rules read the folder at location only as any local user
  // may: the server did not make the command and the administrator did
  // not set that folder.
  int InputReadsAsOthers(const char* location) const;
  // What of the command reads a file's bytes as others only because it was
  // stored before the server recorded who set it (its folders or the rule):
  // "" when nothing, else one sentence naming the rules by place ("rules 2
  // and 5 ... read only what any local user ... may read: ..."). The
  // administrator's save of the command makes them his.
  std::string UnknownSetterNote() const;
  // Read in the form of a build that stamped the whole command with its last
  // saver (no rule its own), the administrator's stamp: each rule took his,
  // an account's rule too when his rename, copy or retitle was the last
  // save there. Known only as it is read, never stored.
  int HasOlderAdministratorStamp() const { return m_olderStamp; }
  // Takes that stamp from the rules: no one is known to have set them, so
  // they read as others until his save of the command, and
  // UnknownSetterNote says why. 1 when a rule had it.
  int TakeOlderStampFromRules();
  // A command read from a server carries the mark of its definition as the
  // server had it ("DefinitionMark"); sent back, it says so ("BasedOnMark"),
  // and the server refuses it once the command changed since. "" for a
  // command not read so.
  const std::string& GetReadMark() const { return m_readMark; }
  // A command the server keeps holds no peer's mark: served back, it would
  // judge every later save by that peer's read.
  void ForgetReadMark() { m_readMark.clear(); }
  // The command a copy was made from, for the copy's change alone (its
  // rules and actions keep their setters); never stored.
  uint32_t GetCopiedFrom() const { return m_copiedFrom; }
  void SetCopiedFrom(uint32_t id) { m_copiedFrom = id; }

 private:
  void SetDefaults();
  int ReadXml(KVX_XmlElement* root, std::string* why);

  uint32_t m_maxScanThreads;
  uint32_t m_filesPerDir;
  KVX_SizeActionList m_actions;
  int m_transient = 0;
  char m_setBy[KVX_NAME_SIZE] = {};
  int m_setByAdministrator = 0;
  int m_madeByServer = 0;
  int m_addedUnset = 0;
  uint32_t m_copiedFrom = KVX_NO_ID;
  int m_olderStamp = 0;
  // Stored: its rules' older stamp was taken (TakeOlderStampFromRules).
  int m_olderStampTaken = 0;
  std::string m_readMark;
  // Folders whose setter is not the command's: location -> (name, administrator).
  std::map<std::string, std::pair<std::string, int>> m_inputSetters;
};
