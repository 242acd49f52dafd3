// The tree a scan builds: totals against an independent walk, find and du;
// odd names, links, special files, depth; the same result whatever the
// threads; errors of a run without privileges; task mode; inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/scan_fixture.h"
#include "libplinth/KVX_FastDataQueue.h"
#include "libplinth/KVX_FileInfo.h"
#include "libqvmodel/rules/KVX_FileTask.h"
#include "scan_util.h"

namespace {

// Builds directory trees in temporary folders, scans them and compares the result with a separate
// walk, find and du, an earlier run, or a fixed table. The OddTree tests share one tree, made once
// and only read afterwards; the others build their own. Scans run through a command and an engine,
// except in the last test, which drives the scanner directly and passes tasks round between two
// queues. This depth goes to both the tree builder and the path lookup, which must agree.
constexpr uint32_t kDepth = 3000;

// Parsing stops at the first non-digit, so a du line of size, tab and path gives the size; text
// without a number gives 0.
uint64_t Number(const std::string& text) { return strtoull(text.c_str(), nullptr, 10); }

uint64_t SumLines(const std::string& text) {
  std::istringstream in(text);
  uint64_t sum = 0;
  uint64_t value = 0;
  while (in >> value) sum += value;
  return sum;
}

// Gives null both for an unknown directory and for an unknown name, so callers assert on it before
// reading fields.
tagKVX_SIZE_LIST_ITEM* Entry(KVX_SizeReport* report, const std::string& dir, const char* name) {
  KVX_SizeTree* node = nullptr;
  tagKVX_SIZE_LIST_ITEM* item = nullptr;
  if (!report->GetDirectory(dir.c_str(), &node) || node == nullptr || !node->GetItem(name, &item)) return nullptr;
  return item;
}

// Both tests scan the tree that SetUpTestSuite made, and neither may change it: s_reference was
// measured once, right after building.
class OddTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new QvScanTempDir;
    s_root = s_dir->Path() + "/odd";
    ASSERT_EQ(mkdir(s_root.c_str(), 0755), 0);
    ASSERT_TRUE(QvBuildOddTree(s_root, kDepth));
    s_reference = QvWalkTotals(s_root);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  static QvScanTempDir* s_dir;
  static std::string s_root;
  static QvScanTotals s_reference;
};

QvScanTempDir* OddTree::s_dir = nullptr;
std::string OddTree::s_root;
QvScanTotals OddTree::s_reference;

TEST_F(OddTree, TotalsMatchTheReferenceFindAndDuInBothSizeModes) {
  const std::string quoted = "'" + s_root + "'";
  // One x is printed per entry and the characters are counted, so odd names, even with line
  // breaks, cannot upset the count.
  const uint64_t findFiles = QvRun("find " + quoted + " ! -type d -printf x").size();
  // The starting directory is among those found, so the engine's directory total must include the
  // root too.
  const uint64_t findDirs = QvRun("find " + quoted + " -type d -printf x").size();
  // du adds the directories' own sizes; the tree does not.
  const uint64_t duBytes = Number(QvRun("du -s -b " + quoted)) - SumLines(QvRun("find " + quoted + " -type d -printf '%s\\n'"));
  // find's %b counts blocks of 512 bytes, hence the factor: a directory of 8 blocks takes 4096
  // bytes off du's sum.
  const uint64_t duDisk =
      Number(QvRun("du -s -B1 " + quoted)) - 512 * SumLines(QvRun("find " + quoted + " -type d -printf '%b\\n'"));
  // The reference is checked against the tools before the engine is checked against it. Each hard
  // link counts as a file, but du adds the data of linked files once.
  ASSERT_EQ(s_reference.files, findFiles);
  ASSERT_EQ(s_reference.dirs, findDirs);
  ASSERT_EQ(s_reference.bytes, duBytes);
  ASSERT_EQ(s_reference.diskBytes, duDisk);

  struct Case {
    uint32_t dsc;
    uint64_t space;
  } cases[] = {{KVX_DSC_EXACT, s_reference.bytes}, {KVX_DSC_DISK, s_reference.diskBytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsc);
    KVX_SizeCommand command(nullptr);
    command.AddInputDir(s_root.c_str());
    QvSetScan(&command, 4, KVX_SCAN_MODE_HP, c.dsc);
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    EXPECT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
    EXPECT_EQ(engine.GetTotalDirs(), s_reference.dirs);
    EXPECT_EQ(engine.GetTotalFiles(), s_reference.files);
    EXPECT_EQ(engine.GetTotalSpace(), c.space);
    KVX_SizeReport* report = engine.GetSizeReport();
    EXPECT_EQ(report->GetTotalFiles(), s_reference.files);
    EXPECT_EQ(report->GetTotalSpace(), c.space);
    EXPECT_EQ(report->GetSizeTree()->GetTotalSpace(), c.space);
    EXPECT_EQ(QvCheckTotals(report->GetSizeTree()), "");
    EXPECT_EQ(engine.GetProcessLog()->GetErrorCount(), 0u) << testing::PrintToString(QvLogLines(engine.GetProcessLog()));
  }
}

