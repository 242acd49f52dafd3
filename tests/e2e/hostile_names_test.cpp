// Hostile names (bidirectional controls, terminal escapes, CR, TAB, bytes
// that are no UTF-8) at every door of the tool and the reports: a real
// server scans a real folder holding them and keeps commands named so; each
// listing, the runs over all commands, the share lists, the log and the
// text, HTML and PDF reports show them as their marks; the CSV file keeps
// the bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/hostile_names.h"
#include "common/make_tree.h"
#include "common/samba_fixture.h"
#include "e2e/cli_server.h"
#include "e2e/job_server.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

namespace {

// Shows a door's output where a check fails: the marks, not the bytes.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "<%02X>", c);
      out += hex;
    }
  }
  return out;
}

class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thousands of plain files beside one folder per name, each holding a
    // file named the same.
    ASSERT_TRUE(QvMakeTree(m_tree.At("bulk"), 20, 150));
    for (const QvHostileName& name : QvHostileNames())
      ASSERT_TRUE(m_tree.File(name.raw + "/" + name.raw + ".bin", 8192)) << name.label;
    // Names the server refuses today were stored by an older one.
    std::vector<QvSeedCommand> stored;
    for (const QvHostileName& name : QvHostileNames())
      if (!name.onWire) stored.push_back({"cmd " + name.raw, {m_tree.At(name.raw)}});
    ASSERT_TRUE(QvSeedCommands(stored, nullptr));
    ASSERT_TRUE(m_server.Start()) << m_server.Process().Output();
    auto admin = m_server.Login();
    ASSERT_NE(admin, nullptr);
    for (const QvHostileName& name : QvHostileNames())
      if (name.onWire) AddCommand(admin.get(), "cmd " + name.raw, m_tree.At(name.raw));
    AddCommand(admin.get(), "Tree", m_tree.Path());
  }

  static void AddCommand(KVX_QuorvellaInterface* admin, const std::string& name, const std::string& dir) {
    uint32_t id = 0;
    ASSERT_TRUE(admin->AddCommand(name.c_str(), &id)) << admin->GetRefusalReason();
    KVX_SizeCommand command(nullptr);
    ASSERT_TRUE(admin->GetCommand(id, &command));
    command.AddInputDir(dir.c_str());
    ASSERT_TRUE(admin->SetCommand(id, &command)) << admin->GetRefusalReason();
  }

  // Every name shows as its marks in text and nothing raw reaches it.
  static void ExpectMarks(const std::string& door, const std::string& text, const std::string& prefix = "") {
    SCOPED_TRACE(door);
    for (const QvHostileName& name : QvHostileNames()) {
      EXPECT_NE(text.find(prefix + name.shown), std::string::npos) << name.label << "\n" << Printable(text);
      EXPECT_EQ(text.find(name.raw), std::string::npos) << name.label << "\n" << Printable(text);
    }
    EXPECT_EQ(QvRawControlIn(text), "") << Printable(text);
  }

  AdminServer m_server;
  QvCliTree m_tree;
  QvTempHome m_toolHome;
};

TEST_F(HostileNames, EveryListingAndRunOverAllCommandsShowsTheMarks) {
  const QvAdminTool tool(m_server, m_toolHome.Path());
  const struct {
    const char* door;
    std::vector<std::string> args;
    const char* prefix;  // what stands before each name in the output
  } doors[] = {
      {"the scan's listing", {"-server_execute_command", "Tree"}, ""},
      {"the command listing", {"-server_show_commands"}, "cmd "},
      {"start all", {"-server_start_all_commands"}, "cmd "},
      {"stop all", {"-server_stop_all_commands"}, "cmd "},
      {"the report listing", {"-server_show_reports"}, "cmd "},
      {"delete all", {"-server_delete_all_commands"}, "cmd "},
  };
  for (const auto& door : doors) {
    // The runs of start all end before the next door lists them.
    if (std::string(door.door) == "stop all" || std::string(door.door) == "the report listing") {
      auto admin = m_server.Login();
      ASSERT_NE(admin, nullptr);
      QvWaitUntil([&] {
        uint32_t count = 0, busy = 0;
        if (!admin->GetCommandCount(&count)) return false;
        for (uint32_t index = 0; index < count; ++index) {
          uint32_t id = 0, status = 0;
          char name[1024] = "";
          if (!admin->GetCommandInfo(index, &id, name, &status)) return false;
          if (status == 11 || status == 12 || status == 14) ++busy;  // running, paused, pending
        }
        return busy == 0;
      });
    }
    const QvToolRun run = tool(door.args);
    ExpectMarks(door.door, run.out, door.prefix);
  }
  // Adding a command says its name back.
  for (const QvHostileName& name : QvHostileNames()) {
    if (!name.onWire) continue;
    const QvToolRun added = tool({"-server_add_command", "added " + name.raw, "-dir", m_tree.Path()});
    EXPECT_NE(added.out.find("added " + name.shown + " - command added."), std::string::npos) << Printable(added.out);
    EXPECT_EQ(QvRawControlIn(added.out), "") << Printable(added.out);
  }
  ExpectMarks("the server's log", m_server.Process().Output());
}

