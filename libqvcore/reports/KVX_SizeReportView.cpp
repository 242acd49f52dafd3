/*
 * Turns a list of size reports into hosts, users, inputs, labels and history charts, and these
 * into ranked tables, chart values and PDF documents. AnalyzeReports sorts the reports by time,
 * drops the earlier results and rebuilds the lists; hosts come first, because users are gathered
 * from the hosts' inputs and charts take ids from the input and label entries of the same pass.
 * The selected flags then decide what the sums count, so an analysis or Deserialize has to fill
 * the lists before the Build, Show and Save methods have anything to give. One lock guards the
 * lists, and nested methods take it again.
 */
#include "libqvcore/reports/KVX_SizeReportView.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Saturate.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfLineChart.h"
#include "libplinth/pdf/KVX_PdfPieChart.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/base/KVX_UserInfo.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvcore/reports/KVX_SizeReportIndex.h"
#include "libqvcore/reports/KVX_SizeReportManager.h"
#include "libtrestle/cls/KVX_CatList.h"
#include "libtrestle/sql/KVX_SqlManager.h"

namespace {

// Clears a list without giving its ids out again: a second analysis of a
// view continues the numbering of the first.
template <typename T>
void ClearKeepingIds(KVX_List<T>* list) {
  // Read before Clear and put back after it, so an id kept from an earlier analysis does not come
  // to name a different, newer item.
  uint32_t next = list->GetNextItemId();
  list->Clear();
  list->SetNextItemId(next);
}

// For payloads that are released through Destroy instead of delete. The payloads go first and the
// items after them, since the walk still reads the items.
template <typename T>
void DestroyPayloads(KVX_List<T*>* list) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  ClearKeepingIds(list);
}

// For the plain input and label entries, which are made with new here and have to be freed with
// delete.
template <typename T>
void DeleteRecords(KVX_List<T*>* list) {
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext()) delete item->GetPayload();
  ClearKeepingIds(list);
}

// An empty name becomes null, so the item is listed without a key. FindKeyed refuses empty keys as
// well, so the adding and the finding side agree.
const char* NameOrNull(const char* text) { return text[0] != 0 ? text : nullptr; }

void IdName(uint32_t id, char* name, size_t size) { snprintf(name, size, "%" PRIu32, id); }

// Reports text as an error where ok is 0; returns ok.
int ReportUnless(int ok, const char* text) {
  if (!ok) KVX_REPORT(KVX_LEVEL_ERROR, "%s", text);
  return ok;
}

// The first payload of list, from the head, that passes test; null when none does.
template <typename T, typename Test>
T* FindFirst(const KVX_List<T*>& list, Test test) {
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
    if (test(item->GetPayload())) return item->GetPayload();
  return nullptr;
}

// Input and label entries.
template <typename T>
uint32_t CountSelected(const KVX_List<T*>& list) {
  uint32_t count = 0;
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->selected) ++count;
  return count;
}

// The entry of list under key, or null. An empty key is never looked up:
// each record without one gets an entry of its own.
template <typename T>
T* FindKeyed(const KVX_List<T*>& list, const char* key) {
  T* entry = nullptr;
  return key[0] != 0 && list.GetItem(key, &entry) ? entry : nullptr;
}

// Gives made, fresh from new (std::nothrow), to the tail of list under name
// (null for none), its new id in *id. Returns made; null when it was not made
// (reported as noMemoryText) or not added (then freed).
template <typename T>
T* AddToTail(KVX_List<T*>* list, T* made, const char* name, const char* noMemoryText, uint32_t* id) {
  // Ownership is taken before anything can fail, so a refused object is freed on the way out;
  // release comes only once the list holds the pointer.
  std::unique_ptr<T> owned(made);
  *id = KVX_NO_ID;
  // Only a failed allocation is reported here. A refused add returns null without a message from
  // this function.
  if (!ReportUnless(owned != nullptr, noMemoryText) || !list->AddItemToTail(owned.get(), name, id)) return nullptr;
  return owned.release();
}

// Hosts and users: the one named name, else a new one made from name, added
// at the tail and told its id through setId; null on failure.
template <typename T>
T* FindOrAddNamed(KVX_List<T*>* list, const char* name, void (T::*setId)(uint32_t), const char* noMemoryText) {
  T* found = FindKeyed(*list, name);
  if (found != nullptr) return found;
  uint32_t id = KVX_NO_ID;
  T* added = AddToTail(list, new (std::nothrow) T(name), NameOrNull(name), noMemoryText, &id);
  // The list gives out the id while adding, so the object can be told its id only afterwards.
  if (added != nullptr) (added->*setId)(id);
  return added;
}

// Inputs and labels: one more report for the entry under key, else a new
// selected entry of one report, which fill completes.
template <typename T, typename Fill>
int CountRecord(KVX_List<T*>* list, const char* key, const char* noMemoryText, Fill fill) {
  // Three reports with one signature give one entry: the first makes it with reports at 1, the
  // next two raise it to 3. fill runs for the first alone, so after a sort by time an input's
  // description is that of its oldest report.
  T* entry = FindKeyed(*list, key);
  if (entry != nullptr) {
    ++entry->reports;
    return 1;
  }
  uint32_t id = KVX_NO_ID;
  entry = AddToTail(list, new (std::nothrow) T{}, NameOrNull(key), noMemoryText, &id);
  if (entry == nullptr) return 0;
  entry->id = id;
  entry->reports = 1;
  entry->selected = 1;
  fill(entry);
  return 1;
}

// ---- "ViewObj" lists: a child node a list item, named by the item's id.

// Writes each payload of list into a new child of node through
// write(payload, child), which reports its own failures. Messages name the
// member that writes and the noun of its items.
template <typename T, typename Write>
int WriteChildNodes(const KVX_List<T*>& list, KVX_ConfigObj* node, const char* member, const char* noNodeText,
                    const char* noun, Write write) {
  // Callers pass the result of AddConfigObj straight in, so a list node that could not be made
  // arrives here as null.
  if (node == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: %s", member, noNodeText);
    return 0;
  }
  for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) {
    // Room for the longest 32-bit id, 4294967295: ten digits and the ending zero.
    char name[16];
    IdName(item->GetId(), name, sizeof(name));
    KVX_ConfigObj* child = node->AddConfigObj(name);
    if (child == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot create %s config object", member, noun);
      return 0;
    }
    // A failure ends the walk and leaves the children written so far in node; nothing is rolled
    // back.
    if (!write(item->GetPayload(), child)) return 0;
  }
  return 1;
}

// The same for payloads that serialise themselves.
template <typename T>
int SerializeEach(const KVX_List<T*>& list, KVX_ConfigObj* node, const char* member, const char* noNodeText,
                  const char* noun) {
  return WriteChildNodes(list, node, member, noNodeText, noun, [member, noun](T* payload, KVX_ConfigObj* child) {
    if (payload->Serialize(child)) return 1;
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot serialize %s object", member, noun);
    return 0;
  });
}

