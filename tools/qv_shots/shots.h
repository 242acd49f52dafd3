#pragma once
// The windows qv_shots takes pictures of. A shot builds its window filled
// with sample data and returns it (qv_shots shows, grabs and deletes it):
//
//   QV_SHOT(status_lines) {
//     auto* w = new QWidget;
//     ...
//     return w;
//   }
//
// The picture is <folder>/<name>.png. A dialog is returned as built, never
// run; anything a shot runs through KVX_DialogRunner by mistake is refused
// and reported.
#include <QWidget>
#include <functional>

namespace qv_shots {

using Make = std::function<QWidget*()>;

// Registers a shot; returns a dummy for static initialisation.
int Add(const char* name, Make make);

}  // namespace qv_shots

#define QV_SHOT_CAT2(a, b) a##b
#define QV_SHOT_CAT(a, b) QV_SHOT_CAT2(a, b)
#define QV_SHOT(name)                                                                 \
  static QWidget* QV_SHOT_CAT(qv_shot_make_, name)();                                 \
  static const int QV_SHOT_CAT(qv_shot_reg_, name) =                                  \
      qv_shots::Add(#name, &QV_SHOT_CAT(qv_shot_make_, name));                        \
  static QWidget* QV_SHOT_CAT(qv_shot_make_, name)()
