#pragma once
// Escaping of outside texts (file names, host and command names, titles) for
// the document formats the system writes. Each returns the whole escaped text:
// nothing is cut, so a long path stays whole. A null text gives "".
#include <cstddef>
#include <string>

// Valid UTF-8 as it is; every byte that does not start or continue a valid
// character (overlong forms, surrogates, beyond U+10FFFF) becomes U+FFFD.
std::string KVX_RepairUtf8(const char* text);
std::string KVX_RepairUtf8(const char* text, size_t length);

// The documents write a text as the screen and the text report show it
// (KVX_VisibleText: a backslash doubled, a byte that is no UTF-8 as \xHH, a
// control character as \n, \t, \r or \xHH), then escape that for their
// format, so two names that differ in such bytes stay apart in every one.

// XML element content and attribute values (single or double quoted): the
// visible text with & < > ' " as entities and the non-characters U+FFFE
// and U+FFFF as U+FFFD.
std::string KVX_FormatXmlString(const char* text);

// The inside of a JSON string: the visible text with " and \ escaped.
std::string KVX_FormatJsonValue(const char* text);

// A workbook cell's text: the visible text (valid UTF-8 without control
// characters).
std::string KVX_FormatCellText(const char* text);

// A JSON key made from a display name: A-Z lower-cased, each character other
// than a-z, 0-9 and "_" replaced by one "_" ("Disk Space" -> "disk_space").
std::string KVX_FormatJsonName(const char* name);

// HTML text and attribute values of the documents: KVX_HtmlText (entities
// and visible escapes), the one rule of every HTML the system writes.
std::string KVX_FormatHtmlString(const char* text);

// A CSV cell's text that a spreadsheet cannot take for a formula: one that
// begins with = + - @ (blanks before them or not), a tab or CR gets a leading "'", as spreadsheet-safe
// CSV writers do, unless it is a signed number (with its unit or percent).
std::string KVX_CsvSafeText(const char* text);
// One CSV field: KVX_CsvSafeText as it is, or, when it holds a comma, a
// double quote, CR or LF, between double quotes with inner quotes doubled.
std::string KVX_FormatCsvField(const char* text);
