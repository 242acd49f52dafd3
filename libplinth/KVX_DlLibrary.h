#pragma once
// Libraries that only one feature needs (the SMB client, ODBC, PDF, XLSX,
// SMTP and logon stacks) are opened when the feature first runs, not when a program
// starts: a start then loads a handful of libraries instead of well over a
// hundred, and a machine without one of them loses that feature alone.
//
// Each stack is a table of function pointers (its own KVX_Dl*.h) typed from
// the library's own header, filled by one KVX_DlTable: Load opens the first
// of its sonames that loads, resolves every symbol of the table and keeps the
// library open for the life of the process. All or nothing: a library or a
// symbol that is missing leaves the table unloaded, Load says why, and the
// first failure is reported at error level. Load is safe to call from any
// thread; once loaded it costs one atomic read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

struct tagKVX_DL_SYMBOL {
  const char* name;
  size_t offset;  // of its function pointer in the table
};

// A member of a stack's table for the library function name, of its type.
#define KVX_DL_MEMBER(name) decltype(&::name) name;
// The entry of KVX_DlTable's symbol list for a member of table type Api.
#define KVX_DL_SYMBOL_OF(Api, name) {#name, offsetof(Api, name)},

class KVX_DlTable {
 public:
  // feature names the stack in messages ("PDF"); stack is its name for
  // KVX_DlSetSonamesForTest ("cairo"). symbols and table live as long as
  // this object.
  KVX_DlTable(const char* feature, const char* stack, std::initializer_list<const char*> sonames,
              const tagKVX_DL_SYMBOL* symbols, size_t count, void* table);
  KVX_DlTable(const KVX_DlTable&) = delete;
  KVX_DlTable& operator=(const KVX_DlTable&) = delete;

  // 1 when the table is filled; else 0 and *error (may be null) says why:
  // "<feature> library cannot be loaded: <the loader's reason>".
  int Load(std::string* error);

 private:
  const char* m_feature;
  const char* m_stack;
  std::vector<std::string> m_sonames;
  const tagKVX_DL_SYMBOL* m_symbols;
  size_t m_count;
  void* m_table;
  std::mutex m_lock;
  // 1 + the test generation the table was filled under; 0 while unfilled.
  std::atomic<uint32_t> m_loaded{0};
  uint32_t m_reported = 0;  // 1 + the generation whose failure was reported
  std::string m_error;
};

// For tests: the sonames the named stack ("smbclient", "odbc", "cairo", "pam",
// "xlsxwriter", "curl") tries from its next use on; an empty list gives it
// back its own. Every stack loads afresh at its next use. Call it while no
// other thread uses a stack.
void KVX_DlSetSonamesForTest(const char* stack, const std::vector<std::string>& sonames);
