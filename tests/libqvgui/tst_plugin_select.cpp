// The classification plug-in picker: the list of the user's plug-ins, picking
// by button or double click, a pick that is no longer in the list, the
// bounded copy of the picked name and the plug-in information link.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/classes/KVX_ClsModuleInfo.h"
#include "libqvmodel/classes/KVX_ClsModuleList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvgui/commands/KVX_PluginSelectDlg.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "tests/common/context_menu.h"
#include "tests/common/gui_script.h"
#include "tests/common/rule_testkit.h"

namespace {

const char* const kPicker = "KVX_PluginSelectDlg";
const char* const kTitle = "Select File Classification Plugin";

QToolButton* Button(QWidget* parent, const char* text) {
  for (QToolButton* button : parent->findChildren<QToolButton*>())
    if (button->text() == QLatin1String(text)) return button;
  qFatal("no button %s", text);
  return nullptr;
}

void ClickRow(QTreeWidget* view, int row) {
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                    view->visualItemRect(view->topLevelItem(row)).center());
}

// Opens the view's context menu at point and returns its entries (" (no
// icon)" after one without a picture); triggers the entry named trigger (if
// any) after it closed.
QStringList MenuAt(QTreeWidget* view, const QPoint& point, const QString& trigger = QString()) {
  return QvMenuAt(view, point, trigger,
                  [](QAction* action) { return action->text() + (action->icon().isNull() ? " (no icon)" : ""); });
}

}  // namespace

class TstPluginSelect : public QObject {
  Q_OBJECT

 public:
  TstPluginSelect() : m_config(KVP_PRODUCT_TYPE) {}

