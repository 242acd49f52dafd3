/*
 * Turns format and mode numbers into extensions and words, and builds report file names from them.
 * One table, kModes, serves both directions, name to mode and mode to word.
 * KVP_BuildReportFileNameEx2 makes the target absolute, decides between a directory and a file,
 * normalizes the result, and checks the length and the directory before it fills path; it creates
 * nothing on disk. KVP_MadeReportFileNameBytes goes through the same MadeName, so its count
 * follows a change to the name's layout.
 */
#include "libtrestle/KVP_ReportFiles.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Text.h"
#include "libplinth/KVX_Types.h"
#include "libqvmodel/base/KVP_Product.h"

namespace {

struct ModeWord {
  const char* name;  // as the command line writes it (any case)
  const char* word;  // in file names
  uint32_t mode;
};

// The order counts: KVP_GetReportModeNames lists the names in it, and a mode found twice, as 5 is,
// takes its word from the first row.
constexpr ModeWord kModes[] = {
    {"FULL", "report", 5},          {"DETAILED", "report", 5},   {"SUMMARY", "summary", 0},
    {"COMPACT", "compact", 1},      {"CATEGORIES", "categories", 101}, {"EXTENSIONS", "extensions", 100},
    {"USERS", "users", 103},        {"SIZE", "size", 102},       {"ATTRIBUTES", "attributes", 115},
    {"CDATE", "cdate", 107},        {"MDATE", "mdate", 108},     {"ADATE", "adate", 109},
    {"CYEAR", "cyear", 117},        {"MYEAR", "myear", 118},     {"AYEAR", "ayear", 119},
};

// stat follows symbolic links, so a link to a directory counts as one; a failed stat gives 0.
int IsDirectory(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

// Strictly less, to leave a byte for the terminator: 10 characters need a size of 11.
int Fits(const std::string& text, size_t size) { return text.size() < size ? 1 : 0; }

// "<product>_<kind>_<stamp>.<ext>", the name made up inside a directory.
std::string MadeName(uint32_t productType, uint32_t mode, const char* stamp, const char* ext) {
  return std::string(KVP_GetProductSName(productType)) + "_" + KVP_GetReportModeWord(mode) + "_" + stamp + "." + ext;
}

constexpr char kStampForm[] = "%Y%m%d_%H%M%S";
// 8 + 1 + 6 = 15 characters; must change together with kStampForm.
constexpr size_t kStampBytes = sizeof("YYYYmmdd_HHMMSS") - 1;

}  // namespace

size_t KVP_MadeReportFileNameBytes(uint32_t productType, uint32_t format, uint32_t mode) {
  const char* ext = KVP_GetReportFileExt(format);
  // Zeros stand in for the stamp, as only its length matters.
  return ext != nullptr ? MadeName(productType, mode, std::string(kStampBytes, '0').c_str(), ext).size() : 0;
}

const char* KVP_GetReportFileExt(uint32_t format) {
  switch (format) {
    case 0:
      return "html";
    case 1:
      return "txt";
    case 2:
      return "csv";
    case 3:
      return "qvr";
    case 5:
      return "xml";
    case 6:
      return "pdf";
    case 9:
      return "xlsx";
    case 14:
      return "json";
    default:
      return nullptr;
  }
}

std::string KVP_ZipEntryName(const char* archive, uint32_t format) {
  std::string entry = archive != nullptr ? archive : "";
  const size_t slash = entry.rfind('/');
  if (slash != std::string::npos) entry.erase(0, slash + 1);
  // "/tmp/R.ZIP" has become "R.ZIP" here and is cut to "R"; a bare ".zip" is cut to nothing and
  // then becomes "report".
  if (entry.size() >= 4 && strcasecmp(entry.c_str() + entry.size() - 4, ".zip") == 0) entry.resize(entry.size() - 4);
  if (entry.empty()) entry = "report";
  const char* ext = KVP_GetReportFileExt(format);
  if (ext == nullptr) return entry;
  const std::string suffix = std::string(".") + ext;
  // With <=, a bare extension does not count as a name that already has one: ".html" becomes
  // ".html.html".
  if (entry.size() <= suffix.size() ||
      strcasecmp(entry.c_str() + entry.size() - suffix.size(), suffix.c_str()) != 0)
    entry += suffix;
  return entry;
}

uint32_t KVP_GetReportModeByName(const char* name) {
  if (name == nullptr) return KVP_REPORT_MODE_FULL;
  for (const ModeWord& word : kModes)
    if (KVX_StrCompareNoCase(word.name, name)) return word.mode;
  return KVP_REPORT_MODE_FULL;
}

// Tells an unknown word from FULL, which KVP_GetReportModeByName cannot, as it gives 5 for both.
int KVP_IsReportModeName(const char* name) {
  if (name == nullptr) return 0;
  for (const ModeWord& word : kModes)
    if (KVX_StrCompareNoCase(word.name, name)) return 1;
  return 0;
}

std::string KVP_GetReportModeNames() {
  std::string names;
  const size_t count = sizeof(kModes) / sizeof(kModes[0]);
  for (size_t i = 0; i < count; ++i) names += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kModes[i].name;
  return names;
}

const char* KVP_GetReportModeWord(uint32_t mode) {
  for (const ModeWord& entry : kModes)
    if (entry.mode == mode) return entry.word;
  return "report";
}

int KVP_IsReportCompressible(uint32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 14:
      return 1;
    default:
      return 0;
  }
}

