// The category panel of the results window over a scanned tree: the mode
// combo and panel, filling the view, restarting on a mode change, keys and
// the context menu, and category filters applied and cleared through the
// window, with the custom filters edited through the dialog runner.
#include <QtTest>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <functional>
#include <string>

#include "libplinth/KVX_Format.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "libqvmodel/report/KVX_SizeTree.h"
#include "libqvmodel/rules/KVX_SearchRuleSet.h"
#include "libqvgui/results/KVX_SizeClsView.h"
#include "libqvgui/results/KVX_SizeResultsDlg.h"
#include "libtrestle/cls/KVX_CatReport.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "tests/common/cls_fixture.h"
#include "tests/common/gui_script.h"

namespace {

// Drives the results window's category panel from outside and checks what it shows against the
// report underneath. Most tests build a Window over a report, call UpdateDialog to start the first
// classification and wait in Shown before reading rows. Row turns a category name into a view row
// and Record turns a row into the category data behind it, so that texts, counts and filter totals
// can be compared. Apply filters by a category and answers for the progress window this opens. The
// tests without a tree of their own share one scanned fixture, so what they leave in its report is
// there for the next.
const char kIdle[] = "#808080";
// Both colours are searched as text in the progress bar's style sheet. The search is case
// sensitive, so the letters must be written as the panel writes them.
const char kBusy[] = "#AE912D";

// The window over a report, its panel's widgets found by name.
struct Window {
  // Declared first because members are built in the order of declaration, and the pointers below
  // are looked up inside this dialog.
  KVX_SizeResultsDlg dialog;
  QComboBox* mode;
  KVX_StatusLabel* status;
  QProgressBar* progress;
  QToolButton* clear;
  KVX_SizeClsView* view;

  // The object names and widget types must match those the dialog gives its panel, as findChild
  // returns null for a child it cannot find. The pointers belong to the dialog and end with it.
  Window(KVX_SizeReport* report, KVX_SearchRuleSet* custom)
      : dialog(nullptr, nullptr, nullptr, nullptr, nullptr, report, custom),
        mode(dialog.findChild<QComboBox*>("clsMode")),
        status(dialog.findChild<KVX_StatusLabel*>("clsStatus")),
        progress(dialog.findChild<QProgressBar*>("clsProgress")),
        clear(dialog.findChild<QToolButton*>("clsClear")),
        view(dialog.GetClsView()) {
    // Clicks, item rectangles and menu positions in the tests need a viewport that is laid out on
    // the screen.
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog);
  }

  // Until the classification started last is shown.
  bool Shown() {
    // Both conditions are needed. Before the first display the text is already "File Categories"
    // but the progress is 0, and after a mode change the text is "Updating File Categories ..."
    // whatever the bar still holds. With a filter applied the text differs again, so a wait then
    // would run its full 60 seconds: call this before applying a filter or after clearing it.
    return QTest::qWaitFor(
        [this] { return progress->value() == 100 && status->GetText() == "File Categories"; }, 60000);
  }
  // The record pointer travels as an untyped pointer in the user data of column 0, so the type in
  // the cast has to be the one the view stored. The row must exist: topLevelItem gives null for
  // -1, the value Row returns for an unknown name.
  tagKVX_CLS_CATEGORY* Record(int row) {
    return static_cast<tagKVX_CLS_CATEGORY*>(view->topLevelItem(row)->data(0, Qt::UserRole).value<void*>());
  }
  // Compares the whole text of the name column, including any range in brackets, and gives -1 when
  // no row has it. Tests also use the -1 to show that a category is gone.
  int Row(const QString& name) {
    for (int row = 0; row < view->topLevelItemCount(); ++row)
      if (view->topLevelItem(row)->text(1) == name) return row;
    return -1;
  }
  // The context menu as "text" or "text (off)" lines, submenus indented.
  QStringList Menu() {
    // A context menu can hold the caller in its own event loop until it closes, so it cannot be
    // read after sendEvent returns. A timer set beforehand fires while the menu is up, notes its
    // entries and closes it.
    QStringList entries;
    // Held in a std::function because the lambda calls itself for submenus, which it could not do
    // through an auto variable.
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& indent) {
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
          entries << indent + "-";
          continue;
        }
        // An entry shows its own enabled state, not that of its parent: under "Export Categories
        // (off)" the line ". To PDF Report ..." carries no mark. Each level of submenu adds one ".
        // " in front.
        entries << indent + action->text() + (action->isEnabled() ? "" : " (off)");
        if (action->menu() != nullptr) walk(action->menu(), indent + ". ");
      }
    };
    bool seen = false;
    // Must be queued before the event is sent, or nothing would be there to close the menu.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      seen = true;
      walk(menu, "");
      menu->close();
    });
    // Sent straight to the viewport, with the same point given in both local and global
    // coordinates, as a real right click would carry them.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &event);
    if (!seen) entries << "no menu";
    return entries;
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(view, key, modifiers); }
};

