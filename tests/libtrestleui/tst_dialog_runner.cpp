// The dialog runner with a script: real dialogs, boxes and choosers answered
// by the test, nothing left waiting for a user.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <QApplication>

#include "libtrestleui/KVX_DialogOpen.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "tests/common/gui_script.h"

namespace {

// A settings dialog as the layer's dialogs are built: Browse opens a file
// chooser, OK asks before it accepts and warns on an empty field.
class PathDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PathDialog(QWidget* parent = nullptr) : QDialog(parent) {
    setWindowTitle("Report File");
    auto* layout = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    browse = new QPushButton("Browse", this);
    ok = new QPushButton("OK", this);
    layout->addWidget(edit);
    layout->addWidget(browse);
    layout->addWidget(ok);
    connect(browse, &QPushButton::clicked, this, [this] {
      const QString path = KVX_DialogRunner::GetSaveFileName(this, "Save Report As", QDir::tempPath(), "*.html");
      if (!path.isEmpty()) edit->setText(path);
    });
    connect(ok, &QPushButton::clicked, this, [this] {
      if (edit->text().isEmpty()) {
        KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", "Enter a file name.");
        return;
      }
      if (KVX_DialogRunner::Ask(this, KVX_DialogRunner::Question, "Confirm", "Overwrite " + edit->text() + "?",
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        accept();
    });
  }
  QLineEdit* edit;
  QPushButton* browse;
  QPushButton* ok;
};

// Opens the next level from its button; records when its Run returned.
class LevelDialog : public QDialog {
  Q_OBJECT
 public:
  LevelDialog(int level, QStringList* order) : m_level(level), m_order(order) {
    setWindowTitle(QString("Level %1").arg(level));
    open = new QPushButton("Open", this);
    connect(open, &QPushButton::clicked, this, [this] {
      LevelDialog inner(m_level + 1, m_order);
      const int result = KVX_DialogRunner::Run(inner);
      *m_order << QString("%1:%2").arg(m_level + 1).arg(result);
    });
  }
  QPushButton* open;

