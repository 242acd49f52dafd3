// Fuzzes the configuration-object codec and file form. The first byte picks
// how the rest is used:
//   0  a stored tree, read with ReadRecord
//   1  a whole file, read with Load
//   2  a stored tree wrapped in a sound file header, read with Load (so
//      inputs reach the tree parser through the file path, past the CRC)
// Whatever is accepted must write and read back to the same tree; a file
// accepted whole is also saved and loaded again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_QvxFile.h"
#include "libplinth/KVX_Report.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "configobj_fuzz: %s\n", what);
  abort();
}

// Same shape, names, types and value bytes. A leaf read from a file always
// has a value, so no-value and empty are not told apart here.
bool SameTree(const KVX_Field* a, const KVX_Field* b) {
  if (a->GetType() != b->GetType() || strcmp(a->GetName(), b->GetName()) != 0) return false;
  if (a->GetType() != KVX_FIELD_TYPE_NODE)
    return a->GetValueLength() == b->GetValueLength() &&
           memcmp(a->GetValue(), b->GetValue(), a->GetValueLength()) == 0;
  const KVX_Field* x = static_cast<const KVX_ConfigObj*>(a)->GetHead();
  const KVX_Field* y = static_cast<const KVX_ConfigObj*>(b)->GetHead();
  for (; x && y; x = x->GetNext(), y = y->GetNext())
    if (!SameTree(x, y)) return false;
  return !x && !y;
}

void CheckRoundTrip(const KVX_ConfigObj& tree) {
  std::string bytes;
  if (!tree.EncodeRecord(&bytes)) Fail("an accepted tree cannot be written");
  if (bytes.size() != tree.GetRecordSize()) Fail("record size differs from the written bytes");
  KVX_ConfigObj back("");
  if (!back.DecodeRecord(bytes.data(), bytes.size())) Fail("a written tree cannot be read");
  if (!SameTree(&tree, &back)) Fail("a written tree reads back different");
  std::string again;
  if (!back.EncodeRecord(&again) || again != bytes) Fail("writing is not stable");
}

std::string g_folder;

void RemoveFolder() {
  for (const char* name : {"/input.qvx", "/copy.qvx"}) unlink((g_folder + name).c_str());
  rmdir(g_folder.c_str());
}

const std::string& Folder() {
  if (g_folder.empty()) {
    char pattern[] = "/tmp/configobj-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) Fail("no temporary folder");
    g_folder = pattern;
    atexit(&RemoveFolder);
  }
  return g_folder;
}

void WriteRaw(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) Fail("cannot write the input file");
  if (size && fwrite(data, 1, size, f) != size) Fail("cannot write the input file");
  fclose(f);
}

void FuzzRecord(const uint8_t* data, size_t size) {
  KVX_ConfigObj root("root");
  uint64_t position = 0;
  if (!root.ReadRecord(data, size, &position, nullptr)) {
    if (position != 0) Fail("a refused record moved the position");
    if (root.GetFieldCount() != 0 || strcmp(root.GetName(), "root") != 0) Fail("a refused record changed the node");
    return;
  }
  if (position == 0 || position > size) Fail("position outside the record");
  CheckRoundTrip(root);
}

// A sound header for body, made here rather than by the atomic writer:
// its fsync calls would slow the fuzzer down a hundredfold.
std::string Wrap(const uint8_t* data, size_t size) {
  std::string file(KVX_QVX_HEADER_SIZE, '\0');
  unsigned char* h = reinterpret_cast<unsigned char*>(file.data());
  memcpy(h, "QVXF", 4);
  h[4] = 1;
  h[8] = 0xF3;  // type 1011
  h[9] = 0x03;
  h[12] = 9;  // format 9
  for (int i = 0; i < 8; ++i) h[16 + i] = static_cast<unsigned char>(uint64_t(size) >> (8 * i));
  uint32_t crc = KVX_QvxComputeCrc(h, data, size);
  for (int i = 0; i < 4; ++i) h[24 + i] = static_cast<unsigned char>(crc >> (8 * i));
  file.append(reinterpret_cast<const char*>(data), size);
  return file;
}

void FuzzFile(const uint8_t* data, size_t size, bool wrap) {
  const std::string path = Folder() + "/input.qvx";
  if (wrap) {
    std::string file = Wrap(data, size);
    WriteRaw(path, file.data(), file.size());
  } else {
    WriteRaw(path, data, size);
  }
  KVX_ConfigObj root("keep");
  root.AddField("old", "value", 0);
  uint32_t error = 0;
  if (!root.Load(path.c_str(), &error)) {
    if (error != KVX_ERR_BAD_CONTENT) Fail("a damaged file gave another error");
    if (root.GetFieldCount() != 1 || strcmp(root.GetName(), "keep") != 0) Fail("a refused file changed the node");
    return;
  }
  if (strcmp(root.GetName(), "keep") != 0) Fail("Load changed the node's own name");
  CheckRoundTrip(root);
  if (wrap) return;

  const std::string copy = Folder() + "/copy.qvx";
  if (!root.Save(copy.c_str(), 1011, 9, &error)) Fail("an accepted tree cannot be saved");
  KVX_ConfigObj back("keep");
  if (!back.Load(copy.c_str(), &error)) Fail("a saved tree cannot be loaded");
  if (!SameTree(&root, &back)) Fail("a saved tree loads different");
}

int Quiet(tagKVX_ERROR_DESCR*, void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    KVX_SetErrorCallback(&Quiet, nullptr);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: FuzzRecord(data + 1, size - 1); break;
    case 1: FuzzFile(data + 1, size - 1, false); break;
    default: FuzzFile(data + 1, size - 1, true); break;
  }
  return 0;
}
