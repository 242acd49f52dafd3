#pragma once
// File-type icons for the views: by extension through the MIME database and
// the icon theme, kept per extension. GUI thread only.
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

#include "libtrestleui/KVX_GuiExport.h"

class KVP_Config;

// One icon the factory keeps: the image and its pixmap.
class QVG_EXPORT KVX_Pixmap {
 public:
  QImage m_image;
  QPixmap m_pixmap;
};

class QVG_EXPORT KVX_PixmapFactory {
 public:
  explicit KVX_PixmapFactory(KVP_Config* config = nullptr);
  ~KVX_PixmapFactory();
  KVX_PixmapFactory(const KVX_PixmapFactory&) = delete;
  KVX_PixmapFactory& operator=(const KVX_PixmapFactory&) = delete;

  // 1 and *pixmap (owned by the factory, valid while it lives) with a 16 x 16
  // icon of the file's type; 0 when the theme has none (callers then show
  // ":/images/file_16px.png"). With file-specific icons on, a name without a
  // known extension may be recognised by its content.
  int CreateFileTypeIconSmall(const char* fileName, KVX_Pixmap** pixmap);
  int CreateFileTypeIconSmall(const QString& fileName, KVX_Pixmap** pixmap);

  void SetFileSpecificIcons(int flag) { m_fileSpecificIcons = flag; }
  int GetFileSpecificIcons() const { return m_fileSpecificIcons; }

  // Number of icons kept (one per extension or type seen).
  int GetCachedCount() const { return static_cast<int>(m_cache.size()); }

 private:
  KVP_Config* m_config = nullptr;
  int m_fileSpecificIcons = 1;
  QHash<QString, KVX_Pixmap*> m_cache;  // key: extension or MIME type; null: no icon
};
