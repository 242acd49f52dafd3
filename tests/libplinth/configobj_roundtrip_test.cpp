// One awkward tree through every way a configuration object is copied,
// stored, sent and encrypted: what comes back must be the same tree.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Types.h"

namespace {

// Nesting 10 deep, duplicate names, empty names and values, a value of every
// byte 0x00-0xFF, names of every byte 0x01-0xFF, and a leaf without value.
std::unique_ptr<KVX_ConfigObj> Fixture() {
  auto root = std::make_unique<KVX_ConfigObj>("fixture");
  // The names string drops byte 0 because a name is passed as a C string, which would end at it.
  // The value can keep it, since SetValueText is given a length of 256.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string names(all.begin() + 1, all.end());

  KVX_Field* field = nullptr;
  // This form of AddField creates the leaf without a value and hands back a pointer to it, so the
  // caller can fill it in, as here, or leave it bare, as with "no value" below.
  root->AddField("bytes", &field, 1, 0);
  field->SetValueText(all.data(), static_cast<uint32_t>(all.size()));
  root->AddField(names.c_str(), "name of every byte", 0);
  root->AddField("", "", 0);
  root->AddField("", "second empty name", 0);
  root->AddField("dup", "first", 0);
  root->AddField("dup", "second", 0);
  root->AddField("no value", &field, 1, 0);
  // Takes b = 1, 38, 75, 112, 149, 186 and 223, so seven one-byte names. As names starts at byte
  // 1, names[b - 1] is b itself: each value starts with its own name and runs on to 0xFF, 33 bytes
  // long for b = 223.
  for (int b = 1; b < 256; b += 37) {
    std::string name(1, static_cast<char>(b));
    root->AddField(name.c_str(), names.c_str() + b - 1, 0);
  }

  KVX_ConfigObj* node = root.get();
  // The root counts as depth 1, so this adds nine nested nodes, with an empty name at even depths
  // and "level" at odd ones. Only the node added first in each pass is descended into; the other
  // two stay empty.
  for (int depth = 2; depth <= 10; ++depth) {
    node = node->AddConfigObj(depth % 2 ? "level" : "");
    node->AddField("depth", depth, 0);
    node->AddField("dup", "x", 0);
    node->AddConfigObj("dup");  // a node after a leaf of the same name
    node->AddConfigObj("empty node");
  }
  return root;
}

std::string Encode(const KVX_ConfigObj& node) {
  std::string bytes;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a string.
  EXPECT_EQ(node.EncodeRecord(&bytes), 1);
  return bytes;
}

class ConfigObjRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/qv-configobj-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
  // gtest builds a new fixture object for each test, so a test may change tree_ without affecting
  // the others.
  std::unique_ptr<KVX_ConfigObj> tree_ = Fixture();
};

TEST_F(ConfigObjRoundTrip, FixtureIsWhatItClaims) {
  // The root itself, its 14 leaves (seven written out, seven from the loop), and five fields for
  // each of the nine levels: the node, "depth", and the leaf "dup", the node "dup" and "empty
  // node". That makes 60; a change to Fixture must be carried over here.
  EXPECT_EQ(tree_->GetTotalFieldCount(), 1u + 14u + 9u * 5u);
  EXPECT_EQ(Encode(*tree_).size(), tree_->GetRecordSize());
  // The writer's own bound stays an upper bound of the unescaped form.
  EXPECT_GT(tree_->GetDataSize(), 0u);
}

TEST_F(ConfigObjRoundTrip, Codec) {
  std::string bytes = Encode(*tree_);
  KVX_ConfigObj back("other");
  ASSERT_EQ(back.DecodeRecord(bytes.data(), bytes.size()), 1);
  // The record carries the node's name, so decoding replaces "other". Load behaves differently and
  // keeps the name the node had.
  EXPECT_STREQ(back.GetName(), "fixture");
  EXPECT_EQ(back.IsEqual(tree_.get()), 1);
  EXPECT_EQ(Encode(back), bytes);

  // The same bytes through the member pair, inside a larger buffer.
  std::string buffer(bytes.size() + 8, '#');
  // The record is written from offset 4, leaving four '#' bytes on either side. WriteRecord moves
  // pos to the end of the record, and ReadRecord must stop at the same place although more bytes
  // follow.
  uint64_t pos = 4;
  ASSERT_EQ(tree_->WriteRecord(buffer.data(), buffer.size(), &pos), 1);
  EXPECT_EQ(buffer.substr(4, bytes.size()), bytes);
  KVX_ConfigObj read("r");
  uint64_t at = 4;
  ASSERT_EQ(read.ReadRecord(buffer.data(), buffer.size(), &at, nullptr), 1);
  EXPECT_EQ(at, pos);
  EXPECT_EQ(read.IsEqual(tree_.get()), 1);
}

