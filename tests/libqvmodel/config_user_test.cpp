// The user profile: every setting survives the profile file and the wire
// form, secrets stay sealed and unreported, the options dialog's mask
// changes only its parts, damaged profiles are kept aside, hostile objects
// fall back to defaults, and the lookups and advanced options behave.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/profile_fixture.h"
#include "common/stored_rules.h"
#include "libplinth/KVX_QvxFile.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigTexts.h"
#include "libqvmodel/config/KVP_MgmConfigUser.h"
#include "libqvmodel/config/KVX_ClsConfigUser.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/jobs/KVX_SpaceMonAction.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "rule_sample.h"

namespace {

using Config = KVX_SizeConfigUser;

// These passwords are shared by the setters, the checks and the searches for leaks. Each differs
// from the others, so a leak can be traced to its setting.
constexpr char kSharePassword[] = "share-s3cret";
constexpr char kDiskPassword[] = "disk-s3cret";
constexpr char kUserPassword[] = "user-s3cret";
// How a stored user password begins. It is a one-way verifier, so tests can look for this prefix
// or check a password against it, but cannot read the password back.
constexpr char kVerifierPrefix[] = "pbkdf2-sha256$";

std::string RulesText(KVX_SearchRuleList* list) { return QvRulesText(list); }

// Builds the sample rules in a list of their own and returns their text. Rule lists are compared
// through this text, which avoids walking two trees side by side.
std::string SampleRulesText() {
  KVX_SearchRuleList rules(nullptr);
  QvFillSampleRules(&rules);
  return QvRulesText(&rules);
}

// One setting of the user profile with its setter and its check. A row with survivesSave false is
// checked after the wire form and skipped after the file.
struct Setting {
  const char* name;
  std::function<void(Config&)> set;
  std::function<void(Config&)> check;
  bool survivesSave;  // SaveConfig stamps the save time and version itself
};

// As the value appears in both lambdas it must be a constant expression without side effects. The
// last member is true because a plain setting comes back from the file unchanged.
#define QV_TEXT(Name, value) \
  Setting { #Name, [](Config& c) { c.Set##Name(value); }, [](Config& c) { EXPECT_STREQ(c.Get##Name(), value) << #Name; }, true }
#define QV_NUM(Name, value) \
  Setting { #Name, [](Config& c) { c.Set##Name(value); }, [](Config& c) { EXPECT_EQ(c.Get##Name(), value) << #Name; }, true }

// Every accessor pair, each set away from its default to a value of its own.
std::vector<Setting> AllSettings() {
  // A new accessor pair needs a row here, or its loss in the file or the wire form goes unnoticed.
  // Give it a value that differs from its default; otherwise the row passes even when the setting
  // is not stored at all.
  return {
      QV_NUM(FirstStart, 0),
      QV_NUM(StartCount, 7u),
      Setting{"SaveTime", [](Config& c) { c.SetSaveTime(123456789ull); },
              [](Config& c) { EXPECT_EQ(c.GetSaveTime(), 123456789ull); }, false},
      Setting{"SavedProductVersion", [](Config& c) { c.GetSavedProductVersion("1.2.3"); },
              [](Config& c) { EXPECT_STREQ(c.GetSavedProductVersion(), "1.2.3"); }, false},
      QV_NUM(MaxLogMessage, 901u),
      QV_NUM(ErrorMode, 2u),
      QV_NUM(DebugLevel, 5u),
      QV_NUM(CheckFreeMemory, 1),
      QV_NUM(MinFreeMemory, 777u),
      QV_NUM(CheckDiskSpace, 1),
      QV_NUM(MinDiskSpace, 2049u),
      QV_NUM(MaxTotalErrors, 33u),
      QV_NUM(MaxConsErrors, 44u),
      QV_NUM(MaxBatchTasks, 9u),
      QV_NUM(MaxActiveTasks, 6u),
      QV_NUM(ConnectMode, 3u),
      QV_TEXT(ProxyServer, "proxy.example.test"),
      QV_NUM(ProxyPort, static_cast<uint16_t>(3128)),
      QV_TEXT(DefaultFont, "Liberation Serif"),
      QV_TEXT(CaptionFont, "Liberation Sans"),
      QV_NUM(EnableEmail, 1),
      QV_TEXT(EmailServer, "smtp.example.test"),
      QV_NUM(EmailServerPort, static_cast<uint16_t>(587)),
      QV_TEXT(EmailAccount, "mailer"),
      QV_TEXT(EmailPassword, "mail-s3cret-\xC3\xA9"),
      QV_TEXT(EmailAddress, "quorvella@example.test"),
      QV_NUM(EmailConnectMode, 2u),
      QV_NUM(EmailSecureConnect, 1),
      QV_NUM(EmailLogin, 1),
      QV_NUM(EnableOdbc, 1),
      QV_TEXT(OdbcDataSource, "QvReports"),
      QV_TEXT(OdbcUser, "odbc-user"),
      QV_TEXT(OdbcPassword, "odbc-s3cret"),
      QV_NUM(MaxReportFiles, 55u),
      QV_NUM(MaxReportsInDatabase, 66u),
      QV_NUM(MaxExcelLevels, 4u),
      QV_NUM(MaxExcelLevelItems, 78u),
      QV_NUM(CsvReportsDelimiter, static_cast<uint32_t>(';')),
      QV_NUM(ReportsDateFormat, 2u),
      QV_NUM(TotalTasks, 88u),
      QV_NUM(TotalFiles, 99999u),
      QV_NUM(TotalSpace, 1ull << 40),
      QV_NUM(DiskSpaceError, 3u),
      QV_NUM(DiskSpaceWarning, 15u),
      QV_NUM(SaveErrorLog, 1),
      QV_TEXT(ErrorLogDirectory, "/var/log/qv/errors"),
      QV_NUM(SaveTaskLog, 1),
      QV_TEXT(TaskLogDirectory, "/var/log/qv/tasks"),
      QV_NUM(SaveMessageLog, 1),
      QV_TEXT(MessageLogDirectory, "/var/log/qv/messages"),
      QV_NUM(SendErrorNotifications, 1),
      QV_TEXT(ErrorNotificationsAddress, "errors@example.test"),
      QV_NUM(SendStatusNotifications, 1),
      QV_TEXT(StatusNotificationsAddress, "status@example.test"),
      QV_NUM(SendStatusReports, 1),
      QV_NUM(StatusReportsInterval, 12u),
      QV_TEXT(StatusReportsAddress, "reports@example.test"),
      QV_TEXT(GuiGeometry, "10,20,800,600"),
      QV_NUM(LayoutId, 3u),
      QV_NUM(LastCatMode, 4u),
      QV_NUM(LastRepFormat, 6u),
      QV_NUM(LastRepMode, 5u),
      QV_NUM(ChartTextColor, 0x010203u),
      QV_NUM(ChartLineColor, 0x040506u),
      QV_NUM(ChartFillColor, 0x070809u),
      QV_NUM(ChartGridColor, 0x0A0B0Cu),
      QV_NUM(ChartBorderColor, 0x0D0E0Fu),
      QV_NUM(ChartBackgroundColor, 0x101112u),
      QV_NUM(SearchColumns, 0x1Fu),
      QV_NUM(CurrentCommandId, 42u),
      QV_TEXT(ServerUserName, "admin <&> \"q\""),
      QV_TEXT(ServerPassword, "server-s3cret"),
      QV_NUM(ServerControlPort, static_cast<uint16_t>(65535)),
      QV_NUM(ServerLogonMode, 2u),
      QV_NUM(EnableOsLogon, 1),
      QV_NUM(WebAccessPort, static_cast<uint16_t>(9001)),
      QV_NUM(EnableWebServer, 0),  // the default is on
      QV_TEXT(ConnectHostName, "server.example.test"),
      QV_TEXT(ConnectUserName, "operator"),
      QV_TEXT(ConnectPassword, "connect-s3cret"),
      QV_NUM(ConnectControlPort, static_cast<uint16_t>(9002)),
      QV_TEXT(ReportsDirectory, "/srv/quorvella/reports"),
      Setting{"LogOptions",
              [](Config& c) {
                // Each of the three log options gets a different field, so options read back into
                // the wrong object are noticed as well as lost ones.
                c.GetErrorLogOptions()->SetMode(1);
                c.GetTaskLogOptions()->SetFormat(2);
                c.GetMessageLogOptions()->SetHistory(365);
              },
              [](Config& c) {
                EXPECT_EQ(c.GetErrorLogOptions()->GetMode(), 1u);
                EXPECT_EQ(c.GetTaskLogOptions()->GetFormat(), 2u);
                EXPECT_EQ(c.GetMessageLogOptions()->GetHistory(), 365u);
              },
              true},
      Setting{"EmailOptions",
              [](Config& c) {
                c.GetErrorNotificationsOptions()->SetSubject("Errors");
                c.GetStatusNotificationsOptions()->SetFlags(64);
                c.GetStatusReportsOptions()->SetFormat(6);
                // 0x41 sets bits 0 and 6, so format 6 chosen above is one of the supported ones.
                c.GetStatusReportsOptions()->SetSupportedFormats(0x41);
              },
              [](Config& c) {
                EXPECT_STREQ(c.GetErrorNotificationsOptions()->GetSubject(), "Errors");
                EXPECT_EQ(c.GetStatusNotificationsOptions()->GetFlags(), 64u);
                EXPECT_EQ(c.GetStatusReportsOptions()->GetFormat(), 6u);
                EXPECT_EQ(c.GetStatusReportsOptions()->GetSupportedFormats(), 0x41u);
              },
              true},
      Setting{"Embedded",
              [](Config& c) {
                // From here on come the lists and objects inside the profile. This row adds
                // entries each time it runs, and its check expects exact counts, so it must run
                // once on a profile that has none of them yet.
                c.AddKeyboardShortcut(1, "F5");
                c.AddKeyboardShortcut(22, "Ctrl+Q");
                c.SetAdvancedOption("Start Minimized", 1);
                c.SetAdvancedOption("Show Main Toolbar", 0);
                // The module is handed to the list and not deleted here; the disk, the share and
                // the commands below are handed over in the same way.
                auto* module = new KVX_ClsModuleInfo();
                module->SetModuleName("Extensions");
                module->SetMode(1);
                c.GetPluginList()->AddModule(module);
                // An excluded folder is stored as the name of a field with an empty value.
                c.GetExcludeDirs()->AddField("/proc", "", 0);
                c.GetExcludeDirs()->AddField("/sys", "", 0);
                // The field's name is the description and its value the tag's number, so the
                // lookup by number has to search the values.
                c.GetExifTags()->AddField("Custom Tag", 60000u, 0);
                QvFillSampleRules(c.GetRules());
                c.GetInputStats()->SetTotalTasks(3);
                c.GetInputStats()->SetTotalFiles(4000);
                // The user is added with a clear password; the check below expects to find a
                // verifier in its place.
                c.GetUserList()->AddUser("ann", kUserPassword, 64, nullptr);
                auto* disk = new KVX_NetDisk();
                disk->SetShareName("//h/disk");
                disk->SetUseCustomLogin(1);
                disk->SetPassword(kDiskPassword);
                c.GetNetDisks()->AddDisk(disk);
                // This list and the factory live on the stack and end with the lambda, while the
                // profile is serialised later. The custom rules therefore have to hold rules of
                // their own.
                KVX_SearchRuleList big(nullptr);
                QvFillSampleRules(&big);
                KVX_SearchRuleFactory factory(nullptr, 1);
                c.GetCustomRules()->AddRuleList("Big", &factory, &big);
                KVX_PeriodicJob* job = nullptr;
                c.GetPeriodicJobs()->AddJobA("Nightly", &job);
                job->AddCommand(1);
                // A monitor is added from its serialised form, so the local object merely produces
                // that form and can end here.
                KVX_SpaceMon monitor;
                monitor.SetPath("/srv");
                KVX_ConfigObj stored("SpaceMon");
                monitor.Serialize(&stored, 0);
                c.GetSpaceMonitors()->AddMonitorA(&stored);
                auto* share = new KVX_NetShareInfo();
                share->SetShareName("//h/share");
                share->SetUseCustomLogin(1);
                share->SetPassword(kSharePassword);
                c.GetNetShares()->AddShare(share);
                c.GetCustomConfigs()->AddConfigObj("SideBar")->AddField("Width", 240u, 0);
                KVX_Sound* sound = nullptr;
                // GetSound gives access to a sound that is already in the list. The changes below
                // are made in place, with nothing to add or hand over.
                c.GetSoundList()->GetSound(0, &sound);
                sound->SetEnabled(1);
                sound->SetFileName("/usr/share/sounds/done.oga");
                for (const char* name : {"Home", "Data"}) {
                  // A command is built with the profile it belongs to, and that must be the same
                  // profile whose list receives it.
                  auto* command = new KVX_SizeCommand(&c);
                  command->SetName(name);
                  command->AddInputDir("/home");
                  QvFillSampleRules(command->GetSearchRules());
                  c.GetCommandList()->AddCommand(command, nullptr);
                }
              },
              [](Config& c) {
                // An ASSERT inside this lambda leaves the lambda alone. The test goes on with the
                // next setting, so one failure here can hide the later checks of this row but not
                // those of other rows.
                ASSERT_EQ(c.GetKeyboardShortcuts()->Count(), 2u);
                EXPECT_TRUE(c.IsKeyboardShortcutExists(22));
                EXPECT_EQ(c.GetAdvancedOption("Start Minimized"), 1);
                EXPECT_EQ(c.GetAdvancedOption("Show Main Toolbar"), 0);
                KVX_ClsModuleInfo* module = nullptr;
                ASSERT_TRUE(c.GetPluginList()->GetModule("Extensions", &module));
                EXPECT_EQ(module->GetMode(), 1u);
                ASSERT_EQ(c.GetExcludeDirs()->GetFieldCount(), 2u);
                // The head is the first folder added, so the order of the list is checked along
                // with its size.
                EXPECT_STREQ(c.GetExcludeDirs()->GetHead()->GetName(), "/proc");
                EXPECT_STREQ(c.GetExifTagDescription(60000), "Custom Tag");
                EXPECT_EQ(RulesText(c.GetRules()), SampleRulesText());
                EXPECT_EQ(c.GetInputStats()->GetTotalTasks(), 3u);
                EXPECT_EQ(c.GetInputStats()->GetTotalFiles(), 4000u);
                KVX_KvpUser* user = nullptr;
                ASSERT_TRUE(c.GetUserList()->GetUser("ann", &user));
                EXPECT_EQ(user->GetPermissions(), 64u);
                // The clear password went in, and what is stored must begin with the verifier's
                // prefix.
                EXPECT_EQ(std::string(user->GetPassword()).rfind(kVerifierPrefix, 0), 0u);
                KVX_NetDisk* disk = nullptr;
                ASSERT_TRUE(c.GetNetDisks()->GetDisk("//h/disk", &disk));
                // The passwords of disks and shares must come back readable, unlike a user's,
                // because they are needed to log in elsewhere.
                EXPECT_STREQ(disk->GetPassword(), kDiskPassword);
                KVX_SearchRuleList* big = nullptr;
                ASSERT_TRUE(c.GetCustomRules()->GetItem("Big", &big));
                EXPECT_EQ(RulesText(big), SampleRulesText());
                KVX_PeriodicJob* job = nullptr;
                ASSERT_TRUE(c.GetPeriodicJobs()->GetJobA("Nightly", &job));
                EXPECT_TRUE(job->IsCommandScheduled(1));
                EXPECT_TRUE(c.GetSpaceMonitors()->IsMonitorExists("/srv"));
                KVX_NetShareInfo* share = nullptr;
                ASSERT_TRUE(c.GetNetShares()->GetShare("//h/share", &share));
                EXPECT_STREQ(share->GetPassword(), kSharePassword);
                KVX_ConfigObj* sideBar = nullptr;
                ASSERT_TRUE(c.GetCustomConfigs()->GetConfigObj("SideBar", &sideBar));
                uint32_t width = 0;
                EXPECT_TRUE(sideBar->GetField("Width", &width));
                EXPECT_EQ(width, 240u);
                KVX_Sound* sound = nullptr;
                ASSERT_TRUE(c.GetSoundList()->GetSound(0, &sound));
                EXPECT_TRUE(sound->IsEnabled());
                EXPECT_STREQ(sound->GetFileName(), "/usr/share/sounds/done.oga");
                EXPECT_EQ(c.GetCommandCount(), 2u);
                KVX_SizeCommand* command = nullptr;
                ASSERT_TRUE(c.GetCommand("Data", &command));
                // The rules are compared in the second command, which shows that the rules of each
                // command stay with it.
                EXPECT_EQ(RulesText(command->GetSearchRules()), SampleRulesText());
              },
              true},
  };
}

#undef QV_TEXT
#undef QV_NUM

// The texts searched for in files, replies and messages. The mail password is listed without its
// last, non-ASCII letter, so a leak is found even where that letter is written in an escaped form.
const char* const kSecrets[] = {"mail-s3cret",  "odbc-s3cret",  "server-s3cret", "connect-s3cret",
                                kSharePassword, kDiskPassword, kUserPassword};

// The stored item of a serialised list (node "list", child "item").
KVX_ConfigObj* Item(KVX_ConfigObj* object, const char* list, const char* item) {
  // The same pointer serves both steps: it first holds the list and is then replaced by the item.
  // Null comes back when either is missing, so callers must test the result before they use it.
  KVX_ConfigObj* node = nullptr;
  if (!object->GetConfigObj(list, &node) || !node->GetConfigObj(item, &node)) return nullptr;
  return node;
}

// Google Test builds a new fixture for every test, so each one starts with an empty data folder
// and its own product configuration.
class UserConfigTest : public ::testing::Test {
 protected:
  // A profile bound to the test's own root, every setting off its default.
  void Fill(Config& config) {
    for (const Setting& setting : AllSettings()) setting.set(config);
  }
  // Binding gives a profile its place in the data folder and must precede LoadConfig and
  // SaveConfig. Profiles that only travel in the wire form are left unbound. The ASSERT leaves
  // this helper alone, not the test that called it.
  void Bind(Config& config) { ASSERT_TRUE(config.Init(&m_product, nullptr)); }

  // Members are built in this order and destroyed in reverse, so the temporary folder exists for
  // the whole life of the product configuration.
  QvTempHome m_home;
  KVP_Config m_product{KVP_PRODUCT_TYPE};
};

TEST_F(UserConfigTest, EverySettingSurvivesTheProfileFileAndTheWireForm) {
  Config saved(&m_product, nullptr);
  Bind(saved);
  Fill(saved);
  uint32_t error = 0;
  ASSERT_TRUE(saved.SaveConfig(&error)) << error;

  // The file is read into a second profile, so a value that passes must have come from the file
  // and not from memory.
  Config loaded(&m_product, nullptr);
  Bind(loaded);
  ASSERT_TRUE(loaded.LoadConfig(&m_product, &error)) << error;
  for (const Setting& setting : AllSettings())
    if (setting.survivesSave) setting.check(loaded);
  EXPECT_STREQ(loaded.GetSavedProductVersion(), "18.4.12");
  EXPECT_GT(loaded.GetSaveTime(), 0u);

  // The wire form needs a profile that has not been saved: SaveConfig would have replaced the save
  // time and the version, and their checks below would fail.
  Config source(&m_product, nullptr);
  Fill(source);
  KVX_ConfigObj object("Config");
  ASSERT_TRUE(source.Serialize(&object));
  Config received(&m_product, nullptr);
  ASSERT_TRUE(received.Deserialize(&m_product, &object, KVX_CFG_PART_ALL));
  // All rows are checked here, including those with survivesSave false, because serialising stamps
  // nothing.
  for (const Setting& setting : AllSettings()) setting.check(received);
}

TEST_F(UserConfigTest, DefaultsOfAFreshProfile) {
  Config config(&m_product, nullptr);
  Bind(config);
  ASSERT_TRUE(config.InitDefConfig(&m_product));
  EXPECT_EQ(config.GetEnableEmail(), 0);
  EXPECT_EQ(config.GetEnableOdbc(), 0);
  // The web interface is on from the first start, on the product's web port.
  EXPECT_EQ(config.GetEnableWebServer(), 1);
  EXPECT_EQ(config.GetEnableOsLogon(), 0);
  // The ports are stored as 0 and not as the product's numbers. A check for 8135 or 8136 would be
  // wrong here, even though the web interface is on.
  EXPECT_EQ(config.GetServerControlPort(), 0);
  EXPECT_EQ(config.GetWebAccessPort(), 0);
  EXPECT_EQ(config.GetConnectControlPort(), 0);
  EXPECT_STREQ(config.GetServerUserName(), "vovad");
  EXPECT_STREQ(config.GetServerPassword(), "");
  EXPECT_EQ(config.GetMaxLogMessage(), 500u);
  // One side is a std::string, so the texts are compared and not the pointers. Both folders follow
  // the data folder of the test.
  EXPECT_EQ(config.GetReportsDirectory(), m_home.Path() + "/reports");
  EXPECT_EQ(config.GetTaskLogDirectory(), m_home.Path() + "/logs");
  // Command ids begin at 0, so 0 would name a real command; the largest 32-bit number is used
  // while there is none.
  EXPECT_EQ(config.GetCurrentCommandId(), 4294967295u);
  EXPECT_EQ(config.GetCommandCount(), 0u);

  // The advanced options, in their order, with their values.
  const tagKVP_ADVANCED_OPTION expected[] = {{"Show Main Toolbar", 1},
                                             {"Start Minimized", 0},
                                             {"Save Last GUI Layout", 1},
                                             {"Add UTF-8 Header to Text and CSV Reports", 0},
                                             {"Do Not Format Disk Space in Reports", 0}};
  tagKVP_ADVANCED_OPTION records[8];
  uint32_t count = 0;
  // There is room for eight records and five are filled in. With room for two the call below must
  // report failure, so a caller can tell a short list from a complete one.
  EXPECT_TRUE(config.GetDefaultAdvancedOptions(KVP_PRODUCT_TYPE, records, 8, &count));
  ASSERT_EQ(count, 5u);
  EXPECT_FALSE(config.GetDefaultAdvancedOptions(KVP_PRODUCT_TYPE, records, 2, &count));
  // The options are walked in step with the expected ones, since their order matters too. Their
  // values are stored as text, hence the conversion of the numbers.
  KVX_Field* field = config.GetAdvancedOptions()->GetHead();
  for (const auto& option : expected) {
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->GetName(), option.name);
    EXPECT_EQ(std::string(field->GetValue()), std::to_string(option.value));
    field = field->GetNext();
  }
  // Nothing may follow the fifth option; the loop alone would not notice an extra one.
  EXPECT_EQ(field, nullptr);
}

TEST_F(UserConfigTest, SecretsAreSealedOnDiskNeverReportedAndStrippedForClients) {
  // The capture comes first, so that the last loop of the test covers every message from filling
  // the profile to loading it without its key.
  QvReportCapture capture;
  Config config(&m_product, nullptr);
  Bind(config);
  Fill(config);
  uint32_t error = 0;
  ASSERT_TRUE(config.SaveConfig(&error));

  std::string bytes = QvReadBytes(m_home.File("profile.qvx"));
  for (const char* secret : kSecrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  // Not finding the secrets would also be true of a file that lost them. The prefix shows that
  // sealed values are there.
  EXPECT_NE(bytes.find(KVX_SECRET_SEAL_PREFIX), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(m_home.File("secret.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The key is a file of its own next to the profile, 32 bytes long and open to its owner alone.
  // The sealed values can be read back only while it exists.
  EXPECT_EQ(info.st_size, 32);

  Config loaded(&m_product, nullptr);
  Bind(loaded);
  ASSERT_TRUE(loaded.LoadConfig(&m_product, &error));
  // The two-byte last letter shows that sealing treats the password as bytes and brings back all
  // of them.
  EXPECT_STREQ(loaded.GetEmailPassword(), "mail-s3cret-\xC3\xA9");
  EXPECT_STREQ(loaded.GetOdbcPassword(), "odbc-s3cret");
  EXPECT_STREQ(loaded.GetServerPassword(), "server-s3cret");
  EXPECT_STREQ(loaded.GetConnectPassword(), "connect-s3cret");
  KVX_KvpUser* user = nullptr;
  ASSERT_TRUE(loaded.GetUserList()->GetUser("ann", &user));
  EXPECT_TRUE(user->CheckPassword(kUserPassword));

  // For a client: values gone, "Set" flags kept.
  KVX_ConfigObj reply("Config");
  // The wire form of a loaded profile holds its secrets. StripSecrets works on that object and
  // leaves the profile as it is, so it has to be called on every object meant for a client.
  ASSERT_TRUE(loaded.Serialize(&reply));
  KVX_SizeConfigUser::StripSecrets(&reply);
  std::string encoded;
  // The whole encoded record is searched, which also covers secrets deep in lists that the checks
  // by key do not visit.
  ASSERT_TRUE(reply.EncodeRecord(&encoded));
  for (const char* secret : kSecrets) EXPECT_EQ(encoded.find(secret), std::string::npos) << secret;
  for (const char* key : {KVX_KEY_EMAIL_PASSWORD, KVX_KEY_ODBC_PASSWORD, KVX_KEY_SERVER_PASSWORD,
                          KVX_KEY_CONNECT_PASSWORD}) {
    EXPECT_FALSE(reply.IsFieldExists(key)) << key;
    // Starting from 0 makes the check fail if the flag is missing or is not written. The flag is
    // the name of the password's field with "Set" added.
    int isSet = 0;
    EXPECT_TRUE(reply.GetField((std::string(key) + "Set").c_str(), &isSet));
    EXPECT_EQ(isSet, 1) << key;
  }
  // Users, shares and disks keep their passwords one level down, in the items of a list, so
  // StripSecrets has to go into each of them.
  const struct {
    const char* list;
    const char* item;
  } nested[] = {{KVX_KEY_USER_LIST, "User"}, {KVX_KEY_NET_SHARES, "NetShare"}, {KVX_KEY_NET_DISKS, "NetDisk"}};
  for (const auto& n : nested) {
    KVX_ConfigObj* item = Item(&reply, n.list, n.item);
    ASSERT_NE(item, nullptr) << n.list;
    EXPECT_FALSE(item->IsFieldExists("Password")) << n.list;
    int isSet = 0;
    EXPECT_TRUE(item->GetField("PasswordSet", &isSet)) << n.list;
    EXPECT_EQ(isSet, 1) << n.list;
  }
  // A user's verifier is held back from clients as well, although the password cannot be read from
  // it.
  EXPECT_EQ(encoded.find(kVerifierPrefix), std::string::npos);

  // Without the key the secrets load empty, each named in a warning.
  ASSERT_EQ(unlink(m_home.File("secret.key").c_str()), 0);
  // A lost key must not cost the whole profile. The load succeeds, the sealed values become empty,
  // and other settings such as the mail server stay.
  Config keyless(&m_product, nullptr);
  Bind(keyless);
  ASSERT_TRUE(keyless.LoadConfig(&m_product, &error));
  EXPECT_STREQ(keyless.GetEmailPassword(), "");
  EXPECT_STREQ(keyless.GetServerPassword(), "");
  EXPECT_STREQ(keyless.GetConnectPassword(), "");
  for (const char* key : {KVX_KEY_EMAIL_PASSWORD, KVX_KEY_ODBC_PASSWORD, KVX_KEY_SERVER_PASSWORD,
                          KVX_KEY_CONNECT_PASSWORD, "NetShares.Password", "NetDisks.Password"})
    EXPECT_TRUE(capture.Contains(key)) << key;
  EXPECT_STREQ(keyless.GetEmailServer(), "smtp.example.test");
  KVX_NetShareInfo* share = nullptr;
  ASSERT_TRUE(keyless.GetNetShares()->GetShare("//h/share", &share));
  EXPECT_STREQ(share->GetPassword(), "");
  KVX_NetDisk* disk = nullptr;
  ASSERT_TRUE(keyless.GetNetDisks()->GetDisk("//h/disk", &disk));
  EXPECT_STREQ(disk->GetPassword(), "");
  // A lost password is not claimed as set; a verifier needs no key.
  KVX_ConfigObj after("Config");
  ASSERT_TRUE(keyless.Serialize(&after));
  for (const auto& n : nested) {
    // Users are left out because their verifiers are not sealed with the key. Converting one side
    // to a std::string compares the texts and not the addresses.
    if (n.list == std::string(KVX_KEY_USER_LIST)) continue;
    KVX_ConfigObj* item = Item(&after, n.list, n.item);
    ASSERT_NE(item, nullptr) << n.list;
    // Here the start value is 1 and the expected one 0, so a flag that is not written cannot pass.
    int isSet = 1;
    EXPECT_TRUE(item->GetField("PasswordSet", &isSet)) << n.list;
    EXPECT_EQ(isSet, 0) << n.list;
  }
  ASSERT_TRUE(keyless.GetUserList()->GetUser("ann", &user));
  EXPECT_EQ(std::string(user->GetPassword()).rfind(kVerifierPrefix, 0), 0u);

  // The warnings name the settings by their keys; no message of any level may carry a value.
  for (const auto& message : capture.Messages())
    for (const char* secret : kSecrets) EXPECT_EQ(message.text.find(secret), std::string::npos) << message.text;
}

TEST_F(UserConfigTest, AClearTextSecretInAFileIsReadAndSealedAtTheNextSave) {
  Config config(&m_product, nullptr);
  Bind(config);
  config.SetOdbcPassword("odbc-s3cret");
  auto* share = new KVX_NetShareInfo();
  share->SetShareName("//h/share");
  share->SetPassword(kSharePassword);
  ASSERT_TRUE(config.GetNetShares()->AddShare(share));
  // The wire form holds the passwords in clear text. Saving it directly, without SaveConfig, goes
  // past the sealing and makes the kind of file this test needs.
  KVX_ConfigObj root("UserConfig");
  ASSERT_TRUE(config.Serialize(&root));
  uint32_t error = 0;
  ASSERT_TRUE(root.Save(m_home.File("profile.qvx").c_str(), KVP_FILE_TYPE_USER_CONFIG, 9, &error));

  Config loaded(&m_product, nullptr);
  Bind(loaded);
  ASSERT_TRUE(loaded.LoadConfig(&m_product, &error));
  EXPECT_STREQ(loaded.GetOdbcPassword(), "odbc-s3cret");
  // From here on the pointer refers to the share of the loaded profile, no longer to the one added
  // above.
  ASSERT_TRUE(loaded.GetNetShares()->GetShare("//h/share", &share));
  EXPECT_STREQ(share->GetPassword(), kSharePassword);
  // The secrets are sealed by this save, not by the load: a profile that is loaded and not saved
  // leaves the clear text in its file.
  ASSERT_TRUE(loaded.SaveConfig(&error));
  std::string bytes = QvReadBytes(m_home.File("profile.qvx"));
  EXPECT_EQ(bytes.find("odbc-s3cret"), std::string::npos);
  EXPECT_EQ(bytes.find(kSharePassword), std::string::npos);
}

TEST_F(UserConfigTest, OptionsDialogMaskChangesOnlyItsParts) {
  // Neither profile of this test is bound to a folder; the exchange between them runs through
  // objects alone.
  Config server(&m_product, nullptr);
  server.SetEmailPassword("mail-s3cret");
  server.SetServerPassword("server-s3cret");
  auto* command = new KVX_SizeCommand(&server);
  command->SetName("Kept");
  ASSERT_TRUE(server.GetCommandList()->AddCommand(command, nullptr));
  ASSERT_TRUE(server.GetPeriodicJobs()->AddJobA("Kept", nullptr));
  KVX_KvpUser* user = nullptr;
  ASSERT_TRUE(server.GetUserList()->AddUser("ann", kUserPassword, 64, &user));
  // The verifier is copied as text because the user's object may be replaced when the edited list
  // arrives.
  const std::string verifier = user->GetPassword();
  auto* share = new KVX_NetShareInfo();
  share->SetShareName("//h/share");
  share->SetPassword(kSharePassword);
  ASSERT_TRUE(server.GetNetShares()->AddShare(share));
  auto* disk = new KVX_NetDisk();
  disk->SetShareName("//h/disk");
  disk->SetPassword(kDiskPassword);
  ASSERT_TRUE(server.GetNetDisks()->AddDisk(disk));
  KVX_ConfigObj monitor("SpaceMon");
  monitor.AddField("Path", "/srv", 0);
  ASSERT_TRUE(server.GetSpaceMonitors()->AddMonitorA(&monitor));

  // The client gets the server's profile without secrets and edits it.
  KVX_ConfigObj reply("Config");
  ASSERT_TRUE(server.Serialize(&reply));
  KVX_SizeConfigUser::StripSecrets(&reply);
  // The client's profile has empty passwords, but it knows from the "Set" flags that the server
  // holds some.
  Config client(&m_product, nullptr);
  ASSERT_TRUE(client.Deserialize(&m_product, &reply, KVX_CFG_PART_ALL));
  EXPECT_STREQ(client.GetEmailPassword(), "");
  client.SetEmailServer("smtp.changed.test");
  client.SetServerControlPort(9100);
  client.SetMaxLogMessage(42);
  // The client's lists of commands and monitors are emptied on purpose. Neither is part of the
  // dialog's mask, so the server must keep its own in spite of what the client sends.
  client.GetCommandList()->ClearAll();
  client.GetSpaceMonitors()->ClearAll();
  ASSERT_TRUE(client.GetUserList()->GetUser("ann", &user));
  user->SetPermissions(65);
  // Meanwhile the server gets another command.
  command = new KVX_SizeCommand(&server);
  command->SetName("Added");
  ASSERT_TRUE(server.GetCommandList()->AddCommand(command, nullptr));

  KVX_ConfigObj back("Config");
  ASSERT_TRUE(client.Serialize(&back));
  // The object carries the whole profile of the client; the mask decides which parts of it the
  // server takes. Taking them all would delete both commands and the monitor here.
  ASSERT_TRUE(server.Deserialize(&m_product, &back, KVX_CFG_PARTS_OPTIONS_DIALOG));
  EXPECT_STREQ(server.GetEmailServer(), "smtp.changed.test");
  EXPECT_EQ(server.GetServerControlPort(), 9100);
  EXPECT_EQ(server.GetMaxLogMessage(), 42u);
  EXPECT_STREQ(server.GetEmailPassword(), "mail-s3cret");
  EXPECT_STREQ(server.GetServerPassword(), "server-s3cret");
  // The command added after the client got its copy is counted too, so a dialog left open for long
  // does not undo work done meanwhile.
  EXPECT_EQ(server.GetCommandCount(), 2u);
  EXPECT_TRUE(server.IsCommandExists("Kept"));
  EXPECT_TRUE(server.IsCommandExists("Added"));
  EXPECT_TRUE(server.GetPeriodicJobs()->IsJobExists("Kept"));
  EXPECT_TRUE(server.GetSpaceMonitors()->IsMonitorExists("/srv"));
  // Users are in the mask: the edit arrives, the verifier stays.
  ASSERT_TRUE(server.GetUserList()->GetUser("ann", &user));
  // 64 became 65, so the item was taken over, while the verifier, which the client was not given,
  // stayed.
  EXPECT_EQ(user->GetPermissions(), 65u);
  EXPECT_EQ(user->GetPassword(), verifier);
  // Shares and disks sent back without passwords keep theirs.
  ASSERT_TRUE(server.Deserialize(&m_product, &back, KVX_CFG_PART_NET_SHARES | KVX_CFG_PART_NET_DISKS));
  // The same object is applied again with another mask. Its shares and disks come without
  // passwords but with their flags, which must be read as "unchanged" and not as "empty".
  ASSERT_TRUE(server.GetNetShares()->GetShare("//h/share", &share));
  EXPECT_STREQ(share->GetPassword(), kSharePassword);
  ASSERT_TRUE(server.GetNetDisks()->GetDisk("//h/disk", &disk));
  EXPECT_STREQ(disk->GetPassword(), kDiskPassword);

  // Clearing a secret on the client is the one way to clear it on the server.
  client.SetServerPassword("");
  // The client's password already read as empty after stripping, so the setter changes what is
  // sent and not the text. An object made before the call keeps the server's password, one made
  // after it clears it. The mail password was not touched on the client and therefore stays.
  KVX_ConfigObj cleared("Config");
  ASSERT_TRUE(client.Serialize(&cleared));
  ASSERT_TRUE(server.Deserialize(&m_product, &cleared, KVX_CFG_PARTS_OPTIONS_DIALOG));
  EXPECT_STREQ(server.GetServerPassword(), "");
  EXPECT_STREQ(server.GetEmailPassword(), "mail-s3cret");
}

TEST_F(UserConfigTest, DamagedProfileIsKeptAsideBeforeDefaultsReplaceIt) {
  QvReportCapture capture;
  Config config(&m_product, nullptr);
  uint32_t error = 0;
  Bind(config);
  // Missing: a first start, nothing to keep.
  EXPECT_FALSE(config.LoadConfig(&m_product, &error));
  // 2 is ENOENT. A missing file is told apart from a damaged one by this code, and unlike the
  // product configuration it is not written by the load.
  EXPECT_EQ(error, 2u);
  ASSERT_TRUE(config.InitDefConfig(&m_product));
  ASSERT_TRUE(config.SaveConfig(&error));
  // The key file appears with the first save, before any password has been given.
  EXPECT_EQ(m_home.List(), (std::vector<std::string>{"profile.qvx", "secret.key"}));
  EXPECT_EQ(capture.CountAtLeast(4), 0u);

  std::string path = m_home.File("profile.qvx");
  std::string damaged = QvReadBytes(path);
  // The flipped bit lies in the middle of the file, and the length stays the same.
  damaged[damaged.size() / 2] ^= 0x20;
  ASSERT_TRUE(QvWriteBytes(path, damaged));

  Config reset(&m_product, nullptr);
  Bind(reset);
  // 77 differs from the default of 500 and from the file, so the check below can tell an untouched
  // profile from one that was reset or half loaded.
  reset.SetMaxLogMessage(77);
  EXPECT_FALSE(reset.LoadConfig(&m_product, &error));
  EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
  EXPECT_EQ(reset.GetMaxLogMessage(), 77u);  // unchanged by the failed load
  ASSERT_TRUE(reset.InitDefConfig(&m_product));
  // This save would overwrite the damaged file. By the time it returns, the old bytes must be in a
  // file of their own.
  ASSERT_TRUE(reset.SaveConfig(&error));

  std::vector<std::string> names = m_home.List();
  ASSERT_EQ(names.size(), 3u);
  // In sorted order the kept file stands between profile.qvx and secret.key.
  std::string kept = names[1];
  EXPECT_EQ(kept.rfind("profile.qvx.corrupt-", 0), 0u) << kept;
  EXPECT_EQ(QvReadBytes(m_home.File(kept)), damaged);
  EXPECT_TRUE(capture.Contains(kept));
  Config reloaded(&m_product, nullptr);
  Bind(reloaded);
  // The file written after the damage is complete and loads again, so the profile recovers without
  // help.
  EXPECT_TRUE(reloaded.LoadConfig(&m_product, &error));
}

TEST_F(UserConfigTest, AnotherKindOfFileIsDamagedForTheProfile) {
  KVX_ConfigObj root("UserConfig");
  root.AddField("FileType", 1011u, 0);
  uint32_t error = 0;
  // The file is whole and well formed but carries the type of a product configuration. It must be
  // refused by its type, before any of its fields is taken.
  ASSERT_TRUE(root.Save(m_home.File("profile.qvx").c_str(), KVP_FILE_TYPE_PRODUCT_CONFIG, 9, &error));
  Config config(&m_product, nullptr);
  Bind(config);
  EXPECT_FALSE(config.LoadConfig(&m_product, &error));
  EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
}

// The texts inside a profile's lists, as a restore or an import brings
// them: at its limit (letters of one, three and four bytes, the last one
// ending at the limit) a text is judged fit and the list keeps it whole; one
// letter more is refused, named by its path, with its limit.
// The profile's own rule list, stored past the bound a later build set: the
// load sets it aside alone and every save writes it back, until a rule list
// is given anew, which is then the one stored.
TEST_F(UserConfigTest, AnOwnRuleListPastItsBoundIsHeldAloneUntilOneIsGivenAnew) {
  const std::string path = m_home.File("profile.qvx");
  uint32_t error = 0;
  {
    // The profile ends with this block; from then on the test works on the file alone.
    Config made(&m_product, nullptr);
    Bind(made);
    ASSERT_TRUE(made.InitDefConfig(&m_product));
    // The value marks the rest of the profile. It must load even when the rule list cannot.
    made.SetMaxLogMessage(77);
    ASSERT_TRUE(made.SaveConfig(&error)) << error;
  }
  // Reads the number of stored rules straight from the file. A profile cannot be used for this, as
  // its load sets the long list aside and shows no rules. False means that the file, the rule list
  // or its inner node could not be read.
  auto storedRules = [&path](uint32_t* count) {
    std::string body;
    uint32_t type = 0, code = 0;
    KVX_ConfigObj root("UserConfig");
    KVX_ConfigObj* list = nullptr;
    KVX_ConfigObj* rules = nullptr;
    if (!KVX_QvxReadFile(path.c_str(), &body, &type, nullptr, &code) || !root.DecodeRecord(body.data(), body.size()) ||
        !root.GetConfigObj(KVX_KEY_RULES, &list) || !list->GetConfigObj("Rules", &rules))
      return false;
    *count = rules->GetFieldCount();
    return true;
  };
  std::string grown;
  {
    std::string body;
    uint32_t type = 0;
    KVX_ConfigObj root("UserConfig");
    ASSERT_TRUE(KVX_QvxReadFile(path.c_str(), &body, &type, nullptr, &error) &&
                root.DecodeRecord(body.data(), body.size()));
    KVX_Field* old = nullptr;
    // RemoveField takes the field out of the tree without freeing it, so it is destroyed here. The
    // old list must go first, or the file would hold two lists under one key.
    if (root.GetFieldByName(KVX_KEY_RULES, &old) && root.RemoveField(KVX_KEY_RULES)) old->Destroy();
    ASSERT_TRUE(QvFillStoredRules(root.AddConfigObj(KVX_KEY_RULES), 4097));
    // The type read from the file is written back, since a profile with another type would be
    // refused as damaged.
    ASSERT_TRUE(root.Save(path.c_str(), type, KVP_CONFIG_FILE_FORMAT, &error)) << error;
    // The bytes are kept because each case saves over the file and the next one needs it as it
    // was.
    grown = QvReadBytes(path);
  }
  const struct {
    const char* name;
    bool givenAnew;
    // The number of rules expected in the file after the save: all 4097 when the list was left
    // alone, or the three sample rules when it was given anew.
    uint32_t stored;
  } cases[] = {{"saved as loaded", false, 4097}, {"a rule list given anew", true, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QvWriteBytes(path, grown));
    QvReportCapture capture;
    Config loaded(&m_product, nullptr);
    Bind(loaded);
    ASSERT_TRUE(loaded.LoadConfig(&m_product, &error)) << error;
    EXPECT_EQ(loaded.GetMaxLogMessage(), 77u);
    // The long list is not cut to the bound: none of its rules is loaded, and the message says
    // why.
    EXPECT_EQ(loaded.GetRules()->GetRuleCount(), 0u);
    EXPECT_TRUE(capture.Contains("Set aside from the profile: the profile's own rule list (too many rules (4097)"));
    // Adding rules to the empty list is enough to count as giving it anew. The save then has to
    // write these and drop the ones held aside.
    if (c.givenAnew) QvFillSampleRules(loaded.GetRules());
    ASSERT_TRUE(loaded.SaveConfig(&error)) << error;
    uint32_t stored = 0;
    ASSERT_TRUE(storedRules(&stored));
    // In the first case the profile shows no rules but the file keeps 4097, so loading and saving
    // do not destroy what this build cannot hold.
    EXPECT_EQ(stored, c.stored);
  }
}

TEST_F(UserConfigTest, ListTextsAreTakenWholeOrRefusedByName) {
  Config source(&m_product, nullptr);
  Fill(source);
  KVX_ConfigObj object("Config");
  ASSERT_TRUE(source.Serialize(&object));
  // The monitor of Fill, with an action.
  KVX_ConfigObj* monitor = Item(&object, KVX_KEY_SPACE_MONITORS, "SpaceMon");
  ASSERT_NE(monitor, nullptr);
  KVX_ConfigObj* actions = nullptr;
  // The monitor may come without a list of actions; one is added in that case.
  if (!monitor->GetConfigObj("ActionList", &actions)) actions = monitor->AddConfigObj("ActionList");
  ASSERT_NE(actions, nullptr);
  KVX_SpaceMonAction action;
  ASSERT_TRUE(action.Serialize(actions->AddConfigObj("SpaceMonAction"), KVX_SPACE_MON_DEFINITION));
  // Fill's first command ("Home"), with an action.
  KVX_ConfigObj* command = nullptr;
  for (KVX_Field* field = Item(&object, KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ); field != nullptr;
       field = field->GetNext()) {
    // The type is tested first because only a node can be cast to KVX_ConfigObj. The command is
    // looked up by name so that the action goes to the one meant.
    KVX_Field* name = nullptr;
    if (field->GetType() == KVX_FIELD_TYPE_NODE && field->GetFieldByName(KVX_KEY_NAME, &name) &&
        std::string(name->GetValue()) == "Home")
      command = static_cast<KVX_ConfigObj*>(field);
  }
  ASSERT_NE(command, nullptr);
  KVX_ConfigObj* commandActions = nullptr;
  if (!command->GetConfigObj(KVX_KEY_ACTION_LIST, &commandActions))
    commandActions = command->AddConfigObj(KVX_KEY_ACTION_LIST);
  ASSERT_NE(commandActions, nullptr);
  {
    // The action is made through a real list, so its node has the fields that a saved one has.
    KVX_SizeActionList list;
    KVX_SizeAction* one = nullptr;
    ASSERT_TRUE(list.AddAction(&one));
    KVX_ConfigObj made("ActionList");
    ASSERT_TRUE(list.Serialize(&made));
    KVX_ConfigObj* node = nullptr;
    ASSERT_TRUE(made.GetConfigObj(KVX_KEY_ACTION, &node));
    // The original node belongs to the object made above, which ends with this block, so a copy is
    // added.
    ASSERT_TRUE(commandActions->AddField(new KVX_ConfigObj(*node)));
  }
  // The object has to pass before any text is changed; otherwise a refusal below could have
  // another cause.
  ASSERT_TRUE(KVP_CheckConfigTextLengths(&object, nullptr));

  // Each row gives the path of nodes, the key of the text and its limit in bytes. A text added to
  // one of these lists needs a row here with its own limit.
  const struct {
    std::vector<const char*> nodes;
    const char* key;
    size_t limit;
  } cases[] = {
      {{KVX_KEY_ERROR_NOTIFICATIONS_OPTIONS}, KVX_KEY_SUBJECT, 259},
      {{KVX_KEY_STATUS_NOTIFICATIONS_OPTIONS}, KVX_KEY_SUBJECT, 259},
      {{KVX_KEY_STATUS_REPORTS_OPTIONS}, KVX_KEY_SUBJECT, 259},
      {{KVX_KEY_USER_LIST, "User"}, "UserName", 259},
      {{KVX_KEY_NET_DISKS, "NetDisk"}, "DriveLetter", 255},
      {{KVX_KEY_NET_DISKS, "NetDisk"}, "ShareName", 259},
      {{KVX_KEY_NET_DISKS, "NetDisk"}, "UserName", 259},
      {{KVX_KEY_NET_SHARES, "NetShare"}, "DriveLetter", 255},
      {{KVX_KEY_NET_SHARES, "NetShare"}, "ShareName", 259},
      {{KVX_KEY_NET_SHARES, "NetShare"}, "UserName", 259},
      {{KVX_KEY_SOUND_LIST, KVX_KEY_SOUND}, KVX_KEY_FILE_NAME, 4095},
      {{KVX_KEY_PERIODIC_JOBS, "PeriodicJob"}, "JobName", 259},
      {{KVX_KEY_PERIODIC_JOBS, "PeriodicJob"}, "TimeOfDay", 259},
      {{KVX_KEY_SPACE_MONITORS, "SpaceMon"}, "Path", 4095},
      {{KVX_KEY_SPACE_MONITORS, "SpaceMon", "ActionList", "SpaceMonAction"}, "EmailAddress", 259},
      {{KVX_KEY_SPACE_MONITORS, "SpaceMon", "ActionList", "SpaceMonAction"}, "CommandName", 259},
      {{KVX_KEY_PLUGIN_LIST, KVX_KEY_MODULE}, KVX_KEY_MODULE_NAME, 259},
      {{KVX_KEY_PLUGIN_LIST, KVX_KEY_MODULE}, KVX_KEY_FILE_NAME, 259},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_NAME, 259},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_SHORTCUT, 259},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_REPORT_TITLE, 259},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_HOST_NAME, 259},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_SAVE_REPORT_FILE, 4095},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ}, KVX_KEY_SEND_REPORT_ADDRESS, 259},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_SEND_REPORT_OPTIONS}, KVX_KEY_SUBJECT, 259},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_ACTION_LIST, KVX_KEY_ACTION}, KVX_KEY_COND_DIR, 4095},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_ACTION_LIST, KVX_KEY_ACTION}, KVX_KEY_ACTION_VALUE, 4095},
      // Rule names: a list's own, a rule's, a rule's in a nested list.
      {{KVX_KEY_RULES}, "RuleName", 63},
      {{KVX_KEY_RULES, "Rules", "Rule"}, "RuleName", 63},
      {{KVX_KEY_RULES, "Rules", "Rule", "Rules", "Rule"}, "RuleName", 63},
      {{KVX_KEY_CUSTOM_RULES, "Big"}, "RuleName", 63},
      {{KVX_KEY_CUSTOM_RULES, "Big", "Rules", "Rule", "Rules", "Rule"}, "RuleName", 63},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_SEARCH_RULES}, "RuleName", 63},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_SEARCH_RULES, "Rules", "Rule"}, "RuleName", 63},
      {{KVX_KEY_COMMAND_LIST, KVX_KEY_COMMAND_OBJ, KVX_KEY_SEARCH_RULES, "Rules", "Rule", "Rules", "Rule"},
       "RuleName", 63},
  };
  // The first item along nodes that holds the key (a nested rule list is
  // not the first rule of its list).
  std::function<KVX_ConfigObj*(KVX_ConfigObj*, const std::vector<const char*>&, size_t, const char*)> firstItem =
      [&](KVX_ConfigObj* node, const std::vector<const char*>& nodes, size_t depth, const char* key) {
        // Goes down the path one name at a time and tries every child of that name. At the end of
        // the path a node counts only if it holds the key; if not, the search goes back and tries
        // the next one. That is how a nested rule list is found behind plain rules. The function
        // calls itself, so it needs a std::function to refer to.
        KVX_Field* leaf = nullptr;
        if (depth == nodes.size()) return node->GetFieldByName(key, &leaf) ? node : nullptr;
        for (KVX_Field* field = node->GetHead(); field != nullptr; field = field->GetNext()) {
          if (field->GetType() != KVX_FIELD_TYPE_NODE || strcmp(field->GetName(), nodes[depth]) != 0) continue;
          if (KVX_ConfigObj* found = firstItem(static_cast<KVX_ConfigObj*>(field), nodes, depth + 1, key))
            return found;
        }
        // The cast gives this return the same type as the others, which the lambda's deduced type
        // requires.
        return static_cast<KVX_ConfigObj*>(nullptr);
      };
  for (const auto& c : cases) {
    std::string path;
    for (const char* name : c.nodes) path += std::string(name) + "/";
    path += c.key;
    for (const std::string letter : {"a", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
      SCOPED_TRACE(path + " in letters of " + std::to_string(letter.size()));
      // The padding makes the text end exactly at the limit. For 259 bytes and letters of three
      // bytes, 259 modulo 3 is 1, so one "b" and 86 letters make 1 + 258 = 259. With letters of
      // four bytes it is three "b" and 64 letters.
      std::string whole(c.limit % letter.size(), 'b');
      while (whole.size() < c.limit) whole += letter;
      // A copy for each case keeps the long text of one case out of the next.
      KVX_ConfigObj copy = object;
      KVX_Field* field = nullptr;
      KVX_ConfigObj* item = firstItem(&copy, c.nodes, 0, c.key);
      ASSERT_NE(item, nullptr);
      ASSERT_TRUE(item->GetFieldByName(c.key, &field));
      ASSERT_TRUE(field->SetValueText(whole.c_str(), static_cast<uint32_t>(whole.size())));
      std::string why;
      EXPECT_TRUE(KVP_CheckConfigTextLengths(&copy, &why)) << why;
      // Being judged fit is not enough: the text is taken into a profile and serialised again, so
      // a list that cuts it silently is caught.
      Config received(&m_product, nullptr);
      ASSERT_TRUE(received.Deserialize(&m_product, &copy, KVX_CFG_PART_ALL));
      KVX_ConfigObj back("Config");
      ASSERT_TRUE(received.Serialize(&back));
      KVX_ConfigObj* kept = firstItem(&back, c.nodes, 0, c.key);
      ASSERT_NE(kept, nullptr);
      ASSERT_TRUE(kept->GetFieldByName(c.key, &field));
      EXPECT_EQ(std::string(field->GetValue()), whole);

      // One whole letter is added, so with three bytes the text is 262 bytes long and still valid
      // UTF-8. It is refused for its length and for nothing else.
      const std::string over = whole + letter;
      ASSERT_TRUE(firstItem(&copy, c.nodes, 0, c.key)->GetFieldByName(c.key, &field));
      ASSERT_TRUE(field->SetValueText(over.c_str(), static_cast<uint32_t>(over.size())));
      why.clear();
      EXPECT_FALSE(KVP_CheckConfigTextLengths(&copy, &why));
      // The message is compared in full: the path with slashes, then the limit. 4095 is the one
      // limit here that is written with a thousands separator.
      EXPECT_EQ(why, path + " is too long: at most " + (c.limit == 4095 ? "4,095" : std::to_string(c.limit)) +
                         " bytes.");
    }
  }
}

