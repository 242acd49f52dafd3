#pragma once
// gdb on a running server: when one of its threads enters a rename onto a
// name ending in file (or, armed for kUnlink, an unlink of one), the server
// is caught there, before the call runs, and then killed or held until
// Release (gdb then lets it go on).
#include <stdio.h>

#include <string>

#include "common/profile_fixture.h"

class QvRenameCatch {
 public:
  enum class Then { kKill, kHold };
  enum class Call { kRename, kUnlink };

  ~QvRenameCatch() {
    Release();
    if (m_gdb != nullptr) pclose(m_gdb);
  }
  // True once gdb has attached and waits for the rename; its script goes
  // in folder.
  bool Arm(int pid, const std::string& folder, const std::string& file, Then then, Call call = Call::kRename) {
    m_then = then;
    m_go = folder + "/rename-catch.go";
    const std::string script = folder + "/rename-catch.py";
    const std::string caught = then == Then::kKill ? "        gdb.execute('kill')\n"
                                                   : "        while not os.path.exists('" + m_go + "'):\n"
                                                     "            time.sleep(0.05)\n"
                                                     "        gdb.execute('detach')\n"
                                                     "        print('RELEASED', flush=True)\n";
    if (!QvWriteBytes(script,
                      "import gdb, os, time\n"
                      "gdb.execute('handle all nostop noprint pass')\n"
                      + std::string(call == Call::kRename ? "gdb.execute('catch syscall rename renameat renameat2')\n"
                                                          : "gdb.execute('catch syscall unlink unlinkat')\n") +
                      "print('ARMED', flush=True)\n"
                      "while True:\n"
                      "    try:\n"
                      "        gdb.execute('continue')\n"
                      "    except gdb.error:\n"
                      "        break\n"
                      // rename(old, new); renameat and renameat2 take the new name fourth;
                      // unlink(name); unlinkat(folder, name, flags).
                      + std::string(call == Call::kRename
                                        ? "    target = '$rsi' if int(gdb.parse_and_eval('$orig_rax')) == 82 else '$r10'\n"
                                        : "    target = '$rdi' if int(gdb.parse_and_eval('$orig_rax')) == 87 else '$rsi'\n") +
                      "    name = gdb.parse_and_eval('(char*)' + target).string()\n"
                      "    if name == '" + file + "' or name.endswith('/" + file + "'):\n"
                      "        print('CAUGHT', flush=True)\n" +
                          caught + "        break\n"))
      return false;
    const std::string command = "gdb -nx -batch -q -iex 'set auto-solib-add off' -p " + std::to_string(pid) +
                                " -x '" + script + "' 2>&1";
    m_gdb = popen(command.c_str(), "r");
    return m_gdb != nullptr && ReadUntil("ARMED");
  }
  // True once the server is caught at the rename (with kKill: killed).
  bool Caught() { return ReadUntil("CAUGHT"); }
  // With kHold: lets the held server go on; true once gdb has let go.
  bool Release() {
    if (m_gdb == nullptr || m_then != Then::kHold || m_released) return true;
    m_released = true;
    return QvWriteBytes(m_go, "go") && ReadUntil("RELEASED");
  }
  const std::string& Output() const { return m_output; }

 private:
  bool ReadUntil(const std::string& line) {
    char buffer[4096];
    while (m_output.find(line + "\n") == std::string::npos) {
      if (fgets(buffer, sizeof buffer, m_gdb) == nullptr) return false;
      m_output += buffer;
    }
    return true;
  }

  FILE* m_gdb = nullptr;
  Then m_then = Then::kKill;
  std::string m_go;
  bool m_released = false;
  std::string m_output;
};
