// Saving an analysis in every document format: each file parses in its
// format and names the analysis' totals; report modes; packing only where
// the format allows; a disk that is full leaves no file behind.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/cli_tool.h"
#include "e2e/documents.h"

namespace {

class CliLocalSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_tree.File("data/a", 1000) && m_tree.File("data/b", 24) && m_tree.File("data/sub/c", 3) &&
                m_tree.Dir("out"));
  }
  QvToolRun Save(std::vector<std::string> args) {
    args.insert(args.begin(), {"-analyze", "-dir", m_tree.At("data")});
    return QvRunTool(m_home.Path(), args, QvFontLeakEnv());
  }

  QvTempHome m_home;
  QvCliTree m_tree;
};

// Every document option, each writing into out/ under its own name: the
// arguments, and the format of each file.
std::vector<std::string> EveryDocument(const QvCliTree& tree, std::map<std::string, std::string>* formats) {
  std::vector<std::string> args;
  for (const char* format : {"html", "text", "csv", "xml", "pdf", "excel", "json"})
    for (const char* kind : {"_summary", "_report", ""}) {
      const std::string option = std::string("save_") + format + kind;
      args.insert(args.end(), {"-" + option, tree.At("out/" + option)});
      (*formats)[tree.At("out/" + option)] = format;
    }
  return args;
}

TEST_F(CliLocalSave, EveryDocumentParsesAndNamesTheTotals) {
  std::map<std::string, std::string> formats;
  QvToolRun run = Save(EveryDocument(m_tree, &formats));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const auto& [path, format] : formats) {
    EXPECT_TRUE(QvHas(run.out, "\nDisk Space Analysis Report Saved To:\n\n" + path + "\n")) << path;
    const std::string text = QvParsedDocument(format, path);
    EXPECT_FALSE(text.empty()) << path << " does not parse";
    // 1027 bytes in three files.
    EXPECT_TRUE(QvHas(text, "1.00 KB") || QvHas(text, "1027")) << path;
  }
}

// A folder without files is saved all the same, in every format: an empty
// report that parses (and that the tool reads back), not silence.
TEST_F(CliLocalSave, AnEmptyFolderIsSavedInEveryFormat) {
  ASSERT_TRUE(m_tree.Dir("empty"));
  std::map<std::string, std::string> formats;
  std::vector<std::string> args = EveryDocument(m_tree, &formats);
  args.insert(args.begin(), {"-analyze", "-dir", m_tree.At("empty"), "-save_report", m_tree.At("out/empty.qvr")});
  QvToolRun run = QvRunTool(m_home.Path(), args, QvFontLeakEnv());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(QvHas(run.out, "Total Files          0\n")) << run.out;
  for (const auto& [path, format] : formats) {
    EXPECT_TRUE(QvHas(run.out, "\nDisk Space Analysis Report Saved To:\n\n" + path + "\n")) << path;
    EXPECT_FALSE(QvParsedDocument(format, path).empty()) << path << " does not parse";
  }
  QvToolRun shown = QvRunTool(m_home.Path(), {"-show_report", "-file", m_tree.At("out/empty.qvr")});
  EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
}

// A CSV reader splits the tool's CSV files into tables of even rows: every
// row as wide as its table's first (the pairs under a title, or the header),
// no field begun by a blank, and a name holding a comma one quoted field
// wherever it stands, first in its row or after other fields.
TEST_F(CliLocalSave, CsvFilesReadAsTablesOfEvenRows) {
  for (int dir = 0; dir < 5; ++dir)
    for (int file = 0; file < 40; ++file)
      ASSERT_TRUE(m_tree.File("data/" + std::string(dir == 0 ? "Smith, J" : "d" + std::to_string(dir)) + "/f" +
                                  std::to_string(file) + (file % 2 ? ", x.dat" : ".txt"),
                              100 * (file + 1)));
  ASSERT_TRUE(m_tree.File("data/Smith, J/say \"hi\".txt", 5000));
  const std::string report = m_tree.At("out/r.csv");
  const std::string summary = m_tree.At("out/s.csv");
  QvToolRun run = Save({"-host", "store, 7", "-title", "Weekly, all", "-save_csv_report", report, "-save_csv_summary",
                        summary});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Prints the rows of data read, after the checks.
  const char* const check = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8-sig"), strict=True))
width, data, names = None, 0, set()
for number, row in enumerate(rows, 1):
    assert not any(f.startswith(" ") for f in row), (number, row)
    names.update(row)
    if len(row) <= 1:
        width = None if row and row[0] else width
        continue
    if width is None:
        width = len(row)
    assert len(row) == width, (number, width, row)
    data += 1
assert set(sys.argv[2:]) <= names, names
print(data)
)";
  const struct {
    std::string path;
    std::string names;  // fields that must be read whole
  } files[] = {{report, "'store, 7' 'f39, x.dat' 'say \"hi\".txt' " + QvShellQuote(m_tree.At("data/Smith, J"))},
               {summary, "'store, 7'"}};
  for (const auto& [path, names] : files) {
    const QvShellRun read = QvShell("python3 -c " + QvShellQuote(check) + " " + QvShellQuote(path) + " " + names);
    EXPECT_EQ(read.code, 0) << path << "\n" << read.out << QvReadBytes(path);
    EXPECT_GT(atoi(read.out.c_str()), 20) << path << "\n" << read.out;
  }
}

