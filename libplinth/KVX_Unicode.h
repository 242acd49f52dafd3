#pragma once
// What the Unicode classes of a character mean for a name shown to a person
// or compared with another. The tables are generated from the Unicode data
// (tools/gen-unicode-tables), so a class is judged whole, never by a list
// written by hand.
#include <cstddef>
#include <cstdint>
#include <string>

// The escaping rule of names shown to a person (KVX_VisibleText, and the
// HTML and Qt forms built on it) marks every character this table names,
// and doubles the backslash, so no name reads as the escape of another: a
// control character as \t, \n, \r, \xHH or \u0080 to \u009F, every other
// as \uXXXX (\UXXXXXXXX past U+FFFF).
//
// 1 when code is of the general category Cc (control), Cf (format: the
// bidirectional controls, zero-width characters, the Arabic letter mark,
// tags), Zl or Zp (line and paragraph separators): a character that moves,
// hides or breaks the text around it. A name shows each as an escape.
int KVX_IsHiddenChar(uint32_t code);
// 1 when code is of the general category Zs (a blank of any width).
int KVX_IsBlankChar(uint32_t code);
// 1 when code is a Default_Ignorable_Code_Point (shown as nothing where it
// is not understood: variation selectors, fillers, the combining grapheme
// joiner), or of the general category Co (private use: shown as whatever a
// font makes of it).
int KVX_IsIgnorableChar(uint32_t code);
int KVX_IsPrivateUseChar(uint32_t code);
// Columns a character takes in a fixed-width text: 2 for East Asian wide
// and full-width characters, 0 for combining marks, else 1.
int KVX_CharColumns(uint32_t code);
// Columns of a UTF-8 text by KVX_CharColumns; a byte that is no UTF-8 takes
// one.
size_t KVX_TextColumns(const char* text, size_t length);
// text and blanks after it up to columns; a wider text stays as it is.
std::string KVX_PadColumns(const std::string& text, size_t columns);
// The Unicode version the tables were made from ("14.0.0").
const char* KVX_UnicodeTablesVersion();

// HTML element text of a text made for a reader already (a log line, or a
// message whose names are KVX_VisibleText's): as KVX_HtmlText, but its
// backslashes stay as they are, since they begin the escapes it holds.
std::string KVX_HtmlReaderText(const char* text);

// The well-formed UTF-8 sequence at text, of at most room bytes: its length
// (its code point in *code), or 0 when the bytes there are none.
size_t KVX_Utf8At(const char* text, size_t room, uint32_t* code);

// The form two account names are compared in, so that names that read
// alike are one name: case folded and written in compatibility form (NFKD
// of the case fold of each character: "Ａ", "A" and "a" are one letter, so
// are a precomposed letter and the letter with its combining mark), format
// and control characters dropped (a zero-width space or a bidirectional
// control reads as nothing), every run of blanks of any width one blank and
// blanks at either end dropped. Bytes that are no UTF-8 are kept as they
// are. Precomposed Hangul syllables are kept as written.
std::string KVX_NameSkeleton(const char* name);

// The form in which names that look alike are one: Unicode's confusable
// skeleton of KVX_NameSkeleton's form (each character that reads as another
// replaced by the prototype both read as: Cyrillic "о" and Greek "ο" as
// Latin "o", a dotless "ı" as "i", "1" and "I" as "l"), without default
// ignorable characters, and folded again.
std::string KVX_ConfusableSkeleton(const char* name);

// The scripts a name mixes, as Unicode names them ("Latin, Cyrillic"), or ""
// for a name of one script: characters common to every script (digits,
// punctuation, combining marks) count for none, and Han written with the
// kana or with Hangul or Bopomofo is one script, as Japanese, Korean and
// Chinese writing mixes them. A name that reads as another often mixes
// scripts: where names are shown, this marks it.
std::string KVX_MixedScripts(const char* name);
// That mark as every door shows it beside a name ("[mixed scripts: Latin,
// Cyrillic]"), or "" for a name of one script.
std::string KVX_MixedScriptsMark(const char* name);
