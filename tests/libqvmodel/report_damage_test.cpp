// Damaged and hostile report files are refused cleanly: result 0, error
// 100144, the log line, and a report left empty.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/report_fixture.h"
#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/report/KVX_QvrFormat.h"
#include "libqvmodel/report/KVX_SizeReport.h"
#include "common/qvr_bomb.h"
#include "libqvcore/reports/KVX_SizeReportTop.h"
#include "qvr_image.h"

namespace {

// Collects the text of the error messages that arrive while it lives. The destructor sets the
// callback to null, so no message reaches a dead object. It does not put an earlier callback back,
// so two captures must not overlap.
struct LogCapture {
  LogCapture() { KVX_SetErrorCallback(&LogCapture::Take, this); }
  ~LogCapture() { KVX_SetErrorCallback(nullptr, nullptr); }
  // The callback is a plain function, so the object comes in through context. The lock lets
  // messages come from several threads.
  static int Take(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.push_back(message->text);
    return 1;
  }
  bool Has(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& line : lines)
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Returns "" for an empty report, otherwise a word for the first part that still holds something,
// so a failed check says where to look.
std::string IsEmpty(KVX_SizeReport* report) {
  if (report->GetSizeTree()->GetItemList()->count != 0 || report->GetSizeTree()->GetTotalFiles() != 0)
    return "tree";
  if (report->GetUserList()->Count() != 0 || report->GetGroupList()->Count() != 0) return "owners";
  if (report->GetResults()->GetFieldCount() != 0 || report->GetInputs()->Count() != 0) return "results";
  if (report->GetActionCount() != 0 || report->GetProcessLog()->GetErrorCount() != 0) return "actions";
  if (report->GetReportTitle()[0] != 0 || report->GetComment()[0] != 0 || report->GetTotalFiles() != 0 ||
      report->GetReportId() != KVX_NO_ID)
    return "header";
  if (report->IsLoaded()) return "loaded flag";
  return "";
}

// SetUp saves a filled report once and keeps it both as bytes (m_good) and split into sections
// (m_image). The tests work on copies of these and write over the file at Path(), so the file
// itself holds the sound report only until the first write.
class ReportDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_report_damage_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvFillReport(&report, 300);
    uint32_t error = 0;
    ASSERT_EQ(report.Save(Path().c_str(), nullptr, nullptr, &error), 1);
    m_good = QvReadFile(Path());
    ASSERT_TRUE(m_image.Parse(m_good));
    // The tests address sections by position: 5 is the name block and 6 the tree. Another number
    // of sections would make those positions wrong.
    ASSERT_EQ(m_image.sections.size(), 7u);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string Path() const { return m_dir + "/r.qvr"; }

  // Loads bytes into a full report; "" when refused as it should be.
  std::string ExpectRefused(const std::string& bytes, int flag = 1) {
    // This replaces the file at Path(). A caller may load it again afterwards to look at the
    // reason.
    QvWriteFile(Path(), bytes);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    // The report is filled first, so finding it empty afterwards proves that the refused load
    // cleared it and did not merely add nothing.
    QvFillReport(&report);
    // Starting the capture after the fill keeps messages of the fill out of the check.
    LogCapture log;
    uint32_t error = 0;
    // The checks go from the result to the error code, the log line and the emptiness. The first
    // one that fails is returned as text.
    if (report.Load(Path().c_str(), flag, nullptr, &error) != 0) return "accepted";
    if (error != KVX_ERR_BAD_CONTENT) return "error " + std::to_string(error);
    if (!log.Has("KVX_SizeReport::Load: invalid report file - ")) return "no log line";
    std::string left = IsEmpty(&report);
    return left.empty() ? "" : "not empty: " + left;
  }

  // The good image with one section's raw bytes replaced.
  std::string WithSection(uint32_t type, const std::string& raw) {
    // Working on a copy keeps m_image sound for the next case. The type must be one the image
    // holds, because the result of Find is used without a null check.
    QvrImage image = m_image;
    image.Find(type)->raw = raw;
    return image.Build();
  }

