#pragma once
// The keyboard shortcuts page: one row per command that can have a key,
// keys captured in the portable text form the main window compares.
#include <QLineEdit>
#include <QString>

#include "libtrestleui/options/KVP_OptionsDlg.h"

class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;

// Takes one key press with its modifiers (Tab included) as a shortcut.
class QVG_EXPORT KVP_KeyEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit KVP_KeyEdit(QWidget* parent);
  // The key press as the main window reads it ("Ctrl+Shift+F5"); empty for a
  // modifier pressed alone.
  static QString KeyText(const QKeyEvent* event);

 signals:
  void KeyCaptured(const QString& key);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class QVG_EXPORT KVP_ShortcutsPage : public KVP_OptionsPage {
  Q_OBJECT
 public:
  explicit KVP_ShortcutsPage(QWidget* parent);
  void Fill(KVP_ConfigUser* user) override;
  // A key given to two commands is refused.
  QString Check(QWidget** focus) const override;
  void Update(KVP_ConfigUser* user) override;
  QTreeWidget* GetView() const { return m_view; }
  KVP_KeyEdit* GetKeyEdit() const { return m_key; }

 private slots:
  void CurrentChanged();
  void KeyCaptured(const QString& key);
  void ClearKey();

 private:
  QTreeWidget* m_view;
  KVP_KeyEdit* m_key;
};
