// The pool's destructor is its key function: its table of virtual members is
// made here, beside the header, whichever engine implements the pool.
#include "libqvmodel/classes/KVX_FilePoolEx.h"

KVX_FilePoolEx::~KVX_FilePoolEx() = default;
