#pragma once
// A user's analysis commands in display order (KVX_CommandList); transient
// commands are not stored.
#include "libqvcore/model/commands/KVX_CommandList.h"
#include "libqvcore/model/commands/KVX_SizeCommand.h"

inline int KVX_IsTransientCommand(const KVX_SizeCommand* command) { return command->IsTransient(); }

class KVX_SizeCommandList : public KVX_CommandList<KVX_SizeCommand> {};
