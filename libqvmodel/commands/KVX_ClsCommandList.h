#pragma once
// A user's classification commands in display order (KVX_CommandList).
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/commands/KVX_CommandList.h"

class KVX_ClsCommandList : public KVX_CommandList<KVX_ClsCommand> {};