TEST_F(OddTree, EntriesKeepTheirNamesKindsAndTheDeepLeaf) {
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(s_root.c_str());
  QvSetScan(&command, 3, KVX_SCAN_MODE_FT, KVX_DSC_EXACT);
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
  KVX_SizeReport* report = engine.GetSizeReport();

  // Names come back byte for byte.
  KVX_SizeTree* odd = nullptr;
  ASSERT_TRUE(report->GetDirectory((s_root + "/odd").c_str(), &odd));
  std::set<std::string> names;
  for (tagKVX_SIZE_LIST_ITEM* item = odd->GetItemList()->first; item != nullptr; item = item->next) names.insert(item->name);
  EXPECT_EQ(names, std::set<std::string>(std::begin(kQvOddNames), std::end(kQvOddNames)));

  // Past 3,000 levels the leaf is there, with its size.
  tagKVX_SIZE_LIST_ITEM* leaf = Entry(report, s_root + "/" + QvDeepPath(kDepth), "leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->size, 4321u);
  EXPECT_EQ(leaf->subtree, nullptr);
  // 30 levels of 200 letters and a slash make 6030 characters, beyond the 4096 of PATH_MAX on
  // Linux, so no single system call takes this path whole. Level 26 wraps round to the letter a.
  std::string far = s_root;
  for (int level = 0; level < 30; ++level) far += "/" + std::string(200, static_cast<char>('a' + level % 26));
  tagKVX_SIZE_LIST_ITEM* farFile = Entry(report, far, "far.txt");
  ASSERT_NE(farFile, nullptr);
  EXPECT_EQ(farFile->size, 300u);

  // Links and special files are files of their own size, never followed.
  struct Kind {
    const char* dir;
    const char* name;
    uint32_t attribute;
    // A link's size is the length of its target text, 19 for the dangling one. The sparse file
    // counts its full length of 8388608 bytes, since the scan is in exact mode.
    uint64_t size;
  } kinds[] = {
      {"/links_b", "up", KVX_ATTR_SYMLINK, 2},
      {"/links_b", "dangling", KVX_ATTR_SYMLINK, strlen("/nonexistent/target")},
      {"/links_c", "to_plain", KVX_ATTR_SYMLINK, strlen("../plain.txt")},
      {"", "fifo", KVX_ATTR_SYSTEM, 0},
      {"", "sock", KVX_ATTR_SYSTEM, 0},
      {"", "sparse.bin", KVX_ATTR_SPARSE | KVX_ATTR_ARCHIVE, 8u << 20},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    tagKVX_SIZE_LIST_ITEM* item = Entry(report, s_root + kind.dir, kind.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->subtree, nullptr);
    EXPECT_EQ(item->attributes & kind.attribute, kind.attribute);
    EXPECT_EQ(item->size, kind.size);
  }

  // Three links of one file: all listed with the size, the first path carries it.
  struct Link {
    const char* dir;
    const char* name;
    bool counted;
  } links[] = {{"/links_a", "data", true}, {"/links_b", "same", false}, {"/links_c", "copy", false}};
  for (const Link& link : links) {
    SCOPED_TRACE(link.name);
    tagKVX_SIZE_LIST_ITEM* item = Entry(report, s_root + link.dir, link.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->size, 50000u);
    // The mark sits on links whose space is counted elsewhere; the first path, in links_a, stays
    // unmarked.
    EXPECT_EQ((item->attributes & KVX_ATTR_SCAN_HARDLINK) == 0, link.counted);
  }
  KVX_SizeTree* linksB = nullptr;
  ASSERT_TRUE(report->GetDirectory((s_root + "/links_b").c_str(), &linksB));
  // The 50000 bytes of the hard link "same" are left out here, as links_a carries them: 2 + 19 =
  // 21.
  EXPECT_EQ(linksB->GetTotalSpace(), 2 + strlen("/nonexistent/target"));
}

// Takes the first run, with one worker, as the baseline and holds the later runs to it: ids,
// order, signatures and totals must not depend on how the work was shared out.
TEST(ScanTree, SameTreeWhateverTheThreadsModeOrRun) {
  QvScanTempDir dir;
  const std::string root = dir.Path() + "/tree";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_TRUE(QvBuildWideTree(root, 300, 12, 7));
  ASSERT_TRUE(QvBuildOddTree(root, 50));
  // One directory big enough to be shared among the workers, and links to
  // its files in many directories that different workers read at once.
  ASSERT_EQ(mkdir((root + "/big").c_str(), 0755), 0);
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(QvWriteFile(root + "/big/b" + std::to_string(i), i % 97 * 100));
  ASSERT_EQ(mkdir((root + "/links").c_str(), 0755), 0);
  for (int d = 0; d < 50; ++d) ASSERT_EQ(mkdir((root + "/links/d" + std::to_string(d)).c_str(), 0755), 0);
  for (int i = 0; i < 5000; i += 5) {
    const std::string file = root + "/big/b" + std::to_string(i);
    const std::string a = root + "/links/d" + std::to_string(i % 50) + "/l" + std::to_string(i);
    // File 5 gets links in d5 and, since 35 % 50 is 35, in d35. File 25 gets both in d25, as 175 %
    // 50 is 25, and there the prefixes l and m keep the names apart.
    const std::string b = root + "/links/d" + std::to_string(i * 7 % 50) + "/m" + std::to_string(i);
    ASSERT_EQ(link(file.c_str(), a.c_str()), 0);
    ASSERT_EQ(link(file.c_str(), b.c_str()), 0);
  }

  struct Run {
    uint32_t threads;
    uint32_t mode;
  } runs[] = {{1, KVX_SCAN_MODE_FT}, {8, KVX_SCAN_MODE_HP}, {8, KVX_SCAN_MODE_HP}, {3, KVX_SCAN_MODE_FT}};
  std::map<std::string, uint32_t> firstIds;
  std::string firstSignature;
  std::string firstDeepSignature;
  std::string firstDump;
  uint64_t firstSpace = 0;
  uint32_t firstFiles = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.threads);
    KVX_SizeCommand command(nullptr);
    command.AddInputDir(root.c_str());
    QvSetScan(&command, run.threads, run.mode, KVX_DSC_DISK);
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
    KVX_SizeTree* tree = engine.GetSizeTree();
    char signature[80];
    ASSERT_TRUE(tree->BuildSignature(signature, sizeof(signature)));
    KVX_SizeTree* deep = nullptr;
    ASSERT_TRUE(engine.GetSizeReport()->GetDirectory((root + "/" + QvDeepPath(50)).c_str(), &deep));
    char deepSignature[80];
    ASSERT_TRUE(deep->BuildSignature(deepSignature, sizeof(deepSignature)));
    std::map<std::string, uint32_t> ids = QvTreeIds(tree);
    const std::string dump = QvTreeDump(tree);
    EXPECT_EQ(QvCheckTotals(tree), "");
    // Only the first run finds this map empty, as it then holds at least the root's id.
    if (firstIds.empty()) {
      firstIds = ids;
      firstDump = dump;
      firstSignature = signature;
      firstDeepSignature = deepSignature;
      firstSpace = engine.GetTotalSpace();
      firstFiles = engine.GetTotalFiles();
      // Depth first: an input is 1 and every id is given once.
      EXPECT_EQ(ids[root], 1u);
      std::set<uint32_t> unique;
      for (auto& one : ids) unique.insert(one.second);
      EXPECT_EQ(unique.size(), ids.size());
      continue;
    }
    // Workers may finish directories in any order, so equal ids mean that numbering follows the
    // tree and not the time of reading.
    EXPECT_EQ(ids, firstIds);
    // Same entries in the same order with the same fields, the same link of
    // each hard-linked file carrying its space.
    EXPECT_EQ(dump, firstDump);
    EXPECT_EQ(signature, firstSignature);
    EXPECT_EQ(deepSignature, firstDeepSignature);
    EXPECT_EQ(engine.GetTotalSpace(), firstSpace);
    EXPECT_EQ(engine.GetTotalFiles(), firstFiles);
  }
  // One comparison is enough, since the later runs were held to the first. The scans used
  // KVX_DSC_DISK, hence diskBytes.
  const QvScanTotals reference = QvWalkTotals(root);
  EXPECT_EQ(firstSpace, reference.diskBytes);
  EXPECT_EQ(firstFiles, reference.files);
}

