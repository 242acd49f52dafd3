/*
 * Gives top-list windows their shared parts: view setup, shares, a proposed report file name,
 * export of rows to an ODBC table, clipboard copy and the polling of a worker. The export
 * connects, asks for a table name and then writes and commits in one database step whose result
 * comes back in a shared Outcome. KVX_TopListPoll follows a KVX_SizeTopList by timer: SetWidgets
 * comes first, then CanStart and Begin, and the window passes its timer events to Poll until that
 * reports an end.
 */
#include "libqvgui/results/KVX_TopListUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QObject>
#include <QTreeWidget>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <strings.h>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_ReaderText.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/sql/KVX_SqlManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_EntryDlg.h"
#include "libqvcore/reports/KVX_SizeTopList.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_ProgressBar.h"
#include "libtrestleui/KVX_StatusLabel.h"

namespace {

// A driver message may echo the connection's attributes: every PWD= value
// goes before it is shown or logged.
std::string BlankPasswords(const char* text) {
  std::string out = text != nullptr ? text : "";
  size_t at = 0;
  while (at + 4 <= out.size()) {
    if (strncasecmp(out.c_str() + at, "PWD=", 4) != 0) {
      ++at;
      continue;
    }
    at += 4;
    // The value runs to the next semicolon, closing brace or line end, or to the end of the text,
    // and the key stays: "UID=joe;PWD=abc;DSN=x" becomes "UID=joe;PWD=;DSN=x". The search then
    // goes on from the delimiter.
    size_t end = out.find_first_of(";}\r\n", at);
    out.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return out;
}

}  // namespace

void KVX_TopListSetupView(QTreeWidget* view) {
  view->setStyleSheet(KVX_SelectionStyleSheet());
  view->setRootIsDecorated(false);
  // Qt takes the height of one row for all of them, which spares measuring long lists but requires
  // rows of equal height.
  view->setUniformRowHeights(true);
  // Rows stay in the order in which they are inserted.
  view->setSortingEnabled(false);
  view->setItemsExpandable(false);
  view->setAllColumnsShowFocus(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setIconSize(QSize(82, 16));
}

double KVX_TopListShare(uint64_t part, uint64_t total) {
  // A part of 50 in a total of 200 gives 25.0; a zero total gives 0.0 instead of a division by
  // zero.
  return (part == 0 || total == 0) ? 0.0 : static_cast<double>(part) / static_cast<double>(total) * 100.0;
}

int KVX_TopListAskFileName(QWidget* parent, KVP_Config* config, const char* name, const char* extension, char* out,
                           size_t size) {
  char dir[4096] = {};
  // The system disk is the fallback when the user directory cannot be had.
  if (!KVX_GetUserDir(dir, sizeof(dir))) KVX_GetSystemDisk(dir, sizeof(dir));
  char stamp[260] = {};
  KVX_GetDateTimeStringEx(stamp, sizeof(stamp), "-", "");
  const char* family = KVP_GetFamilyNameEx(config != nullptr ? config->GetProductType() : 0);
  // The extension is passed without its dot, which is added here and in the filter: "csv" gives
  // "*.csv". The multi-argument arg replaces all markers in one pass, so a "%1" inside a directory
  // name stays as it is.
  const QString proposed = QString("%1/%2 %3 %4.%5")
                               .arg(QString::fromUtf8(dir), QString::fromUtf8(family != nullptr ? family : ""),
                                    QString::fromUtf8(name), QString::fromUtf8(stamp), QString::fromUtf8(extension));
  const QString answer = KVX_DialogRunner::GetSaveFileName(parent, "Save Report File", proposed,
                                                           QString("*.%1").arg(QString::fromUtf8(extension)));
  // An empty answer means that the user cancelled; out is left untouched.
  if (answer.isEmpty()) return 0;
  const QByteArray utf8 = answer.toUtf8();
  return KVX_NormalizePath(utf8.constData(), out, size, 1);
}

// Returns 1 and sets count only when the rows were written and committed. The other ways out
// return 0 with count at 0, some of them without a message, as when the user leaves the table name
// empty.
int KVX_TopListExportRows(QWidget* parent, KVP_Config* config, KVX_SizeConfigUser* user, KVX_ConfigObj* options,
                          const std::vector<KVX_SqlColumn>& columns, KVX_TopListFillRows fill, uint64_t* count) {
  *count = 0;
  if (user == nullptr || !user->GetEnableOdbc()) {
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message",
                          "In order to enable database export, open the 'Options' dialog\nand specify a valid ODBC "
                          "data source, user name and password.");
    return 0;
  }
  const std::string source = user->GetOdbcDataSource();
  const std::string login = user->GetOdbcUser();
  const std::string password = user->GetOdbcPassword();
  auto manager = std::make_shared<KVX_SqlManager>(config, user, options);
  int connected = 0;
  std::string error;
  // If the wait ends in any way but kEnded, connected and error are not looked at and the export
  // stops quietly.
  if (KVX_DatabaseWait::Connect(parent, manager, "Connecting to the SQL database (ODBC data source " + source + ")",
                                source, login, password, &connected, &error) != KVX_DatabaseWait::kEnded)
    return 0;
  if (!connected) {
    QString text = "Unable to connect to the specified ODBC data source.";
    // The driver's text has its passwords blanked before it is made readable for the message box.
    if (!error.empty())
      text += "\n" + KVX_VisibleQText(QString::fromUtf8(KVX_ReaderWords(BlankPasswords(error.c_str()).c_str()).c_str()));
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Critical, "Error", text);
    return 0;
  }
  KVX_EntryDlg entry(parent, "Enter SQL Database Table Name", 0);
  entry.AddEntry("Database Table Name:", "", 130);
  char name[260] = {};
  // The name is asked for only once the connection stands, so nobody types one for a source that
  // cannot be reached.
  if (KVX_DialogRunner::Run(entry) != 1 || !entry.GetData(0, name, sizeof(name)) || name[0] == 0) return 0;
  const std::string table = name;
  // What the step found, read once it has ended.
  struct Outcome {
    KVX_SqlTableExport::Failure failure = KVX_SqlTableExport::kNone;
    std::string error;
    uint64_t rows = 0;
  };
  // The step holds copies and this shared outcome, and refers to no local variable of this
  // function. Keep it so when adding captures.
  auto outcome = std::make_shared<Outcome>();
  int stored = 0;
  if (KVX_DatabaseWait::Run(
          parent, manager,
          "Writing rows to the table " + table + " of the SQL database (ODBC data source " + source + ")",
          KVX_DatabaseWait::kStatement,
          [table, columns, fill, outcome](KVX_SqlManager& db, KVX_DatabaseWait::Step& step) {
            // Rows not committed roll back as the exporter goes, here.
            KVX_SqlTableExport exporter(&db);
            if (!exporter.Open(table.c_str(), columns)) {
              outcome->failure = exporter.GetFailure();
              // A failed Open always leaves a reason other than kNone, even if the exporter gave
              // none.
              if (outcome->failure == KVX_SqlTableExport::kNone) outcome->failure = KVX_SqlTableExport::kPrepare;
              outcome->error = db.GetErrorText();
              return 0;
            }
            // The order matters: fill writes the rows, TakeCommit must agree, and only then does
            // Finish run. If one of them fails, the later ones are not called and the exporter
            // goes without having finished.
            if (!fill(exporter, step) || !step.TakeCommit() || !exporter.Finish()) {
              outcome->error = db.GetErrorText();
              return 0;
            }
            outcome->rows = exporter.GetRowCount();
            return 1;
          },
          &stored) != KVX_DatabaseWait::kEnded)
    return 0;
  if (stored) {
    *count = outcome->rows;
    return 1;
  }
  // These two reasons have a fixed text for the user. Everything else, including a failed fill
  // that leaves the reason at kNone, is reported with the database's own words.
  if (outcome->failure == KVX_SqlTableExport::kBadName)
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Message", "Invalid SQL database table name.");
  else if (outcome->failure == KVX_SqlTableExport::kCreate)
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Critical, "Error", "Cannot create SQL database table.");
  else
    KVX_REPORT(KVX_LEVEL_ERROR, "Error executing SQL statement: %s", BlankPasswords(outcome->error.c_str()).c_str());
  return 0;
}

