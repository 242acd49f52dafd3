#pragma once
// The copy window's options as one table for every window that copies and
// moves: the box "move" and the box "create the selected directories" as the
// user leaves them, whichever button opened the window, and a destination
// that exists or does not (then the user declines or agrees to make it).
// What the disk holds afterwards follows from the options alone.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <QtTest>
#include <iterator>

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
