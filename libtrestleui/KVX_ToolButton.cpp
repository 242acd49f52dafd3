/*
 * Gives button rows a uniform button and a helper that appends a closing pair to a row. The char
 * constructor converts its text, with null as empty, and hands over to the QString one, which sets
 * size and style. KVX_AddOkCancelButtons connects the clicks to the dialog's accept and reject
 * slots, so the dialog's result tells which button closed it.
 */
#include "libtrestleui/KVX_ToolButton.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>

KVX_ToolButton::KVX_ToolButton(QWidget* parent, int minimumWidth, const QString& text) : QToolButton(parent) {
  setMinimumWidth(minimumWidth);
  setFixedHeight(24);
  setText(text);
  setIconSize(QSize(16, 16));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

KVX_ToolButton::KVX_ToolButton(QWidget* parent, int minimumWidth, const char* text)
    : KVX_ToolButton(parent, minimumWidth, QString::fromUtf8(text != nullptr ? text : "")) {}

void KVX_ToolButton::SetIcon(const char* resource) {
  setIcon(QIcon(QString::fromUtf8(resource != nullptr ? resource : "")));
}

void KVX_AddOkCancelButtons(QDialog* dialog, QHBoxLayout* row, const char* okText, KVX_ToolButton** ok,
                            KVX_ToolButton** cancel) {
  // Both buttons are children of the dialog, which deletes them, so pointers given back through ok
  // and cancel must not outlive it.
  auto* accept = new KVX_ToolButton(dialog, 80, okText);
  accept->SetIcon(":/images/ok_16px.png");
  accept->setObjectName("ok");
  QObject::connect(accept, &QToolButton::clicked, dialog, &QDialog::accept);
  row->addWidget(accept);
  auto* reject = new KVX_ToolButton(dialog, 80, "Cancel");
  reject->SetIcon(":/images/close_16px.png");
  reject->setObjectName("cancel");
  QObject::connect(reject, &QToolButton::clicked, dialog, &QDialog::reject);
  row->addWidget(reject);
  if (ok != nullptr) *ok = accept;
  if (cancel != nullptr) *cancel = reject;
}
