/*
 * Finds the one circle that best fits the lens edge shared by several fisheye images of equal
 * size. The images become luminance maps, which are averaged into the first map; that map is then
 * turned in place into edge strength, a 0/1 mask, the region connected to the centre and finally
 * the edge points. The circle is fitted twice, first on a reduced mask and then at full size near
 * the first answer. Each fit reads the points that TakeEdgePoints last left in points_, so the two
 * must be called in that order. The progress callback is held in members during a search and can
 * stop it.
 */
#include "CircleFind.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "parallel/ParallelRows.h"

namespace kuvo {

// Storage is kept when the shape is unchanged, and the old cells then survive unless clear is set.
// Negative sizes give an empty map. A failed allocation leaves the map empty and returns 4. The
// statistics fields are not touched, so a caller that reuses a map must reset them itself.
template <typename T>
int IntMap<T>::Create(int32_t rows, int32_t columns, bool clear) {
    error = 0;
    if (rows < 0 || columns < 0) rows = columns = 0;
    try {
        if (rows != rows_ || columns != columns_ || cells_.size() != static_cast<size_t>(rows) * columns) {
            // The old cells are freed before the new ones are allocated, so that both are never
            // held at once.
            cells_.clear();
            cells_.shrink_to_fit();
            rowTable_.clear();
            cells_.resize(static_cast<size_t>(rows) * columns);
            rowTable_.resize(rows);
            rows_ = rows;
            columns_ = columns;
        }
    } catch (const std::bad_alloc&) {
        cells_.clear();
        rowTable_.clear();
        rows_ = columns_ = 0;
        error = 4;
        return 4;
    }
    for (int32_t i = 0; i < rows_; ++i) rowTable_[i] = cells_.data() + static_cast<size_t>(i) * columns_;
    if (clear) Fill(0);
    return 0;
}

template <typename T>
void IntMap<T>::Fill(T value) {
    std::fill(cells_.begin(), cells_.end(), value);
}

// The member bodies are in this source file, so other sources can link only against the types
// instantiated here.
template class IntMap<int>;

namespace {

// A copy of a map: cells, statistics flag, mean and threshold.
int CopyMap(const IntMap<int>& from, IntMap<int>& to) {
    if (to.Create(from.Rows(), from.Columns(), false)) return 4;
    for (int32_t i = 0; i < from.Rows(); ++i) std::copy(from[i], from[i] + from.Columns(), to[i]);
    to.statsValid = from.statsValid;
    to.mean = from.mean;
    to.threshold = from.threshold;
    return 0;
}

// Each kernel answers to brightness falling in one direction, plus the pixel itself. With 100 in
// the upper two rows and 0 below, the first gives 600 + 100 = 700, the second -500, clamped to 0,
// and the other two 100 each: 900 / 4 = 225 after averaging. A flat area of 100 stays at 100.
const int kKernels[4][3][3] = {
    {{2, 2, 2}, {0, 1, 0}, {-2, -2, -2}},
    {{-2, -2, -2}, {0, 1, 0}, {2, 2, 2}},
    {{-2, 0, 2}, {-2, 1, 2}, {-2, 0, 2}},
    {{2, 0, -2}, {2, 1, -2}, {2, 0, -2}},
};

// Rows of a map on several threads: each row's cells are its own.
void ForEachMapRow(const IntMap<int>& map, const std::function<void(int32_t)>& row) {
    ForEachRow(map.Rows(), row, nullptr, int64_t(map.Rows()) * map.Columns());
}

// Writes only the inner cells, so the border of out keeps what the caller put there. The maps must
// be different ones, because neighbouring rows of in are read while other threads write out.
void Convolve(const IntMap<int>& in, IntMap<int>& out, const int (&k)[3][3]) {
    ForEachMapRow(in, [&](int32_t i) {
        if (i < 1 || i + 1 >= in.Rows()) return;
        for (int32_t j = 1; j + 1 < in.Columns(); ++j) {
            int sum = 0;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) sum += k[r][c] * in[i - 1 + r][j - 1 + c];
            out[i][j] = sum < 0 ? 0 : sum;
        }
    });
}

}  // namespace

