/*
 * Holds what a report says of each path and judges a stat result against it. Add turns an owner's
 * name into a user id and keeps the outcome in m_owners, so Compare tests numbers and needs the
 * user database only to word a refusal. AcceptsRequest belongs before a run and Compare at each
 * entry met during it, since Compare lets a path pass that the listing does not hold. The tables
 * have no lock, so all adding must be over before threads share a listing.
 */
#include "libplinth/KVX_Listing.h"

#include "libplinth/KVX_Report.h"
#include "libplinth/KVX_SafePath.h"

#include <pwd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A user's id by name, or the number a listing gives for an owner that had
// no name where it was made.
int LookUpOwner(const std::string& name, uid_t* uid) {
  std::vector<char> buffer(16384);
  struct passwd record;
  struct passwd* found = nullptr;
  // The name goes first, so an account whose name is all digits wins over the id those digits
  // spell. A failed lookup counts as no such user.
  if (getpwnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    *uid = found->pw_uid;
    return 1;
  }
  // Ten digits are enough for the largest 32-bit id, 4294967295.
  if (name.empty() || name.size() > 10) return 0;
  // strtoul would also take spaces and a sign, so "-1" has to be turned away here.
  for (char c : name)
    if (c < '0' || c > '9') return 0;
  const unsigned long value = strtoul(name.c_str(), nullptr, 10);
  // 4294967295 is (uid_t)-1, which calls such as chown read as "leave the owner"; 4294967294 is
  // the highest id taken.
  if (value > UINT32_MAX - 1) return 0;
  *uid = static_cast<uid_t>(value);
  return 1;
}

std::string OwnerText(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd record;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

}  // namespace

KVX_Listing KVX_Listing::FromReport(uint32_t measure, const std::string& name) {
  KVX_Listing listing;
  listing.m_kind = kReport;
  listing.m_measure = measure == KVX_LISTED_BLOCKS ? KVX_LISTED_BLOCKS : KVX_LISTED_BYTES;
  listing.m_reportName = name;
  return listing;
}

KVX_Listing KVX_Listing::UserNamedPaths() {
  KVX_Listing listing;
  listing.m_kind = kUserNamed;
  return listing;
}

void KVX_Listing::Add(const std::string& path, int isDir, const char* ownerName, int hasSize, uint64_t size) {
  Add(path, isDir, ownerName, hasSize, size, m_measure);
}

int KVX_Listing::AcceptsRequest(const std::vector<std::string>& paths) const {
  if (m_kind == kNone) {
    KVX_REPORT(KVX_LEVEL_ERROR, "A file operation without the report's listing is refused");
    return 0;
  }
  // The lookup is by exact text: "/a/b/" is not found where "/a/b" is listed. Empty paths are
  // passed over, and paths the user named himself are not looked up.
  if (m_kind == kReport)
    for (const std::string& path : paths)
      if (!path.empty() && Find(path) == nullptr) {
        KVX_REPORT(KVX_LEVEL_ERROR, "Not listed in the report %s, nothing was done - %s", m_reportName.c_str(),
                   path.c_str());
        return 0;
      }
  return 1;
}

void KVX_Listing::Add(const std::string& path, int isDir, const char* ownerName, int hasSize, uint64_t size,
                      uint32_t measure) {
  Entry entry;
  entry.measure = measure == KVX_LISTED_BLOCKS ? KVX_LISTED_BLOCKS : KVX_LISTED_BYTES;
  entry.isDir = isDir;
  if (ownerName != nullptr && ownerName[0] != 0) {
    entry.hasOwner = 1;
    entry.ownerName = ownerName;
    auto known = m_owners.find(entry.ownerName);
    // A failed lookup is kept too, so an unknown name costs one search however many entries carry
    // it.
    if (known == m_owners.end()) {
      uid_t uid = 0;
      const int found = LookUpOwner(entry.ownerName, &uid);
      known = m_owners.emplace(entry.ownerName, std::make_pair(found, uid)).first;
    }
    entry.ownerKnown = known->second.first;
    entry.owner = known->second.second;
  }
  entry.hasSize = hasSize && !isDir;
  entry.size = size;
  // The whole entry is replaced, isInput included, so MarkInput has to follow the last Add of its
  // path.
  m_entries[path] = std::move(entry);
}

void KVX_Listing::MarkInput(const std::string& path) {
  const auto found = m_entries.find(path);
  if (found != m_entries.end()) found->second.isInput = 1;
}

void KVX_Listing::AddFileSize(const std::string& path, uint64_t size) { Add(path, 0, nullptr, 1, size); }

const KVX_Listing::Entry* KVX_Listing::Find(const std::string& path) const {
  const auto found = m_entries.find(path);
  return found == m_entries.end() ? nullptr : &found->second;
}

KVX_Listing::Verdict KVX_Listing::Compare(const std::string& path, const struct stat& st, int checkSize) const {
  Verdict verdict;
  const Entry* entry = Find(path);
  if (entry == nullptr) return verdict;
  const int isDir = S_ISDIR(st.st_mode);
  // Compared as numbers, so Add must be given exactly 0 or 1 for isDir. A link that was not
  // followed counts as a file here.
  if (isDir != entry->isDir) {
    verdict.code = KVX_ERR_KIND_CHANGED;
    verdict.reason = entry->isDir ? "Listed as a directory, now a file" : "Listed as a file, now a directory";
    return verdict;
  }
  // A listed owner unknown on this machine is refused whoever owns the entry now, as there is no
  // id to compare.
  if (entry->hasOwner && (!entry->ownerKnown || entry->owner != st.st_uid)) {
    verdict.code = KVX_ERR_NOT_LISTED;
    verdict.reason = "Owned by " + OwnerText(st.st_uid) + "; the report lists " + entry->ownerName +
                     (entry->ownerKnown ? "" : ", no user of this machine");
    return verdict;
  }
  // A report counts a file's bytes or its blocks on the disk, whichever its
  // command chose; the file is compared by that measure alone.
  const int blocks = entry->measure == KVX_LISTED_BLOCKS;
  // st_blocks counts units of 512 bytes whatever the file system's block size: a file of 100 bytes
  // holding 8 blocks is 4096 by this measure and 100 by the other.
  const uint64_t now =
      blocks ? static_cast<uint64_t>(st.st_blocks) * 512 : static_cast<uint64_t>(st.st_size);
  if (checkSize && entry->hasSize && S_ISREG(st.st_mode) && entry->size != now) {
    char why[200];
    const char* unit = blocks ? " bytes on the disk" : " bytes";
    snprintf(why, sizeof(why), "The file changed since the listing (listed %" PRIu64 "%s, now %" PRIu64 "%s)",
             entry->size, unit, now, unit);
    verdict.code = KVX_ERR_NOT_LISTED;
    verdict.reason = why;
  }
  return verdict;
}

KVX_Listing::Verdict KVX_Listing::Compare(const std::string& path, const struct statx& st, int checkSize) const {
  // Only the fields the other Compare reads are filled; a check added there on another field would
  // see 0 here.
  struct stat plain = {};
  plain.st_mode = st.stx_mode;
  plain.st_uid = st.stx_uid;
  plain.st_size = static_cast<off_t>(st.stx_size);
  plain.st_blocks = static_cast<blkcnt_t>(st.stx_blocks);
  return Compare(path, plain, checkSize);
}
