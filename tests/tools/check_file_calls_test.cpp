// The check that keeps the file operation engines on the walker, run as CI
// runs it: on a small tree with one line in an engine's source, and on the
// real tree.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode;
  std::string output;
};

RunResult RunCheck(const std::string& root, const char* more = "") {
  RunResult result{-1, {}};
  const std::string command =
      std::string("python3 ") + QV_SOURCE_DIR + "/tools/check-file-calls --root '" + root + "' " + more + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct Case {
  const char* name;
  const char* line;   // one line of an engine's source
  const char* found;  // what the check names, "" when the line passes
};

class CheckFileCallsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/check-file-calls-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Every folder and file the check scans, as it names them.
    const RunResult listed = RunCheck(root_.string(), "--sources");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    size_t start = 0;
    while (start < listed.output.size()) {
      size_t end = listed.output.find('\n', start);
      if (end == std::string::npos) end = listed.output.size();
      const std::string name = listed.output.substr(start, end - start);
      start = end + 1;
      if (name.empty()) continue;
      if (name.size() > 2 && (name.rfind(".h") == name.size() - 2 || name.rfind(".cpp") == name.size() - 4))
        Write(root_ / name, "// an engine\n");
      else
        fs::create_directories(root_ / name);
    }
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_P(CheckFileCallsTest, JudgesOneLine) {
  const Case& c = GetParam();
  Write(root_ / "libtrestle/copy/C.cpp", std::string("// an engine\nint f() {\n  ") + c.line + "\n}\n");
  const RunResult r = RunCheck(root_.string());
  if (c.found[0] == 0) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
  } else {
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(std::string("libtrestle/copy/C.cpp:3: ") + c.found), std::string::npos) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckFileCallsTest,
    ::testing::Values(Case{"OpenByPath", "int fd = open(path, O_RDONLY);", "open() by path"},
                      Case{"GlobalStat", "if (::stat(path, &st) != 0) return 0;", "stat() by path"},
                      Case{"Lstat", "lstat(p.c_str(), &st);", "lstat() by path"},
                      Case{"Unlink", "unlink(name);", "unlink() by path"},
                      Case{"Rename", "rename(a, b);", "rename() by path"},
                      Case{"Mkdir", "mkdir(dir, 0700);", "mkdir() by path"},
                      Case{"Rmdir", "rmdir(dir);", "rmdir() by path"},
                      Case{"Fopen", "FILE* f = fopen(path, \"r\");", "fopen() by path"},
                      Case{"FromTheWorkingFolder", "statx(AT_FDCWD, p, 0, 0, &sx);", "AT_FDCWD"},
                      Case{"StdRemove", "std::remove(path);", "remove() by path"},
                      Case{"StdRename", "std :: rename(a, b);", "rename() by path"},
                      Case{"GlobalFopen", "FILE* f = ::fopen(path, \"r\");", "fopen() by path"},
                      Case{"StreamAfterUsingStd", "using namespace std; ifstream in(path);", "a file stream by path"},
                      Case{"QtFile", "QFile file(path);", "a Qt file or folder by path"},
                      Case{"Shell", "system(command);", "system() runs a program"},
                      Case{"Pipe", "FILE* p = popen(command, \"r\");", "popen() runs a program"},
                      Case{"Exec", "execvp(argv[0], argv);", "execvp() runs a program"},
                      Case{"RawSyscall", "syscall(SYS_unlink, path);", "syscall(unlink) by path"},
                      Case{"AtByNumber", "openat(-100, path, O_RDONLY);", "openat() from the working folder"},
                      Case{"SplitOverLines", "unlink\n      (path);", "unlink() by path"},
                      Case{"Lchmod", "lchmod(path, 0600);", "lchmod() by path"},
                      Case{"Mkostemp", "mkostemp(name, O_CLOEXEC);", "mkostemp() by path"},
                      Case{"AnotherClassesMember", "KVX_File::open(x); Zip::remove(y);", ""},
                      Case{"Filesystem", "std::filesystem::remove_all(dir);", "std::filesystem"},
                      Case{"RelativeToAHeldFolder", "unlinkat(walk.GetFd(), walk.GetName(), 0);", ""},
                      Case{"OnADescriptor", "fstat(fd, &st); fchmod(fd, 0600);", ""},
                      Case{"AMemberNamedAlike", "zip->open(x); file.stat(y);", ""},
                      Case{"InACommentOrString", "log(\"cannot open(file)\"); // rename(a, b)", ""},
                      Case{"AHeldDescriptorsName", "acl_get_file(FdPath(in).c_str(), ACL_TYPE_DEFAULT);", ""},
                      Case{"SaidWhy", "std::ifstream list(text);  // file-calls: allowed, the user's list", ""},
                      Case{"OurOwnHelperByPath", "KVX_DeleteFile(path);", "KVX_DeleteFile() is our own helper"},
                      Case{"OurOwnProbeByPath", "if (KVX_IsFileExists(p)) return;", "KVX_IsFileExists() is our own"},
                      Case{"WalkerOpenFromTheTop", "int fd = KVX_SafePath::OpenFile(p, O_RDONLY, nullptr);",
                           "KVX_SafePath::OpenFile() walks the path from \"/\" again"},
                      Case{"WalkerStatFromTheTop", "KVX_SafePath :: StatPath(p, &st);",
                           "KVX_SafePath::StatPath() walks the path from \"/\" again"},
                      Case{"WalkerKindFromTheTop", "isDir = KVX_SafePath::IsDirPath(p);", "KVX_SafePath::IsDirPath()"},
                      Case{"AWalkHeld", "KVX_SafePath walk; walk.OpenParent(p); walk.OpenName(O_RDONLY);", ""},
                      Case{"TheRemoveAlgorithm", "v.erase(std::remove(v.begin(), v.end(), x), v.end());", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A reader of a file its user names reads it only through the one judge;
// a second reader of a secret is refused anywhere in the product.
TEST_F(CheckFileCallsTest, ReadersGoThroughTheJudge) {
  const struct {
    const char* file;
    const char* line;
    const char* found;  // "" when the line passes
  } cases[] = {
      {"quorvella/KVX_ToolInput.cpp", "std::ifstream in(path);", ":3: a file stream by path"},
      {"quorvella/KVX_ToolInput.cpp", "int fd = open(path, O_RDONLY);", ":3: open() reads a file by its path"},
      {"quorvella/KVX_QuorvellaSrv.cpp", "object.Load(file, &error);", ":3: Load() loads a file by its path"},
      {"qvconsole/main/KVX_QuorvellaClnCommands.cpp", "command.ImportXml(&config, path, &why);",
       ":3: ImportXml() loads a file by its path"},
      {"quorvella/KVX_QuorvellaSrv.cpp", "report.Load(file, 1, nullptr, &e);  // file-calls: allowed, judged just before",
       ""},
      {"quorvella/KVX_ToolInput.cpp", "int fd = KVX_OpenOwnFile(path, rule, &why);", ""},
      {"libqvmodel/config/KVP_ConfigUser.cpp", "int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);",
       ":3: open() reads a file by its path"},
      {"libqvcore/server/KVX_Other.cpp", "}\nint ReadFirstLine(const char* path, std::string* line) {",
       ":4: ReadFirstLine() is a second reader of a secret file"},
      {"libqvcore/server/KVX_Other.cpp", "ReadFirstLine(path, &line);", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    const fs::path file = root_ / c.file;
    const bool listed = fs::exists(file);
    Write(file, std::string("// a reader\nint f() {\n  ") + c.line + "\n}\n");
    const RunResult r = RunCheck(root_.string());
    if (c.found[0] == 0) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_NE(r.output.find(std::string(c.file) + c.found), std::string::npos) << r.output;
    }
    if (listed) Write(file, "// a reader\n");
    else fs::remove(file);
  }
}

TEST(CheckFileCallsTreeTest, RealEnginesUseOnlyTheWalker) {
  const RunResult r = RunCheck(QV_SOURCE_DIR);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
