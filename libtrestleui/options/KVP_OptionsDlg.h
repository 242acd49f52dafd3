#pragma once
// The options dialog over a server's user configuration: one page per bit of
// the pages mask, each editing part of what the configuration's owner saves
// with the parts 0x8423 (general, logs, e-mail and database, server and its
// shortcuts and advanced options, users).
//
// FillDialog shows the configuration; nothing is written until UpdateConfig,
// which writes every shown page, or nothing when a page holds invalid input.
// OK refuses invalid input on its page with a message and keeps the dialog
// open.
//
// Secrets (e-mail, database and server account passwords, user passwords)
// are never shown: a set one reads "(set)" and stays as it is unless a new
// one is typed.
#include <QDialog>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class QListWidget;
class QStackedWidget;

// The pages and their bits in the pages mask (4095 all of them, 3071 all but
// the users).
constexpr uint32_t KVP_OPTIONS_PAGE_GENERAL = 0x1;    // reports folder, disk space thresholds
constexpr uint32_t KVP_OPTIONS_PAGE_LOGS = 0x2;       // logs and notifications
constexpr uint32_t KVP_OPTIONS_PAGE_EMAIL = 0x4;      // SMTP server, with the server's test
constexpr uint32_t KVP_OPTIONS_PAGE_DATABASE = 0x8;   // the report database (ODBC)
constexpr uint32_t KVP_OPTIONS_PAGE_SERVER = 0x10;    // control port, logons, server account
constexpr uint32_t KVP_OPTIONS_PAGE_WEB = 0x20;       // web server and its port
constexpr uint32_t KVP_OPTIONS_PAGE_ADVANCED = 0x40;  // the advanced options
constexpr uint32_t KVP_OPTIONS_PAGE_SHORTCUTS = 0x80; // keyboard shortcuts
// 0x100, 0x200 and 0x800 name no page.
constexpr uint32_t KVP_OPTIONS_PAGE_USERS = 0x400;    // server users and their permissions
constexpr uint32_t KVP_OPTIONS_PAGES_ALL = 4095;

// One page: shows, checks and writes its part of the configuration.
class QVG_EXPORT KVP_OptionsPage : public QWidget {
  Q_OBJECT
 public:
  KVP_OptionsPage(QWidget* parent, uint32_t bit, const QString& title, const QString& icon);
  uint32_t GetBit() const { return m_bit; }
  const QString& GetTitle() const { return m_title; }
  const QString& GetIcon() const { return m_icon; }

  virtual void Fill(KVP_ConfigUser* user) = 0;
  // Empty when the page can be written; else why not, with *focus the field
  // to correct (may stay null).
  virtual QString Check(QWidget** focus) const = 0;
  virtual void Update(KVP_ConfigUser* user) = 0;

 private:
  uint32_t m_bit;
  QString m_title;
  QString m_icon;
};

class QVG_EXPORT KVP_OptionsDlg : public QDialog, public KVX_Object {
  Q_OBJECT
 public:
  // config, user and options are borrowed; pages is the mask above;
  // clientUserId the account the caller is logged in as (it cannot delete
  // itself), all bits set when none.
  KVP_OptionsDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options, uint32_t pages,
                 uint32_t clientUserId);
  ~KVP_OptionsDlg() override;

  // Shows the configuration on every page; 0 without one.
  int FillDialog();
  // Writes every page into the configuration; 0, writing nothing, when a
  // page holds invalid input (that page then shows with the message).
  int UpdateConfig();

  // The e-mail page's "Test" button calls it (the server tests the settings
  // it has saved); without one the button is hidden.
  void SetEmailTest(std::function<void(QWidget* parent)> test);

  // The pages in order; the one of a bit (null when not shown); makes the
  // page of bit current.
  const QList<KVP_OptionsPage*>& GetPages() const { return m_pages; }
  KVP_OptionsPage* GetPage(uint32_t bit) const;
  void ShowPage(uint32_t bit);
  KVP_Config* GetProductConfig() const { return m_config; }
  KVX_ConfigObj* GetOptions() const { return m_options; }
  uint32_t GetClientUserId() const { return m_clientUserId; }
  uint32_t GetPagesMask() const { return m_pagesMask; }

 private slots:
  void Accept();

 private:
  // 1 when every page is valid; else the first invalid page is shown with
  // its message.
  int CheckPages();

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  uint32_t m_clientUserId;
  uint32_t m_pagesMask;
  QList<KVP_OptionsPage*> m_pages;
  QListWidget* m_list = nullptr;
  QStackedWidget* m_stack = nullptr;
};
