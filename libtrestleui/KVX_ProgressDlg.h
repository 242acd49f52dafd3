#pragma once
// The progress window of the client's downloads and report jobs: the same
// window as KVX_ProgressDlgEx under a class of its own.
#include "libtrestleui/KVX_ProgressDlgEx.h"

class QVG_EXPORT KVX_ProgressDlg : public KVX_ProgressDlgEx {
  Q_OBJECT

 public:
  KVX_ProgressDlg(QWidget* parent, KVX_ProgressObj* worker, int closeWhenDone, int allowCancel);
  ~KVX_ProgressDlg() override;
};
