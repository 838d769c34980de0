// The movie services on their own: the counted start, atom containers and their checks, movie
// files written and read back (and refused when damaged), and the JPEG codec.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "quicktime/QuickTime.h"

namespace kuvo::qt {
namespace {

using kuvo::testing::ScratchDir;

// A path that cannot be opened gives an empty vector rather than an error, so a caller that needs
// the content has to check for that, as DamagedMoviesAreRefused does.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncating matters where one path is written repeatedly: without it, a short file could keep
    // the tail of a longer one written before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites four existing bytes, highest byte first: 0x01020304 becomes 01 02 03 04. The vector
// does not grow, so at + 4 must not exceed its size.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The offset of the first atom of the type (its size field), or npos.
size_t FindAtom(const std::vector<uint8_t>& b, const char* type) {
    // Starts at 4 because the size field lies before the type, so i - 4 cannot wrap below zero.
    // The scan goes byte by byte without following atom sizes, so the first match wins at whatever
    // depth it lies.
    for (size_t i = 4; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
    return std::string::npos;
}

TEST(Services, StartsAreCountedAndOldVersionsRefused) {
    ASSERT_FALSE(IsStarted());
    {
        // b is not released by hand, so the check after the block also shows that a Session gives
        // up its hold when it is destroyed.
        Session a, b;
        ASSERT_EQ(a.Acquire(), kNoErr);
        ASSERT_EQ(a.Acquire(), kNoErr);  // one holder, however often it asks
        ASSERT_EQ(b.Acquire(), kNoErr);
        a.Release();
        EXPECT_TRUE(IsStarted()) << "another holder still needs the services";
    }
    EXPECT_FALSE(IsStarted());

    // The reported version outlives this test's sessions, so it has to be set back to 0 below;
    // otherwise a later Acquire in this process would be refused too.
    SetReportedVersion(0x03050000);
    Session old;
    EXPECT_EQ(old.Acquire(), kVersionErr);
    // A refused Acquire must not leave a start counted behind it.
    EXPECT_FALSE(IsStarted());
    SetReportedVersion(0);
    int32_t version = 0;
    EXPECT_EQ(QueryFeature(Type("qtim"), &version), kNoErr);
    EXPECT_GE(version, 0x04000000);
}

TEST(Services, FileSpecsTakeAtMost255Characters) {
    FileSpec spec;
    // Tries both sides of the limit: 255 characters pass and 256 are refused. The empty path is an
    // error of the same kind.
    EXPECT_EQ(PathToFileSpec(std::string(255, 'a'), &spec), kNoErr);
    EXPECT_EQ(PathToFileSpec(std::string(256, 'a'), &spec), kParamErr);
    EXPECT_EQ(PathToFileSpec("", &spec), kParamErr);
}

TEST(Atoms, TreeSurvivesItsBytes) {
    AtomContainer c;
    AtomContainer::Atom parent = AtomContainer::kNoAtom, first = 0, second = 0, leaf = 0;
    // After the parent come type, id, index, data size and data. Id 0 asks the container to choose
    // a free id; index 0 appends, while index 1 puts the atom before its siblings.
    ASSERT_EQ(c.InsertChild(AtomContainer::kRoot, Type("imgp"), 1, 0, 0, nullptr, &parent), kNoErr);
    const char a[] = "abc", b[] = "defg";
    // The sizes 3 and 4 leave out the terminating null of the strings, so the atoms hold just the
    // letters. The two atoms are given ids 1 and 2.
    ASSERT_EQ(c.InsertChild(parent, Type("impn"), 0, 0, 3, a, &first), kNoErr);
    ASSERT_EQ(c.InsertChild(parent, Type("impn"), 0, 1, 4, b, &second), kNoErr);  // before the first
    ASSERT_EQ(c.InsertChild(AtomContainer::kRoot, Type("leaf"), 7, 0, 0, nullptr, &leaf), kNoErr);
    EXPECT_EQ(c.InsertChild(parent, Type("impn"), 1, 0, 0, nullptr), kParamErr) << "id 1 is taken";
    EXPECT_EQ(c.InsertChild(first, Type("kids"), 1, 0, 0, nullptr), kParamErr)
        << "a data atom takes no children";

    std::vector<uint8_t> bytes = c.Bytes();
    AtomContainer back;
    ASSERT_EQ(AtomContainer::FromBytes(bytes.data(), bytes.size(), &back), kNoErr);
    // Writing the parsed tree out again and comparing the bytes covers order, ids, sizes and data
    // in one check.
    EXPECT_EQ(back.Bytes(), bytes);
    AtomContainer::Atom p = back.FindChild(AtomContainer::kRoot, Type("imgp"), 1);
    ASSERT_NE(p, AtomContainer::kNoAtom);
    EXPECT_EQ(back.CountChildren(p, Type("impn")), 2);
    uint32_t id = 0;
    AtomContainer::Atom one = back.FindChildByIndex(p, Type("impn"), 1, &id);
    EXPECT_EQ(id, 2u) << "ids are assigned in order, the index places the second one first";
    // Five zeroed bytes for four copied ones, so the text is terminated for the string comparison.
    char data[5] = {};
    EXPECT_EQ(back.CopyData(one, 0, 4, data), kNoErr);
    EXPECT_STREQ(data, "defg");
    // Offset 1 plus 4 bytes ends at 5, one past the atom's 4 bytes of data, so the copy is refused
    // rather than shortened.
    EXPECT_EQ(back.CopyData(one, 1, 4, data), kInvalidAtomErr);
    EXPECT_NE(back.FindChild(AtomContainer::kRoot, Type("leaf"), 7), AtomContainer::kNoAtom);
}

TEST(Atoms, MalformedContainersAreRefused) {
    AtomContainer c;
    AtomContainer::Atom parent = 0;
    c.InsertChild(AtomContainer::kRoot, Type("vrnp"), 1, 0, 0, nullptr, &parent);
    c.InsertChild(parent, Type("nloc"), 1, 0, 4, "wxyz");
    c.InsertChild(parent, Type("nloc"), 2, 0, 4, "wxyz");
    // 100 bytes in all. An atom header takes 20 bytes, with the size at its start, the type at +4,
    // the id at +8 and the child count at +14. Hence 'vrnp' has size 68 (20 + 24 + 24), and 84 is
    // the id of the second 'nloc' (76 + 8).
    const std::vector<uint8_t> good = c.Bytes();
    // Offsets: header 12, root 12..31, 'vrnp' 32..51, first 'nloc' 52..75, second 76..99.
    struct Case {
        const char* what;
        size_t at;
        // For example, 60 as the size of the first 'nloc' makes it end at 52 + 60 = 112, past its
        // parent's end at 100, and 12 is less than the 20 bytes of a header.
        uint32_t value;  // written as a 32-bit value at 'at'; npos in 'at' truncates instead
        // Used by the truncating case alone: 60 bytes end inside the first 'nloc', which needs the
        // bytes up to 75.
        size_t keep;
    } cases[] = {
        {"truncated", std::string::npos, 0, 60},
        {"root larger than the bytes", 12, 200, 0},
        {"root of another type", 16, Type("xxxx"), 0},
        {"child smaller than a header", 52, 12, 0},
        {"child larger than its parent", 52, 60, 0},
        {"child count too high", 44, 3, 0},
        {"duplicate id", 84, 1, 0},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bad = good;
        // Offset 44 serves as a mark for the child count, which is 16 bits wide at 46 and 47. It
        // is written by hand so that bytes 44 and 45 stay as they were and the count is the sole
        // change.
        if (k.at == std::string::npos)
            bad.resize(k.keep);
        else if (k.at == 44)
            bad[46] = 0, bad[47] = uint8_t(k.value);  // the 16-bit child count of 'vrnp'
        else
            Put32(bad, k.at, k.value);
        AtomContainer out;
        EXPECT_EQ(AtomContainer::FromBytes(bad.data(), bad.size(), &out), kInvalidAtomErr) << k.what;
    }
    // A chain deeper than any container needs.
    AtomContainer deep;
    AtomContainer::Atom at = AtomContainer::kRoot;
    // at is both the parent passed in and the place for the new atom, so each round nests one
    // level deeper. Repeating id 1 is no duplicate, since the atoms have different parents.
    for (int i = 0; i < 40; ++i) deep.InsertChild(at, Type("deep"), 1, 0, 0, nullptr, &at);
    std::vector<uint8_t> bytes = deep.Bytes();
    AtomContainer out;
    EXPECT_EQ(AtomContainer::FromBytes(bytes.data(), bytes.size(), &out), kInvalidAtomErr);
}

// Holds the services started for a test and gives it a scratch directory. dir_ is declared after
// session_, so it is destroyed first, while the session still exists. A failed Acquire in SetUp
// keeps the test body from running.
class Movies : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(session_.Acquire(), kNoErr); }

