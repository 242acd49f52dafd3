/*
 * Writes a report as a document in one of eight formats, either in the caller's thread through
 * DoExport or on a worker that StartExport launches and ThreadFunc runs. DoExport first swaps in a
 * filtered copy if the filter is active, then picks the path to write, has WriteDocument drive the
 * writer for the format, packs the result when compression is on, and commits a made-up name last.
 * The worker reads its arguments from members, so the report passed to StartExport must outlive
 * the run. m_lastError keeps the first cause of a failure, and m_savedPath tells where the
 * document went.
 */
#include "libqvcore/export/KVX_SizeExporter.h"

#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Error.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/KVX_ZipStream.h"
#include "libplinth/KVX_Event.h"
#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvcore/writers/KVX_SizeReportSummaryCsv.h"
#include "libqvcore/writers/KVX_SizeReportSummaryExcel.h"
#include "libqvcore/writers/KVX_SizeReportSummaryHtml.h"
#include "libqvcore/writers/KVX_SizeReportSummaryJson.h"
#include "libqvcore/writers/KVX_SizeReportSummaryPdf.h"
#include "libqvcore/writers/KVX_SizeReportSummaryText.h"
#include "libqvcore/writers/KVX_SizeReportSummaryXml.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/cls/KVX_CatReport.h"

