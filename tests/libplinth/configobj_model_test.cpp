// Building, searching, ordering and typed access of configuration objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_ConfigObj.h"
#include "libplinth/KVX_Field.h"
#include "libplinth/KVX_FieldList.h"
#include "libplinth/KVX_Report.h"

namespace {

// Collects reported texts while alive.
class ReportCapture {
 public:
  ReportCapture() { KVX_SetErrorCallback(&Collect, this); }
  // Sets no callback instead of bringing back an earlier one, so two captures must not be alive at
  // once.
  ~ReportCapture() { KVX_SetErrorCallback(nullptr, nullptr); }
  // A substring is enough, so a test can look for a form's number alone, such as "(15)".
  bool Saw(const std::string& text) const {
    for (const std::string& m : messages) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> messages;

 private:
  // The pointer registered with the callback comes back as context, which is how this static
  // function reaches its object. The text is copied into messages, so it can be read after the
  // call.
  static int Collect(tagKVX_ERROR_DESCR* message, void* context) {
    static_cast<ReportCapture*>(context)->messages.push_back(message->text);
    return 1;
  }
};

std::string Names(const KVX_ConfigObj& node) {
  std::string out;
  for (KVX_Field* f = node.GetHead(); f; f = f->GetNext()) {
    if (!out.empty()) out += ' ';
    out += f->GetName();
  }
  return out;
}

// Walks both directions so a broken back link shows.
std::string NamesBackwards(KVX_ConfigObj& node) {
  KVX_Field* tail = node.GetHead();
  while (tail && tail->GetNext()) tail = tail->GetNext();
  std::string out;
  // Each name goes in front of the text so far, so the result is in head-to-tail order and can be
  // compared with the same string as that of Names.
  for (KVX_Field* f = tail; f; f = f->GetPrev()) {
    if (!out.empty()) out.insert(0, " ");
    out.insert(0, f->GetName());
  }
  return out;
}

// The last two arguments are the place, 1 for the tail and 0 for the head, and the duplicate
// check. Without the check a name may occur twice, and GetFieldByName then finds the one nearer
// the head.
TEST(ConfigObjModel, DuplicateCheckOfNamedAdd) {
  ReportCapture reports;
  KVX_ConfigObj node("n");
  KVX_Field* first = nullptr;
  KVX_Field* second = nullptr;
  ASSERT_EQ(node.AddField("x", &first, 1, 1), 1);
  EXPECT_EQ(node.AddField("x", &second, 1, 1), 0);
  EXPECT_TRUE(reports.Saw("KVX_ConfigObj::AddField(15): Duplicate field name - x"));
  EXPECT_EQ(node.GetFieldCount(), 1u);

  ASSERT_EQ(node.AddField("x", &second, 1, 0), 1);
  EXPECT_EQ(node.GetFieldCount(), 2u);
  KVX_Field* found = nullptr;
  ASSERT_EQ(node.GetFieldByName("x", &found), 1);
  EXPECT_EQ(found, first);

  // At the head when atTail is 0.
  KVX_Field* head = nullptr;
  ASSERT_EQ(node.AddField("h", &head, 0, 0), 1);
  EXPECT_EQ(node.GetHead(), head);
  EXPECT_EQ(head->GetParent(), &node);

  // A null name is refused always, an empty one only with the check.
  EXPECT_EQ(node.AddField(nullptr, &found, 1, 0), 0);
  EXPECT_EQ(node.AddField("", &found, 1, 1), 0);
  EXPECT_TRUE(reports.Saw("KVX_ConfigObj::AddField: Invalid field name."));
  EXPECT_EQ(node.AddField("", &found, 1, 0), 1);
  EXPECT_EQ(node.GetFieldCount(), 4u);
}

// A refused add leaves the field with its caller, so dup stays in its unique_ptr through three
// refusals and is released only for the call that has to succeed. The three checked forms differ
// in the number they report: 13, 14 and 12.
TEST(ConfigObjModel, LinkingExistingFields) {
  ReportCapture reports;
  KVX_ConfigObj node("n");
  node.AddField("a", "1", 0);

  // Checked link forms report their own texts.
  auto dup = std::make_unique<KVX_Field>("a");
  EXPECT_EQ(node.AddField(dup.get(), 1), 0);
  EXPECT_TRUE(reports.Saw("KVX_ConfigObj::AddField(13): Duplicate field name - a"));
  EXPECT_EQ(node.AddField(dup.get(), 1, 1), 0);
  EXPECT_TRUE(reports.Saw("KVX_ConfigObj::AddField(14): Duplicate field name - a"));
  EXPECT_EQ(node.AddField("a", dup.get(), 1), 0);
  EXPECT_TRUE(reports.Saw("KVX_ConfigObj::AddField(12): Duplicate field name - a"));

  // Renamed on link; a null name keeps the field's own.
  ASSERT_EQ(node.AddField("b", dup.release(), 1), 1);
  auto own = std::make_unique<KVX_Field>("own");
  ASSERT_EQ(node.AddField(nullptr, own.release(), 1), 1);
  EXPECT_EQ(Names(node), "a b own");
  KVX_Field* b = nullptr;
  ASSERT_EQ(node.GetFieldByName("b", &b), 1);
  EXPECT_EQ(b->GetParent(), &node);
  EXPECT_EQ(b->GetNameBufferLength(), 3u);

  // setParent 0 links without taking the field as a child of this node.
  KVX_ConfigObj other("other");
  // The field already has other as its parent, and with setParent 0 that stays so, although it is
  // linked into node's list and counted there.
  auto loose = std::make_unique<KVX_Field>("loose", &other);
  KVX_Field* raw = loose.release();
  ASSERT_EQ(node.AddField(raw, 0, 0), 1);
  EXPECT_EQ(raw->GetParent(), &other);

  // Nameless (invalid) fields are never linked.
  KVX_Field nameless(nullptr);
  EXPECT_EQ(nameless.IsValid(), 0);
  EXPECT_EQ(node.AddField(&nameless), 0);
  EXPECT_EQ(node.AddField(nullptr), 0);
  EXPECT_EQ(node.GetFieldCount(), 4u);
}

// Moving a field that is already at that end of the list succeeds and changes nothing, while an
// unknown or null name gives 0. Positions count from 0, so delpos 1 removes b, and 3 is one past
// the end of a three-item list.
TEST(ConfigObjModel, ListOrdering) {
  struct Case {
    const char* op;
    const char* name;
    int result;
    const char* order;
  } cases[] = {
      {"up", "a", 1, "a b c"},       {"up", "b", 1, "b a c"},       {"up", "c", 1, "a c b"},
      {"down", "c", 1, "a b c"},     {"down", "a", 1, "b a c"},     {"down", "b", 1, "a c b"},
      {"head", "a", 1, "a b c"},     {"head", "c", 1, "c a b"},     {"tail", "c", 1, "a b c"},
      {"tail", "a", 1, "b c a"},     {"up", "zz", 0, "a b c"},      {"down", nullptr, 0, "a b c"},
      {"delete", "b", 1, "a c"},     {"delete", "a", 1, "b c"},     {"delete", "c", 1, "a b"},
      {"delete", "q", 0, "a b c"},   {"delhead", "", 1, "b c"},     {"deltail", "", 1, "a b"},
      {"delpos", "1", 1, "a c"},     {"delpos", "3", 0, "a b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + (c.name ? c.name : "(null)"));
    KVX_ConfigObj node("n");
    for (const char* name : {"a", "b", "c"}) node.AddField(name, "", 0);
    KVX_FieldList* list = node.GetFieldList();
    std::string op = c.op;
    // The last branch takes whatever is left, so a new operation needs its own branch, or its name
    // would be read as a position to delete.
    int result = op == "up"        ? list->MoveItemUp(c.name)
                 : op == "down"    ? list->MoveItemDown(c.name)
                 : op == "head"    ? list->MoveItemToHead(c.name)
                 : op == "tail"    ? list->MoveItemToTail(c.name)
                 : op == "delete"  ? list->DeleteItem(c.name)
                 : op == "delhead" ? list->DeleteHeadItem()
                 : op == "deltail" ? list->DeleteTailItem()
                                   : list->DeleteItemByPos(static_cast<uint32_t>(atoi(c.name)));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Names(node), c.order);
    // A move has to mend both link directions; the backward walk catches a previous link that
    // still points to the old neighbour.
    EXPECT_EQ(NamesBackwards(node), c.order);
    // Works only for one-letter names with a space between them: "a b c" has 5 characters, and (5
    // + 1) / 2 = 3.
    EXPECT_EQ(list->Count(), static_cast<uint32_t>((strlen(c.order) + 1) / 2));
  }

  KVX_FieldList empty;
  KVX_Field* out = reinterpret_cast<KVX_Field*>(1);
  EXPECT_EQ(empty.GetHeadItem(&out), 0);
  EXPECT_EQ(empty.DeleteHeadItem(), 0);
  EXPECT_EQ(empty.DeleteTailItem(), 0);
  EXPECT_EQ(empty.GetNameByPos(0), nullptr);
  EXPECT_EQ(empty.IsItemValid(""), 0);
}

TEST(ConfigObjModel, LookupsByNamePositionAndId) {
  KVX_ConfigObj node("n");
  node.AddField("07", "zero seven", 0);
  node.AddField("7", "seven", 0);
  // This leaf comes before a node of the same name and hides it: the node lookups below look at
  // the first match and refuse it for its type.
  node.AddField("sub", "a leaf first", 0);
  node.AddConfigObj("sub");
  node.AddConfigObj("only");

  KVX_Field* field = nullptr;
  // The id is matched as decimal text and not as a number, so 7 passes over the earlier "07".
  ASSERT_EQ(node.GetFieldById(7, &field), 1);
  EXPECT_STREQ(field->GetValue(), "seven");
  // A failed lookup also sets the output to null, so the pointer from the hit before isn't left
  // behind.
  EXPECT_EQ(node.GetFieldById(70, &field), 0);
  EXPECT_EQ(field, nullptr);

  ASSERT_EQ(node.GetFieldByIndex(1, &field), 1);
  EXPECT_STREQ(field->GetName(), "7");
  EXPECT_EQ(node.GetFieldByIndex(5, &field), 0);
  EXPECT_STREQ(node.GetFieldList()->GetNameByPos(4), "only");
  EXPECT_EQ(node.GetFieldList()->GetNameByPos(5), nullptr);

  // A node is found only when the first child of that name is one.
  KVX_ConfigObj* sub = nullptr;
  EXPECT_EQ(node.GetField("sub", &sub), 0);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(node.GetConfigObj("sub", &sub), 0);
  EXPECT_EQ(node.GetConfigObj("only", &sub), 1);
  EXPECT_STREQ(sub->GetName(), "only");
  EXPECT_EQ(node.GetField("7", &sub), 0);
  EXPECT_EQ(node.GetConfigObj(nullptr, &sub), 0);

  EXPECT_EQ(node.IsFieldExists("7"), 1);
  EXPECT_EQ(node.IsFieldExists("8"), 0);
  EXPECT_EQ(node.IsFieldExists(nullptr), 0);

  // Leaves answer lookups with nothing.
  EXPECT_EQ(field = node.GetHead(), node.GetHead());
  EXPECT_EQ(field->GetFieldCount(), 0u);
  EXPECT_EQ(field->GetFieldByName("x", &field), 0);
  EXPECT_EQ(field, nullptr);

  EXPECT_EQ(node.DeleteFieldByIndex(0), 1);
  // Four children are left after the first deletion, so index 4 is now out of range.
  EXPECT_EQ(node.DeleteFieldByIndex(4), 0);
  EXPECT_EQ(Names(node), "7 sub sub only");
  EXPECT_EQ(node.GetTotalFieldCount(), 5u);
}

TEST(ConfigObjModel, FullNameAndClone) {
  KVX_ConfigObj a("a");
  KVX_ConfigObj* b = a.AddConfigObj("b");
  KVX_Field* x = nullptr;
  b->AddField("x", &x, 1, 0);

  char buffer[64] = "";
  // The buffer must already hold a terminated string, since the path is appended to it.
  x->GetFullName(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "a/b/x");
  x->GetFullName(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "a/b/xa/b/x");  // appends to what is there
  char small[4] = "";
  x->GetFullName(small, sizeof(small));
  // There is room for three characters and the terminator, so "a/b/x" is cut to "a/b".
  EXPECT_STREQ(small, "a/b");

  // The copy has no value because x was never given one. It has no parent either, and the caller
  // deletes it.
  std::unique_ptr<KVX_Field> clone(x->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(clone->GetName(), "x");
  EXPECT_EQ(clone->GetType(), KVX_FIELD_TYPE_LEAF);
  EXPECT_EQ(clone->HasValue(), 0);
  EXPECT_EQ(clone->GetValueBufferLength(), 0u);
  EXPECT_EQ(clone->GetParent(), nullptr);

  // A node's clone is a deep copy, never a bare leaf.
  std::unique_ptr<KVX_Field> tree(a.Clone());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetType(), KVX_FIELD_TYPE_NODE);
  EXPECT_EQ(tree->GetTotalFieldCount(), 3u);
  EXPECT_EQ(tree->IsEqual(&a), 1);

  // A leaf does not take a node's content.
  KVX_Field leaf("leaf");
  EXPECT_EQ(leaf.CopyFrom(&a), 0);
  EXPECT_EQ(leaf.GetType(), KVX_FIELD_TYPE_LEAF);
  EXPECT_EQ(a.CopyFrom(&leaf), 0);
}

// Each row changes the right-hand tree and expects the report for that difference. A changed order
// shows up as a name difference because children are compared position by position: after a moves
// to the tail, the left a meets z.
TEST(ConfigObjModel, IsEqualFindsEachDifference) {
  struct Case {
    const char* label;
    void (*change)(KVX_ConfigObj*);
    const char* report;
  } cases[] = {
      {"name", [](KVX_ConfigObj* n) { n->GetHead()->SetName("A"); }, "Different field name"},
      {"value", [](KVX_ConfigObj* n) { n->GetHead()->SetValueText("x", 1); }, "Different field value"},
      {"value past a 0x00",
       [](KVX_ConfigObj* n) { n->GetHead()->GetNext()->SetValueText("\0y", 2); }, "Different field value"},
      {"value length", [](KVX_ConfigObj* n) { n->GetHead()->GetNext()->SetValueText("\0x\0", 3); },
       "Different value length"},
      {"leaf for node",
       [](KVX_ConfigObj* n) {
         KVX_ConfigObj* s = nullptr;
         n->GetConfigObj("s", &s);
         // RemoveField hands the node to the caller, so it must be deleted here. s was the last
         // child, so the new leaf takes the same place and the comparison meets it there.
         n->RemoveField("s");
         delete s;
         n->AddField("s", "", 0);
       },
       "Different field type"},
      {"child count", [](KVX_ConfigObj* n) { n->AddField("extra", "", 0); }, "Different field count"},
      {"order",
       [](KVX_ConfigObj* n) { n->GetFieldList()->MoveItemToTail("a"); }, "Different field name"},
  };
  // The rows rely on this order: a is the head, z comes next and s is last. The value of z starts
  // with 0x00, so a comparison that stopped there would miss a change behind it.
  auto build = [](KVX_ConfigObj* n) {
    n->AddField("a", "1", 0);
    KVX_Field* z = nullptr;
    n->AddField("z", &z, 1, 0);
    z->SetValueText("\0x", 2);
    n->AddConfigObj("s")->AddField("deep", "v", 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KVX_ConfigObj left("t"), right("t");
    build(&left);
    build(&right);
    ASSERT_EQ(left.IsEqual(&right), 1);
    c.change(&right);
    ReportCapture reports;
    EXPECT_EQ(left.IsEqual(&right), 0);
    EXPECT_TRUE(reports.Saw(c.report));
  }
  // No value and an empty value are alike: the stored form has one of them.
  KVX_Field none("f"), empty("f");
  empty.SetValueText("", 0);
  EXPECT_EQ(none.IsEqual(&empty), 1);
}

// A removed field loses its parent and its link to the next field, so it can outlive the node.
// Destroying the node first and then reading x shows that the removed tree's own children did not
// go with it.
TEST(ConfigObjModel, RemovedFieldStaysAliveAndIsTheCallersOwn) {
  auto node = std::make_unique<KVX_ConfigObj>("n");
  KVX_ConfigObj* sub = node->AddConfigObj("result");
  sub->AddField("x", "1", 0);
  node->AddField("after", "", 0);

  ASSERT_EQ(node->RemoveField("result"), 1);
  EXPECT_EQ(node->RemoveField("result"), 0);
  EXPECT_EQ(Names(*node), "after");
  EXPECT_EQ(sub->GetParent(), nullptr);
  EXPECT_EQ(sub->GetNext(), nullptr);
  node.reset();
  std::unique_ptr<KVX_ConfigObj> owned(sub);
  char value[8] = "";
  EXPECT_EQ(owned->GetField("x", value, sizeof(value)), 1);
  EXPECT_STREQ(value, "1");
}

// Numbers are stored as text, so the extremes show that the text carries enough digits: 0.1 and
// 5e-324, the smallest positive double, must come back exactly equal.
TEST(ConfigObjModel, TypedFieldsReadBackTheirValues) {
  KVX_ConfigObj node("n");
  ASSERT_EQ(node.AddField("int", std::numeric_limits<int>::min(), 0), 1);
  ASSERT_EQ(node.AddField("u16", static_cast<uint16_t>(65535), 0), 1);
  ASSERT_EQ(node.AddField("u32", static_cast<uint32_t>(4294967295u), 0), 1);
  ASSERT_EQ(node.AddField("u64", static_cast<uint64_t>(18446744073709551615ull), 0), 1);
  ASSERT_EQ(node.AddField("double", 0.1, 0), 1);
  ASSERT_EQ(node.AddField("tiny", 5e-324, 0), 1);
  ASSERT_EQ(node.AddField("text", "hello", 0), 1);
  ASSERT_EQ(node.AddField("null", static_cast<const char*>(nullptr), 0), 1);

  int i = 0;
  uint16_t s = 0;
  uint32_t u = 0;
  uint64_t w = 0;
  double d = 0;
  char text[16] = "";
  EXPECT_EQ(node.GetField("int", &i), 1);
  EXPECT_EQ(i, std::numeric_limits<int>::min());
  EXPECT_EQ(node.GetField("u16", &s), 1);
  EXPECT_EQ(s, 65535);
  EXPECT_EQ(node.GetField("u32", &u), 1);
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(node.GetField("u64", &w), 1);
  EXPECT_EQ(w, 18446744073709551615ull);
  EXPECT_EQ(node.GetField("double", &d), 1);
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(node.GetField("tiny", &d), 1);
  EXPECT_EQ(d, 5e-324);
  EXPECT_EQ(node.GetField("text", text, sizeof(text)), 1);
  EXPECT_STREQ(text, "hello");

  KVX_Field* null = nullptr;
  ASSERT_EQ(node.GetFieldByName("null", &null), 1);
  // A null text leaves the field without a value, yet reading it as text succeeds and gives an
  // empty string.
  EXPECT_EQ(null->HasValue(), 0);
  EXPECT_EQ(node.GetField("null", text, sizeof(text)), 1);
  EXPECT_STREQ(text, "");

  // The stored texts are plain decimals.
  node.GetFieldByName("int", &null);
  EXPECT_STREQ(null->GetValue(), "-2147483648");

  // With the check, typed adds refuse duplicates and empty names.
  ReportCapture reports;
  EXPECT_EQ(node.AddField("u32", 1u, 1), 0);
  EXPECT_TRUE(reports.Saw("(15)"));
  EXPECT_EQ(node.AddField("", "", 1), 0);
  // A null name is refused even with the check off, unlike an empty one.
  EXPECT_EQ(node.AddField(static_cast<const char*>(nullptr), 1, 0), 0);
  EXPECT_EQ(node.GetFieldCount(), 8u);
}

// Leading spaces and a sign are accepted, reading stops at the first character that doesn't fit,
// and text without digits gives 0 with success. Values out of range are refused. A minus sign is
// accepted for 32 and 64 unsigned bits, where -1 wraps to 4294967295 and 18446744073709551615,
// while 16 bits refuse it.
TEST(ConfigObjModel, NumberConversions) {
  enum Kind { INT, U16, U32, U64, DBL };
  struct Case {
    const char* text;
    Kind kind;
    int result;
    double expected;  // compared after conversion; ignored when refused
  } cases[] = {
      {"12abc", INT, 1, 12},          {"", INT, 1, 0},
      {"  -7", INT, 1, -7},           {"+5", INT, 1, 5},
      {"2147483647", INT, 1, 2147483647.0},
      {"2147483648", INT, 0, 0},      {"-2147483649", INT, 0, 0},
      {"65535", U16, 1, 65535},       {"65536", U16, 0, 0},
      {"-1", U16, 0, 0},              {"-1", U32, 1, 4294967295.0},
      {"4294967296", U32, 0, 0},      {"x", U32, 1, 0},
      {"-1", U64, 1, 18446744073709551615.0},
      {"18446744073709551616", U64, 0, 0},
      {"1e999", DBL, 0, 0},           {"-2.5e3", DBL, 1, -2500},
      {"+1.5", DBL, 1, 1.5},          {"abc", DBL, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KVX_ConfigObj node("n");
    node.AddField("v", c.text, 0);
    // No row expects 99, so finding it afterwards shows an untouched output.
    int i = 99;
    uint16_t s = 99;
    uint32_t u = 99;
    uint64_t w = 99;
    double d = 99;
    double got = 0;
    int result = 0;
    switch (c.kind) {
      case INT: result = node.GetField("v", &i); got = i; break;
      case U16: result = node.GetField("v", &s); got = s; break;
      case U32: result = node.GetField("v", &u); got = u; break;
      // A double can't hold 18446744073709551615; the expected value and this conversion both
      // round to 2 to the power 64, so they still compare equal.
      case U64: result = node.GetField("v", &w); got = static_cast<double>(w); break;
      case DBL: result = node.GetField("v", &d); got = d; break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(got, c.result ? c.expected : 99.0);  // refused leaves the output alone
  }
}

// A missing name and a node both give 0 and leave the number as it was; a text buffer is also kept
// when the name is missing.
TEST(ConfigObjModel, TypedReadsOfMissingOrNodeFieldsLeaveTheOutput) {
  KVX_ConfigObj node("n");
  node.AddConfigObj("sub");
  node.AddField("name", "a\xc3\xa9", 0);  // "aé"
  uint32_t u = 7;
  char text[8] = "keep";
  EXPECT_EQ(node.GetField("missing", &u), 0);
  EXPECT_EQ(node.GetField("sub", &u), 0);
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(node.GetField("missing", text, sizeof(text)), 0);
  EXPECT_STREQ(text, "keep");
  // A cut never splits a UTF-8 character.
  EXPECT_EQ(node.GetField("name", text, 3), 1);
  EXPECT_STREQ(text, "a");
  // The text has 3 bytes, so 4 is the first size that holds it with its terminator. Size 3 leaves
  // room for the a and half of the next character, which is dropped whole. The shortened read
  // still returns 1.
  EXPECT_EQ(node.GetField("name", text, 4), 1);
  EXPECT_STREQ(text, "a\xc3\xa9");
}

}  // namespace

// Name and value live in the field itself while short and in a block of
// their own once long: every move across that line, renames from the
// field's own texts, copies and the codec keep the texts whole.
TEST(ConfigObjModel, TextsOnBothSidesOfTheShortForm) {
  // Name and value lengths whose texts take 31, 32 and 33 bytes with their
  // terminators, and a long pair.
  const std::pair<size_t, size_t> sizes[] = {{13, 14}, {14, 14}, {14, 15}, {3, 90}, {70, 2}};
  for (const auto& size : sizes) {
    const std::string name(size.first, 'n');
    // The last byte needs escaping in a record, so the encoded value is one byte longer than the
    // stored one.
    const std::string value = std::string(size.second - 1, 'v') + '\x02';
    SCOPED_TRACE(std::to_string(size.first) + "+" + std::to_string(size.second));
    // Decoded nodes take their names from a node read aside: a short and a long one.
    KVX_ConfigObj node(size.first % 2 ? "Node" : "Node with a name long enough to be kept apart");
    ASSERT_EQ(node.AddField(name.c_str(), value.c_str(), 0), 1);
    KVX_Field* field = nullptr;
    ASSERT_EQ(node.GetFieldByName(name.c_str(), &field), 1);
    EXPECT_EQ(std::string(field->GetValue()), value);

    // Short to long to short again, and a rename taken from its own value.
    const std::string longValue(60, 'L');
    ASSERT_EQ(field->SetValueText(longValue.data(), static_cast<uint32_t>(longValue.size())), 1);
    EXPECT_EQ(std::string(field->GetName()), name);
    EXPECT_EQ(std::string(field->GetValue()), longValue);
    ASSERT_EQ(field->SetValueText(value.data(), static_cast<uint32_t>(value.size())), 1);
    EXPECT_EQ(std::string(field->GetValue()), value);
    // The argument points into the field's own storage, so its text must not be lost while name
    // and value are laid out again. With lengths 70 and 2 the pair shrinks to 2 and 2; with 3 and
    // 90 it grows to 90 and 90.
    ASSERT_EQ(field->SetName(field->GetValue()), 1);
    EXPECT_EQ(std::string(field->GetName()), value);
    EXPECT_EQ(std::string(field->GetValue()), value);
    // The lookup in the decoded copy needs the old name again.
    ASSERT_EQ(field->SetName(name.c_str()), 1);

    std::unique_ptr<KVX_Field> clone(field->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->IsEqual(field), 1);

    std::string bytes;
    ASSERT_EQ(node.EncodeRecord(&bytes), 1);
    KVX_ConfigObj back("Back");
    ASSERT_EQ(back.DecodeRecord(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(back.IsEqual(&node), 1);
    // DecodeRecord takes the root's name from the record, so "Back" must be gone.
    EXPECT_EQ(std::string(back.GetName()), node.GetName());
    KVX_Field* read = nullptr;
    ASSERT_EQ(back.GetFieldByName(name.c_str(), &read), 1);
    EXPECT_EQ(std::string(read->GetValue()), value);
  }
}
