#pragma once
// Whether a window's texts fit the widgets that show them at their present
// size, measured in each widget's own font as the style lays it out. Header
// only: the QtTest programs link no test library.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>

// The items of a combo box whose text (beside its icon) the box would cut.
inline QStringList QvCutComboItems(QComboBox* combo) {
  // What the box hands its style (its own initStyleOption is not public).
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = combo->isEditable();
  option.frame = combo->hasFrame();
  option.iconSize = combo->iconSize();
  option.subControls = QStyle::SC_All;
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  QStringList cut;
  for (int i = 0; i < combo->count(); ++i) {
    int room = field.width();
    if (!combo->itemIcon(i).isNull()) room -= combo->iconSize().width() + 4;
    if (combo->fontMetrics().horizontalAdvance(combo->itemText(i)) > room) cut << combo->itemText(i);
  }
  return cut;
}

// Whether a one-line label shows its whole text.
inline bool QvLabelShowsText(QLabel* label) {
  const int room = label->contentsRect().width() - label->margin() * 2 - (label->indent() > 0 ? label->indent() : 0);
  return label->fontMetrics().horizontalAdvance(label->text()) <= room;
}
