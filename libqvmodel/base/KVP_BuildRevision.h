#pragma once
// The revision of this build among the builds of one product version: the
// packages' revision after the dash ("18.4.12-1594"), higher for a later
// build. A profile records the revision of the build that saved it.
#include <cstdint>

extern const uint32_t KVP_BUILD_REVISION;
