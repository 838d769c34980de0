/*
 * Puts a single buffer and a list of buffers through allocation, resizing, reads and writes, and
 * compares sizes and bytes after each step. Counting supplies rising bytes, so a byte that lands
 * in the wrong place shows up as a wrong number. The list checks then write at the end of the
 * data, inside it and past it, and read back across the block borders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "basic/simple/Buffer.h"

namespace {

using kuvo::Buffer;
using kuvo::BufferList;

std::vector<uint8_t> Counting(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(BufferTest, AllocateAndResizeKeepBytes) {
    Buffer buffer(16);
    auto bytes = Counting(16);
    std::memcpy(buffer.GetData(), bytes.data(), 16);
    buffer.Allocate(0);  // no change
    ASSERT_EQ(buffer.GetSize(), 16u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data(), 16), 0);

    buffer.Resize(8);
    ASSERT_EQ(buffer.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data(), 8), 0);
    buffer.Resize(16);
    ASSERT_EQ(buffer.GetSize(), 16u);
    // Only the first 8 bytes are compared: shrinking gave up the others, so their values after
    // growing are not part of the contract.
    EXPECT_EQ(std::memcmp(buffer.GetData(), bytes.data(), 8), 0);
    buffer.Resize(0);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST(BufferTest, WrappedBytesAreNotOwned) {
    auto bytes = Counting(8);
    {
        Buffer view(bytes.data(), 8);
        EXPECT_EQ(view.GetData(), bytes.data());
        view.Resize(4);  // makes an owned copy; the caller's bytes stay
        EXPECT_NE(view.GetData(), bytes.data());
        EXPECT_EQ(view.GetData()[3], 3);
    }
    EXPECT_EQ(bytes[7], 7);
}

TEST(BufferTest, ListReadsAndWritesAcrossBlocks) {
    BufferList list(8);
    auto first = Counting(8);
    list.WriteAt(first.data(), 8, 0, 0);
    auto second = Counting(8, 8);
    list.WriteAt(second.data(), 8, 8, 0);  // appended as a second block
    ASSERT_EQ(list.GetTotal(), 16u);
    ASSERT_EQ(list.GetBlockCount(), 2u);

    std::vector<uint8_t> out(100, 0xEE);
    EXPECT_EQ(list.ReadAt(out.data(), 100, 4, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 10), Counting(10, 4));
    // A last argument of 0 sets no limit of its own: 16 - 12 = 4 bytes remain.
    EXPECT_EQ(list.ReadAt(out.data(), 100, 12, 0), 4u);
    EXPECT_EQ(list.ReadAt(out.data(), 100, 20, 0), 0u);  // beyond the end

    BufferList one(8);
    auto sixteen = Counting(16, 100);
    // The list starts with 8 bytes, so position 8 is its end and all 16 bytes become one new
    // block: 8 + 16 = 24.
    one.WriteAt(sixteen.data(), 16, 8, 0);
    EXPECT_EQ(one.GetTotal(), 24u);
    EXPECT_EQ(one.GetBlockCount(), 2u);

    BufferList overlap(8);
    overlap.WriteAt(first.data(), 8, 0, 0);
    overlap.WriteAt(second.data(), 8, 4, 0);
    EXPECT_EQ(overlap.GetTotal(), 12u);
    EXPECT_EQ(overlap.ReadAt(out.data(), 100, 0, 12), 12u);
    const uint8_t expected[] = {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(std::memcmp(out.data(), expected, 12), 0);

    // A write that starts beyond the end lands whole at the end.
    BufferList gap(0);
    gap.WriteAt(first.data(), 8, 100, 0);
    EXPECT_EQ(gap.GetTotal(), 8u);
    EXPECT_EQ(gap.ReadAt(out.data(), 8, 0, 8), 8u);
    EXPECT_EQ(out[0], 0);
}

}  // namespace
