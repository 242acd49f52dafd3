#pragma once
// The copy window's options as one table for every window that copies and
// moves: the box "move" and the box "create the selected directories" as the
// user leaves them, whichever button opened the window, and a destination
// that exists or does not (then the user declines or agrees to make it).
// What the disk holds afterwards follows from the options alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QToolButton>
#include <QtTest>
#include <iterator>

#include "libtrestle/copy/KVX_FileCopier.h"
#include "libtrestleui/KVX_CheckBox.h"
#include "tests/common/gui_script.h"

enum QvDestination { kDestPresent, kDestMissingDeclined, kDestMissingMade };

struct QvCopyOptionsCase {
  const char* name;
  const char* button;  // "Copy" or "Move"
  bool move;           // the box as the user leaves it
  bool folders;
  QvDestination destination;
};

inline const QvCopyOptionsCase kQvCopyOptionsCases[] = {
    {"copy", "Copy", false, true, kDestPresent},
    {"copy with move ticked", "Copy", true, false, kDestPresent},
    {"move with move unticked", "Move", false, false, kDestPresent},
    {"move with folders", "Move", true, true, kDestPresent},
    {"copy to a missing folder, declined", "Copy", false, true, kDestMissingDeclined},
    {"move to a missing folder, made", "Move", true, false, kDestMissingMade},
};

// The rows as QtTest data: column "row", the index into the table.
inline void QvCopyOptionsRows() {
  QTest::addColumn<int>("row");
  for (size_t i = 0; i < std::size(kQvCopyOptionsCases); ++i)
    QTest::newRow(kQvCopyOptionsCases[i].name) << static_cast<int>(i);
}

// Expects a row's copy window (destination and boxes set, OK pressed), the
// question about a missing destination and, unless the user declined it,
// the process window of the run, whose title follows the move box. The copy
// window stays open only when the user declined; it is then cancelled.
inline void QvExpectCopyRun(KVX_DialogScript* script, const QvCopyOptionsCase& c, const QString& destination,
                            bool* moveBoxAtStart, const QString& processTitle, KVX_DialogScript::Action finish) {
  script->ExpectDialog("KVX_CopyDlg", c.button, [=](QDialog& d) {
    *moveBoxAtStart = d.findChild<KVX_CheckBox*>("move")->GetCheck() != 0;
    d.findChild<QLineEdit*>("destDir")->setText(destination);
    d.findChild<KVX_CheckBox*>("move")->SetCheck(c.move);
    d.findChild<KVX_CheckBox*>("inputDir")->SetCheck(c.folders);
    d.findChild<QToolButton*>("ok")->click();
    return KVX_DialogHandler::Reject;
  });
  if (c.destination != kDestPresent)
    script->ExpectBox("Question", c.destination == kDestMissingMade ? QMessageBox::Yes : QMessageBox::No);
  if (c.destination != kDestMissingDeclined) script->ExpectDialog("KVX_ProcessDlg", processTitle, finish);
}

// The disk after a row: source is the one selected file, kept and nested its
// path below the destination with the folders, its name without.
inline void QvCheckCopyOutcome(const QvCopyOptionsCase& c, const QString& destination, const QString& source,
                               const QString& nested) {
  const bool ran = c.destination != kDestMissingDeclined;
  const QString name = nested.section('/', -1);
  const QString kept = destination + "/" + nested;
  const QString flat = destination + "/" + name;
  QCOMPARE(QFile::exists(source), !(ran && c.move));
  QCOMPARE(QFile::exists(kept), ran && c.folders);
  QCOMPARE(QFile::exists(flat), ran && !c.folders);
  QCOMPARE(QDir(destination).exists(), ran);
}

// ---- metadata, method and verification

// The rest of the copy window as one table: what the copy keeps of each file
// and folder and how it copies and checks the bytes. Every window that copies
// runs every row; the sources carry modes, owners and times that a copy
// cannot keep by accident (QvMarkCopySources).
struct QvCopyMetaCase {
  const char* name;
  bool permissions;
  bool owner;
  bool group;
  bool dirTimes;
  bool fsync;
  bool direct;
  uint32_t method;
  uint32_t verify;
  int retries;
};

inline const QvCopyMetaCase kQvCopyMetaCases[] = {
    {"nothing kept, automatic", false, false, false, false, false, false, KVX_COPY_AUTO, 0, 0},
    {"permissions, blocks, bytes compared", true, false, false, false, false, false, KVX_COPY_BF, KVX_VERIFY_BYTES, 0},
    {"owner and group, kernel copy, SHA-256, flushed", false, true, true, false, true, false, KVX_COPY_OS,
     KVX_VERIFY_SHA256, 0},
    {"everything, retried blocks, direct I/O", true, true, true, true, true, true, KVX_COPY_FT, KVX_VERIFY_SHA256, 2},
};

inline void QvCopyMetaRows() {
  QTest::addColumn<int>("row");
  for (size_t i = 0; i < std::size(kQvCopyMetaCases); ++i)
    QTest::newRow(kQvCopyMetaCases[i].name) << static_cast<int>(i);
}

