/*
 * Puts every dialog, message box, chooser, print dialog and program start behind one set of calls
 * that either show the real thing or hand the request to an installed handler. Each call asks
 * KVX_DialogHandler::Current first; handlers form a stack headed by g_handler and linked through
 * m_previous, and only the top one is asked. KVX_DialogScript is such a handler: it holds a queue
 * of expected windows, answers each request from the front of the queue and collects failures for
 * whatever does not fit. The open count is kept for both ways, so it also covers windows a handler
 * answers.
 */
#include "libtrestleui/KVX_DialogRunner.h"

#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libtrestleui/KVX_DialogOpen.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <cerrno>
#include <string>
#include <vector>

#include "libplinth/KVX_Shell.h"

namespace {

// Top of the handler stack; null means that real windows are shown. It is a plain pointer without
// a lock.
KVX_DialogHandler* g_handler = nullptr;
// Windows the runner has open now (nested ones counted each).
int g_open = 0;
// Counts by lifetime, so each return path of a caller lowers the count again. Copying is deleted
// because a copy would lower the count without having raised it.
struct OpenScope {
  OpenScope() { ++g_open; }
  ~OpenScope() { --g_open; }
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;
};

QMessageBox::Icon IconOf(int kind) {
  switch (kind) {
    case KVX_DialogRunner::Warning: return QMessageBox::Warning;
    case KVX_DialogRunner::Critical: return QMessageBox::Critical;
    case KVX_DialogRunner::Question: return QMessageBox::Question;
    default: return QMessageBox::Information;
  }
}

const char* KindName(int kind) {
  switch (kind) {
    case KVX_DialogRunner::SaveFile: return "save file chooser";
    case KVX_DialogRunner::OpenFile: return "open file chooser";
    case KVX_DialogRunner::ExistingDirectory: return "folder chooser";
    case KVX_DialogRunner::OpenFiles: return "open files chooser";
    default: return "chooser";
  }
}

// Names used in failure messages. A button without a case here is written as its hex value:
// QMessageBox::Save gives "0x800".
QString ButtonName(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return "Ok";
    case QMessageBox::Cancel: return "Cancel";
    case QMessageBox::Yes: return "Yes";
    case QMessageBox::No: return "No";
    case QMessageBox::Abort: return "Abort";
    case QMessageBox::Retry: return "Retry";
    case QMessageBox::Ignore: return "Ignore";
    case QMessageBox::Close: return "Close";
    case QMessageBox::YesToAll: return "YesToAll";
    case QMessageBox::NoToAll: return "NoToAll";
    case QMessageBox::NoButton: return "none";
    default: return QString("0x%1").arg(static_cast<uint>(button), 0, 16);
  }
}

// While a chooser of the runner is open: a key that reaches a chooser's
// name field while the field does not hold the focus (typed ahead of the
// window's activation, or sent to a window nothing activated) gives it the
// focus first. Qt reads keys in an unfocused name field as picks in its
// list and keeps them: a typed "/tmp/out" selects the root on its first
// "/", and the chooser answers "/".
class ChooserKeys : public QObject {
 public:
  // The filter sits on the application because the static QFileDialog calls create their dialog
  // internally and give no object to attach it to.
  ChooserKeys() { qApp->installEventFilter(this); }
  ~ChooserKeys() override { qApp->removeEventFilter(this); }
  ChooserKeys(const ChooserKeys&) = delete;
  ChooserKeys& operator=(const ChooserKeys&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // "fileNameEdit" is the object name of the name field in Qt's own chooser, so this depends on
    // DontUseNativeDialog being set.
    if (event->type() != QEvent::KeyPress || watched->objectName() != QLatin1String("fileNameEdit")) return false;
    auto* field = qobject_cast<QWidget*>(watched);
    // The window check leaves fields of the same name outside a file chooser alone.
    if (field == nullptr || field->hasFocus() || qobject_cast<QFileDialog*>(field->window()) == nullptr) return false;
    QApplication::setActiveWindow(field->window());
    field->setFocus(Qt::OtherFocusReason);
    // The key is not consumed: it goes on to the field, which holds the focus by now, so the first
    // typed character is kept.
    return false;
  }
};

