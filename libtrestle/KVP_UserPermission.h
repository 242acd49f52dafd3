#pragma once
// Permission bits of server user accounts and their display names.
#include <cstdint>

constexpr uint32_t KVP_PERMISSION_READ_REPORTS = 1;
constexpr uint32_t KVP_PERMISSION_ADD_REPORTS = 2;
constexpr uint32_t KVP_PERMISSION_DELETE_REPORTS = 4;
constexpr uint32_t KVP_PERMISSION_CONFIGURE_SERVER = 32;
constexpr uint32_t KVP_PERMISSION_MANAGE_USERS = 64;
constexpr uint32_t KVP_PERMISSION_ADD_COMMANDS = 128;
constexpr uint32_t KVP_PERMISSION_EDIT_COMMANDS = 256;
constexpr uint32_t KVP_PERMISSION_DELETE_COMMANDS = 512;
constexpr uint32_t KVP_PERMISSION_RUN_COMMANDS = 1024;
constexpr uint32_t KVP_PERMISSION_ADD_JOBS = 2048;
constexpr uint32_t KVP_PERMISSION_CHANGE_JOBS = 4096;
constexpr uint32_t KVP_PERMISSION_DELETE_JOBS = 8192;

// The display name of one permission bit ("Read Reports", ...); "Unknown"
// for a value that is not one of the bits.
const char* KVP_GetUserPermissionName(uint32_t bit);