  std::string m_dir;
  std::string m_good;
  QvrImage m_image;
};

// Header bytes with the header CRC made right again, so the check behind it is reached.
std::string FixHeaderCrc(std::string bytes, const QvrImage& image) {
  // The CRC is the last 4 bytes of the header. The bytes must have the same index length and
  // number of sections as the image, or this position is wrong.
  size_t crcAt = image.HeaderSize() - 4;
  std::string header = bytes.substr(0, crcAt);
  uint32_t crc = QvrImage::Crc(header);
  for (int i = 0; i < 4; ++i) bytes[crcAt + i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

TEST_F(ReportDamageTest, SoundFileLoadsAndImageHelperAgrees) {
  // The test-side rebuild gives exactly the product's bytes, and its own
  // compression of the same sections the same report.
  EXPECT_EQ(m_image.version, 2);
  // Without recompression only the header is made anew, so equal bytes show that the layout and
  // the CRCs of the helper match those of the product.
  EXPECT_EQ(m_image.Build(false), m_good);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_EQ(report.Load(Path().c_str(), 1, nullptr, &error), 1);
  // Here the helper compresses the sections itself. The stored bytes may differ from the
  // product's, so the loaded reports are compared and not the files.
  QvWriteFile(Path(), m_image.Build());
  KVX_SizeReport rebuilt(nullptr, nullptr, nullptr);
  ASSERT_EQ(rebuilt.Load(Path().c_str(), 1, nullptr, &error), 1);
  EXPECT_EQ(QvCompareReports(&report, &rebuilt), "");
}

TEST_F(ReportDamageTest, DamagedContainerIsRefused) {
  // This is where the section table starts. In each 32-byte entry the type is at 0, the stored
  // length at 8, the raw length at 16 and the CRC at 24.
  const size_t entries = 16 + m_image.index.size();
  struct Case {
    const char* what;
    std::function<std::string()> make;
    // Only a full load decompresses the tree and its names.
    bool fullLoadOnly = false;
  };
  // Each case builds its bytes only when it is called. Cases that use Build or FixHeaderCrc carry
  // a right header CRC, so the check they aim at has to refuse them; those that edit m_good
  // directly can be stopped by a checksum.
  std::vector<Case> cases = {
      {"wrong magic", [&] { std::string b = m_good; b[0] = 'X'; return b; }},
      {"newer version", [&] { QvrImage i = m_image; i.version = 3; return i.Build(false); }},
      {"version 0", [&] { QvrImage i = m_image; i.version = 0; return i.Build(false); }},
      {"older version under the new checksum", [&] { std::string b = m_good; b[4] = 1; return b; }},
      {"version 1 read as version 2", [&] { QvrImage i = m_image; i.version = 1; return i.Build(false); }, true},
      {"unknown flags", [&] { QvrImage i = m_image; i.flags = 1; return i.Build(false); }},
      {"index byte changed", [&] { std::string b = m_good; b[20] ^= 0x40; return b; }},
      {"stored length past the end", [&] {
         std::string b = m_good;
         // The stored length begins at byte 8 of the entry, so byte 12 is its fifth byte, which
         // counts in steps of 2^32.
         b[entries + 32 * 6 + 12] = 1;  // tree section's stored length + 2^32
         return FixHeaderCrc(b, m_image);
       }},
      {"raw length longer than the data", [&] {
         std::string b = m_good;
         // The CRC of a section covers its stored bytes, so it still matches. Only the comparison
         // of the raw length with the data can find this.
         b[entries + 32 * 0 + 16] += 1;
         return FixHeaderCrc(b, m_image);
       }},
      {"raw length shorter than the data", [&] {
         std::string b = m_good;
         // Section 5 is the name block, which a header-only load does not decompress, hence the
         // true at the end of this case.
         b[entries + 32 * 5 + 16] -= 1;
         return FixHeaderCrc(b, m_image);
       }, true},
      {"section missing", [&] { QvrImage i = m_image; i.sections.pop_back(); return i.Build(false); }},
      {"sections swapped", [&] { QvrImage i = m_image; std::swap(i.sections[1], i.sections[2]); return i.Build(false); }},
      {"bytes after the last section", [&] { return m_good + "x"; }},
      {"empty file", [&] { return std::string(); }},
  };
  // Each of the 7 sections adds two cases, a cut where it starts and a flipped bit in its middle.
  // The offsets are captured by value because the loop variables are gone when the cases run.
  std::vector<size_t> starts = m_image.SectionStarts();
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t start = starts[i];
    size_t middle = start + m_image.sections[i].stored.size() / 2;
    cases.push_back({"cut at a section border", [&, start] { return m_good.substr(0, start); }});
    cases.push_back({"byte flipped in a section", [&, middle] {
                       std::string b = m_good;
                       b[middle] ^= 0x01;
                       return b;
                     }});
  }
  cases.push_back({"cut inside the header", [&] { return m_good.substr(0, m_image.HeaderSize() - 1); }});
  // The fixed seed gives the same random numbers in every run. The remainder is below the file
  // size, so each cut takes away at least one byte.
  std::mt19937 random(7);
  for (int i = 0; i < 16; ++i) {
    size_t at = random() % m_good.size();
    cases.push_back({"cut at random", [&, at] { return m_good.substr(0, at); }});
  }
  {
    // The missing file is tested apart from the cases because ExpectRefused always writes the file
    // it loads.
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvFillReport(&report);
    LogCapture log;
    uint32_t error = 0;
    EXPECT_EQ(report.Load((m_dir + "/missing.qvr").c_str(), 1, nullptr, &error), 0);
    EXPECT_EQ(error, KVX_ERR_BAD_CONTENT) << "a missing file is refused like a damaged one";
    EXPECT_TRUE(log.Has("KVX_SizeReport::Load: invalid report file - "));
    EXPECT_EQ(IsEmpty(&report), "");
  }
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectRefused(c.make()), "") << c.what;
    if (!c.fullLoadOnly) {
      // The bytes are built again for a second load with flag 0, which must refuse them just as
      // fully, with the same error, log line and empty report.
      EXPECT_EQ(ExpectRefused(c.make(), 0), "") << c.what << " (header-only load)";
    }
  }
}

