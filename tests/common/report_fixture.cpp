/*
 * Fills a report with fixed, awkward values and compares two reports part by part, naming the
 * first part that differs. The filler sets the header fields, then the lists, then the tree, and
 * derives the final totals from the tree it has just built. The report comparison goes through
 * header, owners, inputs, results, actions and log, then hands both size trees to a recursive walk
 * that visits them in step. Beside these stand helpers that rewrite the totals inside an index
 * record and move whole files as bytes. No state is kept between calls.
 */
#include "report_fixture.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvmodel/report/KVX_SizeTree.h"

namespace {

tagKVX_FILE_DATE Dates(uint64_t creation, uint64_t modification, uint64_t access) {
  return tagKVX_FILE_DATE{creation, modification, access};
}

// The name goes out byte for byte, so an entry with control bytes shows up raw in the message.
std::string Describe(const tagKVX_SIZE_LIST_ITEM* item) {
  std::ostringstream out;
  out << "'" << item->name << "'";
  return out.str();
}

}  // namespace

// Reads no clock and draws all its randomness from seed, so two reports filled with the same
// arguments can be expected to compare equal.
void QvFillReport(KVX_SizeReport* report, uint32_t extraFiles, uint32_t seed) {
  report->SetReportId(42);
  report->SetCommandId(7);
  report->SetReportStatus(1);
  report->SetAbsTime(KVX_UnixToAbsTime(1700000000, 123456700));
  report->SetStartTime(KVX_UnixToAbsTime(1699999000, 0));
  report->SetStopTime(KVX_UnixToAbsTime(1700000000, 0));
  report->SetProcessTime(10000000);
  // 17 significant digits, as many as a double may need in decimal text; QvCompareReports checks
  // this value without tolerance, so rounding on the way shows.
  report->SetFilesPerSec(1234.5678901234567);
  report->SetFileName("report_000042.qvr");
  // The date and time texts are the UTC form of 1700000000, the second passed to SetAbsTime. They
  // are literals, so the machine's time zone has no effect; change all three together.
  report->SetDate("2023-11-14");
  report->SetTime("22:13:20");
  report->SetGlobalId("5f0c6e8e-0000-4000-8000-000000000042");
  report->SetHostName("fileserver");
  report->SetUserName("admin");
  report->SetReportTitle("Weekly \xc3\xa9t\xc3\xa9 report");
  report->SetCommandName("Scan all");
  report->SetLabel("nightly");
  report->SetInputSignature("0123456789abcdef0123456789abcdef");
  report->SetInputDescription("/, /srv/data");
  report->SetTotalDirs(9);
  report->SetTotalFiles(12);
  report->SetTotalSpace(987654321);
  report->SetProcessedDirs(9);
  report->SetProcessedFiles(12);
  report->SetProcessedSpace(987654321);
  report->SetExcludedDirs(1);
  report->SetExcludedFiles(2);
  report->SetExcludedSpace(3);
  report->SetReportLevels(4);
  report->SetFilesPerDir(25);
  report->SetErrorCount(2);
  report->SetProcessStatus(22);
  report->SetStatusString("Completed With Errors");
  report->SetComment("Line one\nline \x01 two");
  report->SetExportLevels(3);
  report->SetExportPerLevel(10);
  report->SetSortingMode(2);
  report->SetShowUsers(1);

  KVX_UserInfo* root = nullptr;
  KVX_UserInfo* alice = nullptr;
  KVX_UserInfo* bob = nullptr;
  report->GetUserList()->AddUser("root", &root);
  report->GetUserList()->AddUser("alice", &alice);
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
  // final b would be read as part of \xb6.
  report->GetUserList()->AddUser("b\xc3\xb6" "b", &bob);
  report->GetUserList()->SetReportId(42);
  KVX_UserInfo* staff = nullptr;
  KVX_UserInfo* wheel = nullptr;
  report->GetGroupList()->AddUser("staff", &staff);
  report->GetGroupList()->AddUser("wheel", &wheel);

  report->GetInputs()->AddItemToTail(0u, "/", KVX_NO_ID);
  report->GetInputs()->AddItemToTail(0u, "/srv/data", KVX_NO_ID);

  KVX_ConfigObj* results = report->GetResults();
  // The argument's type picks the kind of field: unsigned here, then a double, then text in a
  // nested object. 0.1 has no exact binary form, so a lossy number format would change it.
  results->AddField("TotalFiles", 12u, 0);
  results->AddField("Rate", 0.1, 0);
  results->AddConfigObj("Types")->AddField("txt", "3", 0);

  KVX_SizeActionResult* action = new KVX_SizeActionResult;
  action->SetResultId(1);
  action->SetCondType(0);
  action->SetCondValue(100);
  action->SetCondUnits(2);
  action->SetProcessStatus(1);
  action->SetDirName("/srv/data/projects");
  action->SetActionType(3);
  action->SetActionValue("mail admin@example.org");
  report->GetActionsResultList()->AddItemToTail(action);
  // The pointer is reused once the list has the first result, and nothing here deletes either one.
  // This second result sets just its id and folder, leaving the other fields as the constructor
  // made them.
  action = new KVX_SizeActionResult;
  action->SetResultId(2);
  action->SetDirName("/etc");
  report->GetActionsResultList()->AddItemToTail(action);

  report->GetProcessLog()->AddOperation("/srv/data/locked", "Permission denied");
  // The byte 0xff never occurs in valid UTF-8, so this path checks that names travel as bytes, not
  // as decoded text.
  report->GetProcessLog()->AddOperation("/srv/data/gone\xff", "No such file or directory");

  // Before the Unix epoch but still positive, because absolute time counts from 1601.
  const uint64_t before1970 = KVX_UnixToAbsTime(-2208988800LL, 0);  // 1900-01-01
  const uint64_t future = KVX_UnixToAbsTime(4102444800LL, 500);     // 2100-01-01
  const uint64_t now = KVX_UnixToAbsTime(1700000000, 0);
  tagKVX_FILE_DATE d1 = Dates(before1970, now, future);
  tagKVX_FILE_DATE d2 = Dates(now, now, now);
  tagKVX_FILE_DATE d3 = Dates(future, before1970, 0);
  // Both ends of the 64-bit range, so a date that gets narrowed or shifted on the way cannot come
  // back unchanged.
  tagKVX_FILE_DATE d4 = Dates(UINT64_MAX, 0, UINT64_MAX);

  KVX_SizeTree* slash = nullptr;
  KVX_SizeTree* data = nullptr;
  report->AddTreeDir(nullptr, "/", &d2, 0x10, 1, 2, &slash);
  report->AddTreeDir(nullptr, "/srv/data", &d2, 0x10, 2, 1, &data);

  KVX_SizeTree* etc = nullptr;
  report->AddTreeDir(slash, "etc", &d1, 0x10, 1, 2, &etc);
  report->AddTreeFile(etc, "passwd", 2048, &d1, 0x20, 1, 2);
  report->AddTreeFile(etc, "README", 100, &d2, 0x21, 1, 0);
  report->AddTreeFile(etc, "odd\xff\n\x01name", 7, &d3, 0x20, 0, 0);
  // The size is 2 to the power 40; cut to 32 bits it would become 0, so truncation is visible.
  report->AddTreeFile(slash, std::string(255, 'n').c_str(), 1ull << 40, &d4, 0x220, 3, 1);
  report->AddTreeFile(slash, "empty", 0, &d2, 0x20, 2, 1);

  KVX_SizeTree* projects = nullptr;
  report->AddTreeDir(data, "projects", &d3, 0x10, 2, 1, &projects);
  // README also exists in etc and data with other sizes (100 and 1), so looking a file up by bare
  // name is ambiguous.
  report->AddTreeFile(projects, "README", 5, &d2, 0x20, 2, 1);
  report->AddTreeFile(projects, "plan.txt", 12345, &d1, 0x20, 3, 1);
  report->AddTreeFile(data, "README", 1, &d4, 0x20, 2, 1);
  KVX_SizeTree* emptyDir = nullptr;
  // Stays empty: the random files below go only to slash, data and projects.
  report->AddTreeDir(data, "empty dir", &d2, 0x12, 2, 1, &emptyDir);

  // A path well over 4096 bytes: 22 levels of 200-byte names.
  KVX_SizeTree* deep = projects;
  // Each level adds a slash and 200 bytes, so 22 levels make 4422 bytes, past 4096 even without
  // the leading folders. The parent is passed by value before the call stores the new directory in
  // deep, so each pass goes one level further down.
  for (int level = 0; level < 22; ++level) {
    std::string name(200, static_cast<char>('a' + level % 26));
    report->AddTreeDir(deep, name.c_str(), &d2, 0x10, 2, 1, &deep);
  }
  report->AddTreeFile(deep, "bottom.bin", 99, &d2, 0x20, 2, 1);

  // One generator feeds names, dates, targets and sizes, so adding or dropping a single draw
  // changes every file after it.
  std::mt19937 random(seed);
  const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
  KVX_SizeTree* dirs[3] = {slash, data, projects};
  for (uint32_t i = 0; i < extraFiles; ++i) {
    std::string name;
    // 8 to 24 characters. The alphabet's size is taken less one to keep its closing null byte out
    // of the names.
    uint32_t length = 8 + random() % 17;
    for (uint32_t k = 0; k < length; ++k) name.push_back(alphabet[random() % (sizeof(alphabet) - 1)]);
    // Creation lies up to 4294967295 units of 100 ns, about 429 seconds, before now.
    tagKVX_FILE_DATE d = Dates(now - random(), now - random() % 1000, now);
    report->AddTreeFile(dirs[random() % 3], name.c_str(), random() % 100000, &d, 0x20, 1 + random() % 3,
                        random() % 3);
  }
  // Must run before the tree's totals are read for the header. The fixed part alone adds 27
  // directories and 9 files, so the 9 and 12 set earlier would not match the tree.
  report->UpdateTotals();
  // The header says what the tree holds, as a scan's report does.
  report->SetTotalDirs(report->GetSizeTree()->GetTotalDirs());
  report->SetTotalFiles(report->GetSizeTree()->GetTotalFiles());
}