// Shared path of the choosers that return one path; an empty string means canceled. When a handler
// answers, selectedFilter is left untouched.
QString FileDialog(int kind, QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                   QString* selectedFilter) {
  OpenScope open;
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current()) return handler->OnFile(kind, caption, dir, filter);
  ChooserKeys keys;
  const auto options = QFileDialog::DontUseNativeDialog;
  switch (kind) {
    case KVX_DialogRunner::SaveFile:
      return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
    case KVX_DialogRunner::OpenFile:
      return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
    default:
      return QFileDialog::getExistingDirectory(parent, caption, dir, options | QFileDialog::ShowDirsOnly);
  }
}

// A box without a default button: Qt makes the first auto-default button
// the default, and the button box its first accepting one, as the box
// shows; once it has shown none is.
class NoDefaultBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  // The base class goes first because it picks the default button while showing; clearing the
  // flags before it would be undone. Auto-default is cleared too, or a button would become the
  // default again on getting the focus.
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    for (QAbstractButton* button : buttons())
      if (auto* push = qobject_cast<QPushButton*>(button)) {
        push->setAutoDefault(false);
        push->setDefault(false);
      }
  }
};

}  // namespace

// ---- runner ----

int KVX_DialogOpenCount() { return g_open; }

// Without a handler this is a plain exec. With one, the dialog is shown without blocking, pending
// events run so that it is laid out and painted, and the handler's verdict then decides how it
// closes. The result is a QDialog code either way.
int KVX_DialogRunner::Run(QDialog& dialog) {
  OpenScope open;
  KVX_DialogHandler* handler = KVX_DialogHandler::Current();
  if (handler == nullptr) return dialog.exec();
  // Events or the handler may delete the dialog. The pointer turns null then, and it is checked
  // before the dialog is used again.
  QPointer<QDialog> alive(&dialog);
  // Clears the result of an earlier run, so a dialog that is merely hidden counts as rejected.
  dialog.setResult(QDialog::Rejected);
  dialog.show();
  QCoreApplication::processEvents();
  const KVX_DialogHandler::Verdict verdict = alive ? handler->OnDialog(dialog) : KVX_DialogHandler::Reject;
  if (!alive) return QDialog::Rejected;
  // A real button of the dialog already closed it.
  if (!dialog.isVisible()) return dialog.result();
  switch (verdict) {
    // Enters the real event loop on the dialog that is already visible and waits until something
    // closes it.
    case KVX_DialogHandler::RunLoop:
      return dialog.exec();
    case KVX_DialogHandler::Accept:
      dialog.accept();
      if (alive && dialog.isVisible()) dialog.reject();  // the dialog refused its fields
      break;
    default:
      dialog.reject();
      break;
  }
  // Closing can delete the dialog as well, for example with WA_DeleteOnClose; an accept then still
  // reads as Rejected.
  return alive ? dialog.result() : QDialog::Rejected;
}

