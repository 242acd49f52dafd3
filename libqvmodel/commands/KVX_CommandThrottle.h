#pragma once
// How fast a file operation (copy, move, delete) runs: a performance mode
// and the pauses it gives, after each file and each block, in ms.
#include <cstdint>

class KVX_ConfigObj;

class KVX_CommandThrottle {
 public:
  KVX_CommandThrottle() { SetPerfMode(0); }

  // Stores mode; 1 gives file delay 5 and block delay 1, 2 gives 50 and 20,
  // any other mode 0 and 0.
  void SetPerfMode(uint32_t mode);
  uint32_t GetPerfMode() const { return m_perfMode; }
  uint32_t GetFileDelay() const { return m_fileDelay; }
  uint32_t GetBlockDelay() const { return m_blockDelay; }
  void SetFileDelay(uint32_t delay) { m_fileDelay = delay; }
  void SetBlockDelay(uint32_t delay) { m_blockDelay = delay; }

  // Adds the block delay, file delay and mode fields, in that order.
  int Serialize(KVX_ConfigObj* object) const;
  // Fields that are missing leave the values as they are.
  void Deserialize(const KVX_ConfigObj* object);

 private:
  uint32_t m_blockDelay = 0;
  uint32_t m_fileDelay = 0;
  uint32_t m_perfMode = 0;
};