    // A movie of a 'vide' track with three samples (two descriptions) and a 'test' track that
    // refers to it, flattened into dir\name; the sample data it holds.
    std::vector<std::vector<uint8_t>> MakeMovie(const std::string& path) {
        // The samples are first added to a movie at temp, and Flatten then writes the finished
        // movie to dest.
        FileSpec temp, dest;
        EXPECT_EQ(PathToFileSpec(path + ".MV~", &temp), kNoErr);
        EXPECT_EQ(PathToFileSpec(path, &dest), kNoErr);
        std::unique_ptr<Movie> movie;
        EXPECT_EQ(Movie::CreateMovieFile(temp, Type("TVOD"), -2, 0x90000000, &movie), kNoErr);
        if (!movie) return {};
        // Differs from the video media's 600 units a second on purpose, so durations have to be
        // converted between the two scales.
        movie->SetTimeScale(3600);
        Track *video = nullptr, *other = nullptr;
        Media *vm = nullptr, *om = nullptr;
        // Width and height are fixed-point numbers with the whole part in the upper 16 bits, so 64
        // << 16 means 64.0. The third argument is the volume, 0 here and 0x100 for the other
        // track.
        EXPECT_EQ(movie->NewTrack(64 << 16, 48 << 16, 0, &video), kNoErr);
        EXPECT_EQ(video->NewMedia(Type("vide"), 600, &vm), kNoErr);
        // Different sizes and a different byte 7 let the reader tell which description came back
        // with a sample.
        SampleDescription d1(20, 0), d2(24, 0);
        d1[7] = 'a';
        d2[7] = 'b';
        // Lengths 3, 5 and 1 with no byte value repeated, so a wrong offset or size in the sample
        // tables shows up as wrong data.
        std::vector<std::vector<uint8_t>> data = {{1, 2, 3}, {4, 5, 6, 7, 8}, {9}};
        vm->BeginEdits();
        EXPECT_EQ(vm->AddSample(data[0].data(), 3, 100, d1), kNoErr);
        EXPECT_EQ(vm->AddSample(data[1].data(), 5, 100, d1), kNoErr);
        EXPECT_EQ(vm->AddSample(data[2].data(), 1, 400, d2), kNoErr);
        vm->EndEdits();
        // Adding samples fills the media alone; this places them on the track's timeline, from
        // media time 0 at track time 0 and at rate 1.0 (0x10000). The duration is 100 + 100 + 400
        // = 600 units, one second.
        EXPECT_EQ(video->InsertMedia(0, 0, vm->GetDuration(), 0x10000), kNoErr);
        video->SetEnabled(false);
        EXPECT_EQ(movie->NewTrack(10 << 16, 10 << 16, 0x100, &other), kNoErr);
        EXPECT_EQ(other->NewMedia(Type("test"), 3600, &om), kNoErr);
        int32_t index = 0;
        EXPECT_EQ(other->AddReference(video, Type("imgt"), &index), kNoErr);
        EXPECT_EQ(index, 1);
        // A second reference to the same track is not merged with the first but gets its own
        // index, 2.
        EXPECT_EQ(other->AddReference(video, Type("imgt"), &index), kNoErr);
        EXPECT_EQ(index, 2);
        EXPECT_EQ(movie->AddUserData(Type("ctyp"), "qtvr", 4), kNoErr);
        std::unique_ptr<Movie> flat;
        EXPECT_EQ(movie->Flatten(0x49, dest, Type("TVOD"), -1, 0x90000000, &flat), kNoErr);
        EXPECT_TRUE(flat != nullptr);
        // The movie is closed and destroyed before its file is deleted. With temp gone, a reader
        // of dest can get the samples from dest alone, and flat has also been destroyed by the
        // time the caller opens it.
        movie->CloseFile();
        movie.reset();
        EXPECT_EQ(DeleteFileSpec(temp), kNoErr);
        return data;
    }

