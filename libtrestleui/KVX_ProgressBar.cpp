/*
 * Sets up a percentage bar and caps each value at 100 before the int cast.
 */
#include "libtrestleui/KVX_ProgressBar.h"

KVX_ProgressBar::KVX_ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(true);
  setFormat("%p%");
}

void KVX_ProgressBar::SetProgress(uint32_t percent) { setValue(static_cast<int>(percent > 100 ? 100 : percent)); }
