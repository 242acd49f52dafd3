// The window's command operations over a real server: the name entry and
// its checks, add, copy, rename, delete, move, edit of an active command,
// export and import.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>
#include <iterator>
#include <chrono>
#include <memory>
#include <thread>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_System.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeAction.h"
#include "libqvmodel/commands/KVX_SizeActionList.h"
#include "libqvmodel/config/KVX_StoredSetAside.h"
#include "libqvmodel/rules/KVX_SearchRuleFactory.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "qvconsole/dialogs/KVX_SizeProcessDlgEx.h"
#include "libtrestleui/KVX_InputsWidget.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "libtrestleui/KVX_DialogOpen.h"
#include "tests/common/command_action.h"
#include "tests/common/gui_script.h"
#include "tests/common/shown_texts.h"
#include "tests/common/stored_rules.h"
#include "tests/qvconsole/client_server.h"

namespace {

// Keeps the default button each box was asked with.
class DefaultsScript : public GuiScript {
 public:
  QList<QMessageBox::StandardButton> defaults;
  QMessageBox::StandardButton OnAsk(const KVX_BoxRecord& box, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override {
    defaults << defaultButton;
    return GuiScript::OnAsk(box, buttons, defaultButton);
  }
};

constexpr int kWaitMs = 60000;
constexpr uint32_t kNoId = 0xFFFFFFFFu;

const char* const kMissing = "Command name is missing";
const char* const kExists = "The specified command name already exists.\nEnter a unique command name.";
const char* const kSpecial =
    "The specified command name contains one\nor more special characters: '\\/.:*?<>\"'.\n";
const char* const kIdentical = "The new command name is identical to the old one.\nEnter a different command name.";

// A window connected to the server through its saved connection, showing
// rows commands.
std::unique_ptr<KVX_QuorvellaCln> Connect(QvClientServer& server, int rows) {
  if (!server.TrustInClient() || !server.SaveConnection()) return nullptr;
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  QDeadlineTimer deadline(kWaitMs);
  while (!deadline.hasExpired()) {
    if (window->GetInterface() != nullptr && window->GetCommandsView()->topLevelItemCount() == rows) return window;
    QTest::qWait(20);
  }
  return nullptr;
}

QStringList RowNames(KVX_QuorvellaCln* window) {
  QStringList names;
  QTreeWidget* view = window->GetCommandsView();
  for (int i = 0; i < view->topLevelItemCount(); ++i) names << view->topLevelItem(i)->text(1);
  return names;
}

QTreeWidgetItem* Row(KVX_QuorvellaCln* window, const QString& name) {
  QTreeWidget* view = window->GetCommandsView();
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    if (view->topLevelItem(i)->text(1) == name) return view->topLevelItem(i);
  return nullptr;
}

// Makes the named rows the selection, the first one current.
bool Select(KVX_QuorvellaCln* window, const QStringList& names) {
  window->GetCommandsView()->clearSelection();
  for (const QString& name : names) {
    QTreeWidgetItem* item = Row(window, name);
    if (item == nullptr) return false;
    if (name == names.first()) window->GetCommandsView()->setCurrentItem(item);
    item->setSelected(true);
  }
  return true;
}

uint32_t IdOf(QvClientServer& server, const char* name) {
  uint32_t status = 0, id = kNoId;
  if (!server.Seed()->IsCommandExists(name, &status, &id) || status != 1) return kNoId;
  return id;
}

int CountMessages(KVX_QuorvellaCln* window, const QString& text) {
  int count = 0;
  for (const QString& message : window->GetMessages())
    if (message.contains(text)) ++count;
  return count;
}

uint32_t Status(QvClientServer& server, uint32_t id, uint32_t* taskId = nullptr) {
  uint32_t status = 0, task = 0;
  if (!server.Seed()->GetCommandStatus(id, &status, &task)) return 0xDEADu;
  if (taskId != nullptr) *taskId = task;
  return status;
}

// A user at the keyboard in front of the real windows (no script is
// installed, so the runner shows them): the folder chooser gets the folder
// typed into its name field and Return, a box is read and closed with
// Return. What each window showed goes to seen.
class KeyboardUser : public QObject {
 public:
  explicit KeyboardUser(QString folder) : m_folder(std::move(folder)) {
    connect(&m_look, &QTimer::timeout, this, [this] { Look(); });
    m_look.start(50);
  }
  QStringList seen;

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == m_answered) return;
    if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
      auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
      if (name == nullptr || !name->isVisible()) return;
      m_answered = chooser;
      seen << "chooser: " + chooser->windowTitle();
      QTest::keyClicks(name, m_folder);
      QTest::keyClick(name, Qt::Key_Return);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      m_answered = box;
      seen << "box: " + box->text();
      QTest::keyClick(box, Qt::Key_Return);
    }
  }

  QString m_folder;
  QTimer m_look;
  QPointer<QWidget> m_answered;
};