// Makes an object with make() for each child node of node and hands it to
// keep(object, child), which reads and lists it; one keep refuses is freed.
template <typename Make, typename Keep>
int ReadChildNodes(KVX_ConfigObj* node, Make make, const char* noMemoryText, Keep keep) {
  for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
    // Plain values among the children are passed over. The check is also what permits the cast to
    // KVX_ConfigObj below.
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    // The object is owned here until keep accepts it. keep therefore has to list it as its very
    // last step: a failure after listing would free an object that the list still points to.
    std::unique_ptr<std::remove_pointer_t<decltype(make())>> made(make());
    if (!ReportUnless(made != nullptr, noMemoryText) || !keep(made.get(), static_cast<KVX_ConfigObj*>(field)))
      return 0;
    made.release();
  }
  return 1;
}

// Reads a payload made by make() for each child node of node through its own
// Deserialize(child, extra...) and lists it with add(payload).
template <typename Make, typename Add, typename... Extra>
int DeserializeEach(KVX_ConfigObj* node, const char* member, const char* noun, Make make, Add add, Extra... extra) {
  char noMemoryText[KVX_NAME_SIZE];
  snprintf(noMemoryText, sizeof(noMemoryText), "KVX_SizeReportView::%s: cannot create %s object", member, noun);
  return ReadChildNodes(node, make, noMemoryText, [&](auto* payload, KVX_ConfigObj* child) {
    if (!payload->Deserialize(child, extra...)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot deserialize %s object", member, noun);
      return 0;
    }
    return add(payload);
  });
}

// Hosts and users: each read into a new T("") and listed under its name and id.
template <typename T>
int DeserializeNamed(KVX_List<T*>* list, KVX_ConfigObj* node, const char* member, const char* noun,
                     const char* (T::*name)() const, uint32_t (T::*id)() const) {
  return DeserializeEach(
      node, member, noun, [] { return new (std::nothrow) T(""); },
      [list, name, id](T* object) {
        // Name and id are asked for after Deserialize has run, so the object is listed under its
        // stored name and id and not under the empty name it was made with.
        return list->AddItemToTail(object, NameOrNull((object->*name)()), (object->*id)());
      });
}

// Input and label entries: the fields each kind has beside id, reports and
// selected, and the name it is listed under.
int WriteOwnFields(KVX_ConfigObj* child, const tagKVX_SIZE_INPUT_INFO* entry) {
  // The field names here and in ReadOwnFields are the stored form of a view. A name changed on one
  // side only would lose the value on reading.
  return child->AddField("Signature", entry->signature, 0) && child->AddField("Description", entry->description, 0);
}

int WriteOwnFields(KVX_ConfigObj* child, const tagKVX_SIZE_LABEL_INFO* entry) {
  return child->AddField("Value", entry->value, 0);
}

void ReadOwnFields(KVX_ConfigObj* child, tagKVX_SIZE_INPUT_INFO* entry) {
  child->GetField("Signature", entry->signature, sizeof(entry->signature));
  child->GetField("Description", entry->description, sizeof(entry->description));
}

void ReadOwnFields(KVX_ConfigObj* child, tagKVX_SIZE_LABEL_INFO* entry) {
  child->GetField("Value", entry->value, sizeof(entry->value));
}

// The same strings CountRecord uses as keys, so a view that was read back finds inputs by
// signature and labels by value just as a freshly analysed one does.
const char* EntryKey(const tagKVX_SIZE_INPUT_INFO* entry) { return entry->signature; }

const char* EntryKey(const tagKVX_SIZE_LABEL_INFO* entry) { return entry->value; }

// The entry type picks the overload of WriteOwnFields, so one template writes both kinds and only
// the extra fields differ.
template <typename T>
int SerializeEntries(const KVX_List<T*>& list, KVX_ConfigObj* node, const char* member, const char* noNodeText,
                     const char* noun) {
  return WriteChildNodes(list, node, member, noNodeText, noun, [](const T* entry, KVX_ConfigObj* child) {
    return child->AddField("Id", entry->id, 0) && child->AddField("Reports", entry->reports, 0) &&
           child->AddField("Selected", entry->selected, 0) && WriteOwnFields(child, entry);
  });
}

// The entries are plain structs without a Deserialize of their own, so their fields are read here.
// Results of GetField are not checked: a missing field is no error. The key has to be read before
// the entry is listed, since it becomes the item's name.
template <typename T>
int DeserializeEntries(KVX_List<T*>* list, KVX_ConfigObj* node, const char* member, const char* noun) {
  char noMemoryText[KVX_NAME_SIZE];
  snprintf(noMemoryText, sizeof(noMemoryText), "KVX_SizeReportView::%s: Cannot alloc %s structure", member, noun);
  auto make = [] { return new (std::nothrow) T{}; };
  return ReadChildNodes(node, make, noMemoryText, [list](T* entry, KVX_ConfigObj* child) {
    child->GetField("Id", &entry->id);
    child->GetField("Reports", &entry->reports);
    child->GetField("Selected", &entry->selected);
    ReadOwnFields(child, entry);
    return list->AddItemToTail(entry, NameOrNull(EntryKey(entry)), entry->id);
  });
}

}  // namespace

// With reportsMode 1, AnalyzeUsers needs an SQL connection and opens one through manager when its
// caller brings none.
KVX_SizeReportView::KVX_SizeReportView(KVX_SizeReportManager* manager, uint32_t reportsMode)
    : m_manager(manager), m_reportsMode(reportsMode) {}

// The lists hold plain pointers, so the payloads have to be released here explicitly.
KVX_SizeReportView::~KVX_SizeReportView() { ClearAll(); }

// The hosts and charts were handed the report records themselves, so these results go first and
// the records last.
int KVX_SizeReportView::ClearAll() {
  Guard guard(m_lock);
  ClearState();
  DestroyPayloads(&m_reports);
  return 1;
}

// Takes no lock itself; ClearAll, AnalyzeReports and BuildHistoryCharts hold it when they get
// here.
int KVX_SizeReportView::ClearHistoryCharts() {
  DestroyPayloads(&m_charts);
  return 1;
}

// Drops what an analysis derives and keeps m_reports, which the next analysis starts from. Each
// Analyze method calls it first, because the host pass adds to the lists it finds: without it a
// second run would count every report twice.
int KVX_SizeReportView::ClearState() {
  DestroyPayloads(&m_hosts);
  DestroyPayloads(&m_users);
  DeleteRecords(&m_inputs);
  DeleteRecords(&m_labels);
  ClearHistoryCharts();
  return 1;
}

uint32_t KVX_SizeReportView::GetSelectedInputCount() const {
  Guard guard(m_lock);
  return CountSelected(m_inputs);
}

uint32_t KVX_SizeReportView::GetSelectedLabelCount() const {
  Guard guard(m_lock);
  return CountSelected(m_labels);
}

