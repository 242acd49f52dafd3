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
#include "libqvcore/model/report/KVX_QvrFormat.h"
#include "libqvcore/model/report/KVX_SizeReport.h"
#include "qvr_image.h"

namespace {

// Collects log messages for as long as it lives. The callback keeps the object's address, so it
// must stay where it was created. The destructor clears the callback and does not bring back an
// earlier one, so captures must not overlap.
struct LogCapture {
  LogCapture() { KVX_SetErrorCallback(&LogCapture::Take, this); }
  ~LogCapture() { KVX_SetErrorCallback(nullptr, nullptr); }
  // The callback is a plain function pointer, hence static; the object comes back through the
  // context argument. The lock allows messages from several threads.
  static int Take(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.push_back(message->text);
    return 1;
  }
  // Only the start of a line is compared, because the text after the prefix differs from message
  // to message.
  bool Has(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& line : lines)
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Names the first part of the report that still holds something; an empty result means the report
// is empty. The text goes straight into the failure message.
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

// Saves one sound report for each test and keeps both its bytes and its parsed sections. The tests
// damage copies of these, so each case starts from a good file.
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
    // The tests reach sections by position, with the names at 5 and the tree at 6, so a change in
    // their number has to be noticed here.
    ASSERT_EQ(m_image.sections.size(), 7u);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  std::string Path() const { return m_dir + "/r.qvr"; }

  // Loads bytes into a full report; "" when refused as it should be.
  std::string ExpectRefused(const std::string& bytes, int flag = 1) {
    QvWriteFile(Path(), bytes);
    // The report is filled before the load, so finding it empty afterwards proves that a refused
    // file also clears what was there.
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    QvFillReport(&report);
    LogCapture log;
    uint32_t error = 0;
    if (report.Load(Path().c_str(), flag, nullptr, &error) != 0) return "accepted";
    if (error != KVX_ERR_BAD_CONTENT) return "error " + std::to_string(error);
    if (!log.Has("KVX_SizeReport::Load: invalid report file - ")) return "no log line";
    std::string left = IsEmpty(&report);
    return left.empty() ? "" : "not empty: " + left;
  }

