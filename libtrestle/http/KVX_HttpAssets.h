#pragma once
// Built-in assets: files compiled into the program by the build (CMake's
// qv_embed_assets makes one table per asset folder, and each table enters
// itself here when the library loads). Nothing is read from disk at run
// time. Names are plain file names ("quorvella.css"), unique over all
// tables; the content type follows the extension (KVX_HttpContentTypeOf).
#include <cstddef>

struct tagKVX_HTTP_ASSET {
  const char* name;
  const char* contentType;
  const unsigned char* data;
  size_t size;
};

// Enters a table of count assets (static storage) at load time.
class KVX_HttpAssetTable {
 public:
  KVX_HttpAssetTable(const tagKVX_HTTP_ASSET* items, size_t count);
};

// The asset of that exact name; 0 when there is none.
int KVX_FindHttpAsset(const char* name, const tagKVX_HTTP_ASSET** out);
// Assets known, over all tables.
size_t KVX_GetHttpAssetCount();