// An image of another format, or one without pixels, returns 0 and leaves the map untouched; only
// a failed allocation is an error.
int CircleFind::LuminanceMap(const CircleImage& image, IntMap<int>& map) {
    if (image.format != 0x42475241u || !image.bits || image.width <= 0 || image.height <= 0) return 0;
    if (map.Create(image.height, image.width, false)) return 4;
    ForEachMapRow(map, [&](int32_t i) {
        const uint8_t* p = image.bits + static_cast<ptrdiff_t>(i) * image.rowBytes;
        int* out = map[i];
        // The weights add up to 65535, not 65536, so white gives 254 and the result stays within a
        // byte's range.
        for (int32_t j = 0; j < image.width; ++j, p += 4)
            out[j] = static_cast<int>((7471u * p[0] + 38469u * p[1] + 19595u * p[2]) >> 16);
    });
    return 0;
}

int CircleFind::FindCircles(const CircleImage* first, const CircleImage* second, CircleResult& result,
                            Callback cb, void* userData) {
    const CircleImage* images[2] = {first, second};
    return FindCircles(images, 2, result, cb, userData);
}

int CircleFind::FindCircles(const CircleImage* const* images, int count, CircleResult& result, Callback cb,
                            void* userData) {
    // Kept in members so that Search and Fit can reach them, and cleared before returning so that
    // a later search cannot call a callback whose data is gone.
    callback_ = cb;
    userData_ = userData;
    int rc = 0;
    if (!images || count <= 0) {
        rc = kNoImage;
    } else {
        for (int i = 0; i < count; ++i)
            if (!images[i]) rc = kNoImage;
    }
    if (rc == 0) {
        std::vector<IntMap<int>> maps;
        try {
            maps.resize(count);
        } catch (const std::bad_alloc&) {
            rc = kNoList;
        }
        for (int i = 0; rc == 0 && i < count; ++i)
            if (LuminanceMap(*images[i], maps[i])) rc = kNoMap;
        if (rc == 0) rc = Search(maps.data(), count, result);
    }
    callback_ = nullptr;
    userData_ = nullptr;
    return rc;
}

// Works in the caller's maps: the first is overwritten and, on success, ends with 1 at the edge
// points and 0 elsewhere. The callback is cleared here, so the overload below has to set it before
// each call.
int CircleFind::FindInMaps(IntMap<int>* maps, int count, CircleResult& result) {
    const int rc = Search(maps, count, result);
    callback_ = nullptr;
    userData_ = nullptr;
    return rc;
}

int CircleFind::FindInMaps(IntMap<int>* maps, int count, CircleResult& result, Callback cb, void* userData) {
    callback_ = cb;
    userData_ = userData;
    return FindInMaps(maps, count, result);
}

// Without a callback the search always goes on; a callback stops it by returning false.
bool CircleFind::Report(int value) { return !callback_ || callback_(value, userData_); }

