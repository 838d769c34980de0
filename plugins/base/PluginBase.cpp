/*
 * Implements what plug-ins have in common: their description, a store of binary settings, the
 * about image and progress reports to the host. SetInfo and SetAboutInfo supply the data that
 * GetInfo and GetAboutImage later hand out, so they have to run first. Settings live in memory as
 * one blob per identifier, owned by the settings_ map. The workspace and host tag set from outside
 * are used together when progress is reported.
 */
#include "base/PluginBase.h"

#include <cstdio>
#include <cstring>

#include "basic/graphic/FormatConverter.h"
#include "basic/graphic/Graphics.h"
#include "basic/graphic/NativePixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

PluginBase::PluginBase() : name_(EmptySafeArrayString()) {}

PluginBase::~PluginBase() {
    workspace_.Reset();
    name_.Clear();
}

HMODULE PluginBase::Module() {
    // A program linking the base directly (a test) is its own plug-in library.
    HMODULE module = LibraryModule();
    return module ? module : GetModuleHandleA(nullptr);
}

kvResult PluginBase::SetWorkspace(kvIWorkspace* workspace) {
    workspace_ = ComPtr<kvIWorkspace>::Share(workspace);
    return kOk;
}

kvResult PluginBase::GetInfo(PluginInfo* info) {
    if (!info) return kNullPointer;
    // The caller must fill in size before the call. A larger record is accepted, and just the
    // fields known here are written.
    if (info->size < sizeof(PluginInfo)) return kInvalidArg;
    FillTextRecord(name_, &info->name);
    std::memcpy(info->version, version_, 4);
    info->hasPreferences = hasPreferences_;
    return kOk;
}

// A plug-in without preferences answers kOk and does nothing, so callers need not ask GetInfo
// first.
kvResult PluginBase::ShowPreferences(HWND owner) { return hasPreferences_ ? OnPreferences(owner) : kOk; }

kvResult PluginBase::OnPreferences(HWND) { return kSeekUnsupported; }

kvResult PluginBase::SetHostTag(HostTag tag) {
    hostTag_ = tag;
    return kOk;
}

kvResult PluginBase::GetHostTag(HostTag* tag) {
    if (!tag) return kNullPointer;
    *tag = hostTag_;
    return kOk;
}

kvResult PluginBase::GetSettingCount(uint32_t* count) {
    if (!count) return kNullPointer;
    *count = uint32_t(settings_.size());
    return kOk;
}

// The index is a position in the map's own order. Adding or removing a setting can shift it, so a
// loop over the indexes should not change settings on the way.
kvResult PluginBase::GetSettingId(uint32_t index, uint32_t* id) {
    if (!id) return kNullPointer;
    if (index >= settings_.size()) return kInvalidArg;
    auto it = settings_.begin();
    std::advance(it, index);
    *id = it->first;
    return kOk;
}

kvResult PluginBase::GetSettingSize(uint32_t id, uint32_t* size) {
    if (!size) return kNullPointer;
    auto found = settings_.find(id);
    if (found == settings_.end()) return kInvalidArg;
    *size = found->second->GetSize();
    return kOk;
}

// No buffer size is passed, so the caller must first ask GetSettingSize and provide at least that
// many bytes. An empty setting copies nothing and still returns kOk.
kvResult PluginBase::GetSetting(uint32_t id, void* buffer) {
    if (!buffer) return kNullPointer;
    auto found = settings_.find(id);
    if (found == settings_.end()) return kInvalidArg;
    if (found->second->GetSize()) std::memcpy(buffer, found->second->GetData(), found->second->GetSize());
    return kOk;
}

kvResult PluginBase::SetSetting(uint32_t id, const void* data, uint32_t length) {
    return Guarded([&]() -> kvResult {
        auto found = settings_.find(id);
        if (found != settings_.end()) {
            // For an identifier already stored, null data or a zero length removes the setting.
            if (!data || length == 0) {
                settings_.erase(found);
                return kOk;
            }
            // The blob is reallocated just when the length changes; equal lengths are overwritten
            // in place.
            if (found->second->GetSize() != length) found->second->Resize(length);
            std::memcpy(found->second->GetData(), data, length);
            return kOk;
        }
        // Null data with a length gives nothing to copy, so no entry is made. A zero length goes
        // on and stores an empty blob, which GetSettingCount then counts.
        if (!data && length != 0) return kOk;
        // The blob is filled before it enters the map, so a failed allocation leaves the settings
        // as they were.
        std::unique_ptr<Buffer> blob(length ? new Buffer(length) : new Buffer());
        if (length) std::memcpy(blob->GetData(), data, length);
        settings_.emplace(id, std::move(blob));
        return kOk;
    });
}

void PluginBase::SetInfo(const String& name, uint8_t first, uint8_t second, uint8_t third, uint8_t fourth,
                         bool hasPreferences) {
    name_.Clear();
    name_ = MakeTextRecord(name);
    version_[0] = first;
    version_[1] = second;
    version_[2] = third;
    version_[3] = fourth;
    hasPreferences_ = hasPreferences ? 1 : 0;
}

void PluginBase::SetAboutInfo(uint32_t bitmapId, const Point& versionPosition, const String& longName,
                              const Point& longNamePosition, const Font* versionFont,
                              const Font* longNameFont) {
    aboutBitmap_ = bitmapId;
    versionPosition_ = versionPosition;
    longName_ = longName;
    longNamePosition_ = longNamePosition;
    // The fonts are copied, so the caller's may go away after the call. A null font gets a default
    // here, so after this call both text lines have a font and GetAboutImage draws them.
    versionFont_.reset(versionFont ? new Font(*versionFont)
                                   : new Font("Verdana", 12, PDFont::kNormal, Color::Black));
    longNameFont_.reset(longNameFont ? new Font(*longNameFont)
                                     : new Font("Verdana", 14, PDFont::kNormal, Color::White));
}