// Version 1: a tree section of entries under one record each, written as
// the format describes.
std::string Record(uint32_t id, uint32_t count) {
  std::string out;
  QvrPutVarint(&out, id);
  QvrPutVarint(&out, count);
  QvrPutVarint(&out, 0);
  return out;
}

// An entry whose name is at offset (or the next new name), dates 0, and the
// attributes, owner and group of the entry before.
std::string Entry(bool dir, int64_t offset, uint64_t size = 0) {
  std::string out;
  // Bit 0x01 marks a directory, 0x02 a name given by its offset, and 0x1C takes attributes, owner
  // and group from the entry before. A file at offset 0 with size 5 becomes 1E 00 05 00 00 00.
  out.push_back(static_cast<char>((dir ? 0x01 : 0) | (offset >= 0 ? 0x02 : 0) | 0x1C));
  if (offset >= 0) QvrPutVarint(&out, static_cast<uint64_t>(offset));
  if (!dir) QvrPutVarint(&out, size);
  out.append(3, '\0');
  return out;
}

// Each level is a record with a single directory, and the next record describes that directory.
// The innermost one gets a record without entries, so levels directories need levels + 1 records.
std::string Nested(uint32_t levels) {
  std::string tree;
  for (uint32_t i = 0; i < levels; ++i) tree += Record(i, 1) + Entry(true, 0);
  return tree + Record(levels, 0);
}

