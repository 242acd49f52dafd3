// Command files: the test command file imports with all it holds, an
// exported command reads back whole whatever its texts hold, and a bad file
// leaves the command as it was.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "common/profile_fixture.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "rule_sample.h"

namespace {

// Encodes the whole command as record bytes, so that two commands, or one command before and after
// an import, compare with a single EXPECT_EQ. The id and the last run travel in the object too, so
// commands that differ only there do not compare equal.
std::string Stored(KVX_SizeCommand& command) {
  KVX_ConfigObj object(KVX_KEY_COMMAND_OBJ);
  EXPECT_TRUE(command.Serialize(&object));
  std::string bytes;
  EXPECT_TRUE(object.EncodeRecord(&bytes));
  return bytes;
}

// The command gets an id and a last report before the import, and the test checks afterwards that
// both survived while the settings came from the file.
TEST(CommandXml, TestCommandFileImportsWithAllItHolds) {
  KVX_SizeCommand command(nullptr);
  // 4 and 77 are not the 4294967295 a new command starts with, so an import that reset either
  // field would show.
  command.SetId(4);
  command.SetLastReportId(77);
  std::string file = std::string(QV_TEST_SOURCE_DIR) + "/data/quorvella_test_command.xml";
  ASSERT_TRUE(command.ImportXml(nullptr, file.c_str()));
  EXPECT_STREQ(command.GetName(), "Quorvella Test Command");
  ASSERT_EQ(command.GetInputs()->Count(), 2u);
  EXPECT_STREQ(command.GetInputs()->GetHead()->GetName(), "/srv/test/first");
  EXPECT_STREQ(command.GetInputs()->GetTail()->GetName(), "/srv/test/second dir");
  EXPECT_EQ(command.GetInputs()->GetTail()->GetPayload(), KVX_INPUT_DIRECTORY);
  EXPECT_EQ(command.GetDirScanMode(), 1u);
  EXPECT_EQ(command.GetMaxScanThreads(), 8u);
  EXPECT_EQ(command.GetShowUsers(), 1);
  // The file defines the command; identity and last run stay.
  EXPECT_EQ(command.GetId(), 4u);
  EXPECT_EQ(command.GetLastReportId(), 77u);
}

// Builds a command with settings in each of its parts, writes it out and imports the file into a
// fresh command. Comparing stored bytes covers the settings without one check per getter, so a
// setting that is lost or altered on the way fails the test.
TEST(CommandXml, ExportedCommandReadsBackWhole) {
  QvTempHome home;
  // Holds all five characters that XML reserves in text and attributes, so a text written without
  // escaping would break the file or read back changed.
  const char* hostile = "a&b<c>d'e\"f";
  KVX_SizeCommand command(nullptr);
  command.SetName(hostile);
  command.SetShortcut("Ctrl+<");
  command.SetDeleteCommandAfterFinish(1);
  command.AddInputDir("/data/&<>'\"");
  command.AddInput(KVX_INPUT_FILE, "/data/file \"x\".log");
  command.AddExcludeDir("/data/<cache>");
  command.SetDirScanMode(1);
  command.SetMaxScanThreads(3);
  command.SetSortingMode(2);
  command.SetDscMode(1);
  // The mode must come before the delay, because SetPerfMode overwrites both delays. Mode 1 sets
  // them to 1 and 1, then the next line raises the file delay to 9 and the block delay stays 1. In
  // the other order the 9 would be lost.
  command.SetPerfMode(1);
  command.SetFileDelay(9);
  command.SetFilesPerDir(20);
  command.SetReportLevels(5);
  command.SetReportHistory(8);
  command.SetReportTitle(hostile);
  command.SetSaveReport(1);
  command.SetSaveReportFormat(6);
  command.SetSaveReportMode(1);
  command.SetSaveReportFile("/out/r&r.pdf");
  command.SetSendReport(1);
  command.SetSendReportFormat(2);
  command.SetSendReportMode(5);
  command.SetSendReportAddress("a@b.test");
  command.GetSendReportOptions()->SetSubject(hostile);
  command.GetSendReportOptions()->SetFlags(64);
  command.SetHostName("host<1>");
  command.SetExportLevels(2);
  command.SetExportPerLevel(15);
  command.GetActionList()->SetActionsMode(1);
  KVX_SizeAction* action = nullptr;
  ASSERT_TRUE(command.GetActionList()->AddAction(&action));
  action->SetCondMode(1);
  action->SetCondDir("/data/'q'");
  action->SetCondType(2);
  action->SetCondValue(500);
  action->SetCondUnits(2);
  action->SetActionType(0);
  action->SetActionValue("x@y.test & z@y.test");
  QvFillSampleRules(command.GetSearchRules());

  std::string file = home.File("command.xml");
  ASSERT_TRUE(command.ExportXml(nullptr, file.c_str()));
  KVX_SizeCommand imported(nullptr);
  ASSERT_TRUE(imported.ImportXml(nullptr, file.c_str()));
  // What a command file does not carry: the id and the last run.
  EXPECT_EQ(QvRulesText(imported.GetSearchRules()), QvRulesText(command.GetSearchRules()));
  // The bytes include the id and the last run, which the file lacks. They still match because
  // neither command was given any, so both hold the default 4294967295.
  EXPECT_EQ(Stored(imported), Stored(command));

  // A file without rules defines a command without them.
  KVX_SizeCommand plain(nullptr);
  plain.SetName("Plain");
  ASSERT_TRUE(plain.ExportXml(nullptr, file.c_str()));
  // The command still holds the sample rules of the first import, so a count of 0 shows that an
  // import replaces the rules and does not add to them.
  ASSERT_TRUE(imported.ImportXml(nullptr, file.c_str()));
  EXPECT_EQ(imported.GetSearchRules()->GetRuleCount(), 0u);
}

// One command goes through all the rows, so anything a refused file left behind would show at
// once. Each row carries the name X, one of them through an entity, so a file applied in part
// would likely replace "Original".
TEST(CommandXml, BadFilesLeaveTheCommandUnchanged) {
  QvTempHome home;
  KVX_SizeCommand command(nullptr);
  command.SetName("Original");
  command.AddInputDir("/original");
  QvFillSampleRules(command.GetSearchRules());
  // Taken after the name, folder and rules are set, so a refused import that cleared any of them
  // is caught as well as one that added something.
  const std::string before = Stored(command);
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"malformed", "<analyze name='X'><directories>"},
      {"another root", "<copy name='X'/>"},
      {"bad number", "<analyze name='X'><scanners mode='0'>many</scanners></analyze>"},
      {"scan mode out of range", "<analyze name='X'><scanners mode='5'>2</scanners></analyze>"},
      {"bad flag", "<analyze name='X'><show-users>maybe</show-users></analyze>"},
      {"empty directory", "<analyze name='X'><directories><directory/></directories></analyze>"},
      {"declaration", "<!DOCTYPE analyze [<!ENTITY n 'X'>]><analyze name='&n;'/>"},
      {"bad operator", "<analyze name='X'><rules logic='AND'><rule type='7' op='XX'><value>1</value></rule>"
                       "</rules></analyze>"},
      {"unknown rule type", "<analyze name='X'><rules logic='OR'><rule type='19' op='EQ'/></rules></analyze>"},
      {"two rule lists", "<analyze name='X'><rules logic='OR'/><rules logic='AND'/></analyze>"},
  };
  for (const auto& c : cases) {
    std::string file = home.File("bad.xml");
    ASSERT_TRUE(QvWriteBytes(file, c.text));
    EXPECT_FALSE(command.ImportXml(nullptr, file.c_str())) << c.what;
    EXPECT_EQ(Stored(command), before) << c.what;
  }
  // Nothing was written under this name, so the import fails on reading the file and not on its
  // content.
  EXPECT_FALSE(command.ImportXml(nullptr, home.File("missing.xml").c_str()));
  EXPECT_EQ(Stored(command), before);
}

