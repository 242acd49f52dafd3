#pragma once
// The extension of a file as the extension and category rules and the
// classifier see it, so that a category and the rule built from its name
// always agree on a file.
#include <cstddef>

class KVX_FileTask;

// The text after the name's last "." unless that "." is its first or last
// character. An extension holding a blank counts as none: categories and
// rules keep extensions as blank-separated words. 1 with *ext and *length
// pointing into name, 0 (length 0) without an extension.
int KVX_RuleNameExt(const char* name, const char** ext, size_t* length);

// The task's extension field when it is filled, else the one its name has;
// the same blank rule applies.
int KVX_RuleTaskExt(const KVX_FileTask* task, const char** ext, size_t* length);

// The extension category of the files without an extension. A file whose
// extension itself reads "noext" is counted apart, under the name with a
// leading "." (".NOEXT"): no extension holds a ".", so the two never meet.
constexpr const char* KVX_NO_EXT_CATEGORY = "NOEXT";
// The category name of an upper-case extension: the extension itself, or
// it after a "." when it would read as the category of no extension.
void KVX_ExtCategoryName(const char* ext, size_t length, char* out, size_t size);
// The extension an extension category's name stands for: "" for the
// category of no extension, the text after a leading ".", else the name.
const char* KVX_ExtOfCategoryName(const char* name);