 private:
  struct Plugin {
    const char* name;
    const char* author;
    const char* icon;
  };
  std::unique_ptr<KVX_SizeConfigUser> User(const QList<Plugin>& plugins) {
    auto user = std::make_unique<KVX_SizeConfigUser>(&m_config, nullptr);
    for (const Plugin& plugin : plugins) {
      auto* module = new KVX_ClsModuleInfo();
      module->SetModuleName(plugin.name);
      module->SetModuleAuthor(plugin.author);
      module->SetIconName(plugin.icon);
      if (!user->GetPluginList()->AddModule(module)) qFatal("cannot add %s", plugin.name);
    }
    return user;
  }
  std::unique_ptr<KVX_SizeConfigUser> TwoPlugins() {
    return User({{"Default File Classification Plugin", "Quorvella", "plugin_16px.png"},
                 {"Médias Größe", "Ada Ölund", "folder_16px.png"}});
  }
  // Runs the picker, clicking row (-1: none) and then the button, and
  // returns Run's result; a dialog still open afterwards is cancelled.
  int RunPick(KVX_PluginSelectDlg& dialog, int row, const char* button = "Classify") {
    GuiScript script;
    script.ExpectDialog(kPicker, kTitle, [row, button](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>();
      if (row >= 0) ClickRow(view, row);
      QTest::mouseClick(Button(&d, button), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    const int result = KVX_DialogRunner::Run(dialog);
    if (!script.Ok()) qFatal("%s", qPrintable(script.Report()));
    return result;
  }

  KVP_Config m_config;

 private slots:
  void listsPlugins() {
    auto user = TwoPlugins();
    KVX_PluginSelectDlg dialog(nullptr, &m_config, user.get(), nullptr);
    auto* view = dialog.findChild<KVX_PluginsView*>();
    QVERIFY(view != nullptr);
    QCOMPARE(view->topLevelItemCount(), 0);
    QCOMPARE(dialog.FillDialog(), 1);
    QCOMPARE(dialog.windowTitle(), QString(kTitle));
    QCOMPARE(dialog.size(), QSize(500, 292));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.findChild<KVX_StatusLabel*>()->GetText(), QString(kTitle));
    QCOMPARE(dialog.findChild<KVX_StatusLabel*>()->GetStatusKind(), 3u);
    QCOMPARE(view->headerItem()->text(1), QString("Plugin Name"));
    QCOMPARE(view->headerItem()->text(2), QString("Author"));
    QCOMPARE(view->topLevelItemCount(), 2);
    QCOMPARE(view->topLevelItem(0)->text(1), QString("Default File Classification Plugin"));
    QCOMPARE(view->topLevelItem(1)->text(1), QString("Médias Größe"));
    QCOMPARE(view->topLevelItem(1)->text(2), QString("Ada Ölund"));
    QVERIFY(!view->topLevelItem(1)->icon(0).isNull());
    dialog.FillDialog();
    QCOMPARE(view->topLevelItemCount(), 2);
  }

  // Classify with nothing picked: the message, the dialog stays open (the
  // script's Cancel then ends it with 0), GetData has nothing.
  void classifyWithoutPick_data() {
    QTest::addColumn<int>("plugins");
    QTest::newRow("empty list") << 0;
    QTest::newRow("no row selected") << 2;
  }
  void classifyWithoutPick() {
    QFETCH(int, plugins);
    auto user = plugins ? TwoPlugins() : User({});
    KVX_PluginSelectDlg dialog(nullptr, &m_config, user.get(), nullptr);
    dialog.FillDialog();
    GuiScript script;
    script.ExpectDialog(kPicker, kTitle, [](QDialog& d) {
      QTest::mouseClick(Button(&d, "Classify"), Qt::LeftButton);
      if (!d.isVisible()) qFatal("the picker closed without a pick");
      QTest::mouseClick(Button(&d, "Cancel"), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    script.ExpectBox("Message", QMessageBox::Ok);
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QCOMPARE(script.Boxes().value(0).text, QString("Select a file classification plugin"));
    QCOMPARE(script.Boxes().value(0).kind, int(KVX_DialogRunner::Information));
    char name[260] = "untouched";
    QCOMPARE(dialog.GetData(name, sizeof(name)), 0);
    QCOMPARE(name, "untouched");
  }

  void picks_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("double click") << true;
    QTest::newRow("classify button") << false;
  }
  void picks() {
    QFETCH(bool, doubleClick);
    auto user = TwoPlugins();
    KVX_PluginSelectDlg dialog(nullptr, &m_config, user.get(), nullptr);
    dialog.FillDialog();
    GuiScript script;
    script.ExpectDialog(kPicker, kTitle, [doubleClick](QDialog& d) {
      auto* view = d.findChild<QTreeWidget*>();
      ClickRow(view, 1);
      if (doubleClick) {
        const QPoint row = view->visualItemRect(view->topLevelItem(1)).center();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, row);
      } else {
        QTest::mouseClick(Button(&d, "Classify"), Qt::LeftButton);
      }
      return KVX_DialogHandler::Reject;  // only a pick ends the run with 1
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    char name[260] = {};
    QCOMPARE(dialog.GetData(name, sizeof(name)), 1);
    QCOMPARE(QString::fromUtf8(name), QString("Médias Größe"));
  }

  // The built-in plug-in is offered first even when the user's list lacks
  // it, and picking it is accepted.
  void builtInAlwaysListed() {
    auto user = User({{"Médias Größe", "Ada Ölund", "folder_16px.png"}});
    KVX_PluginSelectDlg dialog(nullptr, &m_config, user.get(), nullptr);
    dialog.FillDialog();
    auto* view = dialog.findChild<QTreeWidget*>();
    QCOMPARE(view->topLevelItemCount(), 2);
    QCOMPARE(view->topLevelItem(0)->text(1), QString("Default File Classification Plugin"));
    QCOMPARE(view->topLevelItem(1)->text(1), QString("Médias Größe"));
    QCOMPARE(RunPick(dialog, 0), 1);
    char name[260] = {};
    QCOMPARE(dialog.GetData(name, sizeof(name)), 1);
    QCOMPARE(name, "Default File Classification Plugin");
  }

  // A row whose module left the list: only the error line, no box, the
  // dialog stays open.
  void pickNoLongerListed() {
    auto user = TwoPlugins();
    KVX_PluginSelectDlg dialog(nullptr, &m_config, user.get(), nullptr);
    dialog.FillDialog();
    user->GetPluginList()->RenameItem("Médias Größe", "Renamed");
    RuleLogCapture log;
    GuiScript script;
    script.ExpectDialog(kPicker, kTitle, [](QDialog& d) {
      ClickRow(d.findChild<QTreeWidget*>(), 1);
      QTest::mouseClick(Button(&d, "Classify"), Qt::LeftButton);
      if (!d.isVisible()) qFatal("the picker accepted a module missing from the list");
      QTest::mouseClick(Button(&d, "Cancel"), Qt::LeftButton);
      return KVX_DialogHandler::Accept;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    QVERIFY(script.Boxes().isEmpty());
    QCOMPARE(log.Count(5, "Invalid module name - Médias Größe"), 1);
  }

  // The name is copied only when it fits with its end.
  void getDataBounds_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    // "Médias Größe" is 15 bytes in UTF-8, 16 with the end.
    QTest::newRow("fits exactly") << 16 << 1;
    QTest::newRow("one byte short") << 15 << 0;
    QTest::newRow("inside a character") << 12 << 0;
    QTest::newRow("no room") << 0 << 0;
  }
  void getDataBounds() {
    QFETCH(int, length);
    QFETCH(int, result);
    auto user = TwoPlugins();
    KVX_PluginSelectDlg dialog(nullptr, &m_config, user.get(), nullptr);
    dialog.FillDialog();
    QCOMPARE(RunPick(dialog, 1), 1);
    char name[24];
    memset(name, '#', sizeof(name));
    QCOMPARE(dialog.GetData(name, static_cast<unsigned long>(length)), result);
    if (result) {
      QCOMPARE(QString::fromUtf8(name), QString("Médias Größe"));
      QCOMPARE(name[16], '#');
    } else {
      QCOMPARE(name[0], '#');
    }
  }

  // The menu is there on a row and on empty space; its page opens only when
  // the product page is a web link.
  void pluginInfo_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << "https://quorvella.example/products"
                           << "https://quorvella.example/products/quorvella_plugins.html";
    QTest::newRow("http") << "http://intranet/qv" << "http://intranet/qv/quorvella_plugins.html";
    // Pages the desktop would open: a local one ("@" is a folder holding
    // it) and a share.
    QTest::newRow("local page") << "@" << "";
    QTest::newRow("share") << "smb://fileserver/docs" << "";
  }
  void pluginInfo() {
    QFETCH(QString, page);
    QFETCH(QString, opened);
    QTemporaryDir folder;
    QFile local(folder.filePath("quorvella_plugins.html"));
    QVERIFY(local.open(QIODevice::WriteOnly) && local.write("<html></html>") > 0);
    local.close();
    if (page == "@") page = folder.path();
    KVP_Config config(KVP_PRODUCT_TYPE);
    config.SetProductPageUrl(page.toUtf8().constData());
    auto user = TwoPlugins();
    KVX_PluginSelectDlg dialog(nullptr, &config, user.get(), nullptr);
    dialog.FillDialog();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* view = dialog.findChild<QTreeWidget*>();
    GuiScript script;
    const QStringList onRow = MenuAt(view, view->visualItemRect(view->topLevelItem(0)).center());
    QCOMPARE(onRow, QStringList({"View Plugin Info ..."}));
    const QStringList below = MenuAt(view, QPoint(5, view->viewport()->height() - 5), "View Plugin Info ...");
    QCOMPARE(below, QStringList({"View Plugin Info ..."}));
    if (opened.isEmpty()) {
      QVERIFY(script.Launches().isEmpty());
    } else {
      QCOMPARE(script.Launches().size(), 1);
      QCOMPARE(script.Launches()[0].last(), opened);
    }
  }
};

QTEST_MAIN(TstPluginSelect)
#include "tst_plugin_select.moc"
