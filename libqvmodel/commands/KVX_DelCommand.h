#pragma once
// A delete of files: inputs, whether emptied directories go too, and whether
// file contents are overwritten first.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvmodel/commands/KVX_FileOpCommand.h"

class KVX_DelCommand : public KVX_FileOpCommand {
 public:
  explicit KVX_DelCommand(KVP_ConfigUser* user);
  ~KVX_DelCommand() override;
  KVX_DelCommand(const KVX_DelCommand& other);
  KVX_DelCommand& operator=(const KVX_DelCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;

  int GetDeleteEmptyDirs() const { return m_deleteEmptyDirs; }
  void SetDeleteEmptyDirs(int flag) { m_deleteEmptyDirs = flag; }
  int GetWipe() const { return m_wipe; }
  void SetWipe(int flag) { m_wipe = flag; }
  uint32_t GetWipeMode() const { return m_wipeMode; }
  void SetWipeMode(uint32_t mode) { m_wipeMode = mode; }
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t mode) { m_dirScanMode = mode; }

 private:
  void SetDefaults();

  int m_deleteEmptyDirs;
  int m_wipe;
  uint32_t m_wipeMode;
  uint32_t m_dirScanMode;
};
