#pragma once
// The user configuration as the classification program sees it: the shared
// profile (KVX_ListConfigUser: custom rules, periodic jobs, space monitors,
// network shares, sounds, custom settings, reports folder, loading and
// saving), its classification commands and the descriptions of the
// program's keyboard commands.
#include <cstdint>

#include "libqvmodel/commands/KVX_ClsCommandList.h"
#include "libqvmodel/config/KVX_ListConfigUser.h"

class KVX_ClsConfigUser : public KVX_ListConfigUser {
 public:
  KVX_ClsConfigUser(KVP_Config* config, KVX_ConfigObj* options);
  ~KVX_ClsConfigUser() override;

  int GetCommandByKey(const char* key, KVP_Command** out) override;
  uint32_t GetCommandCount() override { return m_commands.Count(); }
  // Keys 1 to 23 ("Start Classification" ... "Schedule Periodic
  // Classification Jobs"); "" for 7, 9, 14, 0 and above 23.
  const char* GetKeyDescription(uint32_t commandId) override;

  KVX_ClsCommandList* GetCommandList() { return &m_commands; }

 protected:
  int SerializeCommands(KVX_ConfigObj* node) override { return m_commands.Serialize(node); }
  int DeserializeCommands(KVX_ConfigObj* node) override { return m_commands.Deserialize(this, node); }
  void ClearCommands() override { m_commands.ClearAll(); }

 private:
  KVX_ClsCommandList m_commands;
};
