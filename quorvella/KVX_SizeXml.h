#pragma once
// The analysis command file of the self-tests: "quorvella_test_command.xml"
// in the temporary folder, read back by the command file import, so the
// product's command-file path is tested too.
#include <cstdint>
#include <string>

#include "libplinth/KVX_XmlExporter.h"
#include "libqvmodel/commands/KVP_Command.h"

class KVP_Config;

class KVX_SizeXml : public KVX_XmlExporter {
 public:
  explicit KVX_SizeXml(KVP_Config* config);
  ~KVX_SizeXml() override;

  // 1 when the file name and the opening element are ready.
  int IsReady() const { return m_ready; }
  const char* GetFileName() const { return m_fileName.c_str(); }

  // One "<directory>" per input, in list order; texts escaped.
  int AddDirectories(const KVX_InputList* inputs);
  int AddOptions(uint32_t scanners, uint32_t scanMode, int withOwners);
  // Adds the closing element and saves the file.
  int Close();

 private:
  KVP_Config* m_config;
  std::string m_fileName;
  int m_ready = 0;
};
