// Server and share list reports: every format parses back with the rows it
// was given, texts escaped or quoted, and a failed save leaves no file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libtrestle/net/KVX_NetEnumReporter.h"
#include "libtrestle/net/KVX_NetEnumServer.h"

// fontconfig parses its configuration once per process and keeps it where
// the leak check cannot see it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Runs a command through the shell and collects its stdout and stderr, so a failing assertion can
// print what the tool said. The result is the wait status from pclose(), which is 0 only for a
// clean exit, or -1 if no pipe could be opened.
int Shell(const std::string& command, std::string* output) {
  output->clear();
  // The redirection is appended to the command text, so in a pipeline it covers the last command
  // only.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, n);
  return pclose(pipe);
}

// Binary mode keeps "\r\n" as written, which the CSV comparison relies on. A file that cannot be
// opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test two servers: "files", which answered and has two measured shares, and "gone",
// which did not answer and has no shares.
class NetEnumReports : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* ok = new KVX_NetEnumServer();
    ok->SetHostName("files");
    // Holds characters that markup must escape (<, > and &) as well as the quotes and comma that
    // matter to CSV.
    ok->SetComment("a <b> & \"c\", d");
    ok->SetStatus(1);
    for (const char* name : {"data", "docs"}) {
      auto* share = new KVX_NetEnumShare();
      share->m_path = std::string("//files/") + name;
      share->m_comment = "x,<y>";
      share->m_measured = 1;
      // With 250 of 1000 free, each share has 750 used and 25 % free; the server row adds both
      // shares up to 2000, 1500 and 500.
      share->m_totalSpace = 1000;
      share->m_freeSpace = 250;
      ok->GetShareList()->AddItemToTail(share, share->m_path.c_str());
    }
    auto* dead = new KVX_NetEnumServer();
    dead->SetHostName("gone");
    dead->SetStatus(5);
    m_servers.AddItemToTail(ok, "files");
    m_servers.AddItemToTail(dead, "gone");
  }
  void TearDown() override {
    // Only the servers are destroyed here. The list items stay in place, so GetNext() still works
    // on an item whose server is gone.
    for (auto* item = m_servers.GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  }
  int Save(bool shares, uint32_t format, const std::string& path) {
    KVX_NetEnumReporter reporter(nullptr, nullptr);
    return shares ? reporter.SaveShareList(&m_servers, format, path.c_str())
                  : reporter.SaveServerList(&m_servers, format, path.c_str());
  }
  QvTempHome m_home;
  KVX_List<KVX_NetEnumServer*> m_servers;
};

TEST_F(NetEnumReports, HtmlEscapesAndParses) {
  const std::string path = m_home.File("servers.html");
  ASSERT_EQ(Save(false, KVX_NETREPORT_HTML, path), 1);
  std::string out;
  EXPECT_EQ(Shell("xmllint --html --noout '" + path + "'", &out), 0) << out;
  const std::string html = ReadAll(path);
  EXPECT_NE(html.find("a &lt;b&gt; &amp; "), std::string::npos) << html;
  // The report must not use this tag in its own markup either, or the search could not tell it
  // from an unescaped comment.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("#FFE0E0;font-weight:bold"), std::string::npos);  // the server without answer
  EXPECT_NE(html.find("#F0FFF0\""), std::string::npos);
  EXPECT_EQ(m_home.List(), std::vector<std::string>{"servers.html"});  // no temporary left
}

TEST_F(NetEnumReports, CsvQuotesTextsAndKeepsNumbers) {
  const std::string path = m_home.File("shares.csv");
  ASSERT_EQ(Save(true, KVX_NETREPORT_CSV, path), 1);
  // Compares the whole file, so the column order, the CRLF line ends, the quoted texts and the
  // bare numbers are all fixed by this test.
  EXPECT_EQ(ReadAll(path),
            "\"Share\",\"Server\",\"Comment\",\"Selected\",\"Total\",\"Used\",\"Free\",\"Free (%)\"\r\n"
            "\"//files/data\",\"files\",\"x,<y>\",\"Yes\",1000,750,250,25\r\n"
            "\"//files/docs\",\"files\",\"x,<y>\",\"Yes\",1000,750,250,25\r\n");
  // Saves over the share report of the same name, so an existing file must be replaced and not
  // refused.
  ASSERT_EQ(Save(false, KVX_NETREPORT_CSV, path), 1);
  const std::string servers = ReadAll(path);
  // Quotes inside a text are doubled. The sums cover both shares, and the percentage comes from
  // them: 500 of 2000 is 25.
  EXPECT_NE(servers.find("\"files\",\"Listed\",\"a <b> & \"\"c\"\", d\",2,2,2000,1500,500,25\r\n"),
            std::string::npos)
      << servers;
  // A server without shares has a total of 0, and its percentage must come out as 0 instead of a
  // division by zero.
  EXPECT_NE(servers.find("\"gone\",\"No Answer\",\"\",0,0,0,0,0,0\r\n"), std::string::npos) << servers;
}

