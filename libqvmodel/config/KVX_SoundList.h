#pragma once
// The sound notifications of a user: one per product event, item id = the
// event type. The list owns its sounds.
#include <cstdint>

#include "libplinth/KVX_List.h"
#include "libqvmodel/config/KVX_Sound.h"

class KVP_Config;
class KVX_ConfigObj;

class KVX_SoundList : public KVX_List<KVX_Sound*> {
 public:
  KVX_SoundList();
  ~KVX_SoundList() override;
  KVX_SoundList(const KVX_SoundList& other);
  KVX_SoundList& operator=(const KVX_SoundList& other);

  // Replaces the list with the product's events, each silent and without a file.
  virtual int Init(KVP_Config* config);
  int GetSound(uint32_t id, KVX_Sound** out) const { return GetItem(id, out); }
  // Destroys every sound.
  int ClearAll();

  // One "Sound" node per event. Reading starts from the product's events and
  // takes the stored choice (enabled, file) of each known event.
  int Serialize(KVX_ConfigObj* object) const;
  int Deserialize(KVP_Config* config, const KVX_ConfigObj* object);
};
