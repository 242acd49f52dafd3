#pragma once
// The one seam through which every modal dialog, message box, file chooser,
// print dialog, screen query and program start of the GUI passes.
//
// Without a handler each call does the ordinary Qt thing (exec(), a
// QMessageBox, a non-native QFileDialog, KVX_ShellExecute / KVX_SpawnDetached).
// A test installs a KVX_DialogHandler (usually a KVX_DialogScript): it then
// sees each dialog live and shown, answers each box and chooser, and records
// launches instead of starting anything, so a test drives real windows and
// never waits on a user.
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

#include "libtrestleui/KVX_GuiExport.h"

class QPrinter;

class QVG_EXPORT KVX_DialogRunner {
 public:
  // Kinds of message boxes; each shows its own picture.
  enum BoxKind { Information = 0, Warning = 1, Critical = 2, Question = 3 };
  // Kinds of file choosers.
  // OpenFiles: a handler answers the chosen paths one a line.
  enum FileKind { SaveFile = 0, OpenFile = 1, ExistingDirectory = 2, OpenFiles = 3 };

  // Runs the dialog modally and returns its result (QDialog::Accepted is 1).
  static int Run(QDialog& dialog);

  // A message box; returns the button the user (or handler) chose.
  static QMessageBox::StandardButton Ask(QWidget* parent, BoxKind kind, const QString& title,
                                         const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

  // Non-native file choosers; an empty text when cancelled.
  static QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                 const QString& filter = QString(), QString* selectedFilter = nullptr);
  static QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                 const QString& filter = QString(), QString* selectedFilter = nullptr);
  // Several existing files; an empty list when cancelled.
  static QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                      const QString& filter = QString(), QString* selectedFilter = nullptr);
  static QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir = QString());

  // Opens a document or folder (run 0: KVX_ShellExecute, which refuses
  // programs) or starts the program at path (run non-zero: only after the
  // caller asked the user). dir is the working folder, may be null.
  // Returns non-zero when started; *error (may be null) gets errno on failure.
  static int Launch(const char* path, const char* dir, int run, int* error = nullptr);
  // Starts argv[0] with this argument vector, detached, no shell. dir may be empty.
  static int LaunchArgv(const QStringList& argv, const QString& dir = QString(), int* error = nullptr);

  // Available geometry of each screen of the desktop, in Qt's screen order.
  static QList<QRect> Screens();

  // The print dialog over printer; 1 when the user accepted it.
  static int Print(QPrinter& printer, QWidget* parent, const QString& title);
};

// One message box as the handler saw it.
struct KVX_BoxRecord {
  int kind = 0;  // KVX_DialogRunner::BoxKind
  QString title;
  QString text;
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

// Receives what the runner would otherwise show or start. Install with
// KVX_DialogRunner handler scope (SetHandler); GUI thread only.
class QVG_EXPORT KVX_DialogHandler {
 public:
  // What Run does after OnDialog returns. When the dialog is already closed
  // (a real button was clicked), Run returns its result whatever the verdict.
  enum Verdict {
    Accept = 0,   // accept() and return 1
    Reject = 1,   // reject() and return 0
    RunLoop = 2,  // run the real event loop until the dialog closes itself
  };

  KVX_DialogHandler();
  virtual ~KVX_DialogHandler();  // uninstalls itself when installed

  // Makes this the handler until Uninstall or destruction; the one before is
  // restored then (handlers nest).
  void Install();
  void Uninstall();

  static KVX_DialogHandler* Current();

  // The dialog is shown (events processed). Class name is
  // dialog.metaObject()->className(), title dialog.windowTitle().
  virtual Verdict OnDialog(QDialog& dialog) = 0;
  virtual QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) = 0;
  // Returns the chosen path, empty for cancel.
  virtual QString OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) = 0;
  // Records a program or document start; returns what Launch returns.
  virtual int OnLaunch(const QStringList& argv, const QString& dir) = 0;
  virtual QList<QRect> OnScreens() = 0;
  virtual int OnPrint(QPrinter& printer, const QString& title) = 0;

 private:
  KVX_DialogHandler* m_previous = nullptr;
  bool m_installed = false;
};