int CircleFind::Search(IntMap<int>* maps, int count, CircleResult& result) {
    if (!maps || count <= 0) return kNoImage;
    try {
        if (!Report(0)) return kStopped;
        IntMap<int>& avg = maps[0];
        if (count > 1) {
            // All sizes are compared before anything is added, so a mismatch leaves every map as
            // it was.
            for (int m = 1; m < count; ++m)
                if (maps[m].Rows() != avg.Rows() || maps[m].Columns() != avg.Columns()) return kSizeMismatch;
            for (int m = 1; m < count; ++m)
                for (int32_t i = 0; i < avg.Rows(); ++i)
                    for (int32_t j = 0; j < avg.Columns(); ++j) avg[i][j] += maps[m][i][j];
            for (int32_t i = 0; i < avg.Rows(); ++i)
                for (int32_t j = 0; j < avg.Columns(); ++j) avg[i][j] /= count;
        }
        if (!Report(2)) return kStopped;
        const int32_t rows = avg.Rows(), cols = avg.Columns();

        // Edge strength in four directions, averaged. Each edge map is made from a copy of the
        // average and added up at once, so that only one of them is held at a time.
        {
            IntMap<int> edge, sum;
            if (sum.Create(rows, cols, true)) return kNoMap;
            for (int k = 0; k < 4; ++k) {
                // The copy is needed for the border, which Convolve does not write: there each
                // edge map holds the average itself, and the sum divided by 4 gives it back
                // unchanged.
                if (CopyMap(avg, edge)) return kNoMap;
                Convolve(avg, edge, kKernels[k]);
                ForEachMapRow(sum, [&](int32_t i) {
                    for (int32_t j = 0; j < cols; ++j) sum[i][j] += edge[i][j];
                });
                if (!Report(3 + k)) return kStopped;
            }
            ForEachMapRow(avg, [&](int32_t i) {
                for (int32_t j = 0; j < cols; ++j) avg[i][j] = sum[i][j] / 4;
            });
            // The cells are now edge strengths, so the mean has to be taken again for the
            // threshold below.
            avg.statsValid = false;
        }

        // Threshold at half the mean.
        if (!avg.statsValid) {
            // 64 bits, because the total of a large map passes the 32-bit range: 8192 x 8192 cells
            // averaging 100 add up to about 6.7 billion.
            int64_t sum = 0;
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t j = 0; j < cols; ++j) sum += avg[i][j];
            const int64_t n = static_cast<int64_t>(rows) * cols;
            avg.mean = n > 0 ? static_cast<float>(static_cast<double>(sum) / n) : 0.0f;
            avg.threshold = static_cast<int32_t>(avg.mean + 0.5f);
            avg.statsValid = true;
        }
        // A mean of 41.6 rounds to 42 and gives T = 21. A mean below 1.5 gives T = 0, which marks
        // every cell, since none is negative.
        const int32_t T = avg.threshold / 2;
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j) avg[i][j] = avg[i][j] >= T ? 1 : 0;

        // Smoothing: the majority of the 3 x 3 neighbourhood.
        {
            IntMap<int> before;
            // The votes are counted in a copy, because avg changes meanwhile, on several threads.
            // Five of the nine cells, the pixel included, make a majority; border cells keep their
            // value.
            if (CopyMap(avg, before)) return kNoMap;
            ForEachMapRow(avg, [&](int32_t i) {
                if (i < 1 || i + 1 >= rows) return;
                for (int32_t j = 1; j + 1 < cols; ++j) {
                    int n = 0;
                    for (int r = -1; r <= 1; ++r)
                        for (int c = -1; c <= 1; ++c) n += before[i + r][j + c];
                    avg[i][j] = n >= 5 ? 1 : 0;
                }
            });
        }

        // The disc, grown from the image centre over the mask.
        if (rows > 0 && cols > 0) {
            const int32_t cx = cols / 2, cy = rows / 2;
            // The disc set to 1 has 65% of half the height as its radius, 332 pixels for 1024
            // rows, so the growth gets past dark picture content around the centre.
            const int64_t rad = static_cast<int64_t>(rows * 0.325);
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t j = 0; j < cols; ++j) {
                    const int64_t dx = j - cx, dy = i - cy;
                    if (dx * dx + dy * dy <= rad * rad) avg[i][j] = 1;
                }
            IntMap<int> visited;
            // Growing is optional: if memory runs out here, the search goes on with the smoothed
            // mask instead of failing.
            bool grown = false;
            try {
                if (visited.Create(rows, cols, true) == 0) {
                    std::vector<EdgePoint> front, next;
                    front.reserve(50000);
                    next.reserve(50000);
                    // Breadth first, the steps counted from the centre: a pixel is marked as it
                    // joins a step's front (so it joins once), and only when its step is below
                    // the limit. The border is never entered.
                    const int32_t maxSteps = (2 * rows) / 3;
                    // Also keeps the neighbour reads in range: every pixel in a front is off the
                    // border, so one step from it is still inside the map, even though the loop
                    // tests inner last.
                    auto inner = [&](int32_t x, int32_t y) {
                        return x > 0 && y > 0 && x < cols - 1 && y < rows - 1;
                    };
                    if (maxSteps > 0 && inner(cx, cy)) {
                        visited[cy][cx] = 1;
                        front.push_back({cx, cy});
                    }
                    // Diagonal steps count as one. For 1024 rows the limit is 682, so at most 681
                    // steps are taken, enough to cross the 512 rows from the centre to the top.
                    for (int32_t step = 1; !front.empty() && step < maxSteps; ++step) {
                        next.clear();
                        for (const EdgePoint& p : front)
                            for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx) {
                                    const int32_t x = p.x + dx, y = p.y + dy;
                                    if (avg[y][x] && !visited[y][x] && inner(x, y)) {
                                        visited[y][x] = 1;
                                        next.push_back({x, y});
                                    }
                                }
                        front.swap(next);
                    }
                    grown = true;
                }
            } catch (const std::bad_alloc&) {
                grown = false;
            }
            if (grown) {
                // Marked cells not connected to the centre within the step limit drop out of the
                // mask here.
                for (int32_t i = 0; i < rows; ++i) std::copy(visited[i], visited[i] + cols, avg[i]);
                avg.statsValid = false;
                avg.mean = 0.0f;
                avg.threshold = 0;
            }
        }
        if (!Report(8)) return kStopped;
        // Clears a frame five cells wide, so that no edge point is taken from the image border
        // itself.
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j)
                if (i < 5 || j < 5 || i >= rows - 5 || j >= cols - 5) avg[i][j] = 0;

        try {
            points_.clear();
            // TakeEdgePoints adds at most two points per row and two per column, so the list does
            // not have to grow during either pass.
            points_.reserve(2 * (static_cast<size_t>(rows) + cols));
        } catch (const std::bad_alloc&) {
            return kNoList;
        }

        // Brings the longer side to between 256 and 511 cells: 2048 gives f = 8 and 640 gives f =
        // 2, while sides below 512 stay at full size. Cells are picked, not averaged, because
        // TakeEdgePoints expects exact 0 and 1.
        const int32_t f = std::max(1, std::max(rows, cols) / 256);
        IntMap<int> reduced;
        if (reduced.Create(rows / f, cols / f, false)) return kNoMap;
        for (int32_t i = 0; i < reduced.Rows(); ++i)
            for (int32_t j = 0; j < reduced.Columns(); ++j) reduced[i][j] = avg[i * f][j * f];
        TakeEdgePoints(reduced);
        // A zero radius tells Fit to search its full range.
        result = {0, 0, 0, 0, 0};
        if (!Report(10)) return kStopped;
        if (!Fit(reduced, result, 10, 30)) return kStopped;
        result.horizontalRadius *= f;
        result.verticalRadius *= f;
        result.centreX *= f;
        result.centreY *= f;

        TakeEdgePoints(avg);
        if (!Report(45)) return kStopped;
        // The scaled result is now the starting guess, so this pass tries only radii and centres
        // close to it.
        if (!Fit(avg, result, 45, 55)) return kStopped;
        // The reported radius lies five pixels inside the fitted edge: a fit of 885 is returned as
        // 880.
        result.horizontalRadius -= 5;
        result.verticalRadius -= 5;

        avg.Fill(0);
        for (const EdgePoint& p : points_) avg[p.y][p.x] = 1;
        points_.clear();
        if (!Report(100)) return kStopped;
        return kFound;
    } catch (const std::bad_alloc&) {
        points_.clear();
        return kNoMap;
    }
}

