#pragma once
// Runs the built command line tool with a private data root and keeps what
// it wrote to stdout and stderr apart.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/profile_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_BuildRevision.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

struct QvToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string QvShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// The library that sets a process's clock (package faketime).
inline constexpr const char* kQvFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// A prefix for QvRunTool: the run in time zone zone and, with fake, under
// the clock that FAKETIME value gives ("@2026-12-10 10:00:00" starts the
// clock at that local time; "-3600" runs it an hour behind).
inline std::string QvClockPrefix(const std::string& zone, const std::string& fake = "") {
  std::string prefix = "TZ=" + QvShellQuote(zone);
  if (!fake.empty())
    prefix += std::string(" LD_PRELOAD=") + kQvFakeTime + " FAKETIME=" + QvShellQuote(fake) +
              " ASAN_OPTIONS=\"${ASAN_OPTIONS}:verify_asan_link_order=0\"";
  return prefix;
}

inline bool QvHas(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How many times part stands in text, overlapping ones counted.
inline size_t QvCountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// args are passed as they are, each one word; prefix goes before the
// program (environment settings, "cd dir &&").
inline QvToolRun QvRunTool(const std::string& home, const std::vector<std::string>& args,
                           const std::string& prefix = "") {
  QvToolRun run;
  std::string errFile = home + ".stderr";
  std::string command = prefix + " env QUORVELLA_HOME=" + QvShellQuote(home) + " " + QV_QUORVELLA;
  for (const std::string& arg : args) command += " " + QvShellQuote(arg);
  command += " 2>" + QvShellQuote(errFile) + " </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = QvReadBytes(errFile);
  remove(errFile.c_str());
  return run;
}

// A file in folder whose first line is password, for the tool's
// -password_file and the like: a password never goes on its command line.
inline std::string QvPasswordFile(const std::string& folder, const std::string& password) {
  const std::string path = folder + "/password-" + std::to_string(std::hash<std::string>()(password)) + ".txt";
  QvWriteBytes(path, password + "\n");
  chmod(path.c_str(), 0600);
  return path;
}

inline std::string QvBanner() {
  return "\nQuorvella Version 18.4.12+" + std::to_string(KVP_BUILD_REVISION) + " (Oct 12 2026)\n\n";
}

inline std::string QvUsageText() { return QvReadBytes(std::string(QV_TEST_SOURCE_DIR) + "/data/quorvella_usage.txt"); }

// A folder of test data under /tmp that any user may read, removed with its
// content.
class QvCliTree {
 public:
  QvCliTree() {
    std::string pattern = "/tmp/qvcli-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    chmod(m_path.c_str(), 0755);
  }
  ~QvCliTree() {
    std::error_code ignored;
    for (const std::string& locked : m_locked) chmod(locked.c_str(), 0755);
    std::filesystem::remove_all(m_path, ignored);
  }
  QvCliTree(const QvCliTree&) = delete;
  QvCliTree& operator=(const QvCliTree&) = delete;

  const std::string& Path() const { return m_path; }
  std::string At(const std::string& relative) const { return m_path + "/" + relative; }
  // A file of size bytes; its folders are made.
  bool File(const std::string& relative, size_t size) {
    std::string path = At(relative);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return QvWriteBytes(path, std::string(size, 'q'));
  }
  bool Dir(const std::string& relative) {
    std::error_code ignored;
    return std::filesystem::create_directories(At(relative), ignored) || std::filesystem::is_directory(At(relative));
  }
  // A folder only its owner may enter.
  bool Lock(const std::string& relative) {
    m_locked.push_back(At(relative));
    return chmod(At(relative).c_str(), 0700) == 0;
  }

 private:
  std::string m_path;
  std::vector<std::string> m_locked;
};

// Loads the tool's profile under the current QUORVELLA_HOME (made by a first
// run of the tool), lets change edit it and saves it.
template <typename Change>
bool QvEditProfile(Change change) {
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error) || !user.Init(&config, nullptr, &error) ||
      !user.LoadConfig(&config, &error))
    return false;
  change(&user);
  return user.SaveConfig(&error) != 0;
}

// The same on the defaults instead of a saved profile: a server's data
// folder set up before its first start.
template <typename Change>
bool QvEditNewProfile(Change change) {
  KVP_Config config(135);
  KVX_ConfigObj params("Params");
  KVX_SizeConfigUser user(&config, &params);
  uint32_t error = 0;
  if (!config.Init("quorvl", &error) || !config.LoadConfig(&error) || !user.Init(&config, nullptr, &error) ||
      !user.InitDefConfig(&config))
    return false;
  change(&user);
  return user.SaveConfig(&error) != 0;
}

// Environment for a run that draws documents: the font library keeps
// caches for the life of the process, which the leak checker would count.
inline std::string QvFontLeakEnv() {
  static const std::string file = [] {
    std::string path = std::filesystem::temp_directory_path().string() + "/qvcli-lsan-" +
                       std::to_string(getpid()) + ".supp";
    QvWriteBytes(path, "leak:libfontconfig.so\nleak:libcairo.so\nleak:libpixman-1.so\nleak:libfreetype.so\n");
    return path;
  }();
  return "LSAN_OPTIONS=suppressions=" + file;
}