TEST_F(UserConfigTest, HostileObjectKeepsDefaultsWhereItIsWrong) {
  KVX_ConfigObj object("Config");
  // Leaves where nodes belong.
  for (const char* key : {"CommandList", "AdvancedOptions", "ErrorLogOptions", "KeyboardShortcuts", "PluginList",
                          "SoundList", "CustomConfigs", "ExcludeDirs"})
    object.AddField(key, "x", 0);
  // Nodes where leaves belong.
  object.AddConfigObj("ServerUserName");
  // This node even has a child, which must not be taken for the server's name.
  object.AddConfigObj("EmailServer")->AddField("x", "y", 0);
  // Numbers out of their ranges.
  object.AddField("ServerControlPort", "70000", 0);
  // This is 2 to the power of 32, one more than fits; cut to 32 bits it would become 0. FirstStart
  // below is one past the largest signed 32-bit number, and TotalSpace is beyond 64 bits.
  object.AddField("MaxLogMessage", "4294967296", 0);
  object.AddField("EmailConnectMode", 9u, 0);
  object.AddField("DiskSpaceWarning", 250u, 0);
  object.AddField("TotalSpace", "99999999999999999999999", 0);
  object.AddField("FirstStart", "2147483648", 0);
  // Over-long texts.
  object.AddField("ConnectHostName", std::string(10000, 'h').c_str(), 0);
  object.AddField("ReportsDirectory", std::string(9000, 'r').c_str(), 0);
  std::string longUtf8;
  while (longUtf8.size() < 300) longUtf8 += "\xE2\x82\xAC";  // three-byte characters
  // The text has 300 bytes in 100 letters. At most 259 bytes fit, which is 86 letters of three
  // bytes, or 258; the 259th byte would be the first part of a split letter.
  object.AddField("GuiGeometry", longUtf8.c_str(), 0);

  Config config(&m_product, nullptr);
  // 1234 is valid and set beforehand, so the expected 0 shows that a bad number brings back the
  // default and not the earlier value.
  config.SetServerControlPort(1234);
  ASSERT_TRUE(config.Deserialize(&m_product, &object, KVX_CFG_PART_ALL));
  EXPECT_EQ(config.GetCommandCount(), 0u);
  // A leaf in place of the options leaves the default options in force, not an empty list.
  EXPECT_EQ(config.GetAdvancedOption("Show Main Toolbar"), 1);
  EXPECT_EQ(config.GetErrorLogOptions()->GetFormat(), 1u);
  EXPECT_STREQ(config.GetServerUserName(), "vovad");
  EXPECT_STREQ(config.GetEmailServer(), "");
  EXPECT_EQ(config.GetServerControlPort(), 0);
  EXPECT_EQ(config.GetMaxLogMessage(), 500u);
  EXPECT_EQ(config.GetEmailConnectMode(), 0u);
  EXPECT_EQ(config.GetDiskSpaceWarning(), 10u);
  EXPECT_EQ(config.GetTotalSpace(), 0u);
  EXPECT_EQ(config.GetFirstStart(), 1);
  // A text that is too long is shortened here, while a number out of range is dropped for its
  // default.
  EXPECT_EQ(strlen(config.GetConnectHostName()), 259u);
  EXPECT_EQ(strlen(config.GetReportsDirectory()), 4095u);
  EXPECT_EQ(strlen(config.GetGuiGeometry()), 258u);  // cut before a split character
  KVX_Sound* sound = nullptr;
  // The list of sounds keeps its fixed entries even when the object has a plain text in its place.
  EXPECT_TRUE(config.GetSoundList()->GetSound(0, &sound));
}