QMessageBox::StandardButton KVX_DialogRunner::Ask(QWidget* parent, BoxKind kind, const QString& title,
                                                  const QString& asked, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton) {
  OpenScope open;
  // A box is read by a person: who found the fault is the log's business.
  const QByteArray whole = asked.toUtf8();
  // Compared by address: the same pointer means nothing was cut, and asked is used as it is. whole
  // stays a named local because said may point into its bytes.
  const char* said = KVX_WithoutSpeaker(whole.constData());
  const QString text = said == whole.constData() ? asked : QString::fromUtf8(said);
  // A handler gets the shortened text, the same words a person would read, and the default button
  // exactly as the caller passed it.
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current()) {
    KVX_BoxRecord box;
    box.kind = kind;
    box.title = title;
    box.text = text;
    return handler->OnAsk(box, buttons, defaultButton);
  }
  // A box's words are text, never markup: they often hold a server's or a
  // file's words, which would else be drawn as rich text, links included.
  if (defaultButton == KVX_BOX_NO_DEFAULT) {
    NoDefaultBox box(IconOf(kind), title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
  }
  QMessageBox box(IconOf(kind), title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  // With NoButton the choice of a default is left to Qt.
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString KVX_DialogRunner::GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                          const QString& filter, QString* selectedFilter) {
  return FileDialog(SaveFile, parent, caption, dir, filter, selectedFilter);
}

QString KVX_DialogRunner::GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                          const QString& filter, QString* selectedFilter) {
  return FileDialog(OpenFile, parent, caption, dir, filter, selectedFilter);
}

QStringList KVX_DialogRunner::GetOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                               const QString& filter, QString* selectedFilter) {
  OpenScope open;
  // A handler has one string for several files, one path per line: "/a\n/b" gives two entries. An
  // empty answer gives an empty list, the same as a canceled chooser.
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current())
    return handler->OnFile(OpenFiles, caption, dir, filter).split('\n', Qt::SkipEmptyParts);
  ChooserKeys keys;
  return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, QFileDialog::DontUseNativeDialog);
}

QString KVX_DialogRunner::GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
  return FileDialog(ExistingDirectory, parent, caption, dir, QString(), nullptr);
}

// With run 0 the path is opened as a document, through the command line KVX_ShellOpenArgv builds;
// otherwise the path is itself the program and its only word. An empty or null program path
// returns 0 with EINVAL.
int KVX_DialogRunner::Launch(const char* path, const char* dir, int run, int* error) {
  std::vector<std::string> argv;
  if (run == 0) {
    if (!KVX_ShellOpenArgv(path, dir, &argv, error)) return 0;
  } else {
    if (path == nullptr || *path == 0) {
      if (error != nullptr) *error = EINVAL;
      return 0;
    }
    argv.push_back(path);
  }
  // Asked only after the arguments were checked, so a bad path fails the same way with a handler
  // as without one.
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current()) {
    QStringList words;
    for (const std::string& word : argv) words << QString::fromStdString(word);
    if (error != nullptr) *error = 0;
    return handler->OnLaunch(words, dir != nullptr ? QString::fromUtf8(dir) : QString());
  }
  // A document opens in the folder xdg-open was given; a program runs in dir.
  return KVX_SpawnDetached(argv[0].c_str(), argv, error, run != 0 ? dir : nullptr);
}

// The first word is the program and must not be empty; later words may be. An empty dir is passed
// on as null rather than as an empty path.
int KVX_DialogRunner::LaunchArgv(const QStringList& argv, const QString& dir, int* error) {
  if (argv.isEmpty() || argv.first().isEmpty()) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current()) {
    if (error != nullptr) *error = 0;
    return handler->OnLaunch(argv, dir);
  }
  std::vector<std::string> words;
  for (const QString& word : argv) words.push_back(word.toStdString());
  const std::string folder = dir.toStdString();
  return KVX_SpawnDetached(words[0].c_str(), words, error, folder.empty() ? nullptr : folder.c_str());
}

// Gives the usable area of each screen, without panels and task bars. A handler can stand in for
// screens the machine does not have.
QList<QRect> KVX_DialogRunner::Screens() {
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current()) return handler->OnScreens();
  QList<QRect> result;
  for (QScreen* screen : QGuiApplication::screens()) result << screen->availableGeometry();
  return result;
}

