// What the file-operation engines show a reader that knows them only as
// process managers: supported and default items, names, icons, values,
// status and progress texts; the commands' speed settings and input
// counts; the combined status of a file processor's workers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/commands/KVX_CopyCommand.h"
#include "libqvmodel/commands/KVX_DelCommand.h"
#include "libtrestle/copy/KVX_CopyManager.h"
#include "libtrestle/fileops/KVX_DelManager.h"
#include "libtrestle/fileops/KVX_FileProcessor.h"
#include "libtrestle/fileops/KVX_HashManager.h"
#include "libtrestle/fileops/KVX_PZipManager.h"
#include "libtrestle/fileops/KVX_ZipManager.h"
#include "tests/libtrestle/fileops/fileops_fixture.h"

namespace {

using namespace fileops_test;

// One engine and the items it should offer. The supported field is a bit mask of item ids, and
// defaults holds ids from the same set in the order the engine must list them. The engine comes
// from a factory, so a test gets a fresh one that has not been initialised.
struct EngineCase {
  const char* name;
  std::function<KVP_ProcManager*()> make;
  uint32_t supported;
  std::vector<uint32_t> defaults;
};

// In these rows the mask is the sum of the defaults: 0x20C0E is 2 + 4 + 8 + 1024 + 2048 + 0x20000.
// An item added to an engine therefore has to change both columns. The order matters too: the
// preview lists 0x8000 and 0x10000 before 1024, so its list is not sorted by number.
std::vector<EngineCase> Engines() {
  return {
      {"copy", [] { return new KVX_CopyManager(nullptr, nullptr, nullptr); }, 0x20C0E,
       {2, 4, 8, 1024, 2048, 0x20000}},
      {"delete", [] { return new KVX_DelManager(nullptr, nullptr, nullptr); }, 0x20C0E,
       {2, 4, 8, 1024, 2048, 0x20000}},
      {"hash", [] { return new KVX_HashManager(nullptr, nullptr, nullptr); }, 0x20C0E,
       {2, 4, 8, 1024, 2048, 0x20000}},
      {"zip", [] { return new KVX_ZipManager(nullptr, nullptr, nullptr); }, 0x20C6E,
       {2, 4, 8, 32, 64, 1024, 2048, 0x20000}},
      {"preview", [] { return new KVX_PZipManager(nullptr, nullptr, nullptr); }, 0x38C6E,
       {2, 4, 8, 32, 64, 0x8000, 0x10000, 1024, 2048, 0x20000}},
  };
}

struct ItemText {
  uint32_t id;
  const char* name;
  const char* icon;
};

// The ids of all engines together. Only the preview supports all ten; for the others, the ids
// outside their mask serve as the unknown cases.
const ItemText kVocabulary[] = {
    {2, "Total Dirs", "folder_16px.png"},
    {4, "Total Files", "file_attr_16px.png"},
    {8, "Total Space", "hard_disk_16px.png"},
    {32, "Processed Files", "file_attr_16px.png"},
    {64, "Processed Space", "hard_disk_16px.png"},
    {1024, "Process Time", "time_16px.png"},
    {2048, "Performance", "performance_16px.png"},
    {0x8000, "Compressed Space", "hard_disk_16px.png"},
    {0x10000, "Saved Disk Space", "hard_disk_16px.png"},
    {0x20000, "Errors", "file_action_16px.png"},
};

// Queries each engine through the base class alone, before any Init. Ids inside its mask must give
// the shared name, icon and a value; the rest must give the "NA" and ask_16px.png fallbacks.
TEST(FileOpStatus, EveryEngineAnswersForItsOwnItemsOnly) {
  for (const EngineCase& engine : Engines()) {
    // The deleter ends the engine through Destroy() instead of delete, and also runs when a failed
    // ASSERT leaves the test early.
    std::unique_ptr<KVP_ProcManager, void (*)(KVP_ProcManager*)> manager(engine.make(),
                                                                         [](KVP_ProcManager* m) { m->Destroy(); });
    SCOPED_TRACE(engine.name);
    EXPECT_EQ(manager->GetSupportedStatuses(), engine.supported);
    uint32_t ids[24];
    // 0xABCD is no item id, so a slot that still holds it was not written.
    std::fill(std::begin(ids), std::end(ids), 0xABCDu);
    // This has to be an ASSERT: the next check reads as many ids as there are defaults.
    ASSERT_EQ(manager->GetDefaultStatusList(ids, 24), engine.defaults.size());
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + engine.defaults.size()), engine.defaults);
    // A short array gets no more than it holds, and still learns the count.
    std::fill(std::begin(ids), std::end(ids), 0xABCDu);
    // The return value is the full count, not the number written. For the copy engine a capacity
    // of 2 returns 6, fills ids[0] and ids[1], and leaves the marker in ids[2].
    EXPECT_EQ(manager->GetDefaultStatusList(ids, 2), engine.defaults.size());
    EXPECT_EQ(ids[1], engine.defaults[1]);
    EXPECT_EQ(ids[2], 0xABCDu);

