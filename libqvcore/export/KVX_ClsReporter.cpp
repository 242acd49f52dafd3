/*
 * Writes a classification report to a file on a thread of its own, in one of seven formats.
 * StartExport stores the request in members and starts the thread; ThreadFunc calls Export and
 * publishes the outcome through m_progress and m_running. Export has RowBuilder flatten the tree
 * of groups, classes and files into a depth-first vector of Row, and each format is made from that
 * one vector. The document goes to a temporary file first, which is then committed under the
 * target name or packed into a zip archive. StopAll only raises m_stop, which Export reads between
 * its steps, and then waits.
 */
#include "libqvcore/export/KVX_ClsReporter.h"

#include "libplinth/KVX_OutputFormat.h"
#include "libplinth/KVX_AtomicFile.h"
#include "libplinth/KVX_Time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_DlXlsx.h"
#include "libplinth/KVX_Format.h"
#include "libplinth/KVX_SaveTemp.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SaveNames.h"
#include "libplinth/pdf/KVX_PdfDocument.h"
#include "libplinth/pdf/KVX_PdfTable.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libtrestle/KVP_ReportFiles.h"
#include "libtrestle/cls/KVX_ClsModeNames.h"
#include "libtrestle/cls/KVX_ClsReport.h"
#include "libtrestle/fileops/KVX_ZipFile.h"

namespace {

constexpr uint32_t kIdle = 10;
constexpr uint32_t kRunning = 11;
constexpr uint32_t kDone = 1;
constexpr uint32_t kFailed = 0;

// One line of the export: a group, a class or a file, with its depth below
// the export's start.
struct Row {
  // Also picks the word from KindName, which becomes the element name in XML.
  int kind;  // 0 group, 1 class, 2 file
  // Starts at 0 and rises by at most one from a row to the next; Nest depends on this.
  uint32_t level;
  std::string name;
  uint32_t files;
  uint64_t size;
  // 0 to 100, not a fraction. For a file the entry above is its class.
  double percent;  // of the entry above it
};

// An empty parent gives 0 instead of a division by zero. Example: 512 of 2048 bytes gives 25.0.
double Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

std::string SizeText(uint64_t bytes) {
  char text[64];
  KVX_FormatSize(bytes, text, sizeof(text));
  return text;
}

// Serves both HTML and XML, in text and inside quoted attributes, hence both kinds of quote are
// escaped. Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
std::string XmlText(const std::string& text) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up do not compare as negative and fall under the control
  // character test.
  for (unsigned char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // XML 1.0 does not allow most control characters even when escaped, so they become spaces;
        // a carriage return is replaced as well.
        if (c < 0x20 && c != '\t' && c != '\n') out += ' ';
        else out += static_cast<char>(c);
    }
  }
  return out;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      // Six characters and the terminating zero need 7 bytes.
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The text passes through KVX_CsvSafeText before the quoting, so quotes in its result are doubled
// too: a"b comes out as "a""b".
std::string CsvText(const std::string& raw) {
  const std::string text = KVX_CsvSafeText(raw.c_str());
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Any kind other than 0 and 1 counts as a file. The words are also XML element names, so they must
// stay valid as such, without spaces.
const char* KindName(int kind) { return kind == 0 ? "Group" : kind == 1 ? "Class" : "File"; }

}  // namespace

KVX_ClsReporter::KVX_ClsReporter(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options)
    : m_config(config), m_user(user), m_options(options) {
  m_progress.SetProcessStatus(kIdle);
}

// The thread works on the members, so it has to end before they are destroyed.
KVX_ClsReporter::~KVX_ClsReporter() { StopAll(); }

// Each code accepted here needs its branch in Export: 6 and 9 have their own writers, the others a
// case in the switch. A code without one would produce an empty document.
int KVX_ClsReporter::IsExportFormat(uint32_t format) {
  return format == 0 || format == 1 || format == 2 || format == 5 || format == 6 || format == 9 || format == 14;
}

