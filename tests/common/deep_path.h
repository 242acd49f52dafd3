#pragma once
// Deep folders as users make them, for the cases on long paths.
#include <cstddef>
#include <string>

// A path of exactly length bytes under base, of folder names of at most 200
// bytes ("<base>/ddd.../ddd..."); nothing is made on disk. length must
// exceed base's by 2 at least.
inline std::string QvDeepPath(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() + 1 < length) {
    size_t chunk = length - path.size() - 1;
    if (chunk > 200) chunk = chunk - 200 < 2 ? chunk - 2 : 200;
    path += "/" + std::string(chunk, 'd');
  }
  return path;
}
