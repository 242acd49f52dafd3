/*
 * Builds, copies, compares, stores and reads back a batch: its definition (name, id, mode,
 * commands, hosts and who set them) and the state of its run (tasks, session, status and
 * counters). SerializeDefinition and DeserializeDefinition carry the definition; Serialize and
 * Deserialize wrap them and add the run, which a read leaves alone while the batch is running.
 * JudgeDefinition checks the bounds before a read changes the definition. Hosts are held by
 * pointer and owned here, so copying clones them through CopyHostsFrom and replacing them starts
 * with DestroyHosts. Cloning can fail part way, so IsValid has to be asked after a copy or an
 * assignment.
 */
#include "libqvmodel/jobs/KVX_BatchCommand.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/base/KVX_ObjectMark.h"

namespace {

// These names are the stored format, shared by the writing and the reading methods. A field
// missing on reading is no error and leaves the default, so a changed name silently drops that
// value from batches already stored.
constexpr char kCommandName[] = "CommandName";
constexpr char kCommandId[] = "CommandId";
constexpr char kProcessMode[] = "ProcessMode";
constexpr char kCommandList[] = "CommandList";
constexpr char kHostList[] = "HostList";
constexpr char kHostNode[] = "BatchHost";
constexpr char kTaskList[] = "TaskList";
constexpr char kSessionId[] = "SessionId";
constexpr char kProcessStatus[] = "ProcessStatus";
constexpr char kTasksStatus[] = "TasksStatus";
constexpr char kSubmittedTasks[] = "SubmittedTasks";
constexpr char kCompletedTasks[] = "CompletedTasks";
constexpr char kErrorTasks[] = "ErrorTasks";
constexpr char kSetBy[] = "SetBy";
constexpr char kSetByAdministrator[] = "SetByAdministrator";
constexpr char kCommandsById[] = "CommandsById";
constexpr char kSharesSetBy[] = "SharesSetBy";
constexpr char kSharesSetByAdministrator[] = "SharesSetByAdministrator";

// The statuses before and during a run; the same member later takes the outcome 1, 22 or 0 from
// UpdateProcessStatus. Deserialize compares with kRunning to decide whether tasks and counters may
// be replaced.
constexpr uint32_t kIdle = 10;
constexpr uint32_t kRunning = 11;

// Takes the whole text or nothing: "12" gives 12, while "12a", "-1", " 12", an empty text and
// "4294967296" (one above the uint32_t range) return 0 and leave *value untouched.
int ParseNumber(const char* text, uint32_t* value) {
  const char* end = text + strlen(text);
  uint32_t parsed = 0;
  std::from_chars_result result = std::from_chars(text, end, parsed);
  // from_chars reports success even when it stops early, so result.ptr must have reached the end;
  // this is what refuses "12a".
  if (text == end || result.ec != std::errc() || result.ptr != end) return 0;
  *value = parsed;
  return 1;
}

}  // namespace

KVX_BatchCommand::KVX_BatchCommand(const char* name) {
  SetDefaults();
  SetCommandName(name);
}

KVX_BatchCommand::~KVX_BatchCommand() { DestroyHosts(); }

// m_hosts is missing from the initializer list on purpose: copying its pointers would make two
// batches own the same hosts. It starts empty and CopyHostsFrom fills it with clones.
KVX_BatchCommand::KVX_BatchCommand(const KVX_BatchCommand& other)
    : KVX_Object(),
      m_commandId(other.m_commandId),
      m_processMode(other.m_processMode),
      m_commands(other.m_commands),
      m_tasks(other.m_tasks),
      m_setByAdministrator(other.m_setByAdministrator),
      m_sharesSetByAdministrator(other.m_sharesSetByAdministrator),
      m_sessionId(other.m_sessionId),
      m_processStatus(other.m_processStatus),
      m_tasksStatus(other.m_tasksStatus),
      m_submittedTasks(other.m_submittedTasks),
      m_completedTasks(other.m_completedTasks),
      m_errorTasks(other.m_errorTasks),
      m_tied(other.m_tied),
      m_readMark(other.m_readMark) {
  memcpy(m_commandName, other.m_commandName, sizeof(m_commandName));
  memcpy(m_setBy, other.m_setBy, sizeof(m_setBy));
  memcpy(m_sharesSetBy, other.m_sharesSetBy, sizeof(m_sharesSetBy));
  int copied = CopyHostsFrom(other);
  // A copy is valid when its source was, all hosts were cloned and both lists came through. The
  // task counts are compared to catch a task list that was copied short.
  m_valid = other.m_valid && copied && m_commands.IsValid() && m_tasks.IsValid() &&
                    m_tasks.Count() == other.m_tasks.Count()
                ? 1
                : 0;
}