int KVX_ClsReporter::StartExport(KVX_ClsReport* report, uint32_t format, uint32_t mode, const char* file) {
  if (report == nullptr || file == nullptr || file[0] == 0 || !IsExportFormat(format) || m_running.load()) return 0;
  Wait(KVX_INFINITE);  // the thread of an earlier export has ended
  m_report = report;
  m_format = format;
  m_mode = mode;
  m_file = file;
  // Cleared only after the wait above, so a stop meant for the earlier export still reaches it and
  // does not end the new one.
  m_stop = 0;
  // The totals are copied into atomics, so a progress window can read them while the thread works
  // without touching the report.
  m_totalFiles = report->GetTotalFiles();
  m_totalSpace = report->GetTotalSpace();
  m_startTime = KVX_GetAbsTime();
  m_progress.SetProgress(0);
  m_progress.SetStatusString("Saving file classification report ...");
  m_progress.SetProcessStatus(kRunning);
  // Set before the thread starts, because ThreadFunc clears it at its end. Set afterwards, a very
  // short export could finish first and leave the flag on, and each later StartExport would be
  // turned away.
  m_running = 1;
  uint32_t error = 0;
  if (!Lock(&error)) {
    // No thread will clear the flag in this case, so it is taken back here.
    m_running = 0;
    m_progress.SetProcessStatus(kFailed);
    m_progress.SetStatusString("Cannot start the export");
    return 0;
  }
  return 1;
}

// Returns only once the thread has ended, which can take as long as the step Export is in, since
// m_stop is read only between steps and between PDF rows.
int KVX_ClsReporter::StopAll() {
  m_stop = 1;
  Unlock("KVX_ClsReporter::StopAll");
  Wait(KVX_INFINITE);
  m_running = 0;
  // Set after the wait; otherwise the ending thread would overwrite idle with its own final
  // status.
  m_progress.SetProcessStatus(kIdle);
  return 1;
}

// A wait that does not report success still gives 1 when nothing is running, for example before
// the first export.
int KVX_ClsReporter::WaitForEnd(uint32_t ms) { return Wait(ms) == KVX_WAIT_OK || !m_running.load() ? 1 : 0; }

const char* KVX_ClsReporter::GetCatModeDescription(uint32_t mode) {
  return KVX_GetClsModeName(mode, KVX_CLS_NAMES_REPORTER);
}

// On failure the status text is left alone, because Export has already set the reason.
void KVX_ClsReporter::ThreadFunc() {
  const int ok = Export();
  if (ok) {
    m_progress.SetProgress(100);
    m_progress.SetStatusString("File classification report saved");
  }
  // The final status comes before m_running is cleared, so whoever sees the flag at 0 can already
  // read the outcome.
  m_progress.SetProcessStatus(ok ? kDone : kFailed);
  m_running = 0;
}

namespace {

// The rows of the export, depth first, from group down to levels below it
// (0: all levels).
struct RowBuilder {
  KVX_ClsReport* report;
  uint32_t levels;
  // Files are listed below each class that is reached, even when levels would allow no further
  // group or class there.
  uint32_t filesPerClass;
  std::vector<Row>* rows;

  // Adds the class row and then its files one level deeper. The files are the first ones in the
  // pool's own order; nothing is sorted here, so a limit does not pick the largest.
  void Class(KVX_ClsResultsClass* cls, uint32_t level, uint64_t parentSize) {
    rows->push_back({1, level, cls->GetClassNameA(), cls->GetFileCount(), cls->GetTotalSize(),
                     Percent(cls->GetTotalSize(), parentSize)});
    if (filesPerClass == 0 || cls->GetFilePool() == nullptr) return;
    uint32_t listed = 0;
    for (const tagKVP_FILE_EX* record = cls->GetFilePool()->GetFileList()->GetHead();
         record != nullptr && listed < filesPerClass; record = record->next, ++listed) {
      char path[4096];
      // When no full path can be built, the bare file name stands in, so the row is not lost.
      if (!report->BuildFilePath(record, path, sizeof(path))) KVX_StrnCpy(path, record->fileName, sizeof(path));
      rows->push_back({2, level + 1, path, 1, record->size, Percent(record->size, cls->GetTotalSize())});
    }
  }

  void Group(KVX_ClsResultsGroup* group, uint32_t level, uint64_t parentSize) {
    rows->push_back({0, level, group->GetGroupName(), group->GetFileCount(), group->GetTotalSize(),
                     Percent(group->GetTotalSize(), parentSize)});
    // With levels 2, a group at level 0 goes on (1 < 2) and its subgroups at level 1 get a row but
    // no children (2 >= 2).
    if (levels != 0 && level + 1 >= levels) return;
    Children(group->GetGroupList(), group->GetClassList(), level + 1, group->GetTotalSize());
  }