TEST_F(ConfigObjRoundTrip, SaveAndLoad) {
  std::string path = Path("tree.qvx");
  uint32_t error = 1;
  ASSERT_EQ(tree_->Save(path.c_str(), 1011, 9, &error), 1) << error;

  // Load keeps its own name and replaces its children in stored order.
  KVX_ConfigObj loaded("mine");
  loaded.AddField("old", "gone", 0);
  ASSERT_EQ(loaded.Load(path.c_str(), &error), 1) << error;
  EXPECT_STREQ(loaded.GetName(), "mine");
  // Load left the name "mine" while tree_ is called "fixture", so the rename has to come before
  // the comparison.
  ASSERT_EQ(loaded.SetName("fixture"), 1);
  EXPECT_EQ(loaded.IsEqual(tree_.get()), 1);
  // IsEqual cannot notice a wrong parent, since equal trees have different parents, so the links
  // are checked one by one.
  for (KVX_Field* child = loaded.GetHead(); child; child = child->GetNext()) {
    EXPECT_EQ(child->GetParent(), &loaded);
  }

  // Saving again over a sound file needs nothing kept aside.
  ASSERT_EQ(loaded.Save(path.c_str(), 1011, 9, &error), 1);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);

  // A missing file fails with its errno and leaves the node alone.
  KVX_ConfigObj untouched("u");
  // This leaf shows that a failed Load does not clear the node first: the count is still 1
  // afterwards.
  untouched.AddField("k", "v", 0);
  EXPECT_EQ(untouched.Load(Path("missing.qvx").c_str(), &error), 0);
  EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(untouched.GetFieldCount(), 1u);
}

TEST_F(ConfigObjRoundTrip, TreeThatCannotBeStoredLeavesTheFileWhole) {
  std::string path = Path("tree.qvx");
  uint32_t error = 0;
  ASSERT_EQ(tree_->Save(path.c_str(), 1011, 9, &error), 1);
  KVX_Field* big = nullptr;
  tree_->AddField("big", &big, 1, 0);
  // One byte over the limit. The oversized value is accepted in memory, and the refusal comes when
  // Save has to store it.
  std::string value(KVX_FIELD_MAX_VALUE + 1, 'v');
  big->SetValueText(value.data(), static_cast<uint32_t>(value.size()));
  EXPECT_EQ(tree_->Save(path.c_str(), 1011, 9, &error), 0);
  EXPECT_EQ(error, KVX_ERR_BAD_CONTENT);

  KVX_ConfigObj loaded("fixture");
  ASSERT_EQ(loaded.Load(path.c_str(), &error), 1);
  // "big" was added last, so the last index removes it and tree_ is again what the first Save
  // wrote. The file must still hold exactly that.
  tree_->DeleteFieldByIndex(tree_->GetFieldCount() - 1);
  EXPECT_EQ(loaded.IsEqual(tree_.get()), 1);
}

TEST_F(ConfigObjRoundTrip, EncryptAndDecrypt) {
  // Encrypts a copy, so that tree_ stays available as the plain reference.
  KVX_ConfigObj node(*tree_);
  ASSERT_EQ(node.Encrypt("key text", 0, 0), 1);
  // Encrypt replaces the 15 direct children, 14 leaves and one node, with a single leaf whose
  // value is the encrypted text.
  ASSERT_EQ(node.GetFieldCount(), 1u);
  EXPECT_STREQ(node.GetHead()->GetName(), "QVX-AES-GCM");
  std::string first = node.GetHead()->GetValue();

  // The encrypted node still travels and stores like any other.
  std::string bytes = Encode(node);
  // DecodeRecord also replaces the name "x" with the sender's. Decrypt depends on that, as it
  // refuses a node that was renamed after encryption.
  KVX_ConfigObj received("x");
  ASSERT_EQ(received.DecodeRecord(bytes.data(), bytes.size()), 1);
  ASSERT_EQ(received.Decrypt("key text", 0, 0), 1);
  EXPECT_EQ(received.IsEqual(tree_.get()), 1);

  ASSERT_EQ(node.Decrypt("key text", 0, 0), 1);
  EXPECT_EQ(node.IsEqual(tree_.get()), 1);
  for (KVX_Field* child = node.GetHead(); child; child = child->GetNext()) {
    EXPECT_EQ(child->GetParent(), &node);
  }
  ASSERT_EQ(node.Encrypt("key text", 0, 0), 1);
  // The same content under the same key must give a different text each time, so the result may
  // not depend on those two alone.
  EXPECT_NE(std::string(node.GetHead()->GetValue()), first);
}

