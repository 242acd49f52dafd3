// The client's own writers (Hash Signatures > Save As and the Process Log's
// Save As, through their real windows) given a name in a group folder (2775,
// no sticky bit) where another member planted something first: an empty
// file, a file that starts like ours, a link to a root-only file or folder,
// a dangling link, a FIFO he reads. What he planted stays his and as it was,
// the window says what is there in words, nothing of root's reaches him or a
// file outside the folder, and nothing waits on his FIFO. A free name gets a
// file of root's own, 0600.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libtrestle/fileops/KVX_HashCommand.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_HashReport.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_HashResultsDlg.h"
#include "libtrestleui/KVX_ProcessLogDlg.h"
#include "tests/common/gui_script.h"
#include "tests/common/temp_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kBob = 65534;   // nobody
constexpr gid_t kTeam = 65534;  // nogroup: the group folder's group

enum Writer { kSignatures, kProcessLog };
enum Plant { kNothing, kEmptyFile, kLikeOurs, kLinkToFile, kLinkToFolder, kDangling, kFifo };

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct stat LStat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Runs fn as bob (his group the folder's); 0 when it did.
int AsBob(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    const gid_t groups[] = {kTeam};
    if (setgroups(1, groups) != 0 || setgid(kTeam) != 0 || setuid(kBob) != 0) _exit(2);
    _exit(fn() == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class TstClientWriterPlants : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  void plantsAreKept_data() {
    QTest::addColumn<int>("writer");
    QTest::addColumn<int>("plant");
    const struct {
      const char* name;
      Writer writer;
    } writers[] = {{"signatures", kSignatures}, {"process log", kProcessLog}};
    const struct {
      const char* name;
      Plant plant;
    } plants[] = {{"nothing", kNothing},          {"empty file", kEmptyFile},       {"like ours", kLikeOurs},
                  {"link to a file", kLinkToFile}, {"link to a folder", kLinkToFolder}, {"dangling link", kDangling},
                  {"FIFO", kFifo}};
    for (const auto& w : writers)
      for (const auto& p : plants)
        QTest::newRow((std::string(w.name) + ", " + p.name).c_str()) << static_cast<int>(w.writer)
                                                                       << static_cast<int>(p.plant);
  }

  void plantsAreKept() {
    QFETCH(int, writer);
    QFETCH(int, plant);
    if (geteuid() != 0) QSKIP("plants as another user: needs root");
    QvTempTree tree;
    QCOMPARE(chmod(tree.At("").c_str(), 0755), 0);
    // Root's private folder: what the signatures and the log name.
    tree.Write("root/src/payroll.txt", "root's payroll");
    tree.Write("root/secret.txt", "root only");
    fs::create_directories(tree.At("root/dir"));
    QCOMPARE(chmod(tree.At("root/secret.txt").c_str(), 0600), 0);
    QCOMPARE(chmod(tree.At("root").c_str(), 0700), 0);
    fs::create_directories(tree.At("group"));
    QCOMPARE(chown(tree.At("group").c_str(), 0, kTeam), 0);
    QCOMPARE(chmod(tree.At("group").c_str(), 02775), 0);
    const std::string at = tree.At("group/saved.txt");
    const std::string secret = tree.At("root/secret.txt");
    const std::string rootDir = tree.At("root/dir");
    const std::function<int()> plants[] = {
        [] { return 0; },
        [&] { return creat(at.c_str(), 0600) >= 0 ? 0 : 1; },
        [&] {
          umask(0);
          const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
          return fd >= 0 && write(fd, "Quorvella v", 11) == 11 && close(fd) == 0 ? 0 : 1;
        },
        [&] { return symlink(secret.c_str(), at.c_str()); },
        [&] { return symlink(rootDir.c_str(), at.c_str()); },
        [&] { return symlink((rootDir + "/made.txt").c_str(), at.c_str()); },
        [&] { return mkfifo(at.c_str(), 0666); },
    };
    QCOMPARE(AsBob(plants[plant]), 0);
    const struct stat before = LStat(at);
    const int reader = S_ISFIFO(before.st_mode) ? open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;

    GuiScript script;
    script.ExpectFile(KVX_DialogRunner::SaveFile, QString::fromStdString(at));
    if (plant != kNothing) script.ExpectBox("Error", QMessageBox::Ok);
    if (writer == kSignatures) {
      KVX_HashCommand command(nullptr);
      command.AddInputDir(tree.At("root/src").c_str());
      command.SetSignatureType(KVX_SIG_SHA256);
      KVX_HashManager engine(nullptr, nullptr, nullptr);
      QVERIFY(engine.Init(&command));
      QVERIFY(engine.StartProcess());
      QVERIFY(engine.WaitForEnd(KVX_INFINITE));
      KVX_HashResultsDlg dialog(nullptr, nullptr, nullptr, nullptr, engine.GetHashReport());
      QCOMPARE(dialog.UpdateDialog(), 1);
      dialog.findChild<QToolButton*>("save")->click();
    } else {
      KVX_ProcessLog log(nullptr, nullptr);
      QVERIFY(log.AddOperation(tree.At("root/src/payroll.txt").c_str(), "Access denied"));
      KVX_ProcessLogDlg dialog(nullptr, &log);
      QToolButton* save = nullptr;
      for (QToolButton* button : dialog.findChildren<QToolButton*>())
        if (button->text() == "Save As ...") save = button;
      QVERIFY(save != nullptr);
      save->click();
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    QCOMPARE(ReadAll(secret), std::string("root only"));
    QVERIFY(fs::is_empty(rootDir));
    const struct stat after = LStat(at);
    if (plant == kNothing) {
      QVERIFY(S_ISREG(after.st_mode));
      QCOMPARE(after.st_uid, 0u);
      QCOMPARE(after.st_mode & 07777, 0600u);
      QVERIFY(ReadAll(at).find("payroll.txt") != std::string::npos);
    } else {
      const QString said = script.Boxes().last().text;
      QVERIFY2(said.contains(QString::fromStdString(at + " is there already (a ")) &&
                   said.contains(" of nobody), which is kept as it is"),
               qPrintable(said));
      QCOMPARE(after.st_ino, before.st_ino);
      QCOMPARE(after.st_uid, kBob);
      QCOMPARE(after.st_mode, before.st_mode);
      QCOMPARE(after.st_size, before.st_size);
    }
    if (reader >= 0) {
      char byte;
      QVERIFY2(read(reader, &byte, 1) <= 0, "he read root's bytes");
      close(reader);
    }
    for (const auto& entry : fs::directory_iterator(tree.At("group")))
      QVERIFY2(entry.path().filename().string().find(".tmp-") == std::string::npos, entry.path().c_str());
  }
};

QTEST_MAIN(TstClientWriterPlants)
#include "tst_client_writer_plants.moc"