TEST_F(ReportDamageTest, HostileTreeOfVersion1IsRefused) {
  // The explicit length keeps the NULs inside: "d" lies at offset 0 and "e" at offset 2.
  const std::string names("d\0e\0", 4);
  auto tree = [&](const std::string& treeRaw, const std::string& namesRaw) {
    QvrImage image = m_image;
    image.version = 1;
    // A record that says the report holds more than any of these trees:
    // what refuses them is the tree's own checks.
    image.index = QvIndexWithTotals(image.index, 1u << 20, 1u << 20);
    image.Find(KVX_QVR_SECTION_NAMES)->raw = namesRaw;
    image.Find(KVX_QVR_SECTION_TREE)->raw = treeRaw;
    return image.Build();
  };
  // The crafted form itself is sound: it loads when nothing is wrong with it.
  KVX_SizeReport probe(nullptr, nullptr, nullptr);
  // The file takes "d" by its offset, and the directory takes the next new name, "e". The last
  // record belongs to that directory; its id 9 shows that ids may skip numbers.
  QvWriteFile(Path(), tree(Record(0, 2) + Entry(false, 0, 5) + Entry(true, -1) + Record(9, 0), names));
  uint32_t error = 0;
  ASSERT_EQ(probe.Load(Path().c_str(), 1, nullptr, &error), 1);
  EXPECT_EQ(probe.GetSizeTree()->GetTotalSpace(), 5u);
  // This is the deepest tree that loads. With the 5000 levels among the cases below it encloses
  // the limit from both sides.
  QvWriteFile(Path(), tree(Nested(4096), names));
  ASSERT_EQ(probe.Load(Path().c_str(), 1, nullptr, &error), 1) << "4096 levels are allowed";

  // Bit 0x08 is left out of the flags, so the entry carries its own owner id after the three
  // dates. The id is 77, which the report's owners do not include.
  std::string ownerEntry;
  ownerEntry.push_back(0x02 | 0x04 | 0x10);  // owner given
  ownerEntry.push_back(0);
  ownerEntry.push_back(1);
  ownerEntry.append(3, '\0');
  ownerEntry.push_back(77);

  struct Case {
    const char* what;
    std::string tree;
    std::string names;
  };
  // Each tree breaks one rule and is sound otherwise. The third case, for example, asks for three
  // new names from a block of two. The ten FF bytes of the last case already carry 70 bits, more
  // than a 64-bit value can take.
  std::vector<Case> cases = {
      {"name offset outside the block", Record(0, 1) + Entry(false, 4), names},
      {"name offset far outside the block", Record(0, 1) + Entry(false, 1ll << 40), names},
      {"next name past the block", Record(0, 3) + Entry(false, -1) + Entry(false, -1) + Entry(false, -1), names},
      {"block without its last NUL", Record(0, 1) + Entry(false, 0), std::string("de")},
      {"empty name", Record(0, 1) + Entry(false, 1), std::string("d\0\0", 3)},
      {"slash below the inputs", Record(0, 1) + Entry(true, 0) + Record(1, 1) + Entry(false, 2),
       std::string("d\0a/b\0", 6)},
      {"\".\" below the inputs", Record(0, 1) + Entry(true, 0) + Record(1, 1) + Entry(true, 2) + Record(2, 0),
       std::string("d\0.\0", 4)},
      {"\"..\" below the inputs", Record(0, 1) + Entry(true, 0) + Record(1, 1) + Entry(false, 2),
       std::string("d\0..\0", 5)},
      {"an input named \"..\"", Record(0, 1) + Entry(true, 0) + Record(1, 0), std::string("..\0", 3)},
      {"5000 nested directories", Nested(5000), names},
      {"entry count past the end", Record(0, 1000000) + Entry(false, 0), names},
      {"record missing for a directory", Record(0, 1) + Entry(true, 0), names},
      {"record for no directory", Record(0, 1) + Entry(false, 0) + Record(1, 0), names},
      {"unknown entry flag", Record(0, 1) + std::string("\x20\0\0\0\0", 5), names},
      {"unknown owner", Record(0, 1) + ownerEntry, names},
      {"entry cut short", Record(0, 1) + Entry(false, 0).substr(0, 3), names},
      {"varint longer than 64 bits", Record(0, 1) + "\x02" + std::string(10, '\xff') + "\x01", names},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpectRefused(tree(c.tree, c.names)), "") << c.what;

  // Neither text is a sound record, and each is tried in five sections. The tree and the names are
  // left out because their content has a form of its own.
  const char* records[] = {"not a record", "\x32"};
  for (uint32_t type : {KVX_QVR_SECTION_FIELDS, KVX_QVR_SECTION_OWNERS, KVX_QVR_SECTION_GROUPS,
                        KVX_QVR_SECTION_ACTIONS, KVX_QVR_SECTION_LOG})
    for (const char* raw : records) EXPECT_EQ(ExpectRefused(WithSection(type, raw)), "") << "section " << type;
  // Owners with a repeated id.
  KVX_ConfigObj owners("Owners");
  for (int i = 0; i < 2; ++i) {
    KVX_ConfigObj* user = owners.AddConfigObj("User");
    user->AddField("UserId", 1u, 0);
    user->AddField("UserName", i == 0 ? "a" : "b", 0);
  }
  std::string raw;
  ASSERT_EQ(owners.EncodeRecord(&raw), 1);
  EXPECT_EQ(ExpectRefused(WithSection(KVX_QVR_SECTION_OWNERS, raw)), "");
}

// Version 2: one block of the tree section, its columns filled as the
// format describes.
struct Tree2 {
  // The order of these names is the order of the columns in a block, and kColumns, 17, is their
  // number. Moving one would change the bytes Block writes.
  enum { kRecords, kFlags, kNames, kForms, kByte0, kByte1, kByte2, kBytes, kSizes, kCsec, kMsec, kAsec, kCfrac,
         kMfrac, kAfrac, kNewFrac, kIds, kColumns };
  std::string column[kColumns];
  // The counts are kept apart from the columns, so a test can make the block header disagree with
  // its content.
  uint64_t records = 0;
  uint64_t entries = 0;

  // A record; its tree id one above the record before.
  Tree2& Record(uint64_t count, uint64_t idStep = 2) {
    // The step 2 stands for an id one higher than the last. Returning the object lets records and
    // entries be chained in the order in which they are stored.
    QvrPutVarint(&column[kRecords], idStep);
    QvrPutVarint(&column[kRecords], count);
    QvrPutVarint(&column[kRecords], 0);
    ++records;
    return *this;
  }
  // An entry named by ref (0: the next new pattern), the attributes, owner
  // and group of the entry before, all three times equal, in the parent's
  // second, the fraction 0 taken from column 15.
  Tree2& Entry(bool dir, uint64_t ref, uint64_t size = 0, uint8_t flags = 0x3E) {
    // The default 0x3E becomes 0x3F for a directory. Each value goes to its own column, and a
    // directory adds nothing to the size column, so that column holds one value per file.
    column[kFlags].push_back(static_cast<char>(flags | (dir ? 0x01 : 0)));
    QvrPutVarint(&column[kNames], ref);
    if (!dir) QvrPutVarint(&column[kSizes], size);
    column[kCsec].push_back(0);
    column[kCfrac].push_back(0);
    column[kNewFrac].push_back(0);
    ++entries;
    return *this;
  }
  std::string Block() const {
    std::string out;
    // A block is the number of records, the number of entries, 17 column lengths and then the
    // columns. One without any content is therefore 19 zero bytes.
    QvrPutVarint(&out, records);
    QvrPutVarint(&out, entries);
    for (const std::string& c : column) QvrPutVarint(&out, c.size());
    // A second loop is needed because all the lengths stand before the first column.
    for (const std::string& c : column) out += c;
    return out;
  }
};