  void Children(KVX_List<KVX_ClsResultsGroup*>* groups, KVX_List<KVX_ClsResultsClass*>* classes, uint32_t level,
                uint64_t parentSize) {
    // Bounds the recursion even when levels is 0: groups and classes reach level 64 at most, their
    // files 65.
    if (level > 64) return;
    // Subgroups come before classes, and entries without files are left out. An export group
    // chosen as the start does not pass through here, so it gets its row even when empty.
    for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->GetFileCount() != 0) Group(item->GetPayload(), level, parentSize);
    // The module has only groups at its top, so Export passes no class list for it.
    if (classes == nullptr) return;
    for (auto* item = classes->GetHead(); item != nullptr; item = item->GetNext())
      if (item->GetPayload()->GetFileCount() != 0) Class(item->GetPayload(), level, parentSize);
  }
};

// All of length bytes to fd; 0 with errno.
int WriteWhole(int fd, const char* data, size_t length) {
  // write may take fewer bytes than it was given, so the loop goes on with the rest until nothing
  // is left.
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    // A signal that arrives before any byte is written is no failure; the same piece is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 1;
}

// Writes the rows nested (XML, JSON): closing what a shallower row ends.
template <typename Begin, typename End>
void Nest(const std::vector<Row>& rows, Begin begin, End end) {
  // Kinds of the entries still open, outermost first; an entry's index is its level.
  std::vector<int> stack;
  for (const Row& row : rows) {
    // An entry at the new row's level or deeper cannot contain it. For the levels 0, 1, 2, 1 the
    // last row finds three open entries, ends levels 2 and 1, and then begins inside level 0.
    while (stack.size() > row.level) {
      // The entry's own level is passed along, so its closing tag can be indented like its opening
      // one.
      end(stack.back(), static_cast<uint32_t>(stack.size() - 1));
      stack.pop_back();
    }
    begin(row);
    stack.push_back(row.kind);
  }
  // The last row closes nothing after itself, so the entries still open are ended here.
  while (!stack.empty()) {
    end(stack.back(), static_cast<uint32_t>(stack.size() - 1));
    stack.pop_back();
  }
}

}  // namespace