TEST_F(UserConfigTest, CommandIdsAreNeverReusedAfterALoad) {
  KVX_ConfigObj object("Config");
  KVX_ConfigObj* list = object.AddConfigObj("CommandList");
  // The stored next id is higher than any id below, as it is after commands have been deleted. It
  // has to win over 9 + 1, or a deleted command's id would return and old references to it would
  // find the wrong command.
  list->AddField("NextId", 12u, 0);
  for (uint32_t id : {0u, 5u, 9u}) {
    KVX_ConfigObj* command = list->AddConfigObj("CommandObj");
    command->AddField("Id", id, 0);
    command->AddField("Name", ("C" + std::to_string(id)).c_str(), 0);
  }
  Config config(&m_product, nullptr);
  ASSERT_TRUE(config.Deserialize(&m_product, &object, KVX_CFG_PART_COMMANDS));
  uint32_t id = 0;
  ASSERT_TRUE(config.GetCommandList()->AddCommand(new KVX_SizeCommand(&config), &id));
  EXPECT_EQ(id, 12u);

  // Without a stored next id the highest id decides.
  list->DeleteFieldByIndex(0);
  // The removed field was NextId, which was added first. The highest id in the list is now 9, so
  // the next one is 10.
  Config other(&m_product, nullptr);
  ASSERT_TRUE(other.Deserialize(&m_product, &object, KVX_CFG_PART_COMMANDS));
  ASSERT_TRUE(other.GetCommandList()->AddCommand(new KVX_SizeCommand(&other), &id));
  EXPECT_EQ(id, 10u);
  KVX_SizeCommand* command = nullptr;
  // The unsigned suffix makes the argument an exact match for the lookup by id.
  ASSERT_TRUE(other.GetCommand(9u, &command));
  EXPECT_STREQ(command->GetName(), "C9");
}

