#pragma once
// Base of every command of the product: its id and name, the shortcut that
// starts it, the rules that choose files and the directories it leaves out;
// plus the operations on input lists (KVX_List<uint32_t>: payload = input
// kind, 0 directory or disk, 1 file; item name = location).
#include <cstdint>
#include <memory>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_List.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVP_ConfigUser;
class KVX_SearchRuleList;

typedef KVX_List<uint32_t> KVX_InputList;

constexpr uint32_t KVX_INPUT_DIRECTORY = 0;
constexpr uint32_t KVX_INPUT_FILE = 1;
// Inputs one analysis takes.
constexpr uint32_t KVX_MAX_INPUTS = 4096;

class KVP_Command : public KVX_Object {
 public:
  explicit KVP_Command(KVP_ConfigUser* user);
  ~KVP_Command() override;
  KVP_Command(const KVP_Command& other);
  KVP_Command& operator=(const KVP_Command& other);

  // The base's fields into or out of object; reading starts from the defaults.
  // Rules that are stored but cannot be read fail the read: the command
  // would otherwise take files its rules leave out.
  virtual int Serialize(KVX_ConfigObj* object);
  virtual int Deserialize(KVX_ConfigObj* object);
  virtual void SetPerfMode(uint32_t mode) = 0;
  virtual uint32_t GetPerfMode() const = 0;
  virtual uint32_t GetFileDelay() const = 0;
  virtual uint32_t GetBlockDelay() const = 0;

  int IsValid() const { return m_valid; }
  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  const char* GetName() const { return m_name; }
  void SetName(const char* name);
  const char* GetShortcut() const { return m_shortcut; }
  void SetShortcut(const char* shortcut);
  int GetDeleteCommandAfterFinish() const { return m_deleteAfterFinish; }
  void SetDeleteCommandAfterFinish(int flag) { m_deleteAfterFinish = flag; }
  // The rules that choose the command's files; an empty list takes all.
  KVX_SearchRuleList* GetSearchRules() { return m_searchRules.get(); }
  const KVX_SearchRuleList* GetSearchRules() const { return m_searchRules.get(); }
  // One leaf per excluded directory, named by the path, empty value, in order.
  KVX_ConfigObj* GetExcludeDirs() { return &m_excludeDirs; }
  const KVX_ConfigObj* GetExcludeDirs() const { return &m_excludeDirs; }
  KVP_ConfigUser* GetConfigUser() const { return m_user; }

  // Appends path (an already listed path is not added again); 0 for a null
  // or empty path.
  int AddExcludeDir(const char* path);

  // "FULL", "MEDIUM", "LOW"; "INV" for other modes.
  static const char* GetPerfModeName(uint32_t mode);
  // "HTML", "TEXT", "CSV", "QVR", "SQL", "XML", "PDF" for 0-6; "INV" for others.
  static const char* GetReportFormatName(uint32_t format);

  // Appends to `to` each input of `from` that `to` lacks.
  static int AddInputs(KVX_InputList* to, const KVX_InputList* from);
  // Replaces `to` with a copy of `from`.
  static int CopyInputs(KVX_InputList* to, const KVX_InputList* from);
  // 1 when an input of that kind and exact location is listed.
  static int IsInputExists(const KVX_InputList* inputs, uint32_t type, const char* location);
  // Keeps each place scanned once: an input naming the same place as an
  // earlier one, or a place inside another input, is dropped with a warning
  // (places compared absolute, normalised and, where they exist, with links
  // resolved; shares by their normal name). More than KVX_MAX_INPUTS inputs
  // are refused (0, reported) before anything is compared.
  static int TidyInputs(KVX_InputList* inputs);
  // The locations joined by "; ", cut to length - 1 bytes; flags, when not 0,
  // is how many inputs are named before " and N more".
  static int BuildInputDescription(const KVX_InputList* inputs, uint32_t flags, char* buffer, uint32_t length);

 protected:
  void SetBaseDefaults();
  // The "Inputs" node of the commands that keep an input list (analysis,
  // classification, copy, delete): a leaf per input, named by its location,
  // its kind as the value.
  static int AddInputFields(KVX_ConfigObj* object, const KVX_InputList* inputs);
  // Appends the inputs of object's "Inputs" node, an empty location as
  // unnamed. A leaf whose value is not a number, or is not below kinds (when
  // kinds is not 0), is passed over. 0 when an input cannot be added.
  static int GetInputFields(KVX_ConfigObj* object, KVX_InputList* inputs, uint32_t kinds);
  // A deep copy of other's rules; 0 when it could not be made.
  int CopyRules(const KVP_Command& other);

  int m_valid = 0;
  uint32_t m_id = KVX_NO_ID;
  char m_name[KVX_NAME_SIZE] = {};
  char m_shortcut[KVX_NAME_SIZE] = {};
  int m_deleteAfterFinish = 0;
  // Held by pointer: the rule headers, with names the protocol also uses,
  // stay out of every user of commands.
  std::unique_ptr<KVX_SearchRuleList> m_searchRules;
  KVX_ConfigObj m_excludeDirs;
  KVP_ConfigUser* m_user;
};
