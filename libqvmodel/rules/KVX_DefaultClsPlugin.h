#pragma once
// The built-in "Default File Classification Plugin": a fixed table of file
// classes chosen by extension. The classifier's file type mode and the
// category rule (type 14) both read it, so a class and the rule naming it
// always agree on a file.
#include <cstddef>
#include <cstdint>

class KVX_DefaultClsPlugin {
 public:
  KVX_DefaultClsPlugin() = delete;

  static const char* GetPluginName();
  // Classes in table order; the last one, "Other Files", takes every file
  // that no other class takes.
  static uint32_t GetClassCount();
  static uint32_t GetOtherClass();
  // Null past the end.
  static const char* GetClassName(uint32_t index);
  // An extension whose file-type icon stands for the class; null for "Other Files".
  static const char* GetIconKey(uint32_t index);
  // Blank-separated extensions of a class, upper case.
  static const char* GetExtensions(uint32_t index);
  // The class of an extension (any case; length bytes of ext); "Other Files"
  // for an unknown or empty one.
  static uint32_t GetClassByExt(const char* ext, size_t length);
  // The class of a file name, by the extension rules of KVX_RuleNameExt.
  static uint32_t GetClassByName(const char* name);
  // The class of that exact name; KVX_NO_ID when there is none.
  static uint32_t FindClass(const char* name);
};
