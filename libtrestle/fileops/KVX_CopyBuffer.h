/*
 * Holds one block of file data with the labels that tell a reader where it belongs. It has no lock
 * and its setters check nothing against each other, so the code that passes a buffer on must keep
 * the labels and lengths consistent. Three sizes are kept apart: the storage, the usable length
 * and the active length.
 */
#pragma once
// One block of data travelling through a copy pipeline: where it goes in
// which destination file and whether it opens or closes its file or task.
#include <cstdint>
#include <string>
#include <vector>

#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_File;

// Commands of a buffer.
constexpr uint32_t KVX_COPY_BUFFER_DATA = 0;
constexpr uint32_t KVX_COPY_BUFFER_END = 1;

class KVX_CopyBuffer : public KVX_Object {
 public:
  // Storage and usable length start equal and the bytes start as zero; the active length is 0
  // until it is set.
  explicit KVX_CopyBuffer(uint32_t size = 65536) : m_data(size) { m_bufferLength = size; }

  uint32_t GetCommand() const { return m_command; }
  void SetCommand(uint32_t command) { m_command = command; }
  // The pointer becomes invalid when SetBufferLength has to grow the storage, so fetch it again
  // afterwards.
  char* GetDataBuffer() { return m_data.data(); }
  uint32_t GetBufferLength() const { return m_bufferLength; }
  // Grows the data buffer when needed.
  void SetBufferLength(uint32_t length) {
    // Storage grows but does not shrink: going from 65536 to 4096 and back needs no new
    // allocation.
    if (length > m_data.size()) m_data.resize(length);
    m_bufferLength = length;
  }
  uint32_t GetActiveLength() const { return m_activeLength; }
  // Not limited to the buffer length; the caller must stay within it.
  void SetActiveLength(uint32_t length) { m_activeLength = length; }
  int IsFirstBuffer() const { return m_firstBuffer; }
  void SetFirstBuffer(int flag) { m_firstBuffer = flag; }
  int IsLastBuffer() const { return m_lastBuffer; }
  void SetLastBuffer(int flag) { m_lastBuffer = flag; }
  int IsFirstTask() const { return m_firstTask; }
  void SetFirstTask(int flag) { m_firstTask = flag; }
  int IsLastTask() const { return m_lastTask; }
  void SetLastTask(int flag) { m_lastTask = flag; }
  uint32_t GetTaskId() const { return m_taskId; }
  void SetTaskId(uint32_t id) { m_taskId = id; }
  void* GetTask() const { return m_task; }
  void SetTask(void* task) { m_task = task; }
  const char* GetDestFileName() const { return m_destFileName.c_str(); }
  // Null is stored as an empty name, because a std::string must not be assigned from a null
  // pointer.
  void SetDestFileName(const char* name) { m_destFileName = name != nullptr ? name : ""; }
  KVX_File* GetBufferedDestFile() const { return m_bufferedFile; }
  void SetBufferedDestFile(KVX_File* file) { m_bufferedFile = file; }
  KVX_File* GetNonBufferedDestFile() const { return m_directFile; }
  void SetNonBufferedDestFile(KVX_File* file) { m_directFile = file; }
  uint64_t GetFilePos() const { return m_filePos; }
  void SetFilePos(uint64_t position) { m_filePos = position; }

 private:
  uint32_t m_command = KVX_COPY_BUFFER_DATA;
  std::vector<char> m_data;
  uint32_t m_bufferLength = 0;
  uint32_t m_activeLength = 0;
  int m_firstBuffer = 0;
  int m_lastBuffer = 0;
  int m_firstTask = 0;
  int m_lastTask = 0;
  uint32_t m_taskId = 0;
  void* m_task = nullptr;
  std::string m_destFileName;
  // Both file pointers are borrowed, like m_task: this class does not close or delete them.
  KVX_File* m_bufferedFile = nullptr;
  KVX_File* m_directFile = nullptr;
  uint64_t m_filePos = 0;
};
