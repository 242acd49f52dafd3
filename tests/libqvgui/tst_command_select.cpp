// The command picker: the list of the user's commands, picking by button or
// double click, selecting a given command when two share a name, and the
// bounded copy of the picked name.
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>

#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/commands/KVX_SizeCommandList.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvgui/commands/KVX_CommandSelectDlg.h"
#include "tests/common/gui_script.h"

namespace {

const char* const kPicker = "KVX_CommandSelectDlg";
const char* const kTitle = "Disk Space Analysis Commands";

QToolButton* Button(QWidget* parent, const char* text) {
  for (QToolButton* button : parent->findChildren<QToolButton*>())
    if (button->text() == QLatin1String(text)) return button;
  qFatal("no button %s", text);
  return nullptr;
}

}  // namespace

class TstCommandSelect : public QObject {
  Q_OBJECT

 public:
  TstCommandSelect() : m_config(KVP_PRODUCT_TYPE) {}

 private:
  // A configuration with commands of these names, in this order; their ids
  // go to ids.
  std::unique_ptr<KVX_SizeConfigUser> User(const QStringList& names, QList<uint32_t>* ids = nullptr) {
    auto user = std::make_unique<KVX_SizeConfigUser>(&m_config, nullptr);
    for (const QString& name : names) {
      auto* command = new KVX_SizeCommand(user.get());
      command->SetName(name.toUtf8().constData());
      uint32_t id = 0;
      if (!user->GetCommandList()->AddCommand(command, &id)) qFatal("cannot add %s", qPrintable(name));
      if (ids != nullptr) ids->append(id);
    }
    return user;
  }

  KVP_Config m_config;