int KVX_SizeReportView::AnalyzeReports(KVX_SqlManager* sqlManager, uint32_t analysis) {
  // Held for the whole analysis, so no other thread that takes the lock sees half-built lists.
  // BuildHistoryCharts takes it again further down, so it has to be a lock that one thread may
  // take repeatedly.
  Guard guard(m_lock);
  // Every analysis reads the reports oldest first by report time, whatever
  // the store ids (reports archived and imported back get new ones, the
  // database lists its newest first): a history runs from the first run to
  // the last, and the newest report of an input is the one hosts and users
  // count.
  if (analysis <= KVX_VIEW_ANALYSIS_HISTORY && !KVX_SizeReportIndex::SortByReportTime(&m_reports, 0)) return 0;
  // An unknown type leaves the results of the previous analysis in place, since only the Analyze
  // methods clear them.
  switch (analysis) {
    case KVX_VIEW_ANALYSIS_HOSTS: return AnalyzeHosts();
    case KVX_VIEW_ANALYSIS_USERS: return AnalyzeUsers(sqlManager);
    case KVX_VIEW_ANALYSIS_HISTORY: return AnalyzeHistory(sqlManager);
    default:
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeReports: Invalid reports analysis type - %" PRIu32,
                 analysis);
      return 0;
  }
}

// The host pass also fills the input and label entries, so the selections that the host tables
// depend on are complete after it.
int KVX_SizeReportView::AnalyzeHosts() {
  ClearState();
  return BuildUniqueHostList();
}

// The hosts are built first because BuildUniqueUserList walks their inputs. When a later step
// fails, the hosts, inputs and labels stay and the user list is empty or only partly filled.
int KVX_SizeReportView::AnalyzeUsers(KVX_SqlManager* sqlManager) {
  ClearState();
  if (!BuildUniqueHostList()) return 0;
  // Holds a connection only when one is opened here, and keeps it until the owner lists have been
  // loaded through it. A connection passed in stays with its caller.
  std::unique_ptr<KVX_SqlManager> own;
  if (m_reportsMode == 1 && sqlManager == nullptr) {
    // Callers without a connection of their own (the agent) get one here.
    KVX_SizeConfigUser* user = m_manager != nullptr ? m_manager->GetUserConfig() : nullptr;
    if (user == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeUsers: no SQL database connection");
      return 0;
    }
    if (!user->GetEnableOdbc()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeUsers: SQL Database is not configured");
      return 0;
    }
    // m_manager cannot be null at this point, because user was obtained through it.
    own.reset(new (std::nothrow) KVX_SqlManager(m_manager->GetConfig(), user, m_manager->GetParams()));
    // Starts empty because it is reported below even when the manager object could not be made and
    // nothing was written to it.
    char errorText[KVX_ERROR_TEXT_SIZE] = {};
    if (own == nullptr || !own->Connect(user->GetOdbcDataSource(), user->GetOdbcUser(), user->GetOdbcPassword(),
                                        errorText, sizeof(errorText))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AnalyzeUsers: Unable to connect to the specified ODBC data source.");
      KVX_REPORT(KVX_LEVEL_ERROR, "%s", errorText);
      return 0;
    }
    sqlManager = own.get();
  }
  return BuildUniqueUserList(sqlManager);
}

// The host pass has to come first: the charts take their input and label ids from the entries it
// makes, and SelectHistoryCharts later looks up hosts, labels and inputs alike.
int KVX_SizeReportView::AnalyzeHistory(KVX_SqlManager* sqlManager) {
  ClearState();
  if (!BuildUniqueHostList()) return 0;
  return BuildHistoryCharts(sqlManager);
}

// Each report goes to its host and is then counted under its input and its label. The input key is
// the signature alone, so one report each from two hosts with the same signature makes two hosts
// but a single entry in m_inputs, with reports at 2. The first failure ends the pass and leaves
// the lists partly filled.
int KVX_SizeReportView::BuildUniqueHostList() {
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    KVX_SizeReportHost* host = FindOrAddNamed(&m_hosts, record->GetHostName(), &KVX_SizeReportHost::SetHostId,
                                              "Cannot create SQL report host object");
    if (host == nullptr || !host->AnalyzeReport(record) || !AddInput(record) || !AddLabel(record)) return 0;
  }
  return 1;
}

int KVX_SizeReportView::AddInput(KVX_SizeReportInfo* record) {
  return CountRecord(&m_inputs, record->GetInputSignature(),
                     "KVX_SizeReportView::AddInput: Cannot create input info structure",
                     [record](tagKVX_SIZE_INPUT_INFO* entry) {
                       KVX_StrnCpy(entry->signature, record->GetInputSignature(), sizeof(entry->signature));
                       KVX_StrnCpy(entry->description, record->GetInputDescription(), sizeof(entry->description));
                     });
}

// Five reports without a label add five label entries of one report each, since an empty key joins
// nothing; IsLabelCounted then refuses such reports whatever their entries' flags say.
int KVX_SizeReportView::AddLabel(KVX_SizeReportInfo* record) {
  return CountRecord(&m_labels, record->GetLabel(), "KVX_SizeReportView::AddLabel: Cannot create Label info structure",
                     [record](tagKVX_SIZE_LABEL_INFO* entry) {
                       KVX_StrnCpy(entry->value, record->GetLabel(), sizeof(entry->value));
                     });
}

// Users are merged by name across hosts and inputs: an owner with 30 files on one host and 20 on
// another becomes one user with 50. These are the full totals; the sums that follow the selection
// are made later by SumSelectedUsers.
int KVX_SizeReportView::BuildUniqueUserList(KVX_SqlManager* sqlManager) {
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_List<KVX_SizeReportInput*>* inputs = hostItem->GetPayload()->GetInputs();
    for (auto* inputItem = inputs->GetHead(); inputItem != nullptr; inputItem = inputItem->GetNext()) {
      KVX_SizeReportInput* input = inputItem->GetPayload();
      // Has to run before GetNewestUserList below, which hands out what was loaded. One input that
      // cannot be loaded fails the whole analysis.
      if (!input->LoadUsers(m_manager, sqlManager, m_reportsMode)) return 0;
      // Totals come from the owner list of each input's newest report, the
      // one the charts count.
      KVX_UserList* users = input->GetNewestUserList();
      // An input without an owner list adds nothing and is not a failure.
      if (users == nullptr) continue;
      for (auto* userItem = users->GetHead(); userItem != nullptr; userItem = userItem->GetNext()) {
        const KVX_UserInfo* info = userItem->GetPayload();
        // Owners without files get no entry, so they do not show up as users at all.
        if (info->GetTotalFiles() == 0) continue;
        KVX_SizeReportUser* user = FindOrAddNamed(&m_users, info->GetUserName(), &KVX_SizeReportUser::SetUserId,
                                                  "Cannot create SQL report user object");
        if (user == nullptr) return 0;
        user->AddTotals(info->GetTotalFiles(), info->GetTotalSpace());
      }
    }
  }
  return 1;
}

