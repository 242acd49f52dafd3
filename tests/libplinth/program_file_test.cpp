// The judge of a program the server runs as root: a script's "#!"
// interpreter, and that one's own, is run as much as the script is, so each
// file and its way is judged as the script is, as deep as the kernel follows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/command_action.h"
#include "common/profile_fixture.h"
#include "libplinth/KVX_FolderLock.h"

namespace {

constexpr uid_t kNobody = 65534;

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
  const struct {
    const char* name;
    std::string program;
    std::string why;  // "" when it may be run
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
      {"no name", script("empty", "#!  "), p + "/empty has a \"#!\" line the system cannot run"},
      {"four levels, as the kernel follows", chain("four", 4), ""},
      {"five levels", chain("five", 5), p + "/five runs more than 4 interpreters, one through another"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(KVX_CheckProgramFile(c.program.c_str(), &why), c.why.empty() ? 1 : 0);
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
