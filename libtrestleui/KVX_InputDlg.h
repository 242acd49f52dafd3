#pragma once
// A one-line entry for a path or a text. Mode 1 asks for a directory (the
// label reads "Directory:" and browsing picks a folder); mode 0 for a file.
// With browse set a "..." button opens the chooser through the runner.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class QLineEdit;
class QToolButton;

class QVG_EXPORT KVX_InputDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  KVX_InputDlg(QWidget* parent, const char* title, uint32_t mode, int browse);
  ~KVX_InputDlg() override;

  // Shows text in the entry: a name that is no UTF-8 as its escapes; 1.
  int FillDialog(const char* text);
  // The entered text, trimmed, as UTF-8 into buffer; a name FillDialog
  // showed as its escapes and left unchanged gives its bytes back. flags
  // reserved (0). 0 when the text is empty or does not fit.
  int GetInputValue(char* buffer, uint32_t size, uint32_t flags) const;
  // Refuses by name, with the window kept open, a path longer than the
  // system takes.
  void accept() override;

 protected slots:
  void Browse();

 private:
  uint32_t m_mode;
  QLineEdit* m_edit = nullptr;
  QToolButton* m_browse = nullptr;
};
