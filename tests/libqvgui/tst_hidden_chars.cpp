// Names holding characters that move, hide or break the text around them (an
// escape sequence, a bidirectional override, the Arabic letter mark, a line
// separator) are shown as escapes in the client's windows that showed them
// raw: the report information window of the results, the Edit Command
// dialog's inputs and title, the Process Log. The rows keep the names as
// they are.
#include <QAbstractItemDelegate>
#include <QStyledItemDelegate>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QtTest>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/base/KVX_ProcessLog.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libqvgui/commands/KVX_SizeDlg.h"
#include "libtrestleui/KVX_ProcessLogDlg.h"
#include "libtrestleui/KVX_ReportInfoDlgEx.h"
#include "libtrestleui/KVX_VisibleName.h"

namespace {

const char kEscape[] = "/srv/esc\x1B[2Jclear.txt";
const char kOverride[] = "invoice\xE2\x80\xAEgpj.exe";
const char kLetterMark[] = "/srv/Inv\xD8\x9C" "2024-03.pdf";
const char kSeparator[] = "Nightly\xE2\x80\xA8" "Completed";

// Every text the view shows, as its delegate paints it.
QStringList Shown(QTreeWidget* view) {
  QStringList texts;
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    for (int column = 0; column < view->columnCount(); ++column) {
      const QModelIndex index = view->model()->index(i, column);
      QStyleOptionViewItem option;
      const QVariant value = index.data(Qt::DisplayRole);
      QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
      auto* styled = qobject_cast<QStyledItemDelegate*>(delegate);
      // A cell escaped already is painted as it is (KVX_SHOWN_ROLE).
      texts << (styled != nullptr && !index.data(KVX_SHOWN_ROLE).toBool() ? styled->displayText(value, QLocale())
                                                                          : value.toString());
    }
  return texts;
}

// Whether one of texts holds a character that is no visible one.
bool HoldsRaw(const QStringList& texts) {
  for (const QString& text : texts)
    for (QChar c : text)
      if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
          c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
        return true;
  return false;
}

}  // namespace

class TstHiddenChars : public QObject {
  Q_OBJECT
 private slots:
  void processLogShowsEscapes() {
    KVX_ProcessLog log(nullptr, nullptr);
    log.AddOperation(kEscape, "Permission denied");
    log.AddOperation(kOverride, "No such file or directory");
    KVX_ProcessLogDlg dialog(nullptr, &log);
    dialog.UpdateLogView();
    auto* view = dialog.findChild<QTreeWidget*>();
    QVERIFY(view != nullptr);
    const QStringList shown = Shown(view);
    QVERIFY2(!HoldsRaw(shown), qPrintable(shown.join(" | ")));
    QVERIFY(shown.contains("/srv/esc\\x1B[2Jclear.txt"));
    QVERIFY(shown.contains("invoice\\u202Egpj.exe"));
    // The rows keep the names byte for byte.
    QCOMPARE(view->topLevelItem(0)->text(2), QString::fromUtf8(kEscape));
    QCOMPARE(view->topLevelItem(0)->toolTip(2), QString("/srv/esc\\x1B[2Jclear.txt"));
  }

  void reportInformationShowsEscapes() {
    KVX_SizeReportInfo info;
    info.SetReportTitle(kSeparator);
    info.SetCommandName(kOverride);
    info.SetInputDescription(kLetterMark);
    KVX_ReportInfoDlgEx dialog(nullptr, kSeparator);
    QVERIFY(dialog.InitDialog(&info));
    QCOMPARE(dialog.windowTitle(), QString("Report Information - Nightly\\u2028Completed"));
    const QStringList shown = Shown(dialog.findChild<QTreeWidget*>());
    QVERIFY2(!HoldsRaw(shown), qPrintable(shown.join(" | ")));
    QVERIFY(shown.contains("invoice\\u202Egpj.exe"));
    QVERIFY(shown.contains("/srv/Inv\\u061C2024-03.pdf"));
  }

  void editCommandShowsEscapes() {
    KVP_Config config(KVP_PRODUCT_TYPE);
    KVX_ConfigObj options("Params");
    KVX_SizeConfigUser user(&config, &options);
    KVX_SizeCommand command(&user);
    command.SetName(kSeparator);
    command.AddInputDir(kLetterMark);
    command.AddInputDir(kOverride);
    KVX_SizeDlg dialog(nullptr, &config, &user, &options, &command, 1);
    QVERIFY(dialog.FillDialog(&command));
    QCOMPARE(dialog.windowTitle(), QString("Nightly\\u2028Completed"));
    const QStringList shown = Shown(dialog.findChild<QTreeWidget*>());
    QVERIFY2(!HoldsRaw(shown), qPrintable(shown.join(" | ")));
    QVERIFY2(shown.join("|").contains("Inv\\u061C2024-03.pdf"), qPrintable(shown.join(" | ")));
    // What is saved back is the name as it is.
    KVX_SizeCommand saved(&user);
    QVERIFY(dialog.UpdateCommand(&saved));
    QCOMPARE(QString::fromUtf8(saved.GetInputs()->GetHead()->GetName()), QString::fromUtf8(kLetterMark));
  }
};

QTEST_MAIN(TstHiddenChars)
#include "tst_hidden_chars.moc"
