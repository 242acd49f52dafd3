/*
 * Lets the user pick a result view and a kind of search, and edit the list of hosts to search. The
 * constructor builds the widgets and calls SetData, which sets the radio buttons and loads the
 * remembered hosts; GetData reads the buttons back. On accept, GetHostList splits the text,
 * KVX_IsNetHostName checks the entries, and a list that passes is stored in the profile's
 * configuration and given to the manager before the dialog closes. Cancel skips all of this, so an
 * edited list is dropped.
 */
#include "libtrestleui/net/KVX_NetEnumModeDlg.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/net/KVX_NetEnum.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"
#include "libtrestle/net/KVX_NetEnumManager.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_StatusLabel.h"
#include "libtrestleui/KVX_ToolButton.h"

namespace {
// These two names are the stored form of the list: LoadHostList looks for what SaveHostList wrote,
// so after a change of either, lists saved earlier are no longer found.
constexpr const char* kConfigName = "NetEnum";
constexpr const char* kHostField = "Host";
}  // namespace

KVX_NetEnumModeDlg::KVX_NetEnumModeDlg(QWidget* parent, KVX_SizeConfigUser* profile, KVX_NetEnumManager* manager)
    : QDialog(parent), m_profile(profile), m_manager(manager) {
  setWindowTitle("Search Network Servers");
  setMinimumSize(440, 380);
  resize(440, 380);
  auto* layout = new QVBoxLayout(this);
  auto* status = new KVX_StatusLabel(this);
  status->setFixedHeight(48);
  status->SetStatusString(3, "Network Servers and NAS Storage Devices");
  layout->addWidget(status);

  auto* view = new QGroupBox("View", this);
  auto* viewLayout = new QVBoxLayout(view);
  m_shares = new QRadioButton("Network Shares", view);
  m_servers = new QRadioButton("Network Servers", view);
  m_shares->setObjectName("shares");
  m_servers->setObjectName("servers");
  viewLayout->addWidget(m_shares);
  viewLayout->addWidget(m_servers);
  // Each pair of radio buttons is exclusive within its own group, so the view and the search are
  // chosen independently.
  auto* views = new QButtonGroup(this);
  views->addButton(m_shares);
  views->addButton(m_servers);
  layout->addWidget(view);

  auto* search = new QGroupBox("Search", this);
  auto* searchLayout = new QVBoxLayout(search);
  m_browse = new QRadioButton("Browse the Local Network", search);
  m_hosts = new QRadioButton("Search These Hosts", search);
  m_browse->setObjectName("browse");
  m_hosts->setObjectName("searchHosts");
  m_hostList = new QPlainTextEdit(search);
  m_hostList->setObjectName("hosts");
  m_hostList->setPlaceholderText("One host name or address a line (host or host:port)");
  // Tab moves on to the next field instead of being typed into the list.
  m_hostList->setTabChangesFocus(true);
  searchLayout->addWidget(m_browse);
  searchLayout->addWidget(m_hosts);
  searchLayout->addWidget(m_hostList);
  auto* modes = new QButtonGroup(this);
  modes->addButton(m_browse);
  modes->addButton(m_hosts);
  // One button's signal is enough: the pair is exclusive, so a change of search toggles this
  // button too.
  connect(m_browse, &QRadioButton::toggled, this, &KVX_NetEnumModeDlg::ModeChanged);
  layout->addWidget(search, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* start = new KVX_ToolButton(this, 68, "Search");
  start->setObjectName("search");
  start->SetIcon(":/images/search_16px.png");
  auto* cancel = new KVX_ToolButton(this, 68, "Cancel");
  cancel->setObjectName("cancel");
  connect(start, &QToolButton::clicked, this, &KVX_NetEnumModeDlg::accept);
  connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
  row->addWidget(start);
  row->addWidget(cancel);
  layout->addLayout(row);
  // Runs after the widgets exist, since it sets the radio buttons and the host text.
  SetData(KVX_NETENUM_VIEW_SHARES, KVX_NETENUM_BROWSE);
  start->setFocus();
}

KVX_NetEnumModeDlg::~KVX_NetEnumModeDlg() = default;

// A kind other than shares selects servers, and a mode other than hosts selects browsing. The text
// is replaced by the stored list, so calling this again discards what was typed; without a profile
// the list becomes empty.
void KVX_NetEnumModeDlg::SetData(uint32_t kind, uint32_t mode) {
  (kind == KVX_NETENUM_VIEW_SHARES ? m_shares : m_servers)->setChecked(true);
  (mode == KVX_NETENUM_HOSTS ? m_hosts : m_browse)->setChecked(true);
  QStringList lines;
  if (m_profile != nullptr)
    for (const std::string& host : LoadHostList(m_profile->GetCustomConfigs())) lines << QString::fromStdString(host);
  m_hostList->setPlainText(lines.join('\n'));
  // A button that was already checked emits no toggled signal, so the list's enabled state is set
  // here as well.
  ModeChanged();
}

// Either pointer may be null when the caller wants only the other value.
void KVX_NetEnumModeDlg::GetData(uint32_t* kind, uint32_t* mode) const {
  if (kind != nullptr) *kind = m_shares->isChecked() ? KVX_NETENUM_VIEW_SHARES : KVX_NETENUM_VIEW_SERVERS;
  if (mode != nullptr) *mode = m_hosts->isChecked() ? KVX_NETENUM_HOSTS : KVX_NETENUM_BROWSE;
}

// Disabling the list keeps its text, which accept still reads when browsing.
void KVX_NetEnumModeDlg::ModeChanged() { m_hostList->setEnabled(m_hosts->isChecked()); }

std::vector<std::string> KVX_NetEnumModeDlg::GetHostList() const {
  std::vector<std::string> hosts;
  static const QRegularExpression separators("[\\s,;]+");
  // "nas1, nas2;nas1" gives nas1 and nas2, in the order of first entry. The comparison is exact,
  // so NAS1 and nas1 would both stay.
  for (const QString& word : m_hostList->toPlainText().split(separators, Qt::SkipEmptyParts)) {
    const std::string host = word.toStdString();
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  return hosts;
}

std::vector<std::string> KVX_NetEnumModeDlg::LoadHostList(KVX_ConfigObj* customConfigs) {
  std::vector<std::string> hosts;
  KVX_ConfigObj* saved = nullptr;
  // A profile that has no such configuration yet gives an empty list, not an error.
  if (customConfigs == nullptr || !customConfigs->GetConfigObj(kConfigName, &saved) || saved == nullptr) return hosts;
  for (uint32_t i = 0; i < saved->GetFieldCount(); ++i) {
    KVX_Field* field = nullptr;
    // Each host is a field of its own under the same name, so the fields are walked by index;
    // those with another name are passed over.
    if (!saved->GetFieldByIndex(i, &field) || field == nullptr || strcmp(field->GetName(), kHostField) != 0) continue;
    const std::string host = field->GetValue();
    if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  return hosts;
}

int KVX_NetEnumModeDlg::SaveHostList(KVX_ConfigObj* customConfigs, const std::vector<std::string>& hosts) {
  KVX_ConfigObj* saved = nullptr;
  if (customConfigs == nullptr) return 0;
  if (!customConfigs->GetConfigObj(kConfigName, &saved) || saved == nullptr) {
    // The configuration is created on the first save.
    saved = customConfigs->AddConfigObj(kConfigName);
    if (saved == nullptr) return 0;
  }
  // Cleared first, so the new list replaces the stored one instead of being added to it.
  saved->Clear();
  for (const std::string& host : hosts)
    if (!saved->AddField(kHostField, host.c_str(), 0)) return 0;
  return 1;
}

void KVX_NetEnumModeDlg::accept() {
  const std::vector<std::string> hosts = GetHostList();
  // Only a search of hosts insists on a usable list. Each early return leaves the dialog open with
  // the text as typed, so that it can be corrected.
  if (m_hosts->isChecked()) {
    if (hosts.empty()) {
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Information, "Message",
                            "Enter one or more host names or addresses to search.");
      return;
    }
    for (const std::string& host : hosts) {
      if (!KVX_IsNetHostName(host.c_str())) {
        KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning",
                              QString("Invalid host name or address - %1").arg(QString::fromStdString(host)));
        return;
      }
    }
  }
  // The list is remembered (and a valid one handed on) whichever search runs.
  bool valid = true;
  // For browsing this is the only check: a list with a bad entry is neither stored nor handed on,
  // but the dialog still closes. An empty list counts as valid, so emptying the text also empties
  // the remembered list.
  for (const std::string& host : hosts) valid = valid && KVX_IsNetHostName(host.c_str());
  if (valid) {
    if (m_profile != nullptr) SaveHostList(m_profile->GetCustomConfigs(), hosts);
    if (m_manager != nullptr) m_manager->SetHostList(hosts);
  }
  QDialog::accept();
}
