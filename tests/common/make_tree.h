#pragma once
// A generated tree to analyse: folders of one-byte files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// dirs folders under root (made here) with files one-byte files each.
inline bool QvMakeTree(const std::string& root, uint32_t dirs, uint32_t files) {
  if (mkdir(root.c_str(), 0755) != 0) return false;
  for (uint32_t d = 0; d < dirs; ++d) {
    const std::string dir = root + "/d" + std::to_string(d);
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    for (uint32_t f = 0; f < files; ++f) {
      const int fd = open((dir + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      const bool ok = write(fd, "x", 1) == 1;
      close(fd);
      if (!ok) return false;
    }
  }
  return true;
}
