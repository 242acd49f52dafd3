/*
 * Hands its arguments unchanged to the base window, which does all the work.
 */
#include "libtrestleui/KVX_ProgressDlg.h"

KVX_ProgressDlg::KVX_ProgressDlg(QWidget* parent, KVX_ProgressObj* worker, int closeWhenDone, int allowCancel)
    : KVX_ProgressDlgEx(parent, worker, closeWhenDone, allowCancel) {}

KVX_ProgressDlg::~KVX_ProgressDlg() = default;
