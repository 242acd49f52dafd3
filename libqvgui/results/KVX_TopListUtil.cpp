#include "libqvgui/results/KVX_TopListUtil.h"

#include <QApplication>
#include <QClipboard>
#include <QObject>
#include <QTreeWidget>
#include <cstring>
#include <string>
#include <utility>
#include <strings.h>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Time.h"
#include "libqvcore/model/base/KVP_Product.h"
#include "libqvcore/model/config/KVP_Config.h"
#include "libqvcore/model/config/KVX_SizeConfigUser.h"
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
    size_t end = out.find_first_of(";}\r\n", at);
    out.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return out;
}

}  // namespace

void KVX_TopListSetupView(QTreeWidget* view) {
  view->setStyleSheet(KVX_SelectionStyleSheet());
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSortingEnabled(false);
  view->setItemsExpandable(false);
  view->setAllColumnsShowFocus(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setIconSize(QSize(82, 16));
}

double KVX_TopListShare(uint64_t part, uint64_t total) {
  return (part == 0 || total == 0) ? 0.0 : static_cast<double>(part) / static_cast<double>(total) * 100.0;
}

int KVX_TopListAskFileName(QWidget* parent, KVP_Config* config, const char* name, const char* extension, char* out,
                           size_t size) {
  char dir[4096] = {};
  if (!KVX_GetUserDir(dir, sizeof(dir))) KVX_GetSystemDisk(dir, sizeof(dir));
  char stamp[260] = {};
  KVX_GetDateTimeStringEx(stamp, sizeof(stamp), "-", "");
  const char* family = KVP_GetFamilyNameEx(config != nullptr ? config->GetProductType() : 0);
  const QString proposed = QString("%1/%2 %3 %4.%5")
                               .arg(QString::fromUtf8(dir), QString::fromUtf8(family != nullptr ? family : ""),
                                    QString::fromUtf8(name), QString::fromUtf8(stamp), QString::fromUtf8(extension));
  const QString answer = KVX_DialogRunner::GetSaveFileName(parent, "Save Report File", proposed,
                                                           QString("*.%1").arg(QString::fromUtf8(extension)));
  if (answer.isEmpty()) return 0;
  const QByteArray utf8 = answer.toUtf8();
  return KVX_NormalizePath(utf8.constData(), out, size, 1);
}

KVX_SqlTableExport* KVX_TopListOpenTable(QWidget* parent, KVX_SizeConfigUser* user, KVX_SqlManager* manager,
                                         const std::vector<KVX_SqlColumn>& columns) {
  if (user == nullptr || !user->GetEnableOdbc()) {
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Information, "Message",
                          "In order to enable database export, open the 'Options' dialog\nand specify a valid ODBC "
                          "data source, user name and password.");
    return nullptr;
  }
  char error[4096] = {};
  if (!manager->Connect(user->GetOdbcDataSource(), user->GetOdbcUser(), user->GetOdbcPassword(), error,
                        sizeof(error))) {
    QString text = "Unable to connect to the specified ODBC data source.";
    if (error[0] != 0) text += "\n" + QString::fromUtf8(BlankPasswords(error).c_str());
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Critical, "Error", text);
    return nullptr;
  }
  KVX_EntryDlg entry(parent, "Enter SQL Database Table Name", 0);
  entry.AddEntry("Database Table Name:", "", 130);
  char table[260] = {};
  if (KVX_DialogRunner::Run(entry) != 1 || !entry.GetData(0, table, sizeof(table)) || table[0] == 0) return nullptr;
  auto* exporter = new KVX_SqlTableExport(manager);
  if (!exporter->Open(table, columns)) {
    const KVX_SqlTableExport::Failure failure = exporter->GetFailure();
    delete exporter;
    if (failure == KVX_SqlTableExport::kBadName)
      KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Message", "Invalid SQL database table name.");
    else if (failure == KVX_SqlTableExport::kCreate)
      KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Critical, "Error", "Cannot create SQL database table.");
    else
      KVX_TopListReportSqlError(manager);
    return nullptr;
  }
  return exporter;
}

void KVX_TopListReportSqlError(KVX_SqlManager* manager) {
  KVX_REPORT(KVX_LEVEL_ERROR, "Error executing SQL statement: %s", BlankPasswords(manager->GetErrorText()).c_str());
}

void KVX_TopListToClipboard(QWidget* parent, const QString& text) {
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

KVX_TopListPoll::~KVX_TopListPoll() { Stop(); }

void KVX_TopListPoll::SetWidgets(KVX_StatusLabel* status, KVX_ProgressBar* progress,
                                 std::function<void(bool)> enable) {
  m_status = status;
  m_progress = progress;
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
  Stop();
  m_timer = m_window->startTimer(200);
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
  if (m_timer == -1 || timerId != m_timer) return kNotMine;
  const uint32_t status = worker->GetProcessStatus();
  if (status == 11) {
    m_status->SetStatusString(worker->GetRepStatus(), worker->GetStatusString());
    m_progress->SetProgress(worker->GetProgress());
    return kRunning;
  }
  Stop();
  if (status == 0) {
    // Failed: say why; the window lets the user choose a length again to retry.
    m_status->SetStatusString(5, worker->GetStatusString());
    m_progress->SetProgress(0);
    m_enable(true);
    return kFailed;
  }
  m_progress->SetProgress(100);
  return kDone;
}