// The classification program's profile: its commands (with the copy and
// delete options inside them), lists and reports folder go to the file and
// come back; ids stay unique after the load.
TEST_F(UserConfigTest, ClassificationProfileSurvivesItsFile) {
  KVX_ClsConfigUser saved(&m_product, nullptr);
  ASSERT_TRUE(saved.Init(&m_product, nullptr));
  saved.SetReportsDirectory("/srv/cls-reports");
  for (const char* name : {"Media", "Archives"}) {
    auto* command = new KVX_ClsCommand(&saved);
    command->SetName(name);
    // Only one of the two commands has a shortcut, which the lookups by key below rely on.
    command->SetShortcut(std::string(name) == "Media" ? "Ctrl+M" : "");
    command->SetProcessMode(3);
    command->SetActionValue("/srv/sorted");
    command->GetCopyCommand()->SetMove(1);
    command->GetCopyCommand()->AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
    command->AddInputDir("/srv/in");
    ASSERT_TRUE(saved.GetCommandList()->AddCommand(command, nullptr));
  }
  // Media had id 0 and Archives has id 1. With the first one gone, a load that numbered the
  // commands anew would give Archives the id 0.
  ASSERT_TRUE(saved.GetCommandList()->DeleteCommand("Media"));
  // Without a factory and a source list this makes a custom rule list that has a name and no
  // rules.
  ASSERT_TRUE(saved.GetCustomRules()->AddRuleList("Large Files", nullptr, nullptr));
  saved.GetCustomConfigs()->AddField("SideBar", 7u, 0);
  uint32_t error = 0;
  ASSERT_TRUE(saved.SaveConfig(&error)) << error;

  KVX_ClsConfigUser loaded(&m_product, nullptr);
  ASSERT_TRUE(loaded.Init(&m_product, nullptr));
  ASSERT_TRUE(loaded.LoadConfig(&m_product, &error)) << error;
  EXPECT_STREQ(loaded.GetReportsDirectory(), "/srv/cls-reports");
  ASSERT_EQ(loaded.GetCommandCount(), 1u);
  KVX_ClsCommand* command = nullptr;
  ASSERT_TRUE(loaded.GetCommandList()->GetCommand("Archives", &command));
  EXPECT_EQ(command->GetId(), 1u);
  EXPECT_EQ(command->GetProcessMode(), 3u);
  EXPECT_STREQ(command->GetActionValue(), "/srv/sorted");
  EXPECT_EQ(command->GetCopyCommand()->IsMove(), 1);
  // The flag was added to those already there, so it is tested alone and other bits may be set.
  EXPECT_EQ(command->GetCopyCommand()->GetCopyMetaData() & KVX_COPY_META_INPUT_DIR, KVX_COPY_META_INPUT_DIR);
  KVP_Command* byKey = nullptr;
  // The empty key matches a command without a shortcut, here Archives. Ctrl+M belonged to the
  // deleted command and must not be found.
  EXPECT_TRUE(loaded.GetCommandByKey("", &byKey));
  EXPECT_FALSE(loaded.GetCommandByKey("Ctrl+M", &byKey));
  EXPECT_EQ(loaded.GetCustomRules()->Count(), 1u);
  uint32_t sideBar = 0;
  EXPECT_TRUE(loaded.GetCustomConfigs()->GetField("SideBar", &sideBar));
  EXPECT_EQ(sideBar, 7u);
  // The deleted command's id is never handed out again.
  uint32_t id = 0;
  ASSERT_TRUE(loaded.GetCommandList()->AddCommand(new KVX_ClsCommand(&loaded), &id));
  EXPECT_EQ(id, 2u);
}

