// Palettes: the entry block, the GDI handle made from it or adopted, and copies.
#include <gtest/gtest.h>

#include <vector>

#include "basic/graphic/Palette.h"
#include "basic/simple/Exception.h"

namespace {

using namespace kuvo;

// A palette interface as another library would hand one out.
class FakePalette : public kvIPalette {
public:
    kvResult STDMETHODCALLTYPE QueryInterface(const GUID&, void**) override { return kNoInterface; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    kvResult STDMETHODCALLTYPE SetCount(uint32_t) override { return kFail; }
    kvResult STDMETHODCALLTYPE GetCount(uint32_t* count) override {
        *count = count_;
        return countResult_;
    }
    kvResult STDMETHODCALLTYPE GetEntry(uint32_t index, uint32_t* colour) override {
        if (index >= colours_.size()) return kInvalidArg;
        *colour = colours_[index];
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetEntry(uint32_t, const uint32_t&) override { return kFail; }

    uint32_t count_ = 0;
    kvResult countResult_ = kOk;
    std::vector<uint32_t> colours_;
};

TEST(PaletteTest, EntryCountAndIndexChecks) {
    Palette p(3, nullptr);
    p.SetEntry(PaletteEntry(1, 2, 3), 2);
    p.SetEntryCount(3);  // the same count keeps the entries
    EXPECT_EQ(p.GetEntry(2).GetBlue(), 3);
    EXPECT_THROW(p.GetEntry(3), InvalidArgException);
    EXPECT_THROW(p.SetEntry(PaletteEntry(9, 9, 9), 3), InvalidArgException);
    EXPECT_THROW(p.SetEntryCount(65536), InvalidArgException);
    EXPECT_EQ(p.GetEntryCount(), 3u);
    EXPECT_EQ(p.GetEntry(2).GetRed(), 1);
    p.SetEntryCount(4);
    EXPECT_EQ(p.GetEntryCount(), 4u);

    const PaletteEntry entries[2] = {{10, 20, 30}, {40, 50, 60}};
    Palette q(2, entries);
    Palette copy(q);
    EXPECT_EQ(copy.GetEntryCount(), 2u);
    EXPECT_EQ(copy.GetEntry(1).ToColour(), 0x003C3228u);
    EXPECT_TRUE(copy.SameEntries(q));
    copy.Assign(Palette());  // from an empty palette: empty
    EXPECT_EQ(copy.GetEntryCount(), 0u);
    EXPECT_TRUE(SamePalette(&copy, nullptr));
    EXPECT_FALSE(SamePalette(&q, nullptr));
}

TEST(PaletteTest, HandlesFromTheBlockAndAdopted) {
    const PaletteEntry entries[2] = {{10, 20, 30}, {40, 50, 60}};
    Palette p(2, entries);
    HPALETTE handle = p.CreateHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(p.CreateHandle(), handle);
    // Later entries change the block, not the handle made from it.
    p.SetEntry(PaletteEntry(99, 98, 97), 0);
    EXPECT_EQ(p.GetEntry(0).GetRed(), 99);
    PALETTEENTRY e{};
    ASSERT_EQ(GetPaletteEntries(handle, 0, 1, &e), 1u);
    EXPECT_EQ(e.peRed, 10);

    HPALETTE detached = p.DetachHandle();
    EXPECT_EQ(detached, handle);
    EXPECT_EQ(p.GetEntryCount(), 0u);

    // A palette holding only a handle reads and writes through it.
    Palette adopted;
    adopted.SetHandle(detached);
    EXPECT_EQ(adopted.GetEntryCount(), 2u);
    EXPECT_EQ(adopted.GetEntry(1).GetGreen(), 50);
    adopted.SetEntry(PaletteEntry(7, 8, 9), 1);
    ASSERT_EQ(GetPaletteEntries(detached, 1, 1, &e), 1u);
    EXPECT_EQ(e.peBlue, 9);
    EXPECT_THROW(adopted.GetEntry(2), InvalidArgException);
    Palette copy(adopted);
    EXPECT_EQ(copy.GetEntry(1).GetRed(), 7);
}

TEST(PaletteTest, AssignFromTheInterface) {
    FakePalette source;
    source.count_ = 2;
    source.colours_ = {0x00030201, 0x00060504};
    Palette p(&source);
    ASSERT_EQ(p.GetEntryCount(), 2u);
    EXPECT_EQ(p.GetEntry(1).GetRed(), 4);
    EXPECT_EQ(p.GetEntry(1).GetBlue(), 6);

    source.countResult_ = kFail;
    EXPECT_THROW(p.Assign(&source), GeneralErrorException);
    source.countResult_ = kOk;
    source.count_ = 3;  // more than it can give
    EXPECT_THROW(p.Assign(&source), GeneralErrorException);
    source.count_ = 70000;  // a count no palette can hold: refused before allocating
    EXPECT_THROW(p.Assign(&source), InvalidArgException);
}

}  // namespace