namespace {

// A run goes from running to done or failed in ThreadFunc; StopAll puts the status back to idle.
// Pollers read these numbers through GetProcessStatus.
constexpr uint32_t kStatusFailed = 0;
constexpr uint32_t kStatusDone = 1;
constexpr uint32_t kStatusIdle = 10;
constexpr uint32_t kStatusRunning = 11;

// A wait of zero only polls the event, so this can be asked between steps without blocking. An
// export without a stop event is never counted as stopped.
int IsStopped(KVX_Event* stop) { return stop != nullptr && stop->Wait(0) == KVX_WAIT_OK ? 1 : 0; }

void Progress(KVX_ProgressObj* progress, uint32_t value) {
  if (progress != nullptr) progress->SetProgress(value);
}

// A copy of report holding only the files the filter passed, with the
// directories above them and totals counted again.
int CopyPassedFiles(KVX_SizeReport* report, KVX_SizeReport* copy) {
  // Settings and lists are taken over first and the tree is rebuilt by the walk below. The results
  // copied here still describe the whole report, which is why the totals are set again at the end.
  copy->SetReportData(report);
  *copy->GetResults() = *report->GetResults();
  // The user list is carried over by serializing it into a temporary configuration object and
  // reading it back into the copy's own list.
  KVX_ConfigObj users("Users");
  if (report->GetUserList()->Serialize(&users)) copy->GetUserList()->Deserialize(&users);
  copy->SetShowUsers(report->GetShowUsers());
  copy->SetSortingMode(report->GetSortingMode());
  copy->SetDscMode(report->GetDscMode());

  // A directory is made only once a passed file below it turns up.
  struct Pending {
    // The item is the directory in the original tree; made is its counterpart in the copy, null
    // until a passed file needs it.
    const tagKVX_SIZE_LIST_ITEM* item;
    KVX_SizeTree* made;
  };
  // The directories from the top down to the one being walked, used as a stack: walk pushes before
  // it goes down and pops when it comes back.
  std::vector<Pending> path;
  int ok = 1;
  // Makes the missing directories of the first depth entries from the top down, since each needs
  // its parent first. With a/b/c on the stack and only a made, a is skipped, b is added below a
  // and c below b. Because made is remembered, a second file in c reuses the same node rather than
  // adding c again.
  auto make = [&](size_t depth) -> KVX_SizeTree* {
    for (size_t i = 0; i < depth; ++i) {
      if (path[i].made != nullptr) continue;
      KVX_SizeTree* parent = i == 0 ? nullptr : path[i - 1].made;
      const tagKVX_SIZE_LIST_ITEM* dir = path[i].item;
      if (!copy->AddTreeDir(parent, dir->name, &dir->dates, dir->attributes, dir->owner, dir->group, &path[i].made))
        ok = 0;
    }
    return depth == 0 ? nullptr : path[depth - 1].made;
  };
  // A std::function because the lambda calls itself. The loop tests ok at each item, so one
  // failure ends the walk at every depth.
  std::function<void(KVX_SizeTree*)> walk = [&](KVX_SizeTree* node) {
    for (const tagKVX_SIZE_LIST_ITEM* item = node->GetItemList()->first; item != nullptr && ok; item = item->next) {
      if (item->subtree != nullptr) {
        path.push_back(Pending{item, nullptr});
        walk(item->subtree);
        path.pop_back();
      } else if (item->selected) {
        KVX_SizeTree* parent = make(path.size());
        // A null parent is right for a file at the top level, where the stack is empty; anywhere
        // else it means that a directory could not be made.
        if (!path.empty() && parent == nullptr) ok = 0;
        else if (!copy->AddTreeFile(parent, item->name, item->size, &item->dates, item->attributes, item->owner,
                                    item->group))
          ok = 0;
      }
    }
  };
  walk(report->GetSizeTree());
  // The totals are counted up through the new tree first; the two lines after it read the counts
  // from the tree's root and store them in the copy.
  if (!ok || !copy->UpdateTotals()) return 0;
  copy->SetTotalFiles(copy->GetSizeTree()->GetTotalFiles());
  copy->SetTotalSpace(copy->GetSizeTree()->GetTotalSpace());
  return 1;
}

// The same directory in the copy (by its full path), or null.
KVX_SizeTree* SameDirectory(KVX_SizeTree* original, KVX_SizeReport* copy) {
  // Nodes of the two trees are different objects, so the path is the only link between them. The
  // answer is null when no file below the directory passed, as the copy then has no such
  // directory.
  if (original == nullptr) return nullptr;
  uint32_t length = 0;
  original->BuildFullName(nullptr, 0, &length);
  // The first call only asked for the length. The second is given one byte more than that, which
  // is the string's own terminator.
  std::string path(length, '\0');
  if (!original->BuildFullName(path.data(), length + 1, &length)) return nullptr;
  KVX_SizeTree* found = nullptr;
  return copy->GetDirectory(path.c_str(), &found) ? found : nullptr;
}

// A document's title: the report's, or its command's name for a report
// without one (a document is never untitled).
const char* DocumentTitle(KVX_SizeReport* report) {
  return report->GetReportTitle()[0] != 0 ? report->GetReportTitle() : report->GetCommandName();
}

// Summary writers share a sequence; only their first and last steps differ.
template <typename Writer>
int RunStreamWriter(Writer& writer, KVX_SizeReport* report, const char* path, uint32_t flags,
                    KVX_List<KVX_SizeReportInfo*>* list, KVX_Event* stop, KVX_ProgressObj* progress) {
  // Every step must succeed before the next one runs, and a stop seen after the report was added
  // skips Close, so the result is 0. The progress values 20 and 90 lie between the 5 and 100 that
  // DoExport sets.
  if (!writer.Init(path, DocumentTitle(report), flags, 30) || !writer.AddReportIndex(list)) return 0;
  Progress(progress, 20);
  if (!writer.AddReport(report) || IsStopped(stop)) return 0;
  Progress(progress, 90);
  return writer.Close();
}

// A report's Export writes through a default exporter, with the report's
// export levels and files per level when they are set.
int ExportReport(KVX_SizeReport* report, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                 const char* file, uint32_t format, uint32_t mode, uint32_t* error) {
  KVX_SizeExporter exporter(config, user, options);
  if (report->GetExportLevels() != 0) exporter.SetExportLevels(report->GetExportLevels());
  if (report->GetExportPerLevel() != 0) exporter.SetExportPerLevel(report->GetExportPerLevel());
  return exporter.DoExport(report, format, mode, file, nullptr, nullptr, error);
}

// The initializer runs when the program's static objects are set up and hands ExportReport to the
// report class, so a report can export itself without calling this class by name. The comma
// expression only gives the constant a value.
const int g_exportRegistered = (KVX_SizeReport::SetExportFunc(&ExportReport), 1);

}  // namespace

