/*
 * Writes summary workbooks into a temporary folder and checks them from outside, unpacking their
 * parts with unzip and parsing them with xmllint, so both programs must be installed.
 * WriteWorkbook takes a writer through Init, AddReportIndex, AddReport for each listed report and
 * Close; Part and SheetNames then read the result. The remaining tests ask a writer for worksheet
 * names directly, and check that a failed or abandoned export leaves the folder as it was.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/writers/KVX_SizeReportSummaryExcel.h"
#include "libqvcore/writers/summary_fixture.h"

namespace {

// Returns 0 at the first step that fails, without calling Close, and otherwise the result of
// Close. Each payload is cast down to KVX_SizeReport without a check, so the list must hold full
// reports, not bare infos.
int WriteWorkbook(QvSummaryFixture& f, const std::string& path, KVX_List<KVX_SizeReportInfo*>* list,
                  const char* title = "Quorvella Summary Report") {
  KVX_SizeReportSummaryExcel writer(&f.config, &f.user, &f.options, &f.stop);
  f.Prepare(&writer);
  if (!writer.Init(path.c_str(), title, 0, 30) || !writer.AddReportIndex(list)) return 0;
  for (auto* item = list->GetHead(); item != nullptr; item = item->GetNext())
    if (!writer.AddReport(static_cast<KVX_SizeReport*>(item->GetPayload()))) return 0;
  return writer.Close();
}

// unzip takes entry names as patterns: "[" must be escaped.
std::string Pattern(const std::string& part) {
  std::string out;
  for (char c : part) {
    if (c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

// Both names are put between single quotes for the shell, so neither may contain one.
std::string Part(const std::string& file, const std::string& part) {
  std::string out;
  QvRunCommand("unzip -p '" + file + "' '" + Pattern(part) + "'", &out);
  return out;
}

std::vector<std::string> SheetNames(const std::string& workbookXml) {
  std::vector<std::string> names;
  const std::string mark = "<sheet name=\"";
  // at is moved past the mark before the name is cut out, so the next search starts behind this
  // hit and the loop moves on.
  for (size_t at = workbookXml.find(mark); at != std::string::npos; at = workbookXml.find(mark, at)) {
    at += mark.size();
    names.push_back(workbookXml.substr(at, workbookXml.find('"', at) - at));
  }
  return names;
}

TEST(SummaryExcel, WorksheetsPartsAndHostChart) {
  QvWriterDir dir;
  QvSummaryFixture f;
  // NewReport stores the report in f.reports but not in f.list, so the test has to list it itself.
  // Pointers taken earlier stay valid when the vector grows, because it holds unique_ptrs.
  auto add = [&](const char* command) {
    KVX_SizeReport* r = f.NewReport("alpha", command, "Extra", KVX_UnixToAbsTime(1750400000, 0));
    QvAddFile(r, QvAddDir(r, nullptr, "/x"), "f.txt", 10);
    r->UpdateTotals();
    return r;
  };
  KVX_List<KVX_SizeReportInfo*> list;
  // The order of this list becomes the order of the worksheets. The elements of a braced list are
  // evaluated from left to right, so the three added reports get the ids 4, 5 and 6.
  for (KVX_SizeReportInfo* info : {static_cast<KVX_SizeReportInfo*>(f.reports[0].get()),
                                   static_cast<KVX_SizeReportInfo*>(f.reports[2].get()),
                                   static_cast<KVX_SizeReportInfo*>(add("Disk C")),
                                   static_cast<KVX_SizeReportInfo*>(f.reports[1].get()),
                                   static_cast<KVX_SizeReportInfo*>(add("Summary")),
                                   static_cast<KVX_SizeReportInfo*>(add("disk c"))})
    list.AddItemToTail(info, info->GetReportId());

  std::string path = dir.File("summary.xlsx");
  ASSERT_EQ(WriteWorkbook(f, path, &list), 1);
  std::string workbook = Part(path, "xl/workbook.xml");
  // The index takes "Summary" first, so a report of that name becomes "Summary_1". Clashes are
  // found without regard to letter case, but the case is kept: after "Disk C", "Disk C_1" and
  // "Disk C_2", "disk c" becomes "disk c_3".
  EXPECT_EQ(SheetNames(workbook), (std::vector<std::string>{"Summary", "Disk C", "Disk C_1", "Disk C_2",
                                                            "Projects_ 2024_Q1", "Summary_1", "disk c_3"}));
  std::string entries;
  ASSERT_EQ(QvRunCommand("unzip -Z1 '" + path + "'", &entries), 0);
  std::istringstream lines(entries);
  std::string entry;
  int parts = 0;
  while (std::getline(lines, entry)) {
    // Other entries are not XML and are passed over. The length is tested first because size() - 4
    // would wrap around for a shorter name.
    if (entry.size() < 4 || (entry.substr(entry.size() - 4) != ".xml" && entry.substr(entry.size() - 5) != ".rels"))
      continue;
    std::string out;
    // The status of a shell pipeline is that of its last command, so 0 means that xmllint found
    // the part well formed.
    EXPECT_EQ(QvRunCommand("unzip -p '" + path + "' '" + Pattern(entry) + "' | xmllint --noout -", &out), 0) << entry << out;
    ++parts;
  }
  EXPECT_GT(parts, 10);
  // A lone byte 0xFF is not valid UTF-8, so it has to appear as the four characters \xFF for the
  // part to stay well formed.
  EXPECT_NE(Part(path, "xl/sharedStrings.xml").find("bad\\xFFname.bin"), std::string::npos);

  EXPECT_NE(Part(path, "docProps/core.xml").find("<dc:title>Quorvella Summary Report</dc:title>"), std::string::npos);
  EXPECT_NE(Part(path, "xl/worksheets/sheet1.xml").find("<drawing "), std::string::npos);  // two hosts

  KVX_List<KVX_SizeReportInfo*> oneHost;
  // Reports 1 and 3 both belong to host alpha, so the index sheet has no hosts to compare and
  // loses its drawing, while the first report's sheet keeps its own.
  oneHost.AddItemToTail(f.reports[0].get(), 1u);
  oneHost.AddItemToTail(f.reports[2].get(), 3u);
  ASSERT_EQ(WriteWorkbook(f, path, &oneHost), 1);
  EXPECT_EQ(Part(path, "xl/worksheets/sheet1.xml").find("<drawing "), std::string::npos);
  EXPECT_NE(Part(path, "xl/worksheets/sheet2.xml").find("<drawing "), std::string::npos);  // category chart

  // Without a title the heading is the date alone, never "<date> - ".
  ASSERT_EQ(WriteWorkbook(f, path, &oneHost, ""), 1);
  const std::string strings = Part(path, "xl/sharedStrings.xml");
  EXPECT_EQ(strings.find(" - </t>"), std::string::npos) << strings;
}

TEST(SummaryExcel, WorksheetNames) {
  QvSummaryFixture f;
  KVX_SizeReportSummaryExcel writer(&f.config, &f.user, &f.options, &f.stop);
  // The cases share one writer, which remembers the names it has given out: "report" becomes
  // "report_1" because the empty name took "Report" before it. The long name is cut to 26
  // characters, which leaves five for a suffix within Excel's limit of 31. Each two-byte letter
  // turns into one underscore.
  struct Case {
    const char* command;
    const char* name;
  } cases[] = {
      {"Projects: 2024/Q1", "Projects_ 2024_Q1"},
      {"A command name of exactly forty letters", "A command name of exactly "},
      {"", "Report"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr__e"},
      {"report", "report_1"},
  };
  char out[260];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(writer.BuildWorksheetName(c.command, out, sizeof(out)), 1);
    EXPECT_STREQ(out, c.name);
  }
}

TEST(SummaryExcel, FailuresLeaveNothing) {
  QvWriterDir dir;
  QvSummaryFixture f;
  std::string missing = dir.File("missing/out.xlsx");
  {
    QvReportCapture capture;
    EXPECT_EQ(WriteWorkbook(f, missing, &f.list), 0);
    EXPECT_TRUE(capture.Contains("KVX_SizeReportSummaryExcel::DoExport: cannot create Excel workbook file - " + missing));
  }
  std::string path = dir.File("kept.xlsx");
  QvWriteBytes(path, "old");
  {
    // This writer goes out of scope without Close. The old file must keep its content, and no
    // temporary file may stay beside it.
    KVX_SizeReportSummaryExcel writer(&f.config, &f.user, &f.options, &f.stop);
    ASSERT_EQ(writer.Init(path.c_str(), "Quorvella Summary Report", 0, 30), 1);
    ASSERT_EQ(writer.AddReportIndex(&f.list), 1);
  }
  EXPECT_EQ(QvReadAll(path), "old");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kept.xlsx"});
}

}  // namespace
