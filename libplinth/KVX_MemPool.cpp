/*
 * Builds the pool's event and takes the pool's validity from it.
 */
#include "libplinth/KVX_MemPool.h"

KVX_MemPool::KVX_MemPool() : m_ready(1, 0) { m_valid = m_ready.IsValid(); }

KVX_MemPool::~KVX_MemPool() = default;
