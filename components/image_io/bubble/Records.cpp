/*
 * Stores hot spots and media items as binary records in a CFile, reads them back, and keeps the
 * bit masks that describe hot spot regions. A hot spot is a header, either the fixed 292-byte one
 * or a compact one, followed by a variable part with region runs (format 3 only), links and text
 * in that order. The writer builds the variable part first because the header carries its size. A
 * media item is a single record without a variable part. When the stream holds too little, both
 * readers leave it at the start of the record and return kMoreData, so the same call can be
 * repeated after more data arrives.
 */
#include "bubble/Records.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "bubble/BlockCodecs.h"

namespace kuvo {

// --- region masks ------------------------------------------------------------------------------

bool RegionMask::Resize(int width, int height) {
    // The old mask is dropped before any check, so every failure leaves a 0 by 0 mask on which
    // Get, Set and SetRun do nothing. A zero side also gives 0 by 0, and counts as success.
    bits_.clear();
    width_ = height_ = 0;
    if (width < 0 || height < 0) {
        return false;
    }
    if (width == 0 || height == 0) {
        return true;
    }
    // The product is taken in 64 bits because two large ints would overflow 32. Rounding up to
    // words: 33 pixels give (33 - 1) / 32 + 1 = 2 words, 32 pixels give 1.
    uint64_t count = uint64_t(width) * uint64_t(height);
    if (count > (uint64_t(1) << 32)) {
        return false;
    }
    try {
        bits_.assign(static_cast<size_t>((count - 1) / 32 + 1), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

// Rows follow one another in the bit array without padding, so a row may start in the middle of a
// word. With width 40, pixel (3, 1) is bit 43: word 1, bit 11. Outside the mask the answer is
// false.
bool RegionMask::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    uint64_t n = uint64_t(x) + uint64_t(y) * width_;
    return (bits_[size_t(n >> 5)] >> (n & 31)) & 1u;
}

void RegionMask::Set(int x, int y, bool on) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint64_t n = uint64_t(x) + uint64_t(y) * width_;
    if (on) {
        bits_[size_t(n >> 5)] |= 1u << (n & 31);
    } else {
        bits_[size_t(n >> 5)] &= ~(1u << (n & 31));
    }
}

// Sets the columns from `from` up to but not including `to`. The ends are clipped to the row
// first, since an excess would spill into the neighbouring row, and an empty or reversed run does
// nothing. In row 0 of a mask 100 wide, the run 30 to 70 sets bits 30 and 31 singly, word 1 at
// once, then bits 64 to 69 singly.
void RegionMask::SetRun(int y, int64_t from, int64_t to) {
    if (y < 0 || y >= height_) return;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, width_);
    if (from >= to) return;
    uint64_t first = uint64_t(y) * uint64_t(width_) + uint64_t(from);
    const uint64_t end = uint64_t(y) * uint64_t(width_) + uint64_t(to);
    // Leading bits up to a word boundary, whole words, then the trailing bits.
    while (first < end && (first & 31)) {
        bits_[size_t(first >> 5)] |= 1u << (first & 31);
        ++first;
    }
    for (; first + 32 <= end; first += 32) bits_[size_t(first >> 5)] = 0xFFFFFFFFu;
    for (; first < end; ++first) bits_[size_t(first >> 5)] |= 1u << (first & 31);
}

void RegionMask::Fill() {
    for (int y = 0; y < height_; ++y) SetRun(y, 0, width_);
}

// --- helpers -----------------------------------------------------------------------------------

namespace {

// The cast truncates toward zero, so half is added in the direction of the sign: 2.5 gives 3 and
// -2.5 gives -3.
int RoundHalfAway(double v) { return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5); }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Negative values become 0 because the compact record stores these fields unsigned.
uint16_t Clip16(int32_t v) { return v < 0 ? 0 : static_cast<uint16_t>(v); }

// Rounds up to a multiple of 4 that is strictly greater than the length, so zero-filled padding
// always ends the text: 0 gives 4, 3 gives 4, 4 gives 8.
uint32_t Padded4(size_t length) { return static_cast<uint32_t>(length / 4 * 4 + 4); }

}  // namespace

