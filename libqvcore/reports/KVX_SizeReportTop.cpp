#include "libqvcore/reports/KVX_SizeReportTop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libplinth/KVX_FileInfo.h"
#include "libplinth/KVX_Types.h"
#include "libqvcore/model/report/KVX_QvrFormat.h"
#include "libqvcore/model/report/KVX_QvrReader.h"
#include "libqvcore/model/report/KVX_QvrTree.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "libqvcore/model/report/KVX_SizeTree.h"
#include "libqvcore/model/report/KVX_Varint.h"

namespace {

// The file version whose tree layout (KVX_QvrTree.h) the pass below decodes.
constexpr uint16_t kTreeVersion = 1;
// The sections in file order, as a report writes them.
constexpr uint32_t kSectionTypes[] = {KVX_QVR_SECTION_FIELDS,  KVX_QVR_SECTION_OWNERS, KVX_QVR_SECTION_GROUPS,
                                      KVX_QVR_SECTION_ACTIONS, KVX_QVR_SECTION_LOG,    KVX_QVR_SECTION_NAMES,
                                      KVX_QVR_SECTION_TREE};
constexpr uint32_t kSectionCount = sizeof(kSectionTypes) / sizeof(kSectionTypes[0]);
constexpr uint32_t kNamesSection = 5;
constexpr uint32_t kTreeSection = 6;
// The owner of a record on the path of lone directories from the root; any
// other owner is the index of the listed directory whose subtree holds it.
constexpr uint32_t kOnPath = UINT32_MAX;

struct Record {
  uint32_t owner;
  uint32_t depth;
};

// A directory of the listed level and what its subtree adds up to.
struct Subtree {
  KVX_SizeTree* node;
  tagKVX_SIZE_LIST_ITEM* item;
  uint32_t dirs;
  uint32_t files;
  uint64_t space;
};

struct Entry {
  const char* name;
  int dir;
  uint64_t size;
  tagKVX_FILE_DATE dates;
  uint32_t attributes;
};

// The file's format version from its fixed header; the reader has checked the rest.
int ReadVersion(const char* file, uint16_t* version, uint32_t* error) {
  FILE* stream = fopen(file, "rbe");
  if (stream == nullptr) {
    *error = static_cast<uint32_t>(errno);
    return 0;
  }
  uint8_t head[6];
  const size_t got = fread(head, 1, sizeof(head), stream);
  fclose(stream);
  if (got != sizeof(head) || memcmp(head, KVX_QVR_MAGIC, sizeof(KVX_QVR_MAGIC)) != 0) {
    *error = KVX_ERR_BAD_CONTENT;
    return 0;
  }
  *version = KVX_GetLe16(head + 4);
  return 1;
}

class TopPass {
 public:
  TopPass(KVX_QvrReader* reader, KVX_SizeReport* report) : m_reader(reader), m_report(report) {}

