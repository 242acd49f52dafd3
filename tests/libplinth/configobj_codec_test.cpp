// Byte-level behaviour of the configuration-object codec: the leaf record,
// the node record, escaping, limits and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"

namespace {

// '|' stands for the separator byte 0x01 so records stay readable.
std::string R(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '|') c = '\x01';
  }
  return out;
}

// Sizes the buffer with GetRecordSize and then writes, so a mismatch between the two shows as a
// failed write or as a position short of the end.
std::string WriteOf(const KVX_Field& field) {
  std::string out(field.GetRecordSize(), '\0');
  uint64_t pos = 0;
  EXPECT_EQ(field.WriteRecord(out.data(), out.size(), &pos), 1);
  EXPECT_EQ(pos, out.size());
  return out;
}

// Built from the length, since a value may hold 0x00 bytes that a plain C string would stop at.
std::string Value(const KVX_Field& field) {
  return std::string(field.GetValue(), field.GetValueLength());
}

TEST(ConfigObjCodec, EmptyNodeCountsAndSize) {
  KVX_ConfigObj node("node");
  EXPECT_EQ(node.GetFieldCount(), 0u);
  EXPECT_EQ(node.GetTotalFieldCount(), 1u);
  // The data size is not the record length: this node's record has 9 bytes, while its data size is
  // 17.
  EXPECT_EQ(node.GetDataSize(), 4u + 13u);
  EXPECT_EQ(WriteOf(node), R("2|node|0|"));
}

