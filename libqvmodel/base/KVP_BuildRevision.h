#pragma once
// The revision of this build among the builds of one product version: the
// packages' revision after the dash ("18.4.12-1594"), higher for a later
// build. A profile records the revision of the build that saved it.
#include <cstdint>
#include <string>

extern const uint32_t KVP_BUILD_REVISION;
// "18.4.12+1594": the product's version with this build's revision, as its
// packages name it; what a program prints as its version.
std::string KVP_VersionAndBuild();
