#pragma once
// How to search the network: the result view ("Network Shares", kind 0, or
// "Network Servers", kind 1) and the search ("Browse the Local Network",
// mode 0, or "Search These Hosts", mode 1, over a list of host names or
// addresses, "host" or "host:port"). The host list is kept in the client
// profile's custom configuration "NetEnum" (its owner saves the profile)
// and handed to the enumeration manager when the dialog is accepted.
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ConfigObj;
class KVX_NetEnumManager;
class KVX_SizeConfigUser;
class QPlainTextEdit;
class QRadioButton;

// Result view.
constexpr uint32_t KVX_NETENUM_VIEW_SHARES = 0;
constexpr uint32_t KVX_NETENUM_VIEW_SERVERS = 1;

class QVG_EXPORT KVX_NetEnumModeDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // profile (the client profile) and manager are lent; either may be null.
  KVX_NetEnumModeDlg(QWidget* parent, KVX_SizeConfigUser* profile, KVX_NetEnumManager* manager = nullptr);
  ~KVX_NetEnumModeDlg() override;

  // Shows kind and mode, and the remembered host list.
  void SetData(uint32_t kind, uint32_t mode);
  void GetData(uint32_t* kind, uint32_t* mode) const;
  // The host list as entered (one a line; blanks, commas and semicolons
  // also separate), without repeats.
  std::vector<std::string> GetHostList() const;

  // Hosts of the "NetEnum" configuration below customConfigs.
  static std::vector<std::string> LoadHostList(KVX_ConfigObj* customConfigs);
  static int SaveHostList(KVX_ConfigObj* customConfigs, const std::vector<std::string>& hosts);

 public slots:
  // Checks the host list (mode 1), remembers it, hands it to the manager
  // and accepts.
  void accept() override;

 private:
  void ModeChanged();

  KVX_SizeConfigUser* m_profile;
  KVX_NetEnumManager* m_manager;
  QRadioButton* m_shares = nullptr;
  QRadioButton* m_servers = nullptr;
  QRadioButton* m_browse = nullptr;
  QRadioButton* m_hosts = nullptr;
  QPlainTextEdit* m_hostList = nullptr;
};