int KVX_SizeReportView::BuildHistoryCharts(KVX_SqlManager* sqlManager) {
  // AnalyzeReports already holds the lock when it gets here; taking it again also covers a direct
  // call, which replaces the charts and leaves the hosts, inputs and labels alone.
  Guard guard(m_lock);
  ClearHistoryCharts();
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportInfo* record = item->GetPayload();
    // The first chart that takes the record keeps it.
    if (FindFirst(m_charts, [record](KVX_SizeHistoryChart* chart) { return chart->ProcessReport(record) != 0; }))
      continue;
    uint32_t id = KVX_NO_ID;
    // No existing chart took the record, so it starts one of its own, described by its command,
    // host, input and label. Because the reports run oldest first, the chart's points come in time
    // order too.
    KVX_SizeHistoryChart* created =
        AddToTail(&m_charts,
                  new (std::nothrow) KVX_SizeHistoryChart(record->GetCommandName(), record->GetHostName(),
                                                          record->GetInputSignature(), record->GetInputDescription(),
                                                          record->GetLabel()),
                  nullptr, "KVX_SizeReportView::BuildHistoryCharts: cannot create history chart object", &id);
    if (created == nullptr) return 0;
    created->SetChartId(id);
    // A record with an empty signature or label finds no entry, and the chart's id for it stays as
    // the constructor left it.
    if (const tagKVX_SIZE_INPUT_INFO* input = FindKeyed(m_inputs, record->GetInputSignature()))
      created->SetInputId(input->id);
    if (const tagKVX_SIZE_LABEL_INFO* label = FindKeyed(m_labels, record->GetLabel()))
      created->SetReportLabelId(label->id);
    // A new chart has to accept the record it was made from; a refusal here is an error and not a
    // reason to try another chart.
    if (!created->ProcessReport(record)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildHistoryCharts: cannot process report");
      return 0;
    }
  }
  // A single report draws no history.
  for (auto* chartItem = m_charts.GetHead(); chartItem != nullptr;) {
    // Read before the item may be deleted, since the current item cannot lead on afterwards.
    auto* next = chartItem->GetNext();
    KVX_SizeHistoryChart* chart = chartItem->GetPayload();
    // Charts of 5, 1 and 2 reports leave the first and the third. Their ids are not given out
    // anew, so the ids of the remaining charts can have gaps.
    if (chart->GetReports()->Count() < 2) {
      m_charts.DeleteListItem(chartItem);
      chart->Destroy();
    }
    chartItem = next;
  }
  // Runs after the removal, so only charts that stay are initialised.
  for (auto* chartItem = m_charts.GetHead(); chartItem != nullptr; chartItem = chartItem->GetNext())
    chartItem->GetPayload()->Init(sqlManager);
  return 1;
}

// Shows a chart when its host, label and input are all selected, and returns how many are shown.
// The outcome is kept in the chart's own flag, so this has to run again after a host, label or
// input selection changes, before chart data or a history document is built.
int KVX_SizeReportView::SelectHistoryCharts() {
  Guard guard(m_lock);
  int count = 0;
  for (auto* item = m_charts.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeHistoryChart* chart = item->GetPayload();
    // Cleared first, so a chart whose host, label or input is no longer in the lists ends up
    // unselected.
    chart->SetSelected(0);
    KVX_SizeReportHost* host = nullptr;
    tagKVX_SIZE_LABEL_INFO* label = nullptr;
    tagKVX_SIZE_INPUT_INFO* input = nullptr;
    if (m_hosts.GetItem(chart->GetHostName(), &host) && host->IsSelected() &&
        m_labels.GetItem(chart->GetReportLabel(), &label) && label->selected &&
        m_inputs.GetItem(chart->GetInputSignature(), &input) && input->selected) {
      chart->SetSelected(1);
      ++count;
    }
  }
  return count;
}

// ---- "ViewObj"

int KVX_SizeReportView::Serialize(KVX_ConfigObj* parent) {
  if (parent == nullptr) return 0;
  Guard guard(m_lock);
  // The parts are written in this order up to the first failure, which leaves parent partly
  // filled. The child names have to match the table in Deserialize.
  return parent->AddField("ViewId", m_viewId, 0) && parent->AddField("ReportsMode", m_reportsMode, 0) &&
         SerializeReports(parent->AddConfigObj("Reports")) && SerializeHosts(parent->AddConfigObj("Hosts")) &&
         SerializeUsers(parent->AddConfigObj("Users")) && SerializeInputs(parent->AddConfigObj("Inputs")) &&
         SerializeLabels(parent->AddConfigObj("Labels")) && SerializeCharts(parent->AddConfigObj("Charts"));
}

int KVX_SizeReportView::Deserialize(KVX_ConfigObj* parent) {
  Guard guard(m_lock);
  // Comes before the test for null, so a call that cannot read anything still leaves an empty view
  // and not the previous content.
  ClearAll();
  if (parent == nullptr) return 0;
  parent->GetField("ViewId", &m_viewId);
  parent->GetField("ReportsMode", &m_reportsMode);
  // Reports stand first and charts last: each chart is read with this view at hand, and by then
  // the reports and the other lists are in place.
  struct Part {
    const char* name;
    int (KVX_SizeReportView::*read)(KVX_ConfigObj*);
  } parts[] = {{"Reports", &KVX_SizeReportView::DeserializeReports},
               {"Hosts", &KVX_SizeReportView::DeserializeHosts},
               {"Users", &KVX_SizeReportView::DeserializeUsers},
               {"Inputs", &KVX_SizeReportView::DeserializeInputs},
               {"Labels", &KVX_SizeReportView::DeserializeLabels},
               {"Charts", &KVX_SizeReportView::DeserializeCharts}};
  for (const Part& part : parts) {
    KVX_ConfigObj* node = nullptr;
    // A part that is absent leaves its list empty and is no error. One that is present but cannot
    // be read ends the call with 0, and the parts read before it stay in the view.
    if (parent->GetConfigObj(part.name, &node) && !(this->*part.read)(node)) return 0;
  }
  return 1;
}

int KVX_SizeReportView::SerializeReports(KVX_ConfigObj* node) {
  return SerializeEach(m_reports, node, "SerializeReports", "report list config object is invalid", "report info");
}

int KVX_SizeReportView::DeserializeReports(KVX_ConfigObj* node) {
  // Records are listed by their stored report id and without a name, in the order they were
  // written, so the time order of an analysed view survives saving and reading.
  return DeserializeEach(
      node, "DeserializeReports", "report info", [] { return new (std::nothrow) KVX_SizeReportInfo(); },
      [this](KVX_SizeReportInfo* record) { return m_reports.AddItemToTail(record, record->GetReportId()); });
}

int KVX_SizeReportView::SerializeHosts(KVX_ConfigObj* node) {
  return SerializeEach(m_hosts, node, "SerializeHosts", "host list config object is invalid", "report host");
}

int KVX_SizeReportView::DeserializeHosts(KVX_ConfigObj* node) {
  return DeserializeNamed(&m_hosts, node, "DeserializeHosts", "report host", &KVX_SizeReportHost::GetHostName,
                          &KVX_SizeReportHost::GetHostId);
}

int KVX_SizeReportView::SerializeUsers(KVX_ConfigObj* node) {
  return SerializeEach(m_users, node, "SerializeUsers", "User list config object is invalid", "report user");
}

int KVX_SizeReportView::DeserializeUsers(KVX_ConfigObj* node) {
  return DeserializeNamed(&m_users, node, "DeserializeUsers", "report user", &KVX_SizeReportUser::GetUserName,
                          &KVX_SizeReportUser::GetUserId);
}

int KVX_SizeReportView::SerializeInputs(KVX_ConfigObj* node) {
  return SerializeEntries(m_inputs, node, "SerializeInputs", "Input list config object is invalid", "input info");
}

int KVX_SizeReportView::DeserializeInputs(KVX_ConfigObj* node) {
  return DeserializeEntries(&m_inputs, node, "DeserializeInputs", "input info");
}

