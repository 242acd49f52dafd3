/*
 * Keeps the figures of one analysis run: when it ran, how many servers, shares and directories its
 * inputs covered, how many of those servers and shares were new, and the files and space it
 * totalled. It is a plain value record that computes nothing; whoever fills it must keep the
 * figures consistent with each other.
 */
#pragma once
// One finished analysis task as the input statistics keep it.
#include <cstdint>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

class KVX_InputStatsTask : public KVX_Object {
 public:
  KVX_InputStatsTask() = default;
  ~KVX_InputStatsTask() override = default;
  KVX_InputStatsTask(const KVX_InputStatsTask&) = default;
  // The signature is an array inside the record, so a memberwise copy shares nothing with its
  // source.
  KVX_InputStatsTask& operator=(const KVX_InputStatsTask&) = default;

  int IsValid() const { return m_valid; }
  uint32_t GetTaskId() const { return m_taskId; }
  void SetTaskId(uint32_t id) { m_taskId = id; }
  uint64_t GetAbsTime() const { return m_absTime; }
  void SetAbsTime(uint64_t time) { m_absTime = time; }
  uint32_t GetInputServers() const { return m_inputServers; }
  void SetInputServers(uint32_t count) { m_inputServers = count; }
  uint32_t GetInputShares() const { return m_inputShares; }
  void SetInputShares(uint32_t count) { m_inputShares = count; }
  uint32_t GetInputDirs() const { return m_inputDirs; }
  void SetInputDirs(uint32_t count) { m_inputDirs = count; }
  const char* GetInputSignature() const { return m_inputSignature; }
  // Cut at a UTF-8 boundary to fit 63 bytes.
  void SetInputSignature(const char* signature);
  uint32_t GetNewServers() const { return m_newServers; }
  void SetNewServers(uint32_t count) { m_newServers = count; }
  // Lets the new servers be counted one at a time while inputs are walked; SetNewServers
  // overwrites whatever was counted so far.
  void AddNewServer() { ++m_newServers; }
  uint32_t GetNewShares() const { return m_newShares; }
  void SetNewShares(uint32_t count) { m_newShares = count; }
  void AddNewShare() { ++m_newShares; }
  uint64_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint64_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }

  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);

 private:
  int m_valid = 1;
  uint32_t m_taskId = 0;
  uint64_t m_absTime = 0;
  uint32_t m_inputServers = 0;
  uint32_t m_inputShares = 0;
  uint32_t m_inputDirs = 0;
  // Starts as an empty string, so GetInputSignature returns terminated text even before a
  // signature is set.
  char m_inputSignature[KVX_DATE_SIZE] = {};
  uint32_t m_newServers = 0;
  uint32_t m_newShares = 0;
  uint64_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
};
