// The file-operation windows: the process window over a running engine (six
// rows of a copy, eight of a zip, ten of a compression preview), the option
// windows of copy, delete, zip, compression preview and signatures, the
// signature and compression preview results, the comparison of files and the
// properties of a file.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/scan/KVP_ProcManager.h"
#include "libtrestle/fileops/KVX_HashReport.h"
#include "libtrestle/fileops/KVX_PZipCommand.h"
#include "libtrestle/fileops/KVX_PZipReport.h"
#include "libtrestle/fileops/KVX_ZipCommand.h"
#include "libtrestleui/KVX_CopyDlg.h"
#include "libtrestleui/KVX_DeleteDlg.h"
#include "libtrestleui/KVX_FilePropDlg.h"
#include "libtrestleui/KVX_HashDlg.h"
#include "libtrestleui/KVX_HashResultsDlg.h"
#include "libtrestleui/KVX_PZipCommandDlg.h"
#include "libtrestleui/KVX_PZipResultsDlg.h"
#include "libtrestleui/KVX_ZipCommandDlg.h"
#include "libtrestleui/KVX_FileCompareDlg.h"
#include "libtrestleui/KVX_ProcessDlg.h"
#include "libtrestleui/KVX_ToolButton.h"
#include "tools/qv_shots/shots.h"

namespace {

// An engine half-way through its run, with fixed values.
class SampleEngine : public KVP_ProcManager {
 public:
  // The order of ids is the order in which GetDefaultStatusList hands out the rows; values is
  // looked up by id, so its order is free. A negative progress means the engine reports none. The
  // status pointer is kept, not copied, so pass a literal.
  SampleEngine(std::vector<uint32_t> ids, std::map<uint32_t, std::string> values, const char* status,
               int progress)
      : m_ids(std::move(ids)), m_values(std::move(values)), m_status(status), m_progress(progress) {}
  // The controls accept or refuse without changing anything: after a start or a stop the engine
  // still answers with the state it had before, so a window stays at the same point however long
  // it runs.
  int StartProcess() override { return 1; }
  int Pause() override { return 0; }
  int Continue() override { return 0; }
  int StopProcess(int) override { return 1; }
  // With -1 this is false and GetProgress gives 0 rather than a huge unsigned number; with 42 it
  // is true and GetProgress gives 42.
  int IsProgressReported() override { return m_progress >= 0; }
  uint32_t GetProgress() override { return m_progress < 0 ? 0 : static_cast<uint32_t>(m_progress); }
  uint32_t GetProcessStatus() override { return m_processStatus; }
  const char* GetStatusString() override { return m_status; }
  int UpdateStatusString() override { return 1; }
  KVX_ProcessLog* GetProcessLog() override { return &m_log; }
  KVP_Command* GetCommand() override { return nullptr; }
  KVX_ConfigObj* GetResults() override { return nullptr; }
  uint32_t GetTotalFiles() override { return 0; }
  uint64_t GetTotalSpace() override { return 0; }
  // The ids are single bits and can be joined in one mask: 2, 4, 8, 1024, 2048 and 0x20000 give
  // 0x20C0E.
  uint32_t GetSupportedStatuses() override {
    uint32_t mask = 0;
    for (uint32_t id : m_ids) mask |= id;
    return mask;
  }
  // Writes no more than capacity ids but returns the full number: ten ids and room for six fill
  // six slots and return 10.
  uint32_t GetDefaultStatusList(uint32_t* ids, uint32_t capacity) override {
    for (uint32_t i = 0; i < m_ids.size() && i < capacity; ++i) ids[i] = m_ids[i];
    return static_cast<uint32_t>(m_ids.size());
  }
  const char* GetStatusName(uint32_t id) override { return GetItemName(id); }
  const char* GetStatusIcon(uint32_t id) override { return GetItemIcon(id); }
  // An id without a value yields the text NA and the result 0. snprintf cuts a text longer than
  // length - 1 and still ends it with a null.
  int GetStatusValue(uint32_t id, char* buffer, uint32_t length) override {
    auto it = m_values.find(id);
    snprintf(buffer, length, "%s", it == m_values.end() ? "NA" : it->second.c_str());
    return it != m_values.end();
  }
  void Destroy() override {}

