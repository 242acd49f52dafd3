// Fuzzes the report file reader. The first byte picks how the rest is used:
//   0  a whole report image, loaded through "ReportObj" (no file I/O)
//   1  the content of the seven sections (each prefixed by a 16-bit length),
//      put into a sound container here, so inputs reach the record, name
//      block and tree parsers past the checksums; the rest of the first
//      byte sets the files and directories its index record says it holds
//   2  as 1, the container marked as the form's first version, whose tree
//      sections are read their own way
// Whatever loads must save, load again and save to the same image, and its
// top alone (the mode a first-level listing reads a file in) must load with
// the same totals.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_QvrWriter.h"
#include "libqvmodel/report/KVX_SizeReport.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "report_fuzz: %s\n", what);
  abort();
}

KVX_ConfigObj Message(const std::string& image) {
  KVX_ConfigObj object("ReportObj");
  object.AddField("ReportSize", static_cast<uint64_t>(image.size()), 0);
  for (size_t at = 0; at < image.size(); at += 4096) {
    KVX_Field* field = nullptr;
    size_t n = image.size() - at < 4096 ? image.size() - at : 4096;
    if (!object.AddField("ReportData", &field, 1, 0) ||
        !field->SetValueText(image.data() + at, static_cast<uint32_t>(n)))
      Fail("cannot build the message");
  }
  return object;
}

std::string Image(KVX_ConfigObj* message) {
  std::string image;
  for (KVX_Field* field = message->GetHead(); field != nullptr; field = field->GetNext())
    if (std::string(field->GetName()) == "ReportData") image.append(field->GetValue(), field->GetValueLength());
  return image;
}

// The image's top through a file: what a full load takes, it takes with
// the same totals; what it refuses leaves nothing behind.
void LoadTop(const std::string& image, KVX_SizeReport* full) {
  static const std::string path = "/tmp/report_fuzz_" + std::to_string(getpid()) + ".qvr";
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(image.data(), 1, image.size(), file) != image.size() || fclose(file) != 0)
    Fail("cannot write the image to a file");
  KVX_SizeReport top(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  const int loaded = top.Load(path.c_str(), 2, nullptr, &error);
  unlink(path.c_str());
  KVX_SizeTree* tree = top.GetSizeTree();
  if (!loaded) {
    if (full != nullptr) Fail("the top of an accepted image is refused");
    if (tree->GetItemList()->count != 0 || top.GetUserList()->Count() != 0)
      Fail("a refused top left content behind");
    return;
  }
  if (full == nullptr) return;
  if (tree->GetTotalFiles() != full->GetSizeTree()->GetTotalFiles() ||
      tree->GetTotalDirs() != full->GetSizeTree()->GetTotalDirs() ||
      tree->GetTotalSpace() != full->GetSizeTree()->GetTotalSpace())
    Fail("the top's totals differ from the full tree's");
}

void LoadImage(const std::string& image) {
  KVX_ConfigObj message = Message(image);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  if (!report.Load(&message, nullptr)) {
    if (report.GetSizeTree()->GetItemList()->count != 0 || report.GetUserList()->Count() != 0)
      Fail("a refused image left content behind");
    LoadTop(image, nullptr);
    return;
  }
  LoadTop(image, &report);
  KVX_ConfigObj saved("ReportObj");
  if (!report.Save(&saved, nullptr)) Fail("an accepted report cannot be saved");
  KVX_SizeReport again(nullptr, nullptr, nullptr);
  if (!again.Load(&saved, nullptr)) Fail("a saved report cannot be loaded");
  KVX_ConfigObj resaved("ReportObj");
  if (!again.Save(&resaved, nullptr) || Image(&resaved) != Image(&saved)) Fail("saving is not stable");
}

std::string Container(const uint8_t* data, size_t size, uint16_t version, uint32_t totals) {
  static const uint32_t types[] = {KVX_QVR_SECTION_FIELDS, KVX_QVR_SECTION_OWNERS, KVX_QVR_SECTION_GROUPS,
                                   KVX_QVR_SECTION_ACTIONS, KVX_QVR_SECTION_LOG,   KVX_QVR_SECTION_NAMES,
                                   KVX_QVR_SECTION_TREE};
  // The files and directories the report says it holds: what bounds the
  // names and entries its sections may give.
  KVX_ConfigObj info("ReportInfoObj");
  info.AddField("TotalFiles", totals, 0);
  info.AddField("TotalDirs", totals, 0);
  std::string index;
  info.EncodeRecord(&index);
  std::string image;
  KVX_QvrWriter writer;
  if (!writer.CreateInMemory(&image, 1u << 26, index.data(), static_cast<uint32_t>(index.size()), 7))
    Fail("cannot start an image");
  size_t at = 0;
  for (uint32_t type : types) {
    size_t n = 0;
    if (type == KVX_QVR_SECTION_TREE) {
      n = size - at;
    } else if (at + 2 <= size) {
      n = data[at] | (data[at + 1] << 8);
      at += 2;
      if (n > size - at) n = size - at;
    }
    writer.BeginSection(type);
    writer.Write(data + at, n);
    writer.EndSection();
    at += n;
  }
  uint32_t error = 0;
  if (!writer.Finish(&error)) Fail("cannot finish an image");
  if (version != KVX_QVR_VERSION) {
    // The header's checksum covers the version: made right again.
    const size_t end = KVX_QVR_FIXED_SIZE + index.size() + 7 * KVX_QVR_ENTRY_SIZE;
    image[4] = static_cast<char>(version);
    image[5] = static_cast<char>(version >> 8);
    uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(image.data()), static_cast<uInt>(end)));
    for (int i = 0; i < 4; ++i) image[end + i] = static_cast<char>(crc >> (8 * i));
  }
  return image;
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
  // The rest of the first byte: totals large enough for any tree the input
  // can hold (0, as the corpus has it), or small enough that a tree passes them.
  const uint32_t totals = data[0] / 3 == 0 ? 1u << 20 : data[0] / 3 - 1;
  switch (data[0] % 3) {
    case 0: LoadImage(std::string(reinterpret_cast<const char*>(data + 1), size - 1)); break;
    case 1: LoadImage(Container(data + 1, size - 1, KVX_QVR_VERSION, totals)); break;
    default: LoadImage(Container(data + 1, size - 1, 1, totals));
  }
  return 0;
}