int KVX_SizeReportView::SerializeLabels(KVX_ConfigObj* node) {
  return SerializeEntries(m_labels, node, "SerializeLabels", "Label list config object is invalid", "label info");
}

int KVX_SizeReportView::DeserializeLabels(KVX_ConfigObj* node) {
  return DeserializeEntries(&m_labels, node, "DeserializeLabels", "label info");
}

int KVX_SizeReportView::SerializeCharts(KVX_ConfigObj* node) {
  return SerializeEach(m_charts, node, "SerializeCharts", "config object is invalid", "history chart");
}

int KVX_SizeReportView::DeserializeCharts(KVX_ConfigObj* node) {
  // Charts have no name to be listed under, only their id. They are the one kind here whose
  // Deserialize also receives the view.
  return DeserializeEach(
      node, "DeserializeCharts", "history chart", [] { return new (std::nothrow) KVX_SizeHistoryChart(); },
      [this](KVX_SizeHistoryChart* chart) { return m_charts.AddItemToTail(chart, chart->GetChartId()); }, this);
}

// ---- Categories, chart data and the view documents ----

int KVX_SizeReportView::IsInputCounted(const char* signature) {
  // An input without an entry counts; only an unselected entry leaves it out.
  const tagKVX_SIZE_INPUT_INFO* entry = FindFirst(
      m_inputs, [signature](const tagKVX_SIZE_INPUT_INFO* e) { return strcmp(e->signature, signature) == 0; });
  return entry == nullptr || entry->selected ? 1 : 0;
}

int KVX_SizeReportView::IsLabelCounted(const char* label) {
  // A report without a label is in no label entry's name: it never counts.
  if (label == nullptr || label[0] == 0) return 0;
  const tagKVX_SIZE_LABEL_INFO* entry =
      FindFirst(m_labels, [label](const tagKVX_SIZE_LABEL_INFO* e) { return strcmp(e->value, label) == 0; });
  // The opposite default to IsInputCounted: a label without an entry leaves its report out.
  return entry != nullptr && entry->selected ? 1 : 0;
}

// A return of 0 means that the host is not selected, not that something failed; a selected host
// with nothing to count returns 1 with both sums at 0. Only the newest report of each input is
// added: two inputs whose newest reports hold 100 and 50 files give 150, however many older
// reports there are.
int KVX_SizeReportView::SumSelectedHost(KVX_SizeReportHost* host, uint64_t* files, uint64_t* space) {
  Guard guard = GetGuard();
  *files = 0;
  *space = 0;
  if (!host->IsSelected()) return 0;
  for (auto* inputItem = host->GetInputs()->GetHead(); inputItem != nullptr; inputItem = inputItem->GetNext()) {
    KVX_SizeReportInput* input = inputItem->GetPayload();
    if (!IsInputCounted(input->GetInputSignature())) continue;
    // The report of the input stored last, whatever order the view came in.
    const KVX_SizeReportInfo* last = KVX_SizeReportIndex::GetNewestReport(*input->GetReports());
    // The newest report's label decides for the whole input. When it is not selected the input
    // adds nothing; no older report with a selected label takes its place.
    if (last == nullptr || !IsLabelCounted(last->GetLabel())) continue;
    KVX_SatAddTo(files, last->GetTotalFiles());
    KVX_SatAddTo(space, last->GetTotalSpace());
  }
  return 1;
}

// Counts the reports that no choice of labels can bring into the sums, because IsLabelCounted
// refuses an empty label.
uint32_t KVX_SizeReportView::GetUnlabelledReportCount() {
  Guard guard = GetGuard();
  uint32_t count = 0;
  for (auto* item = m_reports.GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetLabel()[0] == 0) ++count;
  return count;
}

namespace {

// name is borrowed from the host or user it came from, so rows may be used only while the lock is
// held and those objects exist.
struct CategoryRow {
  const char* name;
  uint32_t files;
  uint64_t space;
};

// Largest disk space first, as the charts beside the tables rank them;
// equal ones keep their order.
int AddRankedCategories(std::vector<CategoryRow>* rows, KVX_CatList* out, const char* member, const char* kind) {
  // Rows a, b and c with a space of 5, 9 and 5 come out as b, a, c.
  std::stable_sort(rows->begin(), rows->end(),
                   [](const CategoryRow& a, const CategoryRow& b) { return a.space > b.space; });
  for (const CategoryRow& row : *rows) {
    if (!out->AddCategory(row.name, row.files, row.space)) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot add %s category", member, kind);
      return 0;
    }
  }
  return 1;
}

}  // namespace

// Adds one category for each selected host to out, which is not emptied first; the callers here
// pass a new list.
int KVX_SizeReportView::BuildHostList(KVX_CatList* out) {
  Guard guard = GetGuard();
  std::vector<CategoryRow> rows;
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_SizeReportHost* host = hostItem->GetPayload();
    uint64_t files = 0;
    uint64_t space = 0;
    if (!SumSelectedHost(host, &files, &space)) continue;
    // A host that lacks either files or space is left out of the table. BuildChartDataHosts has no
    // such test and keeps it with its value of 0.
    if (files == 0 || space == 0) continue;
    // A category holds a 32-bit count, so the 64-bit sum is capped: 5000000000 files are listed as
    // 4294967295.
    const uint32_t count = files > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(files);
    rows.push_back({host->GetDisplayName(), count, space});
  }
  return AddRankedCategories(&rows, out, "BuildHostList", "host");
}

// Recomputes each user's selected files and space from the owner lists that the users analysis
// loaded. Hosts, inputs, labels and users all filter here, and the totals from the analysis are
// left untouched.
int KVX_SizeReportView::SumSelectedUsers() {
  Guard guard = GetGuard();
  // The sums below add to what the users hold, so they start from 0; otherwise a user with 40
  // files would show 80 after a second call.
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    item->GetPayload()->SetSelectedFiles(0);
    item->GetPayload()->SetSelectedSpace(0);
  }
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_SizeReportHost* host = hostItem->GetPayload();
    if (!host->IsSelected()) continue;
    for (auto* inputItem = host->GetInputs()->GetHead(); inputItem != nullptr; inputItem = inputItem->GetNext()) {
      KVX_SizeReportInput* input = inputItem->GetPayload();
      if (!IsInputCounted(input->GetInputSignature())) continue;
      KVX_UserList* owners = input->GetNewestUserList();
      if (owners == nullptr) continue;
      // The owner list names the report it belongs to, and that report's label decides whether the
      // input counts. If the input has no report with this id, its owners are left out.
      const uint32_t reportId = owners->GetReportId();
      const KVX_SizeReportInfo* report = FindFirst(
          *input->GetReports(), [reportId](const KVX_SizeReportInfo* r) { return r->GetReportId() == reportId; });
      if (report == nullptr || !IsLabelCounted(report->GetLabel())) continue;
      for (auto* o = owners->GetHead(); o != nullptr; o = o->GetNext()) {
        KVX_UserInfo* owner = o->GetPayload();
        KVX_SizeReportUser* user = nullptr;
        // Owners without a name cannot be told apart by lookup, so they are passed over. The
        // entries the analysis made for them keep selected sums of 0, and BuildUserList drops them
        // for that.
        if (owner->GetUserName()[0] == 0 || !m_users.GetItem(owner->GetUserName(), &user) || user == nullptr ||
            !user->IsSelected())
          continue;
        // Added in 64 bits so that the cap sees the true sum: 4294967290 and 10 make 4294967300,
        // which is stored as 4294967295.
        const uint64_t files = static_cast<uint64_t>(user->GetSelectedFiles()) + owner->GetTotalFiles();
        user->SetSelectedFiles(files > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(files));
        user->SetSelectedSpace(KVX_SatAdd(user->GetSelectedSpace(), owner->GetTotalSpace()));
      }
    }
  }
  return 1;
}

