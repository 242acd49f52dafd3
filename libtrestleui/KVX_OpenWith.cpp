#include "libtrestleui/KVX_OpenWith.h"

#include <QString>

#include "libtrestleui/KVX_DialogRunner.h"

int KVX_OpenFileWith(QWidget* parent, const char* path, const char* dir) {
  if (path == nullptr || path[0] == 0) return 0;
  const QString program = KVX_DialogRunner::GetOpenFileName(parent, "Open With", "/usr/bin");
  if (program.isEmpty()) return 0;
  int error = 0;
  return KVX_DialogRunner::LaunchArgv({program, QString::fromUtf8(path)},
                                      dir != nullptr ? QString::fromUtf8(dir) : QString(), &error);
}