TEST(UserConfigLookups, CommandsByNameIdAndKey) {
  KVX_SizeConfigUser config(nullptr, nullptr);
  KVX_SizeCommandList* list = config.GetCommandList();
  const struct {
    const char* name;
    const char* shortcut;
  } commands[] = {{"Home", ""}, {"Data", "Ctrl+D"}, {"Home", "Ctrl+H"}, {"Logs", ""}};
  // The ids are collected as they are given out, so the checks do not depend on their actual
  // numbers.
  std::vector<uint32_t> ids;
  for (const auto& c : commands) {
    auto* command = new KVX_SizeCommand(&config);
    command->SetName(c.name);
    command->SetShortcut(c.shortcut);
    uint32_t id = 0;
    ASSERT_TRUE(list->AddCommand(command, &id));
    ids.push_back(id);
  }
  KVX_SizeCommand* found = nullptr;
  ASSERT_TRUE(config.GetCommand("Home", &found));
  EXPECT_EQ(found->GetId(), ids[0]);  // the one nearer the head
  EXPECT_TRUE(config.IsCommandExists("Home"));
  // Names are compared with their case, and a null name is simply not found.
  EXPECT_FALSE(config.IsCommandExists("home"));
  EXPECT_FALSE(config.IsCommandExists(nullptr));
  ASSERT_TRUE(config.GetCommand(ids[3], &found));
  EXPECT_STREQ(found->GetName(), "Logs");

  KVP_Command* byKey = nullptr;
  ASSERT_TRUE(config.GetCommandByKey("Ctrl+H", &byKey));
  EXPECT_EQ(byKey->GetId(), ids[2]);
  ASSERT_TRUE(config.GetCommandByKey("", &byKey));  // the first without a shortcut
  EXPECT_EQ(byKey->GetId(), ids[0]);
  // An address that no command can have. It is never followed; it shows that a failed lookup
  // leaves the caller's pointer as it was, so callers must go by the result and not test for null.
  KVP_Command* untouched = reinterpret_cast<KVP_Command*>(0x1);
  EXPECT_FALSE(config.GetCommandByKey("F9", &untouched));
  EXPECT_EQ(untouched, reinterpret_cast<KVP_Command*>(0x1));
  EXPECT_FALSE(config.GetCommandByKey(nullptr, &untouched));

  EXPECT_EQ(config.GetCommandCount(), 4u);
  ASSERT_TRUE(list->DeleteCommand(ids[1]));
  EXPECT_EQ(config.GetCommandCount(), 3u);
  // Deleting by name removes one command, the first of that name. The second "Home" stays and is
  // the one found from now on.
  ASSERT_TRUE(list->DeleteCommand("Home"));
  EXPECT_EQ(config.GetCommandCount(), 2u);
  ASSERT_TRUE(config.GetCommand("Home", &found));
  EXPECT_EQ(found->GetId(), ids[2]);
}

