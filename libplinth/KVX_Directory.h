#pragma once
// One level of a directory: its subdirectories and files with size, dates,
// attributes and owner. Items and their texts live in the listing's pool.
#include <cstdint>

#include "libplinth/KVX_MemPool1.h"
#include "libplinth/KVX_Object.h"
#include "libplinth/KVX_Types.h"

class KVX_ConfigObj;

struct tagKVX_DIR_ITEM {
  tagKVX_DIR_ITEM* next;
  char* name;
  char* userName;  // the owner's account name, or the uid as a number
  uint64_t size;
  tagKVX_FILE_DATE date;
  uint32_t attributes;
  uint32_t ownerId;
};

struct tagKVX_DIR_LIST {
  uint32_t count;
  tagKVX_DIR_ITEM* first;
  tagKVX_DIR_ITEM* last;
};

// Decides whether a file that matched the filter is listed: nonzero keeps it.
// Arguments: the directory's path, the file name, its attributes, user data.
typedef int (*KVX_FileMatchCallback)(const char* path, const char* name, uint32_t attributes, void* userData);

class KVX_Directory : public KVX_Object {
 public:
  static constexpr size_t kSignatureSize = 32;

  KVX_Directory();
  ~KVX_Directory() override;
  KVX_Directory(const KVX_Directory&) = delete;
  KVX_Directory& operator=(const KVX_Directory&) = delete;

  // Lists one level of path: every subdirectory, and the other entries whose
  // names match filter (shell wildcards; empty or "*.*" means all) and pass
  // the file-match callback. Symbolic links are listed as files, never
  // followed. Entries that vanish while being read are left out. 1, or 0 with
  // the errno in *error and an empty listing.
  int Parse(const char* path, const char* filter, uint32_t flags, uint32_t level, uint32_t updateAttributes,
            uint32_t* error);
  int Parse(const char* path, const char* filter, uint32_t* error) { return Parse(path, filter, 0, 0, 0, error); }

  // Orders a list of this listing: 0/1 name ascending/descending, 2/3 size,
  // 4/5 modification time; equal keys by name. 0 for another mode.
  int Sort(tagKVX_DIR_LIST* list, uint32_t mode);
  int ClearAll();
  // The listing as a configuration object ("DirectoryObj" of the control
  // protocol): path, filter, flags, the directory's own values, then the
  // nodes "Dirs" and "Files" with one "Item" node per entry.
  int Serialize(KVX_ConfigObj* object) const;
  // Replaces this listing by the object's. 0 (listing empty) for an object
  // without "Path" or with an entry without "Name".
  int Deserialize(const KVX_ConfigObj* object);
  // Sum of the sizes in the file list.
  uint64_t GetTotalSize() const;

  void SetDate(const tagKVX_FILE_DATE* date);
  const tagKVX_FILE_DATE* GetDate() const { return &m_date; }
  uint32_t GetAttributes() const { return m_attributes; }
  void SetUserName(const char* name);
  const char* GetUserName() const { return m_userName; }
  const char* GetFullPath() const { return m_fullPath; }
  void SetFileFilter(const char* filter);
  const char* GetFileFilter() const { return m_fileFilter; }
  uint32_t GetParseFlags() const { return m_parseFlags; }
  void SetParseFlags(uint32_t flags) { m_parseFlags = flags; }
  tagKVX_DIR_LIST* GetDirList() { return &m_dirList; }
  tagKVX_DIR_LIST* GetFileList() { return &m_fileList; }
  const uint8_t* GetSignature() const { return m_signature; }
  void SetFileMatchCallback(KVX_FileMatchCallback callback, void* userData) {
    m_matchCallback = callback;
    m_matchUserData = userData;
  }
  KVX_FileMatchCallback GetFileMatchCallback() const { return m_matchCallback; }
  void* GetFileMatchUserData() const { return m_matchUserData; }

  int IsDirExists(const char* name) const { return Find(&m_dirList, name) != nullptr; }
  int IsFileExists(const char* name) const { return Find(&m_fileList, name) != nullptr; }
  int GetDir(const char* name, tagKVX_DIR_ITEM** out) const { return Get(&m_dirList, name, out); }
  int GetFile(const char* name, tagKVX_DIR_ITEM** out) const { return Get(&m_fileList, name, out); }

  // Reads the decimal number at text[position], cuts the text there and
  // returns the number (16 bits). A position past the text gives 0 and leaves
  // it whole.
  static uint16_t GetDateTimeValue(char* text, uint32_t position);

 private:
  static tagKVX_DIR_ITEM* Find(const tagKVX_DIR_LIST* list, const char* name);
  static int Get(const tagKVX_DIR_LIST* list, const char* name, tagKVX_DIR_ITEM** out);
  char* CopyText(const char* text);

  int m_valid = 1;
  tagKVX_FILE_DATE m_date{};
  uint32_t m_attributes = 0;
  char m_userName[KVX_NAME_SIZE] = {};
  char m_fullPath[KVX_PATH_SIZE] = {};
  char m_fileFilter[KVX_NAME_SIZE] = {};
  uint32_t m_parseFlags = 0;
  uint8_t m_signature[kSignatureSize] = {};
  tagKVX_DIR_LIST m_dirList{};
  tagKVX_DIR_LIST m_fileList{};
  KVX_MemPool1 m_pool;
  KVX_FileMatchCallback m_matchCallback = nullptr;
  void* m_matchUserData = nullptr;
};
