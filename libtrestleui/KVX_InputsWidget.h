#pragma once
// The editor of a command's inputs: directories, disks, network shares
// (//host/share) and files, added by chooser or typed, removed by selection.
#include <QWidget>
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_ToolButton;
class QLabel;
class QLineEdit;
class QTreeWidget;

class QVG_EXPORT KVX_InputsWidget : public QWidget {
  Q_OBJECT
 public:
  // flags: 1 directories only (no file button).
  KVX_InputsWidget(QWidget* parent, KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options,
                   const char* title, uint32_t flags = 0);
  ~KVX_InputsWidget() override;

  // Shows inputs (item name = location, payload = 0 directory or 1 file).
  int FillWidget(const KVX_List<uint32_t>* inputs);
  // Replaces inputs with what the widget lists.
  int UpdateInputs(KVX_List<uint32_t>* inputs);
  // Counts what is listed: *dirs plain directories, *disks whole disks (mount
  // points), *shares network shares, *files files; servers gets one field per
  // share host. 0 when nothing is listed.
  int AnalyzeInputs(KVX_ConfigObj* servers, uint32_t* dirs, uint32_t* disks, uint32_t* shares, uint32_t* files);
  int GetInputCount() const;

  // Adds one input (kind 0 directory, 1 file); an input already listed or an
  // empty location is not added. 1 when added.
  int AddInput(const QString& location, uint32_t kind);
  int RemoveSelected();

  QTreeWidget* GetList() { return m_list; }
  QLineEdit* GetPathEdit() { return m_path; }

 signals:
  void InputsChanged();

 private:
  void AddTyped();
  QLabel* m_title = nullptr;
  QTreeWidget* m_list = nullptr;
  QLineEdit* m_path = nullptr;
  KVX_ToolButton* m_addDir = nullptr;
  KVX_ToolButton* m_addFile = nullptr;
  KVX_ToolButton* m_add = nullptr;
  KVX_ToolButton* m_remove = nullptr;
  uint32_t m_flags;
};