TEST_F(HostileNames, TextHtmlAndPdfReportsShowTheMarksAndCsvKeepsTheBytes) {
  const std::string base = m_tree.At("../" + std::filesystem::path(m_tree.Path()).filename().string());
  const QvToolRun saved = QvRunTool(m_toolHome.Path(),
                                    {"-analyze", "-dir", m_tree.Path(), "-save_text_report", base + ".txt",
                                     "-save_html_report", base + ".html", "-save_pdf_report", base + ".pdf",
                                     "-save_csv_report", base + ".csv", "-no_results"},
                                    QvFontLeakEnv());
  ASSERT_EQ(saved.exitCode, 0) << Printable(saved.out) << saved.err;

  // The documents' own line ends are CR LF.
  const auto lineEnds = [](std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
  };
  const std::string text = lineEnds(QvReadBytes(base + ".txt"));
  ExpectMarks("the text report", text);

  std::string html = lineEnds(QvReadBytes(base + ".html"));
  // The document's own indentation is tabs at the start of its lines.
  for (size_t at = html.find("\n\t"); at != std::string::npos; at = html.find("\n\t", at)) html.erase(at + 1, 1);
  ExpectMarks("the HTML report", html);
  // Each name cell stands apart from the text around it.
  EXPECT_NE(html.find("<bdi>bidi\\u202Egpj.exe</bdi>"), std::string::npos) << Printable(html);

  std::string pdfText;
  FILE* pipe = popen(("pdftotext -layout " + QvShellQuote(base + ".pdf") + " -").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (size_t n = 0; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) pdfText.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  for (char& c : pdfText)
    if (c == '\f') c = '\n';  // pdftotext's page breaks
  ExpectMarks("the PDF report", pdfText);

  const std::string csv = QvReadBytes(base + ".csv");
  for (const QvHostileName& name : QvHostileNames()) {
    if (name.raw.find('\r') != std::string::npos) continue;  // a quoted CSV cell, checked below
    EXPECT_NE(csv.find(name.raw), std::string::npos) << name.label << "\n" << Printable(csv);
  }
  EXPECT_NE(csv.find("\"row\roverwritten\""), std::string::npos) << Printable(csv);
  for (const char* extension : {".txt", ".html", ".pdf", ".csv"}) std::filesystem::remove(base + extension);
}

// A share host names its shares: the tool's lists of the shares it found
// and of those it analyses show the marks, as its warning lines do.
TEST(HostileShareNames, TheToolsShareListsShowTheMarks) {
  // The names a share's section and path can carry.
  std::vector<QvHostileName> shares;
  for (const QvHostileName& name : QvHostileNames())
    if (name.raw.find_first_of("]\r\xE9") == std::string::npos) shares.push_back(name);
  std::vector<std::string> raw;
  for (const QvHostileName& share : shares) raw.push_back(share.raw);
  QvSambaServer samba;
  if (!samba.Start(raw)) GTEST_SKIP() << samba.Reason();
  for (const std::string& name : raw) ASSERT_TRUE(QvMakeTree(samba.SharePath(name) + "/files", 2, 10));
  QvTempHome home;
  const QvToolRun run =
      QvRunTool(home.Path(), {"-analyze", "-server", "127.0.0.1:" + std::to_string(samba.Port()), "-no_results"});
  // Mounting the shares may not be allowed here: the lists come first.
  const std::string found = run.out.substr(0, run.out.find("Processing Network Shares:"));
  const size_t processing = run.out.find("Processing Network Shares:");
  const std::string processed = processing == std::string::npos ? "" : run.out.substr(processing);
  for (const QvHostileName& share : shares) {
    SCOPED_TRACE(share.label);
    const std::string line = "//127.0.0.1:" + std::to_string(samba.Port()) + "/" + share.shown + "\n";
    EXPECT_NE(found.find("\n" + line), std::string::npos) << Printable(run.out);
    EXPECT_NE(processed.find("\n" + line), std::string::npos) << Printable(run.out);
  }
  EXPECT_EQ(QvRawControlIn(run.out), "") << Printable(run.out);
}

}  // namespace
