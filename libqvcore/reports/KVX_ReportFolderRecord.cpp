/*
 * Loads and updates one small object file under a root folder, holding the next report id and one
 * field per reports folder. Keep builds on Read: it loads the stored record, merges in the folder
 * and the id, and writes the whole object anew, so the order of the fields in the file is the
 * order of the folders list.
 */
#include "libqvcore/reports/KVX_ReportFolderRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Path.h"

namespace {

constexpr uint32_t kRecordFileType = 1018;
constexpr uint32_t kRecordFormat = 1;
constexpr const char* kRootName = "ReportFolders";
constexpr const char* kNextIdField = "NextReportId";
constexpr const char* kFolderField = "Folder";

int RecordPath(const char* root, std::string* path) {
  if (root == nullptr || root[0] == 0) return 0;
  *path = std::string(root) + "/" + KVX_REPORT_FOLDER_RECORD_FILE;
  return 1;
}

}  // namespace

int KVX_ReportFolderRecord::Read(const char* root, uint32_t* outError) {
  // Reset first, so that a reused object holds nothing of an earlier read when this one fails.
  folders.clear();
  nextReportId = 0;
  found = 0;
  uint32_t error = 0;
  std::string path;
  if (!RecordPath(root, &path)) error = EINVAL;
  KVX_ConfigObj object(kRootName);
  if (error == 0 && KVX_IsPathExists(path.c_str())) {
    if (object.Load(path.c_str(), &error)) {
      found = 1;
      object.GetField(kNextIdField, &nextReportId);
      for (KVX_Field* field = object.GetHead(); field != nullptr; field = field->GetNext()) {
        if (strcmp(field->GetName(), kFolderField) != 0 || field->GetValue()[0] != '/') continue;
        if (!Names(field->GetValue())) folders.emplace_back(field->GetValue());
      }
      // With 66 folders in the file the first two are erased and the last 64 stay.
      if (folders.size() > kMaxFolders) folders.erase(folders.begin(), folders.end() - kMaxFolders);
    } else if (error == 0) {
      // The result is taken from error alone, so a failed load that gave no code needs one here.
      error = EIO;
    }
  }
  if (outError != nullptr) *outError = error;
  return error == 0 ? 1 : 0;
}

int KVX_ReportFolderRecord::Names(const std::string& folder) const {
  return std::find(folders.begin(), folders.end(), folder) != folders.end() ? 1 : 0;
}

int KVX_ReportFolderRecord::Keep(const char* root, const std::string& folder, uint32_t next, uint32_t* outError) {
  KVX_ReportFolderRecord record;
  uint32_t error = 0;
  // A record that cannot be read is not written over: the ids it keeps
  // would be lost.
  if (!record.Read(root, &error)) {
    if (outError != nullptr) *outError = error;
    return 0;
  }
  const int newFolder = !folder.empty() && !record.Names(folder);
  // A stored id of 40 with next 35 and a known folder returns here without writing; next 41 goes
  // on to save. Where no record exists yet one is written even for an empty folder.
  if (!newFolder && record.found && record.nextReportId >= next) {
    if (outError != nullptr) *outError = 0;
    return 1;
  }
  if (newFolder) record.folders.push_back(folder);
  if (record.folders.size() > kMaxFolders)
    record.folders.erase(record.folders.begin(), record.folders.end() - kMaxFolders);
  record.nextReportId = std::max(record.nextReportId, next);
  KVX_ConfigObj object(kRootName);
  std::string path;
  // Read has already accepted this root, so the path can be built here.
  RecordPath(root, &path);
  int ok = object.AddField(kNextIdField, record.nextReportId, 0);
  for (const std::string& name : record.folders) ok = ok && object.AddField(kFolderField, name.c_str(), 0);
  if (!ok)
    error = ENOMEM;
  else if (!object.Save(path.c_str(), kRecordFileType, kRecordFormat, &error) && error == 0)
    error = EIO;
  if (outError != nullptr) *outError = error;
  return error == 0 ? 1 : 0;
}
