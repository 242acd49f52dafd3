#include "libtrestleui/KVX_OpenWith.h"

#include <QFile>
#include <QString>
#include <string>
#include <vector>

#include "libplinth/KVX_FolderLock.h"
#include "libplinth/KVX_Shell.h"
#include "libtrestleui/KVX_DialogRunner.h"

int KVX_OpenFileWith(QWidget* parent, const char* path, const char* dir) {
  if (path == nullptr || path[0] == 0) return 0;
  const QString program = KVX_DialogRunner::GetOpenFileName(parent, "Open With", "/usr/bin");
  if (program.isEmpty()) return 0;
  // It runs as this user: judged as every program the product runs is.
  std::string why;
  if (!KVX_CheckProgramFile(QFile::encodeName(program).constData(), &why)) {
    KVX_DialogRunner::Ask(parent, KVX_DialogRunner::Warning, "Warning",
                          "The program is refused: " + QString::fromUtf8(why.c_str()));
    return 0;
  }
  int error = 0;
  // A handler (a test's script) records the start as the runner's texts.
  if (KVX_DialogHandler::Current() != nullptr)
    return KVX_DialogRunner::LaunchArgv({program, QString::fromStdString(path)},
                                        dir != nullptr ? QString::fromStdString(dir) : QString(), &error);
  // The file and its folder go as their bytes: through a QString a name
  // that is no UTF-8 would reach the program as U+FFFD, naming no file.
  const std::vector<std::string> argv = {QFile::encodeName(program).toStdString(), path};
  return KVX_SpawnDetached(argv[0].c_str(), argv, &error, dir != nullptr && dir[0] != 0 ? dir : nullptr);
}