// Names and comments are what the listed servers say of themselves: none
// becomes a formula in a spreadsheet, blanks before its sign or not.
TEST_F(NetEnumReports, CsvCellsAreNoFormulas) {
  m_servers.GetHead()->GetPayload()->SetComment(" =HYPERLINK(\"x\")");
  KVX_NetEnumShare* share = m_servers.GetHead()->GetPayload()->GetShareList()->GetHead()->GetPayload();
  share->m_path = "@SUM(A1)";
  share->m_comment = "+1+cmd";
  const std::string path = m_home.File("net.csv");
  ASSERT_EQ(Save(false, KVX_NETREPORT_CSV, path), 1);
  // The apostrophe goes in front of the blank, and the blank itself is kept.
  EXPECT_NE(ReadAll(path).find("\"' =HYPERLINK(\"\"x\"\")\""), std::string::npos) << ReadAll(path);
  ASSERT_EQ(Save(true, KVX_NETREPORT_CSV, path), 1);
  // "files" starts with no formula sign and stays without an apostrophe.
  EXPECT_NE(ReadAll(path).find("\"'@SUM(A1)\",\"files\",\"'+1+cmd\""), std::string::npos) << ReadAll(path);
}

TEST_F(NetEnumReports, TextPdfAndWorkbookReadBack) {
  std::string out;
  const std::string text = m_home.File("servers.txt");
  ASSERT_EQ(Save(false, KVX_NETREPORT_TEXT, text), 1);
  EXPECT_NE(ReadAll(text).find("gone"), std::string::npos);

  const std::string pdf = m_home.File("shares.pdf");
  ASSERT_EQ(Save(true, KVX_NETREPORT_PDF, pdf), 1);
  // The final "-" sends the extracted text to stdout, where Shell() picks it up.
  ASSERT_EQ(Shell("pdftotext -layout '" + pdf + "' -", &out), 0) << out;
  EXPECT_NE(out.find("Network Shares Report"), std::string::npos) << out;
  EXPECT_NE(out.find("//files/docs"), std::string::npos) << out;

  const std::string xlsx = m_home.File("servers.xlsx");
  ASSERT_EQ(Save(false, KVX_NETREPORT_EXCEL, xlsx), 1);
  const std::string dir = m_home.File("x");
  ASSERT_EQ(Shell("unzip -q -o '" + xlsx + "' -d '" + dir + "'", &out), 0) << out;
  // A workbook is a zip of XML parts, and each part with an .xml name must be well formed.
  EXPECT_EQ(Shell("cd '" + dir + "' && find . -name '*.xml' | xargs xmllint --noout", &out), 0) << out;
  const std::string strings = ReadAll(dir + "/xl/sharedStrings.xml");
  // Quotes may stand unescaped in XML text, so only <, > and & change here.
  EXPECT_NE(strings.find("a &lt;b&gt; &amp; \"c\", d"), std::string::npos) << strings;
  const std::string styles = ReadAll(dir + "/xl/styles.xml");
  // The same two row colours as in the HTML report, with an opaque alpha byte FF in front.
  for (const char* fill : {"FFF0FFF0", "FFFFE0E0"}) EXPECT_NE(styles.find(fill), std::string::npos) << fill;
}

TEST_F(NetEnumReports, FailedSaveLeavesNothing) {
  EXPECT_EQ(Save(false, 3, m_home.File("servers.doc")), 0);            // no such format
  EXPECT_EQ(Save(false, KVX_NETREPORT_CSV, m_home.File("no/x.csv")), 0);  // no such folder
  EXPECT_EQ(Save(false, KVX_NETREPORT_PDF, m_home.File("no/x.pdf")), 0);
  // Neither a partial report nor a temporary file may remain after the three refusals.
  EXPECT_TRUE(m_home.List().empty());
}

}  // namespace