// Every level sits in a block of its own, so the depth has to be counted across blocks. Reference
// 1 is the first name, which all the directories share.
std::string Nested2(uint32_t levels) {
  std::string tree;
  for (uint32_t i = 0; i < levels; ++i) tree += Tree2().Record(1).Entry(true, 1).Block();
  return tree + Tree2().Record(0).Block();
}

TEST_F(ReportDamageTest, HostileTreeOfVersion2IsRefused) {
  const std::string names("d\0e\0", 4);
  auto tree = [&](const std::string& treeRaw, const std::string& namesRaw) {
    QvrImage image = m_image;
    image.index = QvIndexWithTotals(image.index, 1u << 20, 1u << 20);
    image.Find(KVX_QVR_SECTION_NAMES)->raw = namesRaw;
    image.Find(KVX_QVR_SECTION_TREE)->raw = treeRaw;
    return image.Build();
  };
  // The crafted form itself is sound: it loads when nothing is wrong with
  // it, a record's entries taken from the next block too.
  KVX_SizeReport probe(nullptr, nullptr, nullptr);
  Tree2 first;
  // This record announces 3 entries but its block holds one. The other two open the second block,
  // followed by the record of the directory among them.
  first.Record(3).Entry(false, 0, 5);
  Tree2 second;
  // Reference 1 uses "d" again, so two files of the same name lie side by side and are accepted.
  // Their sizes 5 and 7 give the 12 below.
  second.Entry(true, 0).Entry(false, 1, 7).Record(0);
  QvWriteFile(Path(), tree(first.Block() + second.Block(), names));
  uint32_t error = 0;
  ASSERT_EQ(probe.Load(Path().c_str(), 1, nullptr, &error), 1);
  EXPECT_EQ(probe.GetSizeTree()->GetTotalSpace(), 12u);
  EXPECT_EQ(probe.GetSizeTree()->GetTotalDirs(), 1u);
  QvWriteFile(Path(), tree(Nested2(4096), names));
  ASSERT_EQ(probe.Load(Path().c_str(), 1, nullptr, &error), 1) << "4096 levels are allowed";

  // Byte 1 in a name stands for a number. Its form is taken from the column kForms and its bytes
  // from the byte columns.
  const std::string numbered("f\x01.txt\0", 7);
  // Builds one file with the first name, one number form and the given bytes, so a case can vary
  // the form and the bytes on their own.
  auto withForm = [](uint8_t form, const std::string& bytes) {
    Tree2 t;
    t.Record(1).Entry(false, 0);
    t.column[Tree2::kForms].push_back(static_cast<char>(form));
    t.column[Tree2::kByte0] = bytes;
    return t;
  };
  // Replaces a whole column. Block then writes its new length, so the block layout stays right and
  // only the content of the column is wrong.
  auto edit = [](Tree2 t, int column, const std::string& bytes) {
    t.column[column] = bytes;
    return t.Block();
  };
  // The pattern is only 1001 bytes long, but each of its 1000 marks is replaced by a number. The
  // name passes its limit only once it is put together.
  std::string manyNumbers(1000, '\x01');
  manyNumbers.push_back('\0');
  Tree2 longName;
  longName.Record(1).Entry(false, 0);
  for (int i = 0; i < 1000; ++i) {
    // 9 * 17 + 8 is 161, the last number form; the case with 162 is one past it. Each number gets
    // 5 bytes from kBytes and one from each of the three single-byte columns.
    longName.column[Tree2::kForms].push_back(static_cast<char>(9 * 17 + 8));
    longName.column[Tree2::kBytes] += std::string(5, '\xff');
    longName.column[Tree2::kByte0] += '\xff';
    longName.column[Tree2::kByte1] += '\xff';
    longName.column[Tree2::kByte2] += '\xff';
  }
  Tree2 one;
  one.Record(1).Entry(false, 0);
  // The header claims 2 entries while the flag column holds one.
  Tree2 header = one;
  header.entries = 2;

  struct Case {
    const char* what;
    std::string tree;
    std::string names;
  };
  // Some values sit right behind a limit: 80 AD E2 04 is the varint of 10000000, and name 3 is
  // asked for in a block of two. The time step FE FF ... 01 is 2^64 - 2, which overflows once it
  // is added. The column length 80 80 80 04 is 8 MiB. Where edit is used, the lengths in the block
  // header still match.
  std::vector<Case> cases = {
      {"name past the block", Tree2().Record(1).Entry(false, 3).Block(), names},
      {"next new name past the block", Tree2().Record(3).Entry(false, 0).Entry(false, 0).Entry(false, 0).Block(),
       names},
      {"block without its last NUL", one.Block(), std::string("de")},
      {"bad escape", one.Block(), std::string("a\x02" "b\0", 4)},
      {"empty name", one.Block(), std::string("\0", 1)},
      {"escape of nothing", one.Block(), std::string("a\x02\0", 3)},
      {"slash below the inputs", Tree2().Record(1).Entry(true, 1).Record(1).Entry(false, 2).Block(),
       std::string("d\0a/b\0", 6)},
      {"\".\" below the inputs", Tree2().Record(1).Entry(true, 1).Record(1).Entry(true, 2).Record(0).Block(),
       std::string("d\0.\0", 4)},
      {"\"..\" below the inputs", Tree2().Record(1).Entry(true, 1).Record(1).Entry(false, 2).Block(),
       std::string("d\0..\0", 5)},
      {"an input named \".\"", Tree2().Record(1).Entry(true, 1).Record(0).Block(), std::string(".\0", 2)},
      {"number form past the last", withForm(162, "").Block(), numbered},
      {"number bytes missing", withForm(3, "\x01").Block(), numbered},
      {"number form missing", one.Block(), numbered},
      {"name over 32767 bytes", longName.Block(), manyNumbers},
      {"5000 nested directories", Nested2(5000), names},
      {"unknown entry flag", Tree2().Record(1).Entry(false, 0, 0, 0x7E).Block(), names},
      {"fraction of 10^7", edit(one, Tree2::kNewFrac, "\x80\xad\xe2\x04"), names},
      {"fraction outside its table", edit(one, Tree2::kCfrac, "\x02"), names},
      {"time past 64 bits", edit(one, Tree2::kCsec, "\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01"), names},
      {"tree id past 32 bits", Tree2().Record(1, 1ull << 34).Entry(false, 0).Block(), names},
      {"unknown owner", edit(Tree2().Record(1).Entry(false, 0, 0, 0x3A), Tree2::kIds, "\x4d"), names},
      {"entry count past the entries", Tree2().Record(1000000).Entry(false, 0).Block(), names},
      {"entries unlike the flags", header.Block(), names},
      {"empty block", Tree2().Block() + one.Block(), names},
      {"column longer than its entries", edit(one, Tree2::kSizes, std::string(2, '\0')), names},
      {"column cut short", edit(one, Tree2::kCsec, ""), names},
      {"record missing for a directory", Tree2().Record(1).Entry(true, 0).Block(), names},
      {"record for no directory", one.Block() + Tree2().Record(0).Block(), names},
      {"block header cut short", one.Block().substr(0, 5), names},
      {"block longer than 4 MiB", Tree2().Record(1).Entry(false, 0).Block().substr(0, 2) + "\x80\x80\x80\x04",
       names},
      {"varint longer than 64 bits", edit(one, Tree2::kSizes, std::string(10, '\xff') + "\x01"), names},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpectRefused(tree(c.tree, c.names)), "") << c.what;

  // The reason names the entry by its path, for the log and for a peer.
  QvWriteFile(Path(), tree(Tree2().Record(1).Entry(true, 1).Record(1).Entry(true, 2).Record(0).Block(),
                           std::string("/srv/d\0..\0", 10)));
  // The name of an input may hold slashes, here "/srv/d", while names below it may not. The reason
  // joins both with a slash.
  KVX_SizeReport refused(nullptr, nullptr, nullptr);
  EXPECT_EQ(refused.Load(Path().c_str(), 1, nullptr, &error), 0);
  EXPECT_EQ(refused.GetLoadFailure(), "entry named \"..\" - \"/srv/d/..\"");
}

