/*
 * Turns single file paths into a size tree and reads files' dates and owners from disk. AddFile
 * splits a path at its last slash, finds or creates the directory's root entry through m_dirs, and
 * turns owner and group names into list ids through NameId. KVX_ClsFileStat works on its own
 * beside it, holding one folder open between calls, so files asked for folder by folder cost one
 * open per folder.
 */
#include "libtrestle/cls/KVX_ClsFileTree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "libplinth/KVX_Machine.h"
#include "libplinth/KVX_Time.h"
#include "libqvmodel/report/KVX_SizeTree.h"

KVX_ClsFileTree::KVX_ClsFileTree(KVP_Config* config, KVP_ConfigUser* user, KVX_ConfigObj* params)
    : m_report(config, user, params) {}

// Id 0 stands for no name. A failed AddUser is remembered as 0 too, so that name is not tried
// again.
uint32_t KVX_ClsFileTree::NameId(KVX_UserList* list, std::unordered_map<std::string, uint32_t>* ids,
                                 const char* name) {
  if (name == nullptr || name[0] == 0) return 0;
  auto found = ids->find(name);
  if (found != ids->end()) return found->second;
  KVX_UserInfo* info = nullptr;
  const uint32_t id = list->AddUser(name, &info) && info != nullptr ? info->GetUserId() : 0;
  ids->emplace(name, id);
  return id;
}

tagKVX_SIZE_LIST_ITEM* KVX_ClsFileTree::AddFile(const char* path, uint64_t size, const tagKVX_FILE_DATE* dates,
                                                uint32_t attributes, const char* owner, const char* group) {
  const char* slash = path != nullptr ? strrchr(path, '/') : nullptr;
  // "b.txt" has no slash and "/a/" no name after it, so both are refused; "/a/b.txt" gives the
  // directory "/a", and "/b.txt" gives "/".
  if (slash == nullptr || slash[1] == 0) return nullptr;
  const std::string dir = slash == path ? std::string("/") : std::string(path, static_cast<size_t>(slash - path));
  KVX_SizeTree*& node = m_dirs[dir];
  if (node == nullptr) {
    const tagKVX_FILE_DATE none = {0, 0, 0};
    if (!m_report.AddTreeDir(nullptr, dir.c_str(), &none, 0x10, 0, 0, &node)) {
      m_dirs.erase(dir);
      return nullptr;
    }
  }
  const uint32_t ownerId = NameId(m_report.GetUserList(), &m_owners, owner);
  const uint32_t groupId = NameId(m_report.GetGroupList(), &m_groups, group);
  if (!m_report.AddTreeFile(node, slash + 1, size, dates, attributes, ownerId, groupId)) return nullptr;
  return node->GetItemList()->last;
}

int KVX_ClsFileStat::Stat(const char* path, struct stat* st) {
  if (path == nullptr) return 0;
  const char* slash = strrchr(path, '/');
  const std::string folder = slash == nullptr ? std::string() : std::string(path, static_cast<size_t>(slash - path));
  // After "/a/b/x", the path "/a/b/y" has the same folder text and goes straight to fstatat.
  if (m_folder.GetFd() < 0 || folder != m_folderPath) {
    m_folderPath.clear();
    if (!m_folder.OpenParent(path)) return 0;
    m_folderPath = folder;
  }
  // Looks up the bare name in the held folder; a symbolic link yields its own dates and owner, not
  // its target's.
  return fstatat(m_folder.GetFd(), slash == nullptr ? path : slash + 1, st, AT_SYMLINK_NOFOLLOW) == 0;
}

int KVX_ClsFileStat::Read(const char* path, int fetchNames, tagKVX_FILE_DATE* dates, std::string* owner,
                          std::string* group) {
  struct stat st = {};
  if (!Stat(path, &st)) return 0;
  auto abs = [](const struct timespec& t) { return KVX_UnixToAbsTime(t.tv_sec, static_cast<uint32_t>(t.tv_nsec)); };
  *dates = {abs(st.st_ctim), abs(st.st_mtim), abs(st.st_atim)};
  char name[KVX_NAME_SIZE];
  if (!fetchNames || !KVX_GetUserNameById(st.st_uid, name, sizeof(name))) snprintf(name, sizeof(name), "%u", st.st_uid);
  *owner = name;
  if (!fetchNames || !KVX_GetGroupNameById(st.st_gid, name, sizeof(name))) snprintf(name, sizeof(name), "%u", st.st_gid);
  *group = name;
  return 1;
}