 private:
  std::vector<uint32_t> m_ids;
  std::map<uint32_t, std::string> m_values;
  const char* m_status;
  int m_progress;

 public:
  uint32_t m_processStatus = KVX_PROC_RUNNING;
  KVX_ProcessLog m_log{nullptr, nullptr};
};

// The figures agree: 20250 of 48213 files and 89.23 of 212.45 GB are both 42 percent. Keep status
// text, rows and progress in step when changing one.
SampleEngine& CopyEngine() {
  static SampleEngine engine({2, 4, 8, 1024, 2048, 0x20000},
                             {{2, "1,284"}, {4, "48,213"}, {8, "212.45 GB"}, {1024, "00:12:34"},
                              {2048, "288.35 MB/Sec"}, {0x20000, "0"}},
                             "Copied: 20250 of 48213 Files, 89.23 GB of 212.45 GB, Perf: 288.35 MB/sec", 42);
  return engine;
}

// Rows 0x8000 and 0x10000 add up to row 64: 51.73 + 36.47 = 88.20 GB. That is 41.5 percent of the
// 212.45 GB in row 8, given as 41.
SampleEngine& PreviewEngine() {
  static SampleEngine engine({2, 4, 8, 32, 64, 0x8000, 0x10000, 1024, 2048, 0x20000},
                             {{2, "1,284"},
                              {4, "48,213"},
                              {8, "212.45 GB"},
                              {32, "20,110"},
                              {64, "88.20 GB"},
                              {0x8000, "51.73 GB"},
                              {0x10000, "36.47 GB"},
                              {1024, "00:04:10"},
                              {2048, "352.80 MB/Sec"},
                              {0x20000, "2"}},
                             "Processed: 88.20 GB, Files: 20110, Perf: 80 Files/Sec, 352.80 MB/sec", 41);
  return engine;
}

}  // namespace

// 6.05 of 14.20 GB is 42.6 percent, given as 43, and 6.05 GB of 1024 MB each over 112 seconds is
// 55.31 MB a second. The zip and stopping shots can share it because a stop leaves no trace in the
// engine.
SampleEngine& ZipEngine() {
  static SampleEngine engine({2, 4, 8, 32, 64, 1024, 2048, 0x20000},
                             {{2, "312"},
                              {4, "9,870"},
                              {8, "14.20 GB"},
                              {32, "4,102"},
                              {64, "6.05 GB"},
                              {1024, "00:01:52"},
                              {2048, "55.31 MB/Sec"},
                              {0x20000, "0"}},
                             "Compressed: 6.05 GB, Files: 4102, Perf: 36 Files/Sec, 55.31 MB/sec", 43);
  return engine;
}

QV_SHOT(dlg_process_copy) {
  auto* dialog = new KVX_ProcessDlg(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr,
                                    nullptr, nullptr, &CopyEngine(), "Copy", 282);
  dialog->StartProcess();
  return dialog;
}

// A delete that ended with two files it could not remove.
QV_SHOT(dlg_process_errors) {
  // An engine of its own and not CopyEngine(), because the state and the log are changed below and
  // would show up in the copy window.
  static SampleEngine engine({2, 4, 8, 1024, 2048, 0x20000},
                             {{2, "14"}, {4, "2,310"}, {8, "1.21 GB"}, {1024, "00:00:09"},
                              {2048, "256 Files/Sec"}, {0x20000, "2"}},
                             "Total: 1.21 GB, Files: 2310, Perf: 134.44 MB/sec", -1);
  engine.m_processStatus = KVX_PROC_COMPLETED_ERRORS;
  // Cleared first so that a second call does not double the entries. The two entries go with the 2
  // in the row for 0x20000.
  engine.m_log.ClearAll();
  engine.m_log.AddOperation("/srv/cache/previews/locked.jpg", "Operation not permitted");
  engine.m_log.AddOperation("/srv/cache/previews/in-use", "Device or resource busy");
  auto* dialog = new KVX_ProcessDlg(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr,
                                    nullptr, nullptr, &engine, "Delete", 282);
  dialog->m_closeWhenDone = 1;
  dialog->StartProcess();
  dialog->UpdateProcess();
  return dialog;
}