// The test handler: a script of expected dialogs, boxes and choosers, answered
// in the order they arrive (nested ones included). Anything it does not expect
// is a failure naming the class and title; an unexpected dialog is rejected,
// an unexpected box gets its default (else Cancel/No/first) button, an
// unexpected chooser is cancelled. Installs itself at construction.
//
//   KVX_DialogScript script;
//   script.ExpectDialog("KVX_EntryDlg", "Rename", [](QDialog& d) {
//     QTest::keyClicks(d.findChild<QLineEdit*>(), "new");
//     return KVX_DialogHandler::Accept;
//   });
//   script.ExpectBox("Warning", QMessageBox::Yes);
//   ... run the code under test ...
//   QVERIFY2(script.Ok(), qPrintable(script.Report()));
class QVG_EXPORT KVX_DialogScript : public KVX_DialogHandler {
 public:
  using Action = std::function<Verdict(QDialog&)>;

  KVX_DialogScript();
  ~KVX_DialogScript() override;

  // Expect a dialog of this class; an empty title matches any title. The
  // action may set fields and click real buttons (QTest), run nested code,
  // then returns the verdict. A null action accepts.
  KVX_DialogScript& ExpectDialog(const QString& className, const QString& title, Action action = nullptr);
  // Expect a message box with this title (empty: any) and give it answer.
  KVX_DialogScript& ExpectBox(const QString& title, QMessageBox::StandardButton answer);
  // Expect a file chooser of this kind and answer with path (empty: cancel).
  KVX_DialogScript& ExpectFile(int fileKind, const QString& path);
  // Screens reported while installed (default: one 1920 x 1080 screen).
  void SetScreens(const QList<QRect>& screens) { m_screens = screens; }
  // Answer of print dialogs (default 0: cancelled).
  void SetPrintAnswer(int answer) { m_printAnswer = answer; }
  // What Launch / LaunchArgv return (default 1).
  void SetLaunchResult(int result) { m_launchResult = result; }
  // Called with the message of each failure as it happens (a QtTest program
  // passes one that calls QTest::qFail); failures are recorded either way.
  void SetFailHook(std::function<void(const QString&)> hook) { m_failHook = std::move(hook); }

  // Records, in arrival order.
  const QList<KVX_BoxRecord>& Boxes() const { return m_boxes; }
  const QList<QStringList>& Launches() const { return m_launches; }
  // Class name and title of each dialog seen: "KVX_EntryDlg: Rename".
  const QStringList& Dialogs() const { return m_dialogs; }
  const QStringList& Failures() const { return m_failures; }
  // Expectations not met yet.
  int Pending() const { return static_cast<int>(m_steps.size()); }
  // No failure and nothing pending.
  bool Ok() const { return m_failures.isEmpty() && m_steps.isEmpty(); }
  // Failures and pending expectations, one a line.
  QString Report() const;

  Verdict OnDialog(QDialog& dialog) override;
  QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override;
  QString OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) override;
  int OnLaunch(const QStringList& argv, const QString& dir) override;
  QList<QRect> OnScreens() override;
  int OnPrint(QPrinter& printer, const QString& title) override;

 private:
  struct Step {
    enum Type { Dialog, Box, File } type = Dialog;
    QString name;   // class name (Dialog)
    QString title;  // title or caption match, empty for any
    Action action;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    int fileKind = 0;
    QString path;
  };
  void Fail(const QString& message);
  QString Describe(const Step& step) const;

  QList<Step> m_steps;
  QList<KVX_BoxRecord> m_boxes;
  QList<QStringList> m_launches;
  QStringList m_dialogs;
  QStringList m_failures;
  QList<QRect> m_screens{QRect(0, 0, 1920, 1080)};
  int m_printAnswer = 0;
  int m_launchResult = 1;
  std::function<void(const QString&)> m_failHook;
};