// A command file is judged before anything opens it: another user's link
// is refused as his (even to a file), a device is refused as a device, and
// neither is opened (a device's open may start what its driver does). Root's
// own link, and a user's link in his own folder to his own file, still read.
TEST(CommandXml, CommandFileIsJudgedBeforeAnythingOpensIt) {
  // Both mknod for a device and giving files to another user need privileges, so without root the
  // test is skipped and does not fail.
  if (geteuid() != 0) GTEST_SKIP() << "makes a device and another user's links: needs root";
  constexpr uid_t kNobody = 65534;
  QvTempHome home;
  const std::string shared = home.File("shared");
  const std::string own = home.File("nobody");
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  // mkdir filters its mode through the umask: with 022, 01777 becomes 01755. chmod sets the mode
  // exactly, giving a folder that all users may write to, with the sticky bit, as /tmp has.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
  const std::string device = home.File("null");
  // Device 1, 3 is the Linux null device, so an import that did open it would do no harm and would
  // only be noticed by the watch below.
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const std::string good = home.File("good.xml");
  ASSERT_TRUE(QvWriteBytes(good, "<analyze name='Linked'><directories><directory>/srv</directory></directories>"
                                 "</analyze>"));
  const std::string hisFile = own + "/his.xml";
  ASSERT_TRUE(QvWriteBytes(hisFile, "<analyze name='His'/>"));
  ASSERT_EQ(chown(hisFile.c_str(), kNobody, kNobody), 0);
  // Uses lchown because chown would follow the link and change the owner of its target, while
  // these cases depend on who owns the link itself. Returns false if either step fails.
  auto link = [](const std::string& target, const std::string& at, uid_t owner) {
    return symlink(target.c_str(), at.c_str()) == 0 && lchown(at.c_str(), owner, owner) == 0;
  };
  ASSERT_TRUE(link(device, shared + "/his-device.xml", kNobody));
  ASSERT_TRUE(link(good, shared + "/his-file.xml", kNobody));
  ASSERT_TRUE(link(device, shared + "/root-device.xml", 0));
  ASSERT_TRUE(link(good, shared + "/root-file.xml", 0));
  ASSERT_TRUE(link(hisFile, own + "/his-own.xml", kNobody));
  // Non-blocking, because the expected outcome is that no event ever comes: a blocking read at the
  // end would then wait forever.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch sits on the device itself and not on a path, so an open through either of the links
  // to it is counted too. It is placed before the first import.
  ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
  // The two refusals differ by who made the link. The other user's link is refused for itself,
  // whatever it points to, while root's link is followed and its target judged, so the same device
  // gives two reasons.
  const struct {
    std::string file;
    const char* name;  // the command's name once read, "" when refused
    const char* why;
  } cases[] = {
      {shared + "/his-device.xml", "", "it is a link that another user made; it is not followed"},
      {shared + "/his-file.xml", "", "it is a link that another user made; it is not followed"},
      {shared + "/root-device.xml", "", "it is a device, not a regular file"},
      {device, "", "it is a device, not a regular file"},
      {shared + "/root-file.xml", "Linked", ""},
      {own + "/his-own.xml", "His", ""},
  };
  for (const auto& c : cases) {
    KVX_SizeCommand command(nullptr);
    command.SetName("Before");
    std::string why;
    // A refused file must give its reason and an accepted one must leave the reason empty, so both
    // the result and the text are compared in each row.
    EXPECT_EQ(command.ImportXml(nullptr, c.file.c_str(), &why), c.name[0] != 0 ? 1 : 0) << c.file;
    EXPECT_EQ(why, c.why) << c.file;
    EXPECT_STREQ(command.GetName(), c.name[0] != 0 ? c.name : "Before") << c.file;
  }
  char events[4096];
  // With no event queued the read fails and returns -1. A single open of the device would make it
  // return a positive byte count.
  EXPECT_LT(read(watch, events, sizeof(events)), 0) << "the device was opened";
  close(watch);
}

