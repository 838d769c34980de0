// The typed property tree: leaf and list rules, child lookup by key, deep clones and the
// conversion to and from tagged-data chunk trees.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/PropertyNode.h"

namespace kuvo {
namespace {

// Exercises a reference-counted tree of typed nodes through its interface, reading results from
// out parameters and result codes. A node starts with one reference, held by its creator; a
// successful AddChild gives the list its own, so tests release their pointer afterwards, and a
// node obtained from GetChild must be released too. Key 0 matches children of whatever key, while
// another key narrows counting, lookup and removal to its matches.
uint32_t KeyOf(kvIProperty* node) {
    uint32_t k = 0;
    node->GetKey(&k);
    return k;
}

TEST(PropertyNode, LeavesAndListsKeepToTheirKind) {
    kvIProperty* bin = PropertyNodeBinary(FourCC("blob"), "abc", 3);
    kvIProperty* child = PropertyNodeUInt32(FourCC("kid "), 7);
    EXPECT_EQ(bin->AddChild(child), kFail);
    // The count goes from the creator's 1 to 2, so the refused AddChild kept nothing; the Release
    // below restores 1 for the later, successful add.
    EXPECT_EQ(child->AddRef(), 2u);  // AddChild took no reference
    child->Release();

    uint64_t size = 0;
    ASSERT_EQ(bin->GetDataSize(&size), kOk);
    EXPECT_EQ(size, 3u);
    // Same size reuses the block, another size reallocates; both copy the bytes.
    EXPECT_EQ(bin->SetData("xyz", 3), kOk);
    EXPECT_EQ(bin->SetData("12345", 5), kOk);
    // The zeroed buffer supplies the terminator, since only five bytes are stored and copied out.
    char out[8] = {};
    EXPECT_EQ(bin->GetData(out), kOk);
    EXPECT_STREQ(out, "12345");
    EXPECT_EQ(bin->GetData(nullptr), kNullPointer);

    // Becoming a list frees the data; leaving 'list' keeps the children.
    EXPECT_EQ(bin->SetType(kPropertyList), kOk);
    EXPECT_EQ(bin->GetDataSize(&size), kFail);
    EXPECT_EQ(bin->AddChild(child), kOk);
    EXPECT_EQ(bin->AddChild(nullptr), kInvalidArg);
    EXPECT_EQ(bin->SetType(FourCC("ui32")), kOk);
    kvIProperty* got = nullptr;
    // The type decides whether children can be fetched, yet the count below still reports the one
    // that was added while the node was a list.
    EXPECT_EQ(bin->GetChild(0, 0, &got), kFail);
    uint32_t count = 0;
    EXPECT_EQ(bin->CountChildren(0, &count), kOk);
    EXPECT_EQ(count, 1u);
    // A non-null start value proves that GetParent really writes null, instead of leaving the
    // pointer untouched.
    kvIProperty* parent = reinterpret_cast<kvIProperty*>(1);
    EXPECT_EQ(child->GetParent(&parent), kOk);
    EXPECT_EQ(parent, nullptr);
    bin->Release();
    child->Release();
}

TEST(PropertyNode, ChildrenAreFoundAndRemovedByKeyAndIndex) {
    kvIProperty* list = PropertyNodeList(FourCC("root"));
    const uint32_t keys[] = {FourCC("abcd"), FourCC("xyzw"), FourCC("abcd")};
    for (int i = 0; i < 3; ++i) {
        kvIProperty* c = PropertyNodeUInt8(keys[i], uint8_t(i));
        list->AddChild(c);
        c->Release();
    }
    kvIProperty* third = nullptr;
    // The index counts only children with the given key: of values 0, 1 and 2, the "abcd" matches
    // are 0 and 2, so index 1 yields 2.
    ASSERT_EQ(list->GetChild(FourCC("abcd"), 1, &third), kOk);
    uint8_t v = 0;
    third->GetData(&v);
    EXPECT_EQ(v, 2);
    third->Release();
    kvIProperty* none = nullptr;
    EXPECT_EQ(list->GetChild(FourCC("abcd"), 2, &none), kInvalidArg);
    uint32_t n = 0;
    list->CountChildren(FourCC("abcd"), &n);
    EXPECT_EQ(n, 2u);

    // With key 0 the index runs over the whole list, so this removes value 0 and "xyzw" moves up
    // to index 0.
    ASSERT_EQ(list->RemoveChild(0, 0), kOk);
    kvIProperty* first = nullptr;
    ASSERT_EQ(list->GetChild(0, 0, &first), kOk);
    EXPECT_EQ(KeyOf(first), FourCC("xyzw"));
    first->Release();
    EXPECT_EQ(list->RemoveChild(FourCC("none"), 0), kInvalidArg);
    list->Release();
}

TEST(PropertyNode, ClonesAreIndependentTrees) {
    kvIProperty* list = PropertyNodeList(FourCC("root"));
    kvIProperty* leaf = PropertyNodeString(FourCC("bnam"), "Harbour");
    list->AddChild(leaf);
    leaf->Release();
    kvIProperty* copy = nullptr;
    ASSERT_EQ(list->Clone(&copy), kOk);
    // Releasing the source before reading the copy shows that the clone does not depend on the
    // original nodes or their data.
    list->Release();  // frees the source tree and its child
    kvIProperty* child = nullptr;
    ASSERT_EQ(copy->GetChild(FourCC("bnam"), 0, &child), kOk);
    char text[16] = {};
    child->GetData(text);
    EXPECT_STREQ(text, "Harbour");
    // The length of 5 covers the four letters and the terminating zero.
    child->SetData("Pier", 5);
    child->Release();
    copy->Release();
}

TEST(PropertyNode, ConvertsToAndFromChunkTrees) {
    TagData root(FourCC("KVRT"));
    TagData* sub = new TagData(FourCC("sub "));
    sub->AddChild(new TagData(FourCC("valu"), uint32_t(42)));
    sub->AddChild(new TagData(FourCC("text"), "hello"));
    root.AddChild(sub);
    root.AddChild(new TagData(FourCC("byte"), uint8_t(9)));

    kvIProperty* node = PropertyNode::FromTagData(root);
    uint32_t type = 0, n = 0;
    node->GetType(&type);
    EXPECT_EQ(type, kPropertyList);
    node->CountChildren(0, &n);
    EXPECT_EQ(n, 2u);
    uint64_t size = 0;
    EXPECT_EQ(node->GetDataSize(&size), kFail);  // a list has no block
    kvIProperty* s = nullptr;
    ASSERT_EQ(node->GetChild(FourCC("sub "), 0, &s), kOk);
    kvIProperty* valu = nullptr;
    ASSERT_EQ(s->GetChild(FourCC("valu"), 0, &valu), kOk);
    uint32_t v = 0;
    valu->GetData(&v);
    EXPECT_EQ(v, 42u);
    valu->GetType(&type);
    // The leaf's type follows from the uint32_t value the chunk was built with; nothing names it
    // explicitly.
    EXPECT_EQ(type, FourCC("ui32"));
    valu->Release();
    s->Release();

    TagData* back = PropertyNode::ToTagData(node);
    // The node tree goes first, so the checks below read chunks that must hold their own data. The
    // test owns the returned chunk tree and deletes it at the end.
    node->Release();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTag(), FourCC("KVRT"));
    ASSERT_EQ(back->CountChildren(0), 2u);
    TagData* text = back->FindChild(FourCC("sub "), 0)->FindChild(FourCC("text"), 0);
    ASSERT_NE(text, nullptr);
    String t;
    EXPECT_TRUE(text->GetString(t));
    EXPECT_EQ(t, "hello");
    uint8_t b = 0;
    EXPECT_TRUE(back->FindChild(FourCC("byte"), 0)->GetUInt8(b));
    EXPECT_EQ(b, 9);
    delete back;
}

}  // namespace
}  // namespace kuvo
