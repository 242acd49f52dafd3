#pragma once
// The "General" page of the analysis options: how the report is built (title,
// depth, files per directory, sort order) and whether, how and where the
// server saves it when the analysis ends.
#include <QGridLayout>
#include <QString>
#include <cstdint>

#include "libqvgui/commands/KVX_SizeCommandTab.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_CheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QToolButton;

class KVX_SizeCommandTabG : public KVX_SizeCommandTab {
  Q_OBJECT

 public:
  KVX_SizeCommandTabG(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user);
  ~KVX_SizeCommandTabG() override;

  int FillTab(KVX_SizeCommand* command) override;
  int UpdateCommand(KVX_SizeCommand* command) override;
  // Refuses by name a text its record cannot keep (never cut).
  int Validate() override;

  // The report format items ("HTML" 0 ... "SQL" 4, code as user data); the
  // first count of them.
  static void AddFormatItems(QComboBox* combo, int count);
  // The fifteen report section items, code as user data.
  static void AddSectionItems(QComboBox* combo);
  // Makes the item whose user data is value current; an unknown value keeps
  // the current item.
  static void SelectByData(QComboBox* combo, uint32_t value);
  // Sets an index combo to value; a value without an item shows the first.
  static void SelectByIndex(QComboBox* combo, uint32_t value);
  // The user data of the current item (the first item's without a current
  // one), never negative.
  static uint32_t CurrentData(const QComboBox* combo);
  // The current index, 0 without a current item.
  static uint32_t CurrentIndex(const QComboBox* combo);
  // The look of the small browse and options buttons of the pages.
  static const QString& SmallButtonStyle();

  QLineEdit* GetTitleEdit() const { return m_title; }
  QSpinBox* GetLevelsBox() const { return m_levels; }
  QSpinBox* GetFilesBox() const { return m_files; }
  QComboBox* GetSortCombo() const { return m_sort; }
  KVX_CheckBox* GetSaveBox() const { return m_save; }
  QComboBox* GetFormatCombo() const { return m_format; }
  QComboBox* GetSectionsCombo() const { return m_sections; }
  QLineEdit* GetFileEdit() const { return m_file; }
  QToolButton* GetBrowseButton() const { return m_browse; }

 protected slots:
  void SaveReportClicked();
  void SaveReportFormatChanged(int index);
  void BrowseSaveReportFile();

 protected:
  QGridLayout m_layout;
  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  QLineEdit* m_title = nullptr;
  QSpinBox* m_levels = nullptr;
  QSpinBox* m_files = nullptr;
  QComboBox* m_sort = nullptr;
  KVX_CheckBox* m_save = nullptr;
  QComboBox* m_format = nullptr;
  QComboBox* m_sections = nullptr;
  QLineEdit* m_file = nullptr;
  QToolButton* m_browse = nullptr;
};
