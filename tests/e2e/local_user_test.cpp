// 127.0.0.1 is every local user's address: the server tells its local
// peers apart by the user who owns the other end of the connection. Floods
// that another local user (nobody) runs from 127.0.0.1 against a real
// qvserver hold only that user's budget, places and login waits: guesses
// under the administrator's name, set-ups that trickle a frame header a
// byte at a time, logged-in idle connections of accounts without rights.
// The administrator's real tool, run as himself from the same address, gets
// in every time (its times printed for the record, never judged). The log
// names the other user in its lines, a guess at an account is written
// through another source's flood, and a loop of accepted logins writes a
// few lines a minute. Where a sandbox refuses netlink the server tells
// local users apart from /proc/net/tcp; where it hides /proc/net too, they
// are one unknown user, and guesses at the administrator are held all the
// same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin_server.h"
#include "cli_tool.h"
#include "job_server.h"
#include "common/held_flood.h"
#include "common/hostile_peer.h"
#include "common/long_socket_table.h"
#include "common/sandbox.h"
#include "e2e/web_forms.h"
#include "libplinth/KVX_LoginBackoff.h"
#include "web_login.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Password.h"
#include "libplinth/KVX_RefusalLog.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_AccountCheck.h"
#include "libqvmodel/config/KVX_KvpUserList.h"

