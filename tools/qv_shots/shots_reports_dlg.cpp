// The reports browser over a sample index, as built and with its Analyze
// menu and the chart submenu open over it, and the filter value picker.
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <algorithm>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/report/KVX_SizeReportInfo.h"
#include "libtrestleui/KVX_ListDlg.h"
#include "qvconsole/reportsui/KVX_SizeReportsDlg.h"
#include "tools/qv_shots/shots.h"

namespace {

// A browser with a dozen reports of three hosts.
KVX_SizeReportsDlg* NewBrowser() {
  auto* dialog =
      new KVX_SizeReportsDlg(nullptr, nullptr, nullptr, nullptr, nullptr, "quorvl", nullptr, "fileserver.example.lan");
  const struct {
    const char* label;
    const char* host;
    const char* input;
    const char* title;
    uint32_t files;
    uint64_t gb;
  } kinds[] = {
      {"Home Folders", "fileserver", "/home", "Home Folders Usage", 812433, 214},
      {"Project Shares", "fileserver", "/srv/projects", "Project Shares", 2410876, 612},
      {"Build Cache", "buildhost", "/var/cache/build", "Build Host Cache", 96412, 41},
      {"Mail Spool", "mailhost", "/var/mail", "Disk Space Analysis Report", 35120, 18},
  };
  // Three days of four kinds give ids 0 to 11. The record and its list entry carry the same id,
  // which is why it is raised only in the last statement of the loop.
  uint32_t id = 0;
  for (int day = 0; day < 3; ++day)
    for (const auto& kind : kinds) {
      auto* record = new KVX_SizeReportInfo();
      record->SetReportId(id);
      record->SetLabel(kind.label);
      record->SetCommandName(kind.label);
      record->SetHostName(kind.host);
      record->SetInputDescription(kind.input);
      record->SetReportTitle(kind.title);
      // Each day adds 1200 files, so "Home Folders" goes from 812433 to 814833 on the last day.
      record->SetTotalFiles(kind.files + static_cast<uint32_t>(day) * 1200);
      // A shift by 28 is a quarter of a GiB per day: "Home Folders" has 214, 214.25 and 214.5 GiB.
      record->SetTotalSpace((kind.gb << 30) + (static_cast<uint64_t>(day) << 28));
      record->SetDate(QString("2026/12/%1").arg(10 + day).toLatin1().constData());
      // The middle day gets another time, so the time column is not the same in all rows.
      record->SetTime(day == 1 ? "14:30:00" : "02:00:00");
      dialog->GetReportIndex()->AddItemToTail(record, id++);
    }
  // The view is filled from the index, so this comes after the last record.
  dialog->FillReportsView();
  return dialog;
}

// A menu as it draws when open.
QPixmap MenuPicture(QMenu* menu, QAction* active) {
  // The menu is never opened, so nothing has styled or sized it yet. Polishing comes first because
  // the size hint depends on the style; grab then renders the widget without showing it.
  menu->ensurePolished();
  menu->resize(menu->sizeHint());
  // Marks the entry as highlighted; a null action leaves the menu without one.
  if (active != nullptr) menu->setActiveAction(active);
  return menu->grab();
}

}  // namespace

QV_SHOT(reports_dlg) { return NewBrowser(); }

QV_SHOT(reports_dlg_menu) {
  KVX_SizeReportsDlg* dialog = NewBrowser();
  // The size is fixed and the layout activated before the grab, so that the buttons already have
  // their final places. The position of the Analyze button is read later from the same layout.
  dialog->resize(980, 460);
  dialog->ensurePolished();
  dialog->layout()->activate();
  const QPixmap window = dialog->grab();
  // The button, and below it the menu entry, are found by their visible text. Both texts must
  // match the dialog's exactly, because the results are used without a null check.
  QToolButton* analyze = nullptr;
  for (QToolButton* button : dialog->findChildren<QToolButton*>())
    if (button->text() == "Analyze") analyze = button;
  QMenu* menu = analyze->menu();
  QAction* charts = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "View Disk Space Usage By") charts = action;
  const QPixmap menuPicture = MenuPicture(menu, charts);
  const QPixmap subPicture = MenuPicture(charts->menu(), nullptr);

  // The menu drops from the button's bottom-left corner, the submenu opens
  // beside the active entry; the picture grows to hold them.
  const QPoint at = analyze->mapTo(dialog, QPoint(0, analyze->height()));
  // The submenu overlaps the menu by 2 pixels and starts 4 above its entry. With a menu 200 wide
  // and the entry at 60, it lies at (198, 56) from the menu's corner.
  const QPoint subAt = at + QPoint(menuPicture.width() - 2, menu->actionGeometry(charts).top() - 4);
  // The submenu starts near the menu's right edge, so its own right edge decides the width; for
  // the height, either menu may reach lower.
  const int width = std::max(window.width(), subAt.x() + subPicture.width());
  const int height = std::max({window.height(), at.y() + menuPicture.height(), subAt.y() + subPicture.height()});
  QPixmap picture(width, height);
  // A new pixmap has undefined content, and the parts outside the window would show it.
  picture.fill(Qt::white);
  QPainter painter(&picture);
  // Later pictures cover earlier ones, so the order is window, menu, submenu.
  painter.drawPixmap(0, 0, window);
  painter.drawPixmap(at, menuPicture);
  painter.drawPixmap(subAt, subPicture);
  painter.end();
  // The pixmaps hold all that is needed from the dialog; analyze, menu and charts must not be used
  // after this.
  delete dialog;

  auto* label = new QLabel;
  label->setPixmap(picture);
  // The label takes the exact size of the picture, so it is neither cut nor padded.
  label->setFixedSize(picture.size());
  return label;
}

QV_SHOT(reports_dlg_picker) {
  auto* dialog = new KVX_ListDlg(nullptr, "Select Command Name", ":/images/profile_16px.png");
  // The picker is filled directly, without a browser behind it. The field names are the labels of
  // NewBrowser's four kinds, each with a 32-bit number.
  KVX_ConfigObj values("FilterValues");
  values.AddField("Project Shares", static_cast<uint32_t>(12), 0);
  values.AddField("Home Folders", static_cast<uint32_t>(12), 0);
  values.AddField("Build Cache", static_cast<uint32_t>(4), 0);
  values.AddField("Mail Spool", static_cast<uint32_t>(1), 0);
  dialog->UpdateDialog(&values);
  return dialog;
}
