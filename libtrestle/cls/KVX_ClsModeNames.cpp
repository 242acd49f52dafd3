/*
 * Looks up the display name of a classification mode for one view. The lookups go through
 * KVX_GetClsModeName, which scans one table of rows, each holding a mode, a name and a bit mask of
 * the views that use it; the search and compression preview functions only fix the view.
 */
#include "libtrestle/cls/KVX_ClsModeNames.h"

namespace {

constexpr uint32_t kChart = KVX_CLS_NAMES_CHART;
constexpr uint32_t kSearch = KVX_CLS_NAMES_SEARCH;
constexpr uint32_t kPZip = KVX_CLS_NAMES_PZIP;
constexpr uint32_t kReporter = KVX_CLS_NAMES_REPORTER;
constexpr uint32_t kAll = kChart | kSearch | kPZip | kReporter;
// 1 | 2 | 4 = 7, the views other than the reporter, whose bit 8 makes kAll 15.
constexpr uint32_t kScans = kChart | kSearch | kPZip;

struct ModeName {
  uint32_t mode;
  const char* name;
  uint32_t views;  // the views that use this name
};

// The names the menus offer ("Disk Space Per Creation Week Day ...",
// "Categorize By Custom Rules"); one mode may read differently by view.
const ModeName kModeNames[] = {
    {100, "File Extension", kAll},
    {101, "File Type", kChart},
    {102, "File Size", kAll},
    {103, "User", kChart | kSearch},
    {103, "User Name", kPZip | kReporter},
    {104, "Creation Time", kAll},
    {105, "Modification Time", kAll},
    {106, "Last Access Time", kAll},
    {107, "Creation Date", kAll},
    {108, "Modification Date", kAll},
    {109, "Last Access Date", kAll},
    {110, "Creation Days", kAll},
    {111, "Modification Days", kAll},
    {112, "Last Access Days", kAll},
    {113, "Custom Rules", kChart},
    {114, "Change Type", kChart},
    {115, "File Attribute", kScans},
    {116, "Directory", kAll},
    {117, "Creation Year", kScans},
    {118, "Modification Year", kScans},
    {119, "Last Access Year", kScans},
    {121, "Creation Hour", kScans},
    {122, "Modification Hour", kScans},
    {123, "Last Access Hour", kScans},
    {124, "User Group", kAll},
    {125, "User Domain", kChart | kSearch},
    {126, "Group Domain", kChart | kSearch},
    {130, "Creation Week Day", kChart},
    {131, "Modification Week Day", kChart},
    {132, "Last Access Week Day", kChart},
    {133, "Host", kChart | kSearch},
    {134, "Share", kChart | kSearch},
};

}  // namespace

// The first row that matches both mode and view wins, so two rows of one mode need separate view
// bits: 103 is "User" for the charts and "User Name" for the compression preview. Mode 101 asked
// for by the search meets only a chart row (1 & 2 = 0) and falls through to "Category".
const char* KVX_GetClsModeName(uint32_t mode, uint32_t view) {
  for (const ModeName& row : kModeNames)
    if (row.mode == mode && (row.views & view) != 0) return row.name;
  return "Category";
}

const char* KVX_GetSearchClsModeName(uint32_t mode) { return KVX_GetClsModeName(mode, kSearch); }

const char* KVX_GetPZipClsModeName(uint32_t mode) { return KVX_GetClsModeName(mode, kPZip); }
