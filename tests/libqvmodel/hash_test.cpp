/*
 * Checks the hash tables keyed by name and by id, and the path hash that maps paths to ids and
 * back. The tests choose keys that land in the same bucket, because there a lookup has to compare
 * the key itself and not just the bucket. Copies are checked after their source is changed or
 * destroyed. The path hash tests follow the counter that supplies the next id, so the order of
 * their calls decides the ids they expect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libplinth/KVX_IdHashTable.h"
#include "libplinth/KVX_NameHashTable.h"
#include "libplinth/KVX_Report.h"
#include "libqvmodel/base/KVP_PathHash.h"

namespace {

// Collects the reported messages while it lives.
class ReportCollector {
 public:
  ReportCollector() { KVX_SetErrorCallback(&Collect, this); }
  // This clears the callback and does not bring back an earlier one, so two collectors must not
  // overlap: when one ends, the other would stop receiving messages.
  ~ReportCollector() { KVX_SetErrorCallback(nullptr, nullptr); }
  std::vector<std::string> messages;

 private:
  // The callback is a plain function pointer, so this is static and gets its object back through
  // the context. Level and text are joined with a space, which is why expected messages start with
  // "5 ".
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    auto* self = static_cast<ReportCollector*>(context);
    self->messages.push_back(std::to_string(message->level) + " " + message->text);
    return 1;
  }
};

// For example, "ab" gives 97 + 98 = 195, as does "ba", while FF 02 gives 257, which wraps to 1.
// The other name table tests rely on these numbers to make names collide.
TEST(NameHashTable, BucketIsTheByteSumModulo256) {
  struct Case {
    const char* name;
    uint32_t bucket;
  };
  const Case cases[] = {
      {"", 0},          {"a", 97},       {"ab", 195},          {"ba", 195},
      {"\xFF\x02", 1},  {"\x80\x80", 0}, {"\xE2\x82\xAC", 16},  // bytes count as unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(KVX_NameHashTable<int*>::GetBucketIndex(c.name), c.bucket) << c.name;
}

TEST(NameHashTable, SharedBucketsKeepEveryEntryFindable) {
  int a = 1, b = 2, c = 3, d = 4;
  KVX_NameHashTable<int*> table;
  EXPECT_EQ(table.GetBucketsInUse(), 0u);
  KVX_ListItem<int*>* item = nullptr;
  ASSERT_EQ(table.Add("ab", &a, &item), 1);
  EXPECT_STREQ(item->GetName(), "ab");
  ASSERT_EQ(table.Add("ba", &b), 1);
  ASSERT_EQ(table.Add("x", &c), 1);
  ASSERT_EQ(table.Add("ab", &d), 1);  // stored twice; the first stays the answer
  EXPECT_EQ(table.Add(nullptr, &d), 0);
  // Three entries share bucket 195 and "x" sits alone in bucket 120, so two buckets are in use,
  // however many entries they hold.
  EXPECT_EQ(table.GetBucketsInUse(), 2u);
  ASSERT_NE(table.GetBucket(195), nullptr);
  EXPECT_EQ(table.GetBucket(195)->Count(), 3u);
  EXPECT_EQ(table.GetBucket(0), nullptr);
  // Valid indexes end at 255, and an index beyond them yields null.
  EXPECT_EQ(table.GetBucket(256), nullptr);

  int* out = nullptr;
  EXPECT_EQ(table.Find("ab", &out), 1);
  EXPECT_EQ(out, &a);
  EXPECT_EQ(table.Find("ba", &out), 1);
  EXPECT_EQ(out, &b);
  EXPECT_EQ(table.Find("x", &out), 1);
  EXPECT_EQ(out, &c);
  EXPECT_EQ(table.Find("AB", &out), 0);   // another bucket
  // The bytes are 99 + 96 = 195, so the search walks a filled chain and has to reject each entry
  // by its name.
  EXPECT_EQ(table.Find("c`", &out), 0);   // same bucket as "ab", no such entry
  EXPECT_EQ(table.Find("", &out), 0);
  EXPECT_EQ(table.Find(nullptr, &out), 0);
  EXPECT_EQ(table.FindItem("ba")->GetPayload(), &b);

  // Handlers of the command table are member function pointers.
  struct Server {
    int Ping(int v) { return v + 1; }
  };
  typedef int (Server::*Handler)(int);
  // A pointer to member function may be larger than an ordinary pointer, so the table has to store
  // the payload by its real type.
  KVX_NameHashTable<Handler> commands;
  commands.Add("Ping", &Server::Ping);
  Handler handler = nullptr;
  ASSERT_EQ(commands.Find("Ping", &handler), 1);
  Server server;
  EXPECT_EQ((server.*handler)(1), 2);
}

TEST(NameHashTable, CopyOwnsItsBuckets) {
  int a = 1, b = 2;
  auto* source = new KVX_NameHashTable<int*>;
  source->Add("ab", &a);
  source->Add("ba", &b);
  KVX_NameHashTable<int*> copy(*source);
  KVX_NameHashTable<int*> assigned;
  assigned.Add("old", &a);
  // The target already holds "old". Assignment must replace the contents, not merge them, so "old"
  // can no longer be found afterwards.
  assigned = *source;
  // The source goes away before the lookups, so a copy that still leaned on its buckets would be
  // caught below.
  source->Destroy();
  for (auto* table : {&copy, &assigned}) {
    int* out = nullptr;
    EXPECT_EQ(table->Find("ba", &out), 1);
    EXPECT_EQ(out, &b);
    EXPECT_EQ(table->Find("old", &out), 0);
    EXPECT_EQ(table->GetBucketsInUse(), 1u);
  }
}

TEST(IdHashTable, IdsOfOneBucketAreFoundSeparately) {
  int a = 1, b = 2, c = 3;
  KVX_IdHashTable<int*> table;
  ASSERT_EQ(table.Add(&a, 5), 1);
  // 1029 is 1024 + 5, so it shares bucket 5 with id 5. KVX_NO_ID is an ordinary key for this table
  // and falls into the last bucket, 1023.
  ASSERT_EQ(table.Add(&b, 1029), 1);
  ASSERT_EQ(table.Add(&c, KVX_NO_ID), 1);
  EXPECT_EQ(table.GetBucketsInUse(), 2u);
  ASSERT_NE(table.GetBucket(5), nullptr);
  EXPECT_EQ(table.GetBucket(5)->Count(), 2u);
  ASSERT_NE(table.GetBucket(1023), nullptr);

  ASSERT_NE(table.Find(5), nullptr);
  EXPECT_EQ(table.Find(5)->GetPayload(), &a);
  ASSERT_NE(table.Find(1029), nullptr);
  EXPECT_EQ(table.Find(1029)->GetPayload(), &b);
  EXPECT_EQ(table.Find(1029)->GetId(), 1029u);
  EXPECT_EQ(table.Find(KVX_NO_ID)->GetPayload(), &c);
  EXPECT_EQ(table.Find(2053), nullptr);  // same bucket, never added
  EXPECT_EQ(table.Find(6), nullptr);

  KVX_IdHashTable<int*> copy(table);
  // The source changes after the copy was made, and the copy must not see the new id.
  table.Add(&c, 2053);
  EXPECT_EQ(copy.Find(2053), nullptr);
  EXPECT_EQ(copy.Find(1029)->GetPayload(), &b);
}

TEST(PathHash, IdsFollowTheHighestAddedId) {
  KVP_PathHash hash;
  EXPECT_EQ(hash.GetPathCount(), 0u);
  EXPECT_EQ(hash.GetPath(0), nullptr);

  ASSERT_EQ(hash.AddPath(0, "/a"), 1);
  ASSERT_EQ(hash.AddPath(1, "/b"), 1);
  // GetPathId does more than look up: it stores an unknown path under the next id. Here 0 and 1
  // are taken, so the path gets 2 and the counter moves to 3.
  EXPECT_EQ(hash.GetPathId("/new"), 2u);
  EXPECT_EQ(hash.GetPathId("/new"), 2u);  // known: the same id again
  // An explicit id at or above the counter pushes it to one past that id, here to 10. The ids
  // skipped on the way stay unused, which is why GetPath(3) is null further down.
  ASSERT_EQ(hash.AddPath(9, "/nine"), 1);
  EXPECT_EQ(hash.GetPathId("/after"), 10u);
  ASSERT_EQ(hash.AddPath(4, "/four"), 1);  // below the next id: it stays
  EXPECT_EQ(hash.GetPathId("/later"), 11u);
  EXPECT_EQ(hash.GetPathId("/b"), 1u);

  // Ids of one id bucket and paths of one name bucket.
  ASSERT_EQ(hash.AddPath(1029, "/ba"), 1);
  // 5 and 1029 meet in one id bucket, and "/ab" and "/ba" have the same byte sum, so both
  // directions of the mapping are tested on collisions.
  ASSERT_EQ(hash.AddPath(5, "/ab"), 1);
  struct Case {
    uint32_t id;
    const char* path;
  };
  const Case cases[] = {{0, "/a"},     {1, "/b"},        {2, "/new"},   {4, "/four"}, {5, "/ab"},
                        {9, "/nine"},  {10, "/after"},   {11, "/later"}, {1029, "/ba"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(hash.GetPath(c.id), c.path) << c.id;
    EXPECT_EQ(hash.GetPathId(c.path), c.id) << c.path;
  }
  EXPECT_EQ(hash.GetPath(3), nullptr);
  EXPECT_EQ(hash.GetPath(2053), nullptr);
  // The count has to be read before the next call, because asking for the id of "/next" adds a
  // tenth path.
  EXPECT_EQ(hash.GetPathCount(), 9u);
  EXPECT_EQ(hash.GetPathId("/next"), 1030u);
}

TEST(PathHash, RefusesNoIdAndNullPaths) {
  KVP_PathHash hash;
  {
    // The block ends this collector before the second one below is created. Three calls are
    // refused but only two messages are expected: GetPathId reports nothing for a null path.
    ReportCollector reports;
    EXPECT_EQ(hash.AddPath(KVX_NO_ID, "/x"), 0);
    EXPECT_EQ(hash.AddPath(3, nullptr), 0);
    EXPECT_EQ(hash.GetPathId(nullptr), KVX_NO_ID);
    EXPECT_EQ(reports.messages,
              (std::vector<std::string>{"5 KVP_PathHash::AddPath: cannot add path ID to the hash",
                                        "5 KVP_PathHash::AddPath: cannot add path to the hash"}));
  }
  EXPECT_EQ(hash.GetPathCount(), 0u);
  EXPECT_EQ(hash.GetPathId("/x"), 0u);  // nothing moved the next id

  // The last usable id is taken; the counter then stands on "no id" and
  // hands out nothing more instead of wrapping to 0.
  ASSERT_EQ(hash.AddPath(0xFFFFFFFEu, "/last"), 1);
  ReportCollector reports;
  EXPECT_EQ(hash.GetPathId("/wrap"), KVX_NO_ID);
  EXPECT_EQ(reports.messages.size(), 1u);
  // Only "/x" and "/last" are stored; the path that got no id was not added.
  EXPECT_EQ(hash.GetPathCount(), 2u);
  EXPECT_STREQ(hash.GetPath(0), "/x");
  EXPECT_STREQ(hash.GetPath(0xFFFFFFFEu), "/last");
}

}  // namespace
