#pragma once
// What a listing (a report) says of the entries a file operation acts on
// and of the folders on the way to them from the analysed input: the kind,
// the owner and a file's size, by absolute normalised path. A folder that
// another user renamed onto a listed name needs no link to stand there: it
// is told apart by what the listing says of the name. The walk to an entry
// (KVX_SafePath) compares each folder on the way that the listing names,
// the engine the entry itself; what differs is refused with the reason.
// Filled before a run starts and only read while it runs.
//
// A file operation engine takes one as a required part of its request, made
// by one of two factories: FromReport (what a report lists of the
// selection; every input must be listed) or UserNamedPaths (the user named
// paths of his own and no report stands behind them: nothing to compare).
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The entry, or a folder on the way to it, is not the one the listing names
// (another owner, kind or size).
constexpr uint32_t KVX_ERR_NOT_LISTED = 100213;

// How a report counted a file's size: its bytes, or the blocks it holds
// on the disk.
constexpr uint32_t KVX_LISTED_BYTES = 0;
constexpr uint32_t KVX_LISTED_BLOCKS = 1;

class KVX_Listing {
 public:
  // What a report lists. measure: how the report counted sizes (an entry
  // may say otherwise: a list across reports); name: the report as a user
  // knows it (its title, server), for the refusals.
  static KVX_Listing FromReport(uint32_t measure, const std::string& name);
  // The caller is the user naming paths of his own: no report stands behind
  // them and nothing is compared.
  static KVX_Listing UserNamedPaths();
  int IsUserNamed() const { return m_kind == kUserNamed; }
  // 1 when a request over paths may go with this listing: it was made by a
  // factory, and a report's names every one of paths. 0 otherwise, with an
  // error line naming the report and the first path it does not list.
  int AcceptsRequest(const std::vector<std::string>& paths) const;
  int IsFromReport() const { return m_kind == kReport; }
  uint32_t GetMeasure() const { return m_measure; }
  const std::string& GetReportName() const { return m_reportName; }

  struct Entry {
    int isDir = 0;
    int hasOwner = 0;       // the listing names the owner
    int ownerKnown = 0;     // the name is a user of this machine (owner holds his id)
    uid_t owner = 0;
    std::string ownerName;  // as the listing names it
    int hasSize = 0;        // a file's size (files only)
    uint64_t size = 0;
    int isInput = 0;        // an input of the listing (an analysed folder)
    uint32_t measure = KVX_LISTED_BYTES;  // how size was counted
  };
  // What a check found: code 0 when the entry is as listed (or not listed).
  struct Verdict {
    uint32_t code = 0;
    std::string reason;
  };

  // ownerName as the report gives it ("" or null: not known): a user name,
  // else a numeric user id. A later entry of the same path replaces it.
  void Add(const std::string& path, int isDir, const char* ownerName, int hasSize, uint64_t size);
  // As Add, with the measure of the report that listed this entry.
  void Add(const std::string& path, int isDir, const char* ownerName, int hasSize, uint64_t size, uint32_t measure);
  // Marks a path added before as an input of the listing: a delete never
  // takes it away as a folder it left empty.
  void MarkInput(const std::string& path);
  // A file's size alone (what a listing without owners gives).
  void AddFileSize(const std::string& path, uint64_t size);
  int IsEmpty() const { return m_entries.empty(); }
  const Entry* Find(const std::string& path) const;
  // st (of the entry reached at path, not followed) against the listing.
  // A file's size is compared only when checkSize is 1, by the measure the
  // entry was listed with.
  Verdict Compare(const std::string& path, const struct stat& st, int checkSize = 1) const;
  Verdict Compare(const std::string& path, const struct statx& st, int checkSize = 1) const;

 private:
  enum Kind { kNone, kReport, kUserNamed };
  // Only the engines hold one that was not made by a factory (until their
  // request hands theirs over); it lets nothing run.
  friend class KVX_FileOpEngine;
  friend class KVX_CopyManager;
  KVX_Listing() = default;

  Kind m_kind = kNone;
  uint32_t m_measure = KVX_LISTED_BYTES;
  std::string m_reportName;
  std::unordered_map<std::string, Entry> m_entries;
  // Names already looked up: a selection repeats a few owners many times.
  std::unordered_map<std::string, std::pair<int, uid_t>> m_owners;
};
