#pragma once
// The file owners of a report in the reports database: the table
// "rp_<id>_users" of that report, read into a KVX_UserList.
#include <cstdint>

class KVX_SqlManager;
class KVX_UserList;

// Replaces the records of list with the rows of table (which must be an
// owners table name, "rp_<id>_users"); the list's report id becomes <id>.
// Rows go through the list's own checks: a repeated or invalid id or name
// refuses the whole table. 0 when the table is missing or refused.
int KVX_DeserializeUserList(KVX_UserList* list, KVX_SqlManager* manager, const char* table);