// Every text of a command file fills a record of its own size: at that size
// (letters of one, three and four bytes) it is taken whole; one byte past,
// or a letter crossing it, the file is refused with the text's name and
// limit, and the command stays as it was (a cut title, address or folder
// would be another one).
TEST(CommandXml, TextsAreTakenWholeToTheirRecordsOrRefusedByName) {
  QvTempHome home;
  // Repeats a whole string, since the std::string fill constructor takes one char and cannot
  // repeat a letter of several bytes.
  auto repeat = [](const std::string& letter, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letter;
    return text;
  };
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  // The name is the exact wording the refusal message begins with, and the limit counts bytes, not
  // letters.
  struct Text {
    const char* name;
    size_t limit;
    std::function<void(KVX_SizeCommand&, const std::string&)> set;
    std::function<std::string(KVX_SizeCommand&)> get;
  };
  // Reaches the first action of the command, so an action must have been added before a setter or
  // getter that uses it runs.
  auto action = [](KVX_SizeCommand& c) { return c.GetActionList()->GetHead()->GetPayload(); };
  const Text texts[] = {
      {"The command name", 259, [](KVX_SizeCommand& c, const std::string& v) { c.SetName(v.c_str()); },
       [](KVX_SizeCommand& c) { return std::string(c.GetName()); }},
      {"The shortcut", 259, [](KVX_SizeCommand& c, const std::string& v) { c.SetShortcut(v.c_str()); },
       [](KVX_SizeCommand& c) { return std::string(c.GetShortcut()); }},
      {"The report title", 259, [](KVX_SizeCommand& c, const std::string& v) { c.SetReportTitle(v.c_str()); },
       [](KVX_SizeCommand& c) { return std::string(c.GetReportTitle()); }},
      {"The report file path", 4095, [](KVX_SizeCommand& c, const std::string& v) { c.SetSaveReportFile(v.c_str()); },
       [](KVX_SizeCommand& c) { return std::string(c.GetSaveReportFile()); }},
      {"The e-mail address", 259,
       [](KVX_SizeCommand& c, const std::string& v) { c.SetSendReportAddress(v.c_str()); },
       [](KVX_SizeCommand& c) { return std::string(c.GetSendReportAddress()); }},
      {"The host name", 259, [](KVX_SizeCommand& c, const std::string& v) { c.SetHostName(v.c_str()); },
       [](KVX_SizeCommand& c) { return std::string(c.GetHostName()); }},
      {"The subject", 259,
       [](KVX_SizeCommand& c, const std::string& v) { c.GetSendReportOptions()->SetSubject(v.c_str()); },
       [](KVX_SizeCommand& c) { return std::string(c.GetSendReportOptions()->GetSubject()); }},
      {"The directory to evaluate", 4095,
       [action](KVX_SizeCommand& c, const std::string& v) { action(c)->SetCondDir(v.c_str()); },
       [action](KVX_SizeCommand& c) { return std::string(action(c)->GetCondDir()); }},
      {"The action value", 4095,
       [action](KVX_SizeCommand& c, const std::string& v) { action(c)->SetActionValue(v.c_str()); },
       [action](KVX_SizeCommand& c) { return std::string(action(c)->GetActionValue()); }},
  };
  for (const Text& text : texts) {
    // Each filler letter differs from the command's other texts, so the
    // edit below finds this text alone.
    const size_t threes = (text.limit - 1) / 3;
    // Three texts of exactly the limit. For 259: 259 letters of one byte; 1 of one byte and 86 of
    // three (1 + 258); 3 of one byte and 64 of four (3 + 256).
    const std::string at[] = {repeat("q", text.limit), repeat("q", text.limit - 3 * threes) + repeat(euro, threes),
                              repeat("q", text.limit % 4) + repeat(smile, text.limit / 4)};
    // The first is one byte too long. In the others the last letter starts within the limit and
    // ends beyond it: for 259, 258 + 3 and 257 + 4 bytes both make 261.
    const std::string past[] = {repeat("q", text.limit + 1), repeat("q", text.limit - 1) + euro,
                                repeat("q", text.limit - 2) + smile};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(text.name) + " row " + std::to_string(i));
      ASSERT_EQ(at[i].size(), text.limit);
      KVX_SizeCommand command(nullptr);
      command.SetName("Texts");
      command.AddInputDir("/data");
      KVX_SizeAction* added = nullptr;
      ASSERT_TRUE(command.GetActionList()->AddAction(&added));
      added->SetActionType(8);
      text.set(command, at[i]);
      // Makes sure the setter kept the whole text. Otherwise a text cut here would be exported
      // short and the failure would point at the import.
      ASSERT_EQ(text.get(command), at[i]);
      const std::string file = home.File("texts.xml");
      ASSERT_TRUE(command.ExportXml(nullptr, file.c_str()));
      KVX_SizeCommand imported(nullptr);
      std::string why;
      ASSERT_TRUE(imported.ImportXml(nullptr, file.c_str(), &why)) << why;
      EXPECT_EQ(text.get(imported), at[i]);

      const std::string xml = QvReadBytes(file);
      // The edit below needs the text to stand in the file literally. These letters need no
      // escaping, and replacing at npos would throw, so the search is asserted first.
      ASSERT_NE(xml.find(at[i]), std::string::npos);
      std::string edited = xml;
      edited.replace(edited.find(at[i]), at[i].size(), past[i]);
      ASSERT_TRUE(QvWriteBytes(file, edited));
      // Taken after the good import, so the command already holds the text at its full size. A
      // refused import that stored a cut text or reset the command would change these bytes.
      const std::string before = Stored(imported);
      EXPECT_FALSE(imported.ImportXml(nullptr, file.c_str(), &why));
      // The message groups thousands, which std::to_string does not, so 4095 is spelled out as
      // "4,095" and 259 is converted as it is.
      EXPECT_EQ(why, std::string(text.name) + " is too long: at most " +
                         (text.limit == 4095 ? std::string("4,095") : std::to_string(text.limit)) + " bytes.");
      EXPECT_EQ(Stored(imported), before);
    }
  }
}

}  // namespace