int KVX_SizeReportView::BuildUserList(KVX_CatList* out) {
  Guard guard = GetGuard();
  // Done on each call, because the selection flags may have changed since the sums were last made.
  SumSelectedUsers();
  std::vector<CategoryRow> rows;
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportUser* user = item->GetPayload();
    if (!user->IsSelected() || user->GetSelectedFiles() == 0 || user->GetSelectedSpace() == 0) continue;
    rows.push_back({user->GetDisplayName(), user->GetSelectedFiles(), user->GetSelectedSpace()});
  }
  return AddRankedCategories(&rows, out, "BuildUserList", "user");
}

int KVX_SizeReportView::ShowHosts() {
  KVX_CatList list;
  if (!BuildHostList(&list)) return 0;
  return list.Show();
}

int KVX_SizeReportView::ShowUsers() {
  KVX_CatList list;
  if (!BuildUserList(&list)) return 0;
  return list.Show();
}

int KVX_SizeReportView::IsHostsReportValid() {
  KVX_CatList list;
  // At least two hosts have to remain after BuildHostList has dropped unselected and empty ones; a
  // view with a single counted host does not qualify.
  return BuildHostList(&list) && list.Count() > 1 ? 1 : 0;
}

int KVX_SizeReportView::IsUsersReportValid() {
  KVX_CatList list;
  return BuildUserList(&list) && list.Count() > 1 ? 1 : 0;
}

namespace {

// Largest first, equal values in the order given: a chart that names its
// first slices and sums the rest as "Other" names the largest.
int RankBySize(KVX_List<uint64_t>* list) {
  struct Entry {
    uint64_t value;
    std::string name;
  };
  // Names are copied into strings because Clear removes the items, and their names with them,
  // before the list is filled again.
  std::vector<Entry> entries;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    entries.push_back({item->GetPayload(), item->GetName() != nullptr ? item->GetName() : ""});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.value > b.value; });
  list->Clear();
  for (const Entry& entry : entries)
    if (!list->AddItemToTail(entry.value, entry.name.c_str())) return 0;
  return 1;
}

}  // namespace

// Gives one value for each selected host, largest first, with the display name as the item's name.
// A null out fails, while outTotal may be null and is set only once all hosts have been added.
int KVX_SizeReportView::BuildChartDataHosts(uint32_t valueMode, KVX_List<uint64_t>* out, uint64_t* outTotal) {
  if (out == nullptr) return 0;
  Guard guard = GetGuard();
  out->Clear();
  uint64_t total = 0;
  // Modes 0 and 1 take disk space, any other mode the file count. BuildChartLabel tells the modes
  // of a pair apart: 0 and 2 print the amount, 1 and 3 the share.
  const int bySpace = valueMode == 0 || valueMode == 1;
  for (auto* hostItem = m_hosts.GetHead(); hostItem != nullptr; hostItem = hostItem->GetNext()) {
    KVX_SizeReportHost* host = hostItem->GetPayload();
    uint64_t files = 0;
    uint64_t space = 0;
    if (!SumSelectedHost(host, &files, &space)) continue;
    const uint64_t sum = bySpace ? space : files;
    if (!out->AddItemToTail(sum, host->GetDisplayName())) return 0;
    KVX_SatAddTo(&total, sum);
  }
  if (outTotal != nullptr) *outTotal = total;
  return RankBySize(out);
}

int KVX_SizeReportView::BuildChartDataUsers(uint32_t valueMode, KVX_List<uint64_t>* out, uint64_t* outTotal) {
  if (out == nullptr) return 0;
  Guard guard = GetGuard();
  out->Clear();
  // Has to come before the walk: the values below are the selected sums, not the totals of the
  // analysis, and would be stale without it.
  SumSelectedUsers();
  uint64_t total = 0;
  const int space = valueMode == 0 || valueMode == 1;
  for (auto* item = m_users.GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_SizeReportUser* user = item->GetPayload();
    if (!user->IsSelected()) continue;
    const uint64_t value = space ? user->GetSelectedSpace() : user->GetSelectedFiles();
    if (!out->AddItemToTail(value, user->GetDisplayName())) return 0;
    KVX_SatAddTo(&total, value);
  }
  if (outTotal != nullptr) *outTotal = total;
  return RankBySize(out);
}

// Turns the ranked host or user values into percentages of their total, each listed under its
// finished label. Other analysis types are refused, with out already emptied.
int KVX_SizeReportView::BuildChartData(uint32_t analysis, uint32_t valueMode, KVX_List<double>* out) {
  if (out == nullptr) return 0;
  out->Clear();
  KVX_List<uint64_t> values;
  uint64_t total = 0;
  if (analysis == 0) {
    if (!BuildChartDataHosts(valueMode, &values, &total)) return 0;
  } else if (analysis == 1) {
    if (!BuildChartDataUsers(valueMode, &values, &total)) return 0;
  } else {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildChartData: unsupported analysis type - %" PRIu32,
               analysis);
    return 0;
  }
  char label[KVX_NAME_SIZE];
  for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext()) {
    const uint64_t value = item->GetPayload();
    // Values of 300 and 100 with a total of 400 become 75 and 25. When nothing is counted the
    // total is 0, and the test keeps the division from being made.
    const double percent =
        value != 0 && total != 0 ? static_cast<double>(value) / static_cast<double>(total) * 100.0 : 0.0;
    BuildChartLabel(item->GetName(), valueMode, value, percent, label, sizeof(label));
    if (!out->AddItemToTail(percent, label)) return 0;
  }
  return 1;
}

int KVX_SizeReportView::BuildChartLabel(const char* name, uint32_t valueMode, uint64_t value, double percent,
                                        char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  char shortName[KVX_NAME_SIZE];
  // Only the name is shortened, before the label is put together, so a long name cannot push out
  // the amount or percentage in front of it.
  KVX_BuildShortName(name != nullptr ? name : "", 42, shortName, sizeof(shortName));
  char number[KVX_NAME_SIZE];
  switch (valueMode) {
    case 0:
      snprintf(buffer, size, "%s - %s", KVX_FormatSize(value, number, sizeof(number)), shortName);
      break;
    case 1:
      snprintf(buffer, size, "%s of Disk Space - %s", KVX_FormatPercent(percent, number, sizeof(number)),
               shortName);
      break;
    // The word is File for a value of 1 and Files for any other, 0 included.
    case 2:
      snprintf(buffer, size, "%s File%s - %s", KVX_FormatCount(value, "", number, sizeof(number)),
               value == 1 ? "" : "s", shortName);
      break;
    case 3:
      snprintf(buffer, size, "%s of Files - %s", KVX_FormatPercent(percent, number, sizeof(number)), shortName);
      break;
    // An unknown mode is no error: the label is then the name alone.
    default:
      snprintf(buffer, size, "%s", shortName);
      break;
  }
  return 1;
}

