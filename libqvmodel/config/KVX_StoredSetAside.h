#pragma once
// The objects of a stored profile that this build refuses, one by one. A
// bound or rule made after a profile was written (a command of more rules
// than a list now holds, a monitor of more actions) refuses that object
// alone: it is taken out of the stored form before the profile is read, so
// everything else loads, and it is held here as it was stored, so the next
// save writes it back where it stood and an older build finds it again.
// Only new changes are held to the bound; nothing stored is reset for it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvmodel/base/KVX_ConfigKeys.h"

class KVP_ConfigUser;

// Beside a command list a server sends: the stored commands its start set aside.
#define KVX_KEY_SET_ASIDE "SetAside"

class KVX_StoredSetAside {
 public:
  // Reads one stored command the way the profile's own command list would:
  // 1 when it would.
  typedef std::function<int(KVX_ConfigObj* node)> CommandReader;

  KVX_StoredSetAside();

  // Takes out of root (a whole profile's stored form) every item of its
  // lists that the door judges refuse, or that comes past its list's count
  // bound, and a single setting they refuse (the profile's own rule list); with tryReading, also one this build cannot read (a profile it
  // stored itself is never lost for it; an import refuses such a file
  // instead, with the reason). Each one taken is added here (and reported at
  // level 4, naming it) when keep is 1, added without a report when keep is
  // 2, and only when its list is among parts (KVX_CFG_PART_*). user reads
  // rule lists. Returns what was taken, each as "the command \"a1\": too
  // many rules ...".
  std::vector<std::string> Separate(KVX_ConfigObj* root, KVP_ConfigUser* user, const CommandReader& readsCommand,
                                    int keep, int tryReading, uint32_t parts = 0xFFFFFFFFu);
  // Writes the held items back into root's lists (created when missing), at
  // the end of each; a held setting replaces root's while root's is still
  // what the load left in its place (given anew since, the new one stays).
  // With notCarried (a copy that leaves the server), the items that hold
  // passwords stay out, each said there.
  int PutBack(KVX_ConfigObj* root, std::vector<std::string>* notCarried = nullptr) const;
  // Forgets the held items of the lists the parts replace (KVX_CFG_PART_*):
  // an import of a whole list replaces what stood there, held or not.
  void Forget(uint32_t parts);
  void Clear() { Forget(0xFFFFFFFFu); }
  // Adds to object (a copy of the whole configuration that leaves the
  // server: an export, a backup) a node KVX_KEY_SET_ASIDE holding the held
  // items as held, but those that hold passwords: each of those is said in
  // *notCarried (may be null). Nothing when none is held. 0 on failure.
  int AddTo(KVX_ConfigObj* object, std::vector<std::string>* notCarried) const;
  // Adds what AddTo put in object (nothing when it has none); items of an
  // unknown list or form are left out. Whoever takes them judges them again
  // (Separate after PutBack): a sender's word that an item was set aside is
  // no reason to hold it. 0 on failure.
  // Those AddTo named without their item are said in *notCarried (may be null).
  int ReadFrom(KVX_ConfigObj* object, std::vector<std::string>* notCarried = nullptr);
  // Takes root's node KVX_KEY_SET_ASIDE (AddTo's) out of it, holds its
  // items (ReadFrom) and puts them back into root's lists where they stood
  // (PutBack). 0 on failure.
  int Unfold(KVX_ConfigObj* root, std::vector<std::string>* notCarried);
  // Adds other's held items after this one's.
  void Take(const KVX_StoredSetAside& other);
  // The held item of list (KVX_KEY_COMMAND_LIST, KVX_KEY_PERIODIC_JOBS) of
  // the stored id: its name (HeldName), or out of the holder (Drop, for
  // the next save to leave it out). 0 when none is held so.
  int HeldName(const char* list, uint32_t id, std::string* name) const;
  int Drop(const char* list, uint32_t id);

  // "the command \"a1\": too many rules (4097): ..." for each held item.
  std::vector<std::string> Describe() const;
  // The held items of one list (KVX_KEY_COMMAND_LIST, KVX_KEY_PERIODIC_JOBS,
  // ...): each one's name and why it is held, for the pages that list it.
  std::vector<std::pair<std::string, std::string>> Held(const char* list) const;
  // The held commands, for the command list.
  std::vector<std::pair<std::string, std::string>> Commands() const { return Held(KVX_KEY_COMMAND_LIST); }
  // Adds to object (a command list or the server's status a client reads)
  // a node KVX_KEY_SET_ASIDE of one KVX_KEY_COMMAND_OBJ per held command,
  // with its "Name" and "Why"; nothing when none is held. 0 on failure.
  // Each with its stored "Id", by which it is deleted.
  int AddCommandsTo(KVX_ConfigObj* object) const;
  // The same of commands taken by Commands() (under the lock that guards
  // the holder), added after it is let go.
  static int AddCommands(const std::vector<std::pair<std::string, std::string>>& held, KVX_ConfigObj* object);
  // What AddCommands put in object: each held command's name and why (none
  // from a server of an earlier build).
  static std::vector<std::pair<std::string, std::string>> ReadCommands(KVX_ConfigObj* object);
  // Each held command's name and stored id, of what AddCommandsTo put in object.
  static std::vector<std::pair<std::string, uint32_t>> ReadCommandIds(KVX_ConfigObj* object);
  int IsEmpty() const { return m_held.GetHead() == nullptr; }

  KVX_StoredSetAside(const KVX_StoredSetAside& other) = default;
  KVX_StoredSetAside& operator=(const KVX_StoredSetAside& other) = default;

 private:
  KVX_ConfigObj* FindById(const char* list, uint32_t id, uint32_t* position) const;
  // One node per held item: named after its list, with "What", "Why", and
  // the item's stored node.
  KVX_ConfigObj m_held;
};
