#pragma once
// The secret key of a profile's folder ("<folder>/secret.key"), which seals
// every stored secret of the profile.
#include <cstdint>

// 1 when the key is there but cannot be read (an I/O error, no right to
// read it): reported, *readError the errno code. Such a key is no damage:
// nothing is kept aside or made anew, and a load that needs it is refused.
// 0 when it reads, is missing or was read whole and is wrong.
int KVX_SecretKeyReadError(const char* folder, uint32_t* readError);
