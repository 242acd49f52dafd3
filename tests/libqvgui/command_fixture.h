#pragma once
// An analysis command over a folder on disk: the folder is listed and what it
// holds (two directories and one file) becomes the command's inputs.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVP_Product.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"
#include "libqvmodel/config/KVP_Config.h"
#include "libqvmodel/config/KVX_SizeConfigUser.h"

struct CommandFixture {
  QTemporaryDir dir;
  KVP_Config config{KVP_PRODUCT_TYPE};
  KVX_ConfigObj options{"Params"};
  KVX_SizeConfigUser user{&config, &options};
  KVX_SizeCommand command{&user};

  CommandFixture() {
    QDir root(dir.path());
    root.mkdir("alpha");
    root.mkdir("beta");
    QFile file(root.filePath("notes.txt"));
    if (file.open(QIODevice::WriteOnly)) file.write("twelve bytes");
    file.close();
    for (const QFileInfo& entry : root.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
      command.AddInput(entry.isDir() ? KVX_INPUT_DIRECTORY : KVX_INPUT_FILE,
                       entry.absoluteFilePath().toUtf8().constData());
    }
  }

  QString Path(const char* name) const { return QDir(dir.path()).filePath(name); }
};

// The picture of an icon at 16 x 16, to tell icons apart.
inline QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }
inline QImage ResourceImage(const char* name) { return IconImage(QIcon(name)); }

// The texts of a list's column, top to bottom.
inline QStringList ColumnTexts(const QTreeWidget* list, int column) {
  QStringList texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(column);
  return texts;
}