int KVX_SizeReportView::BuildChartDataHistory(uint32_t chartId, uint32_t files, KVX_List<double>* out,
                                              double* outMin, double* outMax, double* outAverage, char* title,
                                              uint32_t titleSize) {
  // All results are set before anything can fail, so a caller that goes on after a 0 reads zeros
  // and an empty title.
  if (outMin != nullptr) *outMin = 0;
  if (outMax != nullptr) *outMax = 0;
  if (outAverage != nullptr) *outAverage = 0;
  if (title != nullptr && titleSize > 0) title[0] = 0;
  if (out == nullptr) return 0;
  out->Clear();
  Guard guard = GetGuard();
  // When the wanted chart is unknown or not selected, this gives the first selected one, so the
  // title and points may belong to another chart than chartId.
  KVX_SizeHistoryChart* chart = FindShownHistoryChart(chartId);
  if (chart == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::BuildChartDataHistory: no selected chart found");
    return 0;
  }
  if (title != nullptr && titleSize > 0) {
    char host[KVX_NAME_SIZE];
    KVX_StrCopyToUpper(host, chart->GetHostName(), sizeof(host));
    char text[2 * KVX_NAME_SIZE + 64];
    snprintf(text, sizeof(text), files != 0 ? "Number of Files History - %s - %s" : "Disk Space Usage History - %s - %s",
             host, chart->GetReportLabel());
    KVX_BuildShortName(text, 80, title, titleSize);
  }
  double sum = 0;
  // Starts at the largest double so that the first point replaces it. The maximum can start at 0
  // because neither file counts nor space are negative.
  double minimum = std::numeric_limits<double>::max();
  double maximum = 0;
  uint32_t count = 0;
  char name[2 * KVX_DATE_SIZE + 2];
  for (auto* item = chart->GetReports()->GetHead(); item != nullptr; item = item->GetNext()) {
    const KVX_SizeReportInfo* report = item->GetPayload();
    // Space is divided by 1048576, so 5242880 is drawn as 5, which matches the MB suffix that
    // SaveHistoryReport passes. File counts are drawn unscaled.
    const double value = files != 0 ? static_cast<double>(report->GetTotalFiles())
                                    : static_cast<double>(report->GetTotalSpace()) / 1048576.0;
    // Date and time are joined by one space; AddHistoryLineChart takes the point name apart again
    // for its legend, so the two have to change together.
    snprintf(name, sizeof(name), "%s %s", report->GetDate(), report->GetTime());
    if (!out->AddItemToTail(value, name)) return 0;
    sum += value;
    if (value < minimum) minimum = value;
    if (value > maximum) maximum = value;
    ++count;
  }
  // Points of 10, 20 and 60 give a minimum of 10, a maximum of 60 and an average of 30. Without
  // points the results stay 0, which avoids a division by zero and keeps the starting minimum from
  // getting out.
  if (count > 0) {
    if (outAverage != nullptr) *outAverage = sum / count;
    if (outMin != nullptr) *outMin = minimum;
    if (outMax != nullptr) *outMax = maximum;
  }
  return 1;
}

// Gives the chart with chartId if it is selected, else the first selected chart, and null only
// when no chart is selected. It takes no lock, so callers hold it for as long as they use the
// result.
KVX_SizeHistoryChart* KVX_SizeReportView::FindShownHistoryChart(uint32_t chartId) {
  KVX_SizeHistoryChart* chart = nullptr;
  if (chartId != KVX_NO_ID)
    chart = FindFirst(m_charts, [chartId](const KVX_SizeHistoryChart* c) {
      return c->GetChartId() == chartId && c->IsSelected();
    });
  if (chart == nullptr) chart = FindFirst(m_charts, [](const KVX_SizeHistoryChart* c) { return c->IsSelected() != 0; });
  return chart;
}

// Collects the other labels under which the chart's commands ran earlier on the same host and
// input. With reports labelled A, A, B, B, all of one command, the chart for B yields A once.
// Having found none is still a 1 with an empty list; 0 means that names is null or no chart is
// shown.
int KVX_SizeReportView::GetOtherCommandNames(uint32_t chartId, std::vector<std::string>* names) {
  if (names == nullptr) return 0;
  names->clear();
  Guard guard = GetGuard();
  KVX_SizeHistoryChart* chart = FindShownHistoryChart(chartId);
  if (chart == nullptr) return 0;
  // Reports without a command id are left out, since two of them would otherwise pass for runs of
  // the same command.
  std::vector<uint32_t> commands;
  for (auto* item = chart->GetReports()->GetHead(); item != nullptr; item = item->GetNext())
    if (item->GetPayload()->GetCommandId() != KVX_NO_ID) commands.push_back(item->GetPayload()->GetCommandId());
  // The view holds its reports oldest first: those before the chart's first
  // are the earlier ones.
  KVX_SizeReportInfo* first = nullptr;
  // Stays null for a chart without reports. The walk then covers the whole list, but commands is
  // empty too, so nothing matches.
  chart->GetReports()->GetHeadItem(&first);
  for (auto* item = m_reports.GetHead(); item != nullptr && item->GetPayload() != first; item = item->GetNext()) {
    const KVX_SizeReportInfo* record = item->GetPayload();
    if (std::find(commands.begin(), commands.end(), record->GetCommandId()) == commands.end() ||
        strcmp(record->GetHostName(), chart->GetHostName()) != 0 ||
        strcmp(record->GetInputSignature(), chart->GetInputSignature()) != 0 ||
        strcmp(record->GetLabel(), chart->GetReportLabel()) == 0 || record->GetLabel()[0] == 0 ||
        std::find(names->begin(), names->end(), record->GetLabel()) != names->end())
      continue;
    names->push_back(record->GetLabel());
  }
  return 1;
}

