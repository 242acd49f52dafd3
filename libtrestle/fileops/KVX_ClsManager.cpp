/*
 * Sorts the files found under a command's inputs into the classes of a module and adds up counts
 * and sizes per class, per group and for the whole report. Init has to succeed first: it copies
 * the command, derives the scan command from it, loads the module and readies the inputs. Run then
 * builds one slot per class, pulls files from the scanner one at a time, picks a class index for
 * each and hands it to AddFile, which writes to the report. That index is the link between the
 * steps, so the slots must keep the order of the module's class list. Progress figures are
 * atomics, read by the status methods.
 */
#include "libtrestle/fileops/KVX_ClsManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/rules/KVX_DefaultClsPlugin.h"
#include "libqvmodel/rules/KVX_FillFileTask.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

// The scan side of the classification command: its inputs and rules in
// the form the frame walks.
struct KVX_ClsManager::ScanCommand : public KVX_FileOpCommand {
  explicit ScanCommand(KVP_ConfigUser* user) : KVX_FileOpCommand(user) { SetFileOpDefaults(); }
  // Clears the inputs before refilling them, and passes over items without a name. A thread count
  // of 0 in the command leaves the default set by the constructor in force. Returns 0 as soon as
  // an input or the rules cannot be taken over.
  int Take(const KVX_ClsCommand& command) {
    m_inputs.Clear();
    for (auto* item = command.GetInputs()->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetName() != nullptr && !AddInputDir(item->GetName())) return 0;
    if (command.GetDirScanThreads() != 0) SetMaxScanThreads(command.GetDirScanThreads());
    SetPerfMode(command.GetPerfMode());
    return CopyRules(command);
  }
  int Serialize(KVX_ConfigObj*) override { return 0; }
  int Deserialize(KVX_ConfigObj*) override { return 0; }
};

// One class of the module on its way into the report: the results class,
// every results group that lists it, and the rules a file must pass.
struct KVX_ClsManager::ClassSlot {
  // Points to an entry made by the report's results module; the slot does not free it.
  KVX_ClsResultsClass* cls = nullptr;
  // One class can be listed by several groups, and AddFile raises the figures of each of them.
  std::vector<KVX_ClsResultsGroup*> groups;
  // Stays null for the built-in module and for a class without rules; MatchFile passes over such a
  // slot.
  std::unique_ptr<KVX_SearchRuleList> rules;
  int other = 0;  // built-in "Other Files": takes what nothing else took
};

namespace {

constexpr uint32_t kDefaultList[] = {2, 4, 8, 4096, 8192, 0x4000, 1024, 2048, 0x20000};
constexpr const char* kBuiltInGroup = "File Types";

}  // namespace