KVX_BatchCommand& KVX_BatchCommand::operator=(const KVX_BatchCommand& other) {
  // Without this, DestroyHosts below would destroy the very hosts that CopyHostsFrom is about to
  // read.
  if (this == &other) return *this;
  memcpy(m_commandName, other.m_commandName, sizeof(m_commandName));
  m_commandId = other.m_commandId;
  m_processMode = other.m_processMode;
  m_commands = other.m_commands;
  // CopyHostsFrom appends, so the old hosts go first. They are not brought back when cloning
  // fails: the batch then holds the hosts cloned so far and IsValid returns 0.
  DestroyHosts();
  int copied = CopyHostsFrom(other);
  m_tasks = other.m_tasks;
  memcpy(m_setBy, other.m_setBy, sizeof(m_setBy));
  m_setByAdministrator = other.m_setByAdministrator;
  memcpy(m_sharesSetBy, other.m_sharesSetBy, sizeof(m_sharesSetBy));
  m_sharesSetByAdministrator = other.m_sharesSetByAdministrator;
  m_sessionId = other.m_sessionId;
  m_processStatus = other.m_processStatus;
  m_tasksStatus = other.m_tasksStatus;
  m_submittedTasks = other.m_submittedTasks;
  m_completedTasks = other.m_completedTasks;
  m_errorTasks = other.m_errorTasks;
  m_tied = other.m_tied;
  m_readMark = other.m_readMark;
  m_valid = other.m_valid && copied && m_commands.IsValid() && m_tasks.Count() == other.m_tasks.Count() ? 1 : 0;
  return *this;
}

// The start state for the constructor, where DestroyHosts meets an empty list. m_valid and
// m_readMark are not touched, as they have initial values of their own.
void KVX_BatchCommand::SetDefaults() {
  m_commandName[0] = 0;
  m_commandId = KVX_NO_ID;
  m_processMode = 0;
  m_commands.Clear();
  DestroyHosts();
  m_setBy[0] = 0;
  m_setByAdministrator = 0;
  m_sharesSetBy[0] = 0;
  m_sharesSetByAdministrator = 0;
  m_tied = 0;
  ClearRun();
}

// Goes further than ClearTasks: the session id and both statuses are reset too. Deserialize relies
// on this for run fields that the object lacks.
void KVX_BatchCommand::ClearRun() {
  m_tasks.ClearAll();
  m_sessionId = 0;
  m_processStatus = kIdle;
  m_tasksStatus = 0;
  m_submittedTasks = 0;
  m_completedTasks = 0;
  m_errorTasks = 0;
}

// The list items hold bare pointers, so the hosts are destroyed before Clear drops the items that
// lead to them.
void KVX_BatchCommand::DestroyHosts() {
  for (KVX_List<KVX_BatchHost*>::Item* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext())
    item->GetPayload()->Destroy();
  m_hosts.Clear();
}

// Appends a clone of each host under the name and id it has in other, and returns 0 at the first
// one that cannot be allocated, copied or added. Clones added before that stay in m_hosts, where
// DestroyHosts finds them.
int KVX_BatchCommand::CopyHostsFrom(const KVX_BatchCommand& other) {
  for (KVX_List<KVX_BatchHost*>::Item* item = other.m_hosts.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_BatchHost> copy(new (std::nothrow) KVX_BatchHost(*item->GetPayload()));
    // The unique_ptr owns the clone until the list has taken it: a failed add frees it on return,
    // and release() after a good one keeps it from being destroyed twice.
    if (!copy || !copy->IsValid() || !m_hosts.AddItemToTail(copy.get(), item->GetName(), item->GetId())) return 0;
    copy.release();
  }
  // Copied as well, so that a host added to the copy gets the same id it would get in the source.
  m_hosts.SetNextItemId(other.m_hosts.GetNextItemId());
  return 1;
}

