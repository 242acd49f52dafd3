#pragma once
// A user's analysis commands in display order (KVX_CommandList); transient
// commands are not stored.
#include <cstring>
#include <string>

#include "libplinth/KVX_Text.h"
#include "libqvmodel/commands/KVX_CommandList.h"
#include "libqvmodel/commands/KVX_SizeCommand.h"

inline int KVX_IsTransientCommand(const KVX_SizeCommand* command) { return command->IsTransient(); }

class KVX_SizeCommandList : public KVX_CommandList<KVX_SizeCommand> {
 public:
  // The command of that exact name that is no copy made for a run (a
  // batch task's "%s - %s (%lu)"): those are no one's to name. Null
  // finds nothing. A name two standing commands hold (data stored before
  // names were kept apart) finds nothing either: such a command is started
  // by its id alone (WhyAmbiguous).
  int GetStandingCommand(const char* name, KVX_SizeCommand** out) const {
    if (name == nullptr) return 0;
    KVX_SizeCommand* found = nullptr;
    for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
      KVX_SizeCommand* command = item->GetPayload();
      if (command == nullptr || command->IsTransient() || strcmp(command->GetName(), name) != 0) continue;
      if (found != nullptr) return 0;
      found = command;
    }
    if (found == nullptr) return 0;
    if (out != nullptr) *out = found;
    return 1;
  }
  // The command of that id that is no copy made for a run.
  int GetStandingCommand(uint32_t id, KVX_SizeCommand** out) const {
    KVX_SizeCommand* found = nullptr;
    if (id == KVX_NO_ID || !GetCommand(id, &found) || found == nullptr || found->IsTransient()) return 0;
    if (out != nullptr) *out = found;
    return 1;
  }
  // Ties a stored reference to a command (a batch's command, a monitor's
  // action) to the command's id; the name is only what it is shown as. One
  // that holds an id keeps it, and shows the name of the command of that id
  // while there is one (a rename follows; a delete leaves the old name and
  // an id that names nothing, never another's command of that name). One
  // without an id (an older profile or peer) takes the id of the standing
  // command of its name, once. 1 when it names a command now.
  int TieReference(uint32_t* id, char* name, size_t size) const {
    KVX_SizeCommand* command = nullptr;
    if (*id == KVX_NO_ID) {
      if (!GetStandingCommand(name, &command) || command == nullptr) return 0;
      *id = command->GetId();
    } else if (!GetStandingCommand(*id, &command) || command == nullptr) {
      return 0;
    }
    if (strcmp(name, command->GetName()) != 0) KVX_StrnCpy(name, command->GetName(), size);
    return 1;
  }
  // Why name starts nothing by name ("" when one command or none holds it).
  std::string WhyAmbiguous(const char* name) const {
    uint32_t holders = 0;
    for (Item* item = GetHead(); name != nullptr && item != nullptr; item = item->GetNext())
      if (item->GetPayload() != nullptr && !item->GetPayload()->IsTransient() &&
          strcmp(item->GetPayload()->GetName(), name) == 0)
        ++holders;
    if (holders < 2) return std::string();
    return std::to_string(holders) + " commands have the name \"" + name +
           "\" (stored before names were kept apart): each is started by its id only; rename one";
  }
  // The name of the command the server makes for a space monitor of path:
  // the prefix and the path, or, when that is longer than a command name
  // holds, as much of it as fits and a mark of the whole path, so two long
  // paths never share one command.
  static std::string MonitorCommandName(const char* path);
  // 1 when name is the name of a copy made for a run, now or once one is
  // made: a copy holds it, or no other command does and it reads as a copy
  // of a command there ("big - localhost (0)" while "big" is there).
  int IsRunCopyName(const char* name) const {
    if (name == nullptr || GetStandingCommand(name, nullptr)) return 0;
    return ReadsAsRunCopy(name, nullptr);
  }

  // What the server names the command it makes for a space monitor: this,
  // then the monitor's path.
  static constexpr const char* kMonitorCommandPrefix = "Disk Space Monitor - ";

  // Why name, given to self, is one the server gives its own commands ("" when
  // it is not): a space monitor's command, or a copy made for a batch's run
  // of another command there. No one takes such a name.
  std::string WhyServerName(const char* name, const KVX_SizeCommand* self) const {
    if (name == nullptr) return std::string();
    if (strncmp(name, kMonitorCommandPrefix, strlen(kMonitorCommandPrefix)) == 0)
      return "the server gives that name to the command it makes for a space monitor";
    if (ReadsAsRunCopy(name, self))
      return "the server gives that name to the copy of a command it makes for a batch's run";
    return std::string();
  }

 private:
  // A transient copy other than self holds name, or it reads as a copy of a
  // command other than self: "<name> - <host> (<digits>)".
  int ReadsAsRunCopy(const char* name, const KVX_SizeCommand* self) const {
    const size_t length = strlen(name);
    for (Item* item = GetHead(); item != nullptr; item = item->GetNext()) {
      const KVX_SizeCommand* command = item->GetPayload();
      if (command == nullptr || command == self) continue;
      if (command->IsTransient()) {
        if (strcmp(command->GetName(), name) == 0) return 1;
        continue;
      }
      const size_t stem = strlen(command->GetName());
      if (length < stem + 7 || strncmp(name, command->GetName(), stem) != 0 || strncmp(name + stem, " - ", 3) != 0 ||
          name[length - 1] != ')')
        continue;
      size_t digits = length - 1;
      while (digits > stem + 3 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
      if (digits < length - 1 && digits >= stem + 5 && name[digits - 1] == '(' && name[digits - 2] == ' ') return 1;
    }
    return 0;
  }
};
