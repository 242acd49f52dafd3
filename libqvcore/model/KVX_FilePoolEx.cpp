/*
 * Defines the abstract pool's default constructor and destructor out of line.
 */
#include "libqvcore/model/KVX_FilePoolEx.h"

KVX_FilePoolEx::KVX_FilePoolEx() = default;

KVX_FilePoolEx::~KVX_FilePoolEx() = default;