  int Run() {
    if (!m_reader->ReadSection(kNamesSection, &m_names, UINT32_MAX)) return 0;
    if (!m_names.empty() && m_names.back() != 0) return Fail("string block not ended");
    if (!m_reader->OpenSection(kTreeSection)) return 0;
    KVX_SizeTree* node = m_report->GetSizeTree();
    KVX_SizeTree* listed = nullptr;
    std::vector<Record> pending(1, Record{kOnPath, 0});
    std::vector<Entry> entries;
    while (!pending.empty()) {
      const Record record = pending.back();
      pending.pop_back();
      uint32_t count = 0;
      if (!ReadHead(&count)) return 0;
      if (record.owner != kOnPath) {
        Subtree& sub = m_subtrees[record.owner];
        for (uint32_t i = 0; i < count; ++i) {
          Entry entry;
          if (!ReadEntry(record.depth, &entry)) return 0;
          if (entry.dir) {
            ++sub.dirs;
            pending.push_back(Record{record.owner, record.depth + 1});
          } else {
            ++sub.files;
            if (!(entry.attributes & KVX_ATTR_SCAN_HARDLINK)) sub.space += entry.size;
          }
        }
        continue;
      }
      entries.clear();
      for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        if (!ReadEntry(record.depth, &entry)) return 0;
        entries.push_back(entry);
      }
      KVX_SizeTree* parent = node->IsRootTree() ? nullptr : node;
      if (entries.size() == 1 && entries[0].dir) {
        // A lone directory: the path goes on into its record, which is next.
        const Entry& entry = entries[0];
        if (!m_report->AddTreeDir(parent, entry.name, &entry.dates, entry.attributes, 0, 0, &node))
          return Fail("cannot add a directory");
        pending.push_back(Record{kOnPath, record.depth + 1});
        continue;
      }
      // The listed level: the records below it follow subtree by subtree.
      listed = node;
      for (const Entry& entry : entries) {
        if (!entry.dir) {
          if (!m_report->AddTreeFile(parent, entry.name, entry.size, &entry.dates, entry.attributes, 0, 0))
            return Fail("cannot add a file");
          continue;
        }
        KVX_SizeTree* child = nullptr;
        if (!m_report->AddTreeDir(parent, entry.name, &entry.dates, entry.attributes, 0, 0, &child))
          return Fail("cannot add a directory");
        m_subtrees.push_back(Subtree{child, node->GetItemList()->last, 0, 0, 0});
      }
      for (size_t i = m_subtrees.size(); i-- > 0;)
        pending.push_back(Record{static_cast<uint32_t>(i), record.depth + 1});
    }
    if (!m_reader->CloseSection()) return 0;
    if (listed != nullptr) AddUpTotals(listed);
    return 1;
  }

 private:
  int Fail(const char* why) {
    m_reader->SetFailure("%s", why);
    return 0;
  }

  // A record's head: tree id, entry count, action count.
  int ReadHead(uint32_t* count) {
    if (!m_reader->Fill(KVX_QVR_ENTRY_MAX)) return 0;
    const uint8_t* p = m_reader->Data();
    const uint8_t* end = m_reader->DataEnd();
    uint32_t treeId = 0;
    uint32_t actions = 0;
    if (!KVX_GetVarint32(&p, end, &treeId) || !KVX_GetVarint32(&p, end, count) ||
        !KVX_GetVarint32(&p, end, &actions))
      return Fail("tree record cut short");
    m_reader->SetData(p);
    if (*count > m_reader->GetRawLeft() / KVX_QVR_ENTRY_MIN) return Fail("entry count past the end");
    return 1;
  }

  // One entry of a record at depth; the values an entry may take from the
  // one before (in stream order) are kept across records.
  int ReadEntry(uint32_t depth, Entry* entry) {
    if (!m_reader->Fill(KVX_QVR_ENTRY_MAX)) return 0;
    const uint8_t* p = m_reader->Data();
    const uint8_t* end = m_reader->DataEnd();
    if (p >= end) return Fail("tree record cut short");
    const uint8_t flags = *p++;
    if (flags & ~KVX_QVR_ENTRY_KNOWN) return Fail("unknown entry flags");
    uint64_t offset = m_cursor;
    if (flags & KVX_QVR_ENTRY_OFFSET) {
      if (!KVX_GetVarint(&p, end, &offset)) return Fail("tree record cut short");
    }
    if (offset >= m_names.size()) return Fail("name offset outside the string block");
    const char* name = m_names.data() + offset;
    if (!(flags & KVX_QVR_ENTRY_OFFSET)) m_cursor += strlen(name) + 1;
    if (name[0] == 0) return Fail("empty name");
    if (depth > 0 && strchr(name, '/') != nullptr) return Fail("name with \"/\" below the inputs");
    entry->name = name;
    entry->dir = (flags & KVX_QVR_ENTRY_DIR) ? 1 : 0;
    entry->size = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t accessed = 0;
    if ((!entry->dir && !KVX_GetVarint(&p, end, &entry->size)) || !KVX_GetVarint(&p, end, &created) ||
        !KVX_GetVarint(&p, end, &modified) || !KVX_GetVarint(&p, end, &accessed))
      return Fail("tree record cut short");
    if (!(flags & KVX_QVR_ENTRY_SAME_ATTRIBUTES) && !KVX_GetVarint32(&p, end, &m_attributes))
      return Fail("tree record cut short");
    uint32_t id = 0;
    if ((!(flags & KVX_QVR_ENTRY_SAME_OWNER) && !KVX_GetVarint32(&p, end, &id)) ||
        (!(flags & KVX_QVR_ENTRY_SAME_GROUP) && !KVX_GetVarint32(&p, end, &id)))
      return Fail("tree record cut short");
    m_reader->SetData(p);
    if (entry->dir && depth + 1 > KVX_QVR_MAX_DEPTH) return Fail("directories nested too deep");
    m_creation += KVX_UnZigZag(created);
    entry->dates.creation = m_creation;
    entry->dates.modification = m_creation + KVX_UnZigZag(modified);
    entry->dates.access = entry->dates.modification + KVX_UnZigZag(accessed);
    entry->attributes = m_attributes;
    return 1;
  }