TEST_F(CliLocalSave, ReportModes) {
  const struct {
    const char* mode;
    const char* section;
  } modes[] = {
      {"USERS", "Disk Space Usage Per User"},
      {"categories", "Disk Space Usage Per File Type"},
      {"Full", "Disk Space Usage Per Extension"},
  };
  for (const auto& one : modes) {
    const std::string path = m_tree.At(std::string("out/") + one.mode + ".pdf");
    QvToolRun run = Save({"-save_pdf_report", path, "-mode", one.mode});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(QvHas(QvParsedDocument("pdf", path), one.section)) << one.mode;
  }
}

// A chart's legend names its slices whole: a long one goes on over a second
// line beside the pie rather than being cut.
TEST_F(CliLocalSave, PdfLegendsNameTheirSlicesWhole) {
  ASSERT_TRUE(m_tree.File("sizes/medium", 150000) && m_tree.File("sizes/tiny", 10));
  const std::string path = m_tree.At("out/sizes.pdf");
  QvToolRun run = QvRunTool(m_home.Path(), {"-analyze", "-dir", m_tree.At("sizes"), "-save_pdf_summary", path},
                            QvFontLeakEnv());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string text = QvParsedDocument("pdf", path);
  // Read as one line of words: where the legend broke a name is no matter.
  std::string words;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f';
    if (!blank) words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  EXPECT_TRUE(QvHas(words, "Disk Space Usage Per File Size")) << words;
  EXPECT_TRUE(QvHas(words, "Medium-Sized Files (100 KB ... 10 MB)")) << words;
}

TEST_F(CliLocalSave, PackedOnlyWhereTheFormatAllows) {
  const struct {
    const char* option;
    const char* name;
    bool packed;
  } saves[] = {{"-save_html", "h.html", true},  {"-save_text", "t.txt", true},  {"-save_csv", "c.csv", true},
               {"-save_xml", "x.xml", true},    {"-save_json", "j.json", true}, {"-save_pdf", "p.pdf", false},
               {"-save_excel", "e.xlsx", false}, {"-save_report", "r.qvr", false}};
  std::vector<std::string> args = {"-compress"};
  for (const auto& one : saves) args.insert(args.end(), {one.option, m_tree.At(std::string("out/") + one.name)});
  QvToolRun run = Save(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const auto& one : saves) {
    const std::string path = m_tree.At(std::string("out/") + one.name) + (one.packed ? ".zip" : "");
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(QvHas(run.out, "Saved To:\n\n" + path + "\n")) << path;
    if (one.packed) {
      EXPECT_EQ(QvShell("unzip -tq " + QvShellQuote(path)).code, 0) << path;
    }
  }
}

TEST_F(CliLocalSave, FullDiskLeavesNoFile) {
  const std::string disk = m_tree.At("disk");
  std::filesystem::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no small file system here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  ASSERT_TRUE(QvWriteBytes(disk + "/filler", std::string(60 * 1024, 'f')));
  QvToolRun run = Save({"-save_html_report", disk + "/r.html", "-save_pdf_report", disk + "/r.pdf"});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(disk)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
  EXPECT_FALSE(QvHas(run.out, "Saved To"));
}

}  // namespace