 private:
  int m_level;
  QStringList* m_order;
};

}  // namespace

class TstDialogRunner : public QObject {
  Q_OBJECT
 private slots:
  // A dialog whose buttons open a chooser and nested boxes is answered by
  // script; the box of an empty field keeps the dialog open.
  void dialogWithNestedChooserAndBoxes() {
    GuiScript script;
    script.ExpectDialog("PathDialog", "Report File", [](QDialog& d) {
      auto& dialog = static_cast<PathDialog&>(d);
      if (!dialog.isVisible()) return KVX_DialogHandler::Reject;
      QTest::mouseClick(dialog.ok, Qt::LeftButton);
      if (!dialog.isVisible()) return KVX_DialogHandler::Reject;  // an empty field must not close it
      QTest::mouseClick(dialog.browse, Qt::LeftButton);
      QTest::mouseClick(dialog.ok, Qt::LeftButton);
      return KVX_DialogHandler::Reject;  // OK closed it already: its result counts
    });
    script.ExpectBox("Warning", QMessageBox::Ok);
    script.ExpectFile(KVX_DialogRunner::SaveFile, "/tmp/report.html");
    script.ExpectBox("Confirm", QMessageBox::Yes);
    PathDialog dialog;
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QCOMPARE(dialog.edit->text(), QString("/tmp/report.html"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 2);
    QCOMPARE(script.Boxes()[0].kind, int(KVX_DialogRunner::Warning));
    QCOMPARE(script.Boxes()[0].text, QString("Enter a file name."));
    QCOMPARE(script.Boxes()[1].kind, int(KVX_DialogRunner::Question));
    QCOMPARE(script.Boxes()[1].text, QString("Overwrite /tmp/report.html?"));
    QCOMPARE(script.Boxes()[1].answer, QMessageBox::Yes);
    QCOMPARE(script.Dialogs(), QStringList{"PathDialog: Report File"});
  }

  // Verdicts when the action leaves the dialog open; a dialog that refuses
  // accept() (empty field) comes back rejected, not hanging.
  void verdictsOfAnOpenDialog() {
    struct Case {
      KVX_DialogHandler::Verdict verdict;
      bool fill;
      int result;
    } cases[] = {
        {KVX_DialogHandler::Accept, true, 1},
        {KVX_DialogHandler::Reject, true, 0},
        {KVX_DialogHandler::RunLoop, true, 1},
    };
    for (const Case& c : cases) {
      GuiScript script;
      script.ExpectDialog("PathDialog", "", [&c](QDialog& d) {
        if (c.verdict == KVX_DialogHandler::RunLoop) QTimer::singleShot(0, &d, &QDialog::accept);
        return c.verdict;
      });
      PathDialog dialog;
      QCOMPARE(KVX_DialogRunner::Run(dialog), c.result);
      QVERIFY(!dialog.isVisible());
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
  }

  // Something the script does not expect is a failure naming it; the dialog
  // is rejected, the box gets its default button, the chooser is cancelled.
  void unexpectedWindowsFailWithTheirTitles() {
    KVX_DialogScript script;  // failures recorded, not raised: this test reads them
    PathDialog dialog;
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QCOMPARE(KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Critical, "Delete Files", "Delete 3 files?",
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
             QMessageBox::No);
    QCOMPARE(KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Question, "Stop", "Stop the job?",
                                   QMessageBox::Yes | QMessageBox::Cancel),
             QMessageBox::Cancel);
    QVERIFY(KVX_DialogRunner::GetExistingDirectory(nullptr, "Select Folder").isEmpty());
    QCOMPARE(script.Failures().size(), 4);
    QVERIFY2(script.Failures()[0].contains("PathDialog") && script.Failures()[0].contains("Report File"),
             qPrintable(script.Failures()[0]));
    QVERIFY2(script.Failures()[1].contains("Delete Files"), qPrintable(script.Failures()[1]));
    QVERIFY2(script.Failures()[3].contains("Select Folder"), qPrintable(script.Failures()[3]));
    QVERIFY(!script.Ok());

    // An answer the box does not offer is a fault of the script.
    KVX_DialogScript wrong;
    wrong.ExpectBox("Stop", QMessageBox::Yes);
    KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Question, "Stop", "Stop?", QMessageBox::Ok);
    QCOMPARE(wrong.Failures().size(), 1);
  }

  // Expectations left unmet are reported when the script ends.
  void unmetExpectationsAreReported() {
    QStringList seen;
    {
      KVX_DialogScript script;
      script.SetFailHook([&seen](const QString& m) { seen << m; });
      script.ExpectDialog("PathDialog", "Report File");
      QCOMPARE(script.Pending(), 1);
    }
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen[0].contains("PathDialog"), qPrintable(seen[0]));
  }

