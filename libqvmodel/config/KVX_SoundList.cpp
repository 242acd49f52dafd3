/*
 * Builds, copies, stores and reads back the list of notifications, which starts from a fixed table
 * of events. An event's place in that table is its type and its item id, so a stored choice finds
 * its sound by number. The list keeps raw pointers, and each sound is held by a unique_ptr until
 * the list has accepted it.
 */
#include "libqvmodel/config/KVX_SoundList.h"

#include <memory>
#include <new>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

namespace {

const char* const kEvents[] = {"Analysis Completed", "Analysis Failed", "Space Monitor Alert"};

}  // namespace

KVX_SoundList::KVX_SoundList() = default;

KVX_SoundList::~KVX_SoundList() { ClearAll(); }

KVX_SoundList::KVX_SoundList(const KVX_SoundList& other) : KVX_List<KVX_Sound*>() { *this = other; }

KVX_SoundList& KVX_SoundList::operator=(const KVX_SoundList& other) {
  if (this == &other) return *this;
  ClearAll();
  for (Item* item = other.GetHead(); item != nullptr; item = item->GetNext()) {
    std::unique_ptr<KVX_Sound> copy(new (std::nothrow) KVX_Sound(*item->GetPayload()));
    if (copy && AddItemToTail(copy.get(), item->GetName(), item->GetId())) copy.release();
  }
  return *this;
}

int KVX_SoundList::ClearAll() {
  // The sounds are reached through the items, so they are destroyed before Clear drops the items.
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) item->GetPayload()->Destroy();
  return Clear();
}

int KVX_SoundList::Init(KVP_Config* /*config*/) {
  ClearAll();
  for (uint32_t type = 0; type < sizeof(kEvents) / sizeof(kEvents[0]); ++type) {
    std::unique_ptr<KVX_Sound> sound(new (std::nothrow) KVX_Sound(type, kEvents[type]));
    // The id equals the type: "Space Monitor Alert" is type 2 and item 2. A failure leaves the
    // sounds added so far in the list.
    if (!sound || !AddItemToTail(sound.get(), type)) return 0;
    sound.release();
  }
  return 1;
}

int KVX_SoundList::Serialize(KVX_ConfigObj* object) const {
  if (object == nullptr) return 0;
  for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ConfigObj* node = object->AddConfigObj(KVX_KEY_SOUND);
    if (node == nullptr || !item->GetPayload()->Serialize(node)) return 0;
  }
  return 1;
}

int KVX_SoundList::Deserialize(KVP_Config* config, const KVX_ConfigObj* object) {
  // The defaults go in first, so a null object returns 0 with the full event list in place.
  if (!Init(config)) return 0;
  if (object == nullptr) return 0;
  for (KVX_Field* field = object->GetHead(); field != nullptr; field = field->GetNext()) {
    if (field->GetType() != KVX_FIELD_TYPE_NODE) continue;
    const KVX_ConfigObj* node = static_cast<const KVX_ConfigObj*>(field);
    uint32_t type = 0;
    KVX_Sound* sound = nullptr;
    // A stored type outside the table, such as 3, finds no sound and its node is skipped; the
    // others still load.
    if (!node->GetField(KVX_KEY_TYPE, &type) || !GetSound(type, &sound)) continue;
    int enabled = 0;
    if (node->GetField(KVX_KEY_ENABLED, &enabled)) sound->SetEnabled(enabled);
    char fileName[KVX_PATH_SIZE];
    if (node->GetField(KVX_KEY_FILE_NAME, fileName, sizeof(fileName))) sound->SetFileName(fileName);
  }
  return 1;
}
