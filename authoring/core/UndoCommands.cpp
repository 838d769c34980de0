// The commands that put back pixels, settings and metadata.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/interfaces/ImageSourceInterface.h"
#include "core/Undo.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo {

namespace {

// Saves state that an edit is about to replace and puts it back later: pixels in a temporary file,
// settings and metadata in memory. The pixel commands write a rectangle when they are built, read
// it back in Execute and paste it at its old place. GetInverse builds a command of the same type
// from what the scene holds at that moment, so it must run before Execute overwrites that state. A
// pixel command whose saving fails clears executable_, and its Execute then returns false. The
// files go to one folder shared by the whole process and guarded by a mutex.
std::mutex& FolderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hold FolderMutex while using the result: it is a reference to the shared object, not a copy.
URL& Folder() {
    static URL folder;
    return folder;
}

// Pixels go through the file in blocks of about this size.
constexpr size_t kBlockBytes = 4u << 20;

// Counts the pixel data of a row, not the distance between rows in memory. ReadPixels compares the
// two to learn whether the rows lie without gaps.
uint32_t RowBytesOf(const Pixmap& p, int32_t width) {
    return uint32_t(BufferPixmap::RowDataBytes(width, p.GetBitsPerPixel()));
}

// The byte column of pixel x in a row (whole bytes only; formats below 8 bits start at 0).
size_t ColumnOf(const Pixmap& p, int32_t x) {
    // With 4 bytes per pixel, x = 10 gives byte 40. For formats below 8 bits FindChangedRect
    // widens its rectangle to full rows, so column 0 is where its rows begin.
    const int32_t bytes = p.GetBytesPerPixel();
    return bytes > 0 ? size_t(x) * size_t(bytes) : 0;
}

// WriteFile takes a 32-bit count, so large blocks go out in pieces of at most 1 GiB: 2.5 GiB takes
// three calls. A short write counts as failure, and a count of zero succeeds without a call.
bool WriteAll(HANDLE file, const uint8_t* data, size_t count) {
    while (count) {
        DWORD chunk = DWORD(std::min<size_t>(count, 0x40000000u)), written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
        data += written;
        count -= written;
    }
    return true;
}

bool ReadAll(HANDLE file, uint8_t* data, size_t count) {
    while (count) {
        DWORD chunk = DWORD(std::min<size_t>(count, 0x40000000u)), got = 0;
        // At the end of a file ReadFile succeeds with fewer bytes than asked for, so the count has
        // to be compared as well as the result.
        if (!ReadFile(file, data, chunk, &got, nullptr) || got != chunk) return false;
        data += got;
        count -= got;
    }
    return true;
}

}  // namespace

// The folder has to end in a backslash, because WritePixels appends the file name directly to it.
// An empty folder makes GetUndoFolder fall back to the system's temporary folder.
void SetUndoFolder(const URL& folder) {
    std::lock_guard<std::mutex> lock(FolderMutex());
    Folder() = folder;
}

URL GetUndoFolder() {
    std::lock_guard<std::mutex> lock(FolderMutex());
    if (!Folder().IsEmpty()) return Folder();
    char temp[MAX_PATH + 1] = {};
    // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small. Either
    // case yields an empty URL, on which WritePixels gives up. A path it does deliver ends in a
    // backslash.
    DWORD n = GetTempPathA(MAX_PATH, temp);
    return URL(n && n <= MAX_PATH ? String(temp) : String());
}

// ---- TempFileCommand ----

TempFileCommand::TempFileCommand(const String& description, kvISceneType* target)
    : UndoCommand(description, target) {}

TempFileCommand::~TempFileCommand() { RemoveOwnFile(); }

// The file belongs to this command alone. Clearing the name makes a second call harmless, which
// matters because both Detach and the destructor come here, and lets a later WritePixels choose a
// new name.
void TempFileCommand::RemoveOwnFile() {
    if (file_.IsEmpty()) return;
    DeleteFileA(file_.GetText());
    file_ = URL();
}

// A null scene detaches the command whatever its target; another scene than the target leaves it
// untouched.
void TempFileCommand::Detach(kvISceneType* scene) {
    if (scene && scene != target_.Get()) return;
    RemoveOwnFile();
    DetachBase(scene);
}