TEST_F(ConfigObjRoundTrip, RefusedDecryptLeavesTheNodeUnchanged) {
  KVX_ConfigObj sealed(*tree_);
  ASSERT_EQ(sealed.Encrypt("right", 0, 0), 1);
  const std::string hex = sealed.GetHead()->GetValue();

  struct Case {
    const char* label;
    const char* key;
    void (*change)(KVX_ConfigObj*);
  } cases[] = {
      {"wrong key", "wrong", nullptr},
      {"null key", nullptr, nullptr},
      {"empty key", "", nullptr},
      {"changed hex digit",
       "right",
       [](KVX_ConfigObj* n) {
         std::string v = n->GetHead()->GetValue();
         // Picks '1' when the digit is already '0', so the text always changes yet remains valid
         // hex and keeps its length.
         v[30] = v[30] == '0' ? '1' : '0';
         n->GetHead()->SetValueText(v.data(), static_cast<uint32_t>(v.size()));
       }},
      {"other node name", "right", [](KVX_ConfigObj* n) { n->SetName("renamed"); }},
      {"second leaf", "right", [](KVX_ConfigObj* n) { n->AddField("more", "", 0); }},
      {"leaf renamed", "right", [](KVX_ConfigObj* n) { n->GetHead()->SetName("QVX-AES-GCM2"); }},
      {"no leaf", "right", [](KVX_ConfigObj* n) { n->Clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_ConfigObj node(sealed);
    if (c.change) c.change(&node);
    // Taken after the change, so the comparison is with the node as Decrypt received it and not
    // with the sealed original.
    KVX_ConfigObj before(node);
    EXPECT_EQ(node.Decrypt(c.key, 0, 0), 0);
    EXPECT_EQ(node.IsEqual(&before), 1);
  }

  // Content whose encrypted text would exceed a value is refused, untouched.
  KVX_ConfigObj large("large");
  // Adds leaves until their values together pass the limit. With a limit of 900, i would run from
  // 0 to 3 and give 1200 bytes, so the content is too big even before encryption adds to it.
  for (uint64_t i = 0; i * 300 <= KVX_FIELD_MAX_VALUE; ++i) large.AddField("f", std::string(300, 'x').c_str(), 0);
  KVX_ConfigObj copy(large);
  EXPECT_EQ(large.Encrypt("k", 0, 0), 0);
  EXPECT_EQ(large.IsEqual(&copy), 1);
  EXPECT_EQ(large.Encrypt(nullptr, 0, 0), 0);
}

TEST_F(ConfigObjRoundTrip, CopiesAreDeepAndOutliveTheirSource) {
  // Uses its own tree, because this one is destroyed halfway and tree_ must survive as the
  // reference.
  auto source = Fixture();
  KVX_ConfigObj constructed(*source);
  KVX_ConfigObj assigned("a");
  assigned.AddField("old", "", 0);
  assigned = *source;
  KVX_ConfigObj copied("c");
  ASSERT_EQ(copied.CopyFrom(source.get()), 1);
  std::unique_ptr<KVX_Field> cloned(source->Clone());
  ASSERT_NE(cloned, nullptr);

  // A removed child stays alive after its tree is gone.
  KVX_Field* removed = nullptr;
  // The pointer is fetched before the removal because RemoveField returns only a status. From then
  // on the caller owns the leaf, and the unique_ptr below frees it.
  ASSERT_EQ(source->GetFieldByName("bytes", &removed), 1);
  ASSERT_EQ(source->RemoveField("bytes"), 1);
  source.reset();
  std::unique_ptr<KVX_Field> owned(removed);
  EXPECT_EQ(owned->GetValueLength(), 256u);

  const KVX_Field* copies[] = {&constructed, &assigned, &copied, cloned.get()};
  for (const KVX_Field* copy : copies) {
    EXPECT_EQ(copy->IsEqual(tree_.get()), 1);
    EXPECT_EQ(copy->GetParent(), nullptr);
  }
  EXPECT_EQ(Encode(constructed), Encode(*tree_));

  // Copying a node's own descendant into it keeps that subtree whole.
  KVX_Field* last = nullptr;
  ASSERT_EQ(constructed.GetFieldByIndex(constructed.GetFieldCount() - 1, &last), 1);
  ASSERT_EQ(last->GetType(), KVX_FIELD_TYPE_NODE);
  auto* sub = static_cast<KVX_ConfigObj*>(last);
  // Copied beforehand, because CopyFrom replaces the children of constructed, and sub is one of
  // them. Do not use sub after that call.
  KVX_ConfigObj expected(*sub);
  ASSERT_EQ(constructed.CopyFrom(sub), 1);
  EXPECT_EQ(constructed.IsEqual(&expected), 1);
}

}  // namespace