constexpr uid_t kQvSourceUid = 4242;
constexpr gid_t kQvSourceGid = 4343;

// Gives every file below root one of three modes, an owner and a group no
// account has and a time long past, and every folder mode 0750 and another
// old time (set after their content). Needs root.
inline bool QvMarkCopySources(const QString& root) {
  static const mode_t modes[] = {0600, 0640, 0750};
  int index = 0;
  QStringList dirs;
  QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QByteArray path = it.next().toUtf8();
    if (it.fileInfo().isDir()) {
      dirs << it.filePath();
      continue;
    }
    const struct timespec times[2] = {{978307200 + index, 0}, {978307200 + index, 0}};  // 2001
    if (chown(path.constData(), kQvSourceUid, kQvSourceGid) != 0 || chmod(path.constData(), modes[index % 3]) != 0 ||
        utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
      return false;
    ++index;
  }
  for (const QString& dir : dirs) {
    const QByteArray path = dir.toUtf8();
    const struct timespec times[2] = {{1009843200, 0}, {1009843200, 0}};  // 2002
    if (chown(path.constData(), kQvSourceUid, kQvSourceGid) != 0 || chmod(path.constData(), 0750) != 0 ||
        utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
      return false;
  }
  return true;
}

// Sets a row's options in an open copy window, with dest and the folders box.
inline void QvSetCopyMeta(QDialog& d, const QvCopyMetaCase& c, const QString& dest, bool folders) {
  d.findChild<QLineEdit*>("destDir")->setText(dest);
  d.findChild<KVX_CheckBox*>("move")->SetCheck(false);
  d.findChild<KVX_CheckBox*>("inputDir")->SetCheck(folders);
  d.findChild<KVX_CheckBox*>("metaMode")->SetCheck(c.permissions);
  d.findChild<KVX_CheckBox*>("metaOwner")->SetCheck(c.owner);
  d.findChild<KVX_CheckBox*>("metaGroup")->SetCheck(c.group);
  d.findChild<KVX_CheckBox*>("metaDirTimes")->SetCheck(c.dirTimes);
  d.findChild<KVX_CheckBox*>("fsync")->SetCheck(c.fsync);
  d.findChild<KVX_CheckBox*>("direct")->SetCheck(c.direct);
  auto* method = d.findChild<QComboBox*>("copyMode");
  method->setCurrentIndex(method->findData(c.method));
  auto* verify = d.findChild<QComboBox*>("verify");
  verify->setCurrentIndex(verify->findData(c.verify));
  d.findChild<QSpinBox*>("retryCount")->setValue(c.retries);
}

// "path mode uid gid mtime size" of every file and folder below dir, sorted:
// two copies made with one row's options list alike. Folder times only with
// dirTimes (else they are when each copy made its folders).
inline QStringList QvCopyListing(const QString& dir, bool dirTimes = true) {
  QStringList lines;
  QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st;
    if (lstat(path.toUtf8().constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && !dirTimes) st.st_mtim = {0, 0};
    lines << QString("%1 %2 %3 %4 %5.%6 %7")
                 .arg(QDir(dir).relativeFilePath(path))
                 .arg(st.st_mode & 07777, 4, 8, QChar('0'))
                 .arg(st.st_uid)
                 .arg(st.st_gid)
                 .arg(st.st_mtim.tv_sec)
                 .arg(st.st_mtim.tv_nsec)
                 .arg(S_ISDIR(st.st_mode) ? qint64(-1) : qint64(st.st_size));
  }
  lines.sort();
  return lines;
}

// Checks the copy of the tree source (marked) by a row: the same bytes and
// file times always; modes, owner, group and folder times as the row says.
inline void QvCheckCopyMeta(const QvCopyMetaCase& c, const QString& source, const QString& copy) {
  const mode_t mask = [] {
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  int files = 0;
  QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    const QString to = copy + "/" + QDir(source).relativeFilePath(from);
    struct stat a, b;
    QVERIFY2(lstat(from.toUtf8().constData(), &a) == 0, qPrintable(from));
    QVERIFY2(lstat(to.toUtf8().constData(), &b) == 0, qPrintable(to));
    const bool dir = S_ISDIR(a.st_mode);
    // A copy is never more open than its source: the mode box keeps the
    // source's mode exactly, else the umask may only narrow it; owner and
    // group are kept wherever the process may set them.
    QCOMPARE(b.st_mode & 07777, c.permissions ? a.st_mode & 07777 : a.st_mode & 07777 & ~mask);
    const bool mayChown = geteuid() == 0;
    QCOMPARE(b.st_uid, c.owner || mayChown ? a.st_uid : getuid());
    QCOMPARE(b.st_gid, c.group || mayChown ? a.st_gid : getgid());
    if (dir) {
      QCOMPARE(b.st_mtim.tv_sec == a.st_mtim.tv_sec, c.dirTimes);
      continue;
    }
    QCOMPARE(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
    QFile in(from), out(to);
    QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::ReadOnly));
    QVERIFY2(in.readAll() == out.readAll(), qPrintable(to));
    ++files;
  }
  QVERIFY(files > 0);
}
