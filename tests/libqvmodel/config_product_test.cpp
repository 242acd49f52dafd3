// The product configuration: its defaults, a file that is written when it is
// missing and left alone when it is damaged (kept aside and replaced at a
// program's start), every setting through the file and the wire form, and
// names that could leave the data folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Path.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"

namespace {

// One setting of the product configuration, with the action that sets it and the one that checks
// it. Keeping both in one row lets the same list drive the file, the wire form and the copy.
struct Setting {
  const char* name;
  std::function<void(KVP_Config&)> set;
  std::function<void(KVP_Config&)> check;
};

// The value is written once and used in both lambdas, so what is set and what is expected cannot
// drift apart. The name is pasted into Set and Get and also becomes the text shown on a failure.
#define QV_TEXT(Name, value) \
  Setting { #Name, [](KVP_Config& c) { c.Set##Name(value); }, [](KVP_Config& c) { EXPECT_STREQ(c.Get##Name(), value) << #Name; } }
#define QV_NUM(Name, value) \
  Setting { #Name, [](KVP_Config& c) { c.Set##Name(value); }, [](KVP_Config& c) { EXPECT_EQ(c.Get##Name(), value) << #Name; } }

// The list is built anew at each call, so its values must be constants. Run the setters once per
// object: the Signatures row adds a node each time, and a second run would break its expected
// total of 3 for the nested tree of Signatures, Key and Id.
std::vector<Setting> AllSettings() {
  return {
      QV_NUM(ProductType, 140u),
      QV_NUM(CommandMode, 3),
      QV_TEXT(RootDir, "/opt/qv"),
      QV_TEXT(HttpdDir, "/opt/qv/web"),
      QV_TEXT(PluginsDir, "/opt/qv/lib"),
      QV_TEXT(WebServerName, "help.example.test"),
      QV_TEXT(WebDirectory, "/help"),
      QV_NUM(WebPortNumber, static_cast<uint16_t>(8443)),
      QV_TEXT(UpdateServerName, "updates.example.test"),
      QV_TEXT(UpdateResourceName, "/latest"),
      QV_NUM(UpdatePortNumber, static_cast<uint16_t>(443)),
      QV_TEXT(OnlineHelpUrl, "https://example.test/help"),
      QV_TEXT(ReleaseNotesUrl, "https://example.test/notes"),
      QV_TEXT(ProductPageUrl, "https://example.test/"),
      QV_NUM(ControlPort, static_cast<uint16_t>(65535)),
      QV_NUM(WebAccessPort, static_cast<uint16_t>(18136)),
      QV_NUM(LoginTimeout, 45u),
      QV_NUM(IdleTimeout, 600u),
      QV_NUM(MaxConnections, 100u),
      QV_NUM(MaxPeerConnections, 20u),
      QV_NUM(FrameBudgetMiB, 64u),
      QV_TEXT(OemProductName, "Space Keeper"),
      QV_TEXT(OemProductUrl, "https://oem.example.test/"),
      QV_TEXT(OemVendorName, "OEM & Sons"),
      QV_TEXT(OemVendorUrl, "https://oem.example.test/vendor"),
      Setting{"Signatures", [](KVP_Config& c) { c.GetSignatures()->AddConfigObj("Key")->AddField("Id", 5u, 0); },
              [](KVP_Config& c) { EXPECT_EQ(c.GetSignatures()->GetTotalFieldCount(), 3u); }},
  };
}

#undef QV_TEXT
#undef QV_NUM

TEST(ProductConfig, DefaultsOfTheProduct) {
  KVP_Config config(KVP_PRODUCT_TYPE);
  EXPECT_EQ(config.GetProductType(), 135u);
  EXPECT_EQ(config.GetControlPort(), 8135);
  EXPECT_EQ(config.GetWebAccessPort(), 8136);
  EXPECT_EQ(config.GetLoginTimeout(), 30u);
  EXPECT_EQ(config.GetIdleTimeout(), 0u);
  EXPECT_EQ(config.GetMaxConnections(), 512u);
  EXPECT_EQ(config.GetMaxPeerConnections(), 128u);
  EXPECT_EQ(config.GetFrameBudgetMiB(), 256u);
  EXPECT_STREQ(config.GetProductName(), "Quorvella");
  EXPECT_STREQ(config.GetReportFilePrefix(), "quorvella");
  EXPECT_STREQ(config.GetProductUrl(), "");
  EXPECT_STREQ(config.GetUpdateServerName(), "");
  EXPECT_STREQ(config.GetOnlineHelpUrl(), "");
  // The root folder is expected to be the folder of the running program, whatever the current
  // directory is, and the plug-ins folder lies below it. The two calls are asserted because the
  // comparisons read the buffers they fill.
  char program[4096], folder[4096];
  uint32_t error = 0;
  ASSERT_TRUE(KVX_GetExeFileName(program, sizeof(program), &error));
  ASSERT_TRUE(KVX_GetDirName(program, folder, sizeof(folder)));
  EXPECT_STREQ(config.GetRootDir(), folder);
  EXPECT_EQ(std::string(config.GetPluginsDir()), std::string(folder) + "/plugins");
  EXPECT_STREQ(KVP_GetProductName(135), "Quorvella");
  EXPECT_STREQ(KVP_GetProductSName(135), "quorvella");
  EXPECT_EQ(KVP_GetControlPort(135), 8135);

  // With a text argument this overload stores the version; without one it returns it.
  config.GetSavedProductVersion("17.0.1");
  EXPECT_STREQ(config.GetSavedProductVersion(), "17.0.1");
  // An OEM name takes the place of the built-in product name in GetProductName.
  config.SetOemProductName("Space Keeper");
  EXPECT_STREQ(config.GetProductName(), "Space Keeper");
}

TEST(ProductConfig, MissingFileIsWrittenDamagedFileFailsAndStays) {
  QvTempHome home;
  KVP_Config config(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  // Init turns the bare name into a path in the data folder with the extension qvx. It has to come
  // before a load or a save, which use that path.
  ASSERT_TRUE(config.Init("quorvl", &error));
  EXPECT_EQ(std::string(config.GetConfigFileName()), home.File("quorvl.qvx"));
  ASSERT_TRUE(config.LoadConfig(&error));
  struct stat info;
  ASSERT_EQ(stat(home.File("quorvl.qvx").c_str(), &info), 0);
  // The mask drops the file type bits. The file must be open to its owner alone, and so must the
  // folder checked next.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(home.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::string damaged = QvReadBytes(home.File("quorvl.qvx"));
  // One flipped bit leaves the length as it was, so the load must notice the change from the
  // content.
  damaged[damaged.size() - 3] ^= 0x01;
  ASSERT_TRUE(QvWriteBytes(home.File("quorvl.qvx"), damaged));
  KVP_Config reloaded(KVP_PRODUCT_TYPE);
  ASSERT_TRUE(reloaded.Init("quorvl", &error));
  EXPECT_FALSE(reloaded.LoadConfig(&error));
  EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
  EXPECT_EQ(QvReadBytes(home.File("quorvl.qvx")), damaged);
  // LoadConfig by itself makes no copy aside and writes no defaults over the damaged file; that
  // belongs to LoadAtStart.
  EXPECT_EQ(home.List(), (std::vector<std::string>{"quorvl.qvx"}));
}

// At a program's start a damaged file is kept aside and the defaults take its
// place; a file that cannot be read at all stops the start, named with the cause.
TEST(ProductConfig, StartKeepsADamagedFileAsideAndWritesTheDefaults) {
  // One way to damage a file, given as a function from the good bytes to the bad ones.
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> damage;
  };
  const Case cases[] = {
      {"flipped byte",
       [](const std::string& good) {
         std::string bad = good;
         bad[bad.size() - 3] ^= 0x01;
         return bad;
       }},
      {"cut short", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"no configuration at all", [](const std::string&) { return std::string("not a configuration"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QvTempHome home;
    uint32_t error = 0;
    KVP_Config first(KVP_PRODUCT_TYPE);
    // 9999 marks the file that gets damaged. Reading 8135 after the start then proves that the
    // defaults are in force and nothing of the old file was taken.
    first.SetControlPort(9999);
    ASSERT_TRUE(first.Init("quorvl", &error) && first.SaveConfig(&error));
    const std::string damaged = c.damage(QvReadBytes(home.File("quorvl.qvx")));
    ASSERT_TRUE(QvWriteBytes(home.File("quorvl.qvx"), damaged));

    // The capture begins after the first save, so it holds the messages of the start alone.
    QvReportCapture log;
    KVP_Config config(KVP_PRODUCT_TYPE);
    ASSERT_TRUE(config.LoadAtStart("quorvl", &error));
    EXPECT_EQ(config.GetControlPort(), 8135);
    const std::vector<std::string> names = home.List();
    ASSERT_EQ(names.size(), 2u);
    // The kept file is second because "quorvl.qvx" is a prefix of its name and so sorts before it.
    // This relies on List returning sorted names.
    const std::string& kept = names[1];
    // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
    // rest of the name is left open.
    EXPECT_EQ(kept.rfind("quorvl.qvx.corrupt-", 0), 0u) << kept;
    EXPECT_EQ(QvReadBytes(home.File(kept)), damaged);
    EXPECT_TRUE(log.Contains("Product configuration file " + home.File("quorvl.qvx") + " is corrupted: kept as " +
                             home.File(kept)));
    // The start went on with defaults, so the message must stay below the error level.
    EXPECT_EQ(log.CountAtLeast(KVX_LEVEL_ERROR), 0u);
    // What was written in its place loads quietly.
    QvReportCapture quiet;
    KVP_Config again(KVP_PRODUCT_TYPE);
    EXPECT_TRUE(again.LoadAtStart("quorvl", &error));
    EXPECT_TRUE(quiet.Messages().empty());
    EXPECT_EQ(home.List().size(), 2u);
  }

  QvTempHome home;
  // A directory in the file's place cannot be read as a file, whatever rights the test runs with.
  // That is a failure to read and not damaged content, so nothing is moved aside or replaced.
  ASSERT_EQ(mkdir(home.File("quorvl.qvx").c_str(), 0700), 0);
  QvReportCapture log;
  KVP_Config config(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  EXPECT_FALSE(config.LoadAtStart("quorvl", &error));
  EXPECT_EQ(error, static_cast<uint32_t>(EISDIR));
  EXPECT_TRUE(log.Contains("Unable to load product configuration " + home.File("quorvl.qvx") + ": Is a directory"));
  EXPECT_EQ(home.List(), (std::vector<std::string>{"quorvl.qvx"}));
}

TEST(ProductConfig, NamesThatCouldLeaveTheDataFolderAreRefused) {
  QvTempHome home;
  // An empty name, a leading dot and a slash are each refused, with EINVAL.
  for (const char* name : {"", ".hidden", "..", "../etc/x", "a/b"}) {
    KVP_Config config(KVP_PRODUCT_TYPE);
    uint32_t error = 0;
    EXPECT_FALSE(config.Init(name, &error)) << name;
    EXPECT_EQ(error, static_cast<uint32_t>(EINVAL)) << name;
  }
  KVP_Config config(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  EXPECT_FALSE(config.Init(nullptr, &error));
  // After a failed Init a load has to fail as well. Otherwise the rule that a missing file is
  // written could create one under a refused name.
  EXPECT_FALSE(config.LoadConfig(&error));
  EXPECT_TRUE(home.List().empty());
}

TEST(ProductConfig, EverySettingSurvivesTheFileAndTheWireForm) {
  QvTempHome home;
  KVP_Config saved(KVP_PRODUCT_TYPE);
  uint32_t error = 0;
  ASSERT_TRUE(saved.Init("conf", &error));
  for (const Setting& s : AllSettings()) s.set(saved);
  ASSERT_TRUE(saved.SaveConfig(&error));
  KVP_Config loaded(KVP_PRODUCT_TYPE);
  ASSERT_TRUE(loaded.Init("conf", &error));
  ASSERT_TRUE(loaded.LoadConfig(&error));
  for (const Setting& s : AllSettings()) s.check(loaded);
  // The table does not set the version: SaveConfig stamps it, together with the save time. This
  // text has to change with the product's version.
  EXPECT_STREQ(loaded.GetSavedProductVersion(), "18.4.12");
  EXPECT_GT(loaded.GetSaveTime(), 0u);

  // A receiving object starts as "no product" and takes the sender's type.
  KVX_ConfigObj object("Config");
  ASSERT_TRUE(loaded.Serialize(&object));
  // The ProductType row then expects 140, which can only have come from the sender.
  KVP_Config received(0xFFFFFFFFu);
  ASSERT_TRUE(received.Deserialize(&object));
  for (const Setting& s : AllSettings()) s.check(received);
  // The sender's file name stays the sender's.
  EXPECT_STREQ(received.GetConfigFileName(), "");

  // Copies are deep.
  KVP_Config copy(loaded);
  // Were the signatures shared between the copies, clearing them here would empty those of the
  // original too, and the next loop would fail on it.
  copy.GetSignatures()->Clear();
  for (const Setting& s : AllSettings()) s.check(loaded);
  for (const Setting& s : AllSettings()) {
    if (std::string(s.name) != "Signatures") s.check(copy);
  }
}

TEST(ProductConfig, HostileObjectKeepsDefaults) {
  KVX_ConfigObj object("Config");
  // 70000 does not fit a 16-bit port; cut to 16 bits it would become 4464. The following fields
  // put a node where a text belongs, a text where a node belongs, and a text longer than its 259
  // bytes.
  object.AddField("ControlPort", 70000u, 0);
  object.AddConfigObj("RootDir");
  object.AddField("Signatures", "leaf", 0);
  object.AddField("ProductPageUrl", std::string(1000, 'u').c_str(), 0);
  KVP_Config config(KVP_PRODUCT_TYPE);
  // Port 1 is neither the default nor the incoming value. The expected 8135 shows that a bad field
  // resets the setting to its default and does not leave the earlier value.
  config.SetControlPort(1);
  ASSERT_TRUE(config.Deserialize(&object));
  EXPECT_EQ(config.GetControlPort(), 8135);
  EXPECT_STREQ(config.GetRootDir(), KVP_Config(KVP_PRODUCT_TYPE).GetRootDir());
  EXPECT_EQ(config.GetSignatures()->GetFieldCount(), 0u);
  EXPECT_EQ(strlen(config.GetProductPageUrl()), 259u);
}

// The connection settings: a value out of its range, of the wrong kind or
// missing (a file of an earlier release) keeps the default.
TEST(ProductConfig, ConnectionSettingsOutOfRangeKeepTheirDefaults) {
  struct Case {
    const char* key;
    const char* value;
    // A pointer to the getter lets one loop serve settings with different accessors.
    uint32_t (KVP_Config::*get)() const;
    uint32_t expected;
  };
  // The rows stand on both sides of the limits: 1 is taken and 0 refused for LoginTimeout, 604800
  // is taken and 604801 refused for IdleTimeout. "-1" must be refused, not wrapped to a large
  // unsigned number. For IdleTimeout 0 is both a valid value and the default.
  const Case cases[] = {
      {"LoginTimeout", "0", &KVP_Config::GetLoginTimeout, 30},
      {"LoginTimeout", "1", &KVP_Config::GetLoginTimeout, 1},
      {"LoginTimeout", "3601", &KVP_Config::GetLoginTimeout, 30},
      {"LoginTimeout", "-1", &KVP_Config::GetLoginTimeout, 30},
      {"IdleTimeout", "0", &KVP_Config::GetIdleTimeout, 0},
      {"IdleTimeout", "604800", &KVP_Config::GetIdleTimeout, 604800},
      {"IdleTimeout", "604801", &KVP_Config::GetIdleTimeout, 0},
      {"MaxConnections", "0", &KVP_Config::GetMaxConnections, 512},
      {"MaxConnections", "65536", &KVP_Config::GetMaxConnections, 512},
      {"MaxPeerConnections", "0", &KVP_Config::GetMaxPeerConnections, 128},
      {"MaxPeerConnections", "x", &KVP_Config::GetMaxPeerConnections, 128},
      {"MaxPeerConnections", "1", &KVP_Config::GetMaxPeerConnections, 1},
      {"FrameBudgetMiB", "0", &KVP_Config::GetFrameBudgetMiB, 256},
      {"FrameBudgetMiB", "65536", &KVP_Config::GetFrameBudgetMiB, 256},
      {"FrameBudgetMiB", "4", &KVP_Config::GetFrameBudgetMiB, 4},
  };
  for (const Case& c : cases) {
    // The object holds this one field, so all the other settings are missing and the load must
    // still succeed.
    KVX_ConfigObj object("Config");
    object.AddField(c.key, c.value, 0);
    KVP_Config config(KVP_PRODUCT_TYPE);
    ASSERT_TRUE(config.Deserialize(&object));
    EXPECT_EQ((config.*c.get)(), c.expected) << c.key << "=" << c.value;
  }

  // A node where a number belongs is no number either.
  KVX_ConfigObj object("Config");
  object.AddConfigObj("LoginTimeout");
  KVP_Config config(KVP_PRODUCT_TYPE);
  // 7 is a valid value, so the expected 30 shows that the node reset it.
  config.SetLoginTimeout(7);
  ASSERT_TRUE(config.Deserialize(&object));
  EXPECT_EQ(config.GetLoginTimeout(), 30u);
}

}  // namespace