// A null name is stored as an empty one, and any nonzero flag becomes 1, so equal meanings give
// equal stored fields and equal definition marks.
void KVX_BatchCommand::SetSetBy(const char* name, int administrator) {
  KVX_StrnCpy(m_setBy, name != nullptr ? name : "", sizeof(m_setBy));
  m_setByAdministrator = administrator ? 1 : 0;
}

void KVX_BatchCommand::SetSharesSetBy(const char* name, int administrator) {
  KVX_StrnCpy(m_sharesSetBy, name != nullptr ? name : "", sizeof(m_sharesSetBy));
  m_sharesSetByAdministrator = administrator ? 1 : 0;
}

// Compares ids position by position and ignores the names, so a renamed command still counts as
// the same. Lists 4, 7 and 7, 4 differ, and so do 4 and 4, 7, where one side ends before the
// other; two empty lists are the same.
int KVX_BatchCommand::SameCommands(const KVX_BatchCommand& other) const {
  const KVX_List<uint32_t>::Item* one = m_commands.GetHead();
  const KVX_List<uint32_t>::Item* two = other.m_commands.GetHead();
  for (; one != nullptr && two != nullptr; one = one->GetNext(), two = two->GetNext())
    if (one->GetPayload() != two->GetPayload()) return 0;
  return one == nullptr && two == nullptr ? 1 : 0;
}

// Compares the hosts in their stored form: both lists are serialized, encoded and compared as
// records. Whatever a host writes of itself therefore counts, and so does the order of the hosts.
// When serializing or encoding fails the result is 0, the same as for changed shares.
int KVX_BatchCommand::SameShares(const KVX_BatchCommand& other) const {
  KVX_ConfigObj mine(kHostList), theirs(kHostList);
  for (const KVX_BatchCommand* batch : {this, &other}) {
    KVX_ConfigObj* into = batch == this ? &mine : &theirs;
    for (auto* item = batch->m_hosts.GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_ConfigObj* node = into->AddConfigObj(kHostNode);
      if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
    }
  }
  std::string a, b;
  return mine.EncodeRecord(&a) && theirs.EncodeRecord(&b) && a == b ? 1 : 0;
}

void KVX_BatchCommand::SetCommandName(const char* name) {
  KVX_StrnCpy(m_commandName, name, sizeof(m_commandName));
}

// Reads the counters without changing them, so they have to be up to date before the call. With 5
// tasks submitted and 5 completed, 0 errors give 1, 2 errors give 22 and 5 errors give 0; with 4
// completed, or nothing submitted, the status stays as it is.
void KVX_BatchCommand::UpdateProcessStatus() {
  if (m_submittedTasks == 0 || m_completedTasks != m_submittedTasks) return;
  if (m_errorTasks == 0) m_processStatus = 1;
  else if (m_errorTasks < m_completedTasks) m_processStatus = 22;
  else if (m_errorTasks == m_completedTasks) m_processStatus = 0;
}

int KVX_BatchCommand::GetHost(const char* name, KVX_BatchHost** out) const {
  if (name == nullptr) return 0;
  return m_hosts.GetItem(name, out);
}

// The id is passed twice, as payload and as item id, and the two have to stay equal: SameCommands
// compares payloads, while TieCommands looks a command up in the earlier batch by item id.
int KVX_BatchCommand::AddCommand(uint32_t commandId, const char* commandName) {
  if (commandName == nullptr || commandName[0] == 0) return 0;
  return m_commands.AddItemToTail(commandId, commandName, commandId);
}