  // Runs nested three deep return innermost first, each with its own answer.
  void nestedRunsReturnInOrder() {
    QStringList order;
    GuiScript script;
    auto openNext = [](QDialog& d) {
      QTest::mouseClick(static_cast<LevelDialog&>(d).open, Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    };
    script.ExpectDialog("LevelDialog", "Level 1", openNext);
    script.ExpectDialog("LevelDialog", "Level 2", openNext);
    script.ExpectDialog("LevelDialog", "Level 3", [](QDialog&) { return KVX_DialogHandler::Reject; });
    LevelDialog outer(1, &order);
    const int result = KVX_DialogRunner::Run(outer);
    order << QString("1:%1").arg(result);
    QCOMPARE(order, (QStringList{"3:0", "2:1", "1:1"}));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

  // Launches are recorded, not started; documents pass the open checks first.
  void launchesAreRecorded() {
    QTemporaryDir dir;
    QFile document(dir.filePath("notes.txt"));
    QVERIFY(document.open(QIODevice::WriteOnly));
    document.write("text");
    document.close();
    QFile program(dir.filePath("tool.sh"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();

    GuiScript script;
    const QByteArray folder = dir.path().toUtf8();
    QCOMPARE(KVX_DialogRunner::Launch("notes.txt", folder.constData(), 0), 1);
    int error = 0;
    QCOMPARE(KVX_DialogRunner::Launch("tool.sh", folder.constData(), 0, &error), 0);
    QCOMPARE(error, EPERM);
    const QByteArray tool = dir.filePath("tool.sh").toUtf8();
    QCOMPARE(KVX_DialogRunner::Launch(tool.constData(), folder.constData(), 1), 1);
    QCOMPARE(KVX_DialogRunner::LaunchArgv({"/usr/bin/qvconsole", "-vdr", "7", "-screen", "1"}), 1);
    QCOMPARE(script.Launches().size(), 3);
    QCOMPARE(script.Launches()[0], (QStringList{"xdg-open", dir.filePath("notes.txt")}));
    QCOMPARE(script.Launches()[1], QStringList{dir.filePath("tool.sh")});
    QCOMPARE(script.Launches()[2], (QStringList{"/usr/bin/qvconsole", "-vdr", "7", "-screen", "1"}));

    script.SetScreens({QRect(0, 0, 800, 600), QRect(800, 0, 1024, 768)});
    QCOMPARE(KVX_DialogRunner::Screens().size(), 2);
  }

  // Handlers nest: the inner one answers while it lives, then the outer again.
  // A box asked without a default button has none once shown: Return
  // answers nothing, a click does.
  void boxWithoutDefaultIgnoresReturn() {
    bool defaultSet = true;
    bool openAfterReturn = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      defaultSet = box->defaultButton() != nullptr;
      for (QAbstractButton* button : box->buttons())
        if (auto* push = qobject_cast<QPushButton*>(button)) defaultSet = defaultSet || push->isDefault();
      QTest::keyClick(box, Qt::Key_Return);
      openAfterReturn = box->isVisible();
      box->button(QMessageBox::Cancel)->click();
    });
    const QMessageBox::StandardButton answer =
        KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Warning, "Warning", "Delete?",
                              QMessageBox::Ok | QMessageBox::Cancel, KVX_BOX_NO_DEFAULT);
    QCOMPARE(answer, QMessageBox::Cancel);
    QVERIFY(!defaultSet);
    QVERIFY(openAfterReturn);
  }

  // A box's words are drawn as text: a server's refusal written as markup
  // (a big red heading, a link) shows its tags, and no link is made.
  void boxWordsAreNeverMarkup() {
    const QString said = "<h1 style='color:red'>Your license expired</h1><a href='http://example.test/'>renew</a>";
    for (const QMessageBox::StandardButton defaultButton : {QMessageBox::NoButton, KVX_BOX_NO_DEFAULT}) {
      Qt::TextFormat format = Qt::AutoText;
      QString shown;
      QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        format = box->textFormat();
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
      });
      KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Critical, "Error", said, QMessageBox::Ok, defaultButton);
      QCOMPARE(format, Qt::PlainText);
      QCOMPARE(shown, said);
    }
  }

  void handlersNest() {
    KVX_DialogHandler* before = KVX_DialogHandler::Current();
    {
      GuiScript outer;
      outer.ExpectBox("Outer", QMessageBox::Ok);
      {
        GuiScript inner;
        inner.ExpectBox("Inner", QMessageBox::Ok);
        QCOMPARE(KVX_DialogHandler::Current(), &inner);
        KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Information, "Inner", "i");
      }
      QCOMPARE(KVX_DialogHandler::Current(), &outer);
      KVX_DialogRunner::Ask(nullptr, KVX_DialogRunner::Information, "Outer", "o");
    }
    QCOMPARE(KVX_DialogHandler::Current(), before);
  }
};

QTEST_MAIN(TstDialogRunner)
#include "tst_dialog_runner.moc"
