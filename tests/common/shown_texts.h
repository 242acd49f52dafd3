#pragma once
// What a person reads in a Qt view: the text each cell's delegate paints
// (not the data the row keeps), and a picture of a window for a person to
// look at (<build>/client-screenshots/<name>.png). Header only: GUI test
// programs include it, the common library has no Qt.
#include <QAbstractItemView>
#include <QDir>
#include <QLocale>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <string>

#include "libtrestleui/KVX_VisibleName.h"
#include "tests/common/hostile_names.h"

// The texts column of view's top-level rows shows.
inline QStringList QvShownColumn(QAbstractItemView* view, int column) {
  QStringList texts;
  QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, column);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index));
    const QVariant value = index.data(Qt::DisplayRole);
    texts << (delegate != nullptr && !index.data(KVX_SHOWN_ROLE).toBool() ? delegate->displayText(value, QLocale())
                                                                           : value.toString());
  }
  return texts;
}

// "" when each hostile name shows as prefix + its marks in texts and no
// text holds a raw control; else what is wrong.
inline QString QvHostileNamesShown(const QStringList& texts, const std::string& prefix) {
  QString wrong;
  for (const QvHostileName& name : QvHostileNames()) {
    const QString shown = QString::fromStdString(prefix + name.shown);
    bool found = false;
    for (const QString& text : texts) found = found || text.contains(shown);
    if (!found) wrong += QString("%1 not shown as %2; ").arg(name.label, shown);
  }
  for (const QString& text : texts) {
    const std::string raw = QvRawControlIn(text.toStdString(), false);
    if (!raw.empty()) wrong += QString::fromStdString(raw) + " in " + text + "; ";
  }
  return wrong;
}

inline void QvSaveScreenshot(QWidget* window, const QString& name) {
  const QString folder = QString(QV_BINARY_DIR) + "/client-screenshots";
  QDir().mkpath(folder);
  window->grab().save(folder + "/" + name + ".png");
}
