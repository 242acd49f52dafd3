#pragma once
// Base of the pages of the analysis options dialog. The dialog knows a page
// only through these three operations: it fills every page from the command,
// asks every page to validate on Ok, then has every page write itself back.
#include <QWidget>

#include "libplinth/KVX_Object.h"

class KVX_SizeCommand;

class KVX_SizeCommandTab : public QWidget, public KVX_Object {
 public:
  explicit KVX_SizeCommandTab(QWidget* parent) : QWidget(parent) {}
  ~KVX_SizeCommandTab() override = default;

  // 1 when the page's values may be written; 0 keeps the dialog open on it.
  virtual int Validate() { return 1; }
  // Shows the command's fields; 1.
  virtual int FillTab(KVX_SizeCommand* command) = 0;
  // Writes the page's widgets into the command; 1.
  virtual int UpdateCommand(KVX_SizeCommand* command) = 0;
};