  // The good image with one section's raw bytes replaced.
  std::string WithSection(uint32_t type, const std::string& raw) {
    // Changes a copy, so the fixture's image stays sound. Build writes fitting checksums, which
    // lets the new content get as far as the section's own reader.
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
  // The checksum is the last four bytes of the header and covers all before them. It is written
  // low byte first: 0x11223344 becomes 44 33 22 11.
  size_t crcAt = image.HeaderSize() - 4;
  std::string header = bytes.substr(0, crcAt);
  uint32_t crc = QvrImage::Crc(header);
  for (int i = 0; i < 4; ++i) bytes[crcAt + i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

TEST_F(ReportDamageTest, SoundFileLoadsAndImageHelperAgrees) {
  // The test-side rebuild gives exactly the product's bytes.
  EXPECT_EQ(m_image.Build(), m_good);
  KVX_SizeReport report(nullptr, nullptr, nullptr);
  uint32_t error = 0;
  EXPECT_EQ(report.Load(Path().c_str(), 1, nullptr, &error), 1);
}

TEST_F(ReportDamageTest, DamagedContainerIsRefused) {
  // The section table follows 16 fixed bytes and the index, with 32 bytes for each section. In an
  // entry the stored length begins at offset 8 and the raw length at 16, both low byte first.
  // Offset 12 is thus the fifth byte of the stored length, and a 1 there adds 2^32.
  const size_t entries = 16 + m_image.index.size();
  struct Case {
    const char* what;
    std::function<std::string()> make;
    // Only a full load decompresses the tree and its names.
    bool fullLoadOnly = false;
  };
  std::vector<Case> cases = {
      {"wrong magic", [&] { std::string b = m_good; b[0] = 'X'; return b; }},
      {"newer version", [&] { QvrImage i = m_image; i.version = 2; return i.Build(false); }},
      {"newer version under the old checksum", [&] { std::string b = m_good; b[4] = 2; return b; }},
      {"unknown flags", [&] { QvrImage i = m_image; i.flags = 1; return i.Build(false); }},
      {"index byte changed", [&] { std::string b = m_good; b[20] ^= 0x40; return b; }},
      {"stored length past the end", [&] {
         std::string b = m_good;
         b[entries + 32 * 6 + 12] = 1;  // tree section's stored length + 2^32
         // Without a corrected checksum the header check would refuse the file first, and the
         // length check would not be reached.
         return FixHeaderCrc(b, m_image);
       }},
      {"raw length longer than the data", [&] {
         std::string b = m_good;
         b[entries + 32 * 0 + 16] += 1;
         return FixHeaderCrc(b, m_image);
       }},
      {"raw length shorter than the data", [&] {
         std::string b = m_good;
         // Section 5 holds the names, which a header-only load does not decompress, so only a full
         // load can notice the wrong length.
         b[entries + 32 * 5 + 16] -= 1;
         return FixHeaderCrc(b, m_image);
       }, true},
      {"section missing", [&] { QvrImage i = m_image; i.sections.pop_back(); return i.Build(false); }},
      {"sections swapped", [&] { QvrImage i = m_image; std::swap(i.sections[1], i.sections[2]); return i.Build(false); }},
      {"bytes after the last section", [&] { return m_good + "x"; }},
      {"empty file", [&] { return std::string(); }},
  };
  std::vector<size_t> starts = m_image.SectionStarts();
  for (size_t i = 0; i < starts.size(); ++i) {
    // The lambdas run after this loop has ended, so they capture these positions by value; the
    // fixture's data can be captured by reference.
    size_t start = starts[i];
    size_t middle = start + m_image.sections[i].stored.size() / 2;
    cases.push_back({"cut at a section border", [&, start] { return m_good.substr(0, start); }});
    // These cases also run as header-only loads, so damage in the tree's stored bytes must be
    // noticed even when the tree is not decompressed.
    cases.push_back({"byte flipped in a section", [&, middle] {
                       std::string b = m_good;
                       b[middle] ^= 0x01;
                       return b;
                     }});
  }
  cases.push_back({"cut inside the header", [&] { return m_good.substr(0, m_image.HeaderSize() - 1); }});
  // The fixed seed gives the same cuts in each run. A position is always below the file size, so
  // at least one byte is missing.
  std::mt19937 random(7);
  for (int i = 0; i < 16; ++i) {
    size_t at = random() % m_good.size();
    cases.push_back({"cut at random", [&, at] { return m_good.substr(0, at); }});
  }
  {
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
    // A header-only load has to refuse the same files, except where the damage shows only on
    // decompressing.
    if (!c.fullLoadOnly) {
      EXPECT_EQ(ExpectRefused(c.make(), 0), "") << c.what << " (header-only load)";
    }
  }
}

// A tree section of entries under one record each, written as the format describes.
std::string Record(uint32_t id, uint32_t count) {
  // A record opens with its id, its number of entries and a zero, each as a varint. The entries
  // follow it, and the caller appends them.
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
  // Bit 0x01 marks a directory and 0x02 says that a name offset follows; 0x1C takes attributes,
  // owner and group from the entry before. Entry(false, 0, 5) therefore gives 1E 00 05 and three
  // zero bytes for the dates. A directory carries no size.
  out.push_back(static_cast<char>((dir ? 0x01 : 0) | (offset >= 0 ? 0x02 : 0) | 0x1C));
  if (offset >= 0) QvrPutVarint(&out, static_cast<uint64_t>(offset));
  if (!dir) QvrPutVarint(&out, size);
  out.append(3, '\0');
  return out;
}

std::string Nested(uint32_t levels) {
  // Each level is a record with one directory, named by offset 0. Nested(2) writes records 0 and 1
  // with a directory each and then the empty record 2, which the innermost directory still needs.
  std::string tree;
  for (uint32_t i = 0; i < levels; ++i) tree += Record(i, 1) + Entry(true, 0);
  return tree + Record(levels, 0);
}

TEST_F(ReportDamageTest, HostileTreeIsRefused) {
  // The length is given because the literal contains NUL bytes. The names start at offsets 0 and 2
  // and the block ends at 4, so offset 4 is the first one outside.
  const std::string names("d\0e\0", 4);
  auto tree = [&](const std::string& treeRaw, const std::string& namesRaw) {
    QvrImage image = m_image;
    image.Find(KVX_QVR_SECTION_NAMES)->raw = namesRaw;
    image.Find(KVX_QVR_SECTION_TREE)->raw = treeRaw;
    return image.Build();
  };
  // The crafted form itself is sound: it loads when nothing is wrong with it.
  KVX_SizeReport probe(nullptr, nullptr, nullptr);
  // One file of 5 bytes and one empty directory. The directory adds nothing to the total space, so
  // 5 is expected below.
  QvWriteFile(Path(), tree(Record(0, 2) + Entry(false, 0, 5) + Entry(true, -1) + Record(9, 0), names));
  uint32_t error = 0;
  ASSERT_EQ(probe.Load(Path().c_str(), 1, nullptr, &error), 1);
  EXPECT_EQ(probe.GetSizeTree()->GetTotalSpace(), 5u);
  // The deepest nesting that must load; the case with 5000 levels below has to be refused. The
  // same report object is loaded again and takes the new content.
  QvWriteFile(Path(), tree(Nested(4096), names));
  ASSERT_EQ(probe.Load(Path().c_str(), 1, nullptr, &error), 1) << "4096 levels are allowed";

  std::string ownerEntry;
  // Bit 0x08, which would repeat the owner of the entry before, is left out, so an owner id must
  // follow the dates. The bytes are name offset 0, size 1, three zero dates and owner 77, an id
  // the report's owner list does not have.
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
  // Each tree breaks one rule. For the empty name, offset 1 points at the NUL that ends "d". In
  // the slash case offset 2 is "a/b", used one level below an input, where a name must be a single
  // path part. The overlong varint has ten bytes that all ask for another; at seven bits a byte,
  // nine already fill 63 bits.
  std::vector<Case> cases = {
      {"name offset outside the block", Record(0, 1) + Entry(false, 4), names},
      {"name offset far outside the block", Record(0, 1) + Entry(false, 1ll << 40), names},
      {"next name past the block", Record(0, 3) + Entry(false, -1) + Entry(false, -1) + Entry(false, -1), names},
      {"block without its last NUL", Record(0, 1) + Entry(false, 0), std::string("de")},
      {"empty name", Record(0, 1) + Entry(false, 1), std::string("d\0\0", 3)},
      {"slash below the inputs", Record(0, 1) + Entry(true, 0) + Record(1, 1) + Entry(false, 2),
       std::string("d\0a/b\0", 6)},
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

  const char* records[] = {"not a record", "\x32"};
  // Names and tree are not in this list because they are not stored as records; the cases above
  // cover them.
  for (uint32_t type : {KVX_QVR_SECTION_FIELDS, KVX_QVR_SECTION_OWNERS, KVX_QVR_SECTION_GROUPS,
                        KVX_QVR_SECTION_ACTIONS, KVX_QVR_SECTION_LOG})
    for (const char* raw : records) EXPECT_EQ(ExpectRefused(WithSection(type, raw)), "") << "section " << type;
  // Owners with a repeated id.
  KVX_ConfigObj owners("Owners");
  // Both users get id 1 under different names. The record itself is well formed, so only a check
  // for repeated ids can refuse it.
  for (int i = 0; i < 2; ++i) {
    KVX_ConfigObj* user = owners.AddConfigObj("User");
    user->AddField("UserId", 1u, 0);
    user->AddField("UserName", i == 0 ? "a" : "b", 0);
  }
  std::string raw;
  ASSERT_EQ(owners.EncodeRecord(&raw), 1);
  EXPECT_EQ(ExpectRefused(WithSection(KVX_QVR_SECTION_OWNERS, raw)), "");
}

// Seeded mutations of a sound file, both of its bytes (mostly stopped by the
// checksums) and of one section's content put back under sound checksums.
// Whatever loads must save and load again to the same report.
TEST_F(ReportDamageTest, SeededMutationsNeverCrashAndWhatLoadsRoundTrips) {
  // The fixed seed repeats the same sequence in each run, so the round number in a failure message
  // leads back to the same file.
  std::mt19937 random(20240601);
  auto mutate = [&](std::string* bytes) {
    int steps = 1 + random() % 4;
    for (int s = 0; s < steps; ++s) {
      // The size is read again for each step, since the steps before may have changed it. An empty
      // buffer must be skipped, because a remainder by zero is undefined; only inserting works on
      // it.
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
          if (size > 8) {
            size_t at = random() % (size - 8);
            // Read as a number with the low byte first, these four bytes are 2147483647, a huge
            // value wherever they hit a length or a count. The size check above leaves room for
            // them.
            bytes->replace(at, 4, "\xff\xff\xff\x7f", 4);
          }
      }
    }
  };
  int loaded = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    // One round in three changes the finished file; the other two change a section's content and
    // rebuild the checksums around it.
    if (round % 3 == 0) {
      bytes = m_good;
      mutate(&bytes);
    } else {
      QvrImage image = m_image;
      // Mostly the tree and its names, where the reader's own checks sit.
      uint32_t pick = random() % 10;
      // Of ten picks, 0 to 3 choose section 6, the tree, and 4 and 5 choose section 5, the names.
      // The picks 6 to 9 give sections 1 to 4 through the remainder.
      uint32_t section = pick < 4 ? 6 : pick < 6 ? 5 : pick % 5;
      mutate(&image.sections[section].raw);
      bytes = image.Build();
    }
    QvWriteFile(Path(), bytes);
    KVX_SizeReport report(nullptr, nullptr, nullptr);
    LogCapture log;
    uint32_t error = 0;
    // Every fifth round, where the remainder is 4, loads only the header.
    if (!report.Load(Path().c_str(), round % 5 != 4, nullptr, &error)) {
      // A refusal must look the same whatever the damage was: this error code and an empty report.
      ASSERT_EQ(error, KVX_ERR_BAD_CONTENT) << "round " << round;
      ASSERT_EQ(IsEmpty(&report), "") << "round " << round;
      continue;
    }
    ++loaded;
    // A header-only load has no tree to save and compare, so the round ends here, though it still
    // counts as loaded.
    if (!report.IsTreeLoaded()) continue;
    std::string again = m_dir + "/again.qvr";
    ASSERT_EQ(report.Save(again.c_str(), nullptr, nullptr, &error), 1) << "round " << round;
    KVX_SizeReport reloaded(nullptr, nullptr, nullptr);
    ASSERT_EQ(reloaded.Load(again.c_str(), 1, nullptr, &error), 1) << "round " << round;
    // Some mutations give a different but valid report. What counts is that saving and loading it
    // loses nothing, not that it equals the original.
    ASSERT_EQ(QvCompareReports(&report, &reloaded), "") << "round " << round;
  }
  // If every file were refused, the round trip above would never run and the test would pass
  // without having tested it.
  EXPECT_GT(loaded, 0);
}

}  // namespace
