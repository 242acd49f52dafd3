#pragma once
// Properties of one file, directory or symbolic link, read without following
// a link: type, size, size on disk, owner, group, permissions, link target,
// creation, modification and access times, and for a directory the number of
// entries directly in it.
#include <QDialog>
#include <QString>
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_StatusLabel;
class QTreeWidget;

class QVG_EXPORT KVX_FilePropDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  KVX_FilePropDlg(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_FilePropDlg() override;

  // Reads the properties of path (kind: 0 file, 1 directory, as the caller
  // believes; what is on the disk decides). 0 when it cannot be read: the
  // caller shows nothing.
  int Init(const char* path, uint32_t kind);

  // The value shown beside a property label ("Size", "Owner" ...); empty when
  // the row is not shown.
  QString GetValue(const QString& label) const;
  QTreeWidget* GetView() { return m_view; }

 private:
  void AddRow(const char* icon, const QString& label, const QString& value);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  KVX_StatusLabel* m_statusLabel = nullptr;
  QTreeWidget* m_view = nullptr;
};
