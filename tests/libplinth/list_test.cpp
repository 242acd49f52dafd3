/*
 * Checks KVX_List, a doubly linked list whose items carry a payload, an id and an optional name,
 * and KVX_StringList, which keeps copies of texts. Tests usually build a list with ListABC or by
 * hand, change it, and pass it to Names, which checks the links both ways and gives the names in
 * order. The list owns its items and their names but not what a payload points to. Ids come from a
 * counter that just the id-assigning adds move on, and KVX_NO_ID marks an item added without one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libplinth/KVX_List.h"
#include "libplinth/KVX_StringList.h"

// Every member must compile for each payload kind the system uses.
template class KVX_List<uint32_t>;
template class KVX_List<uint64_t>;
template class KVX_List<double>;
template class KVX_List<char*>;
template class KVX_List<KVX_ListItem<uint32_t>*>;

namespace {

// Walks the list both ways, checks that links, head, tail and count agree,
// and returns the names from the head ("-" for an unnamed item).
template <typename T>
std::vector<std::string> Names(const KVX_List<T>& list) {
  std::vector<std::string> forward;
  const KVX_ListItem<T>* prev = nullptr;
  for (KVX_ListItem<T>* item = list.GetHead(); item != nullptr; item = item->GetNext()) {
    // The back link must lead to the item the walk has just left, and to null at the head.
    EXPECT_EQ(item->GetPrev(), prev);
    forward.push_back(item->GetName() ? item->GetName() : "-");
    prev = item;
  }
  // For an empty list prev is still null, so this also checks that the tail is null.
  EXPECT_EQ(list.GetTail(), prev);
  EXPECT_EQ(forward.size(), list.Count());
  size_t back = forward.size();
  for (KVX_ListItem<T>* item = list.GetTail(); item != nullptr; item = item->GetPrev()) {
    EXPECT_GT(back, 0u);
    // EXPECT does not end the function. If the back links run on longer than the forward ones,
    // this stops before back wraps below 0 and indexes outside the vector.
    if (back == 0) break;
    --back;
    EXPECT_EQ(forward[back], item->GetName() ? item->GetName() : "-");
  }
  EXPECT_EQ(back, 0u);
  return forward;
}

typedef std::vector<std::string> Strings;

// A payload that counts its own destruction: lists must never free payloads.
struct Payload {
  static int destroyed;
  int value;
  ~Payload() { ++destroyed; }
};
int Payload::destroyed = 0;

// Builds "a", "b", "c" with the ids 10, 11 and 12, so 13 comes next. The caller deletes the list,
// and payloads needs at least three elements that outlive its use. The casts choose the overload
// that assigns an id; a bare nullptr would also fit the one that hands back the new item.
KVX_List<int*>* ListABC(int* payloads) {
  auto* list = new KVX_List<int*>(10);
  list->AddItemToTail(&payloads[0], "a", static_cast<uint32_t*>(nullptr));
  list->AddItemToTail(&payloads[1], "b", static_cast<uint32_t*>(nullptr));
  list->AddItemToTail(&payloads[2], "c", static_cast<uint32_t*>(nullptr));
  return list;
}

TEST(ListIds, AssignedFromFirstIdNeverReusedAndResetByClear) {
  int p = 0;
  KVX_List<int*> list(100);
  uint32_t ids[3];
  for (uint32_t& id : ids) ASSERT_EQ(list.AddItemToTail(&p, &id), 1);
  EXPECT_EQ(ids[0], 100u);
  EXPECT_EQ(ids[1], 101u);
  EXPECT_EQ(ids[2], 102u);

  // 101 is free after this, but the counter stands at 103 and does not go back to fill the gap.
  // Clear alone takes it back to the first id.
  ASSERT_EQ(list.DeleteItem(101u), 1);
  uint32_t id = 0;
  list.AddItemToHead(&p, &id);
  EXPECT_EQ(id, 103u);
  EXPECT_EQ(list.GetHead()->GetId(), 103u);

  EXPECT_EQ(list.Clear(), 1);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.GetHead(), nullptr);
  list.AddItemToTail(&p, &id);
  EXPECT_EQ(id, 100u);
}

TEST(ListIds, ExplicitAndPlainAddsLeaveNextIdAlone) {
  int p = 0;
  KVX_List<int*> list(3);
  // The literal 7u is an id chosen by the caller, where a pointer would ask the list to assign
  // one.
  ASSERT_EQ(list.AddItemToTail(&p, 7u), 1);
  EXPECT_EQ(list.GetNextItemId(), 3u);
  ASSERT_EQ(list.AddItemToTail(&p), 1);
  ASSERT_EQ(list.AddItemToTail(&p, "named"), 1);
  EXPECT_EQ(list.GetTail()->GetId(), KVX_NO_ID);
  EXPECT_EQ(list.GetNextItemId(), 3u);

  // Nothing checks for uniqueness: the counter can reach a taken id.
  list.SetNextItemId(7);
  uint32_t id = 0;
  // The list now has two items with the id 7, and the search from the head finds the one added
  // first.
  list.AddItemToTail(&p, "dup", &id);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(list.GetItemPos(7), 0u);  // the first match from the head
  EXPECT_EQ(list.GetNextItemId(), 8u);

  // An id-assigning add given no place to write still takes an id.
  list.AddItemToTail(&p, static_cast<uint32_t*>(nullptr));
  EXPECT_EQ(list.GetTail()->GetId(), 8u);
}

TEST(ListAdd, ByPosition) {
  struct Case {
    std::vector<uint32_t> positions;  // each adds the next letter
    Strings expected;
    std::vector<int> results;
  };
  // A position may run from 0 to the count. In {0, 1, 1} the list is a, b when c asks for position
  // 1, so c goes there and b moves to 2.
  const Case cases[] = {
      {{0}, {"a"}, {1}},
      {{1}, {}, {0}},                         // beyond an empty list
      {{0, 1, 2}, {"a", "b", "c"}, {1, 1, 1}},  // count adds at the tail
      {{0, 0, 0}, {"c", "b", "a"}, {1, 1, 1}},
      {{0, 1, 1}, {"a", "c", "b"}, {1, 1, 1}},  // the new item takes the position
      {{0, 1, 3}, {"a", "b"}, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    KVX_List<uint32_t> list;
    for (size_t i = 0; i < c.positions.size(); ++i) {
      // The array is gone after each round, so Names can find these names later just because the
      // list copied them.
      char name[2] = {static_cast<char>('a' + i), 0};
      EXPECT_EQ(list.AddItemByPos(static_cast<uint32_t>(i), c.positions[i], name), c.results[i]);
    }
    EXPECT_EQ(Names(list), c.expected);
  }

  KVX_List<uint32_t> list(50);
  uint32_t id = 0;
  EXPECT_EQ(list.AddItemByPos(1u, 1u, &id), 0);  // refused adds consume no id
  EXPECT_EQ(list.GetNextItemId(), 50u);
  EXPECT_EQ(list.AddItemByPos(1u, 0u, &id), 1);
  EXPECT_EQ(id, 50u);
  // Taking position 0 pushes the item with the id 50 to position 1. An id that is not in the list
  // gives KVX_NO_ID as its position.
  EXPECT_EQ(list.AddItemByPos(2u, 0u, 9u), 1);
  EXPECT_EQ(list.GetItemPos(9), 0u);
  EXPECT_EQ(list.GetItemPos(50), 1u);
  EXPECT_EQ(list.GetItemPos(51), KVX_NO_ID);
}

TEST(ListAdd, NextToAnItem) {
  int p[4] = {};
  std::unique_ptr<KVX_List<int*>> list(ListABC(p));
  KVX_ListItem<int*>* b = list->GetListItem("b");
  uint32_t id = 0;
  EXPECT_EQ(list->AddItemBefore(&p[3], b, &id), 1);
  EXPECT_EQ(id, 13u);
  // The plain forms assign no id and no name, so these items show as "-" in the result and the
  // counter does not move.
  EXPECT_EQ(list->AddItemAfter(&p[3], list->GetTail()), 1);
  EXPECT_EQ(list->AddItemBefore(&p[3], list->GetHead()), 1);
  EXPECT_EQ(list->AddItemAfter(&p[3], nullptr), 0);
  EXPECT_EQ(Names(*list), (Strings{"-", "a", "-", "b", "c", "-"}));
  // The item put in before "b" (id 11) got the id 13, the first one after those of ListABC.
  EXPECT_EQ(list->GetPrevItemId(11), 13u);
  KVX_ListItem<int*>* out = nullptr;
  EXPECT_EQ(list->AddItemToTail(&p[3], "d", &out), 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out, list->GetTail());
  EXPECT_EQ(out->GetId(), KVX_NO_ID);
}

TEST(ListFind, ByIdNameAndPosition) {
  int p[3] = {};
  std::unique_ptr<KVX_List<int*>> list(ListABC(p));  // ids 10, 11, 12
  list->AddItemToTail(&p[0], 20u);                    // unnamed
  // Made with another payload than the first "b", so the checks below can tell which of the two
  // was found.
  list->AddItemToTail(&p[2], "b");                    // a second "b"

  int* out = nullptr;
  EXPECT_EQ(list->GetItem(11u, &out), 1);
  EXPECT_EQ(out, &p[1]);
  EXPECT_EQ(list->GetItem("b", &out), 1);
  EXPECT_EQ(out, &p[1]);  // the first match
  EXPECT_EQ(list->GetItem("B", &out), 0);  // case-sensitive
  EXPECT_EQ(list->GetItem("", &out), 0);   // unnamed items never match
  EXPECT_EQ(list->GetItem(static_cast<const char*>(nullptr), &out), 0);
  EXPECT_EQ(list->GetItem(99u, &out), 0);
  EXPECT_EQ(list->GetItemByPos(2, &out), 1);
  EXPECT_EQ(out, &p[2]);
  EXPECT_EQ(list->GetItemByPos(5, &out), 0);
  EXPECT_EQ(list->GetListItemByPos(5), nullptr);
  KVX_ListItem<int*>* item = nullptr;
  EXPECT_EQ(list->GetListItemByPos(4, &item), 1);
  EXPECT_EQ(item, list->GetTail());
  EXPECT_EQ(list->GetHeadItem(&out), 1);
  EXPECT_EQ(out, &p[0]);
  EXPECT_EQ(list->GetTailItem(&out), 1);
  EXPECT_EQ(out, &p[2]);

  EXPECT_EQ(list->GetNextItemId(10u), 11u);
  // KVX_NO_ID stands both for no neighbour, as here at the head, and for an id that is not in the
  // list.
  EXPECT_EQ(list->GetPrevItemId(10u), KVX_NO_ID);
  EXPECT_EQ(list->GetNextItemId(12u), 20u);
  EXPECT_EQ(list->GetNextItemId(99u), KVX_NO_ID);
  // A new list is needed because in the one above an item with the id 20 follows 12.
  std::unique_ptr<KVX_List<int*>> abc(ListABC(p));
  EXPECT_EQ(abc->GetNextItemId(12u), KVX_NO_ID);  // the last item

  EXPECT_STREQ(list->GetItemNameById(12), "c");
  // An unnamed item gives "", while an id or a position that is not there gives nullptr, so a
  // caller can tell the two apart.
  EXPECT_STREQ(list->GetItemNameById(20), "");
  EXPECT_EQ(list->GetItemNameById(99), nullptr);
  EXPECT_STREQ(list->GetItemNameByPos(3), "");
  EXPECT_EQ(list->GetItemNameByPos(5), nullptr);

  EXPECT_EQ(list->IsItemValid("c"), 1);
  EXPECT_EQ(list->IsItemValid(""), 0);
  EXPECT_EQ(list->IsItemValid(nullptr), 0);

  KVX_List<int*> empty;
  EXPECT_EQ(empty.GetHeadItem(&out), 0);
  EXPECT_EQ(empty.GetTailItem(&out), 0);
}

TEST(ListFind, ItemNameIsCutToTheBuffer) {
  KVX_List<uint32_t> list;
  list.AddItemToTail(0u, "abcdef", 1u);
  list.AddItemToTail(0u, "ab\xE2\x82\xAC", 2u);  // "ab" and a 3-byte character
  list.AddItemToTail(0u, 3u);
  struct Case {
    uint32_t id;
    uint32_t size;
    int result;
    const char* expected;
  };
  // The size counts the terminator. "ab" and the 3-byte character need six bytes; with five, two
  // bytes of the character would fit, so the whole character is dropped. An unknown id gives 0 and
  // still empties the buffer.
  const Case cases[] = {
      {1, 64, 1, "abcdef"}, {1, 4, 1, "abc"},  {1, 1, 1, ""},
      {2, 5, 1, "ab"},      {2, 6, 1, "ab\xE2\x82\xAC"},
      {3, 8, 1, ""},        {9, 8, 0, ""},
  };
  for (const Case& c : cases) {
    // The call is told one byte less than there is, so the last "x" must still be there
    // afterwards.
    std::vector<char> buffer(c.size + 1, 'x');  // one guard byte
    EXPECT_EQ(list.GetItemName(c.id, buffer.data(), c.size), c.result) << c.id << "/" << c.size;
    EXPECT_STREQ(buffer.data(), c.expected) << c.id << "/" << c.size;
    EXPECT_EQ(buffer[c.size], 'x');
  }
  // With no buffer at all the result still tells that the item exists.
  EXPECT_EQ(list.GetItemName(1, nullptr, 0), 1);
}

TEST(ListNames, RenameAndReId) {
  int p[3] = {};
  std::unique_ptr<KVX_List<int*>> list(ListABC(p));
  // An empty or null name is refused and the old one stays, so renaming can't turn a named item
  // into an unnamed one.
  EXPECT_EQ(list->SetItemName(10, ""), 0);
  EXPECT_EQ(list->SetItemName(10, nullptr), 0);
  EXPECT_EQ(list->SetItemName(99, "x"), 0);
  EXPECT_STREQ(list->GetItemNameById(10), "a");
  // Its own name: the copy must be made before the old text is freed.
  EXPECT_EQ(list->SetItemName(10, list->GetItemNameById(10)), 1);
  EXPECT_STREQ(list->GetItemNameById(10), "a");

  EXPECT_EQ(list->ChangeItemName("b", "bee"), 1);
  EXPECT_EQ(list->RenameItem("c", "sea"), 1);
  // "c" became "sea" a line above, so the old name finds nothing.
  EXPECT_EQ(list->RenameItem("c", "again"), 0);
  EXPECT_EQ(list->RenameItem("a", ""), 0);
  EXPECT_EQ(list->ChangeItemName(nullptr, "x"), 0);
  EXPECT_EQ(list->ChangeItemName("a", nullptr), 0);
  EXPECT_EQ(Names(*list), (Strings{"a", "bee", "sea"}));

  EXPECT_EQ(list->SetItemId("sea", 5), 1);
  EXPECT_EQ(list->GetItemPos(5), 2u);
  EXPECT_EQ(list->SetItemId("nope", 5), 0);
  EXPECT_EQ(list->SetItemId(nullptr, 5), 0);
  // Setting an id by hand leaves the counter where ListABC left it.
  EXPECT_EQ(list->GetNextItemId(), 13u);
}

TEST(ListDelete, EveryFormAndNoPayloadFreed) {
  Payload::destroyed = 0;
  Payload payloads[5] = {};
  {
    KVX_List<Payload*> list;
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) list.AddItemToTail(&payloads[i], names[i], static_cast<uint32_t>(i));
    Payload* out = nullptr;
    EXPECT_EQ(list.DeleteItem(1u, &out), 1);
    EXPECT_EQ(out, &payloads[1]);
    EXPECT_EQ(list.DeleteItem("d"), 1);
    EXPECT_EQ(list.DeleteItem("d"), 0);
    EXPECT_EQ(list.DeleteItem(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(list.DeleteItem(9u), 0);
    // With "b" and "d" gone three items are left at the positions 0 to 2, so 3 is already past the
    // end.
    EXPECT_EQ(list.DeleteItemByPos(3), 0);
    EXPECT_EQ(Names(list), (Strings{"a", "c", "e"}));

    KVX_ListItem<Payload*>* removed = list.GetListItem("c");
    // Removing takes the item out of the chain without destroying it, and its own links are
    // cleared so that it no longer leads into the list.
    EXPECT_EQ(list.RemoveListItem(removed), 1);
    EXPECT_EQ(list.RemoveListItem(nullptr), 0);
    EXPECT_EQ(list.DeleteListItem(nullptr), 0);
    EXPECT_EQ(Names(list), (Strings{"a", "e"}));
    EXPECT_EQ(removed->GetNext(), nullptr);
    EXPECT_EQ(removed->GetPrev(), nullptr);
    removed->Destroy();  // the caller owns it now

    EXPECT_EQ(list.DeleteTailItem(), 1);
    EXPECT_EQ(list.DeleteHeadItem(), 1);
    EXPECT_EQ(list.DeleteHeadItem(), 0);
    EXPECT_EQ(list.DeleteTailItem(), 0);
    EXPECT_EQ(Names(list), Strings{});

    // The destructor takes the three items still here, not their payloads.
    for (int i = 0; i < 3; ++i) list.AddItemToTail(&payloads[i], names[i]);
  }
  // Checked after the list's destructor and before the payload array itself goes, as the array's
  // end would count five.
  EXPECT_EQ(Payload::destroyed, 0);
}

TEST(ListOrder, Moves) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing and get the
    // list as their argument.
    int (*move)(KVX_List<int*>&);
    int result;
    Strings expected;
  };
  // Moving the head up or the tail down counts as success and changes nothing; 0 means that there
  // was no such item.
  const Case cases[] = {
      {"up head", [](KVX_List<int*>& l) { return l.MoveItemUp("a"); }, 1, {"a", "b", "c"}},
      {"up middle", [](KVX_List<int*>& l) { return l.MoveItemUp(11u); }, 1, {"b", "a", "c"}},
      {"up tail", [](KVX_List<int*>& l) { return l.MoveItemUp(l.GetTail()); }, 1, {"a", "c", "b"}},
      {"up null", [](KVX_List<int*>& l) { return l.MoveItemUp(static_cast<KVX_ListItem<int*>*>(nullptr)); }, 0,
       {"a", "b", "c"}},
      {"down head", [](KVX_List<int*>& l) { return l.MoveItemDown(10u); }, 1, {"b", "a", "c"}},
      {"down tail", [](KVX_List<int*>& l) { return l.MoveItemDown("c"); }, 1, {"a", "b", "c"}},
      {"down absent", [](KVX_List<int*>& l) { return l.MoveItemDown("x"); }, 0, {"a", "b", "c"}},
      {"to head", [](KVX_List<int*>& l) { return l.MoveItemToHead("c"); }, 1, {"c", "a", "b"}},
      {"to head of head", [](KVX_List<int*>& l) { return l.MoveItemToHead(10u); }, 1, {"a", "b", "c"}},
      {"to tail", [](KVX_List<int*>& l) { return l.MoveItemToTail(10u); }, 1, {"b", "c", "a"}},
      {"to tail of tail", [](KVX_List<int*>& l) { return l.MoveItemToTail("c"); }, 1, {"a", "b", "c"}},
      {"to tail absent", [](KVX_List<int*>& l) { return l.MoveItemToTail(99u); }, 0, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    int p[3] = {};
    std::unique_ptr<KVX_List<int*>> list(ListABC(p));
    EXPECT_EQ(c.move(*list), c.result) << c.what;
    EXPECT_EQ(Names(*list), c.expected) << c.what;
    EXPECT_EQ(list->Count(), 3u) << c.what;
  }

  // A single item is head and tail at once, so a move either way must leave it alone.
  KVX_List<int*> one;
  int p = 0;
  one.AddItemToTail(&p, "only");
  EXPECT_EQ(one.MoveItemUp("only"), 1);
  EXPECT_EQ(one.MoveItemDown("only"), 1);
  EXPECT_EQ(Names(one), Strings{"only"});
}

// Works like a qsort comparison on two tagKVX_SORT_ENTRY records. The second name goes first into
// strcmp, which turns the order round, and a null name counts as "".
int CompareNamesDescending(const void* first, const void* second) {
  const char* a = static_cast<const tagKVX_SORT_ENTRY*>(first)->name;
  const char* b = static_cast<const tagKVX_SORT_ENTRY*>(second)->name;
  return strcmp(b ? b : "", a ? a : "");
}

TEST(ListOrder, SortRelinksEveryItem) {
  KVX_List<uint32_t> list;
  EXPECT_EQ(list.SortItems(CompareNamesDescending), 1);  // empty
  const char* names[] = {"m", "c", "x", "a", "q"};
  // Ids and payloads both equal the position at the start, so the checks after the sort show that
  // they moved along with the name: "x" still has the value 2, and id 3, "a", is now last at
  // position 4.
  for (uint32_t i = 0; i < 5; ++i) list.AddItemToTail(i, names[i], i);
  EXPECT_EQ(list.SortItems(CompareNamesDescending), 1);
  EXPECT_EQ(Names(list), (Strings{"x", "q", "m", "c", "a"}));
  uint32_t value = 0;
  EXPECT_EQ(list.GetItem("x", &value), 1);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(list.GetItemPos(3), 4u);

  KVX_List<uint32_t> byName;
  byName.AddItemToTail(0u, "b");
  byName.AddItemToTail(1u, "A");
  // The unnamed item goes in third and must come out first.
  byName.AddItemToTail(2u);
  byName.AddItemToTail(3u, "a");
  EXPECT_EQ(byName.SortItemsByName(), 1);
  EXPECT_EQ(Names(byName), (Strings{"-", "A", "a", "b"}));
}

TEST(ListCopy, DuplicatesItemsAndOutlivesItsSource) {
  int p[4] = {};
  KVX_List<int*>* source = ListABC(p);
  source->AddItemToTail(&p[3], 77u);
  KVX_List<int*> copy(*source);
  KVX_List<int*> assigned(5);
  // The target has its own first id 5 and an item of its own, so the assignment must replace both
  // and not add to them.
  assigned.AddItemToTail(&p[0], "old");
  assigned = *source;
  // An assignment that emptied the target before copying would lose the items here, since source
  // and target are the same list.
  assigned = assigned;  // self-assignment keeps the items
  // Renaming and then destroying the source shows that the copies have their own items and names.
  // The payload pointers are the same as in the source.
  source->SetItemName(10, "changed");
  source->Destroy();

  for (KVX_List<int*>* list : {&copy, &assigned}) {
    EXPECT_EQ(Names(*list), (Strings{"a", "b", "c", "-"}));
    EXPECT_EQ(list->GetNextItemId(), 13u);
    int* out = nullptr;
    EXPECT_EQ(list->GetItem(11u, &out), 1);
    EXPECT_EQ(out, &p[1]);
    EXPECT_EQ(list->GetItem(77u, &out), 1);
    EXPECT_EQ(out, &p[3]);
    list->Clear();
    uint32_t id = 0;
    list->AddItemToTail(&p[0], &id);
    EXPECT_EQ(id, 10u);  // the first id came along
  }
}

TEST(StringList, KeepsCopiesInOrder) {
  KVX_StringList list;
  char line[] = "first";
  EXPECT_EQ(list.AddString(line), 1);
  line[0] = 'F';  // the list holds its own copy
  EXPECT_EQ(list.AddStringEx("%s %" PRIu32 " %s", "second", UINT32_C(4294967295), "line"), 1);
  EXPECT_EQ(list.AddString(""), 1);
  // Null is refused and adds no item, while the empty string above counts as one, which makes four
  // in all.
  EXPECT_EQ(list.AddString(nullptr), 0);
  // Formatted text of this length must come through whole and not be cut to a fixed size.
  std::string big(10000, 'z');
  EXPECT_EQ(list.AddStringEx("%s", big.c_str()), 1);
  ASSERT_EQ(list.Count(), 4u);
  char* text = nullptr;
  list.GetItemByPos(0, &text);
  EXPECT_STREQ(text, "first");
  list.GetItemByPos(1, &text);
  EXPECT_STREQ(text, "second 4294967295 line");
  list.GetItemByPos(3, &text);
  // text points at what the list holds, so it must not be used after the Clear below.
  EXPECT_EQ(std::string(text), big);
  EXPECT_EQ(list.Clear(), 1);  // frees the texts (checked by the leak checker)
  // An emptied list must take new strings again.
  EXPECT_EQ(list.AddString("again"), 1);
}

}  // namespace