KVX_ClsManager::KVX_ClsManager(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : KVX_FileOpEngine(config, user, options), m_command(user), m_module(user) {
  m_rateInMB = 0;
}

KVX_ClsManager::~KVX_ClsManager() {
  // The run must end before the slots and the scan command are freed, because Run works with both.
  StopProcess(0);
  delete[] m_slots;
  delete m_scan;
}

// Null before the first Init. Each accepted Init deletes the old object and makes a new one, so
// the pointer must not be kept across Init.
KVX_FileOpCommand* KVX_ClsManager::GetOpCommand() { return m_scan; }

// Fills m_module either from the built-in table or from a file. A null or empty name counts as the
// built-in one. Returns 0 when the module cannot be built or read, possibly leaving it partly
// filled.
int KVX_ClsManager::LoadModule(const char* name) {
  m_module.ClearAll();
  if (name == nullptr || name[0] == 0 || strcmp(name, KVX_DefaultClsPlugin::GetPluginName()) == 0) {
    // The built-in plug-in: its table, one group listing every class.
    m_module.SetModuleName(KVX_DefaultClsPlugin::GetPluginName());
    KVX_ClsClassGroup* group = nullptr;
    if (!m_module.AddGroup(kBuiltInGroup, nullptr, &group)) return 0;
    // Classes are added in table order, so a class's place in the module list equals its index in
    // the plug-in. Run and MatchFile rely on this when they use the result of GetClassByName
    // directly as a slot index.
    for (uint32_t i = 0; i < KVX_DefaultClsPlugin::GetClassCount(); ++i) {
      KVX_ClsClass* cls = nullptr;
      if (!m_module.AddClass(KVX_DefaultClsPlugin::GetClassName(i), &cls) || !group->AddClass(cls)) return 0;
    }
    return 1;
  }
  // A data root that was set wins over the configuration's folder; with neither, the root is empty
  // and the load is refused.
  const std::string root = !m_dataRoot.empty() ? m_dataRoot : m_config != nullptr ? m_config->GetConfigFolder() : "";
  // The name becomes part of a path, so one with a slash is refused: it could point outside the
  // plugins folder.
  if (root.empty() || strchr(name, '/') != nullptr || strcmp(name, "..") == 0) {
    KVX_REPORT(5, "KVX_ClsManager::Init: Cannot read classification module - %s", name);
    return 0;
  }
  // With root "/data" and name "docs" this gives "/data/plugins/docs.qvx".
  const std::string path = root + "/plugins/" + name + ".qvx";
  KVX_ConfigObj object;
  uint32_t error = 0;
  // A module that loads but holds no class is a failure too, since no file could be classified
  // with it.
  if (!object.Load(path.c_str(), &error) || !m_module.Deserialize(&object) || m_module.GetClassList()->Count() == 0) {
    KVX_REPORT(5, "KVX_ClsManager::Init: Cannot read classification module - %s", path.c_str());
    return 0;
  }
  return 1;
}

// Refused while a run is active, because it replaces the command, the scan command and the module
// that the run uses.
int KVX_ClsManager::Init(KVX_ClsCommand* command) {
  if (IsRunning() || command == nullptr) return 0;
  // Cleared first and set again only at the end, so a failure at any step below leaves the manager
  // not ready, even after an earlier successful Init.
  m_ready = 0;
  m_command = *command;
  delete m_scan;
  m_scan = new (std::nothrow) ScanCommand(m_user);
  if (m_scan == nullptr || !m_scan->Take(m_command)) {
    KVX_REPORT(5, "KVX_ClsManager::Init: the command's rules cannot be read");
    return 0;
  }
  if (!LoadModule(m_command.GetPluginName())) return 0;
  // Needs the filled scan command, so it comes after Take.
  if (!InitInputs(m_scan)) return 0;
  m_ready = 1;
  return 1;
}

// Starts a fresh report and fresh slots, dropping those of an earlier run. Slot i belongs to the
// i-th class of the module. After a failure the slots may be half filled; the next call or the
// destructor frees them.
int KVX_ClsManager::BuildResults() {
  m_report.ClearAll();
  delete[] m_slots;
  m_slots = nullptr;
  m_slotCount = 0;
  KVX_ClsResultsModule* results = m_report.GetResultsModule();
  results->SetModuleName(m_module.GetModuleName());
  m_report.SetPluginName(m_module.GetModuleName());
  const int builtIn = strcmp(m_module.GetModuleName(), KVX_DefaultClsPlugin::GetPluginName()) == 0;

  const uint32_t count = m_module.GetClassList()->Count();
  m_slots = new (std::nothrow) ClassSlot[count == 0 ? 1 : count];
  if (m_slots == nullptr) return 0;
  m_slotCount = count;
  uint32_t index = 0;
  for (auto* item = m_module.GetClassList()->GetHead(); item != nullptr; item = item->GetNext(), ++index) {
    KVX_ClsClass* cls = item->GetPayload();
    ClassSlot& slot = m_slots[index];
    if (!results->AddClass(cls->GetClassNameA(), &slot.cls)) {
      KVX_REPORT(5, "KVX_ClsManager: Cannot add class - %s", cls->GetClassNameA());
      return 0;
    }
    slot.cls->SetClassId(cls->GetClassId());
    slot.other = builtIn && index == KVX_DefaultClsPlugin::GetOtherClass();
    // Only classes of a module read from a file carry rules. A class there without rules gets no
    // rule list and so never takes a file.
    if (!builtIn && cls->GetRuleList()->GetRuleCount() > 0) {
      slot.rules.reset(new (std::nothrow) KVX_SearchRuleList(m_user));
      if (!slot.rules || !slot.rules->SetContent(cls->GetRuleList()) || !slot.rules->Init(m_config, m_user, m_options)) {
        KVX_REPORT(5, "KVX_ClsManager: Cannot read the rules of class - %s", cls->GetClassNameA());
        return 0;
      }
    }
  }
  // The results groups mirror the module's groups.
  struct Walk {
    // Copies one level of groups, then calls itself for the groups below each. The top level has
    // depth 0 and a null parent. Every group leads to one deeper call, even when it has no
    // subgroups, so 64 nested levels pass (the last call has depth 64) and a 65th makes the whole
    // build fail.
    static int Copy(KVX_ClsManager* self, KVX_List<KVX_ClsClassGroup*>* from, KVX_ClsResultsGroup* parent,
                    uint32_t depth) {
      if (depth > 64) return 0;
      for (auto* item = from->GetHead(); item != nullptr; item = item->GetNext()) {
        KVX_ClsClassGroup* group = item->GetPayload();
        KVX_ClsResultsGroup* copy = nullptr;
        if (!self->m_report.GetResultsModule()->AddGroup(group->GetGroupName(), parent, &copy)) return 0;
        for (auto* c = group->GetClassList()->GetHead(); c != nullptr; c = c->GetNext()) {
          for (uint32_t i = 0; i < self->m_slotCount; ++i) {
            // Classes are tied to slots by name: the first slot with the name is used, and a name
            // no slot has is passed over without an error.
            if (strcmp(self->m_slots[i].cls->GetClassNameA(), c->GetPayload()->GetClassNameA()) != 0) continue;
            copy->AddClass(self->m_slots[i].cls);
            self->m_slots[i].groups.push_back(copy);
            break;
          }
        }
        if (!Copy(self, group->GetGroupList(), copy, depth + 1)) return 0;
      }
      return 1;
    }
  };
  if (!Walk::Copy(this, m_module.GetGroupList(), nullptr, 0)) {
    KVX_REPORT(5, "KVX_ClsManager: Cannot build the result groups of module - %s", m_module.GetModuleName());
    return 0;
  }
  return 1;
}

// Tries the slots in module order and returns the first whose rules pass, so the order of classes
// decides when several would match. UINT32_MAX also comes back when the attributes cannot be read,
// after the error is logged.
uint32_t KVX_ClsManager::MatchFile(const char* dir, const char* name, const struct statx* st, KVX_FileTask* task) {
  if (strcmp(m_module.GetModuleName(), KVX_DefaultClsPlugin::GetPluginName()) == 0)
    return KVX_DefaultClsPlugin::GetClassByName(name);
  int filled = 0;
  for (uint32_t i = 0; i < m_slotCount; ++i) {
    ClassSlot& slot = m_slots[i];
    if (!slot.rules) continue;
    uint32_t error = 0;
    // The task is filled once per file, at the first slot that has rules, and reused for the slots
    // after it.
    if (!filled) {
      task->Reset(KVX_TASK_SCAN);
      if (!KVX_FillFileTask(task, dir, name, st, &error)) {
        AddError((std::string(dir) + "/" + name).c_str(), "Cannot read the file's attributes", error);
        return UINT32_MAX;
      }
      filled = 1;
    }
    if (slot.rules->Evaluate(task, GetStopEvent(), 0, &error)) return i;
  }
  return UINT32_MAX;
}

// The path must contain a slash. "/a/b.txt" splits into "/a" and "b.txt"; "/b.txt" has its slash
// at 0, so the directory becomes "/". All steps that can fail come before the counters, so a
// return of 0 leaves the figures of classes, groups and module unchanged.
int KVX_ClsManager::AddFile(uint32_t classIndex, const std::string& path, uint64_t size) {
  ClassSlot& slot = m_slots[classIndex];
  const size_t cut = path.rfind('/');
  const std::string dir = cut == 0 ? std::string("/") : path.substr(0, cut);
  const char* name = path.c_str() + cut + 1;
  const uint32_t dirId = m_report.GetPathHash()->GetPathId(dir.c_str());
  if (dirId == KVX_NO_ID) return 0;
  // The pool is made with the class's first file; a class that took none gets no pool here.
  if (slot.cls->GetFilePool() == nullptr) {
    auto* pool = new (std::nothrow) KVX_ClsFilePool(m_report.GetNamePool());
    if (pool == nullptr) return 0;
    slot.cls->SetFilePool(pool);
  }
  // Every file is kept: the file actions and the views work on the pool.
  // The command's files per class is what an export lists (the report's).
  if (!slot.cls->GetFilePool()->AddFile(name, dirId, size, nullptr)) return 0;
  slot.cls->SetFileCount(slot.cls->GetFileCount() + 1);
  slot.cls->SetTotalSize(slot.cls->GetTotalSize() + size);
  for (KVX_ClsResultsGroup* group : slot.groups) {
    // Climbs from the listing group to the top. For a class listed in a group B below A, a 10-byte
    // file adds 1 file and 10 bytes to B and then to A.
    for (KVX_ClsResultsGroup* g = group; g != nullptr; g = g->GetParentGroup()) {
      g->SetFileCount(g->GetFileCount() + 1);
      g->SetTotalSize(g->GetTotalSize() + size);
    }
  }
  KVX_ClsResultsModule* results = m_report.GetResultsModule();
  // Outside the group loop, so the module's totals grow once per file however many groups list its
  // class.
  results->SetTotalFiles(results->GetTotalFiles() + 1);
  results->SetTotalSpace(results->GetTotalSpace() + size);
  const uint32_t nameLength = static_cast<uint32_t>(strlen(name));
  if (nameLength > results->GetMaxFileNameLength()) results->SetMaxFileNameLength(nameLength);
  return 1;
}

// Clears the figures of a run but not the file and space limits, which are settings. The figures
// kept inside the report are cleared by BuildResults.
void KVX_ClsManager::ResetCounters() {
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_skippedFiles = 0;
  m_fileLimitHit = 0;
  m_spaceLimitHit = 0;
  m_doneFiles = 0;
  m_doneSpace = 0;
  m_processedDirs = 0;
  m_processedFiles = 0;
  m_processedSpace = 0;
  m_excludedDirs = 0;
  m_excludedFiles = 0;
  m_excludedSpace = 0;
  m_abortStatusCode = 0;
}

// Returns 0 only when the results or the scan cannot be started; errors on single files are logged
// and the loop goes on. Each file counts as processed, then ends as skipped, limit hit, error or
// done.
int KVX_ClsManager::Run() {
  const uint64_t start = NowMs();
  if (!BuildResults()) return 0;
  if (!StartScan()) return 0;
  KVX_FileTask task(KVX_TASK_SCAN);
  FileItem item;
  // Classified by name and status: the file is reached and compared, not read.
  while (NextFile(&item, 0)) {
    m_processedFiles.fetch_add(1);
    m_processedSpace.fetch_add(item.size);
    uint32_t index = UINT32_MAX;
    // The built-in module decides by name alone, so this branch saves a statx call per file.
    if (m_slots != nullptr && strcmp(m_module.GetModuleName(), KVX_DefaultClsPlugin::GetPluginName()) == 0) {
      const size_t cut = item.path.rfind('/');
      index = KVX_DefaultClsPlugin::GetClassByName(item.path.c_str() + cut + 1);
    } else {
      struct statx st = {};
      const size_t cut = item.path.rfind('/');
      const std::string dir = cut == 0 ? std::string("/") : item.path.substr(0, cut);
      // Looks the name up relative to the open directory and does not follow a link in the last
      // component, so a link is described itself and not its target.
      if (statx(item.dirFd, item.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        AddError(item.path.c_str(), "Cannot get file status", static_cast<uint32_t>(errno));
        continue;
      }
      index = MatchFile(dir.c_str(), item.path.c_str() + cut + 1, &st, &task);
    }
    // Also catches UINT32_MAX, and keeps AddFile from indexing past the slots.
    if (index >= m_slotCount) {
      m_skippedFiles.fetch_add(1);
      continue;
    }
    // The loop continues after a hit, so later files are still counted as processed. With a limit
    // of 2, the third matching file is the first hit.
    if (m_fileLimit != 0 && m_totalFiles.load() >= m_fileLimit) {
      m_fileLimitHit.fetch_add(1);
      continue;
    }
    // Checked per file, so a smaller one may still fit later: with a limit of 100 and 90 bytes
    // taken, a 20-byte file is a hit, but a 10-byte file after it is accepted because 100 is not
    // above 100.
    if (m_spaceLimit != 0 && m_totalSpace.load() + item.size > m_spaceLimit) {
      m_spaceLimitHit.fetch_add(1);
      continue;
    }
    if (!AddFile(index, item.path, item.size)) {
      AddError(item.path.c_str(), "Cannot keep the file in the report", ENOMEM);
      continue;
    }
    m_doneFiles.fetch_add(1);
    m_doneSpace.fetch_add(item.size);
    m_totalFiles.fetch_add(1);
    m_totalSpace.fetch_add(item.size);
    SleepFileDelay();
  }
  // The scan is ended before the scanner's figures are copied, so the report receives final
  // values.
  StopScan();
  KVX_FileScanner* scanner = GetFileScanner();
  m_processedDirs = scanner->GetTotalDirs();
  m_excludedDirs = scanner->GetExcludedDirs();
  m_excludedFiles = scanner->GetExcludedFiles();
  m_excludedSpace = scanner->GetExcludedSpace();

  // The report's header.
  m_report.GetInputs()->Clear();
  for (uint32_t i = 0; i < GetInputCount(); ++i) m_report.GetInputs()->AddItemToTail(0, GetInputPath(i).c_str());
  m_report.SetCommandName(m_command.GetName());
  m_report.SetFilesPerClass(m_command.GetFilesPerClass());
  m_report.SetFilesPerClassInfo(m_command.GetFilesPerClass());
  m_report.SetTotalDirs(GetTotalDirs());
  // Total figures cover the files kept in classes; the processed figures below cover every file
  // the loop received.
  m_report.SetTotalFiles(m_totalFiles.load());
  m_report.SetTotalSpace(m_totalSpace.load());
  m_report.SetProcessedDirs(m_processedDirs.load());
  m_report.SetProcessedFiles(m_processedFiles.load());
  m_report.SetProcessedSpace(m_processedSpace.load());
  m_report.SetExcludedDirs(m_excludedDirs.load());
  m_report.SetExcludedFiles(m_excludedFiles.load());
  m_report.SetExcludedSpace(m_excludedSpace.load());
  m_report.SetErrorCount(m_log.GetErrorCount());
  m_report.SetStartTime(start);
  m_report.SetStopTime(NowMs());
  m_report.SetProcessTime(NowMs() - start);
  m_report.SetShowUsers(m_showUsers);
  return 1;
}

uint32_t KVX_ClsManager::GetDefaultStatusList(uint32_t* ids, uint32_t capacity) {
  return CopyIds(ids, capacity, kDefaultList, sizeof(kDefaultList) / sizeof(kDefaultList[0]));
}

int KVX_ClsManager::GetStatusValue(uint32_t id, char* buffer, uint32_t length) {
  switch (id) {
    case KVX_STATUS_CURRENT_DIR:
      if (buffer == nullptr || length == 0) return 0;
      // The directory gets at most half the buffer: a length of 256 passes 128, and a length of 1
      // passes 1 instead of 0.
      GetFileScanner()->CopyCurrentDir(buffer, length / 2 == 0 ? 1 : length / 2);
      return 1;
    case KVX_STATUS_PROCESSED_DIRS: return WriteCount(buffer, length, m_processedDirs.load());
    case KVX_STATUS_PROCESSED_FILES: return WriteCount(buffer, length, m_processedFiles.load());
    case KVX_STATUS_PROCESSED_SPACE: return WriteSize(buffer, length, m_processedSpace.load());
    case KVX_STATUS_EXCLUDED_DIRS: return WriteCount(buffer, length, m_excludedDirs.load());
    case KVX_STATUS_EXCLUDED_FILES: return WriteCount(buffer, length, m_excludedFiles.load());
    case KVX_STATUS_EXCLUDED_SPACE: return WriteSize(buffer, length, m_excludedSpace.load());
    case KVX_STATUS_LIMIT_FILES: return WriteCount(buffer, length, m_fileLimitHit.load());
    case KVX_STATUS_LIMIT_SPACE: return WriteCount(buffer, length, m_spaceLimitHit.load());
    // Ids this class does not handle itself go to the engine's common statuses.
    default: return WriteCommonStatus(id, buffer, length);
  }
}

// Shows the files kept in classes, so skipped files and limit hits are not in these numbers.
int KVX_ClsManager::UpdateStatusString() {
  char size[64];
  KVX_FormatSize(m_totalSpace.load(), size, sizeof(size));
  char text[KVX_NAME_SIZE + 64];
  snprintf(text, sizeof(text), "Total Files %ld, Total Space %s", static_cast<long>(m_totalFiles.load()), size);
  SetStatusText(text);
  return 1;
}
