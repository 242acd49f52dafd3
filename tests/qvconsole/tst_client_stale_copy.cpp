// A client window open while another window changes the same object: its
// OK, changed or not, is refused with the reason when what it read is older
// than the server's, never undoes the other's change (a deleted account
// stays deleted, a folder the other added stays), and opens again on what
// the server holds now when the user asks.
#include <QLineEdit>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "libplinth/KVX_System.h"
#include "libqvgui/commands/KVX_SizeCommandDlg.h"
#include "libqvgui/commands/KVX_SizeCommandTabG.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/options/KVP_OptionsDlg.h"
#include "libtrestleui/options/KVP_UsersPage.h"
#include "qvconsole/main/KVX_QuorvellaCln.h"
#include "tests/common/gui_script.h"
#include "tests/qvconsole/client_server.h"

namespace {

constexpr int kWaitMs = 60000;

bool Connected(KVX_QuorvellaCln* window) {
  return window->GetInterface() != nullptr &&
         window->GetStatusText()->text() == QString("Connected To: vovad@127.0.0.1");
}

std::unique_ptr<KVX_QuorvellaCln> ConnectedWindow() {
  auto window = std::make_unique<KVX_QuorvellaCln>();
  if (!window->InitConfig() || !window->InitGui(qApp)) return nullptr;
  KVX_QuorvellaCln* raw = window.get();
  if (!QTest::qWaitFor([raw] { return Connected(raw) && raw->GetCommandsView()->topLevelItemCount() == 1; }, kWaitMs))
    return nullptr;
  QTreeWidgetItem* item = raw->GetCommandsView()->topLevelItem(0);
  raw->GetCommandsView()->setCurrentItem(item);
  item->setSelected(true);
  return window;
}

// The accounts the Options dialog's users page lists.
bool ListsUser(QDialog& dialog, const char* name) {
  auto* users = qobject_cast<KVP_UsersPage*>(static_cast<KVP_OptionsDlg&>(dialog).GetPage(KVP_OPTIONS_PAGE_USERS));
  return users != nullptr && users->GetUsers().IsUserExists(name);
}

}  // namespace

class TstClientStaleCopy : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(KVX_InitSystem(0xFFFFFFFFu)); }

  // OK pressed with nothing changed, after another connection deleted an
  // account: refused in words, the account stays deleted; asked to, the
  // dialog opens again on the accounts as they are now.
  void optionsSavedAfterAnotherDeletedAnAccountLeaveItDeletedAndOpenAgainOnTheServers() {
    QvClientServer server;
    QVERIFY(server.Start());
    QVERIFY(server.AddCommand("C1") != 0xFFFFFFFFu);
    uint32_t userId = 0;
    QVERIFY(server.Seed()->AddUser("leaver", "Leaver-password-1", 256, &userId));
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow();
    QVERIFY(window);

    GuiScript script;
    bool listedAtFirst = false, listedAgain = true;
    script.ExpectDialog("KVP_OptionsDlg", "", [&server, &listedAtFirst](QDialog& dialog) {
      listedAtFirst = ListsUser(dialog, "leaver");
      return server.Seed()->DeleteUser("leaver") == 1 ? KVX_DialogHandler::Accept : KVX_DialogHandler::Reject;
    });
    script.ExpectBox("Warning", QMessageBox::Yes);
    script.ExpectDialog("KVP_OptionsDlg", "", [&listedAgain](QDialog& dialog) {
      listedAgain = ListsUser(dialog, "leaver");
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(window.get(), "AdvancedOptions"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(listedAtFirst);
    QVERIFY(!listedAgain);
    QCOMPARE(script.Boxes().size(), 1);
    const QString said = script.Boxes().front().text;
    QVERIFY2(said.startsWith("The options were not saved: the server configuration was changed elsewhere") &&
                 said.contains("nothing was saved") && said.contains("make it again there"),
             qPrintable(said));

    uint32_t status = 1;
    QVERIFY(server.Seed()->IsUserExists("leaver", &status));
    QCOMPARE(status, 0u);
  }

  // The report title changed in the window, after another connection added
  // an exclude folder: refused in words, the folder kept, the title not
  // taken; the user chooses not to open it again.
  void anEditedCommandSavedAfterAnotherAddedAnExcludeFolderKeepsIt() {
    QvClientServer server;
    QVERIFY(server.Start());
    const uint32_t id = server.AddCommand("C1", server.MakeTree("input", 2, 3));
    QVERIFY(id != 0xFFFFFFFFu);
    QVERIFY(server.TrustInClient());
    QVERIFY(server.SaveConnection());
    auto window = ConnectedWindow();
    QVERIFY(window);

    GuiScript script;
    script.ExpectDialog("KVX_SizeDlg", "", [&server, id](QDialog& dialog) {
      KVX_SizeCommand other(nullptr);
      if (server.Seed()->GetCommand(id, &other) != 1 || !other.AddExcludeDir("/tmp/added-meanwhile") ||
          server.Seed()->SetCommand(id, &other) != 1)
        return KVX_DialogHandler::Reject;
      auto& editor = static_cast<KVX_SizeDlg&>(dialog);
      QTest::mouseClick(editor.GetOptionsButton(), Qt::LeftButton);
      QTest::mouseClick(editor.GetMainButton(), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectDialog("KVX_SizeCommandDlg", "", [](QDialog& dialog) {
      auto& options = static_cast<KVX_SizeCommandDlg&>(dialog);
      static_cast<KVX_SizeCommandTabG*>(options.GetTab("General"))->GetTitleEdit()->setText("Only the title");
      QTest::mouseClick(options.GetOkButton(), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Warning", QMessageBox::No);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "EditCommand"));
    QVERIFY2(script.Ok(), qPrintable(script.Report() + window->GetMessages().join("\n")));
    QCOMPARE(script.Boxes().size(), 1);
    const QString said = script.Boxes().front().text;
    QVERIFY2(said.startsWith("The command was not saved: command \"C1\" was changed elsewhere after this window read it"),
             qPrintable(said));

    KVX_SizeCommand now(nullptr);
    QCOMPARE(server.Seed()->GetCommand(id, &now), 1);
    QCOMPARE(now.GetExcludeDirs()->GetFieldCount(), 1u);
    QVERIFY(QString::fromUtf8(now.GetReportTitle()) != "Only the title");
  }
};

QTEST_MAIN(TstClientStaleCopy)
#include "tst_client_stale_copy.moc"