// Without kKeepCase the name becomes lower case up to the first semicolon and upper case after it,
// so "Door;abc" turns into "door;ABC". With kKeepCase it is returned unchanged.
std::string NormaliseHotSpotName(const std::string& name, uint32_t flags) {
    std::string s = (flags & kKeepCase) ? name : Lower(name);
    size_t semi = s.find(';');
    if (!(flags & kKeepCase) && semi != std::string::npos) {
        for (size_t i = semi + 1; i < s.size(); ++i)
            s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return s;
}

// Gives local midnight of the date. A zero in any part means that no date was stored, and the
// current time stands in, as it does when mktime cannot represent the date.
time_t DateOf(int year, int month, int day) {
    if (year == 0 || month == 0 || day == 0) {
        return std::time(nullptr);
    }
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // A negative value lets mktime work out whether daylight saving applies on that day; 0 would
    // force standard time and could shift the result by an hour.
    t.tm_isdst = -1;
    time_t r = std::mktime(&t);
    return r == time_t(-1) ? std::time(nullptr) : r;
}

// Folds kinds that combine a basic kind with an option into kind 1, 7 or 12 plus flag bits. Bits
// are only added: kind 19 becomes kind 1 with 0xA, the bits of kinds 15 and 16 together. The
// resulting kinds have no case here, so a second call changes nothing.
void UpgradeHotSpotKind(int& kind, uint32_t& flags) {
    switch (kind) {
        case 14:
            flags |= 0x1;
            kind = 1;
            break;
        case 15:
            flags |= 0x8;
            kind = 1;
            break;
        case 16:
            flags |= 0x2;
            kind = 1;
            break;
        case 17:
            flags |= 0x20000;
            kind = 12;
            break;
        case 18:
            kind = 12;
            break;
        case 19:
            flags |= 0xA;
            kind = 1;
            break;
        case 21:
            flags |= 0x4;
            kind = 1;
            break;
        case 22:
            flags |= 0x4;
            kind = 7;
            break;
        default:
            break;
    }
}

// --- hot spots ---------------------------------------------------------------------------------

void HotSpot::Clear() {
    // Besides emptying the object, this sets the defaults a new hot spot starts from: format 3,
    // view[3] at 1.0 and the current time as date. Read begins with it, so nothing from an earlier
    // or interrupted read survives.
    mask1.Resize(0, 0);
    mask2.Resize(0, 0);
    region1 = region2 = IntRect{};
    extra[0] = extra[1] = 0;
    kind = 0;
    name.clear();
    view[0] = view[1] = view[2] = 0;
    view[3] = 1.0;
    format_ = 3;
    flags = 0;
    date = std::time(nullptr);
    text.clear();
    links.clear();
}

// Changing to a different format of 3 or below replaces both masks with full ones the size of
// their rectangles, discarding any finer shape. Setting the current format again, or going above
// 3, leaves the masks alone. If a Resize fails, that mask is 0 by 0 and Fill has no rows to set.
void HotSpot::SetFormat(int format) {
    if (format <= 3 && format != format_) {
        // The whole rectangle becomes the region.
        if (mask1.Width() != region1.Width() || mask1.Height() != region1.Height()) {
            mask1.Resize(region1.Width(), region1.Height());
        }
        if (mask2.Width() != region2.Width() || mask2.Height() != region2.Height()) {
            mask2.Resize(region2.Width(), region2.Height());
        }
        mask1.Fill();
        mask2.Fill();
    }
    format_ = format;
}

// Returns 1 on success and 0 when anything throws. Header and variable part are separate writes,
// so after a failure the stream may already hold the header.
int HotSpot::Write(CFile& stream) const {
    try {
        // The variable part: region runs (format 3), links, text.
        std::vector<uint8_t> var;
        auto put32 = [&var](uint32_t v) {
            var.insert(var.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        };
        // Each mask row is stored as a run count followed by start and end columns, with the end
        // exclusive and the rectangle's left edge added. For left 10 and the row 0 1 1 0, the
        // changes are 11 and 13, so the row is written as 1, 11, 13.
        if (format_ == 3) {
            for (int m = 0; m < 2; ++m) {
                const RegionMask& mask = m == 0 ? mask1 : mask2;
                const IntRect& r = m == 0 ? region1 : region2;
                for (int y = 0; y < mask.Height(); ++y) {
                    std::vector<uint32_t> changes;
                    bool previous = false;
                    // The loop goes one column past the row, where the bit counts as false. This
                    // closes a run that touches the right edge and keeps the number of changes
                    // even, which the division by 2 relies on.
                    for (int x = 0; x <= mask.Width(); ++x) {
                        bool bit = x < mask.Width() && mask.Get(x, y);
                        if (bit != previous) changes.push_back(uint32_t(x + r.left));
                        previous = bit;
                    }
                    put32(uint32_t(changes.size() / 2));
                    for (uint32_t c : changes) put32(c);
                }
            }
        }
        for (const HotSpotLink& link : links) {
            if (format_ == 3) {
                const auto* p = reinterpret_cast<const uint8_t*>(&link);
                var.insert(var.end(), p, p + sizeof(link));
            } else {
                // strnlen stops at the end of the array, so a name that fills it without a
                // terminator is not overrun.
                size_t length = strnlen(link.name, sizeof(link.name));
                // Two leading bytes (entry size and value) and the name are rounded up to a
                // multiple of 4 with at least one zero after the name: a name of 5 gives 8, a name
                // of 6 gives 12. The reader uses the stored size to step to the next link.
                size_t entry = ((length + 2) / 4 + 1) * 4;
                std::vector<uint8_t> e(entry, 0);
                e[0] = uint8_t(entry);
                e[1] = uint8_t(int8_t(link.value));
                std::memcpy(&e[2], link.name, length);
                var.insert(var.end(), e.begin(), e.end());
            }
        }
        uint32_t textSize = Padded4(text.size());
        size_t at = var.size();
        var.resize(at + textSize, 0);
        std::memcpy(&var[at], text.data(), text.size());

        // Only lower case is applied here; the upper case after a semicolon is restored by
        // NormaliseHotSpotName on reading.
        std::string storedName = (flags & kKeepCase) ? name : Lower(name);
        std::tm local{};
        time_t d = date;
        const std::tm* lt = std::localtime(&d);
        // If localtime fails, the date parts are written as 0, which DateOf turns into the current
        // time on reading.
        if (lt) local = *lt;
        if (format_ <= 3) {
            HotSpotRecord rec{};
            rec.recordSize = 292;
            rec.format = uint8_t(format_);
            rec.kind = uint32_t(kind);
            // The record starts zeroed and the copy stops one byte short, so a long name is cut
            // but stays terminated.
            std::strncpy(rec.name, storedName.c_str(), sizeof(rec.name) - 1);
            std::memcpy(rec.region1, &region1, 16);
            std::memcpy(rec.region2, &region2, 16);
            rec.extra[0] = extra[0];
            rec.extra[1] = extra[1];
            for (int i = 0; i < 4; ++i) rec.view[i] = float(view[i]);
            rec.maskRows = mask1.Height() + mask2.Height();
            rec.variableSize = int32_t(var.size());
            rec.linkCount = int32_t(links.size());
            rec.year = lt ? local.tm_year + 1900 : 0;
            rec.month = lt ? local.tm_mon + 1 : 0;
            rec.day = lt ? local.tm_mday : 0;
            rec.flags = flags;
            rec.textSize = textSize;
            stream.Write(&rec, sizeof(rec));
        } else {
            CompactHotSpotRecord rec{};
            size_t length = std::min<size_t>(storedName.size(), 255);
            // The name is padded to a multiple of 4 with no guaranteed terminator: 5 gives 8, 4
            // gives 4, and an empty name takes no bytes. Read supplies the terminator from its own
            // zeroed record.
            uint16_t nameSize = length ? uint16_t((length - 1) / 4 * 4 + 4) : 0;
            rec.recordSize = 44u + nameSize;
            rec.format = uint8_t(format_);
            rec.kind = uint8_t(kind);
            rec.extra[0] = Clip16(extra[0]);
            rec.extra[1] = Clip16(extra[1]);
            // The four coordinates are walked as an array, which relies on IntRect holding them as
            // consecutive 32-bit values starting with left; the 16-byte copies of the other layout
            // need the same.
            const int32_t* r1 = &region1.left;
            const int32_t* r2 = &region2.left;
            for (int i = 0; i < 4; ++i) {
                rec.region1[i] = Clip16(r1[i]);
                rec.region2[i] = Clip16(r2[i]);
            }
            rec.variableSize = uint16_t(var.size());
            // A full turn is divided into 256 steps, so 90 degrees becomes 64 and Read gets 64 *
            // 1.40625 = 90 back. 270 degrees gives 192, which as a signed byte is -64, the same
            // direction counted the other way.
            for (int i = 0; i < 3; ++i) rec.angles[i] = int8_t(RoundHalfAway(view[i] * 256 / 360));
            // Stored in steps of 0.02, so 1.0 is written as 50 and read back as 50 * 0.02.
            rec.zoom = int8_t(RoundHalfAway(view[3] * 50));
            rec.year = uint16_t(lt ? local.tm_year + 1900 : 0);
            rec.month = uint8_t(lt ? local.tm_mon + 1 : 0);
            rec.day = uint8_t(lt ? local.tm_mday : 0);
            rec.flags = flags;
            rec.nameSize = nameSize;
            rec.linkCount = uint8_t(links.size());
            rec.textSize = uint8_t(textSize);
            std::vector<uint8_t> head(sizeof(rec) + nameSize, 0);
            std::memcpy(head.data(), &rec, sizeof(rec));
            std::memcpy(head.data() + sizeof(rec), storedName.data(), length);
            stream.Write(head.data(), unsigned(head.size()));
        }
        if (!var.empty()) {
            stream.Write(var.data(), unsigned(var.size()));
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// kMoreData means the position is unchanged and the call can be repeated. The other failures do
// not rewind, and the object may then be partly filled.
kvResult HotSpot::Read(CFile& stream) {
    Clear();
    try {
        uint64_t start = stream.GetPosition();
        if (BytesAvailable(stream) < 5) return kMoreData;
        uint8_t head[5];
        if (stream.Read(head, 5) != 5) return kIOError;
        uint32_t size;
        std::memcpy(&size, head, 4);
        int format = head[4];
        if (format > 4) return kWinFail;
        // The 5 bytes already taken count toward the record size, so they are added to what is
        // still available.
        if (size < 5 || BytesAvailable(stream) + 5 < size) {
            if (size < 5) return kWinFail;
            stream.Seek(int64_t(start), CFile::begin);
            return kMoreData;
        }
        HotSpotRecord rec{};
        uint32_t variableSize = 0, linkCount = 0, textSize = 0;
        // The size selects the layout: 292 is read straight into the fixed record, any other size
        // of at least 44 as a compact header whose fields are widened into the same record.
        // Everything below then handles both alike.
        if (size == 292) {
            std::memcpy(&rec, head, 5);
            if (stream.Read(reinterpret_cast<uint8_t*>(&rec) + 5, 287) != 287) return kIOError;
            variableSize = uint32_t(rec.variableSize);
            linkCount = uint32_t(rec.linkCount);
            textSize = rec.textSize;
        } else {
            if (size < 44) return kWinFail;
            std::vector<uint8_t> body(size);
            std::memcpy(body.data(), head, 5);
            if (stream.Read(body.data() + 5, size - 5) != size - 5) return kIOError;
            CompactHotSpotRecord c;
            std::memcpy(&c, body.data(), sizeof(c));
            rec.format = c.format;
            rec.kind = c.kind;
            rec.extra[0] = c.extra[0];
            rec.extra[1] = c.extra[1];
            for (int i = 0; i < 4; ++i) {
                rec.region1[i] = c.region1[i];
                rec.region2[i] = c.region2[i];
            }
            for (int i = 0; i < 3; ++i) rec.view[i] = float(c.angles[i] * 1.40625);
            rec.view[3] = float(c.zoom * 0.02);
            rec.year = c.year;
            rec.month = c.month;
            rec.day = c.day;
            rec.flags = c.flags;
            // The name length is limited by its own field, by the bytes the record has after its
            // 44-byte fixed part, and by the room in the destination less a terminator.
            size_t n = std::min<size_t>({size_t(c.nameSize), size - 44, sizeof(rec.name) - 1});
            std::memcpy(rec.name, body.data() + 44, n);
            variableSize = c.variableSize;
            linkCount = c.linkCount;
            textSize = c.textSize;
        }
        // A stored name may fill the whole field, so the last byte is forced to zero before it is
        // used as a C string.
        rec.name[sizeof(rec.name) - 1] = 0;
        std::memcpy(&region1, rec.region1, 16);
        std::memcpy(&region2, rec.region2, 16);
        extra[0] = rec.extra[0];
        extra[1] = rec.extra[1];
        format_ = rec.format;
        flags = rec.flags;
        kind = int(rec.kind);
        name = NormaliseHotSpotName(rec.name, flags);
        for (int i = 0; i < 4; ++i) view[i] = rec.view[i];
        date = DateOf(rec.year, rec.month, rec.day);
        UpgradeHotSpotKind(kind, flags);

        // The header has been consumed by now, so the stream goes back to its start, not just to
        // the variable part. The fields already set are cleared by the next call.
        if (BytesAvailable(stream) < variableSize) {
            stream.Seek(int64_t(start), CFile::begin);
            return kMoreData;
        }
        std::vector<uint8_t> var;
        // Fewer than 4 bytes cannot hold even one count, so they are skipped and the variable part
        // is treated as empty.
        if (variableSize >= 4) {
            var.resize(variableSize);
            if (stream.Read(var.data(), variableSize) != variableSize) return kIOError;
        } else if (variableSize) {
            stream.Seek(variableSize, CFile::current);
        }
        size_t at = 0;
        // Takes the next 32-bit value and advances, or returns false without moving when fewer
        // than 4 bytes remain.
        auto get32 = [&](uint32_t& v) {
            if (at + 4 > var.size()) return false;
            std::memcpy(&v, &var[at], 4);
            at += 4;
            return true;
        };
        if (format_ == 3) {
            for (int m = 0; m < 2; ++m) {
                RegionMask& mask = m == 0 ? mask1 : mask2;
                const IntRect& r = m == 0 ? region1 : region2;
                // The rectangle is checked before its mask is allocated or walked: no side beyond
                // what a panorama can have, and a run count stored for every row.
                const int64_t w = std::max<int64_t>(0, int64_t(r.right) - r.left);
                const int64_t h = std::max<int64_t>(0, int64_t(r.bottom) - r.top);
                if (w > kMaxRegionSide || h > kMaxRegionSide) return kWinFail;
                // With 10 bytes left, a region of 3 rows is refused because its counts alone need
                // 12. A rectangle without width is exempt: its mask has no rows, so no counts are
                // read for it.
                if (w > 0 && uint64_t(h) * 4 > var.size() - at) return kWinFail;
                if (!mask.Resize(int(w), int(h))) return kWinFail;
                for (int y = 0; y < mask.Height(); ++y) {
                    uint32_t runs;
                    // Each run takes 8 bytes, multiplied in 64 bits so a huge count cannot wrap.
                    // Once this passes, the two get32 calls per run cannot fail, which is why
                    // their results are ignored.
                    if (!get32(runs) || uint64_t(runs) * 8 > var.size() - at) return kWinFail;
                    for (uint32_t i = 0; i < runs; ++i) {
                        uint32_t s = 0, e = 0;
                        get32(s);
                        get32(e);
                        int64_t from = int64_t(int32_t(s)), to = int64_t(int32_t(e));
                        // A run with an end outside the rectangle is skipped without failing the
                        // record. Columns are stored with the left edge included: with left 10,
                        // the run 11 to 13 sets mask columns 1 and 2.
                        if (from < r.left || from > r.right || to < r.left || to > r.right) continue;
                        mask.SetRun(y, from - r.left, to - r.left);
                    }
                }
            }
        }
        for (uint32_t i = 0; i < linkCount; ++i) {
            HotSpotLink link{};
            if (format_ == 3) {
                if (at + sizeof(link) > var.size()) return kWinFail;
                std::memcpy(&link, &var[at], sizeof(link));
                at += sizeof(link);
            } else {
                if (at + 2 > var.size()) return kWinFail;
                size_t entry = var[at];
                // An entry smaller than its two leading bytes would make entry - 2 wrap around,
                // and a size of 0 would never advance.
                if (entry < 2 || at + entry > var.size()) return kWinFail;
                link.value = int8_t(var[at + 1]);
                // The link starts zeroed and the copy leaves the last byte alone, so the name is
                // terminated even when the entry is longer than the array.
                std::memcpy(link.name, &var[at + 2], std::min(entry - 2, sizeof(link.name) - 1));
                at += entry;
            }
            links.push_back(link);
        }
        // The text ends at its first zero byte, which drops the padding, or at the stored size or
        // the end of the variable part if no zero comes earlier.
        if (textSize && at < var.size()) {
            size_t n = std::min<size_t>(textSize, var.size() - at);
            text.assign(reinterpret_cast<const char*>(&var[at]),
                        strnlen(reinterpret_cast<const char*>(&var[at]), n));
        }
        return kOk;
    } catch (const CFileException&) {
        return kIOError;
    } catch (const std::bad_alloc&) {
        return kWinOutOfMemory;
    }
}

// --- media items -------------------------------------------------------------------------------

int MediaItem::Write(CFile& stream) {
    // Changes the item itself, not just the record: the name is stored with its case intact, and
    // the stored flag tells Read to leave it that way.
    flags |= kKeepCase;
    MediaRecord rec{};
    rec.recordSize = 256;
    rec.type = uint32_t(type);
    std::strncpy(rec.name, name.c_str(), sizeof(rec.name) - 1);
    // This bit is stored twice, in its own field and within flags; Read accepts it from either.
    rec.flag4000 = (flags & 0x4000) ? 1 : 0;
    rec.flags = flags;
    for (int i = 0; i < 4; ++i) rec.view[i] = float(view[i]);
    rec.x = int32_t(x);
    rec.y = int32_t(y);
    try {
        stream.Write(&rec, sizeof(rec));
        return 1;
    } catch (...) {
        return 0;
    }
}

// The first 4 bytes give the record size, which decides how much more to read. A short read goes
// back to the start and returns kMoreData, while an unacceptable size or a CException gives
// kWinFail without rewinding.
kvResult MediaItem::Read(CFile& stream) {
    uint64_t start = 0;
    try {
        start = stream.GetPosition();
        if (BytesAvailable(stream) < 4) return kMoreData;
        // Zeroed because a record may be shorter than the full structure; fields beyond its end
        // then read as 0.
        MediaRecord rec{};
        if (stream.Read(&rec, 4) != 4) {
            stream.Seek(int64_t(start), CFile::begin);
            return kMoreData;
        }
        // A record larger than its fixed form is refused rather than read past the record.
        if (rec.recordSize < 4 || rec.recordSize > sizeof(rec)) return kWinFail;
        if (BytesAvailable(stream) + 4 < rec.recordSize) {
            stream.Seek(int64_t(start), CFile::begin);
            return kMoreData;
        }
        unsigned rest = rec.recordSize - 4;
        if (stream.Read(reinterpret_cast<uint8_t*>(&rec) + 4, rest) != rest) {
            stream.Seek(int64_t(start), CFile::begin);
            return kMoreData;
        }
        rec.name[sizeof(rec.name) - 1] = 0;
        type = int(rec.type);
        flags = rec.flags | (rec.flag4000 ? 0x4000u : 0u);
        name = (flags & kKeepCase) ? std::string(rec.name) : Lower(rec.name);
        for (int i = 0; i < 4; ++i) view[i] = rec.view[i];
        x = rec.x;
        y = rec.y;
        return kOk;
    } catch (const CException&) {
        return kWinFail;
    }
}

}  // namespace kuvo