// Decodes the record into an info object, changes two totals and encodes it again, so the other
// fields pass through that object. Failure at any step gives an empty string.
std::string QvIndexWithTotals(const std::string& index, uint32_t files, uint32_t dirs) {
  KVX_ConfigObj decoded("");
  KVX_SizeReportInfo info;
  if (!decoded.DecodeRecord(index.data(), index.size()) || !info.Deserialize(&decoded)) return std::string();
  info.SetTotalFiles(files);
  info.SetTotalDirs(dirs);
  KVX_ConfigObj again("ReportInfoObj");
  std::string out;
  if (!info.Serialize(&again) || !again.EncodeRecord(&out)) return std::string();
  return out;
}

// Checks the node itself, then its entries pairwise in list order, so equal entries in a different
// order count as a difference. The first difference found deeper down is passed up unchanged.
std::string QvCompareTrees(const KVX_SizeTree* a, const KVX_SizeTree* b) {
  std::ostringstream out;
  if (strcmp(a->GetName(), b->GetName()) != 0) return std::string("node name '") + a->GetName() + "'";
  if (a->GetTreeId() != b->GetTreeId() || a->GetActionCount() != b->GetActionCount() ||
      a->GetFileCount() != b->GetFileCount() || a->GetTotalDirs() != b->GetTotalDirs() ||
      a->GetTotalFiles() != b->GetTotalFiles() || a->GetTotalSpace() != b->GetTotalSpace() ||
      a->GetItemList()->count != b->GetItemList()->count)
    return std::string("node counts of '") + a->GetName() + "'";
  const tagKVX_SIZE_LIST_ITEM* x = a->GetItemList()->first;
  const tagKVX_SIZE_LIST_ITEM* y = b->GetItemList()->first;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    // Subtrees are compared by presence, since their addresses differ between two trees. Once this
    // passes, a subtree in x guarantees one in y, which the recursion relies on.
    if (strcmp(x->name, y->name) != 0 || x->size != y->size || x->attributes != y->attributes ||
        x->owner != y->owner || x->group != y->group || x->dates.creation != y->dates.creation ||
        x->dates.modification != y->dates.modification || x->dates.access != y->dates.access ||
        (x->subtree == nullptr) != (y->subtree == nullptr))
      return "entry " + Describe(x);
    if (x->subtree != nullptr) {
      // Each child must point back to the node of its own tree, not merely to an equal one.
      if (x->subtree->GetParentTree() != a || y->subtree->GetParentTree() != b)
        return "parent of " + Describe(x);
      std::string below = QvCompareTrees(x->subtree, y->subtree);
      if (!below.empty()) return below;
    }
  }
  // The counts already matched, so this catches a chain of links that is shorter or longer than
  // its count says.
  if (x != nullptr || y != nullptr) return std::string("entry list of '") + a->GetName() + "'";
  if ((a->GetItemList()->last == nullptr) != (b->GetItemList()->last == nullptr)) return "last entry";
  return "";
}

