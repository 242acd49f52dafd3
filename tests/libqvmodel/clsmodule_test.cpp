/*
 * Tests classification modules, value trends and the results a classification produces.
 * BuildModule and BuildResults fill a small tree of classes and groups that the tests then store,
 * reload, copy, sort or change. The rule behind many checks is that a module owns its classes
 * while its groups only point at them, so after loading or copying, a class found through a group
 * must be the same object the module returns. CountingPool stands in for a file pool and shows
 * when a results class asks it to remove a file.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/model_codec.h"
#include "libqvmodel/classes/KVP_ValueTrend.h"
#include "libqvmodel/classes/KVX_ClsModule.h"
#include "libqvmodel/classes/KVX_ClsResultsModule.h"
#include "libqvmodel/rules/KVX_SearchRuleList.h"

namespace {

// A module "Media" with classes Images (an extension rule), Audio and Video,
// groups Pictures {Images} and Sound {Audio, Lossless {}}.
void BuildModule(KVX_ClsModule* module) {
  module->SetModuleName("Media");
  module->SetFileName("media.qvm");
  KVX_ClsClass* images = nullptr;
  KVX_ClsClass* audio = nullptr;
  ASSERT_EQ(module->AddClass("Images", &images), 1);
  ASSERT_EQ(module->AddClass("Audio", &audio), 1);
  ASSERT_EQ(module->AddClass("Video", nullptr), 1);
  KVX_SearchRule* rule = nullptr;
  // The list creates the rule through the module's factory and hands it back without values, so
  // SetValues has to follow. That call returns 1 or leaves the reason in message.
  ASSERT_EQ(images->GetRuleList()->AddRule(module->GetRuleFactory(), KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID),
            1);
  char message[260];
  tagKVX_RULE_VALUES values;
  values.code = "EQ";
  values.values = {"jpg;png"};
  ASSERT_EQ(rule->SetValues(values, message, sizeof(message)), 1) << message;
  KVX_ClsClassGroup* pictures = nullptr;
  KVX_ClsClassGroup* sound = nullptr;
  ASSERT_EQ(module->AddGroup("Pictures", nullptr, &pictures), 1);
  ASSERT_EQ(module->AddGroup("Sound", nullptr, &sound), 1);
  ASSERT_EQ(module->AddGroup("Lossless", sound, nullptr), 1);
  // Groups take a pointer to a class the module already holds, which is why the classes are added
  // first.
  ASSERT_EQ(pictures->AddClass(images), 1);
  ASSERT_EQ(sound->AddClass(audio), 1);
}

TEST(ClassificationModules, ModuleRoundTripsWithClassesRulesAndGroups) {
  KVX_ClsModule module;
  BuildModule(&module);
  EXPECT_EQ(module.Validate(), 1);
  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return module.Serialize(o); });
  KVX_ClsModule loaded;
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  EXPECT_STREQ(loaded.GetModuleName(), "Media");
  KVX_ClsClass* images = nullptr;
  ASSERT_EQ(loaded.GetClass("Images", &images), 1);
  EXPECT_EQ(images->GetRuleList()->GetRuleCount(), 1u);
  KVX_ClsClassGroup* sound = nullptr;
  ASSERT_EQ(loaded.GetGroup("Sound", &sound), 1);
  KVX_ClsClass* audio = nullptr;
  ASSERT_EQ(sound->GetClass("Audio", &audio), 1);
  ASSERT_EQ(loaded.GetClass("Audio", nullptr), 1);
  KVX_ClsClass* owned = nullptr;
  // Looks the class up by id in the module and compares addresses; a group holding its own copy
  // would pass a check by name but not this one.
  ASSERT_EQ(loaded.GetClass(audio->GetClassId(), &owned), 1);
  EXPECT_EQ(audio, owned);  // the group lists the module's own class
  EXPECT_EQ(sound->IsGroupExists("Lossless"), 1);
  KVX_ClsClassGroup* lossless = nullptr;
  ASSERT_EQ(sound->GetGroup("Lossless", &lossless), 1);
  // The link to the parent has to be set up again on loading, for nested groups as well.
  EXPECT_EQ(lossless->GetParentGroup(), sound);
  // The u suffix selects the lookup by id, as a plain 0 could also be taken for a null name.
  EXPECT_EQ(loaded.GetGroup(0u, nullptr), 1);
  // New ids go on above the stored ones.
  KVX_ClsClass* added = nullptr;
  ASSERT_EQ(loaded.AddClass("Documents", &added), 1);
  // Images, Audio and Video hold ids 0 to 2, so the next class gets 3. The three groups, with the
  // nested Lossless counted in, lead to 3 in the same way.
  EXPECT_EQ(added->GetClassId(), 3u);
  KVX_ClsClassGroup* group = nullptr;
  ASSERT_EQ(loaded.AddGroup("Office", nullptr, &group), 1);
  EXPECT_EQ(group->GetGroupId(), 3u);
  EXPECT_EQ(loaded.AddClass("Images", nullptr), 0);
}

TEST(ClassificationModules, ValidateNeedsNamesAndRulesThatInitialise) {
  KVX_ClsModule module;
  BuildModule(&module);
  ASSERT_EQ(module.Validate(), 1);
  module.SetModuleName("");
  EXPECT_EQ(module.Validate(), 0);
  // Each fault is put right before the next is made, so that every failing Validate has a single
  // cause.
  module.SetModuleName("Media");
  KVX_ClsClass* video = nullptr;
  ASSERT_EQ(module.GetClass("Video", &video), 1);
  video->SetClassName("");
  EXPECT_EQ(module.Validate(), 0);
  video->SetClassName("Video");
  // A pattern file that cannot be read keeps the rule list from initialising.
  KVX_SearchRule* rule = nullptr;
  ASSERT_EQ(video->GetRuleList()->AddRule(module.GetRuleFactory(), KVX_RULE_FILE_NAME, &rule, KVX_NO_ID, KVX_NO_ID),
            1);
  char message[260];
  tagKVX_RULE_VALUES values;
  values.code = "REGEX_FILE";
  values.values = {"/nonexistent/patterns.txt"};
  // SetValues accepts the path without reading the file. The fault only shows when Validate
  // initialises the rules.
  ASSERT_EQ(rule->SetValues(values, message, sizeof(message)), 1) << message;
  EXPECT_EQ(module.Validate(), 0);
}

TEST(ClassificationModules, CopiesOwnTheirClassesAndGroups) {
  KVX_ClsModule module;
  BuildModule(&module);
  KVX_ClsModule copy(module);
  KVX_ClsClass* original = nullptr;
  KVX_ClsClass* copied = nullptr;
  ASSERT_EQ(module.GetClass("Audio", &original), 1);
  ASSERT_EQ(copy.GetClass("Audio", &copied), 1);
  EXPECT_NE(original, copied);
  // Compares the addresses of the two names, not their text: each class must keep its own buffer.
  EXPECT_NE(original->GetClassNameA(), copied->GetClassNameA());
  KVX_ClsClassGroup* sound = nullptr;
  ASSERT_EQ(copy.GetGroup("Sound", &sound), 1);
  KVX_ClsClass* listed = nullptr;
  ASSERT_EQ(sound->GetClass("Audio", &listed), 1);
  // The copied group has to point into the copied module. If it still pointed at the original's
  // class, it would dangle once the original was gone.
  EXPECT_EQ(listed, copied);
  KVX_ClsModule assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetClassList()->Count(), 3u);
  EXPECT_EQ(assigned.Validate(), 1);
}

TEST(ClassificationModules, ValueTrendRoundTrips) {
  KVP_ValueTrend trend;
  // A trend without values returns null here, so callers have to check before reading the last
  // value.
  EXPECT_EQ(trend.GetLastValue(), nullptr);
  trend.SetStatusCode(4);
  trend.SetStatusTrend(-0.125);
  trend.SetTrendString("Falling");
  ASSERT_EQ(trend.AddValue(133000000000000000ull, 0.1), 1);
  ASSERT_EQ(trend.AddValue(133000000600000000ull, 1e300), 1);
  EXPECT_DOUBLE_EQ(trend.GetLastValue()->value, 1e300);
  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return trend.Serialize(o); });
  KVP_ValueTrend loaded;
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  ASSERT_EQ(loaded.GetValues()->Count(), 2u);
  // Compares exactly, without the tolerance of EXPECT_DOUBLE_EQ. 0.1 has no finite binary form, so
  // a stored text with too few digits would come back as a slightly different number.
  EXPECT_EQ(loaded.GetValues()->GetHead()->GetPayload()->value, 0.1);
  EXPECT_EQ(loaded.GetLastValue()->time, 133000000600000000ull);
  KVP_ValueTrend copy(loaded);
  EXPECT_NE(copy.GetLastValue(), loaded.GetLastValue());
  EXPECT_EQ(copy.GetLastValue()->value, 1e300);
}

}  // namespace

namespace {

// A pool that keeps its records in a list and counts what it was asked to let go.
class CountingPool : public KVX_FilePoolEx {
 public:
  // The list does not free the records, so the pool does it here. A virtual call in a destructor
  // runs this class's own version.
  ~CountingPool() override { ClearAll(); }
  int AddFile(const char* fileName, uint32_t dirId, uint64_t size, tagKVP_FILE_EX** out) override {
    auto* record = new tagKVP_FILE_EX(fileName, dirId, size);
    m_files.AddToTail(record);
    if (out != nullptr) *out = record;
    return 1;
  }
  int RemoveFile(tagKVP_FILE_EX* record) override {
    // Counts the request before looking for the record, so Removed() tells whether the pool was
    // asked at all, even if nothing was found.
    ++m_removed;
    // The record is taken out of the list before it is deleted, so the list never links to freed
    // memory; a record that is not in the list is left alone.
    if (!m_files.Unlink(record)) return 0;
    delete record;
    return 1;
  }
  KVX_FileExList* GetFileList() override { return &m_files; }
  uint32_t GetFileCount() override { return m_files.Count(); }
  uint64_t GetTotalSize() override { return 0; }
  int FindFile(const char*, uint32_t, tagKVP_FILE_EX**) override { return 0; }
  int MergePool(KVX_FilePoolEx*) override { return 0; }
  int ClearAll() override {
    for (tagKVP_FILE_EX* record = m_files.GetHead(); record != nullptr;) {
      // The link is stored inside the record, so it has to be read before the delete.
      tagKVP_FILE_EX* next = record->next;
      delete record;
      record = next;
    }
    m_files.Clear();
    return 1;
  }
  uint64_t GetAllocatedLength() override { return 0; }
  int Add(uint64_t size) { return AddFile("f", 1, size, nullptr); }
  int Removed() const { return m_removed; }

 private:
  KVX_FileExList m_files;
  int m_removed = 0;
};

// Results of "Media": Pictures {Images 10 files}, Sound {Audio 30, Lossless {Flac 20}}.
void BuildResults(KVX_ClsResultsModule* results) {
  results->SetModuleName("Media");
  // The totals match the classes below: 10 + 30 + 20 = 60 files and 5000 + 600 + 400 = 6000 bytes.
  results->SetTotalFiles(60);
  results->SetTotalSpace(6000);
  struct {
    const char* name;
    uint32_t files;
    uint64_t size;
    uint32_t filterFiles;
  } classes[] = {{"Images", 10, 5000, 1}, {"Audio", 30, 600, 20}, {"Flac", 20, 400, 2}};
  for (const auto& c : classes) {
    KVX_ClsResultsClass* cls = nullptr;
    ASSERT_EQ(results->AddClass(c.name, &cls), 1);
    cls->SetFileCount(c.files);
    cls->SetTotalSize(c.size);
    cls->SetFilterFiles(c.filterFiles);
  }
  KVX_ClsResultsGroup* pictures = nullptr;
  KVX_ClsResultsGroup* sound = nullptr;
  KVX_ClsResultsGroup* lossless = nullptr;
  ASSERT_EQ(results->AddGroup("Pictures", nullptr, &pictures), 1);
  ASSERT_EQ(results->AddGroup("Sound", nullptr, &sound), 1);
  ASSERT_EQ(results->AddGroup("Lossless", sound, &lossless), 1);
  KVX_ClsResultsClass* cls = nullptr;
  ASSERT_EQ(results->GetClass("Images", &cls), 1);
  pictures->AddClass(cls);
  pictures->SetFileCount(10);
  pictures->SetTotalSize(5000);
  pictures->SetFilterFiles(1);
  ASSERT_EQ(results->GetClass("Audio", &cls), 1);
  sound->AddClass(cls);
  ASSERT_EQ(results->GetClass("Flac", &cls), 1);
  lossless->AddClass(cls);
  // Set by hand to cover the nested group too: 30 + 20 files, 600 + 400 bytes and 20 + 2 filtered
  // files. Lossless itself gets no figures, and SortModesOnTotalsOrFilterValues later gives it a
  // size.
  sound->SetFileCount(50);
  sound->SetTotalSize(1000);
  sound->SetFilterFiles(22);
}

// Joins the group names in list order, each followed by a space, so expected strings end in a
// space as well.
std::string Order(KVX_List<KVX_ClsResultsGroup*>* groups) {
  std::string names;
  for (auto* item = groups->GetHead(); item != nullptr; item = item->GetNext()) names += item->GetName() + std::string(" ");
  return names;
}

TEST(ClassificationResults, RoundTripAndCopiesThatOwnTheirClasses) {
  KVX_ClsResultsModule results;
  BuildResults(&results);
  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return results.Serialize(o); });
  KVX_ClsResultsModule loaded;
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  KVX_ClsResultsGroup* sound = nullptr;
  ASSERT_EQ(loaded.GetGroup("Sound", &sound), 1);
  // The count goes down into nested groups: Audio in Sound itself and Flac in Lossless make 2.
  EXPECT_EQ(sound->GetTotalClassCount(), 2u);
  EXPECT_EQ(sound->IsClassInGroup("Flac"), 1);
  KVX_ClsResultsClass* listed = nullptr;
  KVX_ClsResultsClass* owned = nullptr;
  ASSERT_EQ(sound->GetClass("Audio", &listed), 1);
  ASSERT_EQ(loaded.GetClass("Audio", &owned), 1);
  EXPECT_EQ(listed, owned);
  EXPECT_EQ(owned->GetFilterFiles(), 20u);

  // A copy: its own classes, its groups pointing at them, no pool.
  ASSERT_EQ(loaded.GetClass("Images", &owned), 1);
  auto* pool = new CountingPool();
  // The pool is set before the copy is made. Handing the same pointer on would leave two classes
  // working on one set of files.
  owned->SetFilePool(pool);
  KVX_ClsResultsModule copy(loaded);
  KVX_ClsResultsClass* copied = nullptr;
  ASSERT_EQ(copy.GetClass("Images", &copied), 1);
  EXPECT_NE(copied, owned);
  EXPECT_EQ(copied->GetFilePool(), nullptr);
  KVX_ClsResultsGroup* pictures = nullptr;
  ASSERT_EQ(copy.GetGroup("Pictures", &pictures), 1);
  ASSERT_EQ(pictures->GetClass("Images", &listed), 1);
  EXPECT_EQ(listed, copied);
  KVX_ClsResultsModule assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetClassList()->Count(), 3u);
}

TEST(ClassificationResults, SortModesOnTotalsOrFilterValues) {
  KVX_ClsResultsModule results;
  BuildResults(&results);
  struct Case {
    uint32_t mode;
    int filtered;
    const char* order;
  } cases[] = {
      {0, 0, "Pictures Sound "},  // 5000 bytes before 1000
      {1, 0, "Sound Pictures "},  // 50 files before 10
      {2, 0, "Sound Pictures "},
      {3, 0, "Pictures Sound "},
      {1, 1, "Sound Pictures "},  // 22 filtered files before 1
      {3, 1, "Pictures Sound "},
      {0, 1, "Pictures Sound "},  // filter space 0 and 0: by name
      {2, 1, "Pictures Sound "},
  };
  for (const Case& c : cases) {
    // Modes 0 and 1 put the largest first, by size and by file count; modes 2 and 3 use the same
    // keys with the smallest first. The second argument switches from totals to filter values.
    // Ties go by name in ascending order in both directions, as the last two cases show.
    EXPECT_EQ(results.SortGroupList(c.mode, c.filtered), 1);
    EXPECT_EQ(Order(results.GetGroupList()), c.order) << c.mode << " " << c.filtered;
  }
  // Modes end at 3; a higher one is refused.
  EXPECT_EQ(results.SortGroupList(4, 0), 0);
  KVX_ClsResultsGroup* sound = nullptr;
  ASSERT_EQ(results.GetGroup("Sound", &sound), 1);
  KVX_ClsResultsGroup* lossless = nullptr;
  ASSERT_EQ(sound->GetGroup("Lossless", &lossless), 1);
  lossless->SetTotalSize(7000);
  // Wave has a size of 0 against the 7000 of Lossless, so mode 0 lists it last and mode 2 first.
  ASSERT_EQ(sound->AddGroup(new KVX_ClsResultsGroup("Wave")), 1);
  ASSERT_EQ(sound->SortGroupList(0, 0), 1);
  EXPECT_EQ(Order(sound->GetGroupList()), "Lossless Wave ");
  ASSERT_EQ(sound->SortGroupList(2, 0), 1);
  EXPECT_EQ(Order(sound->GetGroupList()), "Wave Lossless ");
  KVX_ClsResultsClass* flac = nullptr;
  ASSERT_EQ(results.GetClass("Flac", &flac), 1);
  // Flac now stands in Sound directly as well as in Lossless, because the class sort needs two
  // classes in the group's own list.
  ASSERT_EQ(sound->AddClass(flac), 1);
  ASSERT_EQ(sound->SortClassList(1, 0), 1);  // Audio 30 files, Flac 20
  EXPECT_STREQ(sound->GetClassList()->GetHead()->GetName(), "Audio");
  ASSERT_EQ(sound->SortClassList(3, 0), 1);
  EXPECT_STREQ(sound->GetClassList()->GetHead()->GetName(), "Flac");
}

TEST(ClassificationResults, RemovingFiles) {
  KVX_ClsResultsClass cls;
  cls.SetClassName("Images");
  auto* pool = new CountingPool();
  cls.SetFilePool(pool);
  pool->Add(100);
  pool->Add(50);
  tagKVP_FILE_EX* first = pool->GetFileList()->GetHead();
  // Nothing counted: nothing changes, the pool is not asked.
  EXPECT_EQ(cls.RemoveFile(1, first), 0);
  EXPECT_EQ(pool->Removed(), 0);
  EXPECT_EQ(pool->GetFileList()->Count(), 2u);
  cls.SetFileCount(2);
  cls.SetTotalSize(150);
  // Filter flag with a filter count of 0: only the totals go down.
  EXPECT_EQ(cls.RemoveFile(1, first), 1);
  EXPECT_EQ(cls.GetFileCount(), 1u);
  EXPECT_EQ(cls.GetTotalSize(), 50u);
  EXPECT_EQ(cls.GetFilterFiles(), 0u);
  EXPECT_EQ(pool->Removed(), 1);
  cls.SetFilterFiles(1);
  cls.SetFilterSpace(50);
  // The head is fetched anew, since the earlier record is gone. This time the filter count is 1,
  // so the flag lowers the filter values along with the totals.
  EXPECT_EQ(cls.RemoveFile(1, pool->GetFileList()->GetHead()), 1);
  EXPECT_EQ(cls.GetFilterFiles(), 0u);
  EXPECT_EQ(cls.GetFilterSpace(), 0u);
  EXPECT_EQ(pool->GetFileList()->Count(), 0u);
  // Without a pool only the counts move.
  KVX_ClsResultsClass bare;
  bare.SetFileCount(1);
  bare.SetTotalSize(10);
  // Lives on the stack, which works because neither the class without a pool nor the module tries
  // to delete it.
  tagKVP_FILE_EX record{"f", 1, 10};
  EXPECT_EQ(bare.RemoveFile(0, &record), 1);
  EXPECT_EQ(bare.GetTotalSize(), 0u);

  KVX_ClsResultsModule results;
  EXPECT_EQ(results.RemoveFile(0, &record), 0);
  results.SetTotalFiles(2);
  results.SetTotalSpace(30);
  results.SetFilterFiles(1);
  results.SetFilterSpace(10);
  // The module subtracts from its totals and filter values alike: 2 - 1 files, 30 - 10 bytes, and
  // 1 - 1 files and 10 - 10 bytes for the filter.
  EXPECT_EQ(results.RemoveFile(1, &record), 1);
  EXPECT_EQ(results.GetTotalFiles(), 1u);
  EXPECT_EQ(results.GetTotalSpace(), 20u);
  EXPECT_EQ(results.GetFilterFiles(), 0u);
  EXPECT_EQ(results.GetFilterSpace(), 0u);

  KVX_ClsResultsClass named;
  EXPECT_EQ(named.SetClassName("Audio"), 1);
  // An empty name is accepted here and replaces the old one, rather than being refused and leaving
  // "Audio" in place.
  EXPECT_EQ(named.SetClassName(""), 1);
  EXPECT_STREQ(named.GetClassNameA(), "");
  KVX_ClsResultsClass more;
  more.SetFileCount(3);
  more.SetTotalSize(30);
  more.SetFilterFiles(3);
  named.MergeResults(&more);
  // Merging adds to what is there, so two rounds of 3 files and 30 bytes give 6 and 60. Filter
  // values are not merged: they stay 0 although the source has 3.
  named.MergeResults(&more);
  EXPECT_EQ(named.GetFileCount(), 6u);
  EXPECT_EQ(named.GetTotalSize(), 60u);
  EXPECT_EQ(named.GetFilterFiles(), 0u);
}

}  // namespace
