#pragma once
// A small modal form of one or more labelled text fields. The dialog keeps
// its fields between runs, so a caller can run it again after refusing a
// value and the user finds the typed text.
#include <QDialog>
#include <QList>
#include <QString>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_DialogRunner.h"
#include "libtrestleui/KVX_GuiExport.h"

class QDialogButtonBox;
class QFormLayout;
class QLineEdit;

class QVG_EXPORT KVX_EntryDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // flags: reserved, 0.
  KVX_EntryDlg(QWidget* parent, const char* title, uint32_t flags);
  ~KVX_EntryDlg() override;

  // Adds a field (label and initial text UTF-8) taking at most maxLength
  // characters; 1.
  int AddEntry(const char* label, const char* text, uint32_t maxLength);
  // Copies field index's text as UTF-8 into buffer (cut at a character
  // boundary to fit size); 1, or 0 for an unknown index or no buffer.
  int GetData(uint32_t index, char* buffer, uint32_t size) const;
  // Field index's whole text; empty for an unknown index.
  QString GetText(uint32_t index) const;
  // Copies field index's text whole as UTF-8 into out (size bytes with its
  // NUL) and returns 1. A longer text is not cut: it is refused by name
  // ("<name> is too long: at most <size - 1> bytes.") in a box of that kind
  // and title over the dialog's parent, and 0 (out empty); 0 too for an
  // unknown index or no buffer. A caller that asks again runs the dialog
  // again, the typed text kept.
  int TakeData(uint32_t index, char* out, size_t size, const char* name,
               KVX_DialogRunner::BoxKind kind = KVX_DialogRunner::Information, const char* title = "Message");
  uint32_t GetEntryCount() const { return static_cast<uint32_t>(m_entries.size()); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QFormLayout* m_form = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  QList<QLineEdit*> m_entries;
};