// ---- errors of a run without privileges

struct ErrorRun {
  std::string root;
  // Lives in the struct because ScanWithErrors returns a reference to it after its own locals are
  // gone.
  std::string out;
};

// File callback of the engine. It deletes the neighbours of the file at hand, so that entries of
// vanish disappear in mid-scan; the answer is 1 on every path.
int RemoveOthers(KVX_FileTask* task, void* context) {
  static std::atomic<int> done{0};
  auto* run = static_cast<ErrorRun*>(context);
  const std::string dir = task->GetDirName();
  // The directory test comes first, so files elsewhere never use up the single chance; exchange
  // lets just one call through even with several threads.
  if (dir != run->root + "/vanish" || done.exchange(1) != 0) return 1;
  // The first file read in "vanish" takes the others away before they are read.
  for (const char* name : {"v1", "v2", "v3", "v4", "v5"})
    if (name != std::string(task->GetFileName())) unlink((dir + "/" + name).c_str());
  unlink((dir + "/gone/inner").c_str());
  rmdir((dir + "/gone").c_str());
  return 1;
}

// Run by QvRunAsNobody, so the results travel as text lines: status, files under ok, effective
// user id, then the log. The test reads them back in this order.
const std::string& ScanWithErrors(void* context) {
  auto* run = static_cast<ErrorRun*>(context);
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(run->root.c_str());
  // One worker, so no other thread can read the files of vanish while the callback deletes them.
  QvSetScan(&command, 1, KVX_SCAN_MODE_FT, KVX_DSC_EXACT);
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  engine.SetFileCallback(&RemoveOthers, run);
  const uint32_t status = QvScan(&engine, &command);
  KVX_SizeTree* ok = nullptr;
  engine.GetSizeReport()->GetDirectory((run->root + "/ok").c_str(), &ok);
  std::ostringstream out;
  out << status << "\n" << (ok != nullptr ? ok->GetTotalFiles() : 999) << "\n" << geteuid() << "\n";
  for (const std::string& line : QvLogLines(engine.GetProcessLog())) out << line << "\n";
  run->out = out.str();
  return run->out;
}

