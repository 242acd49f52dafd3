#pragma once
// What the copy and the delete command both hold: the inputs, the scanner
// threads and streams that walk them, and how fast the work runs. Each
// command stores these fields in its own order.
#include <cstdint>
#include <memory>

#include "libqvmodel/commands/KVP_Command.h"
#include "libplinth/KVX_SafePath.h"
#include "libqvmodel/commands/KVX_CommandThrottle.h"

class KVX_FileOpCommand : public KVP_Command {
 public:
  // Stores mode; 1 gives file delay 5 and block delay 1, 2 gives 50 and 20,
  // any other mode 0 and 0.
  void SetPerfMode(uint32_t mode) override { m_throttle.SetPerfMode(mode); }
  uint32_t GetPerfMode() const override { return m_throttle.GetPerfMode(); }
  uint32_t GetFileDelay() const override { return m_throttle.GetFileDelay(); }
  uint32_t GetBlockDelay() const override { return m_throttle.GetBlockDelay(); }
  void SetFileDelay(uint32_t delay) { m_throttle.SetFileDelay(delay); }
  void SetBlockDelay(uint32_t delay) { m_throttle.SetBlockDelay(delay); }

  uint32_t GetMaxScanThreads() const { return m_maxScanThreads; }
  void SetMaxScanThreads(uint32_t count) { m_maxScanThreads = count; }
  uint32_t GetStreamCount() const { return m_streamCount; }
  void SetStreamCount(uint32_t count) { m_streamCount = count; }
  KVX_InputList* GetInputs() { return &m_inputs; }
  const KVX_InputList* GetInputs() const { return &m_inputs; }
  // Appends a directory input (payload 0) named path; 1 or 0.
  int AddInputDir(const char* path) { return m_inputs.AddItemToTail(KVX_INPUT_DIRECTORY, path); }
  // Directories (payload 0) and inputs of any other kind.
  int GetInputCounts(uint32_t* directories, uint32_t* others) const;
  // The destination folder as it was held when the user chose it
  // (KVX_SafePath::HoldDest), for the run to write through; never stored.
  // Null: the engine holds the destination when it starts.
  void SetHeldDest(std::shared_ptr<KVX_SafePath> held) { m_heldDest = std::move(held); }
  const std::shared_ptr<KVX_SafePath>& GetHeldDest() const { return m_heldDest; }

 protected:
  explicit KVX_FileOpCommand(KVP_ConfigUser* user);
  ~KVX_FileOpCommand() override = default;
  KVX_FileOpCommand(const KVX_FileOpCommand& other) = default;
  KVX_FileOpCommand& operator=(const KVX_FileOpCommand& other) = default;

  // Four scanner threads, one stream, full speed, no inputs.
  void SetFileOpDefaults();

  uint32_t m_maxScanThreads;
  uint32_t m_streamCount;
  KVX_CommandThrottle m_throttle;
  KVX_InputList m_inputs;
  std::shared_ptr<KVX_SafePath> m_heldDest;
};