// Finds one rectangle around all differing pixels, with right and bottom exclusive. Both pictures
// must have the same size and format, since rows are compared byte by byte using the measures of
// the first; the callers here check the size beforehand.
Rect TempFileCommand::FindChangedRect(const Pixmap& before, const Pixmap& after) {
    const int32_t width = before.GetWidth(), height = before.GetHeight();
    const int32_t bytes = std::max(1, before.GetBytesPerPixel());
    const bool wholeBytes = before.GetBytesPerPixel() > 0;
    const size_t rowData = RowBytesOf(before, width);
    int32_t left = width, top = height, right = -1, bottom = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = before.GetPixelAddress(0, y);
        const uint8_t* b = after.GetPixelAddress(0, y);
        // Most edits leave many rows alike, so a whole-row comparison comes before the search for
        // the first and last differing byte. A row without an address counts as unchanged.
        if (!a || !b || std::memcmp(a, b, rowData) == 0) continue;
        size_t first = 0, last = rowData;
        while (first < rowData && a[first] == b[first]) ++first;
        while (last > first && a[last - 1] == b[last - 1]) --last;
        // Bytes become pixels by division: at 3 bytes per pixel, differing bytes 31 to 40 give
        // pixels 10 to 13. Where a byte holds several pixels, the whole row is taken.
        int32_t x0 = wholeBytes ? int32_t(first / size_t(bytes)) : 0;
        int32_t x1 = wholeBytes ? int32_t((last - 1) / size_t(bytes)) : width - 1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Up to here right and bottom are the last changed pixel; adding 2 makes them exclusive with
    // one pixel to spare. Changes in columns 10 to 20 of a wide picture give left 8 and right 22,
    // so columns 8 to 21 are saved.
    left = std::max(0, left - 2);
    top = std::max(0, top - 2);
    right = std::min(width, right + 2);
    bottom = std::min(height, bottom + 2);
    // Without any difference the starting values cross: at width 100, left becomes 98 and right 1.
    // Pulling right up to left gives an empty rectangle instead of a negative width.
    if (right < left) right = left;
    if (bottom < top) bottom = top;
    return Rect(left, top, right, bottom);
}