    for (const ItemText& item : kVocabulary) {
      const bool known = (engine.supported & item.id) != 0;
      EXPECT_STREQ(manager->GetStatusName(item.id), known ? item.name : "NA") << item.id;
      EXPECT_STREQ(manager->GetStatusIcon(item.id), known ? item.icon : "ask_16px.png") << item.id;
      // The buffer starts empty, so finding "NA" below proves that the failing call wrote its
      // fallback too.
      char value[260] = "";
      EXPECT_EQ(manager->GetStatusValue(item.id, value, sizeof(value)), known ? 1 : 0) << item.id;
      if (!known) {
        EXPECT_STREQ(value, "NA") << item.id;
      }
    }
    // Besides single bits that none of the engines support, this tries 6 (2 | 4) and 0x20002
    // (0x20000 | 2). Their bits are all supported, so a lookup that merely tested the id against
    // the mask would accept them; an id has to match one item exactly.
    for (uint32_t id : {1u, 128u, 256u, 512u, 6u, 0x20002u, 0x40000u}) {
      EXPECT_STREQ(manager->GetStatusName(id), "NA") << id;
      EXPECT_STREQ(manager->GetStatusIcon(id), "ask_16px.png") << id;
      char value[260] = "";
      EXPECT_EQ(manager->GetStatusValue(id, value, sizeof(value)), 0) << id;
      EXPECT_STREQ(value, "NA") << id;
    }
    // Every value stays inside the length it is given.
    for (uint32_t id : engine.defaults) {
      // The array is larger than the length passed, so a write past that length lands on a 'Z' and
      // not outside the array. A string length below 4 also shows that the terminator was placed
      // within the limit.
      char value[8];
      std::memset(value, 'Z', sizeof(value));
      manager->GetStatusValue(id, value, 4);
      EXPECT_LT(std::strlen(value), 4u) << id;
      EXPECT_EQ(value[5], 'Z') << id;
    }
    EXPECT_EQ(manager->GetProcessStatus(), KVX_PROC_IDLE);
    EXPECT_EQ(manager->StartProcess(), 0) << "no start before Init";
  }
}

// The length counts the terminator, and a character that does not fit whole is dropped whole.
// Length 3 leaves two bytes for text, but "aé" needs three, so only "a" remains; length 6 leaves
// five, one short of the full text, and 7 is the first that holds it all. A shortened text still
// returns 1.
TEST(FileOpStatus, TextsAreCutWholeCharacters) {
  // "aé€" is 1 + 2 + 3 bytes.
  const struct {
    uint32_t length;
    const char* expected;
  } cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xE2\x82\xAC"}};
  for (const auto& one : cases) {
    char buffer[16];
    ASSERT_EQ(KVP_ProcManager::CopyStatusText(buffer, one.length, "a\xC3\xA9\xE2\x82\xAC"), 1);
    EXPECT_STREQ(buffer, one.expected) << one.length;
  }
  // With length 0 there is no room even for a terminator, so the call must return 0 and leave the
  // buffer as it was.
  char none[1] = {'x'};
  EXPECT_EQ(KVP_ProcManager::CopyStatusText(none, 0, "a"), 0);
  EXPECT_EQ(none[0], 'x');
}

// The sizes are unsigned, so 100 processed and 150 compressed would wrap to a huge number if
// simply subtracted; the result must stop at 0. The getter and the text of item 0x10000 are both
// checked, so they cannot drift apart.
TEST(FileOpStatus, SavedSpaceNeverGoesBelowZero) {
  const struct {
    uint64_t processed;
    uint64_t compressed;
    uint64_t saved;
    const char* value;
  } cases[] = {{0, 0, 0, "0 Bytes"}, {100, 150, 0, "0 Bytes"}, {100, 100, 0, "0 Bytes"}, {150, 100, 50, "50 Bytes"}};
  for (const auto& one : cases) {
    KVX_PZipManager manager(nullptr, nullptr, nullptr);
    manager.AddProcessSpace(one.processed, one.compressed);
    EXPECT_EQ(manager.GetSavedDiskSpace(), one.saved);
    char value[260] = "";
    EXPECT_EQ(manager.GetStatusValue(0x10000, value, sizeof(value)), 1);
    EXPECT_STREQ(value, one.value) << one.processed << " " << one.compressed;
  }
}

