#pragma once
// The movie services the QuickTime panorama components use: starting and stopping the
// services, file specifications, movies with their tracks, media and samples, atom containers,
// pixel worlds and the JPEG image codec. Movies are written as QuickTime movie files (big-endian
// atoms: 'moov' with one 'trak' per track and its 'mdia'/'minf'/'stbl' sample tables, then
// 'mdat' with the sample data) and read back from such files, which may come from anywhere:
// every size, count and offset read from a file is checked against the file before it is used.
//
// Operations report a 16-bit status: 0 for success, a negative value for a failure.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kuvo::qt {

using Status = int16_t;

constexpr Status kNoErr = 0;
constexpr Status kIOErr = -36;             // a read or write of a file failed
constexpr Status kFileNotOpenErr = -38;    // the file is not open
constexpr Status kEndOfFileErr = -39;      // read past the end of a file
constexpr Status kFileNotFoundErr = -43;   // no such file
constexpr Status kDuplicateFileErr = -48;  // the file exists and may not be replaced
constexpr Status kParamErr = -50;          // an argument is out of range
constexpr Status kMemFullErr = -108;       // memory ran out
constexpr Status kNotStartedErr = -2000;   // the movie services are not started
constexpr Status kVersionErr = -2001;      // the services are older than a caller needs
constexpr Status kInvalidMediaErr = -2008;
constexpr Status kInvalidTrackErr = -2009;
constexpr Status kInvalidMovieErr = -2010;  // the file is no movie, or a damaged one
constexpr Status kNoSampleErr = -2013;      // no sample at that time or index
constexpr Status kAtomNotFoundErr = -2101;
constexpr Status kInvalidAtomErr = -2102;   // an atom container is malformed
constexpr Status kCodecErr = -8960;         // compressed image data could not be decoded
constexpr Status kNoCodecErr = -8961;       // no codec for that image type
constexpr Status kBadImageDescErr = -8962;  // the image description is malformed