namespace {

constexpr uint32_t kNobody = 65534;
constexpr const char* kAccountPassword = "plain password";

// Runs body on a thread of its own whose sockets belong to nobody (the
// kernel takes a socket's owner from the file-system user of the thread
// that makes it; threads body starts inherit it), until the object goes.
class AsNobody {
 public:
  explicit AsNobody(std::function<void(const std::atomic<bool>& stop)> body)
      : m_thread([this, body = std::move(body)] {
          setfsuid(kNobody);
          m_ready = static_cast<uint32_t>(setfsuid(static_cast<uid_t>(-1))) == kNobody;
          if (m_ready) body(m_stop);
        }) {}
  ~AsNobody() {
    m_stop = true;
    m_thread.join();
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ready{false};
  std::thread m_thread;
};

// Accounts without any right, each with kAccountPassword.
bool SeedAccounts(const std::vector<std::string>& names) {
  return QvSeedCommands({}, nullptr, [&](KVX_SizeConfigUser* user) {
    KVX_ConfigObj list("UserList");
    for (const std::string& account : names) {
      std::string verifier;
      KVX_MakePasswordVerifier(kAccountPassword, 1000, &verifier);
      KVX_ConfigObj* node = list.AddConfigObj("User");
      node->AddField("UserName", account.c_str(), 0);
      node->AddField("Password", verifier.c_str(), 0);
      node->AddField("Permissions", static_cast<uint32_t>(0), 0);
    }
    user->GetUserList()->Deserialize(&list);
  });
}

QvToolRun ToolStatus(const QvTempHome& home, uint16_t port, const char* password = kQvAdminPassword) {
  return QvRunTool(home.Path(), {"-server_status", "-host", "127.0.0.1", "-port", std::to_string(port), "-user",
                                 kQvAdminUser, "-password_file", QvPasswordFile(home.Path(), password),
                                 "-accept_new_server"});
}

std::pair<double, double> MedianAndWorst(std::vector<double> times) {
  if (times.empty()) return {0, 0};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

// Waits until the server's output from the position from on holds text
// (a line the server writes, never a time); false after ms.
bool WaitFrom(ServerProcess& process, size_t from, const std::string& text, int ms = 120000) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (process.Output().find(text, from) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return process.Output().find(text, from) != std::string::npos;
}

// Lines of text from the position from on that hold what.
size_t LinesHolding(const std::string& text, size_t from, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// How many ends the server's lines of one kind and source hold: the first
// habit - 1 of a minute are not written; then each line stands for itself
// and the N before it that it names ("(and N more since the last report)").
size_t Summed(const std::string& log, const std::string& line, size_t habit) {
  static const std::string more = " (and ";
  size_t noted = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) {
    ++noted;
    if (log.compare(at + line.size(), more.size(), more) == 0)
      noted += strtoul(log.c_str() + at + line.size() + more.size(), nullptr, 10);
  }
  return noted == 0 ? 0 : noted + habit - 1;
}

// Another local user's floods from 127.0.0.1, one after the other: each
// under way (its line in the log, naming the user), the administrator's
// tool gets in at every run.
TEST(LocalUsers, AnotherUsersFloodsDoNotKeepTheAdministratorOut) {
  std::vector<std::string> accounts;
  for (int i = 0; i < 8; ++i) accounts.push_back("low" + std::to_string(i));
  AdminServer server;
  ASSERT_TRUE(SeedAccounts(accounts));
  ASSERT_TRUE(server.Start());
  ServerProcess& process = server.Process();
  const uint16_t port = server.Port();
  QvTempHome toolHome;
  auto toolMs = [&] {
    const auto start = std::chrono::steady_clock::now();
    const QvToolRun run = ToolStatus(toolHome, port);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return run.exitCode == 0 ? ms : -1;
  };
  std::vector<double> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(toolMs());

  const std::string frameHeaderByte("\x00", 1);
  struct Row {
    const char* name;
    std::function<void(const std::atomic<bool>&)> flood;
    const char* logged;  // once the flood is under way
    const char* never = nullptr;  // not in the log while it lasts
  };
  const Row rows[] = {
      {"wrong guesses under his name",
       [&](const std::atomic<bool>& stop) {
         while (!stop) {
           QvHostilePeer peer;
           if (peer.Open("127.0.0.1", port)) peer.Login(kQvAdminUser, "wrong guess", 30000);
         }
       },
       "User \"vovad\" from 127.0.0.1 (local user nobody): refused for another "},
      {"set-ups trickling a frame header",
       [&](const std::atomic<bool>& stop) {
         QvHeldFlood flood({"127.0.0.1"}, 140,
                           [&](QvHostilePeer* p, const std::string& from) { return p->Open(from.c_str(), port); },
                           [&](QvHostilePeer* p) { return p->Send(frameHeaderByte); }, 4000);
         while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
       },
       "128 connections from that address is reached"},
      // Every loopback address is his: spread over 127.0.0.2-9 they are
      // still one source, and the port's 512 places are not all his.
      {"set-ups trickling a frame header from 127.0.0.2-9",
       [&](const std::atomic<bool>& stop) {
         std::vector<std::string> sources;
         for (int i = 2; i <= 9; ++i) sources.push_back("127.0.0." + std::to_string(i));
         QvHeldFlood flood(sources, 600,
                           [&](QvHostilePeer* p, const std::string& from) { return p->Open(from.c_str(), port); },
                           [&](QvHostilePeer* p) { return p->Send(frameHeaderByte); }, 4000);
         while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
       },
       "128 connections from that address is reached", "connections in all is reached"},
      {"logged-in connections of accounts without rights",
       [&](const std::atomic<bool>& stop) {
         std::vector<std::unique_ptr<QvHostilePeer>> held;
         for (int i = 0; i < 8 * 16 + 8 && !stop; ++i) {
           auto peer = std::make_unique<QvHostilePeer>();
           if (peer->Open("127.0.0.1", port) && peer->Login(accounts[i % 8].c_str(), kAccountPassword, 30000))
             held.push_back(std::move(peer));
         }
         while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
       },
       "connection from 127.0.0.1 (local user nobody) refused: the limit of 128 connections from that address"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t mark = process.Output().size();
    std::vector<double> flooded;
    {
      AsNobody flood(row.flood);
      ASSERT_TRUE(WaitFrom(process, mark, row.logged)) << process.Output().substr(mark);
      // The flood's lines name its user.
      EXPECT_NE(process.Output().find("(local user nobody)", mark), std::string::npos);
      for (int i = 0; i < 5; ++i) flooded.push_back(toolMs());
    }
    if (row.never != nullptr) {
      EXPECT_EQ(process.Output().find(row.never, mark), std::string::npos);
    }
    const auto [idleMedian, idleWorst] = MedianAndWorst(idle);
    const auto [median, worst] = MedianAndWorst(flooded);
    RecordProperty(std::string("tool_ms ") + row.name, std::to_string(median));
    printf("%s: the administrator's tool idle %.1f ms (worst %.1f), under the flood %.1f ms (worst %.1f)\n", row.name,
           idleMedian, idleWorst, median, worst);
  }
  // None of the lines the floods caused took the administrator's name for
  // his own address.
  EXPECT_EQ(process.Output().find("User \"vovad\" from 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(process.Output().find("User \"vovad\" from 127.0.0.1."), std::string::npos);
}

// The real tool run as nobody with a wrong password for the administrator's
// name, again and again: the server writes each guess's source with the
// user, and the administrator's tool, as himself, gets in between.
TEST(LocalUsers, TheToolAsAnotherUserGuessingHoldsOnlyThatUser) {
  if (geteuid() != 0 || system("command -v su >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs root and su";
  AdminServer server;
  ASSERT_TRUE(server.Start());
  const uint16_t port = server.Port();
  QvTempHome toolHome;
  ASSERT_EQ(ToolStatus(toolHome, port).exitCode, 0);
  // nobody's own folder for its tool: its trust store and the wrong password.
  QvTempHome nobodyHome;
  const std::string wrong = QvPasswordFile(nobodyHome.Path(), "wrong guess");
  ASSERT_EQ(chown(nobodyHome.Path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(wrong.c_str(), kNobody, kNobody), 0);
  const std::string guess = "su -s /bin/sh nobody -c 'QUORVELLA_HOME=" + nobodyHome.Path() + " HOME=" +
                            nobodyHome.Path() + " " + QV_QUORVELLA + " -server_status -host 127.0.0.1 -port " +
                            std::to_string(port) + " -user " + kQvAdminUser + " -password_file " + wrong +
                            " -accept_new_server' >/dev/null 2>&1";
  for (int i = 0; i < 6; ++i) {
    EXPECT_NE(system(guess.c_str()), 0) << i;
    const QvToolRun run = ToolStatus(toolHome, port);
    EXPECT_EQ(run.exitCode, 0) << i << run.out << run.err;
  }
  EXPECT_TRUE(server.Process().WaitFor("User \"vovad\" from 127.0.0.1 (local user nobody)"))
      << server.Process().Output();
}

// A flood of wrong logins from thousands of fresh addresses spends the
// log's lines; meanwhile another local user's guesses at an existing
// account from 127.0.0.1 are written all the same, with the address, the
// user and the name; a guess under a name that is no account is not.
TEST(LocalUsers, NoFloodHidesAGuessAtAnAccount) {
  AdminServer server;
  ASSERT_TRUE(SeedAccounts({"ann"}));
  ASSERT_TRUE(server.Start());
  ServerProcess& process = server.Process();
  const uint16_t port = server.Port();
  std::atomic<bool> stop{false};
  std::vector<std::thread> flood;
  for (int t = 0; t < 8; ++t)
    flood.emplace_back([&, t] {
      for (int n = t; !stop; n += 8) {
        QvHostilePeer peer;
        const std::string from = "127.8." + std::to_string((n / 250) % 250) + "." + std::to_string(1 + n % 250);
        if (peer.Open(from.c_str(), port)) peer.Login(("nobody-" + std::to_string(n)).c_str(), "x", 30000);
      }
    });
  // Its lines are spent once the sum of those left out comes.
  EXPECT_TRUE(process.WaitFor("refusals were not written one by one", 180000)) << process.Output();
  const size_t mark = process.Output().size();
  {
    AsNobody guesser([&](const std::atomic<bool>&) {
      for (const char* name : {"ann", "vovad"}) {
        QvHostilePeer peer;
        if (peer.Open("127.0.0.1", port)) peer.Login(name, "wrong guess", 30000);
      }
    });
  }
  EXPECT_TRUE(WaitFrom(process, mark, "User \"ann\" from 127.0.0.1 (local user nobody)"))
      << process.Output().substr(mark);
  stop = true;
  for (auto& thread : flood) thread.join();
}

// Another local user's wrong logins from 127.0.0.1, made-up names before
// and after two under the administrator's: however the server sums them,
// the administrator's name is in the log with that user's source.
TEST(LocalUsers, MadeUpNamesAroundAGuessAtAnAccountDoNotHideIt) {
  AdminServer server;
  ASSERT_TRUE(server.Start());
  ServerProcess& process = server.Process();
  const uint16_t port = server.Port();
  std::vector<std::string> names;
  for (int i = 1; i <= 9; ++i) names.push_back("d0" + std::to_string(i));
  names.insert(names.end(), {kQvAdminUser, kQvAdminUser, "d10"});
  {
    AsNobody guesser([&](const std::atomic<bool>&) {
      for (const std::string& name : names) {
        QvHostilePeer peer;
        if (peer.Open("127.0.0.1", port)) peer.Login(name.c_str(), "wrong guess", 30000);
      }
    });
  }
  // Every guess was answered; sums held back are written at the stop.
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 0);
  const std::string out = process.Output();
  bool named = false;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.find("from 127.0.0.1 (local user nobody)") != std::string::npos &&
        line.find("\"vovad\"") != std::string::npos)
      named = true;
    at = end + 1;
  }
  EXPECT_TRUE(named) << out;
}

// The wait a refusal tells ("... try again in N seconds"), in seconds; 0
// when it tells none.
uint64_t ToldWaitS(const std::string& text) {
  const std::string head = "try again in ";
  const size_t at = text.find(head);
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + head.size(), nullptr, 10);
}

// The administrator's login on both ports: his tool on the control port and
// his browser on the web port, each tried again once after a wait it is told
// (a shared source's own short wait).
struct AdminIn {
  bool control = false;
  bool web = false;
  bool waited = false;
};
AdminIn AdministratorLogsIn(const QvTempHome& toolHome, uint16_t port, uint16_t webPort) {
  AdminIn in;
  for (int attempt = 0; attempt < 2 && !in.control; ++attempt) {
    const QvToolRun run = ToolStatus(toolHome, port);
    in.control = run.exitCode == 0;
    const uint64_t wait = ToldWaitS(run.err + run.out);
    if (in.control || wait == 0) break;
    in.waited = true;
    std::this_thread::sleep_for(std::chrono::seconds(wait + 1));
  }
  for (int attempt = 0; attempt < 2 && !in.web; ++attempt) {
    QvWebForms browser(webPort);
    std::string page;
    in.web = browser.LogInAs(kQvAdminUser, "Admin-secret+7", &page);
    const uint64_t wait = ToldWaitS(page);
    if (in.web || wait == 0) break;
    in.waited = true;
    std::this_thread::sleep_for(std::chrono::seconds(wait + 1));
  }
  return in;
}

// Another local user (nobody) guessing under the administrator's name,
// kGuesses times on each port in turn: the guesses whose password was
// checked (the rest were held, refused unchecked).
constexpr int kGuesses = 8;
int GuessesCheckedOnBothPorts(uint16_t port, uint16_t webPort) {
  std::atomic<int> checked{0};
  {
    AsNobody guesser([&](const std::atomic<bool>&) {
      for (int i = 0; i < kGuesses; ++i) {
        QvHostilePeer peer;
        uint32_t refusal = 99;
        if (peer.Open("127.0.0.1", port) && !peer.Login(kQvAdminUser, "wrong guess", 30000, &refusal) &&
            refusal == KVX_AccountCheck::kRefusedPassword)
          ++checked;
        QvWebForms browser(webPort);
        std::string page;
        if (!browser.LogInAs(kQvAdminUser, "wrong+guess", &page) &&
            page.find("The specified user name and/or password is incorrect.") != std::string::npos)
          ++checked;
      }
    });
  }
  return checked;
}

// In each sandbox a real server may run in: with netlink, with netlink
// refused (local users told apart from /proc/net/tcp, however long another
// user makes it), and with /proc/net hidden too (told apart nowhere, said
// at the start and when a peer comes): another local user's guesses under
// the administrator's name on both ports get no more checks than the free
// failures before a wait, as with netlink, and the administrator, who
// logged in before, still gets in on both ports (where every local user is
// one source, after the short wait he is told); where they are told apart
// he gets in without a wait while the guesses go on.
TEST(LocalUsers, InEverySandboxGuessesAtTheAdministratorAreHeldAndHeGetsIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc/net";
  const char* toldFromText =
      "Local users are told apart: the kernel's socket table is read from /proc/net/tcp and /proc/net/tcp6 (a "
      "netlink socket is refused: Address family not supported by protocol).";
  const struct {
    const char* name;
    bool refuseNetlink;
    bool hideProcNet;
    bool longTable;      // another user's 16,000 listeners: /proc/net/tcp past 2 MiB
    const char* said;    // at the start, "" nothing
    const char* source;  // the guesser's, as the log names it
  } cases[] = {
      {"netlink", false, false, false, "", "127.0.0.1 (local user nobody)"},
      {"netlink refused", true, false, false, toldFromText, "127.0.0.1 (local user nobody)"},
      {"netlink refused, a table past 2 MiB", true, false, true, toldFromText, "127.0.0.1 (local user nobody)"},
      {"netlink refused, /proc/net hidden", true, true, false,
       "Local users cannot be told apart: the kernel's socket table can be neither asked (a netlink socket is "
       "refused: Address family not supported by protocol) nor read from /proc/net/tcp (No such file or "
       "directory).",
       "127.0.0.1 (local user unknown)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QvLongSocketTable> table;
    if (c.longTable) {
      table = std::make_unique<QvLongSocketTable>(16000);
      ASSERT_TRUE(table->Made());
    }
    AdminServer server;
    const uint16_t webPort = FreePort();
    if (c.hideProcNet) server.Process().HideProcNet();
    bool started = false;
    // The server is forked from a thread of its own that refuses netlink.
    std::thread([&] {
      started = (!c.refuseNetlink || RefuseNetlinkOnThisThread()) &&
                server.Start({"-web_access_port", std::to_string(webPort), "-web_http"});
    }).join();
    ASSERT_TRUE(started) << server.Process().Output();
    ServerProcess& process = server.Process();
    ASSERT_TRUE(WaitPort(webPort, true));
    if (c.said[0] != 0) {
      EXPECT_NE(process.Output().find(c.said), std::string::npos) << process.Output();
    }
    if (!c.hideProcNet) {
      EXPECT_EQ(process.Output().find("Local users cannot be told apart"), std::string::npos) << process.Output();
    }
    const uint16_t port = server.Port();
    QvTempHome toolHome;
    // He logged in before, on both ports.
    const AdminIn before = AdministratorLogsIn(toolHome, port, webPort);
    ASSERT_TRUE(before.control && before.web);
    const int checked = GuessesCheckedOnBothPorts(port, webPort);
    std::printf("[ %s ] checked guesses of %d: %d\n", c.name, 2 * kGuesses, checked);
    EXPECT_GE(checked, 1);
    EXPECT_LE(checked, static_cast<int>(KVX_LoginBackoff::kFreeFailures) + 1);
    const AdminIn after = AdministratorLogsIn(toolHome, port, webPort);
    EXPECT_TRUE(after.control);
    EXPECT_TRUE(after.web);
    // Only where every local user is one source does he wait.
    if (!c.hideProcNet) {
      EXPECT_FALSE(after.waited);
    }
    EXPECT_TRUE(WaitFrom(process, 0, std::string("User \"vovad\" from ") + c.source)) << process.Output();
    if (c.hideProcNet) {
      // Said as it happens, not only at the start.
      EXPECT_NE(process.Output().find("the local user of a connection from 127.0.0.1 cannot be told"),
                std::string::npos)
          << process.Output();
      continue;
    }
    // He is told apart from the guesser: while the guesses go on, on both
    // ports, he gets in on both without a wait.
    std::atomic<bool> guessing{false};
    AsNobody guesser([&](const std::atomic<bool>& stop) {
      while (!stop) {
        QvHostilePeer peer;
        if (peer.Open("127.0.0.1", port)) peer.Login(kQvAdminUser, "wrong guess", 30000);
        QvWebForms browser(webPort);
        std::string page;
        browser.LogInAs(kQvAdminUser, "wrong+guess", &page);
        guessing = true;
      }
    });
    ASSERT_TRUE(QvWaitUntil([&] { return guessing.load(); }, 120000));
    const auto start = std::chrono::steady_clock::now();
    const AdminIn during = AdministratorLogsIn(toolHome, port, webPort);
    std::printf("[ %s ] the administrator in on both ports during the guesses in %.1f s\n", c.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    EXPECT_TRUE(during.control);
    EXPECT_TRUE(during.web);
    EXPECT_FALSE(during.waited);
  }
}

// Where local users cannot be told apart (netlink refused, /proc/net
// hidden), another user's 80 TLS connections to the web port that never
// finish a request (a byte of one every half second), each opened again as
// soon as the server closes it, keep the address of all local users at its
// cap: the administrator's browser, a newcomer, is never the one that
// gives way. He logs in and gets his page every time.
TEST(LocalUsers, WhereUsersAreOneSourceIdleConnectionsGiveWayToTheAdministratorsBrowser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc/net";
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  server.Process().HideProcNet();
  bool started = false;
  std::thread([&] {
    started = RefuseNetlinkOnThisThread() && server.Start({"-web_access_port", std::to_string(webPort)});
  }).join();
  ASSERT_TRUE(started) << server.Process().Output();
  ServerProcess& process = server.Process();
  ASSERT_TRUE(process.WaitFor("Web interface started")) << process.Output();
  ASSERT_NE(process.Output().find("Local users cannot be told apart"), std::string::npos) << process.Output();
  const size_t mark = process.Output().size();
  QvHeldFlood flood({"127.0.0.1"}, 80,
                    [&](QvHostilePeer* p, const std::string& from) {
                      return p->ConnectTcp(from.c_str(), webPort, 2000) && p->StartTls(5000);
                    },
                    // A byte of a request line now and then: never quiet long.
                    [](QvHostilePeer* p) { return p->Send("X"); }, 0);
  ASSERT_TRUE(WaitFrom(process, mark, "the limit of 64 connections from that address is reached"))
      << process.Output().substr(mark);
  int in = 0;
  for (int i = 0; i < 4; ++i) {
    WebLoginForm form;
    WebSession session;
    if (GetLoginForm("127.0.0.1", webPort, &form) &&
        PostLogin("127.0.0.1", webPort, form, kQvAdminUser, kQvAdminPassword, &session) &&
        GetsStatusPage("127.0.0.1", webPort, session))
      ++in;
  }
  EXPECT_EQ(in, 4) << process.Output().substr(mark);
  printf("%llu idle connections opened\n", static_cast<unsigned long long>(flood.Opens()));
}

// An account without rights logging in and out in a loop from changing
// addresses: a few lines a minute for it, then the count; the lines
// account for every login.
TEST(LocalUsers, ALoopOfAcceptedLoginsWritesAFewLinesAMinute) {
  constexpr int kLogins = 60;
  AdminServer server;
  ASSERT_TRUE(SeedAccounts({"low"}));
  ASSERT_TRUE(server.Start());
  ServerProcess& process = server.Process();
  const uint16_t port = server.Port();
  const size_t mark = process.Output().size();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLogins; ++i) {
    const std::string from = "127.0.40." + std::to_string(1 + i);
    // The account's earlier connections end on the server's own time (a
    // login over its cap is refused until they have), and a fresh address
    // waits its turn for a check: each is told to come again.
    bool in = false;
    for (int attempt = 0; attempt < 300 && !in; ++attempt) {
      QvHostilePeer peer;
      ASSERT_TRUE(peer.Open(from.c_str(), port)) << i;
      uint32_t refusal = 0;
      in = peer.Login("low", kAccountPassword, 30000, &refusal);
      if (!in) {
        ASSERT_TRUE(refusal == KVX_AccountCheck::kRefusedAccountFull || refusal == KVX_AccountCheck::kRefusedBusy)
            << i << " " << refusal;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ASSERT_TRUE(in) << i;
  }
  const double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
  // The stop writes what is held back.
  process.Signal(SIGTERM);
  process.Wait(60000);
  const std::string& log = process.Output();
  const size_t perMinute = 2 * (KVX_RefusalLog::kAcceptedLinesPerMinute + 1);
  const size_t connected = LinesHolding(log, mark, "Connected: low@");
  EXPECT_LE(connected, perMinute * static_cast<size_t>(1 + minutes)) << log.substr(mark);
  EXPECT_NE(log.find(" more since the last report", mark), std::string::npos) << log.substr(mark);
}

// Another local user's churn of connections that end before they are
// served, on both ports: summed in the log with its user and a count (a
// few lines a minute, none below the habit). Ends whose process let them
// go before the server took them (the server held still meanwhile, its
// queue filled) are an unknown user's, never the administrator's address.
// Each end is counted once, under its user or the unknown user: which of
// the two an end is depends on when the kernel let it go, their sum does not.
TEST(LocalUsers, AChurnIsSummedWithItsUserAndAGoneEndIsNoOnesKnownUser) {
  constexpr int kChurn = 70;
  constexpr int kHabit = 60;
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)})) << server.Process().Output();
  ServerProcess& process = server.Process();
  ASSERT_TRUE(process.WaitFor("Web interface started")) << process.Output();
  const uint16_t port = server.Port();
  const auto control = [](const char* user) {
    return std::string("connection from 127.0.0.1 (local user ") + user +
           ") closed: it ended before its set-up, one of at least " + std::to_string(kHabit) + " within a minute";
  };
  const auto web = [](const char* user) {
    return std::string("web connection from 127.0.0.1 (local user ") + user +
           ") closed: it ended before a request, one of at least " + std::to_string(kHabit) + " within a minute";
  };

  // Each makes its TLS handshake (so the server has taken it, and asked
  // whose it is), then leaves.
  size_t mark = process.Output().size();
  {
    AsNobody churn([&](const std::atomic<bool>&) {
      for (uint16_t to : {port, webPort})
        for (int i = 0; i < kChurn; ++i) {
          QvHostilePeer peer;
          if (peer.ConnectTcp("127.0.0.1", to)) peer.StartTls();
        }
    });
  }
  EXPECT_TRUE(WaitFrom(process, mark, control("nobody"))) << process.Output().substr(mark);
  EXPECT_TRUE(WaitFrom(process, mark, web("nobody"))) << process.Output().substr(mark);
  EXPECT_EQ(LinesHolding(process.Output(), mark, "(local user nobody) closed: it ended before"), 2u);

  // Closed and reset ends, all in the queue before the server goes on.
  mark = process.Output().size();
  ASSERT_TRUE(process.Pause());
  {
    AsNobody churn([&](const std::atomic<bool>&) {
      for (uint16_t to : {port, webPort})
        for (int i = 0; i < kChurn; ++i) {
          QvHostilePeer peer;
          if (!peer.ConnectTcp("127.0.0.1", to)) continue;
          const linger reset{1, 0};
          if (i % 2) setsockopt(peer.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
    });
  }
  process.Signal(SIGCONT);
  EXPECT_TRUE(WaitFrom(process, mark, control("unknown"))) << process.Output().substr(mark);
  EXPECT_TRUE(WaitFrom(process, mark, web("unknown"))) << process.Output().substr(mark);
  QvTempHome toolHome;
  EXPECT_EQ(ToolStatus(toolHome, port).exitCode, 0);

  // The stop writes what each sum holds back: every end of both churns is
  // in the sums, once.
  process.Signal(SIGTERM);
  process.Wait(60000);
  const std::string& log = process.Output();
  EXPECT_EQ(Summed(log, control("nobody"), kHabit) + Summed(log, control("unknown"), kHabit), 2u * kChurn) << log;
  EXPECT_EQ(Summed(log, web("nobody"), kHabit) + Summed(log, web("unknown"), kHabit), 2u * kChurn) << log;
  EXPECT_EQ(log.find("from 127.0.0.1 closed: it ended"), std::string::npos) << log;
}

// The descriptors a process holds.
size_t DescriptorsOf(int pid) {
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (folder == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  closedir(folder);
  return count;
}

// Every thread of process pid onto the one CPU cpu.
bool PinTo(int pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return false;
  bool pinned = true;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') pinned = sched_setaffinity(atoi(entry->d_name), sizeof set, &set) == 0 && pinned;
  closedir(tasks);
  return pinned;
}

// Keeps the CPU cpu busy until the object goes: the server's threads there
// wait their turns, as on a loaded machine.
class BusyCpu {
 public:
  explicit BusyCpu(int cpu)
      : m_thread([this, cpu] {
          cpu_set_t set;
          CPU_ZERO(&set);
          CPU_SET(cpu, &set);
          sched_setaffinity(0, sizeof set, &set);
          while (!m_stop) {
          }
        }) {}
  ~BusyCpu() {
    m_stop = true;
    m_thread.join();
  }
  BusyCpu(const BusyCpu&) = delete;
  BusyCpu& operator=(const BusyCpu&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Every way another local user can open and end connections, on one port
// (control, or web over TLS or plain HTTP), with the server on one CPU
// that is kept busy: ends closed or reset at once, a few bytes (a TLS
// record header and padding) then a close, part of a TLS hello then
// silence until the server ends it. Afterwards the administrator logs in
// on that port and gets his page, and the server holds no more descriptors
// than a few over what it held idle.
void ChurnEveryShape(bool web, bool plain) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 400;
  constexpr int kSilent = 200;
  constexpr size_t kFew = 8;
  // What the server ends, it ends within its deadlines (seconds), far below this.
  constexpr uint32_t kEndWithinS = 90;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &allowed)) cpu = i;
  // A TLS record header (a handshake of 100 bytes) and its first bytes: a
  // hello that never comes whole.
  std::string hello("\x16\x03\x01\x00\x64\x01\x00\x00\x60\x03\x03", 11);
  hello.resize(105, '\x5a');
  enum Shape { kFin, kReset, kDataThenClose, kHelloThenSilence };
  const struct {
    const char* name;
    Shape shape;
  } shapes[] = {{"closed at once", kFin},
                {"reset at once", kReset},
                {"a few bytes, then closed", kDataThenClose},
                {"part of a TLS hello, then silent", kHelloThenSilence}};

  {
    AdminServer server;
    ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
    const uint16_t webPort = FreePort();
    std::vector<std::string> args = {"-web_access_port", std::to_string(webPort)};
    if (plain) args.push_back("-web_http");
    ASSERT_TRUE(server.Start(args)) << server.Process().Output();
    ServerProcess& process = server.Process();
    ASSERT_TRUE(process.WaitFor("Web interface started")) << process.Output();
    ASSERT_TRUE(PinTo(process.Pid(), cpu));
    QvTempHome toolHome;
    const auto adminIn = [&](bool web) {
      if (!web) return ToolStatus(toolHome, server.Port()).exitCode == 0;
      WebLoginForm form;
      WebSession session;
      return GetLoginForm("127.0.0.1", webPort, &form, !plain) &&
             PostLogin("127.0.0.1", webPort, form, kQvAdminUser, kQvAdminPassword, &session, !plain) &&
             GetsStatusPage("127.0.0.1", webPort, session, !plain);
    };
    ASSERT_TRUE(adminIn(false));
    ASSERT_TRUE(adminIn(true));
    const size_t idle = DescriptorsOf(process.Pid());
    ASSERT_GT(idle, 0u);

    {
      const uint16_t port = web ? webPort : server.Port();
      for (const auto& row : shapes) {
        SCOPED_TRACE(row.name);
        std::atomic<int> made{0};
        {
          BusyCpu busy(cpu);
          AsNobody churn([&](const std::atomic<bool>&) {
            if (row.shape == kHelloThenSilence) {
              std::vector<std::unique_ptr<QvHostilePeer>> peers;
              for (int i = 0; i < kSilent; ++i) {
                auto peer = std::make_unique<QvHostilePeer>();
                if (!peer->ConnectTcp("127.0.0.1", port) ||
                    send(peer->Fd(), hello.data(), 50, MSG_NOSIGNAL) != 50)
                  continue;
                ++made;
                peers.push_back(std::move(peer));
              }
              // Silent until the server ends each one (within a bound).
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kEndWithinS);
              for (auto& peer : peers) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !peer->SeesClose(static_cast<uint32_t>(left.count()))) break;
              }
              return;
            }
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
              threads.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i) {
                  QvHostilePeer peer;
                  if (!peer.ConnectTcp("127.0.0.1", port)) continue;
                  ++made;
                  if (row.shape == kReset) {
                    const linger reset{1, 0};
                    setsockopt(peer.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                  } else if (row.shape == kDataThenClose) {
                    (void)!send(peer.Fd(), hello.data(), hello.size(), MSG_NOSIGNAL);
                  }
                }
              });
            for (std::thread& thread : threads) thread.join();
          });
        }
        EXPECT_GT(made.load(), 0);
        // What the churn left goes as the server ends it, on its own time.
        const bool back =
            QvWaitUntil([&] { return DescriptorsOf(process.Pid()) <= idle + kFew; }, kEndWithinS * 1000);
        EXPECT_TRUE(back) << DescriptorsOf(process.Pid()) << " descriptors, " << idle << " idle";
        // That port serves him, and the other one too.
        EXPECT_TRUE(adminIn(web));
        EXPECT_TRUE(adminIn(!web));
        process.Output();  // the server never waits on a full pipe
        if (!back) break;
      }
    }
  }
}

