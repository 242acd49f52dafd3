// Developer tool: shows a ".qvx" file's header and tree, or checks it.
//   qvxdump FILE          header, then the tree as indented "name = value"
//   qvxdump --check FILE  exit 0 when the file loads, 1 when it is damaged
// Exit 2 for a file that cannot be read and for wrong usage.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Types.h"

namespace {

// Bytes outside printable ASCII, and the backslash itself so the output
// stays unambiguous, as \xNN.
std::string Show(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

void PrintTree(const KVX_Field* field, int depth) {
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  std::string name = Show(field->GetName(), strlen(field->GetName()));
  if (field->GetType() != KVX_FIELD_TYPE_NODE) {
    printf("%s%s = %s\n", indent.c_str(), name.c_str(),
           Show(field->GetValue(), field->GetValueLength()).c_str());
    return;
  }
  printf("%s%s\n", indent.c_str(), name.c_str());
  const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
  for (const KVX_Field* child = node->GetHead(); child; child = child->GetNext()) PrintTree(child, depth + 1);
}

int Usage() {
  fprintf(stderr, "usage: qvxdump [--check] FILE\n");
  return 2;
}

int Check(const char* path) {
  std::string body;
  uint32_t error = 0;
  KVX_ConfigObj root("");
  if (!KVX_QvxReadFile(path, &body, nullptr, nullptr, &error) ||
      !root.DecodeRecord(body.data(), body.size())) {
    if (error && error != KVX_ERR_BAD_CONTENT) {
      fprintf(stderr, "qvxdump: %s: %s\n", path, strerror(static_cast<int>(error)));
      return 2;
    }
    printf("%s: damaged\n", path);
    return 1;
  }
  printf("%s: ok\n", path);
  return 0;
}

int Dump(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "qvxdump: %s: %s\n", path, strerror(errno));
    return 2;
  }
  std::ostringstream all;
  all << in.rdbuf();
  const std::string data = all.str();

  tagKVX_QVX_HEADER header;
  if (!KVX_QvxParseHeader(data.data(), data.size(), &header)) {
    printf("file size: %zu bytes, shorter than a header: damaged\n", data.size());
    return 1;
  }
  bool damaged = false;
  bool magicOk = memcmp(header.magic, "QVXF", 4) == 0;
  bool lengthOk = header.bodyLength == data.size() - KVX_QVX_HEADER_SIZE;
  damaged |= !magicOk || header.version != KVX_QVX_VERSION || header.reserved != 0 || !lengthOk;
  printf("magic: %s%s\n", Show(header.magic, 4).c_str(), magicOk ? "" : " (bad)");
  printf("version: %u%s\n", header.version, header.version == KVX_QVX_VERSION ? "" : " (unknown)");
  if (header.reserved) printf("reserved: %u (bad)\n", header.reserved);
  printf("file type: %" PRIu32 "\n", header.fileType);
  printf("format: %" PRIu32 "\n", header.format);
  printf("body length: %" PRIu64 "%s\n", header.bodyLength,
         lengthOk ? "" : " (does not match the file size)");
  const char* body = data.data() + KVX_QVX_HEADER_SIZE;
  uint64_t bodyLength = data.size() - KVX_QVX_HEADER_SIZE;
  bool crcOk = KVX_QvxComputeCrc(data.data(), body, bodyLength) == header.crc;
  damaged |= !crcOk;
  printf("CRC: %s\n", crcOk ? "ok" : "bad");

  // A damaged body is still shown when it parses: it helps to see what changed.
  KVX_ConfigObj root("");
  if (root.DecodeRecord(body, bodyLength)) {
    PrintTree(&root, 0);
  } else {
    printf("tree: cannot be read\n");
    damaged = true;
  }
  return damaged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--check") == 0) return Check(argv[2]);
  if (argc == 2 && argv[1][0] != '-') return Dump(argv[1]);
  return Usage();
}
