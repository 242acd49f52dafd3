#pragma once
// How disk space or file count split over the file owners of a set of
// stored reports: the hosts chart with a users list above the hosts. The
// hosts list decides whose reports count, the users list who is charted.
#include "qvconsole/reportsui/KVX_SizeHostsDlg.h"

class KVX_SizeReportUser;
class KVX_SizeUsersDlg;

class KVX_SizeUsersView : public QTreeWidget {
  Q_OBJECT

 public:
  KVX_SizeUsersView(KVX_SizeUsersDlg* dialog, QWidget* parent);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KVX_SizeUsersDlg* m_dialog;
};

class KVX_SizeUsersDlg : public KVX_SizeHostsDlg {
  Q_OBJECT

 public:
  KVX_SizeUsersDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* userConfig, KVX_SizeReportView* view);
  ~KVX_SizeUsersDlg() override;

  void FillUsersView();
  void FillChartData() override;
  // Sets the chosen rows' (all rows' with all) users to select. 1.
  int SelectUserItems(int select, int all);
  void ShowUsersMenu(QContextMenuEvent* event);

 public slots:
  void UserClicked(QTreeWidgetItem* item, int column);
  void UserSelected(QTreeWidgetItem* item, int column);
  void SelectUsers();
  void UnselectUsers();
  void SelectAllUsers();
  void UnselectAllUsers();
  void SetUserDisplayName();

 protected:
  void FillLists() override;
  int WriteReport(const char* path) override;

 private:
  KVX_SizeReportUser* FindUser(QTreeWidgetItem* row);
  void ToggleUser(QTreeWidgetItem* row);

  KVX_SizeUsersView* m_users = nullptr;
};
