/*
 * Composes the analysis command that the self-tests import, line by line through the base class.
 * The constructor settles the file name and adds the opening element, directories and options
 * follow, and Close writes the file, so nothing can be imported before it.
 */
#include "quorvella/KVX_SizeXml.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "libplinth/KVX_Path.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_Types.h"

KVX_SizeXml::KVX_SizeXml(KVP_Config* config) : m_config(config) {
  char temp[KVX_NAME_SIZE];
  char path[KVX_PATH_SIZE];
  int named = 0;
  if (!KVX_GetTempDir(temp, sizeof(temp), 1)) {
    KVX_REPORT(KVX_LEVEL_ERROR, "Cannot get temp directory");
  } else if (KVX_JoinPath(temp, "quorvella_test_command.xml", path, sizeof(path))) {
    char normal[KVX_PATH_SIZE];
    // When the path cannot be normalized, the joined one is used as it is.
    m_fileName = KVX_NormalizePath(path, normal, sizeof(normal)) ? normal : path;
    named = 1;
  }
  const std::string open = "<analyze name='" + Escape("Quorvella Test Command") + "'>";
  // Without a file name the object stays not ready, and callers must check IsReady first.
  m_ready = named && AddString(0, open.c_str()) ? 1 : 0;
}

KVX_SizeXml::~KVX_SizeXml() = default;

int KVX_SizeXml::AddDirectories(const KVX_InputList* inputs) {
  AddString(1, "<directories>");
  for (auto* item = inputs->GetHead(); item != nullptr; item = item->GetNext()) {
    // Escaped: a name holding "&", "<" or "'" must not break the file.
    const std::string line = "<directory>" + Escape(item->GetName() != nullptr ? item->GetName() : "") + "</directory>";
    AddString(2, line.c_str());
  }
  AddString(1, "</directories>");
  return 1;
}

int KVX_SizeXml::AddOptions(uint32_t scanners, uint32_t scanMode, int withOwners) {
  char line[96];
  // Scanners 2 with scanMode 1 gives mode='1' and the text 2.
  snprintf(line, sizeof(line), "<scanners mode='%" PRIu32 "'>%" PRIu32 "</scanners>", scanMode, scanners);
  AddString(1, line);
  if (withOwners) AddString(1, "<show-users>yes</show-users>");
  return 1;
}

int KVX_SizeXml::Close() {
  if (!AddString(0, "</analyze>")) return 0;
  uint32_t error = 0;
  return m_fileName.empty() ? 0 : SaveFile(m_fileName.c_str(), &error);
}
