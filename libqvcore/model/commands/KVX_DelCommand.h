#pragma once
// A delete of files: inputs, whether emptied directories go too, and whether
// file contents are overwritten first.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/commands/KVP_Command.h"
#include "libqvcore/model/commands/KVX_CommandThrottle.h"

class KVX_DelCommand : public KVP_Command {
 public:
  explicit KVX_DelCommand(KVP_ConfigUser* user);
  ~KVX_DelCommand() override;
  KVX_DelCommand(const KVX_DelCommand& other);
  KVX_DelCommand& operator=(const KVX_DelCommand& other);

  int Serialize(KVX_ConfigObj* object) override;
  // Reading starts from the defaults.
  int Deserialize(KVX_ConfigObj* object) override;
  // Stores mode; 1 gives file delay 5 and block delay 1, 2 gives 50 and 20,
  // any other mode 0 and 0.
  void SetPerfMode(uint32_t mode) override { m_throttle.SetPerfMode(mode); }
  uint32_t GetPerfMode() const override { return m_throttle.GetPerfMode(); }
  uint32_t GetFileDelay() const override { return m_throttle.GetFileDelay(); }
  uint32_t GetBlockDelay() const override { return m_throttle.GetBlockDelay(); }
  void SetFileDelay(uint32_t delay) { m_throttle.SetFileDelay(delay); }
  void SetBlockDelay(uint32_t delay) { m_throttle.SetBlockDelay(delay); }

  int GetDeleteEmptyDirs() const { return m_deleteEmptyDirs; }
  void SetDeleteEmptyDirs(int flag) { m_deleteEmptyDirs = flag; }
  int GetWipe() const { return m_wipe; }
  void SetWipe(int flag) { m_wipe = flag; }
  uint32_t GetWipeMode() const { return m_wipeMode; }
  void SetWipeMode(uint32_t mode) { m_wipeMode = mode; }
  uint32_t GetMaxScanThreads() const { return m_maxScanThreads; }
  void SetMaxScanThreads(uint32_t count) { m_maxScanThreads = count; }
  uint32_t GetDirScanMode() const { return m_dirScanMode; }
  void SetDirScanMode(uint32_t mode) { m_dirScanMode = mode; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  void SetStreamCount(uint32_t count) { m_streamCount = count; }
  KVX_InputList* GetInputs() { return &m_inputs; }
  const KVX_InputList* GetInputs() const { return &m_inputs; }
  // Appends a directory input (payload 0) named path; 1 or 0.
  int AddInputDir(const char* path) { return m_inputs.AddItemToTail(KVX_INPUT_DIRECTORY, path); }
  // Directories (payload 0) and inputs of any other kind.
  int GetInputCounts(uint32_t* directories, uint32_t* others) const;

 private:
  void SetDefaults();

  int m_deleteEmptyDirs;
  int m_wipe;
  uint32_t m_wipeMode;
  uint32_t m_maxScanThreads;
  uint32_t m_dirScanMode;
  uint32_t m_streamCount;
  KVX_CommandThrottle m_throttle;
  KVX_InputList m_inputs;
};