int KVX_SizeReportView::AddHistoryLineChart(uint32_t chartId, uint32_t files, const char* suffix,
                                            KVX_PdfDocument* doc) {
  KVX_List<double> points;
  double minimum = 0;
  double maximum = 0;
  double average = 0;
  char title[KVX_NAME_SIZE];
  if (!BuildChartDataHistory(chartId, files, &points, &minimum, &maximum, &average, title, sizeof(title))) {
    // Only reported: the 1 lets SaveHistoryReport go on to save the document without this chart.
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::AddHistoryLineChart: Cannot build chart data.");
    return 1;
  }
  if (suffix == nullptr) suffix = "";
  KVX_PdfLineChart chart(doc, title, 90);
  chart.SetLegendWidth(140);
  chart.SetYLabelsSuffix(suffix);
  // The axis leaves a margin of 10 units at both ends but does not go below zero: points from 25
  // to 60 give an axis from 15 to 70, and a minimum of 4 gives a start of 0.
  chart.SetMinValue(minimum - 10 < 0 ? 0 : minimum - 10);
  chart.SetMaxValue(maximum + 10);
  const struct {
    const char* label;
    double value;
  } kLegend[] = {{"Minimum:", minimum}, {"Maximum:", maximum}, {"Average:", average}};
  char text[KVX_NAME_SIZE];
  for (const auto& field : kLegend) {
    // The legend shows whole numbers, so an average of 12.6 appears as 13 followed by the suffix.
    snprintf(text, sizeof(text), "%.0f%s", field.value, suffix);
    chart.AddLegendField(field.label, text);
  }
  // The point names are "<date> <time>".
  auto addEnds = [&chart](const char* pointName, const char* label) {
    // Carried from the first call to the second, so the second token continues after the date. A
    // name that does not yield both tokens adds no legend fields.
    uint32_t position = 0;
    char date[KVX_NAME_SIZE];
    char time[KVX_NAME_SIZE];
    if (KVX_GetToken1(pointName, &position, date, sizeof(date)) &&
        KVX_GetToken1(pointName, &position, time, sizeof(time))) {
      chart.AddLegendField(label, time);
      chart.AddLegendField("Date:", date);
    }
  };
  // A history without points has neither head nor tail, so it gets no From and To fields.
  if (points.GetHead() != nullptr) {
    addEnds(points.GetHead()->GetName(), "From:");
    addEnds(points.GetTail()->GetName(), "To:");
  }
  for (auto* item = points.GetHead(); item != nullptr; item = item->GetNext())
    if (!chart.AddValue(item->GetPayload(), item->GetName())) return 0;
  return chart.Close() ? 1 : 0;
}

namespace {

// Sets up a view document (header, footer, metadata); a failure is reported
// as member's.
int InitViewDocument(KVX_PdfDocument* doc, KVP_Config* config, KVP_ConfigUser* userConfig, const char* heading,
                     uint32_t mode, const char* title, const char* member) {
  char date[KVX_NAME_SIZE];
  // config and userConfig may each be null; the product name, footer text or fonts taken from them
  // are then empty.
  const char* product = config != nullptr ? config->GetProductName() : "";
  doc->SetHeaderLeft(heading);
  doc->SetHeaderRight(KVX_GetDateStringEx(date, sizeof(date), "-"));
  doc->SetFooterLeft(product);
  doc->SetFooterRight(config != nullptr ? config->GetReportVendorInfo() : "");
  if (doc->Init(mode, title, product, "Disk Space Analyzer, Disk Space Usage, Disk Space Usage Report",
                userConfig != nullptr ? userConfig->GetDefaultFont() : "",
                userConfig != nullptr ? userConfig->GetCaptionFont() : ""))
    return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot init PDF document.", member);
  return 0;
}

int SaveViewDocument(KVX_PdfDocument* doc, const char* path, const char* member) {
  if (doc->Save(path)) return 1;
  // A null path is printed as empty text, because %s must not be given a null pointer.
  KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot save PDF document - %s", member,
             path != nullptr ? path : "");
  return 0;
}

}  // namespace

// Builds the table and two pie charts for hosts or users in one document. Saving is the last step,
// so a failure before it writes nothing to path.
int KVX_SizeReportView::SaveCategoryReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path,
                                           int users) {
  const char* member = users ? "SaveUsersReport" : "SaveHostsReport";
  const char* kind = users ? "users" : "hosts";
  const char* heading = users ? "Users Analysis Report" : "Hosts Analysis Report";
  KVX_PdfDocument doc;
  KVX_CatList list;
  if (!InitViewDocument(&doc, config, userConfig, heading, 0,
                        users ? "Number of Files Per User" : "Number of Files Per Host", member))
    return 0;
  // action and part as in "Cannot close hosts table header.".
  auto tableFailed = [member, kind](const char* action, const char* part) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot %s %s table%s.", member, action, kind, part);
    return 0;
  };
  // With nothing to list the table is left out, and the document continues with the charts.
  if ((users ? BuildUserList(&list) : BuildHostList(&list)) && list.Count() > 0) {
    KVX_PdfTable table(&doc, heading, 1);
    if (!table.OpenHeader(18)) return tableFailed("open", " header");
    // The order of the columns is the order in which each row below adds its texts: name, count,
    // size.
    table.AddColumn(0, users ? "User Name" : "Host Name");
    table.AddColumn(100, "File Count");
    table.AddColumn(100, "Disk Space");
    if (!table.CloseHeader()) return tableFailed("close", " header");
    char count[64];
    char size[64];
    for (auto* item = list.GetHead(); item != nullptr; item = item->GetNext()) {
      const tagKVX_CAT_INFO* info = item->GetPayload();
      if (!table.OpenRow()) return tableFailed("open", " row");
      table.AddDataText(info->name);
      table.AddDataText(KVX_FormatCount(info->files, "", count, sizeof(count)));
      table.AddDataText(KVX_FormatSize(info->space, size, sizeof(size)));
      if (!table.CloseRow()) return tableFailed("close", " row");
    }
    if (!table.Close()) return tableFailed("close", "");
  }
  // valueMode goes to the BuildChartData methods, where 0 takes disk space and 2 file counts; kind
  // is handed to the pie chart unchanged.
  static const struct {
    uint32_t valueMode;
    uint32_t kind;
    const char* hostTitle;
    const char* userTitle;
  } kPies[] = {{0, 3, "Disk Space Usage Per Host", "Disk Space Usage Per User"},
               {2, 1, "Number of Files Per Host", "Number of Files Per User"}};
  for (const auto& pie : kPies) {
    KVX_List<uint64_t> values;
    uint64_t total = 0;
    if (users ? !BuildChartDataUsers(pie.valueMode, &values, &total)
              : !BuildChartDataHosts(pie.valueMode, &values, &total))
      return 0;
    KVX_PdfPieChart chart(&doc, users ? pie.userTitle : pie.hostTitle, pie.kind, 0, 0);
    // The chart values keep selected hosts and users that have nothing counted, so zeros are
    // skipped here and make no slice.
    for (auto* item = values.GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload() != 0 &&
          !chart.AddValue(item->GetName(), static_cast<double>(item->GetPayload()), 0))
        return 0;
    if (!chart.Close()) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeReportView::%s: Cannot close PDF chart", member);
      return 0;
    }
  }
  return SaveViewDocument(&doc, path, member);
}

int KVX_SizeReportView::SaveHostsReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path) {
  return SaveCategoryReport(config, userConfig, path, 0);
}

int KVX_SizeReportView::SaveUsersReport(KVP_Config* config, KVP_ConfigUser* userConfig, const char* path) {
  return SaveCategoryReport(config, userConfig, path, 1);
}

int KVX_SizeReportView::SaveHistoryReport(KVP_Config* config, KVP_ConfigUser* userConfig, uint32_t chartId,
                                          const char* path) {
  KVX_PdfDocument doc;
  if (!InitViewDocument(&doc, config, userConfig, "History Analysis Report", 1, "Number of Files History",
                        "SaveHistoryReport"))
    return 0;
  // The second argument only has to be zero or not: 0 draws disk space and 2 the number of files,
  // each with its own suffix. Both calls find their chart through the same chartId, so they fall
  // back in the same way when it is not selected.
  if (!AddHistoryLineChart(chartId, 0, " MB", &doc) || !AddHistoryLineChart(chartId, 2, " Files", &doc))
    return 0;
  return SaveViewDocument(&doc, path, "SaveHistoryReport");
}
