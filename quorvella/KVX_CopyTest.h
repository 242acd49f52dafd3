#pragma once
// The copy engine's test: a source is copied three times into an emptied
// destination. The first copy must copy everything into an identical tree,
// the second (existing files compared by size and time) nothing; then large
// destination files are damaged and back-dated, and the third copy must copy
// exactly those again and restore an identical tree.
#include <cstdint>
#include <string>

#include "libplinth/KVX_SafePath.h"

#include "libplinth/KVX_Object.h"

class KVP_Config;
class KVP_ConfigUser;
class KVX_ConfigObj;
class KVX_CopyCommand;
class KVX_CopyManager;
class KVX_ProcessLog;

struct tagKVX_COPY_TEST_RESULT {
  uint64_t totalSpace;
  uint64_t copySpace;
  uint32_t totalFiles;
  uint32_t copyFiles;
  uint32_t errorCount;
};

class KVX_CopyTest : public KVX_Object {
 public:
  KVX_CopyTest(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* options);
  ~KVX_CopyTest() override;

  // "-copy_test": one test run per source with the copy settings given.
  int Run(uint32_t run);
  // "-copy_test_ex": nine runs, copy methods AUTO, OS, FT by 1, 2, 4 workers.
  int RunEx(uint32_t run);

  int DoCopyTest(KVX_CopyCommand* command, const char* source, const char* destRoot);
  int RunCopy(KVX_CopyCommand* command, tagKVX_COPY_TEST_RESULT* result, int showErrors);
  int RunCopyManager(KVX_CopyManager* manager, KVX_CopyCommand* command);
  int ShowErrors(KVX_ProcessLog* log);

  // The destination's content, through the folder held as dirFd (path is
  // for the messages): links removed as names, never followed.
  int ClearDirectory(int dirFd, const char* directory);
  int IsDirectoryEmpty(int dirFd, const char* directory);
  int ModifyFiles(int dirFd, const std::string& directory, uint32_t maximum, uint64_t minimumSize, int setDate,
                  uint32_t* count, uint64_t* bytes);
  int ModifyFile(int dirFd, const char* name, const char* path, int setDate);
  // 0 (with its message) for a destination whose clearing would destroy
  // more than a copy: a link, "/", a mount point, the home folder, or a
  // directory holding or inside the source. 1 with the destination held.
  int IsSafeToClear(const char* directory, const char* source);

 private:
  // Reads the settings shared by both runs into command; 0 with a message.
  int ReadSettings(KVX_CopyCommand* command, int readMethod);

  KVP_Config* m_config;
  KVP_ConfigUser* m_user;
  KVX_ConfigObj* m_options;
  // The destination folder of the test, held once it was judged.
  KVX_SafePath m_dest;
  // What was in the destination before the run was asked about once; the
  // later runs clear the test's own copies.
  int m_clearAsked = 0;
};