QV_SHOT(dlg_process_zip) {
  auto* dialog = new KVX_ProcessDlg(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr,
                                    nullptr, nullptr, &ZipEngine(), "Compress and Move", 312);
  dialog->StartProcess();
  return dialog;
}

// Stop pressed: the window says so while the engine finishes its file.
QV_SHOT(dlg_process_stopping) {
  auto* dialog = new KVX_ProcessDlg(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr,
                                    nullptr, nullptr, &ZipEngine(), "Compress and Copy", 312);
  dialog->StartProcess();
  // click() runs the button's handlers at once, so the window has reacted before it is returned.
  // It has to follow StartProcess, and as StopProcess changes nothing the engine goes on reporting
  // KVX_PROC_RUNNING.
  dialog->GetStopButton()->click();
  return dialog;
}

QV_SHOT(dlg_process_preview) {
  auto* dialog = new KVX_ProcessDlg(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint, nullptr, nullptr,
                                    nullptr, nullptr, &PreviewEngine(), "Compression Preview", 340);
  dialog->StartProcess();
  return dialog;
}

QV_SHOT(dlg_copy_options) {
  static KVX_CopyCommand command(nullptr);
  // The command is static because the dialog gets its address; its inputs are emptied first, or a
  // second call would list each directory twice. The other option shots with inputs below do the
  // same.
  command.GetInputs()->Clear();
  command.AddInputDir("/srv/projects/atlas");
  command.AddInputDir("/srv/projects/borealis");
  command.SetDestDir("/mnt/archive/projects");
  command.SetOverwriteMode(KVX_COPY_IF_NEWER);
  command.SetCopyMetaData(KVX_COPY_META_MODE | KVX_COPY_META_DIR_TIMES | KVX_COPY_META_INPUT_DIR);
  command.SetMove(1);
  return new KVX_CopyDlg(nullptr, nullptr, nullptr, nullptr, &command, "Move", 14);
}

QV_SHOT(dlg_delete_options) {
  static KVX_DelCommand command(nullptr);
  command.GetInputs()->Clear();
  command.AddInputDir("/srv/cache/thumbnails");
  command.AddInputDir("/srv/cache/previews");
  command.SetWipe(1);
  command.SetDeleteEmptyDirs(1);
  return new KVX_DeleteDlg(nullptr, nullptr, nullptr, nullptr, &command, 14);
}

QV_SHOT(dlg_hash_type) { return new KVX_HashDlg(nullptr); }

QV_SHOT(dlg_file_properties) {
  auto* dialog = new KVX_FilePropDlg(nullptr, nullptr, nullptr, nullptr);
  // The running program's own file exists on any machine. The temporary byte array behind
  // constData() lives only until the end of this statement, so Init must not keep the pointer.
  dialog->Init(QCoreApplication::applicationFilePath().toUtf8().constData(), 0);
  return dialog;
}