// Settles each item on an id and on the current name. Take item "A" with id 5 while command 5 is
// now called "B": if was is tied and holds 5, the item keeps 5 and is renamed "B". Without was,
// the names disagree, so TieReference is asked for the command named "A" instead.
void KVX_BatchCommand::TieCommands(const KVX_SizeCommandList& commands, const KVX_BatchCommand* was) {
  for (KVX_List<uint32_t>::Item* item = m_commands.GetHead(); item != nullptr; item = item->GetNext()) {
    const char* shown = item->GetName() != nullptr ? item->GetName() : "";
    uint32_t id = item->GetPayload();
    KVX_SizeCommand* command = nullptr;
    // Ids of an earlier batch count as held if that batch was itself tied. Otherwise the id has to
    // agree with the name, or the name decides.
    const int held = was != nullptr && was->m_tied && id != KVX_NO_ID && was->m_commands.GetListItem(id) != nullptr;
    const int standing = commands.GetStandingCommand(id, &command) && command != nullptr;
    // Its own id when it held it, or when the id and the name agree; else
    // the command of its name (an id sent as a placeholder, or none), or no
    // id while no command holds the name (it is judged by name as it starts).
    if (!held && !(standing && strcmp(command->GetName(), shown) == 0)) {
      uint32_t named = KVX_NO_ID;
      char name[KVX_NAME_SIZE];
      // TieReference takes a writable buffer, so it gets a copy; the item's own name has to stay
      // intact for the comparison below.
      KVX_StrnCpy(name, shown, sizeof(name));
      id = commands.TieReference(&named, name, sizeof(name)) ? named : KVX_NO_ID;
    }
    item->SetPayload(id);
    item->SetId(id);
    // Looked up again because id may have changed above. An item whose command is no longer
    // standing keeps the name it had.
    if (commands.GetStandingCommand(id, &command) && command != nullptr && strcmp(command->GetName(), shown) != 0)
      item->SetName(command->GetName());
  }
  m_tied = 1;
}

// The list hands out the id, so the host learns it after the add. Both must match, because
// CopyHostsFrom goes by the item's id and DeserializeDefinition by the host's. The item is named
// after the host's own copy of the name. A next id of KVX_NO_ID means the ids are used up, and
// nothing is added.
int KVX_BatchCommand::AddHost(const char* name, KVX_BatchHost** out) {
  if (name == nullptr || name[0] == 0 || m_hosts.GetNextItemId() == KVX_NO_ID) return 0;
  std::unique_ptr<KVX_BatchHost> host(new (std::nothrow) KVX_BatchHost(name));
  if (!host) return 0;
  uint32_t id = KVX_NO_ID;
  if (!m_hosts.AddItemToTail(host.get(), host->GetHostName(), &id)) return 0;
  host->SetHostId(id);
  if (out != nullptr) *out = host.get();
  host.release();
  return 1;
}

// The session id and both statuses stay. With the submitted count at 0, UpdateProcessStatus
// changes nothing until a task has been submitted.
int KVX_BatchCommand::ClearTasks() {
  m_tasks.ClearAll();
  m_submittedTasks = 0;
  m_completedTasks = 0;
  m_errorTasks = 0;
  return 1;
}

uint32_t KVX_BatchCommand::GetShareCount() const {
  uint32_t count = 0;
  for (KVX_List<KVX_BatchHost*>::Item* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext())
    count += item->GetPayload()->GetShareList()->Count();
  return count;
}

// The definition goes in first and the run beside it in the same object, so DeserializeDefinition
// can read the result too and passes over the run. A return of 0 can leave the object partly
// filled.
int KVX_BatchCommand::Serialize(KVX_ConfigObj* object) const {
  if (!SerializeDefinition(object)) return 0;
  KVX_ConfigObj* tasks = object->AddConfigObj(kTaskList);
  if (tasks == nullptr || !m_tasks.Serialize(tasks, 1)) return 0;
  return object->AddField(kSessionId, m_sessionId, 0) && object->AddField(kProcessStatus, m_processStatus, 0) &&
         object->AddField(kTasksStatus, m_tasksStatus, 0) &&
         object->AddField(kSubmittedTasks, m_submittedTasks, 0) &&
         object->AddField(kCompletedTasks, m_completedTasks, 0) && object->AddField(kErrorTasks, m_errorTasks, 0);
}

