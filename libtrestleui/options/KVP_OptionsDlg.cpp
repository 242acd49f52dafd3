/*
 * Puts the option pages in a stack beside a list and moves settings between them and the lent
 * user: FillDialog has the pages read from it, UpdateConfig has them write to it. The constructor
 * keeps only the pages whose bit is in the mask, and the other methods work on what is left in
 * m_pages, so GetPage can return null. OK closes the dialog only when CheckPages passes. Nothing
 * is stored at that point; the opener calls UpdateConfig for that.
 */
#include "libtrestleui/options/KVP_OptionsDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVP_ConfigUser.h"
#include "libqvmodel/config/KVX_SettingRules.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/options/KVP_OptionsPages.h"
#include "libtrestleui/options/KVP_ShortcutsPage.h"
#include "libtrestleui/options/KVP_UsersPage.h"

// The bit is the page's identity: the constructor's mask, GetPage and ShowPage all go by it.
KVP_OptionsPage::KVP_OptionsPage(QWidget* parent, uint32_t bit, const QString& title, const QString& icon)
    : QWidget(parent), m_bit(bit), m_title(title), m_icon(icon) {}

KVP_OptionsDlg::KVP_OptionsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                               uint32_t pages, uint32_t clientUserId)
    : QDialog(parent), m_config(config), m_user(user), m_options(options), m_clientUserId(clientUserId), m_pagesMask(pages) {
  setWindowTitle("Options");
  setModal(true);
  m_list = new QListWidget(this);
  m_list->setObjectName("pages");
  m_list->setIconSize(QSize(16, 16));
  m_list->setFixedWidth(180);
  m_stack = new QStackedWidget(this);

  // The order here is the order in the list. Every page is built first, because the page itself
  // knows its bit, and those not asked for are deleted again.
  QList<KVP_OptionsPage*> all = {new KVP_GeneralPage(m_stack),  new KVP_LogsPage(m_stack),
                                 new KVP_EmailPage(m_stack),    new KVP_DatabasePage(m_stack),
                                 new KVP_ServerPage(m_stack),   new KVP_WebPage(m_stack),
                                 new KVP_AdvancedPage(m_stack), new KVP_ShortcutsPage(m_stack),
                                 new KVP_UsersPage(m_stack, clientUserId)};
  for (KVP_OptionsPage* page : all) {
    if ((pages & page->GetBit()) == 0) {
      // Deleting the page also takes it off its parent m_stack, so nothing is left behind there.
      delete page;
      continue;
    }
    // m_pages, the stack and the list grow together, so one index means the same page in all
    // three. If the second of three pages is masked out, the third gets index 1 everywhere. The
    // connection below and ShowPage rely on this.
    m_pages << page;
    m_stack->addWidget(page);
    auto* entry = new QListWidgetItem(QIcon(page->GetIcon()), page->GetTitle(), m_list);
    entry->setData(Qt::UserRole, page->GetBit());
  }
  connect(m_list, &QListWidget::currentRowChanged, m_stack, &QStackedWidget::setCurrentIndex);
  if (!m_pages.isEmpty()) m_list->setCurrentRow(0);

  auto* body = new QHBoxLayout();
  body->addWidget(m_list);
  body->addWidget(m_stack, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &KVP_OptionsDlg::Accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(720, 500);
}

KVP_OptionsDlg::~KVP_OptionsDlg() = default;

KVP_OptionsPage* KVP_OptionsDlg::GetPage(uint32_t bit) const {
  for (KVP_OptionsPage* page : m_pages)
    if (page->GetBit() == bit) return page;
  return nullptr;
}

// A bit whose page was left out matches nothing and keeps the current page.
void KVP_OptionsDlg::ShowPage(uint32_t bit) {
  for (int i = 0; i < m_pages.size(); ++i)
    if (m_pages[i]->GetBit() == bit) m_list->setCurrentRow(i);
}

// The cast gives null when the email page was left out, and the test is then dropped.
void KVP_OptionsDlg::SetEmailTest(std::function<void(QWidget* parent)> test) {
  if (auto* page = dynamic_cast<KVP_EmailPage*>(GetPage(KVP_OPTIONS_PAGE_EMAIL)); page != nullptr)
    page->SetTest(std::move(test));
}

int KVP_OptionsDlg::FillDialog() {
  if (m_user == nullptr) return 0;
  for (KVP_OptionsPage* page : m_pages) page->Fill(m_user);
  return 1;
}

// Stops at the first page that objects. That page is shown before the message, so the user sees
// what it is about, and the focus is set after it, because the message box takes the focus while
// it is open.
int KVP_OptionsDlg::CheckPages() {
  for (KVP_OptionsPage* page : m_pages) {
    QWidget* focus = nullptr;
    const QString message = page->Check(&focus);
    if (message.isEmpty()) continue;
    ShowPage(page->GetBit());
    KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", message);
    if (focus != nullptr) focus->setFocus();
    return 0;
  }
  // One port cannot serve both: the server would start without its web
  // interface.
  auto* server = dynamic_cast<KVP_ServerPage*>(GetPage(KVP_OPTIONS_PAGE_SERVER));
  auto* web = dynamic_cast<KVP_WebPage*>(GetPage(KVP_OPTIONS_PAGE_WEB));
  // The ports are compared only when both pages are present.
  if (server != nullptr && web != nullptr && m_config != nullptr) {
    // A page port of 0 is replaced by the one in the configuration. If the server page gives 0,
    // the configured control port is 8080 and the web page says 8080, both come out as 8080 and
    // the check fails.
    const uint16_t control = server->GetPort() != 0 ? server->GetPort() : m_config->GetControlPort();
    const uint16_t webPort = web->GetPort() != 0 ? web->GetPort() : m_config->GetWebAccessPort();
    if (control == webPort) {
      ShowPage(KVP_OPTIONS_PAGE_SERVER);
      KVX_DialogRunner::Ask(this, KVX_DialogRunner::Warning, "Warning", QString::fromStdString(KVX_SamePortsText(control)));
      server->GetPortEdit()->setFocus();
      return 0;
    }
  }
  return 1;
}

// Stands between the OK button and QDialog's accept, so a failed check keeps the dialog open with
// the entries intact.
void KVP_OptionsDlg::Accept() {
  if (CheckPages()) accept();
}

// All pages are checked before the first one writes, so a bad entry on a later page cannot leave
// the user half updated. Since CheckPages runs again, its message can appear here too.
int KVP_OptionsDlg::UpdateConfig() {
  if (m_user == nullptr || !CheckPages()) return 0;
  for (KVP_OptionsPage* page : m_pages) page->Update(m_user);
  return 1;
}
