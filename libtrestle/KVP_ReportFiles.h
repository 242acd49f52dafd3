#pragma once
// Report formats and modes as the command line names them, and the names of
// the report files that exports write.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t KVP_REPORT_FORMAT_HTML = 0;
constexpr uint32_t KVP_REPORT_FORMAT_TEXT = 1;
constexpr uint32_t KVP_REPORT_FORMAT_CSV = 2;
constexpr uint32_t KVP_REPORT_FORMAT_NATIVE = 3;
constexpr uint32_t KVP_REPORT_FORMAT_SQL = 4;
constexpr uint32_t KVP_REPORT_FORMAT_XML = 5;
constexpr uint32_t KVP_REPORT_FORMAT_PDF = 6;
constexpr uint32_t KVP_REPORT_FORMAT_EXCEL = 9;
constexpr uint32_t KVP_REPORT_FORMAT_JSON = 14;

constexpr uint32_t KVP_REPORT_MODE_SUMMARY = 0;
constexpr uint32_t KVP_REPORT_MODE_COMPACT = 1;
constexpr uint32_t KVP_REPORT_MODE_FULL = 5;

// File name extension of a file format ("html", "txt", "csv", "qvr", "xml",
// "pdf", "xlsx", "json"), or null for a format that is no file.
const char* KVP_GetReportFileExt(uint32_t format);

// The mode a word names ("FULL", "SUMMARY", "USERS", ...; letter case is
// ignored); any other word, and null, give the full report (5).
uint32_t KVP_GetReportModeByName(const char* name);
// 1 when name is one of the report mode words (any letter case).
int KVP_IsReportModeName(const char* name);
// The mode words for a person: "FULL, DETAILED, ... or AYEAR".
std::string KVP_GetReportModeNames();
// The word of a mode, lower case ("summary", "users", ...); the full report
// and unknown modes give "report".
const char* KVP_GetReportModeWord(uint32_t mode);

// 1 for the formats whose files may be packed (text documents).
int KVP_IsReportCompressible(uint32_t format);

// The name of the document inside the zip archive at archive (a path) of a
// packed export of format: the archive's file name without ".zip" (any
// letter case), ending in the format's extension ("R.ZIP" of HTML gives
// "R.html", "r.html.zip" stays "r.html"); "report" stands in for an empty
// name.
std::string KVP_ZipEntryName(const char* archive, uint32_t format);

// The absolute path an export of format and mode writes for target: an
// empty target means the current directory; an existing directory, or a
// target ending in "/", gets "<product>_<kind>_<YYYYMMDD>_<HHMMSS>.<ext>"
// inside (kind: the mode's word); anything else names the file. *manage is
// the exporter's manage-reports flag: 1 for a name made up here, which an
// export must never let replace a file (it takes the next free name,
// KVX_ATOMIC_NEW_NAME), 0 for a name the caller gave, whose file an export
// replaces. 0 with a level-5 report when the directory does not exist or the
// path does not fit size.
int KVP_BuildReportFileNameEx2(uint32_t productType, uint32_t format, uint32_t mode, const char* target,
                               int* manage, char* path, size_t size);

// The bytes of the name KVP_BuildReportFileNameEx2 makes up inside a
// directory for format and mode; 0 for a format that is no file.
size_t KVP_MadeReportFileNameBytes(uint32_t productType, uint32_t format, uint32_t mode);