QV_SHOT(dlg_zip_options) {
  static KVX_ZipCommand command(nullptr);
  command.GetInputs()->Clear();
  command.AddInputDir("/srv/projects/atlas");
  command.SetDestDir("/home/vovad");
  command.SetDestFile("Quorvella Results 2026-12-13-09-20.zip");
  command.SetMove(1);
  auto* dialog = new KVX_ZipCommandDlg(nullptr, nullptr, nullptr, nullptr, &command, "Compress and Move", 14);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(dlg_preview_options) {
  static KVX_PZipCommand command(nullptr);
  command.GetInputs()->Clear();
  command.AddInputDir("/srv/projects");
  command.AddInputDir("/srv/media");
  auto* dialog = new KVX_PZipCommandDlg(nullptr, nullptr, nullptr, nullptr, &command, "Compression Preview", 14);
  dialog->FillDialog();
  return dialog;
}

QV_SHOT(dlg_hash_results) {
  static KVX_HashReport report;
  report.ClearAll();
  report.SetSignatureType(2);
  // The sum of the three sizes below: 4211 + 18200 + 3803000 = 3825411.
  report.SetTotalSpace(3825411ull);
  const char* names[] = {"/srv/projects/atlas/README.md", "/srv/projects/atlas/src/main.cpp",
                         "/srv/projects/atlas/assets/logo.png"};
  const uint64_t sizes[] = {4211, 18200, 3803000};
  for (int i = 0; i < 3; ++i) {
    tagKVX_HASH_SIGNATURE record;
    record.path = names[i];
    record.size = sizes[i];
    record.type = 2;
    record.length = 32;
    // A made-up pattern, cut to a byte: the first record starts 0, 37, 74, and at k = 7 the 259
    // becomes 3. The i * 11 shifts each record, so the three digests differ.
    for (uint32_t k = 0; k < 32; ++k) record.digest[k] = static_cast<unsigned char>(k * 37 + i * 11);
    report.AddSignature(record);
  }
  auto* dialog = new KVX_HashResultsDlg(nullptr, nullptr, nullptr, nullptr, &report);
  dialog->UpdateDialog();
  return dialog;
}

QV_SHOT(dlg_preview_results) {
  static KVX_PZipReport report;
  static bool filled = false;
  // The totals are built by adding, so a second pass over the report would double them and add
  // each file again.
  if (!filled) {
    filled = true;
    const struct {
      const char* path;
      uint64_t size, compressed;
    } files[] = {{"/srv/logs/app-2026-11.log", 812000000ull, 61000000ull},
                 {"/srv/db/dump-2026-12-01.sql", 402000000ull, 88000000ull},
                 {"/srv/media/raw/scan-0042.tif", 96000000ull, 71000000ull},
                 {"/srv/projects/atlas/build/app.o", 5400000ull, 2100000ull}};
    for (const auto& f : files) {
      auto* file = new tagKVX_PZIP_FILE();
      file->path = f.path;
      file->size = f.size;
      file->compressed = f.compressed;
      report.AddTotalFiles();
      report.AddTotalSpace(f.size);
      report.AddCompressedSpace(f.compressed);
      report.AddFile(file, 1000);
    }
    // Has to follow the loop, which builds both totals. The sizes add up to 1315400000 and the
    // compressed sizes to 222100000, so 1093300000 is saved.
    report.SetSavedDiskSpace(report.GetTotalSpace() - report.GetCompressedSpace());
    report.SetProcessTime(250000);
    report.SetMBPerSec(352.8);
  }
  auto* dialog = new KVX_PZipResultsDlg(nullptr, nullptr, nullptr, nullptr, &report, nullptr);
  dialog->UpdateDialog();
  return dialog;
}

QV_SHOT(dlg_file_compare) {
  static KVX_List<uint32_t> files;
  static bool written = false;
  // The files are written and listed once per run of the program; without the guard a second call
  // would compare six entries.
  if (!written) {
    written = true;
    const QString dir = QDir::tempPath() + "/qv_shots_compare";
    QDir().mkpath(dir);
    QByteArray base(300000, 'q');
    // The two arrays share their data until the next line writes to changed, which then gets a
    // copy of its own; base stays all q. The changed file differs at byte 1000 and is 320000 bytes
    // long instead of 300000.
    QByteArray changed = base;
    changed[1000] = 'x';
    changed.append(QByteArray(20000, 'z'));
    const QList<QPair<QString, QByteArray>> contents = {
        {"report-v1.csv", base}, {"report-copy.csv", base}, {"report-v2.csv", changed}};
    for (const auto& one : contents) {
      QFile file(dir + "/" + one.first);
      if (file.open(QIODevice::WriteOnly)) file.write(one.second);
      files.AddItemToTail(1, (dir + "/" + one.first).toUtf8().constData());
    }
  }
  auto* dialog = new KVX_FileCompareDlg(nullptr);
  dialog->CompareFiles(&files);
  // IsDone() is polled while events are handled in slices of up to 20 ms, so that work delivered
  // through the event loop can finish. After 30 seconds the loop gives up and the shot shows what
  // there is.
  QElapsedTimer clock;
  clock.start();
  while (!dialog->IsDone() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  dialog->GetView()->setCurrentItem(dialog->GetView()->topLevelItem(1));
  return dialog;
}