    Session session_;
    ScratchDir dir_{"movies"};
};

TEST_F(Movies, FlattenedMovieReadsBack) {
    std::string path = dir_.File("two.mov");
    auto data = MakeMovie(path);
    FileSpec spec;
    ASSERT_EQ(PathToFileSpec(path, &spec), kNoErr);
    std::unique_ptr<Movie> movie;
    ASSERT_EQ(Movie::OpenMovieFile(spec, 1, &movie), kNoErr);
    EXPECT_EQ(movie->GetTimeScale(), 3600u);
    // One second of media, 600 units at 600 a second, is 3600 units in the movie's scale.
    EXPECT_EQ(movie->GetDuration(), 6 * 600);
    ASSERT_EQ(movie->GetTrackCount(), 2u);
    Track* video = movie->GetIndTrack(1);
    // Track indexes count from 1, here among the tracks of this media type, so the movie's second
    // track is number 1 of type 'test'.
    Track* other = movie->GetIndTrackOfMediaType(1, Type("test"));
    ASSERT_TRUE(video && other);
    EXPECT_EQ(video->GetWidth(), 64 << 16);
    EXPECT_EQ(video->GetHeight(), 48 << 16);
    EXPECT_FALSE(video->IsEnabled());
    EXPECT_EQ(other->GetVolume(), 0x100);
    EXPECT_EQ(other->GetReference(Type("imgt"), 2), video);
    EXPECT_EQ(other->GetReference(Type("imgt"), 3), nullptr);
    Media* media = video->GetMedia();
    ASSERT_EQ(media->GetType(), Type("vide"));
    EXPECT_EQ(media->GetTimeScale(), 600u);
    EXPECT_EQ(media->GetDescriptionCount(), 2u);
    EXPECT_EQ(media->FirstInterestingTime(), 0);
    // Sample by time: 0-99 first, 100-199 second, 200-599 third.
    const struct {
        int64_t time;
        // Index into data, or -1 where no sample covers the time. A sample includes its start time
        // but not its end: 99 still belongs to the first, 100 to the second, and 600 is already
        // past the last.
        int sample;
    } times[] = {{0, 0}, {99, 0}, {100, 1}, {250, 2}, {599, 2}, {600, -1}, {-1, -1}};
    for (const auto& t : times) {
        std::vector<uint8_t> bytes;
        SampleDescription desc;
        uint32_t duration = 0;
        Status s = media->GetSample(t.time, &bytes, &desc, &duration);
        if (t.sample < 0) {
            EXPECT_EQ(s, kNoSampleErr) << t.time;
            continue;
        }
        ASSERT_EQ(s, kNoErr) << t.time;
        EXPECT_EQ(bytes, data[size_t(t.sample)]) << t.time;
        // The first two samples share d1 and the third uses d2, so this checks the switch of
        // description between samples.
        EXPECT_EQ(desc[7], t.sample < 2 ? 'a' : 'b') << t.time;
        EXPECT_EQ(desc[15], 1) << "the movie names its own data reference";
    }
    std::vector<uint8_t> user;
    ASSERT_EQ(movie->GetUserData(Type("ctyp"), 1, &user), kNoErr);
    EXPECT_EQ(std::string(user.begin(), user.end()), "qtvr");
}

TEST_F(Movies, DamagedMoviesAreRefused) {
    std::string path = dir_.File("good.mov");
    MakeMovie(path);
    const std::vector<uint8_t> good = ReadAll(path);
    ASSERT_FALSE(good.empty());
    // Skips the size and type fields, 8 bytes, to reach the atom's content. In the sample tables
    // that content starts with 4 bytes of version and flags, so the entry count of 'stco' is at +
    // 4 and its first offset at + 8.
    auto body = [&](const char* type) { return FindAtom(good, type) + 8; };
    struct Case {
        const char* what;
        // Since FindAtom takes the first match, the table cases change the first such table in the
        // file. A chunk offset of size - 1, for instance, leaves a single byte where the first
        // sample alone needs 3.
        size_t at;  // where a 32-bit value goes (npos: the file is cut to 'value' bytes)
        uint32_t value;
    } cases[] = {
        {"cut inside the movie resource", std::string::npos, uint32_t(FindAtom(good, "trak") + 30)},
        {"cut inside the sample data", std::string::npos, uint32_t(good.size() - 2)},
        {"movie resource larger than the file", FindAtom(good, "moov"), uint32_t(good.size() * 2)},
        {"no movie resource", FindAtom(good, "moov") + 4, Type("free")},
        {"no movie header", FindAtom(good, "mvhd") + 4, Type("xxxx")},
        {"track atom past its parent", FindAtom(good, "trak"), 0x7FFFFFF0},
        {"sample count far beyond the table", body("stsz") + 8, 0x00FFFFFF},
        {"sample count above the limit", body("stsz") + 8, 0x7FFFFFFF},
        {"chunk offset past the end", body("stco") + 8, uint32_t(good.size() - 1)},
        {"chunk count beyond the table", body("stco") + 4, 1000},
        {"first chunk 0", body("stsc") + 8, 0},
        {"no samples in a chunk", body("stsc") + 12, 0},
        {"description index past the table", body("stsc") + 16, 9},
        {"durations for too many samples", body("stts") + 8, 50},
        {"description entry too small", body("stsd") + 8, 8},
        {"description count beyond the atom", body("stsd") + 4, 0x10000},
        {"track id 0", body("tkhd") + 12, 0},
        {"media time scale 0", body("mdhd") + 12, 0},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bad = good;
        if (k.at == std::string::npos)
            bad.resize(k.value);
        else
            Put32(bad, k.at, k.value);
        std::string badPath = dir_.File("bad.mov");
        WriteAll(badPath, bad);
        FileSpec spec;
        ASSERT_EQ(PathToFileSpec(badPath, &spec), kNoErr);
        // Declared inside the loop, so a movie opened by mistake is gone before the next case
        // writes bad.mov again.
        std::unique_ptr<Movie> movie;
        Status s = Movie::OpenMovieFile(spec, 1, &movie);
        // The error may differ from case to case, so the test asks just for a failure and for no
        // movie handed out.
        EXPECT_NE(s, kNoErr) << k.what;
        EXPECT_EQ(movie, nullptr) << k.what;
    }
}

TEST_F(Movies, OperationsNeedTheServices) {
    session_.Release();
    FileSpec spec;
    // Making a file spec works without the services; creating and opening movies does not.
    ASSERT_EQ(PathToFileSpec(dir_.File("none.mov"), &spec), kNoErr);
    std::unique_ptr<Movie> movie;
    EXPECT_EQ(Movie::CreateMovieFile(spec, 0, -2, 0x90000000, &movie), kNotStartedErr);
    EXPECT_EQ(LastMovieError(), kNotStartedErr);
    EXPECT_EQ(Movie::OpenMovieFile(spec, 1, &movie), kNotStartedErr);
}

// Provides a started session and a 64 by 48 test picture in blue, green, red, alpha order. world_
// is declared after pixels_ and so destroyed before the buffer it was made over.
class Codec : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(session_.Acquire(), kNoErr);
        pixels_.resize(size_t(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = &pixels_[(size_t(y) * kW + size_t(x)) * 4];
                // The values stay within a byte without wrapping: blue reaches 63 * 4 = 252, green
                // 47 * 4 = 188, and red runs between 28 and 228. Smooth ramps also keep the JPEG
                // loss small.
                p[0] = uint8_t(x * 4);
                p[1] = uint8_t(y * 4);
                p[2] = uint8_t(128 + 100 * std::sin(x * 0.2 + y * 0.1));
                p[3] = 0xFF;
            }
        ASSERT_EQ(PixelWorld::NewOver(kPixelFormatBGRA, Rect{0, 0, kW, kH}, pixels_.data(), kW * 4, &world_),
                  kNoErr);
    }
    // Peak signal-to-noise ratio in decibels over three channels, leaving out the fourth, alpha.
    // It needs GetPixel to answer in one channel order whatever the memory layout, and b to be at
    // least as large as a.
    static double Psnr(const PixelWorld& a, const PixelWorld& b) {
        double sum = 0;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x) {
                uint8_t p[4], q[4];
                a.GetPixel(x, y, p);
                b.GetPixel(x, y, q);
                for (int c = 0; c < 3; ++c) sum += (p[c] - q[c]) * (p[c] - q[c]);
            }
        double mse = sum / (a.Width() * a.Height() * 3.0);
        // Identical pictures would divide by zero, so they count as 99. As a scale, 38 dB is a
        // mean squared error of about 10, and 25 dB one of about 206.
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }
    static constexpr int kW = 64, kH = 48;
    Session session_;
    std::vector<uint8_t> pixels_;
    std::unique_ptr<PixelWorld> world_;
};