// Types text into the entry and accepts it; the text left from the run
// before goes to *kept.
KVX_DialogScript::Action TypeName(const QString& text, QString* kept = nullptr) {
  return [text, kept](QDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>();
    if (edit == nullptr) return KVX_DialogHandler::Reject;
    if (kept != nullptr) *kept = edit->text();
    edit->setText(text);
    return KVX_DialogHandler::Accept;
  };
}

// The stored command of that name in a stored command list, or null.
KVX_ConfigObj* StoredCommand(KVX_ConfigObj* commands, const char* wanted) {
  for (KVX_Field* field = commands->GetHead(); field != nullptr; field = field->GetNext()) {
    char name[KVX_NAME_SIZE] = "";
    if (field->GetType() == KVX_FIELD_TYPE_NODE &&
        static_cast<KVX_ConfigObj*>(field)->GetField(KVX_KEY_NAME, name, sizeof(name)) && QByteArray(name) == wanted)
      return static_cast<KVX_ConfigObj*>(field);
  }
  return nullptr;
}

}  // namespace

class TstClientCommands : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // Add: each refused name tells why and reopens the entry with the typed
  // text; the accepted one goes through the command dialog to the server.
  void addCommandChecksTheName() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("docs", 1, 2);
    QVERIFY(!tree.empty());
    QVERIFY(server.AddCommand("music") != kNoId);
    GuiScript script;
    auto window = Connect(server, 1);
    QVERIFY(window);

    const struct {
      const char* name;
      const char* message;
    } refused[] = {{"", kMissing}, {"music", kExists}, {"v1.2", kSpecial},
                   {"a:b", kSpecial}, {"a/b", kSpecial}, {"a\"b", kSpecial}};
    constexpr int kRefused = static_cast<int>(std::size(refused));
    QVector<QString> kept(kRefused);
    for (int i = 0; i < kRefused; ++i) {
      script.ExpectDialog("KVX_EntryDlg", "Add New Command", TypeName(QString::fromUtf8(refused[i].name), &kept[i]));
      script.ExpectBox("Message", QMessageBox::Ok);
    }
    QString last;
    script.ExpectDialog("KVX_EntryDlg", "Add New Command", TypeName("docs", &last));
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& dialog) {
      auto& editor = static_cast<KVX_SizeDlg&>(dialog);
      editor.GetInputsWidget()->AddInput(QString::fromStdString(tree), KVX_INPUT_DIRECTORY);
      QTest::mouseClick(editor.GetMainButton(), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(window->DoAddCommand(nullptr), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));

    QCOMPARE(script.Boxes().size(), kRefused);
    for (int i = 0; i < kRefused; ++i) QCOMPARE(script.Boxes()[i].text, QString::fromUtf8(refused[i].message));
    // The entry shows what was typed before the refusal.
    QCOMPARE(kept.toList(), QList<QString>({"", "", "music", "v1.2", "a:b", "a/b"}));
    QCOMPARE(last, QString("a\"b"));

    const uint32_t id = IdOf(server, "docs");
    QVERIFY(id != kNoId);
    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(id, &stored));
    QCOMPARE(stored.GetInputs()->Count(), 1u);
    QCOMPARE(QString::fromUtf8(stored.GetInputs()->GetItemNameByPos(0)), QString::fromStdString(tree));
    QVERIFY(Row(window.get(), "docs") != nullptr);
  }

  // The name entry keeps no length of its own: names of 259 bytes (letters
  // of one, three and four bytes) reach the server whole; one letter more
  // is refused by name and the entry opens again, where a paste was cut to
  // its first 130 characters before.
  void addCommandTakesNamesToTheirLimit() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.AddCommand("music") != kNoId);
    const std::string tree = server.MakeTree("docs", 1, 1);
    QVERIFY(!tree.empty());
    GuiScript script;
    auto window = Connect(server, 1);
    QVERIFY(window);
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    const QString tooLong = "The command name is too long: at most 259 bytes.";
    const struct {
      QString name;
      QString refusal;
    } cases[] = {
        {QString(259, 'n'), ""},
        {three.repeated(86) + "n", ""},
        {four.repeated(64) + "nnn", ""},
        {QString(260, 'n'), tooLong},
        {three.repeated(86) + "n" + three, tooLong},
        {four.repeated(65), tooLong},
    };
    for (const auto& c : cases) {
      QString kept;
      script.ExpectDialog("KVX_EntryDlg", "Add New Command", TypeName(c.name));
      if (!c.refusal.isEmpty()) {
        script.ExpectBox("Message", QMessageBox::Ok);
        script.ExpectDialog("KVX_EntryDlg", "Add New Command", [&](QDialog& dialog) {
          kept = dialog.findChild<QLineEdit*>()->text();
          return KVX_DialogHandler::Reject;
        });
      } else {
        script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& dialog) {
          auto& editor = static_cast<KVX_SizeDlg&>(dialog);
          editor.GetInputsWidget()->AddInput(QString::fromStdString(tree), KVX_INPUT_DIRECTORY);
          QTest::mouseClick(editor.GetMainButton(), Qt::LeftButton);
          return KVX_DialogHandler::Accept;
        });
      }
      QCOMPARE(window->DoAddCommand(nullptr), c.refusal.isEmpty() ? 1 : 0);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      if (!c.refusal.isEmpty()) {
        QCOMPARE(script.Boxes().last().text, c.refusal);
        QCOMPARE(kept, c.name);
        continue;
      }
      QVERIFY(IdOf(server, c.name.toUtf8().constData()) != kNoId);
    }
  }

  // Copy and rename refuse the old name and a taken one; the old name in
  // another case goes on to the server, which refuses it as reading alike.
  void copyAndRenameRefuseTheOldName() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.AddCommand("docs") != kNoId);
    QVERIFY(server.AddCommand("other") != kNoId);
    GuiScript script;
    auto window = Connect(server, 2);
    QVERIFY(window);

    QVERIFY(Select(window.get(), {"docs"}));
    QString initial;
    script.ExpectDialog("KVX_EntryDlg", "Copy Command", TypeName("docs", &initial));
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectDialog("KVX_EntryDlg", "Copy Command", TypeName("DOCS"));
    QMetaObject::invokeMethod(window.get(), "CopyCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(initial, QString("docs"));
    QCOMPARE(script.Boxes().first().text, QString(kIdentical));
    QCOMPARE(IdOf(server, "DOCS"), kNoId);
    // Logged before the answer came.
    QVERIFY(server.Drain().find("command name \"DOCS\" is refused: it reads as the command \"docs\"") !=
            std::string::npos);

    QVERIFY(Select(window.get(), {"docs"}));
    script.ExpectDialog("KVX_EntryDlg", "Rename Command", TypeName("docs"));
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectDialog("KVX_EntryDlg", "Rename Command", TypeName("other"));
    script.ExpectBox("Message", QMessageBox::Ok);
    script.ExpectDialog("KVX_EntryDlg", "Rename Command", TypeName("notes"));
    QMetaObject::invokeMethod(window.get(), "RenameCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes()[1].text, QString(kIdentical));
    QCOMPARE(script.Boxes()[2].text, QString(kExists));
    QStringList rows = RowNames(window.get());
    rows.sort();
    QCOMPARE(rows, QStringList({"notes", "other"}));
    QCOMPARE(IdOf(server, "docs"), kNoId);
  }

  void deleteAsksWithTheCount_data() {
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("one, cancelled") << QStringList{"b"} << int(QMessageBox::Cancel)
                                    << "Are you sure you want to delete 1 selected command?"
                                    << QStringList{"a", "b", "c", "d"};
    QTest::newRow("three") << QStringList{"a", "b", "d"} << int(QMessageBox::Ok)
                           << "Are you sure you want to delete 3 selected commands?" << QStringList{"c"};
  }
  void deleteAsksWithTheCount() {
    QFETCH(QStringList, selected);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, left);
    QvClientServer server;
    QVERIFY(server.Start());
    for (const char* name : {"a", "b", "c", "d"}) QVERIFY(server.AddCommand(name) != kNoId);
    DefaultsScript script;
    auto window = Connect(server, 4);
    QVERIFY(window);
    QVERIFY(Select(window.get(), selected));
    script.ExpectBox("Warning", static_cast<QMessageBox::StandardButton>(answer));
    QMetaObject::invokeMethod(window.get(), "DeleteCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().first().text, question);
    QCOMPARE(script.defaults.first(), KVX_BOX_NO_DEFAULT);  // Return answers nothing
    QCOMPARE(RowNames(window.get()), left);
    for (const char* name : {"a", "b", "c", "d"})
      QCOMPARE(IdOf(server, name) != kNoId, left.contains(name));
  }

  // The moved command stays selected in its new place.
  void moveKeepsTheRowSelected() {
    QvClientServer server;
    QVERIFY(server.Start());
    for (const char* name : {"a", "b", "c"}) QVERIFY(server.AddCommand(name) != kNoId);
    GuiScript script;
    auto window = Connect(server, 3);
    QVERIFY(window);
    QVERIFY(Select(window.get(), {"b"}));
    QMetaObject::invokeMethod(window.get(), "MoveCommandUp");
    QCOMPARE(RowNames(window.get()), QStringList({"b", "a", "c"}));
    QTreeWidgetItem* current = window->GetCommandsView()->currentItem();
    QVERIFY(current != nullptr && current->isSelected());
    QCOMPARE(current->text(1), QString("b"));
    QCOMPARE(window->GetCommandsView()->selectedItems().size(), 1);

    QMetaObject::invokeMethod(window.get(), "MoveCommandDown");
    QMetaObject::invokeMethod(window.get(), "MoveCommandDown");
    QCOMPARE(RowNames(window.get()), QStringList({"a", "c", "b"}));
    current = window->GetCommandsView()->currentItem();
    QVERIFY(current != nullptr && current->isSelected());
    QCOMPARE(current->text(1), QString("b"));
  }

  // Saving an active (here paused) command asks whether to restart it: Yes
  // saves and starts a new run, No saves only, Cancel saves nothing.
  void editActiveCommand_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << 2 << true;
    QTest::newRow("no") << int(QMessageBox::No) << 2 << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << 1 << false;
  }
  void editActiveCommand() {
    QFETCH(int, answer);
    QFETCH(int, inputs);
    QFETCH(bool, restarted);
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string extra = server.MakeTree("extra", 1, 1);
    QVERIFY(!extra.empty());
    // A long run at low speed, paused at once: it stays active.
    const uint32_t id = server.AddCommand("slow", "/usr");
    QVERIFY(id != kNoId);
    {
      KVX_SizeCommand command(nullptr);
      QVERIFY(server.Seed()->GetCommand(id, &command));
      command.SetPerfMode(2);
      command.SetMaxScanThreads(1);
      QVERIFY(server.Seed()->SetCommand(id, &command));
    }
    uint32_t pausedTask = 0;
    QVERIFY(server.Seed()->StartCommand(id, 0, &pausedTask));
    QVERIFY(server.Seed()->PauseCommand(id));
    QCOMPARE(Status(server, id), 12u);

    DefaultsScript script;
    auto window = Connect(server, 1);
    QVERIFY(window);
    QVERIFY(Select(window.get(), {"slow"}));
    script.ExpectDialog("KVX_SizeDlg", "", [&](QDialog& dialog) {
      auto& editor = static_cast<KVX_SizeDlg&>(dialog);
      editor.GetInputsWidget()->AddInput(QString::fromStdString(extra), KVX_INPUT_DIRECTORY);
      QTest::mouseClick(editor.GetMainButton(), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Warning", static_cast<QMessageBox::StandardButton>(answer));
    QMetaObject::invokeMethod(window.get(), "EditCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().first().text,
             QString("The command you have requested to save is active.\nWould you like to save and restart the "
                     "command?"));
    QCOMPARE(script.defaults.first(), KVX_BOX_NO_DEFAULT);

    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(id, &stored));
    QCOMPARE(int(stored.GetInputs()->Count()), inputs);
    uint32_t task = 0;
    const uint32_t status = Status(server, id, &task);
    if (restarted) {
      QVERIFY(task != pausedTask);
      QVERIFY2(status == 11 || status == 14 || status == 1, qPrintable(QString::number(status)));
    } else {
      QCOMPARE(status, 12u);
      QCOMPARE(task, pausedTask);
    }
    server.Seed()->StopCommand(id);
  }

  // A pause the server refuses says the server's reason, from the window and
  // from the command's progress dialog: a run in its post-analysis actions
  // does not pause.
  void refusedPauseSaysWhy() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("docs", 2, 5);
    QVERIFY(!tree.empty());
    // The action says it runs, then waits until the command is stopped.
    const QString marker = QString::fromStdString(tree) + "/../action.started";
    // Where a server runs an action's program from: no other user may write its way.
    const QvProgramFolder programs;
    if (!programs.Ready() && geteuid() == 0) QFAIL(("no folder for an action's program: " + programs.Why()).c_str());
    if (!programs.Ready()) QSKIP(("no folder for an action's program (not root): " + programs.Why()).c_str());
    const QString script = QString::fromStdString(
        programs.Script("slow-action.sh", "touch '" + marker.toStdString() + "'\nexec sleep 600"));
    QVERIFY(!script.isEmpty());
    const uint32_t id = server.AddCommand("slow", tree);
    QVERIFY(id != kNoId);
    {
      KVX_SizeCommand command(nullptr);
      QVERIFY(server.Seed()->GetCommand(id, &command));
      QVERIFY(QvAddAction(&command, 5 /* "Execute Custom Command" */, script.toUtf8().constData()));
      QVERIFY(server.Seed()->SetCommand(id, &command));
    }
    uint32_t task = 0;
    QVERIFY(server.Seed()->StartCommand(id, 0, &task));
    QDeadlineTimer deadline(kWaitMs);
    while (!QFile::exists(marker) && !deadline.hasExpired()) QTest::qWait(20);
    QVERIFY(QFile::exists(marker));

    GuiScript guiScript;
    auto window = Connect(server, 1);
    QVERIFY(window);
    const QString said = "Cannot pause command - slow: the run is running its actions, which do not pause";
    QVERIFY(Select(window.get(), {"slow"}));
    QMetaObject::invokeMethod(window.get(), "PauseCommand");
    QTRY_COMPARE_WITH_TIMEOUT(CountMessages(window.get(), said), 1, kWaitMs);
    {
      KVX_SizeProcessDlgEx dialog(window.get(), nullptr, nullptr, nullptr, window->GetInterface(), id, 1, "slow");
      dialog.PauseProcess();
    }
    const QString dialogSaid = QString("Cannot pause command - %1: the run is running its actions, which do not pause")
                                   .arg(id);
    QTRY_COMPARE_WITH_TIMEOUT(CountMessages(window.get(), dialogSaid), 1, kWaitMs);
    QCOMPARE(Status(server, id), 11u);
    QVERIFY(server.Seed()->StopCommand(id));
  }

  // Export writes one file per command into the chosen folder; a name that
  // cannot name a file there (one that would leave the folder, an
  // analysis's "<path> (<date>)") is skipped and the box says which and why,
  // and nothing written is no success. Import adds what the server lacks and
  // counts it.
  void exportAndImport() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("docs", 1, 1);
    QVERIFY(!tree.empty());
    char oneShot[260] = {};
    QVERIFY(KVX_QuorvellaCln::BuildOneShotName(tree.c_str(), oneShot, sizeof(oneShot)));
    QVERIFY(server.AddCommand("docs", tree) != kNoId);
    QVERIFY(server.AddCommand("music") != kNoId);
    QVERIFY(server.AddCommand("../x") != kNoId);
    QVERIFY(server.AddCommand(oneShot, tree) != kNoId);
    GuiScript script;
    auto window = Connect(server, 4);
    QVERIFY(window);

    QTemporaryDir box;
    const QString folder = box.path() + "/out";
    QVERIFY(QDir().mkpath(folder));
    const QString why = "Not exported, their names cannot name a file (a name holds none of \\ / . : * ? < > \"; "
                        "rename the command to export it):\n";
    QVERIFY(Select(window.get(), {"docs", "music", "../x", QString::fromUtf8(oneShot)}));
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, folder);
    script.ExpectBox("Warning", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ExportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text,
             "2 of 4 commands exported.\n\n" + why + "../x\n" + QString::fromUtf8(oneShot));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList({"docs.xml", "music.xml"}));
    QCOMPARE(QDir(box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"out"}));
    QCOMPARE(window->GetCommandsView()->selectedItems().size(), 0);

    QVERIFY(Select(window.get(), {QString::fromUtf8(oneShot)}));
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, folder);
    script.ExpectBox("Error", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ExportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, "0 of 1 commands exported.\n\n" + why + QString::fromUtf8(oneShot));
    QVERIFY(server.Seed()->DeleteCommand(IdOf(server, oneShot)));

    // A folder that cannot be written to (gone since it was chosen): the box
    // gives each file with the reason.
    QVERIFY(Select(window.get(), {"music"}));
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, folder + "/gone");
    script.ExpectBox("Error", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ExportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY2(script.Boxes().last().text.startsWith("0 of 1 commands exported.\n\nNot exported, the file could not be "
                                                   "written:\nmusic (" + folder + "/gone/music.xml): "),
             qPrintable(script.Boxes().last().text));
    QVERIFY2(script.Boxes().last().text.contains("No such file or directory"), qPrintable(script.Boxes().last().text));

    for (const char* name : {"docs", "music", "../x"}) QVERIFY(server.Seed()->DeleteCommand(IdOf(server, name)));
    const QString files = folder + "/docs.xml\n" + folder + "/music.xml";
    script.ExpectFile(KVX_DialogRunner::OpenFile, files);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ImportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString("2 Commands Imported"));
    QCOMPARE(RowNames(window.get()), QStringList({"docs", "music"}));
    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(IdOf(server, "docs"), &stored));
    QCOMPARE(QString::fromUtf8(stored.GetInputs()->GetItemNameByPos(0)), QString::fromStdString(tree));

    script.ExpectFile(KVX_DialogRunner::OpenFile, files);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ImportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString("0 Commands Imported"));
    QCOMPARE(CountMessages(window.get(), "Duplicate command name - docs"), 1);
    QCOMPARE(CountMessages(window.get(), "Duplicate command name - music"), 1);
    QCOMPARE(RowNames(window.get()), QStringList({"docs", "music"}));
  }

  // A command file the window exported from the server, its rule's name
  // edited: one letter past the 63 bytes of a rule name (a three-byte
  // letter crossing byte 63) is refused with a warning naming the file and
  // the reason, and nothing is added; at 63 bytes the nested list's and its
  // rule's names (letters of four and three bytes) are imported whole.
  void importedRuleNamesAreTakenWholeOrRefusedByName() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("docs", 1, 2);
    const uint32_t id = server.AddCommand("docs", tree);
    QVERIFY(id != kNoId);
    {
      KVX_SizeCommand command(nullptr);
      QVERIFY(server.Seed()->GetCommand(id, &command));
      KVX_SearchRuleFactory factory(nullptr, 1);
      KVX_SearchRuleList* list = nullptr;
      QVERIFY(command.GetSearchRules()->AddRuleList(&list));
      list->SetRuleName("Mine");
      KVX_SearchRule* rule = nullptr;
      QVERIFY(list->AddRule(&factory, KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID));
      QVERIFY(rule->Init("1:WILDCARD:f*"));
      rule->SetRuleName("Logs");
      QVERIFY(server.Seed()->SetCommand(id, &command));
    }
    GuiScript script;
    auto window = Connect(server, 1);
    QVERIFY(window);
    QTemporaryDir box;
    QVERIFY(Select(window.get(), {"docs"}));
    script.ExpectFile(KVX_DialogRunner::ExistingDirectory, box.path());
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ExportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    const QString file = box.path() + "/docs.xml";
    QFile exported(file);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(exported.readAll());
    exported.close();
    QVERIFY2(xml.contains(" name='Mine'>") && xml.contains(" name='Logs'>"), qPrintable(xml));
    QVERIFY(server.Seed()->DeleteCommand(id));
    QVERIFY(window->UpdateCommandList());
    QCOMPARE(RowNames(window.get()), QStringList());

    auto write = [&](const QString& text) {
      QFile edited(file);
      return edited.open(QIODevice::WriteOnly | QIODevice::Truncate) && edited.write(text.toUtf8()) > 0;
    };
    const QString three(QChar(0x20AC)), four = QString::fromUcs4(U"\U0001F600");
    QVERIFY(write(QString(xml).replace(" name='Logs'>", " name='" + QString(62, 'r') + three + "'>")));
    script.ExpectFile(KVX_DialogRunner::OpenFile, file);
    script.ExpectBox("Warning", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ImportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text,
             "Cannot load XML command file - " + file + ": rule name is too long: at most 63 bytes.");
    QCOMPARE(RowNames(window.get()), QStringList());
    QCOMPARE(IdOf(server, "docs"), kNoId);

    const QString listName = "rrr" + four.repeated(15), ruleName = three.repeated(21);
    QVERIFY(write(QString(xml)
                      .replace(" name='Mine'>", " name='" + listName + "'>")
                      .replace(" name='Logs'>", " name='" + ruleName + "'>")));
    script.ExpectFile(KVX_DialogRunner::OpenFile, file);
    script.ExpectBox("Message", QMessageBox::Ok);
    QMetaObject::invokeMethod(window.get(), "ImportCommand");
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString("1 Command Imported"));
    QCOMPARE(RowNames(window.get()), QStringList({"docs"}));
    KVX_SizeCommand stored(nullptr);
    QVERIFY(server.Seed()->GetCommand(IdOf(server, "docs"), &stored));
    QCOMPARE(stored.GetSearchRules()->GetRuleCount(), 1u);
    auto* list = static_cast<KVX_SearchRuleList*>(stored.GetSearchRules()->GetRuleList()->GetHead()->GetPayload());
    QCOMPARE(list->GetRuleType(), KVX_RULE_LIST);
    QCOMPARE(QString::fromUtf8(list->GetRuleName()), listName);
    QCOMPARE(list->GetRuleCount(), 1u);
    QCOMPARE(QString::fromUtf8(list->GetRuleList()->GetHead()->GetPayload()->GetRuleName()), ruleName);
  }

  // The file of a command in the folder the chooser answered, the root
  // folder too (a plain join gives "//docs.xml", a network path outside
  // it); a name that would leave the folder or holds a special character
  // has none.
  void exportFileNames_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("root") << "/" << "docs" << "/docs.xml";
    QTest::newRow("folder") << "/tmp/out" << "docs" << "/tmp/out/docs.xml";
    QTest::newRow("blanks") << "/tmp/out" << "my docs" << "/tmp/out/my docs.xml";
    QTest::newRow("network") << "//server/share" << "docs" << "//server/share/docs.xml";
    QTest::newRow("leaves the folder") << "/tmp/out" << "../x" << "";
    QTest::newRow("analysis name") << "/tmp/out" << "/data (2024-05-01 101500)" << "";
  }
  void exportFileNames() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, file);
    char out[4096] = "not cleared";
    QCOMPARE(KVX_QuorvellaCln::ExportFileName(folder.toUtf8().constData(), name.toUtf8().constData(), out,
                                              sizeof(out)),
             file.isEmpty() ? 0 : 1);
    QCOMPARE(QString::fromUtf8(out), file);
  }

  // Export through the real folder chooser, the folder typed as a user
  // types it: the chooser's answer is what the export gets. A command that
  // ran once and a name with blanks each give their file in an empty folder.
  void exportThroughTheRealChooser_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("ran once") << "docs";
    QTest::newRow("blanks") << "my docs";
  }
  void exportThroughTheRealChooser() {
    QFETCH(QString, name);
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("data", 2, 3);
    const uint32_t id = server.AddCommand(name.toUtf8().constData(), tree);
    QVERIFY(id != kNoId && server.RunCommand(id));
    auto window = Connect(server, 1);
    QVERIFY(window);
    QVERIFY(Select(window.get(), {name}));
    QTemporaryDir box;
    QVERIFY(box.isValid());
    KeyboardUser user(box.path());
    QMetaObject::invokeMethod(window.get(), "ExportCommand");
    QCOMPARE(user.seen,
             QStringList({"chooser: Select Destination Directory", "box: Export Successfully Completed"}));
    QCOMPARE(QDir(box.path()).entryList(QDir::Files), QStringList({name + ".xml"}));
    KVX_SizeCommand exported(nullptr);
    QVERIFY(exported.ImportXml(nullptr, (box.path() + "/" + name + ".xml").toUtf8().constData()));
    QCOMPARE(QString::fromUtf8(exported.GetName()), name);
  }

  // A command an earlier build stored past a bound of this one is set aside
  // at the server's start: the window lists it after the others, marked
  // "Set aside" with why; no edit, run or double click reaches it (Edit says
  // why it cannot), the server keeps it in its profile, and Delete deletes
  // it there by its stored id.
  void aSetAsideCommandIsChosenOnlyToBeDeleted() {
    QvClientServer server;
    QVERIFY(server.Start());
    const std::string tree = server.MakeTree("docs", 1, 1);
    QVERIFY(!tree.empty());
    QVERIFY(server.AddCommand("kept", tree) != kNoId);
    QVERIFY(server.AddCommand("grown", tree) != kNoId);
    server.Kill();
    // Grown through the codec as a build without the bound stored it.
    const std::string profile = (server.ServerRoot() + "/profile.qvx").toStdString();
    {
      std::string body;
      uint32_t type = 0, error = 0;
      KVX_ConfigObj root("UserConfig");
      KVX_ConfigObj* commands = nullptr;
      QVERIFY(KVX_QvxReadFile(profile.c_str(), &body, &type, nullptr, &error));
      QVERIFY(root.DecodeRecord(body.data(), body.size()) && root.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
      KVX_ConfigObj* grown = StoredCommand(commands, "grown");
      QVERIFY(grown != nullptr);
      KVX_Field* old = nullptr;
      if (grown->GetFieldByName(KVX_KEY_SEARCH_RULES, &old) && grown->RemoveField(KVX_KEY_SEARCH_RULES)) old->Destroy();
      QVERIFY(QvFillStoredRules(grown->AddConfigObj(KVX_KEY_SEARCH_RULES), 4097));
      QVERIFY(root.Save(profile.c_str(), type, KVP_CONFIG_FILE_FORMAT, &error));
    }
    QVERIFY(server.Start());

    GuiScript script;
    auto window = Connect(server, 2);
    QVERIFY(window);
    window->resize(900, 400);
    QCOMPARE(RowNames(window.get()), QStringList({"kept", "grown"}));
    QTreeWidgetItem* held = Row(window.get(), "grown");
    QVERIFY(held != nullptr);
    const QString why = "too many rules (4097): a rule list holds at most 4096";
    QCOMPARE(held->text(4), QString("Set aside"));
    QVERIFY2(held->text(3).startsWith(why), qPrintable(held->text(3)));
    QVERIFY2(held->toolTip(1).contains("grown was set aside at the server's start: " + why), qPrintable(held->toolTip(1)));
    QVERIFY(held->flags() & Qt::ItemIsSelectable);
    QCOMPARE(Row(window.get(), "kept")->text(4), QString("Idle"));

    // Chosen as a user chooses it: nothing but Delete acts on it.
    QTreeWidget* view = window->GetCommandsView();
    view->clearSelection();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(held).center());
    QVERIFY(held->isSelected());
    QCOMPARE(view->currentItem(), held);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(held).center());
    QVERIFY(QMetaObject::invokeMethod(window.get(), "CommandClicked", Q_ARG(QTreeWidgetItem*, held), Q_ARG(int, 1)));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "ViewCommandReport"));
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "EditCommand"));
    script.ExpectBox("Message", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "StartCommand"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().size(), 2);
    const QString told = script.Boxes()[0].text;
    QVERIFY2(told.startsWith("grown was set aside at the server's start: " + why) &&
                 told.endsWith(". It stays in the server's profile as it was stored, not in use, and cannot be edited; it "
                               "can be deleted."),
             qPrintable(told));
    QCOMPARE(script.Boxes()[1].text, QString("Select one or more commands to start."));
    QvSaveScreenshot(window.get(), "commands_with_a_set_aside_command");

    // A change the window makes leaves it where it stood, and the list with it.
    QVERIFY(server.AddCommand("added", tree) != kNoId);
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired() && RowNames(window.get()) != QStringList({"kept", "added", "grown"})) QTest::qWait(20);
    QCOMPARE(RowNames(window.get()), QStringList({"kept", "added", "grown"}));
    QCOMPARE(Row(window.get(), "grown")->text(4), QString("Set aside"));
    std::string body;
    uint32_t type = 0, error = 0;
    QVERIFY(KVX_QvxReadFile(profile.c_str(), &body, &type, nullptr, &error));
    KVX_ConfigObj root("UserConfig");
    KVX_ConfigObj* commands = nullptr;
    QVERIFY(root.DecodeRecord(body.data(), body.size()) && root.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
    KVX_ConfigObj* grown = StoredCommand(commands, "grown");
    KVX_ConfigObj* rules = nullptr;
    KVX_ConfigObj* leaves = nullptr;
    QVERIFY(grown != nullptr && grown->GetConfigObj(KVX_KEY_SEARCH_RULES, &rules) && rules->GetConfigObj("Rules", &leaves));
    QCOMPARE(leaves->GetFieldCount(), 4097u);

    // Deleted with a command in use, as one selection: both leave the
    // server's list and its profile, and the window's rows.
    QVERIFY(Select(window.get(), {"added", "grown"}));
    script.ExpectBox("Warning", QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "DeleteCommand"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().last().text, QString("Are you sure you want to delete 2 selected commands?"));
    QCOMPARE(RowNames(window.get()), QStringList({"kept"}));
    QCOMPARE(IdOf(server, "added"), kNoId);
    KVX_ConfigObj* list = nullptr;
    QVERIFY(server.Seed()->GetCommandList(&list) && list != nullptr);
    const size_t stillHeld = KVX_StoredSetAside::ReadCommands(list).size();
    list->Destroy();
    QCOMPARE(stillHeld, size_t(0));
    QVERIFY(KVX_QvxReadFile(profile.c_str(), &body, &type, nullptr, &error));
    KVX_ConfigObj after("UserConfig");
    QVERIFY(after.DecodeRecord(body.data(), body.size()) && after.GetConfigObj(KVX_KEY_COMMAND_LIST, &commands));
    QVERIFY(StoredCommand(commands, "grown") == nullptr);
    // The next poll keeps it gone.
    QVERIFY(window->RefreshStatus());
    QCOMPARE(RowNames(window.get()), QStringList({"kept"}));
  }
};

QTEST_MAIN(TstClientCommands)
#include "tst_client_commands.moc"
