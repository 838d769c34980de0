#pragma once
// An image source bound to one file: the file manager picks the importer by the file's
// extension and opens it on first need; the full image, the preview and the file's attributes
// come from that importer. The loader libraries set their names, output kind and suffixes in
// their constructors.
#include <vector>

#include "loaders/base/ImageSourceBase.h"
#include "runtime/Managers.h"

namespace kuvo {

class ImageLoader : public ImageSourceBase<kvIImageLoader> {
public:
    // The longest file name the importers are opened with; SetFileName answers kInvalidArg for a
    // longer one, and every read of it is refused with that code.
    static constexpr size_t kMaxFileNameLength = 1023;

    ImageLoader();
    ~ImageLoader() override;

    kvResult STDMETHODCALLTYPE GetLoaderInfo(LoaderInfo* info) override;
    kvResult STDMETHODCALLTYPE SetFileName(const char* path) override;

    // The suffix rule: the text after the name's last "." (the whole name without one),
    // lower-cased, matches a four-character code when each of its characters equals the code's
    // character at the same place; the first matching code in list order wins.
    static bool MatchesSuffix(const char* name, const std::vector<uint32_t>& suffixes);

protected:
    void SetOutputKind(uint32_t kind) { outputKind_ = kind; }
    void SetSuffixes(std::initializer_list<uint32_t> suffixes) { suffixes_ = suffixes; }

    bool AcceptsFile() override;
    kvResult LoadImage() override;
    kvResult LoadProperties() override;
    kvResult LoadPreviewImage() override;
    void OnUnload() override;

    // Opens the importer for the file on first need; whether one is held. A name longer than
    // kMaxFileNameLength is never opened.
    bool OpenImporter();
    // What a load step answers when OpenImporter failed: kInvalidArg for a name too long to be
    // opened, else kFail.
    kvResult Unopened() const;

    ComPtr<kvIImporter> importer_;
    kvIFileManager* files_ = nullptr;
    uint32_t outputKind_ = FourCC("flat");
    std::vector<uint32_t> suffixes_;

private:
    bool NameFits() const;
    void CloseImporter();
};

}  // namespace kuvo