TEST_F(Codec, JpegRoundTripInBothPixelOrders) {
    SampleDescription desc;
    std::vector<uint8_t> data;
    ASSERT_EQ(CompressImage(*world_, Rect{0, 0, kW, kH}, 1024, kJpegCodec, 24, &desc, &data), kNoErr);
    ImageDescription info;
    ASSERT_EQ(ParseImageDescription(desc, &info), kNoErr);
    EXPECT_EQ(info.codec, kJpegCodec);
    EXPECT_EQ(info.width, kW);
    EXPECT_EQ(info.height, kH);
    EXPECT_EQ(info.dataSize, data.size());
    EXPECT_EQ(info.spatialQuality, 1024u);
    EXPECT_EQ(info.depth, 24);
    // A world of its own is alpha, red, green, blue in memory.
    std::unique_ptr<PixelWorld> out;
    ASSERT_EQ(PixelWorld::New(32, Rect{0, 0, kW, kH}, 8, &out), kNoErr);
    // No matrix means no scaling: the picture goes into a world of its own size.
    ASSERT_EQ(DecompressImage(data.data(), data.size(), desc, *out, nullptr, 1023), kNoErr);
    EXPECT_GT(Psnr(*world_, *out), 38.0);
    EXPECT_EQ(out->Row(0)[0], 0xFF) << "alpha first";
    // The first byte of pixels_ is the blue of the top left pixel, 0; the margin of 6 allows for
    // JPEG loss.
    EXPECT_NEAR(out->Row(0)[3], pixels_[0], 6) << "blue last";

    // Lower quality costs fidelity, and a scaled decompression matches a scaled copy.
    ASSERT_EQ(CompressImage(*world_, Rect{0, 0, kW, kH}, 256, kJpegCodec, 24, &desc, &data), kNoErr);
    std::vector<uint8_t> small(size_t(kW / 2) * (kH / 2) * 4);
    std::unique_ptr<PixelWorld> half, copy;
    // The row length is kW * 2 = 128 bytes, that is 32 pixels of 4 bytes.
    ASSERT_EQ(PixelWorld::NewOver(kPixelFormatBGRA, Rect{0, 0, kW / 2, kH / 2}, small.data(), kW * 2, &half),
              kNoErr);
    Matrix m = RectMatrix(Rect{0, 0, kW, kH}, Rect{0, 0, kW / 2, kH / 2});
    ASSERT_EQ(DecompressImage(data.data(), data.size(), desc, *half, &m, 1023), kNoErr);
    ASSERT_EQ(PixelWorld::New(32, Rect{0, 0, kW / 2, kH / 2}, 8, &copy), kNoErr);
    ASSERT_EQ(CopyScaled(*world_, Rect{0, 0, kW, kH}, *copy, Rect{0, 0, kW / 2, kH / 2}), kNoErr);
    // The bound is lower than the 38 above because two losses add up here: the lower quality, and
    // scaling during decompression instead of from the source picture.
    EXPECT_GT(Psnr(*half, *copy), 25.0);
}