int KVP_BuildReportFileNameEx2(uint32_t productType, uint32_t format, uint32_t mode, const char* target,
                               int* manage, char* path, size_t size) {
  // Outputs are cleared first, so a failure further down leaves *manage at 0 and path an empty
  // string.
  if (manage != nullptr) *manage = 0;
  if (path == nullptr || size == 0) return 0;
  path[0] = 0;
  const char* ext = KVP_GetReportFileExt(format);
  if (ext == nullptr) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVP_BuildReportFileNameEx2: not a file format - %" PRIu32, format);
    return 0;
  }
  std::string given(target != nullptr ? target : "");
  std::string absolute;
  if (given.empty() || given[0] != '/') {
    char cwd[KVX_PATH_SIZE];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVP_BuildReportFileNameEx2: cannot read the current directory (ERR:%d)", errno);
      return 0;
    }
    absolute = cwd;
    if (!given.empty()) absolute += "/" + given;
  } else {
    absolute = given;
  }
  // A trailing '/' means a directory even when none exists, so a missing "out/" fails at the
  // directory check below instead of naming a file "out".
  const int toDirectory = given.empty() || given.back() == '/' || IsDirectory(absolute.c_str());
  std::string directory;
  std::string full;
  if (toDirectory) {
    directory = absolute;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), kStampForm, &local);
    full = absolute + "/" + MadeName(productType, mode, stamp, ext);
  } else {
    full = absolute;
  }
  // Judged as it will be written: a folder given with a trailing '/' or as
  // "." makes no longer a file name.
  std::string normal(full.size() + 1, '\0');
  if (!KVX_NormalizePath(full.c_str(), normal.data(), normal.size())) normal.clear();
  // Cuts the zero bytes left over from the buffer, so size() below is the length of the text.
  // After a failed normalization it is 0 and the name is refused.
  normal.resize(strlen(normal.c_str()));
  // Two limits: the path must stay under KVX_PATH_SIZE even when the caller's buffer is larger.
  if (normal.empty() || !Fits(normal, KVX_PATH_SIZE) || !Fits(normal, size)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVP_BuildReportFileNameEx2: the file name is too long - %s", given.c_str());
    return 0;
  }
  // The parent is taken from the normalized path, so the check below looks at the folder of the
  // path that is handed out.
  if (!toDirectory) {
    char parent[KVX_PATH_SIZE];
    if (!KVX_GetDirName(normal.c_str(), parent, sizeof(parent))) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVP_BuildReportFileNameEx2: invalid report file name - %s", given.c_str());
      return 0;
    }
    directory = parent;
  }
  if (!IsDirectory(directory.c_str())) {
    KVX_REPORT(KVX_LEVEL_ERROR, "KVP_BuildReportFileNameEx2: directory does not exist - %s", directory.c_str());
    return 0;
  }
  KVX_StrnCpy(path, normal.c_str(), size);
  if (manage != nullptr) *manage = toDirectory;
  return 1;
}