// Nothing has run, so amounts and rates must print as zeros. The formats differ by engine: zip and
// preview add files per second, delete has only MB/sec, and hash shows no rate.
TEST(FileOpStatus, StatusStringsBeforeAnyRun) {
  KVX_DelManager del(nullptr, nullptr, nullptr);
  KVX_ZipManager zip(nullptr, nullptr, nullptr);
  KVX_PZipManager preview(nullptr, nullptr, nullptr);
  KVX_HashManager hash(nullptr, nullptr, nullptr);
  const struct {
    KVP_ProcManager* manager;
    const char* text;
  } cases[] = {
      {&del, "Total: 0 Bytes, Files: 0, Perf: 0.00 MB/sec"},
      {&zip, "Compressed: 0 Bytes, Files: 0, Perf: 0 Files/Sec, 0.00 MB/sec"},
      {&preview, "Processed: 0 Bytes, Files: 0, Perf: 0 Files/Sec, 0.00 MB/sec"},
      {&hash, "Total: 0 Bytes, Files: 0"},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(one.manager->UpdateStatusString(), 1);
    EXPECT_STREQ(one.manager->GetStatusString(), one.text);
  }
  char line[260];
  preview.BuildProgressString(line, sizeof(line));
  EXPECT_STREQ(line, "Processed: 0 Files, 0 Bytes - Compressed: 0 Bytes - Saved: 0 Bytes");
  KVX_CopyManager copy(nullptr, nullptr, nullptr);
  KVX_CopyCommand move(nullptr);
  move.AddInputDir("/tmp");
  move.SetDestDir("/nonexistent-destination");
  move.SetMove(1);
  // Init without a start must be enough for the progress line to take its wording from the
  // command's move flag. Only the beginning of the line is compared.
  ASSERT_TRUE(copy.Init(&move, nullptr, KVX_Listing::UserNamedPaths()));
  copy.BuildProgressString(line, sizeof(line));
  EXPECT_EQ(std::string(line).rfind("Moved: 0 Files, ", 0), 0u) << line;
}

// An unlisted mode such as 7 is stored as given but sets both delays to 0.
TEST(FileOpCommands, PerfModesSetTheDelays) {
  const struct {
    uint32_t mode;
    uint32_t fileDelay;
    uint32_t blockDelay;
  } cases[] = {{0, 0, 0}, {1, 5, 1}, {2, 50, 20}, {7, 0, 0}};
  for (const auto& one : cases) {
    KVX_ZipCommand zip(nullptr);
    KVX_PZipCommand preview(nullptr);
    // Setting mode 2 first leaves delays of 50 and 20, so the rows that expect 0 prove that the
    // second call resets them.
    zip.SetPerfMode(2);
    preview.SetPerfMode(2);
    zip.SetPerfMode(one.mode);
    preview.SetPerfMode(one.mode);
    for (KVX_FileOpCommand* command : std::initializer_list<KVX_FileOpCommand*>{&zip, &preview}) {
      EXPECT_EQ(command->GetPerfMode(), one.mode);
      EXPECT_EQ(command->GetFileDelay(), one.fileDelay) << one.mode;
      EXPECT_EQ(command->GetBlockDelay(), one.blockDelay) << one.mode;
    }
    KVX_HashCommand hash(nullptr);
    // 3 and 4 occur in no row as delays, so any overwriting by SetPerfMode would show.
    hash.SetFileDelay(3);
    hash.SetBlockDelay(4);
    hash.SetPerfMode(one.mode);
    EXPECT_EQ(hash.GetPerfMode(), one.mode);
    EXPECT_EQ(hash.GetFileDelay(), 3u) << "the signature command only stores the mode";
    EXPECT_EQ(hash.GetBlockDelay(), 4u);
  }
}