 private slots:
  void listsCommands() {
    QList<uint32_t> ids;
    auto user = User({"Home directories", "Projekte Größe"}, &ids);
    KVX_CommandSelectDlg dialog(nullptr, user.get());
    QCOMPARE(dialog.UpdateDialog(), 1);
    QCOMPARE(dialog.windowTitle(), QString(kTitle));
    QCOMPARE(dialog.size(), QSize(360, 180));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    auto* list = dialog.findChild<QTreeWidget*>();
    QCOMPARE(list->headerItem()->text(1), QString("Command Name"));
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(1)->text(1), QString("Projekte Größe"));
    QCOMPARE(list->topLevelItem(1)->data(0, Qt::UserRole).toULongLong(), qulonglong(ids[1]));
    QVERIFY(!list->topLevelItem(1)->icon(0).isNull());
    // Filled again from a changed list: rebuilt, not appended.
    dialog.UpdateDialog();
    QCOMPARE(list->topLevelItemCount(), 2);
  }

  // Nothing to pick: the message, the dialog stays, Cancel leaves GetData
  // without a pick.
  void selectWithoutPick() {
    for (const QStringList& names : {QStringList(), QStringList({"Nightly"})}) {
      auto user = User(names);
      KVX_CommandSelectDlg dialog(nullptr, user.get());
      dialog.UpdateDialog();
      GuiScript script;
      script.ExpectDialog(kPicker, kTitle, [](QDialog& d) {
        QTest::mouseClick(Button(&d, "Select"), Qt::LeftButton);
        if (d.isVisible()) QTest::mouseClick(Button(&d, "Cancel"), Qt::LeftButton);
        return KVX_DialogHandler::Accept;  // a dialog still open here fails the result check
      });
      script.ExpectBox("Message", QMessageBox::Ok);
      QCOMPARE(KVX_DialogRunner::Run(dialog), 0);
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
      QCOMPARE(script.Boxes().value(0).text, QString("Select a command"));
      QCOMPARE(script.Boxes().value(0).kind, int(KVX_DialogRunner::Information));
      unsigned long id = 4242;
      char name[260] = "untouched";
      QCOMPARE(dialog.GetData(&id, name, sizeof(name)), 0);
      QCOMPARE(id, 4242ul);
      QCOMPARE(name, "untouched");
    }
  }

  // A double click picks its row at once; Select picks the selected row.
  void picks_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("double click") << true;
    QTest::newRow("select button") << false;
  }
  void picks() {
    QFETCH(bool, doubleClick);
    QList<uint32_t> ids;
    auto user = User({"Home directories", "Projekte Größe", "Scratch"}, &ids);
    KVX_CommandSelectDlg dialog(nullptr, user.get());
    dialog.UpdateDialog();
    GuiScript script;
    script.ExpectDialog(kPicker, kTitle, [doubleClick](QDialog& d) {
      auto* list = d.findChild<QTreeWidget*>();
      const QPoint row = list->visualItemRect(list->topLevelItem(1)).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
      if (doubleClick) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
      } else {
        QTest::mouseClick(Button(&d, "Select"), Qt::LeftButton);
      }
      return KVX_DialogHandler::Reject;  // only a pick ends the run with 1
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    unsigned long id = 0;
    char name[260] = {};
    QCOMPARE(dialog.GetData(&id, name, sizeof(name)), 1);
    QCOMPARE(id, static_cast<unsigned long>(ids[1]));
    QCOMPARE(QString::fromUtf8(name), QString("Projekte Größe"));
  }

  // Rows are found by id: with two commands of one name, each id selects
  // its own row and the pick returns that id.
  void selectCommandById() {
    QList<uint32_t> ids;
    auto user = User({"Nightly", "Weekly", "Nightly"}, &ids);
    KVX_CommandSelectDlg dialog(nullptr, user.get());
    dialog.UpdateDialog();
    auto* list = dialog.findChild<QTreeWidget*>();
    for (int row : {2, 0, 1}) {
      QCOMPARE(dialog.SelectCommand(ids[row]), 1);
      QCOMPARE(list->indexOfTopLevelItem(list->currentItem()), row);
      QCOMPARE(list->selectedItems().size(), 1);
      QVERIFY(list->currentItem()->isSelected());
    }
    // An id no command has selects nothing new.
    KVX_CommandSelectDlg fresh(nullptr, user.get());
    fresh.UpdateDialog();
    QCOMPARE(fresh.SelectCommand(9999), 1);
    QVERIFY(fresh.findChild<QTreeWidget*>()->currentItem() == nullptr);

    dialog.SelectCommand(ids[2]);
    GuiScript script;
    script.ExpectDialog(kPicker, kTitle, [](QDialog& d) {
      QTest::mouseClick(Button(&d, "Select"), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    unsigned long id = 0;
    char name[260] = {};
    QCOMPARE(dialog.GetData(&id, name, sizeof(name)), 1);
    QCOMPARE(id, static_cast<unsigned long>(ids[2]));
    QCOMPARE(name, "Nightly");
  }

  // The name is copied only when it fits the given length with its end.
  void getDataBounds_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    // "Größe" is 7 bytes in UTF-8, 8 with the end.
    QTest::newRow("fits exactly") << 8 << 1;
    QTest::newRow("one byte short") << 7 << 0;
    QTest::newRow("inside a character") << 4 << 0;
    QTest::newRow("no room") << 0 << 0;
  }
  void getDataBounds() {
    QFETCH(int, length);
    QFETCH(int, result);
    QList<uint32_t> ids;
    auto user = User({"Größe"}, &ids);
    KVX_CommandSelectDlg dialog(nullptr, user.get());
    dialog.UpdateDialog();
    dialog.SelectCommand(ids[0]);
    GuiScript script;
    script.ExpectDialog(kPicker, kTitle, [](QDialog& d) {
      QTest::mouseClick(Button(&d, "Select"), Qt::LeftButton);
      return KVX_DialogHandler::Reject;
    });
    QCOMPARE(KVX_DialogRunner::Run(dialog), 1);
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    unsigned long id = 4242;
    char name[16];
    memset(name, '#', sizeof(name));
    QCOMPARE(dialog.GetData(&id, name, static_cast<unsigned long>(length)), result);
    if (result) {
      QCOMPARE(id, static_cast<unsigned long>(ids[0]));
      QCOMPARE(QString::fromUtf8(name), QString("Größe"));
      QCOMPARE(name[8], '#');
    } else {
      QCOMPARE(id, 4242ul);
      QCOMPARE(name[0], '#');
    }
  }
};

QTEST_MAIN(TstCommandSelect)
#include "tst_command_select.moc"