void KVX_TopListToClipboard(QWidget* parent, const QString& text) {
  // With nothing to copy, the clipboard keeps what it held before.
  if (text.isEmpty()) {
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Message", "No information to copy to the clipboard.");
    return;
  }
  QApplication::clipboard()->setText(text);
  KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message",
                        "Selected information copied to the clipboard.");
}

KVX_TopListPoll::KVX_TopListPoll(QObject* window, const char* className)
    : m_window(window), m_className(className) {}

// A running timer is killed through m_window, so the window must still exist at this point.
KVX_TopListPoll::~KVX_TopListPoll() { Stop(); }

void KVX_TopListPoll::SetWidgets(KVX_StatusLabel* status, KVX_ProgressBar* progress,
                                 std::function<void(bool)> enable) {
  m_status = status;
  m_progress = progress;
  // Begin and Poll call this without testing it, and an empty std::function would throw, so a
  // callable has to be given.
  m_enable = std::move(enable);
}

int KVX_TopListPoll::CanStart(KVX_SizeTopList* worker) {
  if (worker->GetProcessStatus() != 11) return 1;
  KVX_REPORT(KVX_LEVEL_ERROR, "%s::StartUpdate: already running", m_className);
  return 0;
}

int KVX_TopListPoll::Begin(const char* waitText) {
  m_enable(false);
  m_status->SetStatusString(4, waitText);
  // A timer left from an earlier run is killed first; otherwise its id would be overwritten and it
  // would keep firing.
  Stop();
  m_timer = m_window->startTimer(200);
  // Qt's startTimer returns 0 on failure, while this class marks "no timer" by -1, so the value is
  // converted.
  if (m_timer == 0) {
    m_timer = -1;
    KVX_REPORT(KVX_LEVEL_ERROR, "%s::StartUpdate: Cannot start update timer", m_className);
    return 0;
  }
  return 1;
}

void KVX_TopListPoll::Stop() {
  if (m_timer != -1) m_window->killTimer(m_timer);
  m_timer = -1;
}

KVX_TopListPoll::Step KVX_TopListPoll::Poll(int timerId, KVX_SizeTopList* worker) {
  // The window may have other timers, and their events have to pass through without touching the
  // widgets.
  if (m_timer == -1 || timerId != m_timer) return kNotMine;
  // Read once, so that all the branches below judge the same state even if the worker ends
  // meanwhile.
  const uint32_t status = worker->GetProcessStatus();
  if (status == 11) {
    m_status->SetStatusString(worker->GetRepStatus(), worker->GetStatusString());
    m_progress->SetProgress(worker->GetProgress());
    return kRunning;
  }
  // The timer goes before the end is reported, so an end is delivered once: readings of 11, 11 and
  // 1 give kRunning, kRunning and kDone, and a late event gives kNotMine.
  Stop();
  if (status == 0) {
    // Failed: say why; the window lets the user choose a length again to retry.
    m_status->SetStatusString(5, worker->GetStatusString());
    m_progress->SetProgress(0);
    m_enable(true);
    return kFailed;
  }
  m_progress->SetProgress(100);
  // Unlike after a failure, the controls are still disabled here; enabling them is left to the
  // caller.
  return kDone;
}
