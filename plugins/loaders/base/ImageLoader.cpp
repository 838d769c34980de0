#include "loaders/base/ImageLoader.h"

#include <cctype>
#include <cstring>

#include "base/ManagerLinks.h"

namespace kuvo {

ImageLoader::ImageLoader() { RegisterKind(IID_kvIImageLoader); }

ImageLoader::~ImageLoader() {
    // The images and property nodes are objects of the importer's library, which the file
    // manager frees with itself: they go first, then the importer, then the manager.
    DropAll();
    CloseImporter();
    if (files_) FileManagerLink::Release(files_);
    files_ = nullptr;
}

kvResult ImageLoader::GetLoaderInfo(LoaderInfo* info) {
    if (!info) return kNullPointer;
    if (info->size < sizeof(LoaderInfo)) return kInvalidArg;
    return Guarded([&] {
        FillTextRecord(PluginBase::name_, &info->name);
        info->outputKind = outputKind_;
        info->suffixCount = uint32_t(suffixes_.size());
        info->suffixes = suffixes_.data();
        return kOk;
    });
}

kvResult ImageLoader::SetFileName(const char* path) {
    return Guarded([&] {
        Path next(path ? path : "");
        if (std::strcmp(next.GetText(), sourceName_.GetText()) != 0) {
            DropImages();
            flag_ = 0;
        }
        sourceName_ = next;
        // Kept, so that the loader stays bound to this file and opens no other; every read of
        // it is refused as well.
        return NameFits() ? kOk : kInvalidArg;
    });
}

bool ImageLoader::NameFits() const { return std::strlen(sourceName_.GetText()) <= kMaxFileNameLength; }

kvResult ImageLoader::Unopened() const { return NameFits() ? kFail : kInvalidArg; }

bool ImageLoader::MatchesSuffix(const char* name, const std::vector<uint32_t>& suffixes) {
    if (!name) return false;
    const char* dot = std::strrchr(name, '.');
    const char* extension = dot ? dot + 1 : name;
    const size_t length = std::strlen(extension);
    // Longer than a code: it can equal none (and is never read past the code's four characters).
    if (length > 4) return false;
    for (uint32_t code : suffixes) {
        bool match = true;
        for (size_t i = 0; i < length && match; ++i) {
            const char c = char(code >> (24 - 8 * i));
            match = char(std::tolower(static_cast<unsigned char>(extension[i]))) == c;
        }
        if (match) return true;
    }
    return false;
}

bool ImageLoader::AcceptsFile() { return MatchesSuffix(sourceName_.GetText(), suffixes_); }

bool ImageLoader::OpenImporter() {
    if (!files_) FileManagerLink::Acquire(&files_);
    if (!files_) return bool(importer_);
    if (importer_) return true;
    // A name cut to fit would be another file's.
    if (!NameFits()) return false;
    ComPtr<kvIImporter> importer;
    if (files_->OpenImporter(sourceName_.GetText(), 0, importer.Put()) < 0) return false;
    importer_ = std::move(importer);
    return bool(importer_);
}

kvResult ImageLoader::LoadImage() {
    if (image_) return kOk;
    if (!OpenImporter()) return Unopened();
    return importer_->GetImage(0, image_.Put());
}

kvResult ImageLoader::LoadPreviewImage() {
    if (preview_) return kOk;
    if (!OpenImporter()) return Unopened();
    return importer_->GetPreview(preview_.Put());
}

kvResult ImageLoader::LoadProperties() {
    if (!OpenImporter()) return Unopened();
    if (importer_->ParseHeader() < 0) return kFail;
    int32_t count = 0;
    importer_->GetAttributeCount(&count);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        if (importer_->GetAttributeKey(uint32_t(i), &key) < 0) continue;
        ComPtr<kvIProperty> node;
        if (importer_->GetAttribute(key, node.Put()) < 0 || !node) continue;
        ComPtr<kvIProperty> copy;
        if (node->Clone(copy.Put()) >= 0 && copy) StoreProperty(key, copy.Get());
    }
    return kOk;
}

void ImageLoader::OnUnload() { CloseImporter(); }

void ImageLoader::CloseImporter() {
    if (!importer_) return;
    importer_->Close();
    importer_.Reset();
}

}  // namespace kuvo
