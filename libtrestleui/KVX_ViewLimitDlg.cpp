/*
 * Asks how many rows of a large folder to show, between 1 and a maximum. The constructor clamps
 * the maximum first, then the starting limit against it, and keeps that start in m_initial.
 * GetData depends on the dialog's result, so it gives the user's number only once the dialog has
 * been accepted.
 */
#include "libtrestleui/KVX_ViewLimitDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "libplinth/KVX_Format.h"

KVX_ViewLimitDlg::KVX_ViewLimitDlg(QWidget* parent, uint32_t entries, uint32_t maximum, uint32_t limit,
                                   const char* unit)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Display Limit");
  setModal(true);
  // The spin box holds an int; the limit is at least one row.
  uint32_t top = std::clamp<uint32_t>(maximum, 1, 0x7FFFFFFF);
  // Clamped against top rather than the raw maximum, so the start fits the spin box range: a
  // maximum of 0 makes top 1, and a limit of 500 then starts at 1.
  m_initial = std::clamp<uint32_t>(limit, 1, top);
  QString what = QString::fromUtf8(unit != nullptr && *unit ? unit : "entries");

  char count[64];
  KVX_FormatCount(entries, "", count, sizeof count);
  auto* layout = new QVBoxLayout(this);
  // Count and unit go in through one arg call, so a percent marker inside the unit is not replaced
  // in a second pass; %2 is filled in both places.
  auto* text = new QLabel(QString("This folder holds %1 %2. Showing them all may take a while.\n"
                                  "How many %2 should be shown?")
                              .arg(QString::fromUtf8(count), what),
                          this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(QString("Show at most (1 - %1):").arg(top), this));
  m_spin = new QSpinBox(this);
  m_spin->setRange(1, static_cast<int>(top));
  m_spin->setValue(static_cast<int>(m_initial));
  m_spin->setGroupSeparatorShown(true);
  m_spin->setSuffix(" " + what);
  m_spin->setMinimumWidth(140);
  row->addWidget(m_spin);
  row->addStretch();
  layout->addLayout(row);
  layout->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

KVX_ViewLimitDlg::~KVX_ViewLimitDlg() = default;

// Without Ok the starting limit comes back in its clamped form, so a limit passed in as 0 is
// returned as 1, and a number typed before Cancel is dropped.
int KVX_ViewLimitDlg::GetData(uint32_t* limit) const {
  if (limit == nullptr) return 0;
  *limit = result() == QDialog::Accepted ? static_cast<uint32_t>(m_spin->value()) : m_initial;
  return 1;
}
