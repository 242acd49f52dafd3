#pragma once
// A text as the server or a report holds it (bytes), as a person should
// read it: controls and bidirectional controls as escapes, and a byte that
// is no UTF-8 as its escape (\xE9), as the tool, the web and the log show
// it, not as U+FFFD, which would make two names read alike.
#include <QByteArray>
#include <QString>
#include <QTreeWidgetItem>
#include <QVariant>

#include "libplinth/KVX_Escape.h"

inline QString KVX_VisibleName(const char* bytes) { return QString::fromStdString(KVX_VisibleText(bytes)); }

// A cell whose text is escaped already: a view that shows texts visibly
// (KVX_ShowTextsVisibly) shows it as it is, not escaped twice.
constexpr int KVX_SHOWN_ROLE = Qt::UserRole + 63;
// A row's name or path that is read back (to run, edit or open it) keeps
// its bytes beside the escaped text: the text is for reading only.
constexpr int KVX_RAW_NAME_ROLE = Qt::UserRole + 64;

inline void KVX_SetShownCell(QTreeWidgetItem* row, int column, const char* bytes) {
  row->setText(column, KVX_VisibleName(bytes));
  row->setData(column, KVX_SHOWN_ROLE, true);
}

inline void KVX_SetNameCell(QTreeWidgetItem* row, int column, const char* bytes) {
  KVX_SetShownCell(row, column, bytes);
  row->setData(column, KVX_RAW_NAME_ROLE, QByteArray(bytes));
}

// The bytes a KVX_SetNameCell cell was made from; a cell set otherwise
// gives its text's UTF-8.
inline QByteArray KVX_NameCell(const QTreeWidgetItem* row, int column) {
  const QVariant raw = row->data(column, KVX_RAW_NAME_ROLE);
  return raw.isValid() ? raw.toByteArray() : row->text(column).toUtf8();
}
