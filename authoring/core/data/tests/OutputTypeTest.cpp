// Output types and groups: setting blobs, copies and removal.
#include <gtest/gtest.h>

#include <cstring>

#include "basic/simple/TagData.h"
#include "data/OutputType.h"

namespace {

using kuvo::MakeTag;
using kuvo::OutputType;
using kuvo::OutputTypeGroup;

TEST(OutputTypeTest, SettingsAreKeptByIdInAscendingOrder) {
    OutputType type("Web", "JPEG Exporter");
    EXPECT_EQ(type.GetSuffix(), "");
    EXPECT_EQ(type.GetSettingCount(), 0u);
    const uint8_t a[] = {1, 2, 3, 4};
    const uint8_t b[] = {9};
    // The ids go in as zzzz, aaaa, mmmm and come back as aaaa, mmmm, zzzz, so an index follows the
    // id order and not the order of adding. An index can therefore shift when a setting is added.
    type.SetSetting(MakeTag("zzzz"), a, sizeof a);
    type.SetSetting(MakeTag("aaaa"), b, sizeof b);
    type.SetSetting(MakeTag("mmmm"), nullptr, 0);  // absent and empty: stored as an empty blob
    ASSERT_EQ(type.GetSettingCount(), 3u);
    EXPECT_EQ(type.GetSettingId(0), MakeTag("aaaa"));
    EXPECT_EQ(type.GetSettingId(1), MakeTag("mmmm"));
    EXPECT_EQ(type.GetSettingId(2), MakeTag("zzzz"));
    EXPECT_EQ(type.GetSettingSize(MakeTag("mmmm")), 0u);

    // A stored id changes size and bytes; given no bytes it goes.
    const uint8_t c[] = {7, 7};
    type.SetSetting(MakeTag("zzzz"), c, sizeof c);
    // The size is asserted before the bytes are compared, so a wrong size ends the test instead of
    // reading past the blob.
    ASSERT_EQ(type.GetSettingSize(MakeTag("zzzz")), 2u);
    EXPECT_EQ(std::memcmp(type.GetSettingData(MakeTag("zzzz")), c, 2), 0);
    type.SetSetting(MakeTag("zzzz"), c, 0);
    EXPECT_EQ(type.GetSettingCount(), 2u);
    EXPECT_EQ(type.GetSettingData(MakeTag("zzzz")), nullptr);
    EXPECT_EQ(type.GetSettingSize(MakeTag("zzzz")), 0u);
    // Either half missing counts as no bytes: above a pointer with size 0 removed zzzz, here a
    // null pointer with size 5 removes aaaa. Only the empty mmmm is left, which was not stored yet
    // when it was set without bytes.
    type.SetSetting(MakeTag("aaaa"), nullptr, 5);
    EXPECT_EQ(type.GetSettingCount(), 1u);
}

TEST(OutputTypeTest, CopiesAreIndependent) {
    OutputTypeGroup group("Web");
    auto* type = new OutputType("Small", "JPEG Exporter");
    type->SetSuffix("_s");
    const uint8_t quality[] = {80};
    type->SetSetting(MakeTag("qual"), quality, 1);
    group.AddType(type);
    group.AddType(new OutputType("Large", "JPEG Exporter"));

    OutputTypeGroup copy(group);
    ASSERT_EQ(copy.GetTypeCount(), 2u);
    EXPECT_EQ(copy.GetName(), "Web");
    EXPECT_EQ(copy.GetType(0)->GetSuffix(), "_s");
    EXPECT_EQ(copy.GetType(1)->GetName(), "Large");
    // Different pointers show that the copy has its own types; the changes below then check that
    // names and blobs are not shared either.
    EXPECT_NE(copy.GetType(0), group.GetType(0));
    const uint8_t other[] = {20, 21};
    copy.GetType(0)->SetSetting(MakeTag("qual"), other, 2);
    copy.GetType(0)->SetName("Tiny");
    // The copy now holds two bytes, 20 and 21, while the original must still hold the single byte
    // 80.
    ASSERT_EQ(group.GetType(0)->GetSettingSize(MakeTag("qual")), 1u);
    EXPECT_EQ(group.GetType(0)->GetSettingData(MakeTag("qual"))[0], 80);
    EXPECT_EQ(group.GetType(0)->GetName(), "Small");
}

TEST(OutputTypeTest, RemoveTypeTakesTheFirstOfAName) {
    OutputTypeGroup group("g");
    group.AddType(new OutputType("twin", "A"));
    group.AddType(new OutputType("other", "B"));
    group.AddType(new OutputType("twin", "C"));
    group.RemoveType("unknown");
    // "twi" is only the beginning of a stored name and removes nothing: the whole name has to
    // match.
    group.RemoveType("twi");
    EXPECT_EQ(group.GetTypeCount(), 3u);
    group.RemoveType("twin");
    ASSERT_EQ(group.GetTypeCount(), 2u);
    // The exporter names tell the twins apart. From A, B, C the first twin A goes, and B and C
    // move down to 0 and 1 in their old order; index 2 now equals the count and gives null.
    EXPECT_EQ(group.GetType(0)->GetExporterName(), "B");
    EXPECT_EQ(group.GetType(1)->GetExporterName(), "C");
    EXPECT_EQ(group.GetType(2), nullptr);
}

}  // namespace
