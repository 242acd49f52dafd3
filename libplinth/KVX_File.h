#pragma once
// A file as the system's modules use it: forwards to the platform file that
// Open makes. Results are 1 or 0; error codes are errno values, or 100137
// when no platform file can be made.
#include <cstdint>
#include <memory>

#include "libplinth/KVX_Types.h"
#include "libplinth/KVX_VirtualFile.h"

class KVX_File : public KVX_VirtualFile {
 public:
  KVX_File();
  ~KVX_File() override;
  KVX_File(const KVX_File&) = delete;
  KVX_File& operator=(const KVX_File&) = delete;

  int IsValid() const { return m_valid; }

  int Open(const char* path, uint32_t mode, uint32_t* error) override;
  int Close(uint32_t* error = nullptr) override;
  int Read(void* buffer, uint32_t length, uint32_t* done, uint32_t* error) override;
  int Write(const void* buffer, uint32_t length, uint32_t* done, uint32_t* error) override;
  int ReadString(char* buffer, uint32_t size, uint32_t* error) override;
  int WriteString(const char* text, uint32_t* error = nullptr) override;
  int Seek(uint32_t high, uint32_t low, uint32_t* error) override;
  int GetCurrentPos(uint64_t* position) override;
  int GetCurrentPos(uint32_t* high, uint32_t* low) override;
  int GetFileSize(uint64_t* size, uint32_t* error) override;
  int SetFileSize(uint64_t size, uint32_t* error) override;
  int GetProperties(uint32_t* attributes, uint32_t* hardLinks, uint64_t* size) override;
  uint32_t GetHardLinks() override;
  int Flush() override;
  int IsEof() override;
  int WriteStringEx(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  int AddHeaderUtf8(uint32_t* error) override;

  // The position; 0xFFFFFFFF when it cannot be read.
  uint64_t GetPos();
  // The high 32 bits of the position; 0xFFFFFFFF when it cannot be read.
  uint32_t GetPosHigh();
  int SetPos(uint64_t position, uint32_t* error);
  uint32_t GetMode() const { return m_mode; }

 private:
  int m_valid = 1;
  std::unique_ptr<KVX_VirtualFile> m_file;
  uint32_t m_mode = 0;
};