TEST(UserConfigOptions, AdvancedOptionsReadTheirLeadingDigits) {
  KVX_SizeConfigUser config(nullptr, nullptr);
  KVX_ConfigObj* options = config.GetAdvancedOptions();
  // A new profile comes with its default options; they are removed so that each case reads its own
  // field.
  options->Clear();
  // An option is on when the digits at the start of its value make a number other than 0. "12abc"
  // reads as 12 and is on, "abc" has no digits and is off, and "-1" is off because the sign is not
  // a digit.
  const struct {
    const char* value;
    int on;
  } reads[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"7", 1}, {"12abc", 1}, {"abc", 0}, {"", 0}, {"-1", 0}};
  for (const auto& r : reads) {
    options->Clear();
    options->AddField("Show Main Toolbar", r.value, 0);
    EXPECT_EQ(config.GetAdvancedOption("Show Main Toolbar"), r.on) << r.value;
  }
  options->Clear();
  // The cast chooses the overload for texts, since a bare null would not say which kind of value
  // is meant.
  options->AddField("Show Main Toolbar", static_cast<const char*>(nullptr), 0);  // a field without a value
  EXPECT_EQ(config.GetAdvancedOption("Show Main Toolbar"), 0);
  EXPECT_EQ(config.GetAdvancedOption("Missing"), 0);
  EXPECT_EQ(config.GetAdvancedOption(""), 0);
  EXPECT_EQ(config.GetAdvancedOption(nullptr), 0);

  options->Clear();
  options->AddField("Start Minimized", "5", 0);
  // The toggle works on the meaning and not on the number: 5 is on and becomes 0, and the next
  // toggle gives 1, not 5 again. SetAdvancedOption below stores the number as given.
  EXPECT_TRUE(config.ToggleAdvancedOption("Start Minimized"));
  EXPECT_STREQ(options->GetHead()->GetValue(), "0");
  EXPECT_TRUE(config.ToggleAdvancedOption("Start Minimized"));
  EXPECT_STREQ(options->GetHead()->GetValue(), "1");
  EXPECT_TRUE(config.SetAdvancedOption("Start Minimized", 7));
  EXPECT_STREQ(options->GetHead()->GetValue(), "7");
  // Neither a toggle nor a set creates an option that is not there, so a misspelt name is reported
  // and the list does not grow.
  EXPECT_FALSE(config.ToggleAdvancedOption("Missing"));
  EXPECT_FALSE(config.SetAdvancedOption("Missing", 1));
  EXPECT_FALSE(config.SetAdvancedOption(nullptr, 1));
  EXPECT_EQ(options->GetFieldCount(), 1u);
}

