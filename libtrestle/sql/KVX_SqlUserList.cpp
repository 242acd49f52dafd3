/*
 * Reads a report's owners table into a user list by way of the list's stored form: each row
 * becomes a "User" node, and the list deserializes the finished object. The list is cleared first
 * and filled only by that last call, so a failure in between leaves no half-read rows in it.
 */
#include "libtrestle/sql/KVX_SqlUserList.h"

#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libplinth/sql/KVX_SqlStatement.h"
#include "libqvmodel/base/KVX_UserList.h"
#include "libtrestle/sql/KVX_SqlManager.h"

int KVX_DeserializeUserList(KVX_UserList* list, KVX_SqlManager* manager, const char* table) {
  if (list == nullptr) return 0;
  list->ClearAll();
  uint32_t reportId = KVX_NO_ID;
  if (manager == nullptr || !manager->IsConnected() || !KVX_SqlManager::ParseUserTableName(table, &reportId))
    return 0;
  char name[64];
  // The name in the SQL is rebuilt from the parsed id, so the caller's text itself does not enter
  // the statement.
  if (!KVX_SqlManager::BuildUserTableName(reportId, name, sizeof(name))) return 0;
  std::string sql = std::string("SELECT user_id, user_name, total_files, total_space FROM ") + name +
                    " ORDER BY user_id";
  KVX_SqlStatement statement(manager);
  if (!statement.ExecuteDirect(sql.c_str())) return 0;
  // Rows become the list's stored form, so the list's own checks judge them.
  KVX_ConfigObj object("UserList");
  if (!object.AddField("ReportId", reportId, 0)) return 0;
  char userName[KVX_NAME_SIZE];
  while (statement.Fetch()) {
    int64_t id = 0, files = 0, space = 0;
    statement.GetInt64(1, &id);
    statement.GetText(2, userName, sizeof(userName));
    statement.GetInt64(3, &files);
    statement.GetInt64(4, &space);
    if (statement.IsFailed()) return 0;
    // The ranges are tested before the casts below: a total_files of 4294967296 would otherwise be
    // stored as 0.
    if (id <= 0 || id >= static_cast<int64_t>(KVX_NO_ID) || files < 0 || files > 0xFFFFFFFFll || space < 0) {
      KVX_REPORT(KVX_LEVEL_ERROR, "KVX_DeserializeUserList: invalid user row in %s", name);
      return 0;
    }
    KVX_ConfigObj* node = object.AddConfigObj("User");
    if (node == nullptr || !node->AddField("UserId", static_cast<uint32_t>(id), 0) ||
        !node->AddField("UserName", userName, 0) || !node->AddField("TotalFiles", static_cast<uint32_t>(files), 0) ||
        !node->AddField("TotalSpace", static_cast<uint64_t>(space), 0))
      return 0;
  }
  // A failed fetch must not pass for the end of the table.
  if (statement.IsFailed()) return 0;
  return list->Deserialize(&object);
}