// Runs on the export thread and returns 1 only when the result stands at the target name. Each
// failure sets a status text first, which ThreadFunc relies on.
int KVX_ClsReporter::Export() {
  KVX_ClsReport* report = m_report;
  std::vector<Row> rows;
  RowBuilder builder{report, m_exportLevels, m_filesPerClass, &rows};
  KVX_ClsResultsModule* module = report->GetResultsModule();
  uint64_t wholeSize = module->GetTotalSpace();
  // An export group is its own whole, so its row shows 100 percent unless its size is 0. Without
  // one, the top groups are measured against the space of the module.
  if (KVX_ClsResultsGroup* start = report->GetExportGroup())
    builder.Group(start, 0, start->GetTotalSize());
  else
    builder.Children(module->GetGroupList(), nullptr, 0, wholeSize);
  m_progress.SetProgress(20);

  const std::string title = report->GetReportTitle()[0] != 0 ? report->GetReportTitle() : "File Classification Report";
  // The document goes to the helper's temporary file (beside its place,
  // unless the place is a device): the archive's entry, or the file itself
  // once it is whole.
  const std::string entry = KVP_ZipEntryName(m_file.c_str(), m_format);
  KVX_AtomicFile out;
  uint32_t openError = 0;
  const int opened = out.Open(m_file.c_str(), &openError);
  const std::string temp = opened ? out.GetTempPath() : "";
  // Discards the temporary file, publishes the reason and returns 0, so each failing step can end
  // with a single return.
  auto fail = [&](const char* what) {
    out.Abort();
    std::string text = std::string(what) + " - " + m_file;
    m_progress.SetStatusString(text.c_str());
    KVX_REPORT(5, "KVX_ClsReporter: %s - %s", what, m_file.c_str());
    return 0;
  };
  // Covers both a failed Open and one that succeeded without giving a temporary path; only the
  // first has an error code to describe.
  if (temp.empty()) {
    // What stands at the name, and whose it is, says why.
    const std::string why = "Cannot create report file - " + m_file +
                            (opened ? std::string() : ": " + KVX_DescribeSaveFailure(m_file.c_str(), openError));
    out.Abort();
    m_progress.SetStatusString(why.c_str());
    KVX_REPORT(5, "KVX_ClsReporter: %s", why.c_str());
    return 0;
  }

  // The five text formats are built here in memory as a whole; PDF and XLSX fall to the default
  // case and leave it empty.
  std::string text;
  // Receives only the numeric columns. Names are appended to the string directly, so a long path
  // is not cut at this length.
  char line[512];
  switch (m_format) {
    case 0: {  // HTML
      text = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + XmlText(title) + "</title></head><body>\n";
      text += "<h1>" + XmlText(title) + "</h1>\n<p>" + XmlText(report->GetPluginName()) + "</p>\n";
      text += "<table border=\"1\"><tr><th>Type</th><th>Level</th><th>Name</th><th>Files</th><th>Size</th><th>Size (%)</th></tr>\n";
      for (const Row& row : rows) {
        // Begins by closing the name cell that the next statement opens.
        snprintf(line, sizeof(line), "</td><td>%u</td><td>%" PRIu64 "</td><td>%.2f</td></tr>\n", row.files, row.size,
                 row.percent);
        text += std::string("<tr><td>") + KindName(row.kind) + "</td><td>" + std::to_string(row.level) + "</td><td>" +
                XmlText(row.name) + line;
      }
      text += "</table>\n</body></html>\n";
      break;
    }
    case 1: {  // text
      text = title + "\n" + report->GetPluginName() + "\n\n";
      for (const Row& row : rows) {
        snprintf(line, sizeof(line), "%10u  %12s  %6.2f%%  ", row.files, SizeText(row.size).c_str(), row.percent);
        // Two spaces for each level: a row at level 2 starts after four.
        text += std::string(row.level * 2, ' ') + KindName(row.kind) + ": " + row.name + "  " + line + "\n";
      }
      break;
    }
    case 2: {  // CSV
      text = "\"Type\",\"Level\",\"Name\",\"Files\",\"Size\",\"Size (%)\"\n";
      for (const Row& row : rows) {
        // Sizes are plain byte counts here, so a spreadsheet can calculate with them; the text
        // format above shows them formatted.
        snprintf(line, sizeof(line), ",%u,%" PRIu64 ",%.2f\n", row.files, row.size, row.percent);
        text += CsvText(KindName(row.kind)) + "," + std::to_string(row.level) + "," + CsvText(row.name) + line;
      }
      break;
    }
    case 5: {  // XML
      // The totals in the root element are those of the whole module, even when the export starts
      // at a single group.
      text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClassificationReport title=\"" + XmlText(title) +
             "\" plugin=\"" + XmlText(report->GetPluginName()) + "\" files=\"" + std::to_string(module->GetTotalFiles()) +
             "\" size=\"" + std::to_string(module->GetTotalSpace()) + "\">\n";
      Nest(
          rows,
          [&](const Row& row) {
            text += std::string(row.level * 2 + 2, ' ') + "<" + KindName(row.kind) + " name=\"" + XmlText(row.name) +
                    "\" files=\"" + std::to_string(row.files) + "\" size=\"" + std::to_string(row.size) + "\">\n";
          },
          [&](int kind, uint32_t level) { text += std::string(level * 2 + 2, ' ') + "</" + KindName(kind) + ">\n"; });
      text += "</ClassificationReport>\n";
      break;
    }
    case 14: {  // JSON
      text = "{\"title\":" + JsonText(title) + ",\"plugin\":" + JsonText(report->GetPluginName()) +
             ",\"files\":" + std::to_string(module->GetTotalFiles()) + ",\"size\":" +
             std::to_string(module->GetTotalSpace()) + ",\"entries\":[";
      // One flag for each open "entries" array, innermost last, telling whether it is still empty.
      // The first row finds 1 and writes no comma; its sibling finds 0 once the first row's own
      // flag is popped, and writes one.
      std::vector<int> first{1};
      Nest(
          rows,
          [&](const Row& row) {
            if (!first.back()) text += ",";
            first.back() = 0;
            text += std::string("{\"type\":") + JsonText(KindName(row.kind)) + ",\"name\":" + JsonText(row.name) +
                    ",\"files\":" + std::to_string(row.files) + ",\"size\":" + std::to_string(row.size) +
                    ",\"entries\":[";
            // The flag for the array this row has just opened.
            first.push_back(1);
          },
          [&](int, uint32_t) {
            text += "]}";
            first.pop_back();
          });
      text += "]}\n";
      break;
    }
    default:
      break;
  }
  // Gathering the rows and building the text are not interrupted; a stop asked for meanwhile takes
  // effect here.
  if (m_stop.load()) return fail("Export stopped");

  if (m_format == 6) {  // PDF
    KVX_PdfDocument document;
    document.SetHeaderLeft(title.c_str());
    document.SetFooterLeft("Quorvella");
    // The user configuration is optional; without it Init receives null for both fonts.
    const char* defaultFont = m_user != nullptr ? m_user->GetDefaultFont() : nullptr;
    const char* captionFont = m_user != nullptr ? m_user->GetCaptionFont() : nullptr;
    if (!document.Init(0, title.c_str(), "Quorvella", "File Classification", defaultFont, captionFont))
      return fail("Cannot init PDF document");
    KVX_PdfTable table(&document, title.c_str(), 1);
    table.OpenHeader(18);
    table.AddColumn(50, "Type");
    table.AddColumn(260, "Name");
    table.AddColumn(60, "Files");
    table.AddColumn(70, "Size");
    table.AddColumn(90, "Size (%)");
    table.CloseHeader();
    for (const Row& row : rows) {
      if (m_stop.load()) return fail("Export stopped");
      table.OpenRow();
      table.AddDataText(KindName(row.kind));
      table.AddDataText((std::string(row.level * 2, ' ') + row.name).c_str());
      table.AddDataString("%u", row.files);
      table.AddDataText(SizeText(row.size).c_str());
      table.AddDataProgress(40, row.percent);
      table.CloseRow();
    }
    // Saved to the temporary path, so the target is still untouched when either step fails.
    if (!table.Close() || !document.Save(temp.c_str())) return fail("Cannot write PDF document");
  } else if (m_format == 9) {  // XLSX
    lxw_workbook* book = KVX_XlsxNew(temp.c_str());
    if (book == nullptr) return fail("Cannot create workbook");
    const tagKVX_DL_XLSX& x = KVX_Xlsx();
    lxw_worksheet* sheet = x.workbook_add_worksheet(book, "Classification");
    const char* headers[] = {"Type", "Level", "Name", "Files", "Size", "Size (%)"};
    for (int i = 0; i < 6; ++i) x.worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(i), headers[i], nullptr);
    // Row 0 holds the headers.
    lxw_row_t r = 1;
    for (const Row& row : rows) {
      x.worksheet_write_string(sheet, r, 0, KindName(row.kind), nullptr);
      x.worksheet_write_number(sheet, r, 1, row.level, nullptr);
      x.worksheet_write_string(sheet, r, 2, row.name.c_str(), nullptr);
      x.worksheet_write_number(sheet, r, 3, row.files, nullptr);
      // Spreadsheet numbers are doubles, which hold byte counts exactly up to 2^53.
      x.worksheet_write_number(sheet, r, 4, static_cast<double>(row.size), nullptr);
      x.worksheet_write_number(sheet, r, 5, row.percent, nullptr);
      ++r;
    }
    // libxlsxwriter puts the file together when the workbook is closed, so this result tells
    // whether the document was written.
    if (x.workbook_close(book) != 0) return fail("Cannot write workbook");
  } else {
    // Through the temporary's own descriptor, never by a name.
    const int fd = KVX_OpenSaveTemp(&out, O_WRONLY | O_TRUNC);
    if (fd < 0) return fail("Cannot create report file");
    const int written = WriteWhole(fd, text.data(), text.size());
    // close comes first in the test so that the descriptor is released after a failed write too.
    // An error it reports also counts, since some file systems report a write failure only then.
    if (close(fd) != 0 || !written) return fail("Cannot write report file");
  }
  m_progress.SetProgress(80);
  // The last point at which a stop is noticed; after it the export runs to its end.
  if (m_stop.load()) return fail("Export stopped");

  if (m_compress) {
    KVX_ZipFile zip;
    const int fd = KVX_OpenSaveTemp(&out, O_RDONLY);
    // Each step runs only if the one before succeeded. The descriptor is closed below in either
    // case.
    const int zipped = fd >= 0 && zip.Open(m_file.c_str()) && zip.AddFd(fd, entry.c_str(), nullptr) && zip.Close();
    if (fd >= 0) close(fd);
    if (!zipped) return fail("Cannot write zip archive");
    // The document now lives inside the archive, so the temporary file is dropped. Committing it
    // would put the bare document in the archive's place.
    out.Abort();
  } else if (!out.Commit(&openError)) {
    return fail("Cannot save report file");
  }
  return 1;
}
