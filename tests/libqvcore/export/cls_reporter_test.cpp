/*
 * Exports one small classification report in several formats and lets an independent program open
 * each result: xmllint, jq, pdftotext and unzip have to be installed. The fixture builds the
 * report in memory with names full of markup characters, so a format that escapes wrongly fails in
 * its reader. Export runs a reporter to its end and keeps its status, and Shell then runs the
 * check on the file. The remaining tests cover the depth limit and exports that fail or are
 * refused.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/profile_fixture.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/export/KVX_ClsReporter.h"
#include "libtrestle/cls/KVX_ClsReport.h"

namespace {

namespace fs = std::filesystem;

// Output and exit code of a shell command.
std::string Shell(const std::string& command, int* code) {
  // If the pipe cannot be opened, code is left as it was, which is why callers set it to -1 first.
  // For a pipeline the exit code is that of the last command, and only that command has its error
  // output folded in.
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

class ClsReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvclsrep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // One group with one class of two files whose names need escaping.
    KVX_ClsResultsModule* module = m_report.GetResultsModule();
    module->SetModuleName("Test Plugin");
    m_report.SetPluginName("Test Plugin");
    ASSERT_EQ(module->AddGroup("Media & More", nullptr, &m_group), 1);
    KVX_ClsResultsClass* images = nullptr;
    // A class is created by the module and then added to the group, so both refer to the same
    // object.
    ASSERT_EQ(module->AddClass("Images <raw>", &images), 1);
    ASSERT_EQ(m_group->AddClass(images), 1);
    auto* pool = new KVX_ClsFilePool(m_report.GetNamePool());
    images->SetFilePool(pool);
    // Files store only this folder id and their own name; the exports are expected to join both
    // into /data/p"q/a&b <1>.jpg.
    const uint32_t dir = m_report.GetPathHash()->GetPathId("/data/p\"q");
    ASSERT_EQ(pool->AddFile("a&b <1>.jpg", dir, 100, nullptr), 1);
    ASSERT_EQ(pool->AddFile("c'd.png", dir, 300, nullptr), 1);
    // The totals are set by hand on class, group, module and report, and have to agree with the
    // files: 100 + 300 = 400. The CSV check relies on it, as 100 of 400 gives its 25.00 percent.
    images->SetFileCount(2);
    images->SetTotalSize(400);
    m_group->SetFileCount(2);
    m_group->SetTotalSize(400);
    module->SetTotalFiles(2);
    module->SetTotalSpace(400);
    m_report.SetTotalFiles(2);
    m_report.SetTotalSpace(400);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs one export to completion; the reporter's final status.
  uint32_t Export(uint32_t format, const std::string& file, int compress, uint32_t levels) {
    KVX_ClsReporter reporter(nullptr, nullptr, nullptr);
    reporter.SetCompress(compress);
    reporter.SetFilterActive(0);
    reporter.SetExportLevels(levels);
    // More than the two files of the class, so this limit cuts nothing off.
    reporter.SetFilesPerClass(10);
    // A refused start gets a value of its own, apart from 1 for a finished export and 0 for a
    // failed one.
    if (!reporter.StartExport(&m_report, format, 0, file.c_str())) return 0xFFFFFFFF;
    EXPECT_EQ(reporter.WaitForEnd(KVX_INFINITE), 1);
    // Read after the wait, when the text is final, and copied because the reporter ends with this
    // function.
    m_status = reporter.GetStatusString();
    return reporter.GetProcessStatus();
  }

  std::string m_dir;
  std::string m_status;
  KVX_ClsReport m_report;
  KVX_ClsResultsGroup* m_group = nullptr;
};

TEST_F(ClsReporterTest, EveryFormatOpensInItsReader) {
  struct Case {
    uint32_t format;
    const char* file;
    int compress;
    const char* check;  // %s is the file; must exit 0 and print `expect`
    const char* expect;
  } cases[] = {
      {0, "r.html", 0, "xmllint --html --noout %s && xmllint --html --xpath 'string(//table)' %s", "a&b <1>.jpg"},
      {5, "r.xml", 0, "xmllint --xpath 'string(//File[2]/@name)' %s", "/data/p\"q/c'd.png"},
      {14, "r.json", 0, "jq -r '.entries[0].entries[0].entries[0].name' %s", "/data/p\"q/a&b <1>.jpg"},
      {2, "r.csv", 0, "cat %s", "\"/data/p\"\"q/a&b <1>.jpg\",1,100,25.00"},
      {1, "r.txt", 0, "cat %s", "Class: Images <raw>"},
      {6, "r.pdf", 0, "pdftotext %s -", "Images <raw>"},
      {9, "r.xlsx", 0, "unzip -p %s xl/sharedStrings.xml", "Images &lt;raw&gt;"},
      {0, "r.html.zip", 1, "unzip -p %s r.html | xmllint --html --xpath 'string(//h1)' -", "File Classification Report"},
      {14, "R.ZIP", 1, "unzip -p %s R.json | jq -r .plugin", "Test Plugin"},
  };
  // For a compressed export the entry takes its name from the archive: r.html.zip holds r.html,
  // and R.ZIP holds R.json, with the extension supplied by the format.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = m_dir + "/" + c.file;
    ASSERT_EQ(Export(c.format, path, c.compress, 0), 1u) << m_status;
    std::string command = c.check;
    // Replaces each %s, since the first HTML check names the file twice. The loop ends because the
    // path itself contains no %s.
    for (size_t at; (at = command.find("%s")) != std::string::npos;) command.replace(at, 2, path);
    int code = -1;
    const std::string out = Shell(command, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    // Nothing is left beside the document.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(m_dir)) entries += entry.path().filename() != c.file ? 1 : 0;
    EXPECT_EQ(entries, 0u);
    // Without this the next case would count the old document as a leftover.
    fs::remove(path);
  }
}

TEST_F(ClsReporterTest, ExportGroupAndLevelsBoundTheExport) {
  const std::string path = m_dir + "/levels.json";
  m_report.SetExportGroup(m_group);
  // One level stops at the groups: the group is listed, but the length of its entries is 0. The
  // other exports pass 0 and reach down to the files.
  ASSERT_EQ(Export(14, path, 0, 1), 1u);
  int code = -1;
  EXPECT_EQ(Shell("jq -c '[.entries[] | .name, (.entries | length)]' " + path, &code), "[\"Media & More\",0]\n");
  EXPECT_EQ(code, 0);
}

TEST_F(ClsReporterTest, AFileThatCannotBeWrittenFails) {
  QvReportCapture capture;
  // Status 0 and not 0xFFFFFFFF: the export starts, and the missing folder is noticed only while
  // it runs.
  EXPECT_EQ(Export(1, m_dir + "/missing/r.txt", 0, 0), 0u);
  EXPECT_NE(m_status.find("Cannot create report file"), std::string::npos) << m_status;
  KVX_ClsReporter reporter(nullptr, nullptr, nullptr);
  EXPECT_EQ(reporter.StartExport(&m_report, 3, 0, (m_dir + "/r.qvr").c_str()), 0);  // no report file form
  EXPECT_EQ(reporter.StartExport(&m_report, 4, 0, (m_dir + "/r.sql").c_str()), 0);
  // After refused starts the status is 10, so it cannot be taken for a failed or finished export.
  EXPECT_EQ(reporter.GetProcessStatus(), 10u);
}

}  // namespace
