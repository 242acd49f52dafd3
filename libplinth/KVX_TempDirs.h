#pragma once
// The temporary folders of this user's processes (KVX_GetTempDir), as a
// server's start finds them.
#include <string>
#include <vector>

// Removes the temporary folders that ended processes of this user left under
// $TMPDIR or /tmp (killed, or ended without their exit handlers): only
// folders of that naming, this user's own and private, whose process no
// longer holds them; nothing is followed through a link. Returns their
// paths.
std::vector<std::string> KVX_ClearLeftTempDirs();
