// The data root by kind of program and environment, made private, and file
// names that cannot leave it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "common/profile_fixture.h"
#include "libplinth/KVX_AppFolders.h"

namespace {

// Sets or clears an environment variable for one scope.
class EnvScope {
 public:
  // A null value unsets the variable, while "" sets it to an empty string, a different case for
  // the code under test.
  EnvScope(const char* name, const char* value) : m_name(name) {
    const char* old = getenv(name);
    // Copied before the change, since setenv or unsetenv may invalidate the pointer from getenv.
    // m_had tells a variable that was set but empty from one that was absent.
    if (old != nullptr) m_old = old, m_had = true;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvScope() {
    if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
    else unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

TEST(AppFolders, RootByKindAndEnvironment) {
  // An override in home is expected back as it stands, while the XDG folders gain "/quorvella". A
  // relative XDG path or an empty override counts as unset, so "relative" for a client gives
  // /u/.config/quorvella.
  const struct {
    const char* home;
    const char* data;
    const char* config;
    uint32_t kind;
    const char* expected;
  } cases[] = {
      {"/q/home", "/x/data", "/x/config", KVX_APP_KIND_SERVICE, "/q/home"},
      {nullptr, "/x/data", "/x/config", KVX_APP_KIND_SERVICE, "/var/lib/quorvella"},
      {nullptr, "/x/data", "/x/config", KVX_APP_KIND_DATA, "/x/data/quorvella"},
      {nullptr, "/x/data", "/x/config", KVX_APP_KIND_CLIENT, "/x/config/quorvella"},
      {nullptr, nullptr, nullptr, KVX_APP_KIND_DATA, "/u/.local/share/quorvella"},
      {nullptr, nullptr, nullptr, KVX_APP_KIND_CLIENT, "/u/.config/quorvella"},
      {nullptr, "relative", "relative", KVX_APP_KIND_CLIENT, "/u/.config/quorvella"},
      {"", nullptr, nullptr, KVX_APP_KIND_DATA, "/u/.local/share/quorvella"},
  };
  EnvScope user("HOME", "/u");
  for (const auto& c : cases) {
    // Null entries clear the variable, so the settings of whoever runs the test cannot change a
    // row. The three scopes end with each pass.
    EnvScope home("QUORVELLA_HOME", c.home);
    EnvScope data("XDG_DATA_HOME", c.data);
    EnvScope config("XDG_CONFIG_HOME", c.config);
    char root[256];
    uint32_t error = 0;
    ASSERT_TRUE(KVX_ResolveAppRootDir(c.kind, root, sizeof(root), &error));
    EXPECT_STREQ(root, c.expected);
  }
  // Without an override the service root is /var/lib/quorvella, 18 characters and a terminator,
  // too long for 8 bytes.
  char tiny[8];
  uint32_t error = 0;
  EXPECT_FALSE(KVX_ResolveAppRootDir(KVX_APP_KIND_SERVICE, tiny, sizeof(tiny), &error));
  EXPECT_EQ(error, static_cast<uint32_t>(ENAMETOOLONG));
}

TEST(AppFolders, RootIsMadePrivateAndFilesStayInside) {
  QvTempHome base;
  std::string root = base.File("a/b/root");
  EnvScope home("QUORVELLA_HOME", root.c_str());
  char path[512];
  uint32_t error = 0;
  ASSERT_TRUE(KVX_BuildAppFilePath("profile", ".qvx", path, sizeof(path), &error)) << error;
  EXPECT_EQ(std::string(path), root + "/profile.qvx");
  struct stat info;
  ASSERT_EQ(stat(root.c_str(), &info), 0);
  // The mask drops the file type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Empty, hidden, parent, nested and absolute names are all refused with EINVAL.
  for (const char* name : {"", ".profile", "..", "a/b", "/etc/passwd"}) {
    EXPECT_FALSE(KVX_BuildAppFilePath(name, ".qvx", path, sizeof(path), &error)) << name;
    EXPECT_EQ(error, static_cast<uint32_t>(EINVAL)) << name;
  }
  EXPECT_FALSE(KVX_BuildAppFilePath(nullptr, ".qvx", path, sizeof(path), &error));
  EXPECT_FALSE(KVX_SetAppKind(7));
}

}  // namespace
