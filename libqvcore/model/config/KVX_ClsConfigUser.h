#pragma once
// The user configuration as the classification program sees it: the base
// profile, the reports folder and the descriptions of the program's
// keyboard commands. Its commands and lists live in the analysis profile,
// so it saves nothing of its own.
#include <cstdint>

#include "libplinth/KVX_Types.h"
#include "libqvcore/model/config/KVP_ConfigUser.h"

class KVX_ClsConfigUser : public KVP_ConfigUser {
 public:
  KVX_ClsConfigUser(KVP_Config* config, KVX_ConfigObj* options);
  ~KVX_ClsConfigUser() override;
  KVX_ClsConfigUser(const KVX_ClsConfigUser&) = delete;
  KVX_ClsConfigUser& operator=(const KVX_ClsConfigUser&) = delete;
  virtual void Destroy() { delete this; }

  // 0 with *error ENOSYS: the analysis profile is the one that is saved.
  int SaveConfig(uint32_t* error) override;
  int InitDefConfig(KVP_Config* config) override;
  int ValidateShortcuts(uint32_t productType, int removeInvalid) override;
  uint32_t GetCommandCount() override { return 0; }
  // Keys 1 to 23 ("Start Classification" ... "Schedule Periodic
  // Classification Jobs"); "" for 7, 9, 14, 0 and above 23.
  const char* GetKeyDescription(uint32_t commandId) override;

  const char* GetReportsDirectory() const { return m_reportsDirectory; }
  // Cut at a UTF-8 boundary to fit.
  void SetReportsDirectory(const char* path);

 private:
  char m_reportsDirectory[KVX_PATH_SIZE] = {};
};
