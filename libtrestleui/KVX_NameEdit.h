#pragma once
// A line edit that shows a name or path held as bytes. A name that does not
// read as it is (a byte that is no UTF-8, a control character) shows as its
// escapes ("caf\xE9"), as the lists show it; while the text stays as shown,
// the bytes are what is read back, so a folder taken unchanged, or with a
// name added at its end, is the same folder and not U+FFFD. A text edited
// otherwise is taken as typed: an escape typed back is its characters, not
// the byte it names.
#include <QByteArray>
#include <QLineEdit>
#include <QString>
#include <QVariant>

#include "libplinth/KVX_Text.h"
#include "libtrestleui/KVX_GuiUtil.h"
#include "libtrestleui/KVX_VisibleName.h"

inline void KVX_SetNameEdit(QLineEdit* edit, const char* bytes) {
  const char* name = bytes != nullptr ? bytes : "";
  const QString shown = KVX_VisibleName(name);
  edit->setText(shown);
  // Only a name the escapes changed keeps its bytes aside: one that reads
  // as it is goes on as the edit's text, as before.
  if (shown != QString::fromUtf8(name)) {
    edit->setProperty("kvxNameShown", shown);
    edit->setProperty("kvxNameBytes", QByteArray(name));
  } else {
    edit->setProperty("kvxNameShown", QVariant());
    edit->setProperty("kvxNameBytes", QVariant());
  }
}

// 1 when the edit holds a name KVX_SetNameEdit showed as its escapes,
// unchanged or only added to at its end ("/" and a folder typed after a
// path): its bytes, then what was added as UTF-8, into bytes then.
inline int KVX_NameEditKept(const QLineEdit* edit, QByteArray* bytes) {
  const QVariant shown = edit->property("kvxNameShown");
  if (!shown.isValid() || !edit->text().startsWith(shown.toString())) return 0;
  *bytes = edit->property("kvxNameBytes").toByteArray() + edit->text().mid(shown.toString().size()).toUtf8();
  return 1;
}

// The bytes the edit stands for: those of a name kept unchanged, else its
// text (trimmed when trim is set) as UTF-8.
inline QByteArray KVX_NameEditBytes(const QLineEdit* edit, int trim) {
  QByteArray bytes;
  if (KVX_NameEditKept(edit, &bytes)) return bytes;
  return (trim ? edit->text().trimmed() : edit->text()).toUtf8();
}

// KVX_TooLongRefusal of what the edit stands for, limit in bytes: a name
// kept unchanged is as long as its bytes, not its escapes.
inline QString KVX_NameEditTooLong(const QLineEdit* edit, int trim, const char* field, size_t limit) {
  QByteArray kept;
  if (!KVX_NameEditKept(edit, &kept))
    return KVX_TooLongRefusal(trim ? edit->text().trimmed() : edit->text(), field, limit, "bytes");
  if (static_cast<size_t>(kept.size()) <= limit) return {};
  return QString::fromUtf8(KVX_TooLongText(field, limit, "bytes").c_str());
}

// What the edit stands for into buffer (size bytes with the end), as
// KVX_CopyQString: 1 when whole, 0 when cut.
inline int KVX_CopyNameEdit(const QLineEdit* edit, int trim, char* buffer, size_t size) {
  QByteArray kept;
  if (!KVX_NameEditKept(edit, &kept))
    return KVX_CopyQString(trim ? edit->text().trimmed() : edit->text(), buffer, size);
  if (buffer == nullptr || size == 0) return 0;
  KVX_StrnCpy(buffer, kept.constData(), size);
  return static_cast<size_t>(kept.size()) < size ? 1 : 0;
}