// Takes the outermost marked cells as seen from the left and right of each row, then from the top
// and bottom of each column. A cell found both ways is listed twice and weighs double in the fit.
void CircleFind::TakeEdgePoints(const IntMap<int>& map) {
    points_.clear();
    const int32_t R = map.Rows(), C = map.Columns();
    // The square left out encloses the disc that Search filled, so its artificial rim is not taken
    // for the lens edge. For a 256 x 256 map b is 84, and columns and rows 44 to 211 are ignored.
    const int32_t b = static_cast<int32_t>(R * 0.325 + 0.5) + 1;
    const int32_t x0 = C / 2 - b, x1 = C / 2 + b - 1, y0 = R / 2 - b, y1 = R / 2 + b - 1;
    auto usable = [&](int32_t x, int32_t y) {
        return map[y][x] == 1 && !(x >= x0 && x <= x1 && y >= y0 && y <= y1);
    };
    for (int32_t i = 0; i < R; ++i) {
        int32_t j = 0;
        for (; j < C && !usable(j, i); ++j) {
        }
        if (j == C) continue;
        points_.push_back({j, i});
        for (int32_t k = C - 1; k > j; --k)
            if (usable(k, i)) {
                points_.push_back({k, i});
                break;
            }
    }
    for (int32_t j = 0; j < C; ++j) {
        int32_t k = 0;
        for (; k < R && !usable(j, k); ++k) {
        }
        if (k == R) continue;
        points_.push_back({j, k});
        for (int32_t l = R - 1; l > k; --l)
            if (usable(j, l)) {
                points_.push_back({j, l});
                break;
            }
    }
    pointCount_ = static_cast<int32_t>(points_.size());
}