KVX_SizeExporter::KVX_SizeExporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {}

KVX_SizeExporter::~KVX_SizeExporter() {
  // ThreadFunc uses this object's members: stop it before they go.
  Unlock("KVX_SizeExporter::~KVX_SizeExporter");
  // The wait has no time limit: the destructor returns only after the worker has left DoExport,
  // which may take until the writer next looks at the stop event.
  Wait(KVX_INFINITE);
}

// Decides which formats StartExport and DoExport accept. WriteDocument has a case for each of
// these except 3, which its default saves as a report file; a format added here without a case
// there would be saved that way too. Format 4, the reports database, is no document and gets 0.
int KVX_SizeExporter::IsExportFormat(uint32_t format) {
  switch (format) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 9: case 14: return 1;
    default: return 0;
  }
}

// Gives the words that end the category table's title, as in "Disk Space Usage Per File Extension"
// for 100. Modes without a case, such as 113, get the general word.
const char* KVX_SizeExporter::GetCatModeDescription(uint32_t mode) {
  switch (mode) {
    case 100: return "File Extension";
    case 101: return "File Type";
    case 102: return "File Size";
    case 103: return "User Name";
    case 104: return "Creation Time";
    case 105: return "Modification Time";
    case 106: return "Last Access Time";
    case 107: return "Creation Date";
    case 108: return "Modification Date";
    case 109: return "Last Access Date";
    case 110: return "Creation Days";
    case 111: return "Modification Days";
    case 112: return "Last Access Days";
    case 124: return "User Group";
    default: return "Category";
  }
}

void KVX_SizeExporter::SetDateDelimiter(const char* delimiter) {
  KVX_StrnCpy(m_dateDelimiter, delimiter, sizeof(m_dateDelimiter));
}

