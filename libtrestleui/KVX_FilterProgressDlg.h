#pragma once
// Modal window over a classifying thread (a file filter or a chart's
// classifier): its progress until it ends. Run gives 1 when the classifier
// completed (status 1); a failure, a stop or Cancel give 0. The window never
// stops the classifier: the caller does, after Run.
#include <QDialog>

#include "libplinth/KVX_Object.h"
#include "libtrestleui/KVX_GuiExport.h"

class KVX_ViewClassifier;
class KVX_ProgressBar;
class KVX_StatusLabel;
class QTimerEvent;
class QToolButton;

class QVG_EXPORT KVX_FilterProgressDlg : public QDialog, public KVX_Object {
  Q_OBJECT

 public:
  // Polling starts at once; StartProcess tells whether it did.
  KVX_FilterProgressDlg(QWidget* parent, KVX_ViewClassifier* classifier);
  ~KVX_FilterProgressDlg() override;

  // 1 when the window is polling the classifier.
  int StartProcess();

 protected:
  void timerEvent(QTimerEvent* event) override;

 protected slots:
  void CloseDialog();

 private:
  void StopTimer();

  int m_timer = 0;
  KVX_ViewClassifier* m_classifier;
  KVX_StatusLabel* m_statusLabel = nullptr;
  KVX_ProgressBar* m_progressBar = nullptr;
  QToolButton* m_button = nullptr;
};
