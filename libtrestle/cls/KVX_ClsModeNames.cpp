#include "libtrestle/cls/KVX_ClsModeNames.h"

namespace {

// The names both share; null where they differ or for no name.
const char* CommonName(uint32_t mode) {
  switch (mode) {
    case 100: return "File Extension";
    case 102: return "File Size";
    case 104: return "Creation Time";
    case 105: return "Modification Time";
    case 106: return "Last Access Time";
    case 107: return "Creation Date";
    case 108: return "Modification Date";
    case 109: return "Last Access Date";
    case 110: return "Creation Days";
    case 111: return "Modification Days";
    case 112: return "Last Access Days";
    case 115: return "File Attribute";
    case 116: return "Directory";
    case 117: return "Creation Year";
    case 118: return "Modification Year";
    case 119: return "Last Access Year";
    case 121: return "Creation Hour";
    case 122: return "Modification Hour";
    case 123: return "Last Access Hour";
    case 124: return "User Group";
    default: return nullptr;
  }
}

}  // namespace

const char* KVX_GetSearchClsModeName(uint32_t mode) {
  if (const char* name = CommonName(mode)) return name;
  switch (mode) {
    case 103: return "User";
    case 125: return "User Domain";
    case 126: return "Group Domain";
    case 133: return "Host";
    case 134: return "Share";
    default: return "Category";
  }
}

const char* KVX_GetPZipClsModeName(uint32_t mode) {
  if (const char* name = CommonName(mode)) return name;
  return mode == 103 ? "User Name" : "Category";
}
