#pragma once
// A zip archive written on the file a save holds: the archive library is
// given the save's descriptor (a copy of it), never a name to open, so what
// it writes is the save's own new file and nothing a name leads to.
#include <zip.h>

class KVX_AtomicFile;

// Opens a new archive on file (opened, not yet committed): its held
// temporary, or for a device or FIFO the private file whose bytes Commit
// passes on. Null with errno set.
zipFile KVX_ZipOpenOnSave(KVX_AtomicFile* file);
