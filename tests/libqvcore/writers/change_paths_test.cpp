// The paths of a change list's changes, kept as shared directories and a
// last name: every name comes back exactly, in every text and the stored
// form, whatever order the directories come in, and a change taken out of
// the list keeps its path after the list is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libqvcore/writers/KVX_SizeChange.h"
#include "libqvcore/writers/KVX_SizeChangeList.h"

namespace {

TEST(ChangePaths, NamesComeBackExactly) {
  // In this order: below the last directory, beside it, a name that merely
  // extends the last directory's, back up, and odd slashes.
  const std::vector<std::string> names = {
      "/srv/data",    "/srv/data/a/b/f1", "/srv/data/a/b/f2", "/srv/data/a/bc/f", "/srv/data/a/b",
      "/srv/data/f0", "/srv/data2/f",     "/srv/data/a/f3",   "/srv",             "/",
      "//x//y/",      "relative/name/x",  "plain",            "/srv/data/a/b/f1", std::string(3000, 'd') + "/leaf",
  };
  KVX_SizeChangeList list;
  for (const std::string& name : names) {
    KVX_SizeChange* change = nullptr;
    ASSERT_EQ(list.AddChange(&change), 1);
    change->SetChangeType(6);
    change->SetName(name.c_str());
  }
  KVX_ConfigObj stored("Changes");
  ASSERT_EQ(list.Serialize(&stored), 1);
  KVX_SizeChangeList copy;
  ASSERT_EQ(copy.Deserialize(&stored), 1);
  for (uint32_t id = 0; id < names.size(); ++id) {
    SCOPED_TRACE(names[id].substr(0, 40));
    for (KVX_SizeChangeList* from : {&list, &copy}) {
      KVX_SizeChange* change = nullptr;
      ASSERT_EQ(from->GetChange(id, &change), 1);
      EXPECT_EQ(change->GetDescription(), "New file: " + names[id]);
      ASSERT_NE(change->GetName(), nullptr);
      EXPECT_EQ(change->GetName(), names[id]);
    }
  }
  // A renamed change, given its own name back.
  KVX_SizeChange* change = nullptr;
  ASSERT_EQ(list.GetChange(1, &change), 1);
  change->SetName(change->GetName());
  EXPECT_STREQ(change->GetName(), "/srv/data/a/b/f1");
  change->SetName("/other/x");
  EXPECT_STREQ(change->GetName(), "/other/x");
}

TEST(ChangePaths, ChangeTakenOutOutlivesTheList) {
  KVX_SizeChange* kept = nullptr;
  {
    KVX_SizeChangeList list;
    KVX_SizeChange* change = nullptr;
    ASSERT_EQ(list.AddChange(&change), 1);
    change->SetChangeType(5);
    change->SetName("/srv/data/a/kept");
    ASSERT_EQ(list.AddChange(&change), 1);
    change->SetName("/srv/data/a/other");
    ASSERT_EQ(list.DeleteItem(0u, &kept), 1);
    list.ClearAll();
    ASSERT_EQ(list.AddChange(&change), 1);
    change->SetName("/srv/data/a/after");
    EXPECT_STREQ(change->GetName(), "/srv/data/a/after");
  }
  std::unique_ptr<KVX_SizeChange> owned(kept);
  EXPECT_EQ(owned->GetDescription(), "New directory: /srv/data/a/kept");
}

}  // namespace
