#pragma once
// Rule lists as XML files: <rules logic='AND'> holding <rule type='7'
// op='GT' unit='2'><value>10</value>...</rule> and nested <rules>.
#include <cstdint>

class KVX_SearchRuleList;
class KVX_SearchRuleFactory;

// Writes the list atomically (temporary file, fsync, rename). 1, or 0 with
// the errno in *error, reported.
int KVX_SaveRulesXml(KVX_SearchRuleList* list, const char* path, uint32_t* error);
// Replaces the list's settings and rules by a file's. The file is read under
// the XML reader's limits (16 MiB, 64 levels, no DTD); on any failure the
// list is unchanged and the reason is reported.
int KVX_LoadRulesXml(KVX_SearchRuleList* list, const char* path, KVX_SearchRuleFactory* factory, uint32_t* error);