TEST_F(Codec, DamagedImagesAreRefused) {
    SampleDescription desc;
    std::vector<uint8_t> data;
    ASSERT_EQ(CompressImage(*world_, Rect{0, 0, kW, kH}, 512, kJpegCodec, 24, &desc, &data), kNoErr);
    std::unique_ptr<PixelWorld> out;
    ASSERT_EQ(PixelWorld::New(32, Rect{0, 0, kW, kH}, 8, &out), kNoErr);

    std::vector<uint8_t> cut(data.begin(), data.begin() + ptrdiff_t(data.size() / 2));
    EXPECT_EQ(DecompressImage(cut.data(), cut.size(), desc, *out, nullptr, 1023), kCodecErr) << "cut short";
    // Has the same length as the real data, so the refusal comes from the content and not from a
    // size mismatch.
    std::vector<uint8_t> junk(data.size(), 0x5A);
    EXPECT_EQ(DecompressImage(junk.data(), junk.size(), desc, *out, nullptr, 1023), kCodecErr) << "not JPEG";
    SampleDescription wrongSize = desc;
    // 65 is a plausible width, so the description itself passes; the error is kCodecErr because
    // the JPEG data is 64 wide.
    wrongSize[33] = uint8_t(kW + 1);  // width low byte
    EXPECT_EQ(DecompressImage(data.data(), data.size(), wrongSize, *out, nullptr, 1023), kCodecErr);
    SampleDescription huge = desc;
    // Sets width and height, two bytes each, to 0xFFFF. This is refused as a bad description,
    // unlike the merely mismatched width above.
    huge[32] = huge[33] = huge[34] = huge[35] = 0xFF;
    EXPECT_EQ(DecompressImage(data.data(), data.size(), huge, *out, nullptr, 1023), kBadImageDescErr);
    SampleDescription raw = desc;
    // The codec type sits at offset 4, after the description's size. An unknown codec has its own
    // error, distinct from damaged data.
    std::memcpy(&raw[4], "raw ", 4);
    EXPECT_EQ(DecompressImage(data.data(), data.size(), raw, *out, nullptr, 1023), kNoCodecErr);
    SampleDescription shortDesc(desc.begin(), desc.begin() + 40);
    EXPECT_EQ(DecompressImage(data.data(), data.size(), shortDesc, *out, nullptr, 1023), kBadImageDescErr);
    EXPECT_EQ(CompressImage(*world_, Rect{0, 0, kW + 1, kH}, 512, kJpegCodec, 24, &desc, &data), kParamErr)
        << "a rectangle outside the world";
}

}  // namespace
}  // namespace kuvo::qt
