#pragma once
// The temporary of a save in progress, reached through its descriptor.
class KVX_AtomicFile;

// A new descriptor of the file a save's GetTempPath names (the temporary it
// holds, or a direct target's staging file), opened with flags (O_RDONLY,
// or O_WRONLY | O_TRUNC): for a writer that fills or reads it whole through
// a descriptor, never by a name. -1 with errno.
int KVX_OpenSaveTemp(KVX_AtomicFile* file, int flags);