  // The totals of the listed level from its entries, then of each directory
  // on the path above it from its one entry, as a full load's count gives them.
  void AddUpTotals(KVX_SizeTree* listed) {
    for (const Subtree& sub : m_subtrees) {
      sub.node->SetTotalDirs(sub.dirs);
      sub.node->SetTotalFiles(sub.files);
      sub.node->SetTotalSpace(sub.space);
      sub.item->size = sub.space;
    }
    uint32_t fileCount = 0;
    uint32_t dirs = 0;
    uint32_t files = 0;
    uint64_t space = 0;
    for (const tagKVX_SIZE_LIST_ITEM* item = listed->GetItemList()->first; item != nullptr; item = item->next) {
      if (item->subtree != nullptr) {
        dirs += 1 + item->subtree->GetTotalDirs();
        files += item->subtree->GetTotalFiles();
        space += item->subtree->GetTotalSpace();
      } else {
        ++fileCount;
        ++files;
        if (!(item->attributes & KVX_ATTR_SCAN_HARDLINK)) space += item->size;
      }
    }
    listed->SetFileCount(fileCount);
    listed->SetTotalDirs(dirs);
    listed->SetTotalFiles(files);
    listed->SetTotalSpace(space);
    for (KVX_SizeTree* child = listed; !child->IsRootTree(); child = child->GetParentTree()) {
      KVX_SizeTree* parent = child->GetParentTree();
      parent->GetItemList()->first->size = child->GetTotalSpace();
      parent->SetFileCount(0);
      parent->SetTotalDirs(1 + child->GetTotalDirs());
      parent->SetTotalFiles(child->GetTotalFiles());
      parent->SetTotalSpace(child->GetTotalSpace());
    }
  }

  KVX_QvrReader* m_reader;
  KVX_SizeReport* m_report;
  std::string m_names;
  uint64_t m_cursor = 0;
  uint64_t m_creation = 0;
  uint32_t m_attributes = 0;
  std::vector<Subtree> m_subtrees;
};

}  // namespace

int KVX_LoadReportTop(const char* file, KVX_SizeReport* report, uint32_t* error) {
  uint32_t code = 0;
  int loaded = 0;
  if (report != nullptr) report->ClearAll();
  if (file == nullptr || report == nullptr) {
    code = EINVAL;
  } else {
    uint16_t version = 0;
    KVX_QvrReader reader;
    if (!ReadVersion(file, &version, &code)) {
      // code says why
    } else if (version != kTreeVersion) {
      code = ENOTSUP;
    } else if (!reader.OpenFile(file, &code)) {
      if (code == 0) code = KVX_ERR_BAD_CONTENT;
    } else if (reader.GetSectionCount() != kSectionCount) {
      code = KVX_ERR_BAD_CONTENT;
    } else {
      loaded = 1;
      for (uint32_t i = 0; i < kSectionCount && loaded; ++i)
        loaded = reader.GetSection(i).type == kSectionTypes[i] && reader.CheckSection(i);
      if (loaded) loaded = TopPass(&reader, report).Run();
      if (!loaded) code = KVX_ERR_BAD_CONTENT;
    }
  }
  if (!loaded && report != nullptr) report->ClearAll();
  if (error != nullptr) *error = code;
  return loaded;
}
