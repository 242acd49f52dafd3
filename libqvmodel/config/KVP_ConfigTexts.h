#pragma once
// The lengths of a user configuration's texts, judged against the records
// that keep them: a restore or an import refuses a longer text by name
// rather than cut it to another server name, address or folder.
#include <string>

class KVX_ConfigObj;

// 1 when every text of object fits its record (a name or address of 259
// bytes, a log or reports folder of 4,095, an ODBC data source name of 32),
// the texts of its lists included
// (e-mail subjects, accounts, network drives and shares, sounds, jobs, space
// monitors, plugins, commands and their actions; a share's local name 255
// bytes, one folder name; the name of every rule of the profile's, the custom
// and the commands' rule lists, nested lists included, 63 bytes); else 0 with
// the first one over said in *why
// ("<key> is too long: at most 259 bytes.", a list's text named by its path:
// "NetDisks/NetDisk/DriveLetter is too long: at most 255 bytes."). An
// account's name, a space monitor's path and a command's report title hold
// no control character either ("UserList/User/UserName holds a control
// character").
int KVP_CheckConfigTextLengths(const KVX_ConfigObj* object, std::string* why);
