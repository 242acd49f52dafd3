#pragma once
// Calls any operation of the control protocol by its table entry, with the
// same harmless value for every input of a kind, so a test can walk the whole
// table (guards, permission bits) without a call written per operation.
#include <cstdint>

class KVX_QuorvellaInterface;

// Inputs: number for numbers, text for texts, an empty object for objects;
// outputs go to scratch space and objects handed back are freed. 1 or 0 as
// the server answered.
int QvCallWithDefaults(KVX_QuorvellaInterface* client, uint32_t op, uint32_t number, const char* text);
