/*
 * Table constructors enter pointers to their assets in one shared map, which the lookup and the
 * count read without a lock.
 */
#include "libtrestle/http/KVX_HttpAssets.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Filled while the library loads, read-only afterwards.
std::unordered_map<std::string_view, const tagKVX_HTTP_ASSET*>& Registry() {
  // Built on first call, so tables constructed during static initialization find it ready in
  // whatever order they run.
  static std::unordered_map<std::string_view, const tagKVX_HTTP_ASSET*> assets;
  return assets;
}

}  // namespace

KVX_HttpAssetTable::KVX_HttpAssetTable(const tagKVX_HTTP_ASSET* items, size_t count) {
  // Keys and values point into items, not copies; on a duplicate name emplace keeps the earlier
  // entry.
  for (size_t i = 0; i < count; ++i) Registry().emplace(items[i].name, &items[i]);
}

int KVX_FindHttpAsset(const char* name, const tagKVX_HTTP_ASSET** out) {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr) return 0;
  const auto found = Registry().find(name);
  if (found == Registry().end()) return 0;
  if (out != nullptr) *out = found->second;
  return 1;
}

size_t KVX_GetHttpAssetCount() { return Registry().size(); }
