// The judge of a program the server runs as root: a script's "#!"
// interpreter, and that one's own, is run as much as the script is, so each
// file and its way is judged as the script is, as deep as the kernel follows;
// so is the program interpreter an ELF program names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "common/command_action.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_FolderLock.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kUnasked = -1;

// 1 when the kernel runs program (execve takes it, whatever it does then),
// 0 when execve refuses it.
int KernelRuns(const std::string& program) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(report[0]);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execv(program.c_str(), argv);
    const int error = errno;
    if (write(report[1], &error, sizeof(error)) != sizeof(error)) _exit(127);
    _exit(126);
  }
  close(report[1]);
  int error = 0;
  const ssize_t got = read(report[0], &error, sizeof(error));
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got == 0 ? 1 : 0;
}

TEST(ProgramFile, AScriptsInterpretersAreJudgedAsTheScriptIs) {
  const QvProgramFolder programs;
  if (!programs.Ready()) GTEST_SKIP() << "no folder for a program: " << programs.Why();
  const std::string& p = programs.Path();
  ASSERT_EQ(mkdir((p + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((p + "/open").c_str(), 0777), 0);
  // Interpreters: each a script of /bin/sh, as a wrapper would be.
  const std::string good = programs.Script("interp", "exec /bin/sh \"$@\"");
  const std::string open = programs.Script("open/interp", "exec /bin/sh \"$@\"");
  const std::string writable = programs.Script("writable", "exec /bin/sh \"$@\"");
  ASSERT_EQ(chmod(writable.c_str(), 0757), 0);
  const std::string theirs = programs.Script("theirs", "exec /bin/sh \"$@\"");
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  // A script whose first line is head.
  auto script = [&](const std::string& name, const std::string& head) {
    const std::string path = p + "/" + name;
    EXPECT_TRUE(QvWriteBytes(path, head + "\nexit 0\n"));
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  };
  // A chain of levels interpreters, one running the next, the last /bin/sh.
  auto chain = [&](const std::string& name, int levels) {
    std::string next = "/bin/sh";
    for (int level = levels; level > 1; --level) next = script(name + std::to_string(level), "#!" + next);
    return script(name, "#!" + next);
  };
  const std::string viaOpen = script("via-open", "#!" + open);
  // A file of bytes alone, 0755, as a kernel reads its first line.
  auto bare = [&](const std::string& name, const std::string& bytes) {
    const std::string path = p + "/" + name;
    EXPECT_TRUE(QvWriteBytes(path, bytes));
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  };
  const struct {
    const char* name;
    std::string program;
    std::string why;  // "" when it may be run
    int kernelRuns = kUnasked;  // what execve itself does with it, where the judge follows the kernel
  } cases[] = {
      {"no script", "/usr/bin/touch", ""},
      {"the system's shell", script("plain", "#!/bin/sh -e"), ""},
      {"blanks before the name, an argument after it", script("blanks", "#! \t" + good + " -x"), ""},
      {"an interpreter in a folder others may write", viaOpen,
       viaOpen + " runs the interpreter " + open + ": " + open + " lies in " + p +
           "/open, which other users may write (mode 0777)"},
      {"an interpreter others may write", script("via-writable", "#!" + writable),
       p + "/via-writable runs the interpreter " + writable + ": " + writable +
           " is writable by other users (mode 0757)"},
      {"another user's interpreter", script("via-theirs", "#!" + theirs),
       p + "/via-theirs runs the interpreter " + theirs + ": " + theirs + " is a file of user nobody (mode 0755)"},
      {"the interpreter's own interpreter", script("via-via", "#!" + viaOpen),
       viaOpen + " runs the interpreter " + open + ": " + open + " lies in " + p +
           "/open, which other users may write (mode 0777)"},
      {"an interpreter not there", script("via-none", "#!" + p + "/none"),
       p + "/via-none runs the interpreter " + p + "/none: " + p + "/none: " + p + "/none: No such file or directory"},
      {"a name taken from the working folder", script("relative", "#!sh"),
       p + "/relative names the interpreter \"sh\", which is no absolute path"},
      {"no name", script("empty", "#!  "), p + "/empty has a \"#!\" line the system cannot run", 0},
      {"no line break", bare("unbroken", "#!/bin/sh"), "", 1},
      {"no line break, blanks after the name", bare("unbroken-blanks", "#!/bin/sh  "), "", 1},
      {"a name longer than the kernel reads", bare("long", "#!/" + std::string(300, 'a') + "\nexit 0\n"),
       p + "/long has a \"#!\" line the system cannot run", 0},
      {"four levels", chain("four", 4), "", 1},
      {"five levels, as the kernel follows", chain("five", 5), "", 1},
      {"six levels", chain("six", 6),
       p + "/six runs more than 5 script interpreters, one through another, which the system does not run", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(KVX_CheckProgramFile(c.program.c_str(), &why), c.why.empty() ? 1 : 0);
    EXPECT_EQ(why, c.why);
    if (c.kernelRuns != kUnasked) EXPECT_EQ(KernelRuns(c.program), c.kernelRuns);
  }
}

TEST(ProgramFile, AnElfProgramsInterpreterIsJudgedAsTheProgramIs) {
  const QvProgramFolder programs;
  if (!programs.Ready()) GTEST_SKIP() << "no folder for a program: " << programs.Why();
  if (system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler to build a program with";
  const std::string& p = programs.Path();
  // The system's own loader, copied where each case puts it.
  char real[PATH_MAX];
  if (realpath("/lib64/ld-linux-x86-64.so.2", real) == nullptr)
    GTEST_SKIP() << "no loader of this system at a known name";
  const std::string loader = real;
  ASSERT_EQ(mkdir((p + "/open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((p + "/open").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((p + "/lib").c_str(), 0755), 0);
  auto copy = [&](const std::string& to, mode_t mode) {
    EXPECT_EQ(system(("cp " + loader + " " + to).c_str()), 0);
    EXPECT_EQ(chmod(to.c_str(), mode), 0);
    return to;
  };
  const std::string open = copy(p + "/open/ld.so", 0755);
  const std::string theirs = copy(p + "/lib/theirs.so", 0755);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string own = copy(p + "/lib/ld.so", 0755);
  ASSERT_TRUE(QvWriteBytes(p + "/main.c", "int main(void) { return 0; }\n"));
  auto script = [&](const std::string& name, const std::string& head) {
    const std::string path = p + "/" + name;
    EXPECT_TRUE(QvWriteBytes(path, head + "\nexit 0\n"));
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  };
  // A program built to run the loader at interpreter ("" for the system's).
  auto build = [&](const std::string& name, const std::string& interpreter) {
    const std::string path = p + "/" + name;
    const std::string linker = interpreter.empty() ? "" : " -Wl,--dynamic-linker=" + interpreter;
    EXPECT_EQ(system(("cc -o " + path + linker + " " + p + "/main.c").c_str()), 0) << name;
    return path;
  };
  const struct {
    const char* name;
    std::string program;
    std::string why;  // "" when it may be run
  } cases[] = {
      {"the system's loader", build("plain", ""), ""},
      {"a loader of root in a folder of root", build("own", own), ""},
      {"a loader in a folder others may write", build("via-open", open),
       p + "/via-open runs the interpreter " + open + ": " + open + " lies in " + p +
           "/open, which other users may write (mode 0777)"},
      {"another user's loader", build("via-theirs", theirs),
       p + "/via-theirs runs the interpreter " + theirs + ": " + theirs + " is a file of user nobody (mode 0755)"},
      {"a loader not there", build("via-none", p + "/none.so"),
       p + "/via-none runs the interpreter " + p + "/none.so: " + p + "/none.so: " + p +
           "/none.so: No such file or directory"},
      {"a loader named from the working folder", build("relative", "ld.so"),
       p + "/relative names the interpreter \"ld.so\", which is no absolute path"},
      // A script's interpreter is a program too: the loader it names is judged.
      {"a script ending in such a program", script("script-via-open", "#!" + p + "/via-open"),
       p + "/via-open runs the interpreter " + open + ": " + open + " lies in " + p +
           "/open, which other users may write (mode 0777)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(KVX_CheckProgramFile(c.program.c_str(), &why), c.why.empty() ? 1 : 0);
    EXPECT_EQ(why, c.why);
  }
  // The kernel does run the loader the program names: the refusal is real.
  EXPECT_EQ(KernelRuns(p + "/via-open"), 1);
  EXPECT_EQ(KernelRuns(p + "/plain"), 1);
}

}  // namespace