// Four-character type: the first character in the most significant byte.
constexpr uint32_t Type(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// ---- Starting and stopping ------------------------------------------------------------------

// The services run while at least one start is held. Start counts one more holder (the first
// one initialises the services and checks their version); Stop gives one back, and the last
// one ends the services.
Status Start();
void Stop();
bool IsStarted();
// The feature query: 'qtim' gives the version of the services (0x07000000 for 7.0).
Status QueryFeature(uint32_t selector, int32_t* value);
// The version the feature query reports from now on (0 restores the layer's own); tests lower
// it to see callers refuse old services.
void SetReportedVersion(uint32_t version);
// The status of the last movie operation on this thread.
Status LastMovieError();

// One start held by its owner: Acquire starts the services the first time it is called and
// answers at once afterwards; Release (also the destructor) gives the start back.
class Session {
public:
    Session() = default;
    ~Session() { Release(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Status Acquire();
    void Release();
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// ---- Files ----------------------------------------------------------------------------------

constexpr size_t kMaxFileNameLength = 255;

// A file by its native path; made only from a path of 1 to 255 characters.
struct FileSpec {
    std::string path;
};
Status PathToFileSpec(const std::string& path, FileSpec* spec);
Status DeleteFileSpec(const FileSpec& spec);

// ---- Atom containers ------------------------------------------------------------------------

// A tree of typed atoms, each with an id unique among its siblings of the same type; an atom
// holds either data or children. Its bytes are the container header (ten zero bytes and a
// lock count) and the root atom 'sean' (id 1), every atom as size, type, id, two reserved bytes,
// the child count and four reserved bytes, then its data or its children, all big-endian.
class AtomContainer {
public:
    using Atom = int32_t;
    static constexpr Atom kRoot = 0;  // the container itself, parent of the top-level atoms
    static constexpr Atom kNoAtom = -1;

    AtomContainer();

    // Inserts a child of the parent. Id 0 asks for the lowest id not yet used by a sibling of
    // the type; index 0 appends, index n (from 1) inserts before the n-th sibling of the type.
    // A parent that holds data cannot take children, an id that a sibling of the type already
    // has is refused (kParamErr).
    Status InsertChild(Atom parent, uint32_t type, uint32_t id, uint16_t index, uint32_t size,
                       const void* data, Atom* child = nullptr);
    Atom FindChild(Atom parent, uint32_t type, uint32_t id) const;
    // The index-th (from 1) child of the type; its id through the out-parameter.
    Atom FindChildByIndex(Atom parent, uint32_t type, uint16_t index, uint32_t* id = nullptr) const;
    // Children of the type (0 counts every child).
    uint16_t CountChildren(Atom parent, uint32_t type) const;
    Status GetData(Atom atom, const uint8_t** data, uint32_t* size) const;
    // Copies size bytes from offset; kInvalidAtomErr when the atom holds fewer.
    Status CopyData(Atom atom, uint32_t offset, uint32_t size, void* out) const;
    Status GetTypeAndId(Atom atom, uint32_t* type, uint32_t* id) const;

    std::vector<uint8_t> Bytes() const;
    // Reads a container from bytes of unknown origin; kInvalidAtomErr when they are malformed.
    static Status FromBytes(const uint8_t* data, size_t size, AtomContainer* out);

private:
    struct Node {
        uint32_t type = 0;
        uint32_t id = 0;
        Atom parent = kNoAtom;
        std::vector<Atom> children;
        std::vector<uint8_t> data;
    };
    bool Valid(Atom atom) const { return atom >= 0 && size_t(atom) < nodes_.size(); }
    uint32_t SizeOf(Atom atom) const;
    void Write(Atom atom, std::vector<uint8_t>& out) const;
    Status Read(const uint8_t* p, size_t n, Atom parent, int depth);

    std::vector<Node> nodes_;
};

// ---- Movies ---------------------------------------------------------------------------------

class Movie;
class Track;
class Media;
class DataFile;

// A sample description: the bytes of one entry of a media's description table (size, data
// format, six reserved bytes, data reference index, then the format's own fields).
using SampleDescription = std::vector<uint8_t>;
uint32_t DescriptionFormat(const SampleDescription& description);

class Media {
public:
    uint32_t GetType() const { return type_; }
    uint32_t GetTimeScale() const { return timeScale_; }
    // Sum of the sample durations, in the media's time scale.
    int64_t GetDuration() const { return duration_; }
    Track* GetTrack() const { return track_; }

    Status BeginEdits();
    Status EndEdits();
    // Adds one sample: its data go to the movie's file, its description to the media's table
    // (an identical description is shared). Only between BeginEdits and EndEdits.
    Status AddSample(const void* data, uint32_t size, uint32_t duration, const SampleDescription& description,
                     int64_t* sampleTime = nullptr);

    size_t GetSampleCount() const { return samples_.size(); }
    // The time of the first sample, or -1 for an empty media.
    int64_t FirstInterestingTime() const;
    // The sample whose time span holds the time (data, its description and duration).
    Status GetSample(int64_t time, std::vector<uint8_t>* data, SampleDescription* description,
                     uint32_t* duration) const;
    // The index-th sample (from 0).
    Status GetSampleByIndex(size_t index, std::vector<uint8_t>* data, SampleDescription* description,
                            uint32_t* duration) const;
    size_t GetDescriptionCount() const { return descriptions_.size(); }
    const SampleDescription& GetDescription(size_t index) const { return descriptions_[index]; }

private:
    friend class Track;
    friend class Movie;
    friend struct MovieIO;
    struct Sample {
        uint64_t offset;
        uint32_t size;
        uint32_t duration;
        uint32_t description;  // index into descriptions_
        int64_t time;
    };
    Media(Track* track, uint32_t type, uint32_t timeScale)
        : track_(track), type_(type), timeScale_(timeScale) {}

    Track* track_;
    uint32_t type_;
    uint32_t timeScale_;
    int64_t duration_ = 0;
    bool editing_ = false;
    std::vector<Sample> samples_;
    std::vector<SampleDescription> descriptions_;
};

class Track {
public:
    Movie* GetMovie() const { return movie_; }
    uint32_t GetId() const { return id_; }
    // Width and height in 16.16 fixed point.
    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int16_t GetVolume() const { return volume_; }
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // Duration in the movie's time scale.
    int64_t GetDuration() const { return duration_; }

    Status NewMedia(uint32_t type, uint32_t timeScale, Media** media);
    Media* GetMedia() const { return media_.get(); }
    // Puts the media's span into the track at the track time (0 only: one edit per track).
    Status InsertMedia(int64_t trackStart, int64_t mediaTime, int64_t mediaDuration, int32_t rate);
    // Adds a reference of the type to the target and gives its index (from 1) among the
    // references of that type.
    Status AddReference(Track* target, uint32_t type, int32_t* index);
    // The index-th (from 1) reference of the type, or null.
    Track* GetReference(uint32_t type, int32_t index) const;

private:
    friend class Movie;
    friend class Media;
    friend struct MovieIO;
    Track(Movie* movie, uint32_t id, int32_t width, int32_t height, int16_t volume)
        : movie_(movie), id_(id), width_(width), height_(height), volume_(volume) {}
    struct Reference {
        uint32_t type;
        std::vector<uint32_t> trackIds;
    };

    Movie* movie_;
    uint32_t id_;
    int32_t width_, height_;
    int16_t volume_;
    bool enabled_ = true;
    int64_t duration_ = 0;
    int64_t mediaTime_ = 0;
    std::unique_ptr<Media> media_;
    std::vector<Reference> references_;
};

class Movie {
public:
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Creates the file (the flag 1 << 31 replaces an existing one, else an existing file is
    // refused) and an empty movie whose sample data go into it. The file stays open until the
    // movie is disposed of or CloseFile is called.
    static Status CreateMovieFile(const FileSpec& spec, uint32_t creator, int32_t script, uint32_t flags,
                                  std::unique_ptr<Movie>* movie);
    // Opens a movie file for reading (permission 1) and reads its movie; the movie keeps what it
    // needs of the file open until it is disposed of.
    static Status OpenMovieFile(const FileSpec& spec, int permission, std::unique_ptr<Movie>* movie);
    // Closes the movie's file: no sample can be added or read after that. A created movie's
    // file is closed before it is deleted; an opened movie keeps its file until disposed of.
    void CloseFile();

    uint32_t GetTimeScale() const { return timeScale_; }
    Status SetTimeScale(uint32_t timeScale);
    int64_t GetDuration() const;

    Status NewTrack(int32_t width, int32_t height, int16_t volume, Track** track);
    size_t GetTrackCount() const { return tracks_.size(); }
    // The index-th (from 1) track, or null.
    Track* GetIndTrack(size_t index) const;
    // The index-th (from 1) track whose media is of the type, or null.
    Track* GetIndTrackOfMediaType(size_t index, uint32_t mediaType) const;
    Track* GetTrackById(uint32_t id) const;

    Status AddUserData(uint32_t type, const void* data, uint32_t size);
    // The index-th (from 1) user-data item of the type.
    Status GetUserData(uint32_t type, int index, std::vector<uint8_t>* data) const;

    // Writes the movie and all its sample data as one self-contained movie file (movie
    // resource before the data) and gives the movie read back from it.
    Status Flatten(uint32_t flags, const FileSpec& destination, uint32_t creator, int32_t script,
                   uint32_t createFlags, std::unique_ptr<Movie>* flattened);

private:
    friend class Track;
    friend class Media;
    friend struct MovieIO;
    Movie() = default;

    uint32_t timeScale_ = 600;
    uint32_t creator_ = 0;
    std::shared_ptr<DataFile> file_;
    std::vector<std::unique_ptr<Track>> tracks_;
    struct UserData {
        uint32_t type;
        std::vector<uint8_t> data;
    };
    std::vector<UserData> userData_;
};

// ---- Pixel worlds and images ----------------------------------------------------------------

// Pixel formats of a world: bytes blue, green, red, alpha, or (32) bytes alpha, red, green, blue.
constexpr uint32_t kPixelFormatBGRA = 0x42475241;
constexpr uint32_t kPixelFormatARGB = 32;

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// 32-bit pixels, row 0 at the top: its own or a caller's.
class PixelWorld {
public:
    // A world of its own pixels (depth 32 only), cleared to black.
    static Status New(int32_t depth, const Rect& bounds, uint32_t flags, std::unique_ptr<PixelWorld>* world);
    // A world over a caller's pixels, which must outlive it.
    static Status NewOver(uint32_t format, const Rect& bounds, uint8_t* bits, int32_t rowBytes,
                          std::unique_ptr<PixelWorld>* world);

    uint32_t GetFormat() const { return format_; }
    const Rect& GetBounds() const { return bounds_; }
    int32_t Width() const { return bounds_.Width(); }
    int32_t Height() const { return bounds_.Height(); }
    int32_t GetRowBytes() const { return rowBytes_; }
    uint8_t* Row(int32_t y) const { return bits_ + size_t(y) * size_t(rowBytes_); }
    // The pixel at (x, y) of the bounds as bytes blue, green, red, alpha, and back.
    void GetPixel(int32_t x, int32_t y, uint8_t bgra[4]) const;
    void SetPixel(int32_t x, int32_t y, const uint8_t bgra[4]);

private:
    PixelWorld() = default;
    uint32_t format_ = kPixelFormatARGB;
    Rect bounds_;
    uint8_t* bits_ = nullptr;
    int32_t rowBytes_ = 0;
    std::vector<uint8_t> own_;
};

// Maps (x, y) to (a x + c y + tx, b x + d y + ty).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
Matrix IdentityMatrix();
// The matrix that maps the source rectangle onto the destination rectangle.
Matrix RectMatrix(const Rect& source, const Rect& destination);

// Scaled copy of a rectangle of one world onto a rectangle of another (each destination pixel
// averages the source pixels it covers).
Status CopyScaled(const PixelWorld& source, const Rect& sourceRect, PixelWorld& destination,
                  const Rect& destinationRect);

// The fields of an image description (the sample description of a video media).
struct ImageDescription {
    uint32_t codec = 0;
    int32_t width = 0, height = 0;
    uint32_t dataSize = 0;
    int16_t depth = 0;
    uint32_t spatialQuality = 0;
    uint32_t temporalQuality = 0;
};
constexpr uint32_t kJpegCodec = Type("jpeg");
constexpr size_t kImageDescriptionSize = 86;
Status ParseImageDescription(const SampleDescription& bytes, ImageDescription* description);

// Largest image a codec call takes (each side, and pixels in all).
constexpr int32_t kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Compresses a rectangle of the world at a quality of 0 to 1024 (codec 'jpeg', depth 24 or 8
// for grey) and gives the image description and the compressed data.
Status CompressImage(const PixelWorld& source, const Rect& rect, int32_t quality, uint32_t codec,
                     int16_t depth, SampleDescription* description, std::vector<uint8_t>* data);
// Decompresses an image into the world, through the matrix (null: placed at the world's
// top-left corner). The data must be an image of exactly the described size.
Status DecompressImage(const uint8_t* data, size_t size, const SampleDescription& description,
                       PixelWorld& destination, const Matrix* matrix, int32_t quality);

}  // namespace kuvo::qt
