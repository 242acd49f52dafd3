/*
 * Tests the file classification engine and the file actions run on its report, against real files
 * in a temporary folder. A fixture writes a small tree whose classes are known by hand;
 * KVX_ClsManager scans it into a report of groups, classes and file items. KVX_ClsProc then
 * copies, moves or deletes a selection of those items. The action hands back a list of removed
 * files, and the test fixture applies it to the report after the run. For both engines Init has to
 * succeed before the process can start, and results are read once it has ended.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "libplinth/KVX_Listing.h"
#include "common/profile_fixture.h"
#include "fileops_fixture.h"
#include "libqvmodel/commands/KVX_ClsCommand.h"
#include "libqvmodel/rules/KVX_FilterModes.h"
#include "libtrestle/fileops/KVX_ClsManager.h"
#include "libtrestle/fileops/KVX_ClsProc.h"

namespace {

using namespace fileops_test;

// These strings serve as keys of the expected map and as arguments to GetClass, so they have to
// equal the class names of the default module character for character.
constexpr const char* kImages = "Images, Pictures and Graphic Files";
constexpr const char* kDocuments = "Documents, Books and Help Files";
constexpr const char* kMusic = "Music and Audio Files";
constexpr const char* kArchives = "Archive, Backup and Disk Image Files";
constexpr const char* kOther = "Other Files";

// The fixture tree: every file with the class its extension gives it,
// written down by hand.
struct FixtureFile {
  // Relative to the "in" folder, which is the input root of the runs; the same relative path is
  // looked for under "out" after a copy or move.
  const char* path;
  // No two sizes in the tree are equal, and the contents are just that many 'x' bytes, so a size
  // read back at a destination tells which source it came from.
  size_t size;
  const char* cls;
};

// Adds up to 13 files and 490 bytes: images 4 files and 171 bytes, documents 3 and 87, music 2 and
// 131, archives 2 and 89, other 2 and 12. Several tests hold numbers derived from this (13, 14,
// 1013, 171, 131), so a new row means changing those too. The upper case extensions check that
// classes are found regardless of case.
const FixtureFile kTree[] = {
    {"photos/a.jpg", 120, kImages},
    {"photos/2024/b.PNG", 33, kImages},
    {"photos/2024/summer/c.gif", 7, kImages},
    {"docs/report.pdf", 64, kDocuments},
    {"docs/old/letter.DOCX", 18, kDocuments},
    {"docs/readme.txt", 5, kDocuments},
    {"music/song.mp3", 90, kMusic},
    {"music/live/track.flac", 41, kMusic},
    {"backup/all.zip", 77, kArchives},
    {"backup/deep/er/src.tar.gz", 12, kArchives},
    {"misc/notes.xyz", 3, kOther},
    {"misc/noextension", 9, kOther},
    {"a.jpg", 11, kImages},  // same name as photos/a.jpg, another folder
};

class ClsEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const FixtureFile& file : kTree) WriteAll(m_tree.At(std::string("in/") + file.path), std::string(file.size, 'x'));
  }

  std::string Root() const { return m_tree.At("in"); }

  // Classifies the fixture; the engine's final status.
  uint32_t Classify(KVX_ClsManager* engine, uint32_t filesPerClass = 100) {
    // The command only has to live as long as this call, because RunToEnd comes back before it
    // goes out of scope.
    KVX_ClsCommand command(nullptr);
    command.SetPluginName(KVX_DEFAULT_CLS_PLUGIN);
    command.SetFilesPerClass(filesPerClass);
    command.AddInputDir(Root().c_str());
    // A value of its own for a failed Init, so that a caller comparing with KVX_PROC_COMPLETED
    // fails instead of taking the run for a finished one.
    if (!engine->Init(&command)) return 0xFFFFFFFF;
    return RunToEnd(engine);
  }

  // The result of GetClass is not checked here and callers use the pointer at once, so the name
  // has to be that of a class in the report.
  KVX_ClsResultsClass* ClassOf(KVX_ClsReport* report, const char* name) {
    KVX_ClsResultsClass* cls = nullptr;
    report->GetResultsModule()->GetClass(name, &cls);
    return cls;
  }

  // Members of a derived fixture are destroyed before those of its base, so the engine and report
  // pointer in ClsProcTest are gone before the folder object is.
  TempDir m_tree;
};

TEST_F(ClsEngineTest, ClassesGroupsAndTotalsMatchTheExtensions) {
  KVX_ClsManager engine(nullptr, nullptr, nullptr);
  // Files per class bounds what an export lists, never what the report keeps.
  ASSERT_EQ(Classify(&engine, 2), KVX_PROC_COMPLETED);
  KVX_ClsReport* report = engine.GetClsReport();
  EXPECT_EQ(report->GetFilesPerClass(), 2u);

  // Built from the table alone, as file count and byte total for each class; for images this comes
  // to 4 and 120 + 33 + 7 + 11 = 171.
  std::map<std::string, std::pair<uint32_t, uint64_t>> expected;
  std::set<std::string> paths;
  uint64_t space = 0;
  for (const FixtureFile& file : kTree) {
    expected[file.cls].first++;
    expected[file.cls].second += file.size;
    paths.insert(Root() + "/" + file.path);
    space += file.size;
  }
  std::set<std::string> found;
  KVX_List<KVX_ClsResultsClass*>* classes = report->GetResultsModule()->GetClassList();
  for (auto* item = classes->GetHead(); item != nullptr; item = item->GetNext()) {
    KVX_ClsResultsClass* cls = item->GetPayload();
    // Asks count first because operator[] would insert a missing name. A class of the module that
    // no fixture file belongs to is expected to be there with zero files and zero bytes.
    const auto want = expected.count(cls->GetClassNameA()) ? expected[cls->GetClassNameA()] : std::make_pair(0u, uint64_t{0});
    EXPECT_EQ(cls->GetFileCount(), want.first) << cls->GetClassNameA();
    EXPECT_EQ(cls->GetTotalSize(), want.second) << cls->GetClassNameA();
    // A class may have no file pool at all. Skipping it hides nothing: if it should have held
    // files, their paths would be absent from found and the comparison after the loop would fail.
    if (cls->GetFilePool() == nullptr) continue;
    // Images show that the limit of 2 files per class does not cut the pool: all 4 items have to
    // be in it.
    EXPECT_EQ(cls->GetFilePool()->GetFileCount(), want.first);
    for (auto* file = cls->GetFilePool()->GetFileList()->GetHead(); file != nullptr; file = file->next) {
      char path[4096];
      ASSERT_EQ(report->BuildFilePath(file, path, sizeof(path)), 1);
      found.insert(path);
    }
  }
  // A set would swallow a file listed twice, but the pool counts checked in the loop would then be
  // too high. Together they prove that each file is listed once, in one class.
  EXPECT_EQ(found, paths);

  // One top group lists every class and carries the totals.
  KVX_List<KVX_ClsResultsGroup*>* groups = report->GetResultsModule()->GetGroupList();
  ASSERT_EQ(groups->Count(), 1u);
  KVX_ClsResultsGroup* top = nullptr;
  groups->GetHeadItem(&top);
  // The same totals are kept in the group, the results module, the report and the engine, so all
  // four are compared with the table; a change that updates only some of them fails here.
  EXPECT_EQ(top->GetFileCount(), std::size(kTree));
  EXPECT_EQ(top->GetTotalSize(), space);
  EXPECT_EQ(report->GetResultsModule()->GetTotalFiles(), std::size(kTree));
  EXPECT_EQ(report->GetTotalFiles(), std::size(kTree));
  EXPECT_EQ(report->GetTotalSpace(), space);
  EXPECT_EQ(engine.GetTotalFiles(), std::size(kTree));
  EXPECT_EQ(engine.GetTotalSpace(), space);
  EXPECT_STREQ(report->GetPluginName(), KVX_DEFAULT_CLS_PLUGIN);
  EXPECT_EQ(report->GetInputs()->Count(), 1u);

  engine.UpdateStatusString();
  // Compares only the start of the text, since rfind with position 0 can match nowhere else; the
  // way the space figure is written stays open.
  EXPECT_EQ(std::string(engine.GetStatusString()).rfind("Total Files 13, Total Space ", 0), 0u) << engine.GetStatusString();
  // This engine reports no progress, so the value stays 0 even after a completed run. KVX_ClsProc
  // differs: it reports progress and ends at 100.
  EXPECT_EQ(engine.GetProgress(), 0u);
  EXPECT_EQ(engine.IsProgressReported(), 0);
  uint32_t ids[24];
  ASSERT_EQ(engine.GetDefaultStatusList(ids, 24), 9u);
  // The order matters as well as the set. Each of these ids is also a bit of the supported mask
  // tested below, for example 0x20000 in 0x327C7F.
  const uint32_t order[] = {2, 4, 8, 4096, 8192, 0x4000, 1024, 2048, 0x20000};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ids[i], order[i]);
  EXPECT_EQ(engine.GetSupportedStatuses(), 0x327C7Fu);
  char value[260];
  EXPECT_EQ(engine.GetStatusValue(4, value, sizeof(value)), 1);
  EXPECT_STREQ(value, "13");
}

TEST_F(ClsEngineTest, LimitsLeaveFilesOutAndCountThem) {
  WriteAll(m_tree.At("in/big/huge.iso"), std::string(5000, 'y'));
  struct Case {
    // In these cases 0 in either limit field means no limit: the first case bounds only the space,
    // the second only the number of files.
    uint32_t fileLimit;
    uint64_t spaceLimit;
    uint32_t files, fileHits, spaceHits;
  } cases[] = {
      {0, 4096, 13, 0, 1},  // the 5000-byte image alone is too big
      {5, 0, 5, 9, 0},
  };
  for (const Case& c : cases) {
    KVX_ClsManager engine(nullptr, nullptr, nullptr);
    engine.SetFileLimit(c.fileLimit);
    engine.SetSpaceLimit(c.spaceLimit);
    ASSERT_EQ(Classify(&engine), KVX_PROC_COMPLETED);
    EXPECT_EQ(engine.GetTotalFiles(), c.files);
    EXPECT_EQ(engine.GetClsReport()->GetResultsModule()->GetTotalFiles(), c.files);
    EXPECT_EQ(engine.GetFileLimitHit(), static_cast<int32_t>(c.fileHits));
    EXPECT_EQ(engine.GetSpaceLimitHit(), static_cast<int32_t>(c.spaceHits));
    // Files left out by a limit still count as processed, so this is 14 in both cases while the
    // total is 13 or 5.
    EXPECT_EQ(engine.GetProcessedFiles(), 14u);
    char value[260];
    // Id 0x100000 gives the file limit hits and 0x200000 the space limit hits; each case asks for
    // the one it made nonzero.
    engine.GetStatusValue(c.fileHits ? 0x100000 : 0x200000, value, sizeof(value));
    EXPECT_EQ(std::string(value), std::to_string(c.fileHits ? c.fileHits : c.spaceHits));
    if (c.spaceHits) {
      KVX_ClsResultsClass* archives = ClassOf(engine.GetClsReport(), kArchives);
      EXPECT_EQ(archives->GetFileCount(), 2u);  // not the image
    }
  }
}

TEST_F(ClsEngineTest, StopMidRunEndsStoppedWithTheThreadJoined) {
  for (int i = 0; i < 1000; ++i) WriteAll(m_tree.At("in/many/f" + std::to_string(i) + ".txt"), "z");
  KVX_ClsManager engine(nullptr, nullptr, nullptr);
  KVX_ClsCommand command(nullptr);
  command.AddInputDir(Root().c_str());
  command.SetPerfMode(2);  // 50 ms after every file: the run cannot end on its own for 50 s
  ASSERT_EQ(engine.Init(&command), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  // Stopping has to work from a paused run too, so the engine is paused before the stop is asked
  // for.
  ASSERT_EQ(engine.Pause(), 1);
  EXPECT_EQ(engine.StopProcess(1), 1);
  EXPECT_EQ(engine.GetProcessStatus(), KVX_PROC_CANCELED);
  // Checked straight after StopProcess(1) with no wait in between, so the run has to be over by
  // the time that call returns.
  EXPECT_EQ(engine.IsRunning(), 0);
  // The tree holds 1000 + 13 files; a total below 1013 shows that the run was cut short and did
  // not finish first.
  EXPECT_LT(engine.GetTotalFiles(), 1013u);
}

TEST_F(ClsEngineTest, AModuleThatCannotBeReadFailsInit) {
  QvReportCapture capture;
  KVX_ClsManager engine(nullptr, nullptr, nullptr);
  engine.SetDataRoot(m_tree.At("data").c_str());
  // Module files are looked up as plugins/<name>.qvx under the data root. "Missing" has no such
  // file, while "Broken" has one that cannot be parsed, so the two fail at different steps.
  WriteAll(m_tree.At("data/plugins/Broken.qvx"), "not a configuration object");
  for (const char* name : {"Missing", "Broken", "../etc"}) {
    KVX_ClsCommand command(nullptr);
    command.SetPluginName(name);
    command.AddInputDir(Root().c_str());
    EXPECT_EQ(engine.Init(&command), 0) << name;
    // A failed Init must leave nothing to start. The same engine object goes through all three
    // failures and is used again below, so a failure must not spoil a later Init either.
    EXPECT_EQ(engine.StartProcess(), 0);
  }
  // One report for each of the three names: a failure that stays silent or is reported twice
  // changes the count.
  EXPECT_EQ(capture.CountAtLeast(5), 3u);
  EXPECT_TRUE(capture.Contains("Cannot read classification module"));

  // A module stored under the data root is read and used: its groups and
  // classes make the report's (a class without rules takes no file).
  KVX_ClsModule module;
  module.SetModuleName("Mine");
  KVX_ClsClassGroup* group = nullptr;
  KVX_ClsClass* cls = nullptr;
  ASSERT_EQ(module.AddGroup("Outer", nullptr, &group), 1);
  ASSERT_EQ(module.AddClass("Nothing", &cls), 1);
  // The class is created in the module first and then linked to the group; the report's "Outer"
  // group is expected to list it later.
  ASSERT_EQ(group->AddClass(cls), 1);
  KVX_ConfigObj object;
  uint32_t error = 0;
  ASSERT_EQ(module.Serialize(&object), 1);
  ASSERT_EQ(object.Save(m_tree.At("data/plugins/Mine.qvx").c_str(), 1, 9, &error), 1) << error;
  KVX_ClsCommand command(nullptr);
  command.SetPluginName("Mine");
  command.AddInputDir(Root().c_str());
  ASSERT_EQ(engine.Init(&command), 1);
  ASSERT_EQ(RunToEnd(&engine), KVX_PROC_COMPLETED);
  KVX_ClsResultsGroup* outer = nullptr;
  ASSERT_EQ(engine.GetClsReport()->GetResultsModule()->GetGroup("Outer", &outer), 1);
  EXPECT_EQ(outer->GetClassList()->Count(), 1u);
  EXPECT_EQ(engine.GetTotalFiles(), 0u);
  // Files that match no class of the module are counted as skipped, and the total stays 0, so all
  // 13 fixture files end up here.
  EXPECT_EQ(engine.GetSkippedFiles(), std::size(kTree));
  EXPECT_STREQ(engine.GetClsReport()->GetPluginName(), "Mine");
}

// ---- file actions

class ClsProcTest : public ClsEngineTest {
 protected:
  void SetUp() override {
    // The base has to write the tree before Classify scans it, otherwise the report would be
    // empty.
    ClsEngineTest::SetUp();
    ASSERT_EQ(Classify(&m_engine), KVX_PROC_COMPLETED);
    m_report = m_engine.GetClsReport();
  }

  // Runs one action; the finished engine stays for inspection.
  uint32_t Act(uint32_t mode, tagKVX_CLS_SELECT* selection, KVX_ClsProc* proc) {
    KVX_ClsCommand command(nullptr);
    command.SetProcessMode(mode);
    KeepFolders(&command, mode == KVX_CLS_PROC_MOVE);
    command.SetActionValue(m_tree.At("out").c_str());
    // Takes the input folders from the report, so the part of each path below its input is worked
    // out from the same roots that were scanned.
    for (auto* input = m_report->GetInputs()->GetHead(); input != nullptr; input = input->GetNext())
      command.AddInputDir(input->GetName());
    std::filesystem::create_directories(m_tree.At("out"));
    if (!proc->Init(&command, m_report->GetPathHash(), selection, KVX_Listing::UserNamedPaths())) return 0xFFFFFFFF;
    const uint32_t status = RunToEnd(proc);
    // The report is updated only after the run, since the selection and the action work with its
    // items until then. Each entry has to be found in the report, so a file listed as removed
    // twice would fail here. After this the selected items must not be used again.
    for (const auto& removed : proc->GetRemovedFiles()) EXPECT_EQ(m_report->RemoveFile(removed.cls, removed.item), 1);
    return status;
  }

  // A move or copy that keeps each file's folders below its input.
  static void KeepFolders(KVX_ClsCommand* command, int move) {
    command->GetCopyCommand()->SetMove(move);
    command->GetCopyCommand()->AddMetaDataFlags(KVX_COPY_META_INPUT_DIR);
  }

  // Finds the item by file name and by the end of its folder path, since names repeat: a.jpg lies
  // both in the root and in photos. Gives null when nothing matches.
  tagKVP_FILE_EX* FileItem(KVX_ClsResultsClass* cls, const char* name, const char* dirEnd) {
    for (auto* item = cls->GetFilePool()->GetFileList()->GetHead(); item != nullptr; item = item->next) {
      char path[4096];
      m_report->BuildFilePath(item, path, sizeof(path));
      const std::string full = path;
      if (std::string(item->fileName) == name &&
          full.size() > strlen(dirEnd) + strlen(name) &&
          full.compare(full.size() - strlen(name) - 1 - strlen(dirEnd), strlen(dirEnd), dirEnd) == 0)
        return item;
    }
    return nullptr;
  }

  // Taking the head is enough because the default module gives exactly one top group, as the first
  // test checks.
  KVX_ClsResultsGroup* Top() {
    KVX_ClsResultsGroup* top = nullptr;
    m_report->GetResultsModule()->GetGroupList()->GetHeadItem(&top);
    return top;
  }

  // A finished engine is kept for the whole test because m_report and the items in the selections
  // come from it.
  KVX_ClsManager m_engine{nullptr, nullptr, nullptr};
  KVX_ClsReport* m_report = nullptr;
};

TEST_F(ClsProcTest, CopyOfAClassKeepsTheFoldersAndChangesNothing) {
  tagKVX_CLS_SELECT selection;
  selection.Reset(0);
  KVX_ClsResultsClass* images = ClassOf(m_report, kImages);
  selection.selectMode = KVX_CLS_SELECT_CLASSES;
  selection.groups.AddItemToTail(Top());
  selection.classes.AddItemToTail(images);
  // The number of files the selection stands for, set by the caller; here it is the 4 images.
  selection.fileCount = images->GetFileCount();
  KVX_ClsProc proc(nullptr, nullptr, nullptr);
  ASSERT_EQ(Act(KVX_CLS_PROC_COPY, &selection, &proc), KVX_PROC_COMPLETED) << LogText(proc.GetProcessLog());
  for (const char* path : {"photos/a.jpg", "photos/2024/b.PNG", "photos/2024/summer/c.gif", "a.jpg"}) {
    EXPECT_EQ(ReadAll(m_tree.At(std::string("out/") + path)), ReadAll(m_tree.At(std::string("in/") + path))) << path;
    EXPECT_TRUE(fs::exists(m_tree.At(std::string("in/") + path)));
  }
  EXPECT_EQ(ReadAll(m_tree.At("out/a.jpg")).size(), 11u);  // not overwritten by photos/a.jpg
  EXPECT_TRUE(proc.GetRemovedFiles().empty());
  // A copy leaves the report alone as well: no removed files are handed back, so the class still
  // has its 4.
  EXPECT_EQ(images->GetFileCount(), 4u);
  EXPECT_EQ(proc.GetTotalFiles(), 4u);
  EXPECT_EQ(proc.GetDoneFiles(), 4u);
  proc.UpdateStatusString();
  EXPECT_EQ(std::string(proc.GetStatusString()).rfind("Total Files: 4, Processed: 4, Perf: ", 0), 0u);
  EXPECT_EQ(proc.GetProgress(), 100u);
}

TEST_F(ClsProcTest, MoveAndDeleteTakeTheFilesOutOfTheReport) {
  struct Case {
    uint32_t mode;
    const char* cls;
    std::vector<std::pair<const char*, const char*>> files;  // name, folder it lies in
    std::vector<const char*> gone;                           // relative to in/
  } cases[] = {
      {KVX_CLS_PROC_MOVE, kMusic, {{"song.mp3", "music"}, {"track.flac", "live"}}, {"music/song.mp3", "music/live/track.flac"}},
      {KVX_CLS_PROC_DELETE, kDocuments, {{"letter.DOCX", "old"}}, {"docs/old/letter.DOCX"}},
  };
  // Both cases work on the same report, the second on what the first left, so the counts before
  // are read anew each time. The top group goes from 13 files to 11 and then to 10, and the space
  // from 490 bytes to 359 and 341.
  for (const Case& c : cases) {
    KVX_ClsResultsClass* cls = ClassOf(m_report, c.cls);
    const uint32_t filesBefore = cls->GetFileCount();
    const uint32_t topBefore = Top()->GetFileCount();
    const uint32_t moduleBefore = m_report->GetResultsModule()->GetTotalFiles();
    const uint64_t spaceBefore = m_report->GetResultsModule()->GetTotalSpace();
    tagKVX_CLS_SELECT selection;
    selection.Reset(0);
    selection.selectMode = KVX_CLS_SELECT_FILES;
    selection.groups.AddItemToTail(Top());
    selection.classes.AddItemToTail(cls);
    uint64_t bytes = 0;
    for (const auto& file : c.files) {
      tagKVP_FILE_EX* item = FileItem(cls, file.first, file.second);
      ASSERT_NE(item, nullptr) << file.first;
      // Added up before the run, because Act takes these items out of the report afterwards.
      bytes += item->size;
      selection.files.AddItemToTail(item);
    }
    selection.fileCount = static_cast<uint32_t>(c.files.size());
    KVX_ClsProc proc(nullptr, nullptr, nullptr);
    ASSERT_EQ(Act(c.mode, &selection, &proc), KVX_PROC_COMPLETED) << LogText(proc.GetProcessLog());
    for (const char* path : c.gone) {
      EXPECT_FALSE(fs::exists(m_tree.At(std::string("in/") + path))) << path;
      // Only a move leaves the file under "out"; a deleted one must be in neither place.
      EXPECT_EQ(fs::exists(m_tree.At(std::string("out/") + path)), c.mode == KVX_CLS_PROC_MOVE) << path;
    }
    const uint32_t n = static_cast<uint32_t>(c.files.size());
    EXPECT_EQ(cls->GetFileCount(), filesBefore - n);
    EXPECT_EQ(cls->GetFilePool()->GetFileCount(), filesBefore - n);
    EXPECT_EQ(Top()->GetFileCount(), topBefore - n);
    EXPECT_EQ(m_report->GetResultsModule()->GetTotalFiles(), moduleBefore - n);
    EXPECT_EQ(m_report->GetResultsModule()->GetTotalSpace(), spaceBefore - bytes);
    EXPECT_EQ(m_report->GetTotalFiles(), moduleBefore - n);
  }
}

TEST_F(ClsProcTest, AFailedCopyNeverLosesTheSourceOfAMove) {
  tagKVX_CLS_SELECT selection;
  selection.Reset(0);
  selection.selectMode = KVX_CLS_SELECT_GROUPS;
  selection.groups.AddItemToTail(Top());
  selection.fileCount = Top()->GetFileCount();
  // The destination folder for photos/ is a plain file: those copies fail.
  WriteAll(m_tree.At("out/photos"), "in the way");
  KVX_ClsProc proc(nullptr, nullptr, nullptr);
  ASSERT_EQ(Act(KVX_CLS_PROC_MOVE, &selection, &proc), KVX_PROC_COMPLETED_ERRORS);
  for (const char* path : {"photos/a.jpg", "photos/2024/b.PNG", "photos/2024/summer/c.gif"})
    EXPECT_TRUE(fs::exists(m_tree.At(std::string("in/") + path))) << path;
  // One failed file must not end the run: the files outside photos are still moved, so 13 - 3 = 10
  // are handed back as removed and 3 stay in the report.
  EXPECT_FALSE(fs::exists(m_tree.At("in/misc/notes.xyz")));
  EXPECT_TRUE(fs::exists(m_tree.At("out/misc/notes.xyz")));
  EXPECT_EQ(proc.GetRemovedFiles().size(), std::size(kTree) - 3);
  EXPECT_EQ(Top()->GetFileCount(), 3u);
}

TEST_F(ClsProcTest, AMoveOntoItselfKeepsTheFile) {
  tagKVX_CLS_SELECT selection;
  selection.Reset(0);
  KVX_ClsResultsClass* music = ClassOf(m_report, kMusic);
  selection.selectMode = KVX_CLS_SELECT_CLASSES;
  selection.groups.AddItemToTail(Top());
  selection.classes.AddItemToTail(music);
  KVX_ClsCommand command(nullptr);
  command.SetProcessMode(KVX_CLS_PROC_MOVE);
  KeepFolders(&command, 1);
  command.SetActionValue(Root().c_str());  // the input root itself
  command.AddInputDir(Root().c_str());
  KVX_ClsProc proc(nullptr, nullptr, nullptr);
  // Calls Init directly instead of through Act, which would set the "out" folder as the
  // destination.
  ASSERT_EQ(proc.Init(&command, m_report->GetPathHash(), &selection, KVX_Listing::UserNamedPaths()), 1);
  // Each file is its own destination: already there, so kept and skipped.
  EXPECT_EQ(RunToEnd(&proc), KVX_PROC_COMPLETED);
  // Both music files are counted as skipped, and nothing is handed back as removed. Deleting the
  // source after such a move would delete the only copy.
  EXPECT_EQ(proc.GetSkippedFiles(), 2u);
  EXPECT_EQ(proc.GetProcessLog()->GetSkippedCount(), 2u);
  EXPECT_EQ(ReadAll(m_tree.At("in/music/song.mp3")).size(), 90u);
  EXPECT_EQ(ReadAll(m_tree.At("in/music/live/track.flac")).size(), 41u);
  EXPECT_TRUE(proc.GetRemovedFiles().empty());
}

// With inputs "in" and "in/photos", in/a.jpg and in/photos/a.jpg both map
// to out/a.jpg: the later one stays where it is and nothing is overwritten.
TEST_F(ClsProcTest, TwoFilesOfOneDestinationNeverOverwriteEachOther) {
  tagKVX_CLS_SELECT selection;
  selection.Reset(0);
  KVX_ClsResultsClass* images = ClassOf(m_report, kImages);
  selection.selectMode = KVX_CLS_SELECT_CLASSES;
  selection.groups.AddItemToTail(Top());
  selection.classes.AddItemToTail(images);
  KVX_ClsCommand command(nullptr);
  command.SetProcessMode(KVX_CLS_PROC_MOVE);
  KeepFolders(&command, 1);
  command.SetActionValue(m_tree.At("out").c_str());
  command.AddInputDir(Root().c_str());
  command.AddInputDir(m_tree.At("in/photos").c_str());
  std::filesystem::create_directories(m_tree.At("out"));
  const std::string top = ReadAll(m_tree.At("in/a.jpg"));
  const std::string inPhotos = ReadAll(m_tree.At("in/photos/a.jpg"));
  // The test tells from the contents which file arrived, so the two must differ; they have 11 and
  // 120 bytes.
  ASSERT_NE(top, inPhotos);
  KVX_ClsProc proc(nullptr, nullptr, nullptr);
  ASSERT_EQ(proc.Init(&command, m_report->GetPathHash(), &selection, KVX_Listing::UserNamedPaths()), 1);
  EXPECT_EQ(RunToEnd(&proc), KVX_PROC_COMPLETED_ERRORS);
  const bool topMoved = !fs::exists(m_tree.At("in/a.jpg"));
  const bool photosMoved = !fs::exists(m_tree.At("in/photos/a.jpg"));
  // Which of the two goes first is left open, so the checks accept either order but not both files
  // moved or both kept.
  EXPECT_NE(topMoved, photosMoved);  // exactly one of them went
  EXPECT_EQ(ReadAll(m_tree.At("out/a.jpg")), topMoved ? top : inPhotos);
  // Four images are selected and one stays behind, which gives 3 removed files and 1 error.
  EXPECT_EQ(proc.GetRemovedFiles().size(), 3u);
  EXPECT_EQ(proc.GetProcessLog()->GetErrorCount(), 1u);
}

// A file already at the destination is replaced or kept as the copy
// command's overwrite mode says; a kept one keeps its source too: a move
// leaves it in its folder and in the report.
TEST_F(ClsProcTest, ExistingFilesFollowTheOverwriteMode) {
  enum There { kOlder, kNewer, kSameSizeAndTime };
  const struct Case {
    const char* name;
    uint32_t overwrite;
    int move;
    There there;
    bool replaced;
  } cases[] = {
      {"skip existing", KVX_COPY_SKIP_EXISTING, 0, kOlder, false},
      {"skip existing, move", KVX_COPY_SKIP_EXISTING, 1, kOlder, false},
      {"if newer, an older file there", KVX_COPY_IF_NEWER, 1, kOlder, true},
      {"if newer, a newer file there", KVX_COPY_IF_NEWER, 1, kNewer, false},
      {"always", KVX_COPY_ALWAYS, 1, kNewer, true},
      {"if different, the same size and time", KVX_COPY_IF_DIFFERENT, 1, kSameSizeAndTime, false},
      {"if different, another time", KVX_COPY_IF_DIFFERENT, 0, kNewer, true},
  };
  const std::string source = m_tree.At("in/music/song.mp3");
  const std::string target = m_tree.At("out/music/song.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have moved the source away, so it is written again, and a new engine
    // scans the tree so that its report lists both music files.
    WriteAll(source, std::string(90, 'x'));
    fs::remove_all(m_tree.At("out"));
    KVX_ClsManager engine{nullptr, nullptr, nullptr};
    ASSERT_EQ(Classify(&engine), KVX_PROC_COMPLETED);
    KVX_ClsReport* report = engine.GetClsReport();
    KVX_ClsResultsClass* music = ClassOf(report, kMusic);
    // Only the last kind needs a file of the source's size, so it gets 90 other bytes; the rest
    // get the 4 bytes of "kept". In both forms the contents differ from the source, so a replaced
    // file can be told from a kept one.
    const std::string kept = c.there == kSameSizeAndTime ? std::string(90, 'k') : "kept";
    WriteAll(target, kept);
    struct stat st;
    ASSERT_EQ(stat(source.c_str(), &st), 0);
    struct timespec times[2] = {st.st_mtim, st.st_mtim};
    if (c.there == kOlder) times[0].tv_sec = times[1].tv_sec = st.st_mtim.tv_sec - 100;
    if (c.there == kNewer) times[0].tv_sec = times[1].tv_sec = st.st_mtim.tv_sec + 100;
    // Has to come after the target is written, because writing sets its modification time. The
    // times are 100 seconds before or after the source's, or exactly the same.
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);

    tagKVX_CLS_SELECT selection;
    selection.Reset(0);
    selection.selectMode = KVX_CLS_SELECT_CLASSES;
    KVX_ClsResultsGroup* top = nullptr;
    report->GetResultsModule()->GetGroupList()->GetHeadItem(&top);
    selection.groups.AddItemToTail(top);
    selection.classes.AddItemToTail(music);
    KVX_ClsCommand command(nullptr);
    // The mode stays COPY even in the move cases: the move flag that KeepFolders sets in the copy
    // command is enough to make the source go.
    command.SetProcessMode(KVX_CLS_PROC_COPY);
    KeepFolders(&command, c.move);
    command.GetCopyCommand()->SetOverwriteMode(c.overwrite);
    command.SetActionValue(m_tree.At("out").c_str());
    command.AddInputDir(Root().c_str());
    KVX_ClsProc proc(nullptr, nullptr, nullptr);
    ASSERT_EQ(proc.Init(&command, report->GetPathHash(), &selection, KVX_Listing::UserNamedPaths()), 1);
    RunToEnd(&proc);
    EXPECT_EQ(ReadAll(target), c.replaced ? std::string(90, 'x') : kept);
    // The source goes only if it was to be moved and really replaced the file there; in every
    // other case it stays.
    EXPECT_EQ(fs::exists(source), !(c.move && c.replaced));
    // The other file of the class had no file in its way.
    EXPECT_EQ(ReadAll(m_tree.At("out/music/live/track.flac")), std::string(41, 'x'));
    EXPECT_EQ(proc.GetDoneFiles(), c.replaced ? 2u : 1u);
    // The second music file meets nothing at its destination, so a move hands back that one alone,
    // or both when the first was replaced; a copy hands back none.
    EXPECT_EQ(proc.GetRemovedFiles().size(), c.move ? (c.replaced ? 2u : 1u) : 0u);
    // A file kept on purpose is counted and listed as skipped, no error.
    EXPECT_EQ(proc.GetProcessStatus(), KVX_PROC_COMPLETED);
    EXPECT_EQ(proc.GetSkippedFiles(), c.replaced ? 0u : 1u);
    EXPECT_EQ(proc.GetProcessLog()->GetSkippedCount(), c.replaced ? 0u : 1u);
    EXPECT_EQ(proc.GetProcessLog()->GetErrorCount(), 0u);
    // Puts back the file that a move took away, for the scan of the next case.
    WriteAll(m_tree.At("in/music/live/track.flac"), std::string(41, 'x'));
  }
}

namespace {

// A file action whose sources change once their last byte was copied, as
// files written to while they are copied.
class ChangingSources : public KVX_ClsProc {
 public:
  ChangingSources() : KVX_ClsProc(nullptr, nullptr, nullptr) {}
  void AddBlockBytes(uint64_t bytes) override {
    // Adds up the bytes reported for the current file until they equal the size of one of the
    // sources, 90 or 41; that is the moment its last byte was copied. The two sizes have to differ
    // for this to pick the right file.
    m_bytes += bytes;
    for (const char* path : {"in/music/song.mp3", "in/music/live/track.flac"})
      if (m_bytes == fs::file_size(m_root + path)) {
        // Opened for reading and writing without truncation, so the size stays the same and only
        // the first byte changes. The seek is also what allows a write after the read on the same
        // stream.
        std::fstream file(m_root + path, std::ios::in | std::ios::out | std::ios::binary);
        // Flipping the lowest bit turns 'x' into 'y' and back into 'x' in the next round, so the
        // source differs from its fresh copy each time.
        const char first = static_cast<char>(file.get() ^ 1);  // another byte each time
        file.seekp(0).write(&first, 1);
        // Starts the count for the next file.
        m_bytes = 0;
      }
  }
  // Has to be set before the run and end in a slash, because the relative paths are appended to it
  // as they are.
  std::string m_root;
  uint64_t m_bytes = 0;
};

}  // namespace

// The copy window's verification is the copy engine's: a copy that differs
// from its source fails and leaves nothing at the destination.
TEST_F(ClsProcTest, VerificationCatchesACopyThatDiffersFromItsSource) {
  for (const uint32_t verify : {KVX_VERIFY_BYTES, KVX_VERIFY_SHA256}) {
    SCOPED_TRACE(verify);
    tagKVX_CLS_SELECT selection;
    selection.Reset(0);
    selection.selectMode = KVX_CLS_SELECT_CLASSES;
    selection.groups.AddItemToTail(Top());
    selection.classes.AddItemToTail(ClassOf(m_report, kMusic));
    KVX_ClsCommand command(nullptr);
    command.SetProcessMode(KVX_CLS_PROC_COPY);
    KeepFolders(&command, 0);
    command.GetCopyCommand()->SetVerifyMode(verify);
    command.SetActionValue(m_tree.At("out").c_str());
    command.AddInputDir(Root().c_str());
    // Empties the destination so that nothing from the round before can decide the outcome of this
    // one.
    fs::remove_all(m_tree.At("out"));
    std::filesystem::create_directories(m_tree.At("out"));
    ChangingSources proc;
    proc.m_root = m_tree.At("");
    ASSERT_EQ(proc.Init(&command, m_report->GetPathHash(), &selection, KVX_Listing::UserNamedPaths()), 1);
    EXPECT_EQ(RunToEnd(&proc), KVX_PROC_COMPLETED_ERRORS);
    // Each of the two music files changes under its copy, so both fail, and neither counts as
    // done.
    EXPECT_EQ(proc.GetProcessLog()->GetErrorCount(), 2u) << LogText(proc.GetProcessLog());
    EXPECT_EQ(proc.GetDoneFiles(), 0u);
    EXPECT_TRUE(proc.GetRemovedFiles().empty());
    EXPECT_TRUE(fs::exists(m_tree.At("in/music/song.mp3")));
    EXPECT_FALSE(fs::exists(m_tree.At("out/music/song.mp3")));
    EXPECT_FALSE(fs::exists(m_tree.At("out/music/live/track.flac")));
  }
}

TEST_F(ClsProcTest, InitRefusesWhatItCannotDo) {
  tagKVX_CLS_SELECT empty;
  empty.Reset(0);
  empty.selectMode = KVX_CLS_SELECT_CLASSES;
  tagKVX_CLS_SELECT images;
  images.Reset(0);
  images.selectMode = KVX_CLS_SELECT_CLASSES;
  images.classes.AddItemToTail(ClassOf(m_report, kImages));
  struct Case {
    uint32_t mode;
    const char* destination;
    tagKVX_CLS_SELECT* selection;
  } cases[] = {
      {7, "/tmp", &images},                  // zip is not a file action here
      {KVX_CLS_PROC_COPY, "", &images},      // no destination
      {KVX_CLS_PROC_DELETE, "", &empty},     // nothing selected
  };
  QvReportCapture capture;
  for (const Case& c : cases) {
    KVX_ClsCommand command(nullptr);
    command.SetProcessMode(c.mode);
    command.SetActionValue(c.destination);
    KVX_ClsProc proc(nullptr, nullptr, nullptr);
    EXPECT_EQ(proc.Init(&command, m_report->GetPathHash(), c.selection, KVX_Listing::UserNamedPaths()), 0) << c.mode;
    // As with the classification engine, a refused Init leaves nothing that can be started.
    EXPECT_EQ(proc.StartProcess(), 0);
  }
  // Its status items: id 2 is named (shared table) but has no value.
  KVX_ClsProc proc(nullptr, nullptr, nullptr);
  // The mask is 0x20000 + 0x800 + 0x400 + 8 + 4, exactly the five ids of the default list below.
  // Id 2 is not among them, which is why asking for its value gives 0 and "NA".
  EXPECT_EQ(proc.GetSupportedStatuses(), 0x20C0Cu);
  uint32_t ids[24];
  ASSERT_EQ(proc.GetDefaultStatusList(ids, 24), 5u);
  const uint32_t order[] = {4, 8, 1024, 2048, 0x20000};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ids[i], order[i]);
  EXPECT_STREQ(proc.GetStatusName(2), "Total Dirs");
  char value[260];
  EXPECT_EQ(proc.GetStatusValue(2, value, sizeof(value)), 0);
  EXPECT_STREQ(value, "NA");
  EXPECT_EQ(proc.IsProgressReported(), 1);
}

}  // namespace

#include "libtrestle/cls/KVX_ClsClassifier.h"

namespace {

TEST_F(ClsProcTest, CategoriesOfTheReportsFilesByMode) {
  struct Case {
    uint32_t mode;
    const char* category;
    uint32_t files;
    uint64_t space;
    uint32_t count;  // categories
  } cases[] = {
      {100, "JPG", 2, 131, 12},                          // extensions, upper case; NOEXT for none
      {100, "NOEXT", 1, 9, 12},
      {101, kImages, 4, 171, 5},                         // the built-in classes
  };
  for (const Case& c : cases) {
    KVX_ClsClassifier classifier(nullptr, nullptr, nullptr);
    ASSERT_EQ(classifier.ClassifyReport(m_report, nullptr, c.mode), 1);
    // ClassifyReport only starts the work, so the results may be read after this wait and not
    // before.
    classifier.Wait(KVX_INFINITE);
    ASSERT_EQ(classifier.GetProcessStatus(), 1u) << c.mode;
    tagKVX_CLS_CATEGORY* category = nullptr;
    ASSERT_EQ(classifier.GetCatHash()->Find(c.category, &category), 1) << c.category;
    EXPECT_EQ(category->files, c.files);
    EXPECT_EQ(category->space, c.space);
    EXPECT_EQ(classifier.GetCatCount(), c.count);
    EXPECT_EQ(classifier.GetTotalFiles(), std::size(kTree));
    EXPECT_EQ(classifier.GetClsMode(), c.mode);
  }
}

}  // namespace