TEST(UserConfigOptions, ExifTagDescriptionTakesTheFirstMatch) {
  KVX_SizeConfigUser config(nullptr, nullptr);
  KVX_ConfigObj* tags = config.GetExifTags();
  tags->Clear();
  // A tag without a value must be passed over. Read as 0, it would be found for tag 0, which is
  // expected to be unknown.
  tags->AddField("No Value", static_cast<const char*>(nullptr), 0);
  tags->AddField("Camera Make", 271u, 0);
  tags->AddField("Maker", 271u, 0);
  tags->AddField("Width", 256u, 0);
  EXPECT_STREQ(config.GetExifTagDescription(271), "Camera Make");
  EXPECT_STREQ(config.GetExifTagDescription(256), "Width");
  EXPECT_STREQ(config.GetExifTagDescription(0), "Unknown");
  EXPECT_STREQ(config.GetExifTagDescription(9999), "Unknown");
}

TEST(UserConfigOptions, ShortcutsValidateAndTravel) {
  KVX_SizeConfigUser config(nullptr, nullptr);
  config.AddKeyboardShortcut(1, "F5");
  config.AddKeyboardShortcut(23, "F6");   // no keyword, but a command
  config.AddKeyboardShortcut(14, "F7");   // no command at all
  config.AddKeyboardShortcut(4, "F5");    // key already taken
  // An empty key text is refused at once. The other entries are all stored, even a duplicate key
  // or an id without a command; finding those is left to ValidateShortcuts.
  EXPECT_FALSE(config.AddKeyboardShortcut(2, ""));
  EXPECT_TRUE(config.IsKeyboardShortcutExists(4));
  // With 0 as the second argument the shortcuts are checked and left alone: the result is 0 and
  // all four remain.
  EXPECT_EQ(config.ValidateShortcuts(KVP_PRODUCT_TYPE, 0), 0);
  EXPECT_EQ(config.GetKeyboardShortcuts()->Count(), 4u);
  // With 1 the bad ones are removed. Id 14 goes as it has no command, and id 4 goes because id 1
  // took F5 before it. Ids 1 and 23 stay, and the next check passes.
  EXPECT_EQ(config.ValidateShortcuts(KVP_PRODUCT_TYPE, 1), 1);
  EXPECT_EQ(config.GetKeyboardShortcuts()->Count(), 2u);
  EXPECT_FALSE(config.IsKeyboardShortcutExists(4));
  EXPECT_TRUE(config.ValidateShortcuts(KVP_PRODUCT_TYPE, 0));

  KVX_ConfigObj shortcuts("Shortcuts");
  ASSERT_TRUE(config.SerializeShortcuts(&shortcuts));
  KVX_SizeConfigUser client(nullptr, nullptr);
  ASSERT_TRUE(client.DeserializeShortcuts(&shortcuts));
  KVX_KeyCommand* shortcut = nullptr;
  // The item is found by its key text, so two shortcuts with one key could not be told apart by
  // this lookup.
  ASSERT_TRUE(client.GetKeyboardShortcuts()->GetItem("F6", &shortcut));  // named by key text
  EXPECT_EQ(shortcut->GetCmdId(), 23u);
}

TEST(UserConfigVariants, ManagementProfileKeepsNothing) {
  KVP_MgmConfigUser config(nullptr, nullptr);
  uint32_t error = 0;
  // The profile was not bound to a folder and still reports success, so callers can treat it like
  // any other profile; nothing is stored.
  EXPECT_EQ(config.SaveConfig(&error), 1);
  EXPECT_EQ(config.InitDefConfig(nullptr), 1);
  EXPECT_EQ(config.ValidateShortcuts(0, 0), 1);
  EXPECT_EQ(config.GetCommandCount(), 0u);
  KVP_Command* command = nullptr;
  // The empty key finds nothing here, since there are no commands. In the other profiles it finds
  // the first command without a shortcut.
  EXPECT_EQ(config.GetCommandByKey("", &command), 0);
  EXPECT_STREQ(config.GetKeyDescription(22), "");
  EXPECT_EQ(config.GetProductType(), 4294967295u);
}

}  // namespace