// What a section claims is judged before anything is decompressed: against
// the file's own size (no report compresses like a frame of zeros) and
// against the files and directories the report says it holds. Every way a
// report is read refuses it: a full load, a top, a message and a listing's top.
TEST_F(ReportDamageTest, ClaimsPastTheFileOrTheReportsOwnTotalsAreRefusedBeforeTheyAreRead) {
  KVX_SizeReport sound(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  ASSERT_EQ(sound.Load(Path().c_str(), 1, nullptr, &error), 1);
  // These totals are those the report states about itself. The check against the tree makes sure
  // they are exact, so that a case one above or below them really is off by one.
  const uint32_t files = sound.GetTotalFiles();
  const uint32_t dirs = sound.GetTotalDirs();
  ASSERT_EQ(files, sound.GetSizeTree()->GetTotalFiles());
  // Widening files first makes the sum 64 bits wide, so it cannot wrap.
  const uint64_t entries = uint64_t(files) + dirs;
  struct Case {
    const char* what;
    std::function<std::string()> make;
    const char* why;  // part of the reason the load gives
  };
  // Each case breaks one claim. In the first, 7 << 29 is 3.5 GiB. The third has one NUL more than
  // the report has entries, so one empty name too many. The last leaves the tree alone and lowers
  // the stated files by one.
  const std::vector<Case> cases = {
      {"name block of 3.5 GiB of zeros, every length and checksum right",
       [&] { return qv_bomb::NameBomb(m_good, 7ull << 29); }, "more than a report holds"},
      {"names past what the report's one file takes", [&] {
         QvrImage image = m_image;
         image.index = QvIndexWithTotals(image.index, 1, 0);
         image.Find(KVX_QVR_SECTION_NAMES)->raw = std::string(KVX_QVR_ENTRY_RAW_MAX, 'n') + '\0';
         return image.Build();
       }, "more than the 1 files and 0 directories"},
      {"a name more than the report's entries", [&] {
         return WithSection(KVX_QVR_SECTION_NAMES, std::string(entries + 1, '\0'));
       }, "more names than"},
      {"a tree of one entry more than the report says", [&] {
         QvrImage image = m_image;
         image.index = QvIndexWithTotals(image.index, files - 1, dirs);
         return image.Build(false);
       }, "more entries than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.make();
    // An empty result would be refused as an empty file and prove nothing about the claim.
    ASSERT_FALSE(bytes.empty());
    for (int flag : {1, 2}) {
      EXPECT_EQ(ExpectRefused(bytes, flag), "") << "load " << flag;
      KVX_SizeReport report(nullptr, nullptr, nullptr);
      // ExpectRefused keeps its report to itself, so the file it left at Path() is loaded again to
      // read the reason.
      EXPECT_EQ(report.Load(Path().c_str(), flag, nullptr, &error), 0);
      EXPECT_NE(report.GetLoadFailure().find(c.why), std::string::npos) << report.GetLoadFailure();
    }
    // The same bytes now arrive inside a message, without a file. The length is passed along
    // because they contain NULs.
    KVX_SizeReport message(nullptr, nullptr, nullptr);
    KVX_ConfigObj object("ReportObj");
    object.AddField("ReportSize", static_cast<uint64_t>(bytes.size()), 0);
    KVX_Field* field = nullptr;
    ASSERT_TRUE(object.AddField("ReportData", &field, 1, 0) &&
                field->SetValueText(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(message.Load(&object, nullptr), 0);
    KVX_SizeReport top(nullptr, nullptr, nullptr);
    // This reads the file that the last ExpectRefused wrote.
    EXPECT_EQ(KVX_LoadReportTop(Path().c_str(), &top, &error), 0);
    EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);
  }
  // At its bound the same report loads: a report holds what it says.
  QvrImage exact = m_image;
  // Stating exactly the totals the report has must not refuse it, so the limit is "more than" and
  // not "as many as".
  exact.index = QvIndexWithTotals(exact.index, files, dirs);
  QvWriteFile(Path(), exact.Build(false));
  KVX_SizeReport again(nullptr, nullptr, nullptr);
  ASSERT_EQ(again.Load(Path().c_str(), 1, nullptr, &error), 1) << again.GetLoadFailure();
  EXPECT_EQ(QvCompareReports(&sound, &again), "");
}

// At scale: half a million files load under their own totals, and one entry
// past them is refused.
TEST_F(ReportDamageTest, HalfAMillionFilesLoadUnderTheirOwnTotals) {
  KVX_SizeReport big(nullptr, nullptr, nullptr);
  QvFillReport(&big, 500000);
  uint32_t error = 0;
  ASSERT_EQ(big.Save(Path().c_str(), nullptr, nullptr, &error), 1);
  KVX_SizeReport loaded(nullptr, nullptr, nullptr);
  ASSERT_EQ(loaded.Load(Path().c_str(), 1, nullptr, &error), 1) << loaded.GetLoadFailure();
  // The comparison is "at least" because the filled report may hold files beyond those asked for.
  EXPECT_GE(loaded.GetSizeTree()->GetTotalFiles(), 500000u);
  EXPECT_EQ(QvCompareReports(&big, &loaded), "");
  QvrImage image;
  ASSERT_TRUE(image.Parse(QvReadFile(Path())));
  // Only the index changes. Build(false) reuses the stored sections, so the large tree is not
  // compressed again and its bytes stay as the product wrote them.
  image.index = QvIndexWithTotals(image.index, big.GetTotalFiles() - 1, big.GetTotalDirs());
  EXPECT_EQ(ExpectRefused(image.Build(false)), "");
}

// Seeded mutations of a sound file of each version, both of its bytes
// (mostly stopped by the checksums) and of one section's content put back
// under sound checksums. Whatever loads must save and load again to the
// same report, and saving that gives the same bytes.
TEST_F(ReportDamageTest, SeededMutationsNeverCrashAndWhatLoadsRoundTrips) {
  const std::string older = QvReadFile(std::string(QV_TEST_SOURCE_DIR) + "/data/report_v1/filled.qvr");
  QvrImage olderImage;
  ASSERT_TRUE(olderImage.Parse(older));
  // The round trip below is meant to cover both tree forms, so the sample has to be of version 1.
  ASSERT_EQ(olderImage.version, 1);
  std::mt19937 random(20240601);
  // Makes 1 to 4 random edits: a flipped bit, a changed byte, 1 to 8 bytes put in or taken out, a
  // cut, or four bytes overwritten. The checks of size keep the remainder from dividing by zero
  // when an earlier cut has left nothing; only the insertion works on empty bytes.
  auto mutate = [&](std::string* bytes) {
    int steps = 1 + random() % 4;
    for (int s = 0; s < steps; ++s) {
      size_t size = bytes->size();
      switch (random() % 6) {
        case 0:
          if (size) (*bytes)[random() % size] ^= static_cast<char>(1 << (random() % 8));
          break;
        case 1:
          if (size) (*bytes)[random() % size] = static_cast<char>(random());
          break;
        case 2:
          bytes->insert(size ? random() % size : 0, std::string(1 + random() % 8, static_cast<char>(random())));
          break;
        case 3:
          if (size) bytes->erase(random() % size, 1 + random() % 8);
          break;
        case 4:
          if (size) bytes->resize(random() % size);
          break;
        default:
          // More than 8 bytes are needed so that size - 8 is not zero and the four replaced bytes
          // lie inside.
          if (size > 8) {
            size_t at = random() % (size - 8);
            // Read as a 32-bit number, lowest byte first, this is 2147483647, a huge value
            // wherever a length or count is hit.
            bytes->replace(at, 4, "\xff\xff\xff\x7f", 4);
          }
      }
    }
  };
  int loaded = 0;
  for (int round = 0; round < 2000; ++round) {
    const bool old = round % 3 == 2;
    std::string bytes;
    // Every fourth round changes the bytes of the file itself. The others change the raw bytes of
    // one section, and Build puts right lengths and CRCs around them.
    if (round % 4 == 0) {
      bytes = old ? older : m_good;
      mutate(&bytes);
    } else {
      QvrImage image = old ? olderImage : m_image;
      // Mostly the tree and its names, where the reader's own checks sit.
      uint32_t pick = random() % 10;
      // Picks 0 to 3 take the tree, 4 and 5 the names, and 6 to 9 the sections 1 to 4.
      uint32_t section = pick < 4 ? 6 : pick < 6 ? 5 : pick % 5;
      mutate(&image.sections[section].raw);
      bytes = image.Build();
    }
    QvWriteFile(Path(), bytes);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    LogCapture log;
    uint32_t error = 0;
    // Every fifth round passes 0 for a header-only load, so that way of reading meets changed
    // bytes too.
    if (!report.Load(Path().c_str(), round % 5 != 4, nullptr, &error)) {
      ASSERT_EQ(error, KVX_ERR_BAD_CONTENT) << "round " << round;
      ASSERT_EQ(IsEmpty(&report), "") << "round " << round;
      continue;
    }
    ++loaded;
    // A header-only load has no tree to save or compare, so the round ends here, but it still
    // counts as loaded.
    if (!report.IsTreeLoaded()) continue;
    // Through the message form: the same image as a file holds, without
    // the disk's flushes.
    KVX_ConfigObj again("ReportObj");
    // The report is saved, loaded and saved again. The first comparison shows that nothing was
    // lost on the way, the second that saving the same content gives the same result.
    ASSERT_EQ(report.Save(&again, nullptr), 1) << "round " << round;
    KVX_SizeReport reloaded(nullptr, nullptr, nullptr);
    ASSERT_EQ(reloaded.Load(&again, nullptr), 1) << "round " << round;
    ASSERT_EQ(QvCompareReports(&report, &reloaded), "") << "round " << round;
    KVX_ConfigObj third("ReportObj");
    ASSERT_EQ(reloaded.Save(&third, nullptr), 1) << "round " << round;
    ASSERT_TRUE(third.IsEqual(&again)) << "round " << round;
  }
  // If every change were refused, the round trip above would never have run and the test would
  // pass without testing it.
  EXPECT_GT(loaded, 0);
}

}  // namespace
