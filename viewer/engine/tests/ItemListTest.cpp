// The engine's linked list: positions, look-ups by item (first node wins), both walking
// directions and removal.
#include <gtest/gtest.h>

#include "engine/ItemList.h"

namespace kuvo::viewer {
namespace {

// The same address is stored twice on purpose, to separate look-ups by node or position, which
// tell n1 and n3 apart, from look-ups by item, which stop at n1.
TEST(ItemList, PositionsAndLookUps) {
    CItemList list, other;
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(list.IsEmpty(), 1);
    EXPECT_EQ(list.GetNodeAt(0), nullptr);
    EXPECT_EQ(list.GetLastItem(), nullptr);
    ItemNode* n1 = list.Append(&a);
    ItemNode* n2 = list.Append(&b);
    ItemNode* n3 = list.Append(&a);  // the same item again
    ItemNode* foreign = other.Append(&c);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetNodeAt(2), n3);
    EXPECT_EQ(list.GetNodeAt(3), nullptr);
    EXPECT_EQ(list.IndexOf(n2), 1);
    EXPECT_EQ(list.IndexOf(nullptr), 3) << "a null node stands past the end";
    EXPECT_EQ(list.IndexOf(foreign), -1);
    EXPECT_EQ(list.FindNode(&a), n1);
    EXPECT_EQ(list.GetItem(n1), &a);
    EXPECT_EQ(list.GetItem(n3), nullptr) << "only the first node holding an item answers it";
    EXPECT_EQ(list.GetItem(foreign), nullptr);
    EXPECT_EQ(list.GetLastItem(), &a);
}

TEST(ItemList, WalksBothWays) {
    CItemList list;
    int items[3] = {1, 2, 3};
    for (int& i : items) list.Append(&i);

    // GetNext returns the item at the cursor and then moves on, so the walk starts at the head and
    // ends once the cursor is null.
    ItemNode* cursor = list.GetHead();
    std::vector<int> seen;
    while (cursor) seen.push_back(*static_cast<int*>(list.GetNext(cursor)));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    // GetPrev moves first and then returns the item it reached, so null serves as the position
    // behind the tail. After stepping before the head the cursor is null again, and a further call
    // would start over at the last node.
    cursor = nullptr;
    EXPECT_EQ(list.GetPrev(cursor), &items[2]) << "from null to the last node";
    EXPECT_EQ(list.GetPrev(cursor), &items[1]);
    EXPECT_EQ(list.GetPrev(cursor), &items[0]);
    EXPECT_EQ(list.GetPrev(cursor), nullptr) << "before the head";
    EXPECT_EQ(cursor, nullptr);

    CItemList other;
    ItemNode* foreign = other.Append(&items[0]);
    EXPECT_EQ(list.GetPrev(foreign), nullptr);
    // Only the local cursor is cleared; the node itself stays in the other list.
    EXPECT_EQ(foreign, nullptr);
}

TEST(ItemList, InsertsAndRemoves) {
    CItemList list, other;
    int a = 1, b = 2, c = 3, d = 4;
    ItemNode* na = list.InsertAfter(nullptr, &a);  // empty list: appended
    ItemNode* nc = list.Append(&c);
    list.InsertAfter(na, &b);
    list.InsertAfter(nullptr, &d);  // null position on a full list: appended
    // The order is now a, b, c, d. ASSERT ends the test on a wrong count, before the node look-ups
    // below are dereferenced.
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetNodeAt(1)->item, &b);
    EXPECT_EQ(list.GetLastItem(), &d);

    ItemNode* foreign = other.Append(&a);
    // Removing a node of another list or a null node must leave this list unchanged.
    list.Remove(foreign);
    list.Remove(nullptr);
    EXPECT_EQ(list.GetCount(), 4);
    list.Remove(na);
    EXPECT_EQ(list.GetHead()->item, &b) << "the second node becomes the head";
    // Taking c from the middle of b, c, d has to join b to d, which the look-up at position 1
    // confirms.
    list.Remove(nc);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetNodeAt(1)->item, &d);
    list.RemoveAll();
    EXPECT_EQ(list.IsEmpty(), 1);
}

}  // namespace
}  // namespace kuvo::viewer
