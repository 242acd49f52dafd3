#pragma once
// Base types shared by every layer of the system.
#include <cinttypes>
#include <cstddef>
#include <cstdint>

// "No id": no id, no position, no report.
constexpr uint32_t KVX_NO_ID = 0xFFFFFFFFu;

// Wait results of events, semaphores and mutexes.
constexpr uint32_t KVX_WAIT_OK = 1;
constexpr uint32_t KVX_WAIT_TIMEOUT = 15;
constexpr uint32_t KVX_INFINITE = 0xFFFFFFFFu;

// Error codes of our own (errno values are used as they are).
constexpr uint32_t KVX_ERR_STOPPED = 100120;       // stopped through the stop event
constexpr uint32_t KVX_ERR_NO_FILE_OBJECT = 100137; // platform file object could not be made
constexpr uint32_t KVX_ERR_BAD_CONTENT = 100144;    // damaged or invalid content
constexpr uint32_t KVX_ERR_REPORT_EXISTS = 100145;  // an equal report is already stored
constexpr uint32_t KVX_ERR_NO_ACCOUNT_DB = 100187;  // owner lookup impossible
constexpr uint32_t KVX_ERR_NOT_REGULAR = 100194;   // a store name holds a link or special file
constexpr uint32_t KVX_ERR_NO_READER = 100195;     // a FIFO nobody reads, or a reader that stopped
constexpr uint32_t KVX_ERR_NOT_OWNER = 100196;     // a store name holds another user's file
constexpr uint32_t KVX_ERR_FOLDER_REFUSED = 100199; // a store save's folder is not the server's alone now

// Report levels.
constexpr uint32_t KVX_LEVEL_DEBUG = 2;
constexpr uint32_t KVX_LEVEL_INFO = 3;
constexpr uint32_t KVX_LEVEL_WARNING = 4;
constexpr uint32_t KVX_LEVEL_ERROR = 5;

// Dates of a file: 100 ns counts since 1601-01-01 UTC.
struct tagKVX_FILE_DATE {
  uint64_t creation;
  uint64_t modification;
  uint64_t access;
};

// Fixed text buffer sizes of the data model.
constexpr size_t KVX_NAME_SIZE = 260;
constexpr size_t KVX_PATH_SIZE = 4096;
constexpr size_t KVX_DATE_SIZE = 64;