// Tries every whole-number centre and radius in range and keeps the one with the lowest score.
// Returns false only when the callback stops it, leaving result unchanged; without points it
// returns true with a zero circle.
bool CircleFind::Fit(const IntMap<int>& map, CircleResult& result, int start, int span) {
    progressStart_ = start;
    progressSpan_ = span;
    const int32_t R = map.Rows(), C = map.Columns();
    // Upper bounds are exclusive. A 256 x 256 map is searched for radii 83 to 139 and centres 108
    // to 146.
    int32_t r0 = static_cast<int32_t>(0.65 * (R / 2)), r1 = static_cast<int32_t>(1.1 * (R / 2));
    int32_t x0 = static_cast<int32_t>(0.425 * C), x1 = static_cast<int32_t>(0.575 * C);
    int32_t y0 = static_cast<int32_t>(0.425 * R), y1 = static_cast<int32_t>(0.575 * R);
    if (result.horizontalRadius != 0) {
        // The guess only narrows the full range, never widens it: a radius of 880 leaves at most
        // 872 to 887.
        r0 = std::max(r0, result.horizontalRadius - 8);
        r1 = std::min(r1, result.horizontalRadius + 8);
        x0 = std::max(x0, result.centreX - 10);
        x1 = std::min(x1, result.centreX + 10);
        y0 = std::max(y0, result.centreY - 10);
        y1 = std::min(y1, result.centreY + 10);
    }
    const size_t n = points_.size();
    // Each centre column is searched on a thread of its own, its best found in the order of one
    // thread; the columns' bests are compared in column order afterwards, and the progress is
    // reported after each column in order: the result and the reports are those of one thread.
    struct Best {
        double score = 99999999.0;
        int32_t radius = 0, x = 0, y = 0;
    };
    std::vector<Best> columns(size_t(std::max(0, x1 - x0)));
    const bool going = ForEachRow(
        int32_t(columns.size()),
        [&](int32_t column) {
            const int32_t x = x0 + column;
            Best& best = columns[size_t(column)];
            std::vector<double> dist(n), d(n);
            for (int32_t y = y0; y < y1; ++y) {
                // The distances of the points from a centre do not depend on the radius.
                for (size_t k = 0; k < n; ++k) {
                    const double dx = x - points_[k].x, dy = y - points_[k].y;
                    dist[k] = std::sqrt(dx * dx + dy * dy);
                }
                for (int32_t radius = r0; radius < r1; ++radius) {
                    if (n == 0) continue;
                    double sum = 0.0;
                    for (size_t k = 0; k < n; ++k) {
                        d[k] = std::fabs(radius - dist[k]);
                        sum += d[k];
                    }
                    // Points farther off than the mean deviation are ignored, so strays do not
                    // pull the circle: deviations 1, 1, 2 and 8 have a mean of 3, the 8 is
                    // dropped, and the score is (1 + 1 + 4) / 3 = 2.
                    const double m = sum / n;
                    double sq = 0.0;
                    size_t used = 0;
                    for (size_t k = 0; k < n; ++k)
                        if (d[k] <= m) {
                            sq += d[k] * d[k];
                            ++used;
                        }
                    const double score = used ? sq / used : 0.0;
                    // The strict comparison keeps the first of equal scores, here the lowest y and
                    // then the smallest radius; the comparison of the columns below likewise keeps
                    // the lowest x.
                    if (score < best.score) best = {score, radius, x, y};
                }
            }
        },
        [&](int32_t column) {
            if (!callback_) return true;
            const unsigned len = static_cast<unsigned>(x1 - x0);
            // With start 10, span 30 and 39 columns, column 19 reports 10 + 600 / 39 = 25 and the
            // last one 40.
            const int pct = start + static_cast<int>((static_cast<unsigned>(column + 1) * span) / len);
            return callback_(pct, userData_);
        });
    if (!going) return false;
    double best = 99999999.0;
    int32_t bestR = 0, bestX = 0, bestY = 0;
    for (const Best& column : columns) {
        if (column.score < best) {
            best = column.score;
            bestR = column.radius;
            bestX = column.x;
            bestY = column.y;
        }
    }
    result.horizontalRadius = result.verticalRadius = bestR;
    result.centreX = bestX;
    result.centreY = bestY;
    result.reserved = 0;
    return true;
}

}  // namespace kuvo
