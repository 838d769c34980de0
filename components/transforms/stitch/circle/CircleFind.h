#pragma once
// Finds the image circle of circular-fisheye photographs: the bright disc on a dark surround.
// One circle is sought for the average of the images given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "object/Result.h"

namespace kuvo {

// A two-dimensional table of int32, one cell per pixel.
template <typename T>
class IntMap {
public:
    virtual ~IntMap() = default;
    virtual bool IsEmpty() const { return cells_.empty(); }

    // Keeps the storage when the size is unchanged; clears the cells when asked. 0 or 4.
    int Create(int32_t rows, int32_t columns, bool clear);
    T* operator[](int32_t row) { return rowTable_[row]; }
    const T* operator[](int32_t row) const { return rowTable_[row]; }
    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }
    void Fill(T value);

    bool statsValid = false;
    float mean = 0.0f;
    int32_t threshold = 0;
    int32_t error = 0;

private:
    std::vector<T> cells_;
    std::vector<T*> rowTable_;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
};

// Filled by a search; coordinates in pixels of the input, y from the top row.
struct CircleResult {
    int32_t horizontalRadius;
    int32_t verticalRadius;
    int32_t centreX;
    int32_t centreY;
    int32_t reserved;  // always 0
};
static_assert(sizeof(CircleResult) == 20, "circle result is five int32");

// The pixels a search reads: 'BGRA' rows (other formats give an empty map).
struct CircleImage {
    const uint8_t* bits = nullptr;  // top row
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t rowBytes = 0;
    uint32_t format = 0;
};

class CircleFind {
public:
    // Phase numbers and fit percentages; false stops the search (result 5).
    typedef bool (*Callback)(int phaseOrPercent, void* userData);

    enum Result { kFound = 0, kNoImage = 1, kSizeMismatch = 2, kNoList = 3, kNoMap = 4, kStopped = 5 };
    // What a search's result is at a component boundary: missing or mismatched images are bad
    // arguments, missing lists or maps a lack of memory, a stop is a cancel.
    static int32_t ResultCode(int result) {
        switch (result) {
            case kFound:
                return 0;
            case kNoImage:
            case kSizeMismatch:
                return kuvo::kInvalidArg;
            case kNoList:
            case kNoMap:
                return kuvo::kOutOfMemory;
            case kStopped:
                return 1;
            default:
                return kuvo::kFail;
        }
    }

    CircleFind() = default;
    int FindCircles(const CircleImage* first, const CircleImage* second, CircleResult& result, Callback cb,
                    void* userData);
    int FindCircles(const CircleImage* const* images, int count, CircleResult& result, Callback cb,
                    void* userData);
    // The common search over prepared luminance maps; the first map holds the edge points on
    // return.
    int FindInMaps(IntMap<int>* maps, int count, CircleResult& result);
    int FindInMaps(IntMap<int>* maps, int count, CircleResult& result, Callback cb, void* userData);

    // The luminance map of one image: (7471 B + 38469 G + 19595 R) >> 16. 0 or 4.
    static int LuminanceMap(const CircleImage& image, IntMap<int>& map);

    struct EdgePoint {
        int32_t x, y;
    };
    // Exposed for tests: the outermost disc points of a 0/1 map, and the circle fit over them.
    void TakeEdgePoints(const IntMap<int>& map);
    bool Fit(const IntMap<int>& map, CircleResult& result, int start, int span);
    const std::vector<EdgePoint>& EdgePoints() const { return points_; }

private:
    bool Report(int value);
    int Search(IntMap<int>* maps, int count, CircleResult& result);

    std::vector<EdgePoint> points_;
    int32_t pointCount_ = 0;
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
    int32_t progressStart_ = 0;
    int32_t progressSpan_ = 0;
};

}  // namespace kuvo
