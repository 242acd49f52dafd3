// The data folder's record of the report store: every reports folder a
// store of this server was opened in, and the first report id none of them
// gave out. It outlives any one folder (one removed, or a disk that is not
// mounted), so that no report id is given out twice and no folder the store
// used is taken again without its index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define KVX_REPORT_FOLDER_RECORD_FILE "report_folders.qvx"

struct KVX_ReportFolderRecord {
  // The folders by their real paths, in the order they were first used.
  std::vector<std::string> folders;
  // The first id no store of this server gave out; 0 when none is known.
  uint32_t nextReportId = 0;
  // 0 when the data folder held no record (one older than the record).
  int found = 0;

  // At most this many folders are kept; the oldest go first.
  static constexpr size_t kMaxFolders = 64;

  // Reads root's record: a missing one is an empty record (1); one that
  // cannot be read gives 0 and the error.
  int Read(const char* root, uint32_t* outError);
  int Names(const std::string& folder) const;

  // Adds folder (unless empty or named already) and raises the next id to
  // at least next; saved when that changed anything. 1 when kept, else 0
  // with the error.
  static int Keep(const char* root, const std::string& folder, uint32_t next, uint32_t* outError);
};