TEST(ScanErrors, DeniedAndVanishedEntriesAreLoggedAndTheRestIsRead) {
  QvScanTempDir dir;
  ErrorRun run;
  run.root = dir.Path() + "/errors";
  const std::string& root = run.root;
  for (const char* sub : {"", "/ok", "/noaccess", "/noread", "/nosearch", "/vanish", "/vanish/gone"})
    ASSERT_EQ(mkdir((root + sub).c_str(), 0755), 0);
  for (const char* file : {"/ok/1", "/ok/2", "/ok/3", "/noaccess/x", "/noread/x", "/nosearch/x", "/vanish/v1",
                           "/vanish/v2", "/vanish/v3", "/vanish/v4", "/vanish/v5", "/vanish/gone/inner"})
    ASSERT_TRUE(QvWriteFile(root + file, 10));
  // Removing entries needs write access to their directory, so when root made these two, they are
  // handed to id 65534. An ordinary user running the test owns them already.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((root + "/vanish").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((root + "/vanish/gone").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod((root + "/noaccess").c_str(), 0), 0);
  // Write and search without read: the directory cannot be listed, so opening it fails.
  ASSERT_EQ(chmod((root + "/noread").c_str(), 0311), 0);
  // Read without search: the name x can be listed but its status cannot be fetched, so the error
  // is logged for x and not for the directory.
  ASSERT_EQ(chmod((root + "/nosearch").c_str(), 0644), 0);

  std::string result;
  ASSERT_TRUE(QvRunAsNobody(&ScanWithErrors, &run, &result));
  std::istringstream in(result);
  std::string status, okFiles, uid, line;
  std::getline(in, status);
  std::getline(in, okFiles);
  std::getline(in, uid);
  std::vector<std::string> log;
  while (std::getline(in, line)) log.push_back(line);
  // Root passes permission checks, so under user id 0 the denied directories would simply be read.
  EXPECT_NE(uid, "0");
  EXPECT_EQ(status, "22");
  EXPECT_EQ(okFiles, "3");
  auto logged = [&](const std::string& path, const char* what) {
    for (const std::string& one : log)
      if (one.compare(0, path.size() + 2, path + ": ") == 0 && one.find(what) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged(root + "/noaccess", "Cannot open directory")) << testing::PrintToString(log);
  EXPECT_TRUE(logged(root + "/noread", "Cannot open directory"));
  EXPECT_TRUE(logged(root + "/nosearch/x", "Cannot get file status"));
  // How many deleted entries are noticed depends on the order of reading, so one is enough. The
  // prefix /vanish/ is 8 characters long.
  int vanished = 0;
  for (const std::string& one : log)
    if (one.compare(0, root.size() + 8, root + "/vanish/") == 0) ++vanished;
  EXPECT_GE(vanished, 1) << testing::PrintToString(log);
}

// ---- inputs

TEST(ScanInputs, EachKindOfInputEndsAsExpected) {
  QvScanTempDir dir;
  const std::string file = dir.Path() + "/single.dat";
  ASSERT_TRUE(QvWriteFile(file, 1234));
  struct Case {
    std::vector<std::string> inputs;
    // One readable input turns failure into completion with errors; a missing input alone fails
    // the scan.
    uint32_t status;
    uint32_t files;
    uint32_t excludedDirs;
    // Null demands an empty log; a text demands exactly one line that contains it.
    const char* logged;
  } cases[] = {
      {{file}, KVX_PROC_COMPLETED, 1, 0, nullptr},
      {{file, dir.Path() + "/missing"}, KVX_PROC_COMPLETED_ERRORS, 1, 0, "Cannot read input"},
      {{dir.Path() + "/missing"}, KVX_PROC_FAILED, 0, 0, "Cannot read input"},
      {{"//nohost.invalid/share"}, KVX_PROC_FAILED, 0, 0, "Network share is not mounted"},
      // Kernel file systems are left out like excluded directories.
      {{"/proc"}, KVX_PROC_COMPLETED, 0, 1, nullptr},
      {{"/sys"}, KVX_PROC_COMPLETED, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs[0]);
    KVX_SizeCommand command(nullptr);
    for (const std::string& input : c.inputs) command.AddInputDir(input.c_str());
    KVX_SizeManager engine(nullptr, nullptr, nullptr);
    EXPECT_EQ(QvScan(&engine, &command), c.status);
    EXPECT_EQ(engine.GetTotalFiles(), c.files);
    EXPECT_EQ(engine.GetExcludedDirs(), c.excludedDirs);
    std::vector<std::string> log = QvLogLines(engine.GetProcessLog());
    if (c.logged == nullptr) {
      EXPECT_TRUE(log.empty()) << testing::PrintToString(log);
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
    }
    EXPECT_EQ(QvCheckTotals(engine.GetSizeTree()), "");
  }
  // A file input is a root entry named by its full path.
  KVX_SizeCommand command(nullptr);
  command.AddInputDir(file.c_str());
  KVX_SizeManager engine(nullptr, nullptr, nullptr);
  ASSERT_EQ(QvScan(&engine, &command), KVX_PROC_COMPLETED);
  tagKVX_SIZE_LIST_ITEM* item = engine.GetSizeTree()->GetItemList()->first;
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->name, file.c_str());
  EXPECT_EQ(item->size, 1234u);
}