// On acceptance the dialog has stored the chosen settings in printer, which the caller then prints
// with.
int KVX_DialogRunner::Print(QPrinter& printer, QWidget* parent, const QString& title) {
  OpenScope open;
  if (KVX_DialogHandler* handler = KVX_DialogHandler::Current()) return handler->OnPrint(printer, title);
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(title);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

// ---- handler ----

KVX_DialogHandler::KVX_DialogHandler() = default;

// Takes the handler out of the stack, so that g_handler and the m_previous links do not point at a
// destroyed object.
KVX_DialogHandler::~KVX_DialogHandler() { Uninstall(); }

void KVX_DialogHandler::Install() {
  // A second push would make the handler its own m_previous, and the walk in Uninstall could then
  // run without end.
  if (m_installed) return;
  m_previous = g_handler;
  g_handler = this;
  m_installed = true;
}

void KVX_DialogHandler::Uninstall() {
  if (!m_installed) return;
  // Handlers nest: one installed later and still in place goes first.
  if (g_handler == this) {
    g_handler = m_previous;
  } else {
    // Relinks around a handler that is not on top. With A, B and C installed in that order,
    // removing B makes C's m_previous point to A, and C stays current.
    for (KVX_DialogHandler* h = g_handler; h != nullptr; h = h->m_previous) {
      if (h->m_previous == this) {
        h->m_previous = m_previous;
        break;
      }
    }
  }
  m_previous = nullptr;
  m_installed = false;
}

KVX_DialogHandler* KVX_DialogHandler::Current() { return g_handler; }

// ---- script ----

KVX_DialogScript::KVX_DialogScript() { Install(); }

// Uninstalls first, so a window opened by the fail hook goes to the handler below and not to this
// script. The loop runs over a copy, which stays valid if the hook changes the queue.
KVX_DialogScript::~KVX_DialogScript() {
  Uninstall();
  const QList<Step> left = m_steps;
  for (const Step& step : left) Fail("expected but not seen: " + Describe(step));
}

// Steps are used up in the order they were added. An empty title matches any title, and a step
// without an action accepts the dialog.
KVX_DialogScript& KVX_DialogScript::ExpectDialog(const QString& className, const QString& title, Action action) {
  Step step;
  step.type = Step::Dialog;
  step.name = className;
  step.title = title;
  step.action = std::move(action);
  m_steps << step;
  return *this;
}

KVX_DialogScript& KVX_DialogScript::ExpectBox(const QString& title, QMessageBox::StandardButton answer) {
  Step step;
  step.type = Step::Box;
  step.title = title;
  step.answer = answer;
  m_steps << step;
  return *this;
}

// path is returned as given: empty plays a canceled chooser, and for OpenFiles several paths are
// separated by newlines.
KVX_DialogScript& KVX_DialogScript::ExpectFile(int fileKind, const QString& path) {
  Step step;
  step.type = Step::File;
  step.fileKind = fileKind;
  step.path = path;
  m_steps << step;
  return *this;
}

QString KVX_DialogScript::Describe(const Step& step) const {
  switch (step.type) {
    case Step::Dialog:
      // Both values go into one arg call, which replaces them in a single pass; a "%2" inside a
      // title is therefore not taken for a placeholder.
      return QString("dialog %1 \"%2\"").arg(step.name, step.title.isEmpty() ? "*" : step.title);
    case Step::Box:
      return QString("message box \"%1\" answered %2")
          .arg(step.title.isEmpty() ? "*" : step.title, ButtonName(step.answer));
    default:
      return QString("%1 answered \"%2\"").arg(KindName(step.fileKind), step.path);
  }
}

void KVX_DialogScript::Fail(const QString& message) {
  m_failures << message;
  if (m_failHook) m_failHook(message);
}

// An empty report means that nothing failed and no step is left over. Calling it early lists steps
// that may still be met.
QString KVX_DialogScript::Report() const {
  QStringList lines = m_failures;
  for (const Step& step : m_steps) lines << "expected but not seen: " + Describe(step);
  return lines.join('\n');
}

KVX_DialogHandler::Verdict KVX_DialogScript::OnDialog(QDialog& dialog) {
  const QString name = QString::fromLatin1(dialog.metaObject()->className());
  const QString title = dialog.windowTitle();
  m_dialogs << name + ": " + title;
  // Only the front step is compared. On a mismatch it stays in the queue, so one stray dialog does
  // not use up the step of the expected one.
  const bool match = !m_steps.isEmpty() && m_steps.first().type == Step::Dialog && m_steps.first().name == name &&
                     (m_steps.first().title.isEmpty() || m_steps.first().title == title);
  if (!match) {
    Fail(QString("unexpected dialog %1 \"%2\"%3")
             .arg(name, title, m_steps.isEmpty() ? QString() : "; expected " + Describe(m_steps.first())));
    return Reject;
  }
  // Taken before the action runs: dialogs the action opens take the next steps.
  const Step step = m_steps.takeFirst();
  if (!step.action) return Accept;
  return step.action(dialog);
}

QMessageBox::StandardButton KVX_DialogScript::OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton) {
  KVX_BoxRecord record = box;
  const bool match = !m_steps.isEmpty() && m_steps.first().type == Step::Box &&
                     (m_steps.first().title.isEmpty() || m_steps.first().title == box.title);
  if (match) {
    const Step step = m_steps.takeFirst();
    record.answer = step.answer;
    // An answer the box does not offer is reported but still returned.
    if (!buttons.testFlag(step.answer))
      Fail(QString("message box \"%1\" (%2) does not offer %3").arg(box.title, box.text, ButtonName(step.answer)));
  } else {
    Fail(QString("unexpected message box \"%1\": %2%3")
             .arg(box.title, box.text, m_steps.isEmpty() ? QString() : "; expected " + Describe(m_steps.first())));
    // An unexpected box still needs an answer for the caller to go on: its default, then Cancel,
    // then No, then the lowest button offered. KVX_BOX_NO_DEFAULT lies below the button bits, so
    // testFlag fails for it and the search moves on to Cancel.
    if (defaultButton != QMessageBox::NoButton && buttons.testFlag(defaultButton)) {
      record.answer = defaultButton;
    } else if (buttons.testFlag(QMessageBox::Cancel)) {
      record.answer = QMessageBox::Cancel;
    } else if (buttons.testFlag(QMessageBox::No)) {
      record.answer = QMessageBox::No;
    } else {
      // Each button is one bit, so shifting visits them from the lowest up: a box with Retry and
      // Ignore is answered Retry.
      for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit))) {
          record.answer = static_cast<QMessageBox::StandardButton>(bit);
          break;
        }
      }
    }
  }
  // Stored once the answer is settled, for expected and unexpected boxes alike.
  m_boxes << record;
  return record.answer;
}

// Matches on the kind of chooser alone; the caption only appears in the failure text. A mismatch
// keeps the step and answers as if canceled.
QString KVX_DialogScript::OnFile(int fileKind, const QString& caption, const QString& dir, const QString& filter) {
  Q_UNUSED(dir);
  Q_UNUSED(filter);
  if (!m_steps.isEmpty() && m_steps.first().type == Step::File && m_steps.first().fileKind == fileKind)
    return m_steps.takeFirst().path;
  Fail(QString("unexpected %1 \"%2\"%3")
           .arg(KindName(fileKind), caption,
                m_steps.isEmpty() ? QString() : "; expected " + Describe(m_steps.first())));
  return QString();
}

// Records the command line and starts nothing. Launches take no step from the queue, so they need
// not be announced.
int KVX_DialogScript::OnLaunch(const QStringList& argv, const QString& dir) {
  Q_UNUSED(dir);
  m_launches << argv;
  return m_launchResult;
}

QList<QRect> KVX_DialogScript::OnScreens() { return m_screens; }

int KVX_DialogScript::OnPrint(QPrinter& printer, const QString& title) {
  Q_UNUSED(printer);
  Q_UNUSED(title);
  return m_printAnswer;
}