// Writes a header of three 32-bit values, then the rows of the rectangle without gaps, in the
// layout ReadPixels expects. On failure the file name stays set, so the destructor still deletes
// whatever was written.
bool TempFileCommand::WritePixels(const Pixmap& pixels, const Rect& wanted) {
    // The wanted rectangle is cut to the picture. One lying wholly outside would come out with
    // negative sides, so those are raised to zero and only the header is written.
    Rect rect(std::max(0, wanted.left), std::max(0, wanted.top), std::min(pixels.GetWidth(), wanted.right),
              std::min(pixels.GetHeight(), wanted.bottom));
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    const URL folder = GetUndoFolder();
    if (folder.IsEmpty()) return false;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (file_.IsEmpty()) {
        // The creation time names the file; a name in use (another command of the same
        // millisecond, or a leftover) is skipped by counting up.
        for (uint64_t stamp = creationTime_; stamp < creationTime_ + 4096; ++stamp) {
            char name[32];
            std::snprintf(name, sizeof name, "%llx.tmp", static_cast<unsigned long long>(stamp));
            String path = String(folder.GetText()) + name;
            if (path.size() >= MAX_PATH) return false;
            // CREATE_NEW fails if the name exists, in one step, so two commands can never end up
            // with the same file. Checking for the file first would leave a gap between check and
            // creation.
            file = CreateFileA(path.GetText(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                file_ = URL(path);
                break;
            }
            DWORD error = GetLastError();
            // Only a name in use is worth another try. Other errors, such as a missing folder,
            // would repeat for each of the 4096 names.
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
        }
    } else {
        // A command that already has a file writes over it under the same name; CREATE_ALWAYS
        // empties it first, so no old rows remain behind the new ones.
        file = CreateFileA(file_.GetText(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    const uint32_t header[3] = {uint32_t(width), uint32_t(height), uint32_t(pixels.GetFormat())};
    bool ok = WriteAll(file, reinterpret_cast<const uint8_t*>(header), sizeof header);
    const size_t rowData = RowBytesOf(pixels, width);
    const uint8_t* first = height ? pixels.GetPixelAddress(0, rect.top) : nullptr;
    // Whole rows that follow each other in memory go to the file as they lie.
    const bool contiguous = ok && first && rect.left == 0 &&
                            (height == 1 || pixels.GetPixelAddress(0, rect.top + 1) == first + rowData);
    // The second row can start exactly rowData after the first only if the rectangle spans the
    // full row and the rows have no padding. Then a single write covers them all.
    if (contiguous && rowData) {
        ok = WriteAll(file, first, rowData * size_t(height));
    } else if (ok && rowData && height) {
        // Rows are gathered to avoid one write per row. At 12,000 bytes a row, 349 rows fit into a
        // block; a row larger than the block is still written, one at a time.
        const size_t rowsPerBlock = std::max<size_t>(1, kBlockBytes / rowData);
        std::vector<uint8_t> block(rowsPerBlock * rowData);
        for (int32_t y = 0; ok && y < height;) {
            size_t rows = std::min<size_t>(rowsPerBlock, size_t(height - y));
            for (size_t r = 0; r < rows; ++r) {
                const uint8_t* src = pixels.GetPixelAddress(0, rect.top + y + int32_t(r));
                std::memcpy(block.data() + r * rowData, src + ColumnOf(pixels, rect.left), rowData);
            }
            ok = WriteAll(file, block.data(), rows * rowData);
            y += int32_t(rows);
        }
    }
    CloseHandle(file);
    return ok;
}

// Returns null when the file is missing, short or unreadable. A saved rectangle without area is no
// failure: it gives an empty pixmap, so callers can tell the two apart.
std::unique_ptr<BufferPixmap> TempFileCommand::ReadPixels() const {
    if (file_.IsEmpty()) return nullptr;
    HANDLE file = CreateFileA(file_.GetText(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    uint32_t header[3] = {};
    std::unique_ptr<BufferPixmap> pixels(new BufferPixmap);
    bool ok = ReadAll(file, reinterpret_cast<uint8_t*>(header), sizeof header);
    // Header values above the signed 32-bit range turn negative here and are refused below.
    const int32_t width = int32_t(header[0]), height = int32_t(header[1]);
    if (ok && width > 0 && height > 0) {
        ok = pixels->Create(width, height, PixelFormat(header[2]), nullptr, true);
        const size_t rowData = ok ? RowBytesOf(*pixels, width) : 0;
        LARGE_INTEGER size{};
        // A file shorter than its header promises is refused before anything is allocated
        // beyond the pixmap itself.
        if (ok && (!GetFileSizeEx(file, &size) ||
                   uint64_t(size.QuadPart) < sizeof header + uint64_t(rowData) * uint64_t(height)))
            ok = false;
        if (ok) {
            const uint32_t stride = pixels->GetRowBytes();
            // Without padding all rows are read in one go. Otherwise each row is read to its own
            // address, since the file holds no padding and a single read would shift every row
            // after the first.
            if (stride == rowData) {
                ok = ReadAll(file, pixels->GetPixelAddress(0, 0), rowData * size_t(height));
            } else {
                for (int32_t y = 0; ok && y < height; ++y)
                    ok = ReadAll(file, pixels->GetPixelAddress(0, y), rowData);
            }
        }
    } else if (ok && (width < 0 || height < 0)) {
        ok = false;
    }
    CloseHandle(file);
    if (!ok) return nullptr;
    return pixels;
}

// Copies raw bytes without conversion, hence the need for equal formats. The part of the picture
// that falls outside the target is cut off.
void TempFileCommand::PastePixels(const Pixmap& pixels, Pixmap& target, const Point& at) {
    if (pixels.GetFormat() != target.GetFormat()) return;
    const int32_t x0 = std::max(0, at.x), y0 = std::max(0, at.y);
    // With at.x = -3 and a picture 10 wide, x0 is 0 and x1 is 7: seven pixels are copied, starting
    // at column 3 of the source.
    const int32_t x1 = std::min(target.GetWidth(), at.x + pixels.GetWidth());
    const int32_t y1 = std::min(target.GetHeight(), at.y + pixels.GetHeight());
    if (x1 <= x0 || y1 <= y0) return;
    const size_t count = RowBytesOf(target, x1 - x0);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = pixels.GetPixelAddress(0, y - at.y) + ColumnOf(pixels, x0 - at.x);
        uint8_t* dst = target.GetPixelAddress(0, y) + ColumnOf(target, x0);
        std::memcpy(dst, src, count);
    }
}

// ---- SourcePixelsCommand ----

SourcePixelsCommand::SourcePixelsCommand(const String& description, kvISceneType* scene, kvIImage* image,
                                         const Point& position, const Pixmap* pixels)
    : TempFileCommand(description, scene), image_(ComPtr<kvIImage>::Share(image)) {
    SavePixels(image, position, pixels);
}

SourcePixelsCommand::SourcePixelsCommand(const String& description, kvISceneType* scene, SourceSlot slot,
                                         const Point& position, const Pixmap* pixels)
    : TempFileCommand(description, scene), slot_(int64_t(slot)) {
    // CurrentImage needs target_, which the base constructor has set by now, and slot_, set just
    // before.
    SavePixels(CurrentImage().Get(), position, pixels);
}

SourcePixelsCommand::SourcePixelsCommand(const String& description, kvISceneType* scene, kvIImage* image,
                                         const Pixmap* before, const Pixmap* after)
    : TempFileCommand(description, scene), image_(ComPtr<kvIImage>::Share(image)) {
    SaveChange(image, before, after);
}

SourcePixelsCommand::SourcePixelsCommand(const String& description, kvISceneType* scene, SourceSlot slot,
                                         const Pixmap* before, const Pixmap* after)
    : TempFileCommand(description, scene), slot_(int64_t(slot)) {
    SaveChange(CurrentImage().Get(), before, after);
}

// Saves the whole picture given, which covers the rectangle of the image that starts at position.
// The pixels are in the file when this returns, so the caller may free them.
void SourcePixelsCommand::SavePixels(kvIImage* image, const Point& position, const Pixmap* pixels) {
    if (!image || !pixels || !WritePixels(*pixels, Rect(0, 0, pixels->GetWidth(), pixels->GetHeight()))) {
        executable_ = 0;
        return;
    }
    position_ = position;
    size_ = Size(pixels->GetWidth(), pixels->GetHeight());
}

// Saves only what differs between the two pictures, taking the pixels from before. Both must be as
// large as the image itself, or the rectangle's coordinates would not fit the image that Execute
// paints into.
void SourcePixelsCommand::SaveChange(kvIImage* image, const Pixmap* before, const Pixmap* after) {
    if (!image || !before || !after || before->GetWidth() != after->GetWidth() ||
        before->GetHeight() != after->GetHeight()) {
        executable_ = 0;
        return;
    }
    ImagePixmap view(image);
    if (view.GetWidth() != before->GetWidth() || view.GetHeight() != before->GetHeight()) {
        executable_ = 0;
        return;
    }
    const Rect rect = FindChangedRect(*before, *after);
    if (!WritePixels(*before, rect)) {
        executable_ = 0;
        return;
    }
    position_ = Point(rect.left, rect.top);
    size_ = Size(rect.right - rect.left, rect.bottom - rect.top);
}

SourcePixelsCommand::~SourcePixelsCommand() { image_.Reset(); }

// Dropping both the image and the slot makes CurrentImage return null, so a detached command can
// no longer reach any picture.
void SourcePixelsCommand::Detach(kvISceneType* scene) {
    if (scene && scene != target_.Get()) return;
    image_.Reset();
    slot_ = -1;
    TempFileCommand::Detach(scene);
}

// An image given directly wins. A slot is looked up anew on each call, so the command follows the
// scene if the slot's image has been exchanged since.
ComPtr<kvIImage> SourcePixelsCommand::CurrentImage() const {
    if (image_) return image_;
    ComPtr<kvIImage> image;
    if (slot_ >= 0 && target_) {
        ComPtr<kvIImageSource> source;
        if (target_->GetSourceImage(uint32_t(slot_), source.Put()) != kOk || !source ||
            source->GetImage(image.Put()) != kOk)
            image.Reset();
    }
    return image;
}

bool SourcePixelsCommand::Execute() {
    if (!executable_) return false;
    ComPtr<kvIImage> image = CurrentImage();
    if (!image) return false;
    std::unique_ptr<BufferPixmap> pixels = ReadPixels();
    if (!pixels) return false;
    ImagePixmap view(image.Get());
    // The view paints straight into the live image; there is no copy to hand back to the scene.
    PastePixels(*pixels, view, position_);
    return true;
}

// Captures the pixels now lying in this command's rectangle. They are taken only once: when an
// inverse exists, it is returned without reading the image again.
UndoCommand* SourcePixelsCommand::GetInverse() {
    ComPtr<kvIImage> image = inverse_ || !executable_ ? ComPtr<kvIImage>() : CurrentImage();
    if (image) {
        ImagePixmap view(image.Get());
        std::unique_ptr<Pixmap> region(view.CreateSubPixmap(Rect(position_, size_)));
        BufferPixmap empty;
        const Pixmap* pixels = region ? region.get() : nullptr;
        // An empty rectangle may yield no region. The empty pixmap stands in for it, because a
        // null picture would make the new command not executable.
        if (!pixels && size_.width * size_.height == 0) pixels = &empty;
        // The inverse addresses its picture the same way as this command, by image or by slot. It
        // writes the region to its own file during construction, so region and empty may go out of
        // scope afterwards.
        Link(image_ ? new SourcePixelsCommand(description_, target_.Get(), image_.Get(), position_, pixels)
                    : new SourcePixelsCommand(description_, target_.Get(), SourceSlot(slot_), position_,
                                              pixels));
    }
    if (inverse_) Link(inverse_);
    return inverse_;
}

// ---- KindPixelsCommand ----

KindPixelsCommand::KindPixelsCommand(const String& description, kvISceneType* scene, uint32_t kind,
                                     const Point& position, const Pixmap* pixels)
    : TempFileCommand(description, scene), kind_(kind) {
    if (pixels) {
        if (!WritePixels(*pixels, Rect(0, 0, pixels->GetWidth(), pixels->GetHeight()))) {
            executable_ = 0;
            return;
        }
        position_ = position;
        size_ = Size(pixels->GetWidth(), pixels->GetHeight());
    } else {
        // No picture means the kind had no image, and Execute will remove the one it finds then.
        noImage_ = 1;
    }
    SetWasCurrent();
}

KindPixelsCommand::KindPixelsCommand(const String& description, kvISceneType* scene, uint32_t kind,
                                     const Pixmap* before, const Pixmap* after)
    : TempFileCommand(description, scene), kind_(kind) {
    if (!before) {
        noImage_ = 1;
    } else if (after) {
        if (before->GetWidth() != after->GetWidth() || before->GetHeight() != after->GetHeight()) {
            executable_ = 0;
            return;
        }
        const Rect rect = FindChangedRect(*before, *after);
        if (!WritePixels(*before, rect)) {
            executable_ = 0;
            return;
        }
        position_ = Point(rect.left, rect.top);
        size_ = Size(rect.right - rect.left, rect.bottom - rect.top);
    } else {
        // With no later picture to compare, the whole of the earlier one is saved.
        if (!WritePixels(*before, Rect(0, 0, before->GetWidth(), before->GetHeight()))) {
            executable_ = 0;
            return;
        }
        whole_ = 1;
    }
    SetWasCurrent();
}

// Remembers whether this kind was the current one when the command was built, so that Execute can
// choose it again after bringing back a removed image.
void KindPixelsCommand::SetWasCurrent() {
    uint32_t current = 0;
    if (target_ && target_->GetCurrentKind(&current) == kOk) wasCurrent_ = current == kind_ ? 1 : 0;
}

bool KindPixelsCommand::Execute() {
    if (!executable_ || !target_) return false;
    if (noImage_) return target_->SetKindImage(kind_, nullptr) == kOk;
    std::unique_ptr<BufferPixmap> pixels = ReadPixels();
    // A failed read is tolerated only for a rectangle without area, where there is nothing to
    // paint.
    if (!pixels && !(size_.width == 0 || size_.height == 0)) return false;
    ComPtr<kvIImage> present;
    if (target_->GetKindImage(kind_, present.Put()) == kOk && present) {
        // An image that still exists is painted in place, so others who hold it see the restored
        // pixels.
        if (pixels) {
            ImagePixmap view(present.Get());
            PastePixels(*pixels, view, position_);
        }
        return true;
    }
    if (!pixels) return false;
    // The kind has no image any more, so the saved pixels become a new one. The pixmap is handed
    // over by release(), and the file remains for another execution.
    ComPtr<kvIImage> image(new ImageObject(pixels.release(), true));
    if (target_->SetKindImage(kind_, image.Get()) != kOk) return false;
    if (wasCurrent_) target_->SetCurrentKind(kind_);
    return true;
}

UndoCommand* KindPixelsCommand::GetInverse() {
    if (!inverse_ && target_) {
        ComPtr<kvIImage> present;
        if (target_->GetKindImage(kind_, present.Put()) == kOk && present) {
            ImagePixmap view(present.Get());
            // A command that removes the image (the kind was new) is inverted by one that brings
            // back all of it; others by the rectangle they restore.
            const Rect rect =
                noImage_ ? Rect(0, 0, view.GetWidth(), view.GetHeight()) : Rect(position_, size_);
            std::unique_ptr<Pixmap> region(view.CreateSubPixmap(rect));
            BufferPixmap empty;
            Link(new KindPixelsCommand(description_, target_.Get(), kind_, Point(rect.left, rect.top),
                                       region ? region.get() : &empty));
        } else {
            // The kind has no image now, so undoing this command means removing the image again,
            // which a null picture stands for.
            Link(new KindPixelsCommand(description_, target_.Get(), kind_, Point(0, 0), nullptr));
        }
    }
    if (inverse_) Link(inverse_);
    return inverse_;
}

// ---- SettingCommand ----

SettingCommand::SettingCommand(const String& description, kvISceneType* scene, uint32_t id)
    : UndoCommand(description, scene), id_(id) {
    if (!scene) {
        executable_ = 0;
        return;
    }
    uint32_t size = 0;
    // A setting without a size, or one that cannot be read, leaves the buffer empty, and Execute
    // hands that empty buffer to the scene.
    if (scene->GetSettingSize(id, &size) == kOk && size) {
        bytes_.Allocate(size);
        if (scene->GetSetting(id, bytes_.GetData()) != kOk) bytes_.Free();
    }
}

void SettingCommand::Detach(kvISceneType* scene) {
    if (scene && scene != target_.Get()) return;
    bytes_.Free();
    DetachBase(scene);
}

bool SettingCommand::Execute() {
    if (!executable_ || !target_) return false;
    return target_->SetSetting(id_, bytes_.GetData(), bytes_.GetSize()) == kOk;
}

// The constructor reads the setting's present value, so the new command holds what Execute is
// about to replace.
UndoCommand* SettingCommand::GetInverse() {
    if (!inverse_ && target_) Link(new SettingCommand(description_, target_.Get(), id_));
    if (inverse_) Link(inverse_);
    return inverse_;
}

// ---- MetaDataCommand ----

MetaDataCommand::MetaDataCommand(const String& description, kvISceneType* scene, uint32_t key)
    : UndoCommand(description, scene), key_(key) {
    if (!scene) {
        executable_ = 0;
        return;
    }
    ComPtr<kvIProperty> node;
    // A clone is kept rather than the scene's own node, so later edits to that node do not change
    // what was saved. A missing node leaves clone_ null.
    if (scene->GetMetaData(key, node.Put()) == kOk && node) node->Clone(clone_.Put());
}

MetaDataCommand::~MetaDataCommand() { clone_.Reset(); }

void MetaDataCommand::Detach(kvISceneType* scene) {
    if (scene && scene != target_.Get()) return;
    clone_.Reset();
    DetachBase(scene);
}

bool MetaDataCommand::Execute() {
    if (!executable_ || !target_) return false;
    // The scene gets a copy of its own: the saved node stays as it was for the next execution.
    ComPtr<kvIProperty> node;
    if (clone_ && (clone_->Clone(node.Put()) != kOk || !node)) return false;
    // When nothing was saved, node is null here, which passes on that the key had no metadata.
    return target_->SetMetaData(key_, node.Get()) == kOk;
}

UndoCommand* MetaDataCommand::GetInverse() {
    if (!inverse_ && target_) Link(new MetaDataCommand(description_, target_.Get(), key_));
    if (inverse_) Link(inverse_);
    return inverse_;
}

}  // namespace kuvo
