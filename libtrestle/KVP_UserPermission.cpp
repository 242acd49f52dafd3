/*
 * Maps one permission bit to its display name by exact value.
 */
#include "libtrestle/KVP_UserPermission.h"

const char* KVP_GetUserPermissionName(uint32_t bit) {
  // Whole values are compared, not single bits, so a combined mask such as 3 (read and add
  // reports) gives "Unknown", as does 0. Naming a mask takes one call per bit.
  switch (bit) {
    case KVP_PERMISSION_READ_REPORTS: return "Read Reports";
    case KVP_PERMISSION_ADD_REPORTS: return "Add Reports";
    case KVP_PERMISSION_DELETE_REPORTS: return "Delete Reports";
    case KVP_PERMISSION_CONFIGURE_SERVER: return "Configure Server";
    case KVP_PERMISSION_MANAGE_USERS: return "Manage Users";
    case KVP_PERMISSION_ADD_COMMANDS: return "Add Commands";
    case KVP_PERMISSION_EDIT_COMMANDS: return "Edit Commands";
    case KVP_PERMISSION_DELETE_COMMANDS: return "Delete Commands";
    case KVP_PERMISSION_RUN_COMMANDS: return "Run Commands";
    case KVP_PERMISSION_ADD_JOBS: return "Add Periodic Jobs";
    case KVP_PERMISSION_CHANGE_JOBS: return "Change Periodic Jobs";
    case KVP_PERMISSION_DELETE_JOBS: return "Delete Periodic Jobs";
    default: return "Unknown";
  }
}