// One stream needs no sync in the modes tried. Two streams need it in modes 0 and 3 but not in 4,
// and a stream count of 0 behaves like several, not like one.
TEST(FileOpCommands, ZipSyncAndInputCounts) {
  const struct {
    uint32_t streams;
    uint32_t destMode;
    int sync;
  } cases[] = {{1, 0, 0}, {1, 3, 0}, {2, 0, 1}, {2, 3, 1}, {2, 4, 0}, {0, 1, 1}, {8, 9, 0}};
  for (const auto& one : cases) {
    KVX_ZipCommand zip(nullptr);
    zip.SetStreamCount(one.streams);
    zip.SetDestMode(one.destMode);
    EXPECT_EQ(zip.IsZipSyncRequired(), one.sync) << one.streams << "/" << one.destMode;
  }
  KVX_ZipCommand zip(nullptr);
  KVX_PZipCommand preview(nullptr);
  KVX_HashCommand hash(nullptr);
  for (KVX_FileOpCommand* command : std::initializer_list<KVX_FileOpCommand*>{&zip, &preview, &hash}) {
    // Starting at 9 shows that the call overwrites both counts, even with no inputs, instead of
    // adding to them.
    uint32_t dirs = 9, others = 9;
    EXPECT_EQ(command->GetInputCounts(&dirs, &others), 1);
    EXPECT_EQ(dirs, 0u);
    EXPECT_EQ(others, 0u);
    command->AddInputDir("/a");
    command->GetInputs()->AddItemToTail(KVX_INPUT_FILE, "/b");
    command->AddInputDir("/c");
    command->GetInputCounts(&dirs, &others);
    EXPECT_EQ(dirs, 2u);
    EXPECT_EQ(others, 1u);
  }
  // A command read back from its stored form is the command that was stored.
  zip.SetZipLevel(9);
  zip.SetDestDir("/d");
  zip.SetDestFile("x.zip");
  zip.SetDestMode(KVX_ZIP_DEST_PER_INPUT);
  zip.SetMove(1);
  KVX_ConfigObj stored("Zip");
  ASSERT_TRUE(zip.Serialize(&stored));
  KVX_ZipCommand back(nullptr);
  ASSERT_TRUE(back.Deserialize(&stored));
  EXPECT_EQ(back.GetZipLevel(), 9u);
  EXPECT_STREQ(back.GetDestDir(), "/d");
  EXPECT_STREQ(back.GetDestFile(), "x.zip");
  EXPECT_EQ(back.GetDestMode(), KVX_ZIP_DEST_PER_INPUT);
  EXPECT_EQ(back.IsMove(), 1);
  // These are the three inputs the loop above added to zip, so this check depends on that loop
  // having run first.
  EXPECT_EQ(back.GetInputs()->Count(), 3u);
  hash.SetSignatureType(KVX_SIG_SHA512);
  hash.SetProcessThreads(3);
  KVX_ConfigObj storedHash("Hash");
  ASSERT_TRUE(hash.Serialize(&storedHash));
  KVX_HashCommand hashBack(nullptr);
  ASSERT_TRUE(hashBack.Deserialize(&storedHash));
  EXPECT_EQ(hashBack.GetSignatureType(), KVX_SIG_SHA512);
  EXPECT_EQ(hashBack.GetProcessThreads(), 3u);
}

// Gathers the texts of reported errors while it is in scope. The callback's context is this
// object, so the destructor must unregister it before the object goes away.
class ReportCollector {
 public:
  ReportCollector() { KVX_SetErrorCallback(&Collect, this); }
  ~ReportCollector() { KVX_SetErrorCallback(nullptr, nullptr); }
  std::string text;

 private:
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    static_cast<ReportCollector*>(context)->text += std::string(message->text) + "\n";
    return 1;
  }
};

// No workers at all counts as 1, and 0 wins over 11 in either order. The pair 10 and 1 has no
// common status and yields 0xFFFFFFFF silently, while 12 or 17 yields the same value together with
// an error message.
TEST(FileProcessor, WorkersStatusCombinesTheWorkers) {
  const struct {
    std::vector<uint32_t> statuses;
    uint32_t combined;
    bool reported;
  } cases[] = {
      {{}, 1, false},
      {{1, 1}, 1, false},
      {{10, 10}, 10, false},
      {{11}, 11, false},
      {{0, 11}, 0, false},
      {{11, 0}, 0, false},
      {{10, 1}, 0xFFFFFFFFu, false},
      {{12, 0}, 0xFFFFFFFFu, true},
      {{1, 17}, 0xFFFFFFFFu, true},
  };
  for (const auto& one : cases) {
    KVX_FileProcessor processor;
    for (uint32_t status : one.statuses) {
      auto* worker = new KVX_FileProcWorker(0, nullptr);
      // The status is set by hand; the workers are not started, so the result depends only on the
      // row.
      worker->SetProcessStatus(status);
      ASSERT_TRUE(processor.AddWorker(worker));
    }
    // Created after the workers are added, so that it gathers only what GetWorkersStatus reports.
    ReportCollector reports;
    EXPECT_EQ(processor.GetWorkersStatus(), one.combined);
    // Compared in both directions: a message in a row that expects none fails as well.
    EXPECT_EQ(reports.text.find("Invalid KVX_FileProcessor process status - ") != std::string::npos, one.reported)
        << reports.text;
  }
}

}  // namespace
