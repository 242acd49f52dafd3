#pragma once
// A reading panel: a title, a large value styled by a status level and a
// statistics line below it.
#include <QFrame>
#include <QLabel>
#include <cstdint>

#include "libtrestleui/KVX_GuiExport.h"

// The statistics line of a KVX_DataLabelEx.
class QVG_EXPORT KVX_DataLabelStats : public QLabel {
  Q_OBJECT
 public:
  // lines: how many lines of text the line shows (height kept for them).
  KVX_DataLabelStats(QWidget* parent, uint32_t lines);
  // printf-like; cut at 4096 bytes.
  void SetStatsString(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class QVG_EXPORT KVX_DataLabelEx : public QFrame {
  Q_OBJECT
 public:
  // level: the initial status level; lines: lines of the statistics part;
  // maxChars: most characters of the value (0xFFFFFFFF: no limit; a longer
  // value is cut with "...").
  KVX_DataLabelEx(QWidget* parent, const char* title, uint32_t level, uint32_t lines, uint32_t maxChars);
  ~KVX_DataLabelEx() override;

  // level as KVX_StatusLabel's kinds: 0 plain, 1 ready, 3 active, 4 warning,
  // 5 error, 7 no reading (greyed).
  void SetValueString(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void SetTitle(const char* title);

  uint32_t GetLevel() const { return m_level; }
  QString GetValueText() const;
  KVX_DataLabelStats* GetStats() { return m_stats; }

 protected:
  void ApplyLevel();
  QLabel* m_title = nullptr;
  QLabel* m_value = nullptr;
  KVX_DataLabelStats* m_stats = nullptr;
  uint32_t m_level;
  uint32_t m_maxChars;
};