// ---- task mode

TEST(ScanTasks, TaskModeHandsEveryFileToTheEngineQueues) {
  QvScanTempDir dir;
  const std::string root = dir.Path() + "/tasks";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_TRUE(QvBuildWideTree(root, 40, 30, 3));
  const std::string expected = QvRun("cd '" + root + "' && find . ! -type d | sort");

  KVX_FastDataQueue<KVX_FileTask*> input(16);
  KVX_FastDataQueue<KVX_FileTask*> output(16);
  std::vector<std::unique_ptr<KVX_FileTask>> tasks;
  for (int i = 0; i < 16; ++i) {
    // Tasks start with another type, so the consumer's check for KVX_TASK_SCAN shows that the
    // scanner fills it in.
    tasks.emplace_back(new KVX_FileTask(KVX_TASK_CANCEL));
    ASSERT_TRUE(input.Put(tasks.back().get()));
  }
  KVX_FileScanner scanner;
  scanner.SetInputQueue(&input);
  scanner.SetOutputQueue(&output);
  scanner.SetDirScanThreads(4);
  std::atomic<int> done{0};
  std::set<std::string> names;
  std::thread consumer([&] {
    KVX_FileTask* task = nullptr;
    // Whatever is still queued once the scan is done is drained below.
    for (;;) {
      // The time limit lets the loop look at done while the queue is idle; it leaves only when a
      // wait brought nothing and the scan has ended.
      if (output.Get(&task, 20) != KVX_WAIT_OK) {
        if (done.load()) break;
        continue;
      }
      EXPECT_EQ(task->GetTaskType(), KVX_TASK_SCAN);
      // Cuts off the root and puts a dot in front, so root/a/b becomes ./a/b, as find prints it.
      names.insert(std::string(".") + (task->GetFullName() + root.size()));
      // Tasks circulate: without this return the scanner would run out after 16 files.
      input.Put(task);
    }
  });
  KVX_List<uint32_t> inputs;
  inputs.AddItemToTail(0, root.c_str());
  uint32_t error = 0;
  ASSERT_TRUE(scanner.Start(&inputs, &error));
  scanner.WaitDone(KVX_INFINITE);
  scanner.Stop();
  // Set only after the scan has stopped; earlier, a pause in the output could end the consumer too
  // soon.
  done = 1;
  // The set of names has no lock, so the consumer must have ended before this thread adds to it.
  consumer.join();
  KVX_FileTask* left = nullptr;
  while (output.Get(&left, 0) == KVX_WAIT_OK) names.insert(std::string(".") + (left->GetFullName() + root.size()));
  std::string got;
  for (const std::string& name : names) got += name + "\n";
  EXPECT_EQ(got, expected);
  // A file handed out twice appears once in the set, so a higher count from the scanner shows
  // here.
  EXPECT_EQ(scanner.GetTotalFiles(), names.size());
}

}  // namespace