// Each command is written as a field named after the command with its id as value, which is why
// reading parses a number. CommandsById is written for a tied batch alone; where it is missing,
// the batch reads back as untied.
int KVX_BatchCommand::SerializeDefinition(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  if (!object->AddField(kCommandName, m_commandName, 0) || !object->AddField(kCommandId, m_commandId, 0) ||
      !object->AddField(kProcessMode, m_processMode, 0) || !object->AddField(kSetBy, m_setBy, 0) ||
      !object->AddField(kSetByAdministrator, static_cast<uint32_t>(m_setByAdministrator), 0) ||
      (m_tied && !object->AddField(kCommandsById, static_cast<uint32_t>(1), 0)) ||
      !object->AddField(kSharesSetBy, m_sharesSetBy, 0) ||
      !object->AddField(kSharesSetByAdministrator, static_cast<uint32_t>(m_sharesSetByAdministrator), 0))
    return 0;
  KVX_ConfigObj* commands = object->AddConfigObj(kCommandList);
  if (commands == nullptr) return 0;
  for (KVX_List<uint32_t>::Item* item = m_commands.GetHead(); item != nullptr; item = item->GetNext())
    if (!commands->AddField(item->GetName() != nullptr ? item->GetName() : "", item->GetPayload(), 0)) return 0;
  KVX_ConfigObj* hosts = object->AddConfigObj(kHostList);
  if (hosts == nullptr) return 0;
  for (KVX_List<KVX_BatchHost*>::Item* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = hosts->AddConfigObj(kHostNode);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

// Built from SerializeDefinition, so tasks and counters have no part in it, while the setters and
// the tied state do. The result is empty when the definition cannot be serialized.
std::string KVX_BatchCommand::DefinitionMark() const {
  KVX_ConfigObj object("BatchCommand");
  return SerializeDefinition(&object) ? KVX_ObjectMark(object) : std::string();
}

int KVX_BatchCommand::Deserialize(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // The tasks of a running command are also in the task manager's lists:
  // they and the run's counters stay until the run is over.
  const bool running = m_processStatus == kRunning;
  // Has to come before reading: a run field missing in the object leaves its member as it is, and
  // the counters of an earlier run would otherwise survive.
  if (!running) ClearRun();
  if (!DeserializeDefinition(object)) return 0;
  // The new definition is in place at this point; the run stored in the object is ignored.
  if (running) return 1;
  KVX_ConfigObj* node = nullptr;
  if (object->GetConfigObj(kTaskList, &node) && !m_tasks.Deserialize(node)) return 0;
  object->GetField(kSessionId, &m_sessionId);
  object->GetField(kProcessStatus, &m_processStatus);
  object->GetField(kTasksStatus, &m_tasksStatus);
  object->GetField(kSubmittedTasks, &m_submittedTasks);
  object->GetField(kCompletedTasks, &m_completedTasks);
  object->GetField(kErrorTasks, &m_errorTasks);
  return 1;
}

// Works on the fields alone and builds no command or host. Each leaf of the command list counts,
// even one that reading would skip for its empty name or its value. A null object gives an empty
// answer as well, so callers test for null themselves.
std::string KVX_BatchCommand::JudgeDefinition(const KVX_ConfigObj* object) {
  if (object == nullptr) return std::string();
  auto over = [](const char* what, uint64_t count, uint64_t bound, const char* holder) {
    return std::string("too many ") + what + " (" + std::to_string(count) + "): " + holder + " takes at most " +
           std::to_string(bound);
  };
  KVX_ConfigObj* node = nullptr;
  if (object->GetConfigObj(kCommandList, &node)) {
    uint64_t commands = 0;
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext())
      if (field->GetType() == KVX_FIELD_TYPE_LEAF) ++commands;
    if (commands > KVX_BATCH_MAX_COMMANDS) return over("commands", commands, KVX_BATCH_MAX_COMMANDS, "a batch");
  }
  if (object->GetConfigObj(kHostList, &node)) {
    uint64_t hosts = 0;
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kHostNode) != 0) continue;
      // Hosts past the bound are still counted, so the sentence gives the full number, but their
      // shares are not looked at. 1030 hosts give "too many hosts (1030): a batch takes at most
      // 1024", unless one of the first 1024 has too many shares, which is answered at once.
      if (++hosts > KVX_BATCH_MAX_HOSTS) continue;
      const uint64_t shares = KVX_BatchHost::CountShares(static_cast<const KVX_ConfigObj*>(field));
      if (shares > KVX_BATCH_MAX_SHARES) return over("shares", shares, KVX_BATCH_MAX_SHARES, "a host of a batch");
    }
    if (hosts > KVX_BATCH_MAX_HOSTS) return over("hosts", hosts, KVX_BATCH_MAX_HOSTS, "a batch");
  }
  return std::string();
}

