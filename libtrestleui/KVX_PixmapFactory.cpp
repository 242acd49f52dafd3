/*
 * Finds a small icon for a file name and remembers the answer under the extension, or under the
 * MIME type name when there is no extension. Failed lookups are remembered too, as null entries,
 * so the theme is asked once per key. The factory owns the icons and deletes them in its
 * destructor.
 */
#include "libtrestleui/KVX_PixmapFactory.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

KVX_PixmapFactory::KVX_PixmapFactory(KVP_Config* config) : m_config(config) {}

KVX_PixmapFactory::~KVX_PixmapFactory() { qDeleteAll(m_cache); }

int KVX_PixmapFactory::CreateFileTypeIconSmall(const char* fileName, KVX_Pixmap** pixmap) {
  return CreateFileTypeIconSmall(QString::fromUtf8(fileName != nullptr ? fileName : ""), pixmap);
}

int KVX_PixmapFactory::CreateFileTypeIconSmall(const QString& fileName, KVX_Pixmap** pixmap) {
  if (pixmap != nullptr) *pixmap = nullptr;
  if (fileName.isEmpty() || pixmap == nullptr) return 0;
  static QMimeDatabase mimes;
  const QString name = QFileInfo(fileName).fileName();
  const QString suffix = QFileInfo(name).suffix().toLower();
  QMimeType type;
  QString key;
  if (!suffix.isEmpty()) {
    key = "." + suffix;
    auto found = m_cache.constFind(key);
    if (found != m_cache.constEnd()) {
      *pixmap = found.value();
      return *pixmap != nullptr ? 1 : 0;
    }
    // Matches by name alone, so the file need not exist. The branch below reads content and
    // therefore needs the full path.
    type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  } else if (m_fileSpecificIcons != 0) {
    type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchContent);
  } else {
    return 0;
  }
  // Without an extension the type name is the key, such as "text/plain". Extension keys start with
  // a dot, so the two kinds cannot collide.
  if (key.isEmpty()) {
    key = type.name();
    auto found = m_cache.constFind(key);
    if (found != m_cache.constEnd()) {
      *pixmap = found.value();
      return *pixmap != nullptr ? 1 : 0;
    }
  }
  KVX_Pixmap* made = nullptr;
  if (type.isValid() && !type.isDefault()) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (!icon.isNull()) {
      QPixmap small = icon.pixmap(16, 16);
      if (!small.isNull()) {
        made = new KVX_Pixmap;
        made->m_pixmap = small;
        made->m_image = small.toImage();
      }
    }
  }
  m_cache.insert(key, made);
  *pixmap = made;
  return made != nullptr ? 1 : 0;
}
