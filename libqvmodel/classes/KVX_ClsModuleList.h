#pragma once
// The user's classification plug-in modules; item name = module name. The
// list owns its modules.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/classes/KVX_ClsModuleInfo.h"

class KVX_ConfigObj;

class KVX_ClsModuleList : public KVX_List<KVX_ClsModuleInfo*> {
 public:
  KVX_ClsModuleList();
  ~KVX_ClsModuleList() override;
  // Copies hold copies of the modules.
  KVX_ClsModuleList(const KVX_ClsModuleList& other);
  KVX_ClsModuleList& operator=(const KVX_ClsModuleList& other);

  // By exact item name; a null name finds nothing.
  int IsModuleExists(const char* name) const { return name != nullptr && GetListItem(name) != nullptr; }
  int GetModule(const char* name, KVX_ClsModuleInfo** out) const { return GetItem(name, out); }

  // Takes ownership (the module is destroyed when adding fails).
  int AddModule(KVX_ClsModuleInfo* module);
  int ClearAll();

  // One "Module" node per module, in list order; reading replaces the list.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(const KVX_ConfigObj* object);
};