std::string QvCompareReports(KVX_SizeReport* a, KVX_SizeReport* b, int withTree) {
  KVX_ConfigObj ia("ReportInfoObj");
  KVX_ConfigObj ib("ReportInfoObj");
  // The qualified call bypasses any override in the report class, so just the info part is
  // serialized and compared.
  a->KVX_SizeReportInfo::Serialize(&ia);
  b->KVX_SizeReportInfo::Serialize(&ib);
  if (!ia.IsEqual(&ib)) return "header fields";
  if (a->GetFilesPerSec() != b->GetFilesPerSec()) return "files per second";
  if (strcmp(a->GetComment(), b->GetComment()) != 0 || a->GetExportLevels() != b->GetExportLevels() ||
      a->GetExportPerLevel() != b->GetExportPerLevel() || a->GetSortingMode() != b->GetSortingMode() ||
      a->GetShowUsers() != b->GetShowUsers())
    return "report fields";
  // One row for users and one for groups. Both go through the same check, so the message does not
  // tell which row differed.
  KVX_UserList* lists[2][2] = {{a->GetUserList(), b->GetUserList()}, {a->GetGroupList(), b->GetGroupList()}};
  for (auto& pair : lists) {
    KVX_ConfigObj oa("Users");
    KVX_ConfigObj ob("Users");
    pair[0]->Serialize(&oa);
    pair[1]->Serialize(&ob);
    if (!oa.IsEqual(&ob)) return "owners or groups";
  }
  // The lists are walked in step and must end together. A null name is treated as empty because
  // strcmp needs real strings, so null and empty compare equal.
  auto* ina = a->GetInputs()->GetHead();
  auto* inb = b->GetInputs()->GetHead();
  for (; ina != nullptr && inb != nullptr; ina = ina->GetNext(), inb = inb->GetNext())
    if (strcmp(ina->GetName() ? ina->GetName() : "", inb->GetName() ? inb->GetName() : "") != 0 ||
        ina->GetId() != inb->GetId() || ina->GetPayload() != inb->GetPayload())
      return "inputs";
  if (ina != nullptr || inb != nullptr) return "input count";
  if (!a->GetResults()->IsEqual(b->GetResults())) return "results";
  auto* ra = a->GetActionsResultList()->GetHead();
  auto* rb = b->GetActionsResultList()->GetHead();
  for (; ra != nullptr && rb != nullptr; ra = ra->GetNext(), rb = rb->GetNext()) {
    // The payloads are separate objects in each report, so their fields are compared and not the
    // pointers.
    const KVX_SizeActionResult* x = ra->GetPayload();
    const KVX_SizeActionResult* y = rb->GetPayload();
    if (x->GetResultId() != y->GetResultId() || x->GetCondType() != y->GetCondType() ||
        x->GetCondValue() != y->GetCondValue() || x->GetCondUnits() != y->GetCondUnits() ||
        x->GetProcessStatus() != y->GetProcessStatus() || strcmp(x->GetDirName(), y->GetDirName()) != 0 ||
        x->GetActionType() != y->GetActionType() || strcmp(x->GetActionValue(), y->GetActionValue()) != 0)
      return "action results";
  }
  if (ra != nullptr || rb != nullptr) return "action result count";
  KVX_ConfigObj la("ErrorsObj");
  KVX_ConfigObj lb("ErrorsObj");
  a->GetProcessLog()->Serialize(&la);
  b->GetProcessLog()->Serialize(&lb);
  if (!la.IsEqual(&lb)) return "process log";
  if (withTree) return QvCompareTrees(a->GetSizeTree(), b->GetSizeTree());
  return "";
}

// An empty file and an unreadable one give the same result. Binary mode keeps line ends and null
// bytes as they are.
std::string QvReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is flushed and closed on return, so a QvReadFile that follows sees the new bytes.
void QvWriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
