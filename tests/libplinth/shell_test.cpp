// Opening documents refuses anything that would run a program, and detached
// starts run an argument vector in the folder asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scan_fixture.h"
#include "libplinth/KVX_Shell.h"

namespace {

// The temporary stream closes at the end of its statement, so the bytes are written before the
// mode changes. The chmod sets the exact mode, which the umask could otherwise narrow.
void Write(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

}  // namespace

// Builds one file system entry for each kind of target, then asks KVX_ShellOpenArgv for the
// command it would run. Nothing is opened: accepted targets are judged by their argument vector
// alone.
TEST(Shell, OpenChecksEveryKindOfTarget) {
  QvScanTempDir dir;
  const std::string d = dir.Path();
  Write(d + "/notes.txt", "plain text");
  // Harmless content with the owner's execute bit: the mode alone has to cause the refusal.
  Write(d + "/tool", "plain text", 0744);
  // The reverse case: no execute bit, but the first bytes are those of an ELF program.
  Write(d + "/image.bin", std::string("\x7f" "ELF\x02\x01\x01", 7));
  Write(d + "/run.txt", "#!/bin/sh\necho hi\n");
  // The upper-case extension shows that the launcher check ignores case.
  Write(d + "/app.DESKTOP", "[Desktop Entry]\nExec=x\n");
  Write(d + "/-rf", "dash");
  mkdir((d + "/folder").c_str(), 0755);
  // Opening a pipe for reading can block until a writer appears, so this target must be refused
  // without hanging the test.
  mkfifo((d + "/pipe").c_str(), 0644);

  struct Case {
    std::string path;
    const char* dir;
    int ok;
    // Compared only for refused targets, where ok is 0.
    int error;
    std::string opened;  // what xdg-open gets
  } cases[] = {
      {d + "/notes.txt", nullptr, 1, 0, d + "/notes.txt"},
      {"notes.txt", d.c_str(), 1, 0, d + "/notes.txt"},
      {"-rf", d.c_str(), 1, 0, d + "/-rf"},  // never an option of xdg-open
      {d + "/folder", nullptr, 1, 0, d + "/folder"},
      {d + "/tool", nullptr, 0, EPERM, ""},
      {d + "/image.bin", nullptr, 0, EPERM, ""},
      {d + "/run.txt", nullptr, 0, EPERM, ""},
      {d + "/app.DESKTOP", nullptr, 0, EPERM, ""},
      {d + "/pipe", nullptr, 0, EPERM, ""},
      {d + "/missing.txt", nullptr, 0, ENOENT, ""},
      {"", nullptr, 0, EINVAL, ""},
      {"https://example.org/a?b=c", nullptr, 1, 0, "https://example.org/a?b=c"},
      {"HTTP://example.org/", nullptr, 1, 0, "HTTP://example.org/"},
      {"smb://fileserver/public", nullptr, 1, 0, "smb://fileserver/public"},
      {"smb://user:pw@fileserver/public", nullptr, 0, EPERM, ""},
      {"smb://fileserver", nullptr, 0, EPERM, ""},
      {"smb://127.0.0.1:1445/data", nullptr, 1, 0, "smb://127.0.0.1:1445/data"},
      {"smb://fileserver:/public", nullptr, 0, EPERM, ""},
      {"smb://fileserver:12x/public", nullptr, 0, EPERM, ""},
      {"smb://fileserver:123456/public", nullptr, 0, EPERM, ""},
      {"smb://:445/public", nullptr, 0, EPERM, ""},
      {"file:///etc/passwd", nullptr, 0, EPERM, ""},
      {"javascript:alert(1)", nullptr, 0, EPERM, ""},
      {"https://example.org/\nx", nullptr, 0, EINVAL, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv;
    int error = -1;
    EXPECT_EQ(KVX_ShellOpenArgv(c.path.c_str(), c.dir, &argv, &error), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(argv, (std::vector<std::string>{"xdg-open", c.opened})) << c.path;
    } else {
      EXPECT_EQ(error, c.error) << c.path;
      int executeError = 0;
      // Runs only for refused targets, so the test never launches a program. It must report the
      // same error as the argument check.
      EXPECT_EQ(KVX_ShellExecute(c.path.c_str(), c.dir, &executeError), 0) << c.path;
      EXPECT_EQ(executeError, c.error) << c.path;
    }
  }
  // A null path is refused, and the error pointer may be null as well.
  EXPECT_EQ(KVX_ShellExecute(nullptr, nullptr, nullptr), 0);
}

TEST(Shell, SpawnDetachedRunsTheVectorInItsFolder) {
  QvScanTempDir dir;
  // One argument with a space and shell characters stays one argument.
  const std::string name = "made by; spawn $(x)";
  // Starts at -1 so that the 0 expected after a successful start must have been written by the
  // call.
  int error = -1;
  // The file name is relative, so the file appears under the temporary folder only if the child
  // runs there. A shell would have split the name at the semicolon and expanded the rest.
  ASSERT_EQ(KVX_SpawnDetached("touch", {"touch", name}, &error, dir.Path().c_str()), 1);
  EXPECT_EQ(error, 0);
  const std::string made = dir.Path() + "/" + name;
  // The child is not waited for: wait on its file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Checks every 10 milliseconds for up to 60 seconds, so a slow machine passes and a child that
  // never writes its file still ends the test.
  while (access(made.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(access(made.c_str(), F_OK), 0);

  // A program that cannot be run is reported to the caller as a failed start, not as a success
  // whose child dies later.
  EXPECT_EQ(KVX_SpawnDetached("/nonexistent/program", {"program"}, &error), 0);
  EXPECT_EQ(error, ENOENT);
  // An empty vector has no program name to pass as the first argument, so it is refused as invalid
  // even though touch exists.
  EXPECT_EQ(KVX_SpawnDetached("touch", {}, &error), 0);
  EXPECT_EQ(error, EINVAL);
}
