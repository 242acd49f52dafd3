/*
 * Sorts files into a fixed table of classes by their extension. A name is reduced to its
 * extension, raised to upper case and looked up in a hash map built from the table on first use;
 * whatever is not found falls into the last class. A class is known by its row index, so the order
 * of the rows is part of the interface.
 */
#include "libqvmodel/rules/KVX_DefaultClsPlugin.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libqvmodel/rules/KVX_RuleFileExt.h"

namespace {

// extensions is one list in upper case with blanks between the entries. icon is null in the last
// row, so GetIconKey can return null for a valid index too.
struct ClassRow {
  const char* name;
  const char* icon;
  const char* extensions;
};

// The first five names are fixed: presets and top-file lists ask for them.
const ClassRow kClasses[] = {
    {"Images, Pictures and Graphic Files", "JPG",
     "JPG JPEG JPE JFIF PNG GIF BMP DIB TIF TIFF WEBP SVG SVGZ ICO CUR HEIC HEIF AVIF JXL RAW CR2 CR3 NEF NRW "
     "ARW ORF RW2 DNG PEF SRW RAF PSD XCF EPS AI PCX TGA PPM PGM PBM PNM EXR HDR"},
    {"Documents, Books and Help Files", "PDF",
     "PDF DOC DOCX DOCM DOT DOTX ODT OTT RTF TXT TEXT MD RST TEX EPUB MOBI AZW AZW3 FB2 DJVU CHM HLP XPS OXPS "
     "PPT PPTX PPS PPSX ODP XLS XLSX XLSM ODS CSV TSV PAGES NUMBERS KEY MAN INFO"},
    {"Music and Audio Files", "MP3",
     "MP3 WAV FLAC OGG OGA OPUS AAC M4A M4B WMA AIF AIFF AIFC MID MIDI APE WV MKA AC3 DTS AMR AU SND RA"},
    {"Movies, Clips and Video Files", "MP4",
     "MP4 M4V MKV AVI MOV QT WMV ASF FLV F4V WEBM MPG MPEG MPE M2V M2TS MTS TS VOB OGV 3GP 3G2 RM RMVB DIVX"},
    {"Archive, Backup and Disk Image Files", "ZIP",
     "ZIP ZIPX 7Z RAR TAR GZ TGZ BZ2 TBZ TBZ2 XZ TXZ ZST TZST LZ LZ4 LZMA LZO Z CAB ARJ CPIO ISO IMG DMG VHD "
     "VHDX VMDK VDI QCOW QCOW2 BAK BKP BACKUP DEB RPM APK JAR WAR SQUASHFS"},
    {"Program and Library Files", "EXE",
     "EXE DLL SO A O KO LIB MSI COM BAT CMD SH BASH ZSH RUN APPIMAGE ELF BIN OUT PYC CLASS WASM"},
    {"Source Code Files", "C",
     "C H CC CPP CXX HH HPP HXX INL CS JAVA KT SCALA GO RS PY PL PM RB PHP JS MJS CJS TSX JSX SWIFT M MM LUA "
     "R SQL ASM S VB PAS F F90 HS ML ERL EX EXS DART GROOVY CMAKE MK"},
    {"Web Pages and Data Files", "HTML",
     "HTML HTM XHTML CSS SCSS XML XSL XSLT JSON YAML YML TOML INI CONF CFG PROPERTIES"},
    {"Database Files", "DB", "DB SQLITE SQLITE3 DB3 MDB ACCDB DBF FDB GDB NDF MDF LDF FRM IBD MYD MYI"},
    {"Log and Temporary Files", "LOG", "LOG TMP TEMP SWP SWO OLD CACHE PART CRDOWNLOAD DMP CORE"},
    {"Font Files", "TTF", "TTF OTF TTC WOFF WOFF2 PFB PFA PCF BDF FON FNT"},
    {"Other Files", nullptr, ""},
};

constexpr uint32_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);
// No extension of the table is longer.
constexpr size_t kMaxExt = 16;

const std::unordered_map<std::string_view, uint32_t>& ExtTable() {
  // Built once, on the first call, and C++ guards that initialization between threads. The keys
  // are views into the string literals of kClasses, which live as long as the program, so no text
  // is copied.
  static const std::unordered_map<std::string_view, uint32_t> table = [] {
    std::unordered_map<std::string_view, uint32_t> map;
    for (uint32_t i = 0; i < kClassCount; ++i) {
      std::string_view list(kClasses[i].extensions);
      while (!list.empty()) {
        size_t blank = list.find(' ');
        std::string_view ext = list.substr(0, blank);
        // emplace keeps an existing key, so an extension listed in two classes belongs to the
        // earlier row.
        if (!ext.empty()) map.emplace(ext, i);
        // The last extension has no blank after it; substr has already taken the rest of the list.
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
      }
    }
    return map;
  }();
  return table;
}

}  // namespace

const char* KVX_DefaultClsPlugin::GetPluginName() { return KVX_DEFAULT_CLS_PLUGIN; }

uint32_t KVX_DefaultClsPlugin::GetClassCount() { return kClassCount; }

// Relies on the catch-all row staying last in kClasses; new classes have to go before it.
uint32_t KVX_DefaultClsPlugin::GetOtherClass() { return kClassCount - 1; }

const char* KVX_DefaultClsPlugin::GetClassName(uint32_t index) {
  return index < kClassCount ? kClasses[index].name : nullptr;
}

const char* KVX_DefaultClsPlugin::GetIconKey(uint32_t index) {
  return index < kClassCount ? kClasses[index].icon : nullptr;
}

// Out of range gives "" here, whereas the name and the icon key give null.
const char* KVX_DefaultClsPlugin::GetExtensions(uint32_t index) {
  return index < kClassCount ? kClasses[index].extensions : "";
}

uint32_t KVX_DefaultClsPlugin::GetClassByExt(const char* ext, size_t length) {
  // The length test also protects the copy below, as upper holds just kMaxExt bytes.
  if (ext == nullptr || length == 0 || length > kMaxExt) return GetOtherClass();
  char upper[kMaxExt];
  for (size_t i = 0; i < length; ++i) {
    const char c = ext[i];
    // Changes ASCII letters only and ignores the locale: "jpg" becomes "JPG" and finds class 0.
    // Other bytes are compared as they are.
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  const auto& table = ExtTable();
  auto found = table.find(std::string_view(upper, length));
  return found != table.end() ? found->second : GetOtherClass();
}

uint32_t KVX_DefaultClsPlugin::GetClassByName(const char* name) {
  // Starting from null and 0 means that a name for which no extension is set ends in the catch-all
  // class.
  const char* ext = nullptr;
  size_t length = 0;
  KVX_RuleNameExt(name, &ext, &length);
  return GetClassByExt(ext, length);
}

// The reverse of GetClassName; the whole name has to match, including case.
uint32_t KVX_DefaultClsPlugin::FindClass(const char* name) {
  if (name == nullptr) return KVX_NO_ID;
  for (uint32_t i = 0; i < kClassCount; ++i)
    if (strcmp(kClasses[i].name, name) == 0) return i;
  return KVX_NO_ID;
}