// A server at a low limit of descriptors (96), on one CPU kept busy:
// another local user's churn of connections that send a few bytes and
// close, on both ports at once, fills both queues by the thousand. Once it
// ends, the ports drain them as fast as their own closes give descriptors
// back, not a burst a second: the administrator's tool and browser get in
// well within the bound (he is in within seconds; the bound only keeps a
// loaded machine from failing the test, and lies far below the minute a
// port that slept between bursts took).
TEST(LocalUsers, AtALowDescriptorLimitTheAdministratorGetsInRightAfterAChurn) {
  if (geteuid() != 0) GTEST_SKIP() << "another local user's churn needs root to start it";
  constexpr int kThreads = 16;
  constexpr auto kChurnFor = std::chrono::seconds(8);
  constexpr uint32_t kWithinMs = 25000;
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &allowed)) cpu = i;
  AdminServer server;
  ASSERT_TRUE(QvSeedCommands({}, nullptr, [](KVX_SizeConfigUser* user) { user->SetEnableWebServer(1); }));
  const uint16_t webPort = FreePort();
  server.Process().LimitDescriptors(96);
  ASSERT_TRUE(server.Start({"-web_access_port", std::to_string(webPort)})) << server.Process().Output();
  ServerProcess& process = server.Process();
  ASSERT_TRUE(process.WaitFor("Web interface started")) << process.Output();
  ASSERT_TRUE(PinTo(process.Pid(), cpu));
  const uint16_t port = server.Port();
  QvTempHome toolHome;
  const auto toolIn = [&] { return ToolStatus(toolHome, port).exitCode == 0; };
  const auto browserIn = [&] {
    WebLoginForm form;
    WebSession session;
    return GetLoginForm("127.0.0.1", webPort, &form) &&
           PostLogin("127.0.0.1", webPort, form, kQvAdminUser, kQvAdminPassword, &session) &&
           GetsStatusPage("127.0.0.1", webPort, session);
  };
  ASSERT_TRUE(toolIn());
  ASSERT_TRUE(browserIn());
  std::string hello("\x16\x03\x01\x00\x64\x01\x00\x00\x60\x03\x03", 11);
  std::atomic<uint64_t> made{0};
  {
    BusyCpu busy(cpu);
    AsNobody churn([&](const std::atomic<bool>&) {
      const auto end = std::chrono::steady_clock::now() + kChurnFor;
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          const uint16_t to = t % 2 ? webPort : port;
          while (std::chrono::steady_clock::now() < end) {
            QvHostilePeer peer;
            if (!peer.ConnectTcp("127.0.0.1", to, 2000)) continue;
            ++made;
            (void)!send(peer.Fd(), hello.data(), hello.size(), MSG_NOSIGNAL);
          }
        });
      for (std::thread& thread : threads) thread.join();
    });
  }
  EXPECT_GT(made.load(), 0u);
  // Right after the churn, the CPU still busy: each port serves him again.
  {
    BusyCpu busy(cpu);
    // Tried again and again until in, within the bound in time (each try
    // takes its own time-outs).
    const auto inWithin = [&](const std::function<bool()>& in) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWithinMs);
      while (!in())
        if (std::chrono::steady_clock::now() >= end) return false;
      return true;
    };
    const auto churnEnd = std::chrono::steady_clock::now();
    EXPECT_TRUE(inWithin(toolIn)) << process.Output();
    const auto toolAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(inWithin(browserIn)) << process.Output();
    printf("after the churn: the tool in after %.1f s, then the browser after %.1f s more\n",
           std::chrono::duration<double>(toolAt - churnEnd).count(),
           std::chrono::duration<double>(std::chrono::steady_clock::now() - toolAt).count());
  }
  printf("%llu connections of the churn\n", static_cast<unsigned long long>(made.load()));
}

TEST(LocalUsers, NoChurnLeavesTheControlPortStuckOrADescriptorBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "another local user's churn needs root to start it";
  ChurnEveryShape(false, false);
}

TEST(LocalUsers, NoChurnLeavesTheTlsWebPortStuckOrADescriptorBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "another local user's churn needs root to start it";
  ChurnEveryShape(true, false);
}

TEST(LocalUsers, NoChurnLeavesThePlainWebPortStuckOrADescriptorBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "another local user's churn needs root to start it";
  ChurnEveryShape(true, true);
}

}  // namespace