// Once the bounds hold, the old definition is dropped and rebuilt field by field. A command or
// host that fails further down returns 0 and leaves the definition partly read.
int KVX_BatchCommand::DeserializeDefinition(const KVX_ConfigObj* object) {
  if (object == nullptr) return 0;
  // Refused whole, before anything is read: a stored batch never holds more.
  const std::string over = JudgeDefinition(object);
  if (!over.empty()) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_BatchCommand::DeserializeDefinition: %s", over.c_str());
    return 0;
  }
  // The name and id already held are put aside here and restored after reading. A batch "A" with
  // id 3 that reads "B" with id 9 stays "A" with id 3; a new batch becomes "B" with id 9.
  char name[KVX_NAME_SIZE];
  memcpy(name, m_commandName, sizeof(name));
  uint32_t id = m_commandId;
  m_commandName[0] = 0;
  m_commandId = KVX_NO_ID;
  m_processMode = 0;
  m_commands.Clear();
  DestroyHosts();
  m_setBy[0] = 0;
  uint32_t administrator = 0;
  object->GetField(kSetBy, m_setBy, sizeof(m_setBy));
  object->GetField(kSetByAdministrator, &administrator);
  m_setByAdministrator = administrator != 0 ? 1 : 0;
  uint32_t tied = 0;
  object->GetField(kCommandsById, &tied);
  m_tied = tied != 0 ? 1 : 0;
  // Stored before the shares had a setter of their own: the command's.
  KVX_StrnCpy(m_sharesSetBy, m_setBy, sizeof(m_sharesSetBy));
  m_sharesSetByAdministrator = m_setByAdministrator;
  if (object->GetField(kSharesSetBy, m_sharesSetBy, sizeof(m_sharesSetBy))) {
    // Still holds the flag of the command's setter, which would pass to the shares' setter if
    // their own flag were missing.
    administrator = 0;
    object->GetField(kSharesSetByAdministrator, &administrator);
    m_sharesSetByAdministrator = administrator != 0 ? 1 : 0;
  }
  object->GetField(kCommandName, m_commandName, sizeof(m_commandName));
  object->GetField(kCommandId, &m_commandId);
  if (name[0] != 0) memcpy(m_commandName, name, sizeof(name));
  if (id != KVX_NO_ID) m_commandId = id;
  object->GetField(kProcessMode, &m_processMode);
  KVX_ConfigObj* node = nullptr;
  if (object->GetConfigObj(kCommandList, &node)) {
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
      uint32_t commandId = 0;
      // An entry without a plain number is skipped, not treated as an error. The name is tested
      // before AddCommand for the same reason: AddCommand returns 0 for an empty name, and that
      // would fail the whole read.
      if (field->GetType() != KVX_FIELD_TYPE_LEAF || !ParseNumber(field->GetValue(), &commandId)) continue;
      if (field->GetName()[0] != 0 && !AddCommand(commandId, field->GetName())) return 0;
    }
  }
  if (object->GetConfigObj(kHostList, &node)) {
    // Ids are settled in two passes. Hosts stored with ids 3, 3 and none: the first keeps 3 and
    // nextId becomes 4, the others are marked KVX_NO_ID; the second pass gives them 4 and 5 and
    // leaves 6 as the next id.
    uint32_t nextId = 0;
    std::unordered_set<uint32_t> ids;
    for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
      if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), kHostNode) != 0) continue;
      std::unique_ptr<KVX_BatchHost> host(new (std::nothrow) KVX_BatchHost());
      if (!host || !host->Deserialize(static_cast<const KVX_ConfigObj*>(field))) return 0;
      if (host->GetHostName()[0] == 0) continue;
      // Host ids stay unique within the command.
      if (host->GetHostId() == KVX_NO_ID || !ids.insert(host->GetHostId()).second)
        host->SetHostId(KVX_NO_ID);
      else if (host->GetHostId() + 1 > nextId)
        nextId = host->GetHostId() + 1;
      if (!m_hosts.AddItemToTail(host.get(), host->GetHostName(), host->GetHostId())) return 0;
      host.release();
    }
    m_hosts.SetNextItemId(nextId);
    // Runs after all stored ids are known, so a newly given id cannot clash with one that a later
    // host brought along.
    for (KVX_List<KVX_BatchHost*>::Item* item = m_hosts.GetHead(); item != nullptr; item = item->GetNext()) {
      // Once the ids are used up, the remaining hosts stay without one and can still be found by
      // name.
      if (item->GetId() != KVX_NO_ID || m_hosts.GetNextItemId() == KVX_NO_ID) continue;
      item->SetId(m_hosts.GetNextItemId());
      item->GetPayload()->SetHostId(m_hosts.GetNextItemId());
      m_hosts.SetNextItemId(m_hosts.GetNextItemId() + 1);
    }
  }
  return 1;
}
