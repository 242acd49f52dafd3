#pragma once
// The progress bar of the dialogs and status bars: 0 to 100, the percentage
// as its text.
#include <QProgressBar>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

class QVG_EXPORT KVX_ProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit KVX_ProgressBar(QWidget* parent = nullptr);
  // Clamped to 0..100.
  void SetProgress(uint32_t percent);
  uint32_t GetProgress() const { return static_cast<uint32_t>(value() < 0 ? 0 : value()); }
};