// Returns 0 in all cases, so a caller can log, record and leave with a single "return Fail(...)".
// Text longer than the buffer is cut.
int KVX_SizeExporter::Fail(uint32_t code, uint32_t* error, const char* format, ...) {
  char text[KVX_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  KVX_REPORT(KVX_LEVEL_ERROR, "%s", text);
  // Only the first message is kept, so a later and more general one doesn't hide the cause;
  // DoExport clears it at its start. The log gets every message in full, while the kept text goes
  // through KVX_WithoutSpeaker.
  if (m_lastError.empty()) m_lastError = KVX_WithoutSpeaker(text);
  if (error != nullptr) *error = code;
  return 0;
}

int KVX_SizeExporter::StartExport(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* file) {
  // A refused call leaves the status, the progress and the stored arguments as they were.
  if (!IsExportFormat(format) || report == nullptr || file == nullptr || file[0] == 0) return 0;
  if (GetProcessStatus() == kStatusRunning) return 0;
  Wait(KVX_INFINITE);  // collect an earlier run
  // The worker reads these members, so they are set only after the earlier thread has been
  // collected. The file name is copied, but the report is held by pointer.
  m_report = report;
  m_format = format;
  m_mode = mode;
  m_fileName = file;
  SetProgress(0);
  SetStatusString("Exporting Report ...");
  // Running before the thread exists, so a poller never sees the old status.
  SetProcessStatus(kStatusRunning);
  uint32_t error = 0;
  if (!Lock(&error)) {
    // No thread exists to end the run, so the running status set above must be taken back here, or
    // pollers would wait for ever.
    SetProcessStatus(kStatusFailed);
    SetStatusString("Operation Failed");
    KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeExporter::StartExport: cannot start process thread (ERR:%" PRIu32 ")", error);
    return 0;
  }
  return 1;
}

// Blocks until the worker has ended, then sets idle and zero progress whatever the outcome was.
// The reset must follow the wait, because ThreadFunc sets its own final status as its last step.
int KVX_SizeExporter::StopAll() {
  Unlock("KVX_SizeExporter::StopAll");
  Wait(KVX_INFINITE);
  SetProcessStatus(kStatusIdle);
  SetProgress(0);
  return 1;
}

void KVX_SizeExporter::ThreadFunc() {
  uint32_t error = 0;
  // The object passes itself as the progress sink, so the writers' progress is what clients of
  // this exporter read.
  int ok = DoExport(m_report, m_format, m_mode, m_fileName.c_str(), GetStopEvent(), this, &error);
  if (ok) {
    SetProgress(100);
    SetStatusString("Operation Successfully Completed");
  } else {
    SetProgress(0);
    SetStatusString(m_lastError.empty() ? "Operation Failed" : m_lastError.c_str());
  }
  // Set last, so that a poller who sees the final status also finds the final progress and text.
  SetProcessStatus(ok ? kStatusDone : kStatusFailed);
}

// Writes one document to path in the caller's thread and returns 1 when it is complete. It neither
// stages nor packs: DoExport chooses the path and does the rest. On failure m_lastError is filled,
// unless it already holds a cause.
int KVX_SizeExporter::WriteDocument(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* path,
                                    KVX_Event* stop, KVX_ProgressObj* progress) {
  KVX_SizeConfigUser* sizeUser = dynamic_cast<KVX_SizeConfigUser*>(m_user);
  // Mode 0 gives charts without tree tables, mode 1 tree tables without charts, and mode 2 both. A
  // category mode from 100 to 126, such as 105, gives neither and is passed to SetClsMode instead.
  int tree = mode != 0 && !(mode >= 100 && mode <= 126);
  uint32_t flags = (mode == 1 || (mode >= 100 && mode <= 126)) ? 0 : KVX_SUMMARY_ALL_CHARTS;

  // The given categories as one table, largest space first.
  std::vector<std::pair<std::string, uint64_t>> categories;
  // The table comes out bucket by bucket, in hash order, so the categories are gathered and sorted
  // before they are shown. Names are copied, with an empty one for a null name.
  if (m_categories != nullptr) {
    std::vector<tagKVX_CLS_CATEGORY*> all;
    for (uint32_t i = 0; i < KVX_NameHashTable<tagKVX_CLS_CATEGORY*>::BUCKET_COUNT; ++i) {
      KVX_List<tagKVX_CLS_CATEGORY*>* bucket = m_categories->GetBucket(i);
      if (bucket == nullptr) continue;
      for (auto* item = bucket->GetHead(); item != nullptr; item = item->GetNext()) all.push_back(item->GetPayload());
    }
    if (all.size() >= 2) KVX_SortCategories(all.data(), static_cast<uint32_t>(all.size()), 0);
    for (tagKVX_CLS_CATEGORY* category : all)
      categories.emplace_back(category->name != nullptr ? category->name : "", category->space);
  }
  std::string categoryTitle = std::string("Disk Space Usage Per ") + GetCatModeDescription();

  KVX_SizeTree* root = report->GetExportTree();
  KVX_List<KVX_SizeReportInfo*> list;
  list.AddItemToTail(report, report->GetReportId());
  // Zero levels count as one, so tree tables show at least the first level.
  uint32_t levels = m_exportLevels == 0 ? 1 : m_exportLevels;
  uint32_t perLevel = m_exportPerLevel;

  // Has to be called before the writer's Init and AddReport, so that the tables and the category
  // mode are in place when the writing starts.
  auto configure = [&](KVX_SizeReportSummary& writer) {
    if (tree) writer.SetTreeTables(root, levels, perLevel);
    if (mode >= 100 && mode <= 126) writer.SetClsMode(mode);
    if (m_categories != nullptr) writer.AddCategoryTable(categoryTitle.c_str(), KVX_CHART_SPACE, categories);
  };
  // Must run while the writer still exists, since the cause is read from it. When the writer names
  // none, the stop event decides between a canceled export and a general failure.
  auto finish = [&](KVX_SizeReportSummary& writer, int result) {
    if (!result && m_lastError.empty()) {
      m_lastError = writer.GetFirstError();
      if (m_lastError.empty()) m_lastError = IsStopped(stop) ? "Operation Canceled" : "Cannot export report";
    }
    return result;
  };

  switch (format) {
    case 0: {
      KVX_SizeReportSummaryHtml writer(m_config, sizeUser, m_options, stop);
      configure(writer);
      return finish(writer, RunStreamWriter(writer, report, path, flags, &list, stop, progress));
    }
    case 1: {
      KVX_SizeReportSummaryText writer(m_config, sizeUser, m_options, stop);
      configure(writer);
      return finish(writer, RunStreamWriter(writer, report, path, flags, &list, stop, progress));
    }
    case 2: {
      KVX_SizeReportSummaryCsv writer(m_config, sizeUser, m_options, stop);
      configure(writer);
      return finish(writer, RunStreamWriter(writer, report, path, flags, &list, stop, progress));
    }
    case 5: {
      KVX_SizeReportSummaryXml writer(m_config, sizeUser, m_options, stop);
      configure(writer);
      return finish(writer, RunStreamWriter(writer, report, path, flags, &list, stop, progress));
    }
    case 9: {
      KVX_SizeReportSummaryExcel writer(m_config, sizeUser, m_options, stop);
      configure(writer);
      return finish(writer, RunStreamWriter(writer, report, path, flags, &list, stop, progress));
    }
    case 14: {
      KVX_SizeReportSummaryJson writer(m_config, sizeUser, m_options, stop);
      configure(writer);
      // This writer takes the report list in Init and has no separate index step, so it doesn't go
      // through RunStreamWriter.
      int ok = writer.Init(path, DocumentTitle(report), flags, 30, &list);
      if (ok) Progress(progress, 20);
      ok = ok && writer.AddReport(report, 1) && !IsStopped(stop);
      if (ok) Progress(progress, 90);
      return finish(writer, ok && writer.Close());
    }
    case 6: {
      KVX_SizeReportSummaryPdf writer(m_config, sizeUser, m_options, stop);
      configure(writer);
      // Init gets no path here: the document is built first and goes to path only in SaveReport,
      // so a stop seen before that writes nothing to path from this method.
      int ok = writer.Init(DocumentTitle(report), flags, 30) && writer.AddReportIndex(&list);
      if (ok) Progress(progress, 20);
      ok = ok && writer.AddReport(report) && !IsStopped(stop);
      if (ok) Progress(progress, 90);
      return finish(writer, ok && writer.SaveReport(path));
    }
    default: {
      uint32_t error = 0;
      // Reached for format 3: the report is saved in its own file format, so mode, flags, tree
      // levels and categories have no effect.
      if (!report->Save(path, nullptr, progress, &error)) {
        // What stands at the name, and whose it is, says why.
        m_lastError = "Cannot save report file - " + std::string(path) + ": " + KVX_DescribeSaveFailure(path, error);
        KVX_REPORT(KVX_LEVEL_ERROR, "KVX_SizeExporter::DoExport: %s", m_lastError.c_str());
        return 0;
      }
      return 1;
    }
  }
}

// Packs the file document into a new zip at target as its single entry, entryName. On failure it
// returns 0 with a nonzero code in *error; error may be null. Commit is called only after the
// whole archive has been closed without an error.
int KVX_SizeExporter::PackDocument(const char* document, const char* entryName, const char* target,
                                   uint32_t* error) {
  uint32_t scratch = 0;
  if (error == nullptr) error = &scratch;
  *error = 0;
  // The first cause met is the one told; a library that sets none is EIO.
  auto failed = [error]() {
    if (*error == 0) *error = errno != 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
    return 0;
  };
  KVX_AtomicFile out;
  if (!out.Open(target, error)) return failed();
  // Cleared here and before each later step, so that failed() can't pick up a value left by an
  // earlier, unrelated call.
  errno = 0;
  zipFile zip = KVX_ZipOpenOnSave(&out);
  if (zip == nullptr) return failed();
  zip_fileinfo info;
  memset(&info, 0, sizeof(info));
  // A zip entry can't be dated before 1980, so the starting value is already a valid date.
  tagKVX_DATE date{1980, 1, 1};
  tagKVX_TIME time{0, 0, 0, 0};
  KVX_ConvertAbsTime(KVX_GetAbsTime(), &date, &time);
  info.tmz_date.tm_year = date.year;
  // The zip library counts months from 0, so January, 1 in date.month, is stored as 0; the year is
  // given in full.
  info.tmz_date.tm_mon = date.month - 1u;
  info.tmz_date.tm_mday = date.day;
  info.tmz_date.tm_hour = time.hour;
  info.tmz_date.tm_min = time.minute;
  info.tmz_date.tm_sec = time.second;
  errno = 0;
  // The last argument asks for the zip64 form, which lets the entry grow beyond 4 GiB; the size
  // isn't known yet, as the document is read in pieces. A failure from here on doesn't return at
  // once, because the archive must still be closed below.
  int ok = zipOpenNewFileInZip64(zip, entryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
  if (!ok) failed();
  FILE* in = ok ? fopen(document, "rbe") : nullptr;
  if (ok && in == nullptr) ok = failed();
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[65536]);
  if (ok && !buffer) {
    *error = ENOMEM;
    ok = 0;
  }
  while (ok) {
    errno = 0;
    size_t n = fread(buffer.get(), 1, 65536, in);
    // Zero bytes mean either the end of the file or a read error, and only ferror tells them
    // apart. An empty document passes through here at once and gives an empty entry.
    if (n == 0) {
      if (ferror(in)) ok = failed();
      break;
    }
    errno = 0;
    if (zipWriteInFileInZip(zip, buffer.get(), static_cast<unsigned int>(n)) != ZIP_OK) ok = failed();
  }
  if (in != nullptr) fclose(in);
  errno = 0;
  // Both closes run even after a failure, so the archive handle is released. The test of ok comes
  // second, so a close that fails as a consequence doesn't replace the first cause. They can also
  // fail on their own, as the last data and the directory of the archive are written here.
  if (zipCloseFileInZip(zip) != ZIP_OK && ok) ok = failed();
  errno = 0;
  if (zipClose(zip, nullptr) != ZIP_OK && ok) ok = failed();
  if (!ok) return 0;
  return out.Commit(error) ? 1 : failed();
}

// Does the whole export in the caller's thread; stop, progress and error may each be null. Returns
// 1 with m_savedPath set, or 0 with the cause in m_lastError and a code in *error.
int KVX_SizeExporter::DoExport(KVX_SizeReport* report, uint32_t format, uint32_t mode, const char* file,
                               KVX_Event* stop, KVX_ProgressObj* progress, uint32_t* error) {
  m_lastError.clear();
  m_savedPath.clear();
  if (error != nullptr) *error = 0;
  if (report == nullptr || file == nullptr || file[0] == 0)
    return Fail(EINVAL, error, "KVX_SizeExporter::DoExport: no report or file to export");
  if (!IsExportFormat(format))
    return Fail(EINVAL, error, "KVX_SizeExporter::DoExport: unsupported report format - %" PRIu32, format);

  // The filter's result as a report of its own.
  std::unique_ptr<KVX_SizeReport> filtered;
  // Everything below writes source. The filtered copy is owned by the pointer above, which lives
  // until the method returns, so source stays valid.
  KVX_SizeReport* source = report;
  if (m_filterActive) {
    filtered.reset(new (std::nothrow) KVX_SizeReport(m_config, m_user, m_options));
    if (!filtered || !CopyPassedFiles(report, filtered.get()))
      return Fail(ENOMEM, error, "KVX_SizeExporter::DoExport: Cannot copy the filtered report");
    // The export tree of the original points into the original's nodes, so the same directory has
    // to be looked up in the copy.
    filtered->SetExportTree(SameDirectory(report->GetExportTree(), filtered.get()));
    source = filtered.get();
  }
  Progress(progress, 5);

  // A name made up for this export (a folder was given) never replaces a
  // file: the document is put there new, under the first free name. The
  // writer writes a private staging file, so what fails on the folder's disk
  // fails in the commit, told of the name and not of a hidden temporary.
  KVX_AtomicFile fresh;
  std::string target = file;
  if (m_manageReports) {
    uint32_t code = 0;
    if (!fresh.Open(file, &code, KVX_ATOMIC_NEW_NAME))
      return Fail(code, error, "KVX_SizeExporter::DoExport: Cannot create report file - %s", file);
    // From here on target is the staging file and no longer the name asked for; messages and the
    // zip entry use file, so the staging name doesn't show up in them.
    target = fresh.GetStagePath();
    if (target.empty()) return Fail(ENOSPC, error, "KVX_SizeExporter::DoExport: Cannot create temporary file");
  }

  // Packed: the document goes to a private file first.
  std::string document = target;
  std::string packed;
  if (m_compress) {
    // Shared by all exporters of the process, so two packed exports at the same time get different
    // names, such as export-0.html and export-1.html.
    static std::atomic<uint32_t> counter{0};
    char dir[KVX_PATH_SIZE];
    const char* ext = KVP_GetReportFileExt(format);
    if (!KVX_GetTempDir(dir, sizeof(dir)))
      return Fail(ENOENT, error, "KVX_SizeExporter::DoExport: Cannot create temporary file");
    char name[64];
    snprintf(name, sizeof(name), "export-%" PRIu32 ".%s", counter.fetch_add(1), ext != nullptr ? ext : "dat");
    packed = std::string(dir) + "/" + name;
    document = packed;
  }
  // Removes the unpacked document on every way out, including failures. It holds a reference to
  // packed and is declared after it, so it runs first; without compression packed is empty and
  // nothing is unlinked.
  struct Remove {
    const std::string& path;
    ~Remove() {
      if (!path.empty()) unlink(path.c_str());
    }
  } removePacked{packed};

  if (!WriteDocument(source, format, mode, document.c_str(), stop, progress)) {
    // WriteDocument has already stored the text of the cause, so only the code is added: a stop is
    // told apart from a write failure.
    if (error != nullptr) *error = IsStopped(stop) ? KVX_ERR_STOPPED : EIO;
    return 0;
  }
  if (m_compress) {
    // PackDocument isn't given the stop event, so this is the last point where this method looks
    // at it.
    if (IsStopped(stop)) return Fail(KVX_ERR_STOPPED, error, "KVX_SizeExporter::DoExport: Operation Canceled");
    // Built from the name asked for, because target may be a staging path by now.
    const std::string entry = KVP_ZipEntryName(file, format);
    uint32_t code = 0;
    if (!PackDocument(packed.c_str(), entry.c_str(), target.c_str(), &code)) {
      return Fail(code, error, "KVX_SizeExporter::DoExport: Cannot compress report file - %s: %s", file,
                  KVX_DescribeSaveFailure(target.c_str(), code).c_str());
    }
  }
  m_savedPath = file;
  if (m_manageReports) {
    uint32_t code = 0;
    // The document, packed or not, is complete in the staging file at this point; the commit gives
    // it its final name.
    if (!fresh.Commit(&code)) {
      return Fail(code, error, "Cannot write report file - %s: %s", file, KVX_DescribeSaveFailure(file, code).c_str());
    }
    // Read after the commit, as the first free name may differ from file.
    m_savedPath = fresh.GetPath();
  }
  Progress(progress, 100);
  return 1;
}
