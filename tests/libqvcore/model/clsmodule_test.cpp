/*
 * Builds a small classification module in memory and checks that it can be stored, loaded,
 * validated and copied. Three tests share BuildModule, so its names, order and counts are part of
 * what they expect. The round trips encode the loaded object again and compare bytes, which also
 * covers values no getter is asked for. A group lists classes that the module owns, so after
 * loading and copying, group and module must give the same pointer. The last test treats a value
 * trend the same way.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/model_codec.h"
#include "libqvcore/model/KVP_ValueTrend.h"
#include "libqvcore/model/KVX_ClsModule.h"
#include "libqvcore/model/KVX_SearchRuleList.h"

namespace {

// A module "Media" with classes Images (an extension rule), Audio and Video,
// groups Pictures {Images} and Sound {Audio, Lossless {}}.
void BuildModule(KVX_ClsModule* module) {
  // The ASSERT macros return from the function they stand in, so a failure in this helper is
  // recorded but does not end the calling test.
  module->SetModuleName("Media");
  module->SetFileName("media.qvm");
  KVX_ClsClass* images = nullptr;
  KVX_ClsClass* audio = nullptr;
  ASSERT_EQ(module->AddClass("Images", &images), 1);
  ASSERT_EQ(module->AddClass("Audio", &audio), 1);
  ASSERT_EQ(module->AddClass("Video", nullptr), 1);
  KVX_SearchRule* rule = nullptr;
  ASSERT_EQ(images->GetRuleList()->AddRule(module->GetRuleFactory(), KVX_RULE_EXTENSION, &rule, KVX_NO_ID, KVX_NO_ID),
            1);
  char message[260];
  tagKVX_RULE_VALUES values;
  values.code = "EQ";
  // A single value holds both extensions, parted by a semicolon.
  values.values = {"jpg;png"};
  ASSERT_EQ(rule->SetValues(values, message, sizeof(message)), 1) << message;
  KVX_ClsClassGroup* pictures = nullptr;
  KVX_ClsClassGroup* sound = nullptr;
  ASSERT_EQ(module->AddGroup("Pictures", nullptr, &pictures), 1);
  ASSERT_EQ(module->AddGroup("Sound", nullptr, &sound), 1);
  // Passing the parent is what nests a group, so Sound has to exist before Lossless is added.
  ASSERT_EQ(module->AddGroup("Lossless", sound, nullptr), 1);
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
  // Fetches the class once more by id from the module, so the address listed by the group can be
  // compared with the one the module owns.
  KVX_ClsClass* owned = nullptr;
  ASSERT_EQ(loaded.GetClass(audio->GetClassId(), &owned), 1);
  EXPECT_EQ(audio, owned);  // the group lists the module's own class
  EXPECT_EQ(sound->IsGroupExists("Lossless"), 1);
  KVX_ClsClassGroup* lossless = nullptr;
  ASSERT_EQ(sound->GetGroup("Lossless", &lossless), 1);
  EXPECT_EQ(lossless->GetParentGroup(), sound);
  // The u suffix makes this a lookup by id and not by name.
  EXPECT_EQ(loaded.GetGroup(0u, nullptr), 1);
  // New ids go on above the stored ones.
  KVX_ClsClass* added = nullptr;
  // The module holds three classes, so the next id is 3. If counting began again at 0 after
  // loading, two classes would share an id.
  ASSERT_EQ(loaded.AddClass("Documents", &added), 1);
  EXPECT_EQ(added->GetClassId(), 3u);
  KVX_ClsClassGroup* group = nullptr;
  ASSERT_EQ(loaded.AddGroup("Office", nullptr, &group), 1);
  // The nested Lossless counts too: Pictures, Sound and Lossless come before, which makes this the
  // fourth group, with id 3.
  EXPECT_EQ(group->GetGroupId(), 3u);
  // A class name may occur only once in a module, and a loaded name counts as taken.
  EXPECT_EQ(loaded.AddClass("Images", nullptr), 0);
}

TEST(ClassificationModules, ValidateNeedsNamesAndRulesThatInitialise) {
  KVX_ClsModule module;
  BuildModule(&module);
  ASSERT_EQ(module.Validate(), 1);
  // One thing is broken at a time and put right again before the next, so each refusal has a
  // single cause.
  module.SetModuleName("");
  EXPECT_EQ(module.Validate(), 0);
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
  // Setting the values succeeds although the file does not exist; the missing file shows only when
  // Validate initialises the rules.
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
  // Compares addresses, not texts: the copy must hold its name in storage of its own.
  EXPECT_NE(original->GetClassNameA(), copied->GetClassNameA());
  KVX_ClsClassGroup* sound = nullptr;
  ASSERT_EQ(copy.GetGroup("Sound", &sound), 1);
  KVX_ClsClass* listed = nullptr;
  ASSERT_EQ(sound->GetClass("Audio", &listed), 1);
  // The copied group has to point at the copy's class. A pointer carried over would still lead
  // into the original module and dangle once that is gone.
  EXPECT_EQ(listed, copied);
  KVX_ClsModule assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetClassList()->Count(), 3u);
  EXPECT_EQ(assigned.Validate(), 1);
}

TEST(ClassificationModules, ValueTrendRoundTrips) {
  KVP_ValueTrend trend;
  // An empty trend has no last value and gives null, so callers must check before reading it.
  EXPECT_EQ(trend.GetLastValue(), nullptr);
  trend.SetStatusCode(4);
  trend.SetStatusTrend(-0.125);
  trend.SetTrendString("Falling");
  // 0.1 has no exact binary form and 1e300 is beyond the range of a float, so the exact
  // comparisons after loading fail if a value passes through short text or a float.
  ASSERT_EQ(trend.AddValue(133000000000000000ull, 0.1), 1);
  ASSERT_EQ(trend.AddValue(133000000600000000ull, 1e300), 1);
  EXPECT_DOUBLE_EQ(trend.GetLastValue()->value, 1e300);
  std::string bytes = QvEncodeWith([&](KVX_ConfigObj* o) { return trend.Serialize(o); });
  KVP_ValueTrend loaded;
  ASSERT_EQ(loaded.Deserialize(QvDecode(bytes).get()), 1);
  EXPECT_EQ(QvEncodeWith([&](KVX_ConfigObj* o) { return loaded.Serialize(o); }), bytes);
  ASSERT_EQ(loaded.GetValues()->Count(), 2u);
  EXPECT_EQ(loaded.GetValues()->GetHead()->GetPayload()->value, 0.1);
  EXPECT_EQ(loaded.GetLastValue()->time, 133000000600000000ull);
  KVP_ValueTrend copy(loaded);
  EXPECT_NE(copy.GetLastValue(), loaded.GetLastValue());
  EXPECT_EQ(copy.GetLastValue()->value, 1e300);
}

}  // namespace