// 0x00, 0x01 and 0x02 are written as 0x02 followed by the digit 0, 1 or 2, so a separator inside a
// text can't end it. The split literals keep a hex escape from taking in the digit after it.
TEST(ConfigObjCodec, LeafRecordBytes) {
  struct Case {
    const char* label;
    std::string name;
    std::string value;
    std::string record;
  } cases[] = {
      {"plain", "a", "bc", R("1|a|bc|")},
      {"empty name and value", "", "", R("1|||")},
      {"separator in name", std::string("a\x01" "b"), "", std::string("1\x01" "a\x02" "1b\x01\x01")},
      {"all three escaped bytes",
       std::string("\x02", 1), std::string("\x00\x01\x02", 3),
       std::string("1\x01\x02" "2\x01\x02" "0\x02" "1\x02" "2\x01")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_Field field(c.name.c_str());
    ASSERT_EQ(field.SetValueText(c.value.data(), static_cast<uint32_t>(c.value.size())), 1);
    EXPECT_EQ(WriteOf(field), c.record);

    KVX_Field back("old");
    uint64_t pos = 0;
    ASSERT_EQ(back.ReadRecord(c.record.data(), c.record.size(), &pos, nullptr), 1);
    EXPECT_EQ(pos, c.record.size());
    EXPECT_EQ(std::string(back.GetName()), c.name);
    EXPECT_EQ(Value(back), c.value);
  }
  KVX_Field ab("a");
  ab.SetValueText("bc", 2);
  EXPECT_EQ(ab.GetDataSize(), 12u);
}

// A raw 0x00 is refused in names and values; its escaped form is accepted in values but not in
// names. Literals with a 0x00 inside need the explicit length, or the string would be cut there.
TEST(ConfigObjCodec, LeafRecordReading) {
  const std::string name10240(10240, 'n');
  const std::string longestValue(KVX_FIELD_MAX_VALUE, 'v');
  struct Case {
    const char* label;
    std::string input;
    bool accepted;
    // Counted from the start of input, without the prefix. For "1|a|bc|||1" it is 9: seven bytes
    // of record and two extra separators, stopping before the next type byte.
    uint64_t end;  // position after a read
    std::string name;
    std::string value;
  } cases[] = {
      {"trailing separators skipped", R("1|a|bc|||1"), true, 9, "a", "bc"},
      {"any byte after the type", "1xa" + R("|bc|"), true, 7, "a", "bc"},
      {"escaped 0x00 in a value", R("1|a|") + std::string("x\x02" "0y\x01", 5), true, 9, "a",
       std::string("x\0y", 3)},
      {"longest name", R("1|") + name10240 + R("||"), true, 10244, name10240, ""},
      {"longest value", R("1|a|") + longestValue + R("|"), true, KVX_FIELD_MAX_VALUE + 5, "a", longestValue},
      {"node type", R("2|a|bc|"), false, 0, "", ""},
      {"unknown type", R("3|a|bc|"), false, 0, "", ""},
      {"name meets 0x00", std::string("1\x01" "a\0b\x01" "c\x01", 8), false, 0, "", ""},
      {"value meets 0x00", std::string("1\x01" "a\x01" "b\0\x01", 7), false, 0, "", ""},
      {"escaped 0x00 in a name", std::string("1\x01" "a\x02" "0\x01\x01"), false, 0, "", ""},
      {"unknown escape", std::string("1\x01" "a\x02" "x\x01\x01"), false, 0, "", ""},
      {"escape at the end", std::string("1\x01" "a\x02"), false, 0, "", ""},
      {"name too long", R("1|") + name10240 + R("x||"), false, 0, "", ""},
      {"value too long", R("1|a|") + longestValue + R("v|"), false, 0, "", ""},
      {"no value separator", R("1|a|bc"), false, 0, "", ""},
      {"no name separator", R("1|abc"), false, 0, "", ""},
      {"type only", "1", false, 0, "", ""},
      {"empty", "", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_Field field("old");
    field.SetValueText("kept", 4);
    // Read behind a prefix, so a refused read shows the position untouched.
    std::string buffer = "##" + c.input;
    uint64_t pos = 2;
    int result = field.ReadRecord(buffer.data(), buffer.size(), &pos, nullptr);
    EXPECT_EQ(result, c.accepted ? 1 : 0);
    if (c.accepted) {
      EXPECT_EQ(pos, 2 + c.end);
      EXPECT_EQ(std::string(field.GetName()), c.name);
      EXPECT_EQ(Value(field), c.value);
    } else {
      // A refusal keeps position, name and value together, so a failed read leaves no half-changed
      // field.
      EXPECT_EQ(pos, 2u);
      EXPECT_STREQ(field.GetName(), "old");
      EXPECT_EQ(Value(field), "kept");
    }
  }
}

// The limits count escaped bytes. A name of 5120 bytes 0x01 becomes 10240, exactly the limit, and
// the extra n makes 10241. A value of 0x00 bytes, one more than half the maximum, doubles past its
// limit in the same way.
TEST(ConfigObjCodec, WriterRefusesWhatCannotBeReadBack) {
  struct Case {
    const char* label;
    std::string name;
    std::string value;
    bool accepted;
  } cases[] = {
      {"longest name", std::string(10240, 'n'), "", true},
      {"name too long", std::string(10241, 'n'), "", false},
      {"escapes push a name over", std::string(5120, '\x01') + "n", "", false},
      {"longest value", "a", std::string(KVX_FIELD_MAX_VALUE, 'v'), true},
      {"value too long", "a", std::string(KVX_FIELD_MAX_VALUE + 1, 'v'), false},
      {"escapes push a value over", "a", std::string(KVX_FIELD_MAX_VALUE / 2 + 1, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_Field field(c.name.c_str());
    field.SetValueText(c.value.data(), static_cast<uint32_t>(c.value.size()));
    // Escaping at most doubles a text, and the 16 covers the 4 fixed bytes and the start offset of
    // 3, so a refusal here can't be for lack of room.
    std::vector<char> buffer(2 * (c.name.size() + c.value.size()) + 16);
    uint64_t pos = 3;
    EXPECT_EQ(field.WriteRecord(buffer.data(), buffer.size(), &pos), c.accepted ? 1 : 0);
    EXPECT_EQ(pos, c.accepted ? 3 + field.GetRecordSize() : 3u);
  }

  // No room: the exact size fits, one byte less does not.
  KVX_ConfigObj node("n");
  node.AddField("a", "bc", 0);
  std::string bytes(node.GetRecordSize(), '\0');
  uint64_t pos = 0;
  // The record is 13 bytes; with 12 the write fails and the position stays where it was.
  EXPECT_EQ(node.WriteRecord(bytes.data(), bytes.size() - 1, &pos), 0);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(node.WriteRecord(bytes.data(), bytes.size(), &pos), 1);
  EXPECT_EQ(bytes, R("2|n|1|1|a|bc|"));
}

// A chain of depth nodes, the innermost empty.
std::string Chain(int depth) {
  std::string out;
  // The innermost node is added after the loop, so Chain(3) is "2|n|1|2|n|1|2|n|0|".
  for (int i = 1; i < depth; ++i) out += R("2|n|1|");
  return out + R("2|n|0|");
}

// The smallest child is an empty leaf of 4 bytes. A count of 3 followed by 8 bytes is therefore
// impossible, as only two would fit. The case with fewer children has filler at its end, so 9
// bytes follow a count of 2, and there the second child fails on its type byte 9.
TEST(ConfigObjCodec, NodeRecordReading) {
  struct Case {
    const char* label;
    std::string input;
    bool accepted;
  } cases[] = {
      {"nested leaf", R("2|r|2|1|a|b|2|s|1|1|c|d|"), true},
      {"nesting 64", Chain(64), true},
      {"nesting 65", Chain(65), false},
      {"count beyond the input", R("2|r|5|1|||"), false},
      {"count larger than the input could hold", R("2|r|3|1|||1|||"), false},
      {"count of ten digits", R("2|r|0000000001|1|||"), false},
      {"count missing", R("2|r||"), false},
      {"count not decimal", R("2|r|1x|1|||"), false},
      {"fewer children than counted", R("2|r|2|1|a||") + "9999", false},
      {"child of unknown type", R("2|r|1|3|a|b|"), false},
      {"leaf where a node is expected", R("1|a|b|"), false},
      {"node name meets 0x00", std::string("2\x01r\0\x01" "0\x01", 6), false},
      {"escaped 0x00 in a node name", std::string("2\x01\x02" "0\x01" "0\x01"), false},
      {"node name too long", R("2|") + std::string(10241, 'n') + R("|0|"), false},
      {"bytes after the root", R("2|r|0|") + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_ConfigObj node("old");
    // This child must still be there after a refused decode, also when the record breaks off part
    // way through its children.
    node.AddField("kept", "1", 0);
    int result = node.DecodeRecord(c.input.data(), c.input.size());
    EXPECT_EQ(result, c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_STREQ(node.GetName(), "old");
      ASSERT_EQ(node.GetFieldCount(), 1u);
      EXPECT_STREQ(node.GetHead()->GetName(), "kept");
    }
  }
}

// A root of count empty leaves.
std::string EmptyLeaves(uint64_t count) {
  std::string out = R("2|r|") + std::to_string(count) + R("|");
  const std::string leaf = R("1|||");
  out.reserve(out.size() + leaf.size() * count);
  for (uint64_t i = 0; i < count; ++i) out += leaf;
  return out;
}

// Fields are counted over the whole record, the root included, and a record
// over the cap is refused when a node announces the children that pass it,
// before they are made.
TEST(ConfigObjCodec, RecordsOfTooManyFieldsAreRefused) {
  // The nested input has 9 fields: the root, two nodes and six leaves. With a cap of 8 the
  // announced total goes 1, 3, 6 and then 9 when b announces its three leaves, which is where it
  // is refused.
  struct Case {
    const char* label;
    std::string input;
    uint64_t maxFields;
    bool accepted;
  } cases[] = {
      {"flat, at the cap", EmptyLeaves(9), 10, true},
      {"flat, one over", EmptyLeaves(10), 10, false},
      {"nested, at the cap", R("2|r|2|2|a|3|1|||1|||1|||2|b|3|1|||1|||1|||"), 9, true},
      {"nested, the last node passes it", R("2|r|2|2|a|3|1|||1|||1|||2|b|3|1|||1|||1|||"), 8, false},
      {"deep chain, at the cap", Chain(64), 64, true},
      {"deep chain, one over", Chain(64), 63, false},
      {"a root alone", R("2|r|0|"), 1, true},
      {"no field at all", R("2|r|0|"), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_ConfigObj node("old");
    EXPECT_EQ(node.DecodeRecord(c.input.data(), c.input.size(), c.maxFields), c.accepted ? 1 : 0);
    // The accepted rows sit exactly at the cap, so maxFields is also the expected total, and a new
    // accepted row must do the same. After a refusal just the node itself is counted.
    EXPECT_EQ(node.GetTotalFieldCount(), c.accepted ? c.maxFields : 1u);
  }

  // The codec's own cap: a message of millions of empty fields (4 bytes each
  // as a record, some 100 once made) is refused whole.
  const std::string flood = EmptyLeaves(KVX_FIELD_MAX_COUNT);
  // KVX_FIELD_MAX_COUNT leaves and the root make one field too many. Both ways of reading must
  // refuse it without a cap being passed in.
  KVX_ConfigObj node("old");
  EXPECT_EQ(node.DecodeRecord(flood.data(), flood.size()), 0);
  EXPECT_EQ(node.GetFieldCount(), 0u);
  uint64_t pos = 0;
  EXPECT_EQ(node.ReadRecord(flood.data(), flood.size(), &pos, nullptr), 0);
  EXPECT_EQ(pos, 0u);
}

// Unlike DecodeRecord, ReadRecord accepts bytes after the root and leaves the position at the
// first of them. Passing a parent sets the node's parent pointer but does not add the node to the
// parent's children.
TEST(ConfigObjCodec, ReadRecordStopsAfterTheRootAndKeepsTheParentsChildren) {
  KVX_ConfigObj parent("p");
  parent.AddField("x", "1", 0);
  std::string input = R("2|r|1|1|a|b|") + "tail";
  KVX_ConfigObj node("old", &parent);
  uint64_t pos = 0;
  ASSERT_EQ(node.ReadRecord(input.data(), input.size(), &pos, &parent), 1);
  EXPECT_EQ(pos, input.size() - 4);
  EXPECT_STREQ(node.GetName(), "r");
  EXPECT_EQ(node.GetParent(), &parent);
  EXPECT_EQ(parent.GetFieldCount(), 1u);

  // A refused record leaves node and position alone.
  std::string bad = R("2|r|2|1|a|b|");
  pos = 0;
  // The count says 2 but one leaf follows. The field count of 1 checked below is left from the
  // good read before.
  EXPECT_EQ(node.ReadRecord(bad.data(), bad.size(), &pos, &parent), 0);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(node.GetFieldCount(), 1u);
}

TEST(ConfigObjCodec, WriterRefusesNestingDeeperThanTheReaderTakes) {
  KVX_ConfigObj root("n");
  KVX_ConfigObj* node = &root;
  // The root is level 1, so starting at 2 makes the last node level 64.
  for (int depth = 2; depth <= 64; ++depth) node = node->AddConfigObj("n");
  std::string bytes;
  ASSERT_EQ(root.EncodeRecord(&bytes), 1);
  EXPECT_EQ(bytes, Chain(64));
  node->AddConfigObj("n");
  // A tree nested too deep to be written has a record size of 0.
  EXPECT_EQ(root.GetRecordSize(), 0u);
  EXPECT_EQ(root.EncodeRecord(&bytes), 0);
}

// A stream with nesting, escapes, empty texts and duplicate names.
KVX_ConfigObj* SampleTree() {
  // The caller owns the tree and has to delete it.
  auto* root = new KVX_ConfigObj("root");
  root->AddField("a", "bc", 0);
  root->AddField("", "", 0);
  KVX_ConfigObj* sub = root->AddConfigObj("s\x01ub");
  sub->AddField("n", 42, 0);
  KVX_Field* raw = nullptr;
  sub->AddField("raw", &raw, 1, 0);
  raw->SetValueText("\x00\x01\x02\xff", 4);
  sub->AddConfigObj("empty");
  root->AddField("a", "again", 0);
  return root;
}

TEST(ConfigObjCodec, EveryTruncationIsRefused) {
  std::unique_ptr<KVX_ConfigObj> tree(SampleTree());
  std::string bytes;
  ASSERT_EQ(tree->EncodeRecord(&bytes), 1);
  for (size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(length);
    KVX_ConfigObj node("old");
    EXPECT_EQ(node.DecodeRecord(bytes.data(), length), 0);
    EXPECT_EQ(node.GetFieldCount(), 0u);
    EXPECT_STREQ(node.GetName(), "old");
  }
  // The uncut bytes must decode, otherwise the loop would also pass for bytes that were bad from
  // the start.
  KVX_ConfigObj node("old");
  ASSERT_EQ(node.DecodeRecord(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(node.IsEqual(tree.get()), 1);
}

// A changed byte may still give a valid record, such as a 9 inside a name, so a refusal isn't
// demanded. What the reader accepts has to be something the writer can encode again, which ties
// the limits and escapes of both sides together.
TEST(ConfigObjCodec, ChangedBytesAreRefusedOrReadBackConsistently) {
  std::unique_ptr<KVX_ConfigObj> tree(SampleTree());
  std::string bytes;
  ASSERT_EQ(tree->EncodeRecord(&bytes), 1);
  const char replacements[] = {'\0', '\x01', '\x02', '0', '1', '2', '9', '\xff'};
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (char r : replacements) {
      std::string changed = bytes;
      changed[at] = r;
      KVX_ConfigObj node;
      if (!node.DecodeRecord(changed.data(), changed.size())) continue;
      // Whatever is accepted writes and reads back to the same tree.
      SCOPED_TRACE(at);
      std::string again;
      ASSERT_EQ(node.EncodeRecord(&again), 1);
      KVX_ConfigObj back;
      ASSERT_EQ(back.DecodeRecord(again.data(), again.size()), 1);
      EXPECT_EQ(back.IsEqual(&node), 1);
    }
  }
}

}  // namespace
