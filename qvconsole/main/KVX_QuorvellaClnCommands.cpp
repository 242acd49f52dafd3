// The command list operations of the window.
#include "qvconsole/main/KVX_QuorvellaCln.h"

void KVX_QuorvellaCln::AddCommand() {}
void KVX_QuorvellaCln::EditCommand() {}
void KVX_QuorvellaCln::CopyCommand() {}
void KVX_QuorvellaCln::RenameCommand() {}
void KVX_QuorvellaCln::ExportCommand() {}
void KVX_QuorvellaCln::ImportCommand() {}
void KVX_QuorvellaCln::MoveCommandUp() {}
void KVX_QuorvellaCln::MoveCommandDown() {}
void KVX_QuorvellaCln::DeleteCommand() {}
