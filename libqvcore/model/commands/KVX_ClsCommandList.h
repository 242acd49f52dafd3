#pragma once
// A user's classification commands in display order (KVX_CommandList).
#include "libqvcore/model/commands/KVX_ClsCommand.h"
#include "libqvcore/model/commands/KVX_CommandList.h"

class KVX_ClsCommandList : public KVX_CommandList<KVX_ClsCommand> {};