// The caller owns the returned pixmap. Null means that the resource has no usable width or height.
BufferPixmap* PluginBase::LoadBitmapImage(uint32_t bitmapId) const {
    ResourcePixmap resource(bitmapId, Module());
    if (resource.GetWidth() <= 0 || resource.GetHeight() <= 0) return nullptr;
    // The copy takes over the resource's row direction, so row y means the same line in both when
    // the rows are copied.
    std::unique_ptr<BufferPixmap> pixmap(
        new BufferPixmap(resource.GetWidth(), resource.GetHeight(), kFormatARGB, resource.IsTopDown()));
    if (resource.GetBitsPerPixel() == 32) {
        // Both are 32-bit blue, green, red, alpha: the rows are copied as they are.
        for (int32_t y = 0; y < resource.GetHeight(); ++y)
            std::memcpy(pixmap->GetPixelAddress(0, y), resource.GetPixelAddress(0, y),
                        size_t(resource.GetWidth()) * 4);
    } else {
        FormatConverter(&resource, pixmap.get(), resource.GetPalette()).Convert();
    }
    return pixmap.release();
}

// Works in three steps: measures the text on a scratch canvas, draws it on a pixmap of just that
// size, then copies this onto the image.
void PluginBase::DrawAboutText(BufferPixmap* pixmap, const String& text, const Point& position,
                               const Font& font) const {
    if (!pixmap || text.empty() || pixmap->GetWidth() <= 0 || pixmap->GetHeight() <= 0) return;
    const int32_t width = pixmap->GetWidth();
    const int32_t height = pixmap->GetHeight();
    Size measured;
    {
        NativePixmap canvas(width, height, kFormatARGB);
        PixmapGraphics graphics(&canvas);
        graphics.SetFont(font);
        measured = graphics.MeasureText(text, Rect(0, 0, width, height));
        graphics.DeselectPixmap();
    }
    if (measured.width <= 0 || measured.height <= 0) return;
    // A negative x centres the text: an image 400 wide and a text 120 wide give (400 - 120) >> 1 =
    // 140. A text wider than the image gives a negative start, for example -10 for widths 100 and
    // 120.
    int32_t x = position.x < 0 ? (width - measured.width) >> 1 : position.x;
    int32_t y = position.y;
    // The text sits on the colour of the about image where it starts.
    Color back = Color::Black;
    // A start outside the left or top edge is clamped to 0 for sampling. The bytes lie as blue,
    // green, red, hence the reversed indexes; without a pixel address, black remains.
    if (const uint8_t* p = pixmap->GetPixelAddress(x < 0 ? 0 : x, y < 0 ? 0 : y))
        back = Color(p[2], p[1], p[0]);

    NativePixmap textPixmap(measured.width, measured.height, kFormatARGB);
    {
        PixmapGraphics graphics(&textPixmap);
        // The fore colour is first the background for FillRect and then the font's colour for
        // DrawText, so these calls must keep their order.
        graphics.SetForeColor(back);
        graphics.FillRect(Rect(0, 0, measured.width, measured.height));
        graphics.SetBackColor(back);
        graphics.SetForeColor(font.GetColor());
        graphics.SetFont(font);
        graphics.DrawText(text, Rect(0, 0, measured.width, measured.height));
        graphics.DeselectPixmap();
    }
    // The whole rectangle is copied, background included, so the text blends in where the image
    // has one even colour around it.
    pixmap->CopyPixels(textPixmap, Point(x, y));
}

kvResult PluginBase::GetAboutImage(kvIImage** image) {
    if (!image) return kNullPointer;
    *image = nullptr;
    // A bitmap identifier of 0 means that no about image was set. The out pointer is already null
    // here, so a failure leaves no stale image with the caller.
    if (aboutBitmap_ == 0) return kFail;
    return Guarded([&]() -> kvResult {
        // The unique_ptr frees the pixmap if drawing throws; its release further down hands the
        // pixels to the ImageObject.
        std::unique_ptr<BufferPixmap> pixmap(LoadBitmapImage(aboutBitmap_));
        if (!pixmap) return kFail;
        if (versionFont_) {
            char text[64];
            std::snprintf(text, sizeof text, "Version: %d.%d.%d.%d", version_[0], version_[1], version_[2],
                          version_[3]);
            DrawAboutText(pixmap.get(), text, versionPosition_, *versionFont_);
        }
        // Drawn after the version, so where the two overlap, the long name covers it.
        if (longNameFont_) DrawAboutText(pixmap.get(), longName_, longNamePosition_, *longNameFont_);
        *image = new ImageObject(pixmap.release(), true);
        return kOk;
    });
}

kvResult PluginBase::ReportProgress(const String& text, uint32_t percent) const {
    // Without a workspace there is nobody to tell, and kOk lets the work go on.
    if (!workspace_) return kOk;
    return workspace_->ReportProgress(hostTag_, MakeTextRecord(text), percent);
}

kvResult PluginBase::ReportProgress(const SafeArrayString& text, uint32_t percent) const {
    if (!workspace_) return kOk;
    // The workspace gets a copy made for this call, so the caller keeps its own record.
    return workspace_->ReportProgress(hostTag_, CopyTextRecord(text), percent);
}

bool PluginBase::WriteLog(const String& what, const String& sourceFile, int32_t line, int32_t code1,
                          int32_t code2) {
    return LogException(what, sourceFile, line, code1, code2);
}

}  // namespace kuvo
