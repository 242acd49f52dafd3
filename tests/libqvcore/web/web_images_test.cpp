// Every picture of the web interface's list is built in, as image bytes of
// the size the icon table gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "libtrestle/http/KVX_HttpAssets.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Size in pixels of every table entry: the number before "px" in the name,
// else the entry's last field.
std::map<std::string, int> TableSizes() {
  static const std::regex entry(R"(^ICON\(\s*([A-Za-z0-9_.]+)\s*,.*?(?:,\s*(\d+)\s*)?\)\s*$)");
  static const std::regex named(R"(_(\d+)px\.)");
  std::map<std::string, int> sizes;
  for (const std::string& line : Lines(QV_SOURCE_DIR "/libtrestleui/icons/icons.def")) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    const std::string name = m[1];
    std::smatch s;
    sizes[name] = std::regex_search(name, s, named) ? std::stoi(s[1]) : (m[2].matched ? std::stoi(m[2]) : 0);
  }
  return sizes;
}

uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t Le32(const unsigned char* p) { return uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]; }

// Width and height of PNG bytes; false when they are not a PNG.
bool PngSize(const unsigned char* data, size_t size, uint32_t* width, uint32_t* height) {
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 24 || memcmp(data, kSignature, 8) != 0 || memcmp(data + 12, "IHDR", 4) != 0) return false;
  *width = Be32(data + 16);
  *height = Be32(data + 20);
  return true;
}

TEST(WebImages, EveryListedNameIsBuiltInAtItsSize) {
  const std::map<std::string, int> sizes = TableSizes();
  ASSERT_FALSE(sizes.empty());
  int count = 0;
  for (const std::string& name : Lines(QV_SOURCE_DIR "/libqvcore/web/images.list")) {
    if (name.empty() || name[0] == '#') continue;
    SCOPED_TRACE(name);
    ++count;
    const auto size = sizes.find(name);
    ASSERT_NE(size, sizes.end()) << "not in the icon table";
    ASSERT_GE(size->second, 12);
    const tagKVX_HTTP_ASSET* asset = nullptr;
    ASSERT_TRUE(KVX_FindHttpAsset(name.c_str(), &asset));
    const unsigned char* data = asset->data;
    size_t length = asset->size;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ico") == 0) {
      // An icon file whose first image is a PNG of the named size.
      ASSERT_GE(length, 22u);
      EXPECT_EQ(0, memcmp(data, "\0\0\1\0", 4));
      ASSERT_GE(data[4], 1);
      EXPECT_EQ(size->second, data[6]);
      const uint32_t bytes = Le32(data + 14);
      const uint32_t offset = Le32(data + 18);
      ASSERT_LE(uint64_t(offset) + bytes, length);
      data += offset;
      length = bytes;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(PngSize(data, length, &width, &height));
    EXPECT_EQ(uint32_t(size->second), width);
    EXPECT_EQ(uint32_t(size->second), height);
  }
  EXPECT_GE(count, 40);
}

}  // namespace