// For progress windows that close by themselves: the window runs its own loop to the end instead
// of being answered by the script.
KVX_DialogHandler::Verdict LetRun(QDialog&) { return KVX_DialogHandler::RunLoop; }

}  // namespace

class TstResultsCategories : public QObject {
  Q_OBJECT

  QvClsFixture m_tree;

  // Double-clicks the category (or applies the rows already selected when
  // name is empty) and expects the filter's progress window.
  void Apply(Window& window, const QString& name) {
    // The expectation has to stand before the filter is started, because the progress window opens
    // and finishes within the click or the call. A failed check in here returns from this helper
    // alone; the calling test goes on with the failure recorded.
    GuiScript script;
    script.ExpectDialog("KVX_FilterProgressDlg", QString(), LetRun);
    if (name.isEmpty()) {
      QVERIFY(QMetaObject::invokeMethod(&window.dialog, "ClsSetFilters"));
    } else {
      // An unknown name gives row -1, for which topLevelItem returns null, so it is reported by
      // the next check.
      QTreeWidgetItem* row = window.view->topLevelItem(window.Row(name));
      QVERIFY(row != nullptr);
      // A row scrolled out of sight has its rectangle outside the viewport, where the click would
      // miss it.
      window.view->scrollToItem(row);
      const QPoint at = window.view->visualItemRect(row).center();
      // An item view accepts a double-click only on the item pressed last, so the press comes
      // first; it also selects the row.
      QTest::mousePress(window.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseDClick(window.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
  }

 private slots:
  // When this check fails QtTest runs none of the test functions, so a broken tree gives one
  // message and not a string of odd ones.
  void initTestCase() { QVERIFY2(m_tree.Error().empty(), m_tree.Error().c_str()); }

  void panelOffersTheModesAndStartsEmpty() {
    Window window(m_tree.Report(), m_tree.CustomRules());
    struct Mode {
      uint32_t mode;
      const char* text;
      const char* icon;
    };
    // In the order of the combo, which is not the order of the mode numbers. Index 1 is therefore
    // mode 102, file size, and the tests below that pick index 1 rely on it; the others find their
    // mode by its number.
    const Mode modes[] = {
        {100, "Categorize By Extension", "filter_all"},
        {102, "Categorize By File Size", "size"},
        {104, "Categorize By Creation Time", "time"},
        {105, "Categorize By Modification Time", "time"},
        {106, "Categorize By Last Access Time", "time"},
        {107, "Categorize By Creation Date", "date"},
        {108, "Categorize By Modification Date", "date"},
        {109, "Categorize By Last Access Date", "date"},
        {117, "Categorize By Creation Year", "year"},
        {118, "Categorize By Modification Year", "year"},
        {119, "Categorize By Last Access Year", "year"},
        {121, "Categorize By Creation Hour", "year"},
        {122, "Categorize By Modification Hour", "year"},
        {123, "Categorize By Last Access Hour", "year"},
        {115, "Categorize By File Attributes", "attr"},
        {113, "Categorize By Custom Rules", "profile"},
        {103, "Categorize By User Name", "user"},
        {101, "Categorize By File Type", "plugin"},
    };
    QCOMPARE(window.mode->count(), 18);
    for (int i = 0; i < 18; ++i) {
      QCOMPARE(window.mode->itemText(i), QString(modes[i].text));
      QCOMPARE(window.mode->itemData(i).toUInt(), modes[i].mode);
      // Icons have no comparison of their own, so both are drawn at 16 by 16 and compared pixel by
      // pixel.
      const QImage want = QIcon(QString(":/images/%1_16px.png").arg(modes[i].icon)).pixmap(16, 16).toImage();
      QCOMPARE(window.mode->itemIcon(i).pixmap(16, 16).toImage(), want);
    }
    QCOMPARE(window.mode->currentIndex(), 0);
    // 200 wide at least, more when its longest mode needs it in its font.
    QCOMPARE(window.mode->height(), 22);
    QVERIFY(window.mode->width() >= 200);
    QCOMPARE(window.mode->maxVisibleItems(), 20);

    // Empty until the first display.
    QCOMPARE(window.status->GetText(), QString("File Categories"));
    QCOMPARE(window.status->GetStatusKind(), 0u);
    QCOMPARE(window.status->size(), QSize(220, 20));
    QCOMPARE(window.progress->value(), 0);
    QVERIFY(window.progress->styleSheet().contains(kIdle));
    QVERIFY(!window.clear->isEnabled());
    QCOMPARE(window.clear->toolTip(), QString("Clear File Filter"));
    QCOMPARE(window.view->topLevelItemCount(), 0);
    // Column 0 carries the icon and the record, then come name, file count, formatted size and the
    // bar. The header has its texts although it is hidden.
    QCOMPARE(window.view->columnCount(), 5);
    QCOMPARE(window.view->headerItem()->text(1), QString("Category"));
    QCOMPARE(window.view->headerItem()->text(4), QString("Space (%)"));
    QVERIFY(window.view->header()->isHidden());
    QCOMPARE(window.view->selectionMode(), QAbstractItemView::ExtendedSelection);
  }

  // The first display classifies the folder shown; the rows carry their
  // category records, counts, sizes and bars; a mode chosen while that runs
  // replaces it for the same folder.
  void classifiesTheFolderShown() {
    Window window(m_tree.Report(), m_tree.CustomRules());
    QVERIFY(window.dialog.UpdateDialog());
    QCOMPARE(window.dialog.GetCurrentDir(), m_tree.Input());
    // Read before Shown turns the event loop, so this is the state right after the start of the
    // run.
    QCOMPARE(window.status->GetText(), QString("Updating File Categories ..."));
    QCOMPARE(window.status->GetStatusKind(), 4u);
    QVERIFY(window.progress->styleSheet().contains(kBusy));

    // Changes the mode while the first run is still under way. The result of that run must not
    // show up afterwards, which the check on the names below makes sure of.
    window.mode->setCurrentIndex(1);  // sizes, before the extensions are shown
    QCOMPARE(window.status->GetText(), QString("Updating File Categories ..."));
    QVERIFY(window.Shown());
    QVERIFY(window.progress->styleSheet().contains(kIdle));
    QCOMPARE(window.status->GetStatusKind(), 0u);

    QStringList names;
    uint32_t files = 0;
    for (int row = 0; row < window.view->topLevelItemCount(); ++row) {
      QTreeWidgetItem* item = window.view->topLevelItem(row);
      const tagKVX_CLS_CATEGORY* record = window.Record(row);
      QVERIFY(record != nullptr);
      QCOMPARE(item->type(), 1000);
      QCOMPARE(item->text(1), QString::fromUtf8(record->name));
      QCOMPARE(item->text(2), QString::number(record->files));
      char size[260];
      QCOMPARE(item->text(3), QString::fromUtf8(KVX_FormatSize(record->space, size, sizeof(size))));
      names << item->text(1);
      files += record->files;
    }
    // Each file falls into exactly one size category, so the counts add up to the whole tree with
    // none lost or counted twice.
    QCOMPARE(files, m_tree.FileCount());
    // Size categories end in "Files" or in a bracketed range, such as "Huge Files (More Than 1
    // GB)". A row left from the extension run, such as "TXT", would fail here.
    for (const QString& name : names) QVERIFY2(name.endsWith("Files") || name.endsWith(")"), qPrintable(name));

    // The bar of the largest category: outline, fill to its share, background after.
    const int huge = window.Row("Huge Files (More Than 1 GB)");
    QVERIFY(huge >= 0);
    const QImage bar = window.view->topLevelItem(huge)->data(4, Qt::DecorationRole).value<QPixmap>().toImage();
    QCOMPARE(bar.size(), QSize(118, 14));
    QCOMPARE(bar.pixelColor(0, 0), QColor("#80A0C0"));
    QCOMPARE(bar.pixelColor(116, 12), QColor("#80A0C0"));
    // The share of the total is scaled to 116 pixels and cut to a whole number. The category is
    // taken to hold 1073741824 bytes: were the total 2147483648, the share would be 0.5 and the
    // width 58, so pixel 58 is fill and pixel 59 background.
    const int width = static_cast<int>(1073741824.0 / static_cast<double>(m_tree.Input()->GetTotalSpace()) * 116);
    // Row 2 lies below the top outline. The two limits on red, under 0xE8 for the fill and over
    // 0xEE for the background, leave the exact shades open.
    QVERIFY2(bar.pixelColor(width, 2).red() < 0xE8, qPrintable(QString::number(width)));
    QVERIFY(bar.pixelColor(width + 1, 2).red() > 0xEE);
  }

  // 150 extensions: file-type icons on the first 100 rows at most, the
  // mode's picture on the others and on types without an icon.
  void fileTypeIconsOnTheFirstHundredRows() {
    // A theme of three generic icons, one colour each.
    QTemporaryDir theme;
    QVERIFY(QDir(theme.path()).mkpath("qvtest/16x16/mimetypes"));
    QFile index(theme.path() + "/qvtest/index.theme");
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=qvtest\nDirectories=16x16/mimetypes\n\n[16x16/mimetypes]\nSize=16\nType=Fixed\n");
    // Closing writes out the buffered text; the icon theme is read from disk later and needs the
    // whole index.
    index.close();
    const QMap<QString, QColor> generic = {
        {"text-x-generic", Qt::red}, {"image-x-generic", Qt::green}, {"audio-x-generic", Qt::blue}};
    for (auto it = generic.begin(); it != generic.end(); ++it) {
      QImage image(16, 16, QImage::Format_ARGB32);
      image.fill(it.value());
      QVERIFY(image.save(theme.path() + "/qvtest/16x16/mimetypes/" + it.key() + ".png"));
    }
    // Search paths and theme name hold for the whole process, so they are kept here and put back
    // once the rows are filled.
    const QStringList oldPaths = QIcon::themeSearchPaths();
    const QString oldTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({theme.path()});
    QIcon::setThemeName("qvtest");

    // Rows sort by space: file i is row i. Types with icons come first and last.
    struct Known {
      const char* ext;
      const char* icon;
    };
    const Known first[] = {{"txt", "text-x-generic"}, {"png", "image-x-generic"}, {"mp3", "audio-x-generic"},
                           {"jpg", "image-x-generic"}, {"wav", "audio-x-generic"}};
    // These types are known too, but they land on rows 145 to 149. Beyond the first hundred rows
    // they must show the mode's picture, which tells the row limit apart from a missing icon.
    const char* const last[] = {"c", "gif", "flac", "bmp", "h"};
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    KVX_SizeTree* input = nullptr;
    QVERIFY(report.AddTreeDir(report.GetSizeTree(), "/r", nullptr, 0x10, 0, 0, &input));
    for (int i = 0; i < 150; ++i) {
      // Gives 150 different extensions: row 0 is "txt", rows 5 to 144 are made-up ones from "x5"
      // to "x144", row 145 is "c" and row 149 is "h". Sizes fall from 1000000 to 999851, which
      // fixes the order.
      const QString ext = i < 5 ? first[i].ext : i >= 145 ? last[i - 145] : QString("x%1").arg(i);
      QVERIFY(report.AddTreeFile(input, QString("f%1.%2").arg(i).arg(ext).toUtf8().constData(), 1000000 - i,
                                 nullptr, 0x20, 0, 0));
    }
    report.UpdateTotals();
    Window window(&report, nullptr);
    QVERIFY(window.dialog.UpdateDialog());
    QVERIFY(window.Shown());
    QIcon::setThemeSearchPaths(oldPaths);
    QIcon::setThemeName(oldTheme);

    QCOMPARE(window.view->topLevelItemCount(), 150);
    auto colour = [&](int row) {
      // Each theme icon is one flat colour, so its centre pixel is enough to identify it. The
      // colours are read after the old theme is back, so the rows have to keep the pictures they
      // were given.
      const QImage image = window.view->topLevelItem(row)->icon(0).pixmap(16, 16).toImage();
      return image.pixelColor(8, 8).name();
    };
    const QString modeColour = QIcon(":/images/filter_all_16px.png").pixmap(16, 16).toImage().pixelColor(8, 8).name();
    for (int row = 0; row < 150; ++row) {
      const QString want = row < 5 ? generic[first[row].icon].name() : modeColour;
      const QString got = colour(row);
      QVERIFY2(got == want, qPrintable(QString("row %1 %2: %3").arg(row).arg(window.Record(row)->name).arg(got)));
    }
  }

  // Files of no space give empty bars; a folder without files is not
  // classified again on a mode change.
  void foldersWithoutSpaceOrFiles() {
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    KVX_SizeTree* input = nullptr;
    KVX_SizeTree* empty = nullptr;
    QVERIFY(report.AddTreeDir(report.GetSizeTree(), "/r", nullptr, 0x10, 0, 0, &input));
    QVERIFY(report.AddTreeDir(input, "empty", nullptr, 0x10, 0, 0, &empty));
    QVERIFY(report.AddTreeDir(input, "void", nullptr, 0x10, 0, 0, nullptr));
    QVERIFY(report.AddTreeFile(input, "a.txt", 0, nullptr, 0x20, 0, 0));
    QVERIFY(report.AddTreeFile(input, "b.log", 0, nullptr, 0x20, 0, 0));
    report.UpdateTotals();
    {
      // This window lives in a block of its own so that it is gone before the files it shows are
      // deleted from the report.
      Window window(&report, nullptr);
      QVERIFY(window.dialog.UpdateDialog());
      QVERIFY(window.Shown());
      QCOMPARE(window.view->topLevelItemCount(), 2);
      for (int row = 0; row < 2; ++row) {
        const QImage bar = window.view->topLevelItem(row)->data(4, Qt::DecorationRole).value<QPixmap>().toImage();
        QCOMPARE(bar.pixelColor(0, 0), QColor("#80A0C0"));
        // With a total of 0 bytes a share would be zero divided by zero; the bar has to come out
        // as background right behind its outline.
        for (int x = 1; x < 20; ++x) QVERIFY2(bar.pixelColor(x, 2).red() > 0xEE, qPrintable(QString::number(x)));
      }
    }
    // The files go; the folder keeps its two empty folders.
    QVERIFY(input->DeleteItem("a.txt"));
    QVERIFY(input->DeleteItem("b.log"));
    // The totals are computed on request, so after the deletions they are brought up to date
    // before the window reads them.
    report.UpdateTotals();
    QCOMPARE(input->GetTotalFiles(), 0u);
    Window window(&report, nullptr);
    QVERIFY(window.dialog.UpdateDialog());
    QVERIFY(window.Shown());
    window.mode->setCurrentIndex(1);
    // The first display of an empty folder still runs to 100, but the mode change starts nothing:
    // the text stays idle and the bar drops back to 0.
    QCOMPARE(window.status->GetText(), QString("File Categories"));
    QCOMPARE(window.progress->value(), 0);
    QCOMPARE(window.view->topLevelItemCount(), 0);
  }

  // Escape clears the selection, or the filter when one is applied; the
  // other keys move and select as in any list.
  void keysOfTheView() {
    Window window(m_tree.Report(), m_tree.CustomRules());
    QVERIFY(window.dialog.UpdateDialog());
    QVERIFY(window.Shown());
    // Down needs a second row to move to.
    QVERIFY(window.view->topLevelItemCount() >= 3);
    window.view->setCurrentItem(window.view->topLevelItem(0));
    window.Key(Qt::Key_Down);
    QCOMPARE(window.view->currentItem(), window.view->topLevelItem(1));
    window.Key(Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(window.view->selectedItems().size(), window.view->topLevelItemCount());
    // No filter is applied yet, so Escape empties the selection and leaves the rest alone.
    window.Key(Qt::Key_Escape);
    QCOMPARE(window.view->selectedItems().size(), 0);
    QVERIFY(!window.dialog.IsFilterActive());

    Apply(window, "TXT");
    QVERIFY(window.dialog.IsFilterActive());
    QVERIFY(window.clear->isEnabled());
    QCOMPARE(window.status->GetText(), QString("File Filter is Active"));
    // The status kind goes with the text: 0 for the idle title, 4 while categories are updated, 3
    // while a filter is active.
    QCOMPARE(window.status->GetStatusKind(), 3u);
    window.Key(Qt::Key_Escape);
    QVERIFY(!window.dialog.IsFilterActive());
    QVERIFY(!window.clear->isEnabled());
    QCOMPARE(window.status->GetText(), QString("File Categories"));
    QCOMPARE(window.view->selectedItems().size(), 0);
    // The mark in the record has to go with the filter, as it is kept apart from the selection in
    // the view.
    QCOMPARE(window.Record(window.Row("TXT"))->selected, 0);
    // The categories stay: nothing was classified again.
    QVERIFY(window.view->topLevelItemCount() >= 3);
  }

  void contextMenuEntries() {
    Window window(m_tree.Report(), m_tree.CustomRules());
    // Before the first display there is nothing to export or apply, so the top entries are off.
    QCOMPARE(window.Menu(), QStringList({"Export Reports ... (off)", "-", "Export Categories (off)",
                                         ". To HTML Report ...", ". To PDF Report ...", ". To Excel Report ...",
                                         ". To Text Report ...", ". To JSON Report ...", ". To CSV Report ...",
                                         ". To XML Report ...", ". -", ". To SQL Database ...",
                                         ". Copy To Clipboard", "-", "Apply Selected Filters ... (off)",
                                         "Clear Selected Filters (off)"}));
    QVERIFY(window.dialog.UpdateDialog());
    QVERIFY(window.Shown());
    Apply(window, "TXT");
    const QStringList filtered = window.Menu();
    QVERIFY2(filtered.contains("Export Reports ...") && filtered.contains("Apply Selected Filters ...") &&
                 filtered.contains("Clear Selected Filters") && !filtered.contains("Edit Custom Filters ..."),
             qPrintable(filtered.join(" | ")));

    // Changing the mode drops the filter at once, before the new categories arrive. Shown can be
    // used again for that reason.
    window.mode->setCurrentIndex(window.mode->findData(113u));
    QVERIFY(!window.dialog.IsFilterActive());
    QVERIFY(window.Shown());
    const QStringList custom = window.Menu();
    // The last four entries: the edit entry and its separator are added in the custom rules mode,
    // 113, and were absent in the extension mode above.
    QCOMPARE(custom.mid(custom.size() - 4), QStringList({"Apply Selected Filters ...", "Clear Selected Filters (off)",
                                                         "-", "Edit Custom Filters ..."}));
  }

  // Through the window, in every mode: each category applied as the filter
  // gives the folder its files and space; two categories give their sum.
  void everyCategoryFiltersTheFolder_data() {
    QTest::addColumn<uint32_t>("mode");
    for (uint32_t mode : QvClsFixture::kModes) QTest::newRow(QByteArray::number(mode).constData()) << mode;
  }

  void everyCategoryFiltersTheFolder() {
    QFETCH(uint32_t, mode);
    Window window(m_tree.Report(), m_tree.CustomRules());
    QVERIFY(window.dialog.UpdateDialog());
    QVERIFY(window.Shown());
    {
      GuiScript script;
      // The owners were recorded as numbers: their names are looked up once.
      if (mode == 103 && !m_tree.Report()->GetShowUsers()) script.ExpectDialog("KVX_ProgressDlgEx", QString(), LetRun);
      // The lookup of user names runs inside this call, so its progress window must be expected
      // beforehand and can be checked right after.
      window.mode->setCurrentIndex(window.mode->findData(mode));
      QVERIFY2(script.Ok(), qPrintable(script.Report()));
    }
    QVERIFY(window.Shown());
    KVX_SizeTree* folder = window.dialog.GetCurrentDir();
    const int rows = window.view->topLevelItemCount();
    QVERIFY(rows >= 1);
    // Checked for root alone, since giving files to another owner takes root's rights.
    if (mode == 103 && geteuid() == 0) QVERIFY(window.Row("root") >= 0 && window.Row("nobody") >= 0);

    for (int row = 0; row < rows; ++row) {
      const tagKVX_CLS_CATEGORY* record = window.Record(row);
      // The filter of the previous row is still active here. The new one has to replace it, or the
      // folder's totals would hold both categories.
      Apply(window, QString::fromUtf8(record->name));
      QVERIFY2(window.dialog.IsFilterActive(), record->name);
      const QString line("%1: %2 files, %3 bytes");
      // Name, files and bytes are joined into one line so that a failed comparison shows which
      // category it was and both of its numbers.
      QCOMPARE(line.arg(record->name).arg(folder->GetFilterFiles()).arg(folder->GetFilterSpace()),
               line.arg(record->name).arg(record->files).arg(record->space));
      QCOMPARE(record->selected, 1);
    }
    // The sum below holds only for categories without common files: a file in both would be
    // counted twice in the sum but once by the filter.
    if (rows < 2 || mode == 113 || mode == 115) return;  // custom lists and attributes may share files
    // Takes away the row selected by the last double-click, which would otherwise join the two
    // chosen here.
    window.view->clearSelection();
    window.view->topLevelItem(0)->setSelected(true);
    window.view->topLevelItem(1)->setSelected(true);
    Apply(window, QString());
    QCOMPARE(folder->GetFilterFiles(), window.Record(0)->files + window.Record(1)->files);
    QCOMPARE(folder->GetFilterSpace(), window.Record(0)->space + window.Record(1)->space);
  }

  // With no category selected nothing is applied and no window opens.
  void applyingNothingDoesNothing() {
    Window window(m_tree.Report(), m_tree.CustomRules());
    QVERIFY(window.dialog.UpdateDialog());
    QVERIFY(window.Shown());
    GuiScript script;
    // The result says only that the slot was found and called; that nothing was applied is shown
    // by the checks after it.
    QVERIFY(QMetaObject::invokeMethod(&window.dialog, "ClsSetFilters"));
    QVERIFY(!window.dialog.IsFilterActive());
    QCOMPARE(window.status->GetText(), QString("File Categories"));
  }

  // Editing the custom filters changes the caller's set and classifies
  // again with the lists left; Cancel changes nothing.
  void editingTheCustomFilters() {
    // The dialog changes the set it is given, so the test works on its own set, filled from the
    // fixture's, and the other tests keep their three lists.
    KVX_SearchRuleSet custom(nullptr);
    QVERIFY(custom.SetContent(m_tree.CustomRules()));
    Window window(m_tree.Report(), &custom);
    QVERIFY(window.dialog.UpdateDialog());
    window.mode->setCurrentIndex(window.mode->findData(113u));
    QVERIFY(window.Shown());
    QVERIFY(window.Row("Old Files") >= 0);

    GuiScript script;
    script.ExpectDialog("KVX_SearchRulesSetDlg", "Custom File Filters", [](QDialog&) {
      return KVX_DialogHandler::Reject;
    });
    QVERIFY(QMetaObject::invokeMethod(&window.dialog, "ClsEditFilters"));
    QCOMPARE(custom.Count(), 3u);
    QVERIFY(window.Row("Old Files") >= 0);

    // Selects the list, answers the confirmation and accepts the dialog. If the list or the button
    // is not found it rejects, which leaves the set as it was, and the check for the missing list
    // below then fails.
    script.ExpectDialog("KVX_SearchRulesSetDlg", "Custom File Filters", [&](QDialog& d) {
      auto* lists = d.findChild<QListWidget*>();
      const QList<QListWidgetItem*> found = lists->findItems("Old Files", Qt::MatchExactly);
      if (found.size() != 1) return KVX_DialogHandler::Reject;
      lists->setCurrentItem(found[0]);
      // Expected before the click, because the question is asked while click() is still running.
      script.ExpectBox("Confirm", QMessageBox::Yes);
      QToolButton* remove = nullptr;
      for (QToolButton* button : d.findChildren<QToolButton*>())
        if (button->text() == "Remove") remove = button;
      if (remove == nullptr) return KVX_DialogHandler::Reject;
      remove->click();
      return KVX_DialogHandler::Accept;
    });
    QVERIFY(QMetaObject::invokeMethod(&window.dialog, "ClsEditFilters"));
    QVERIFY2(script.Ok(), qPrintable(script.Report()));
    KVX_SearchRuleList* gone = nullptr;
    QVERIFY(!custom.GetItem("Old Files", &gone));
    QCOMPARE(custom.Count(), 2u);
    // Accepting starts a new classification straight away; the removed category is looked for
    // after it has been shown.
    QCOMPARE(window.status->GetText(), QString("Updating File Categories ..."));
    QVERIFY(window.Shown());
    QCOMPARE(window.Row("Old Files"), -1);
    QVERIFY(window.Row("Text Files") >= 0);
    // The new lists filter too.
    Apply(window, "Unknown Files");
    // Row and record are looked up afresh, as the edit had the categories built again.
    const tagKVX_CLS_CATEGORY* unknown = window.Record(window.Row("Unknown Files"));
    QCOMPARE(window.dialog.GetCurrentDir()->GetFilterFiles(), unknown->files);
  }
};

// Supplies a main function with a QApplication, which the widgets need.
QTEST_MAIN(TstResultsCategories)
#include "tst_results_categories.moc"
