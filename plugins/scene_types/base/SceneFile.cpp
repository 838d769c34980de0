/*
 * Turns images and property nodes into tagged chunks and back, so that a scene can be written as
 * one tree and rebuilt from it. An image becomes a record with five child chunks, four describing
 * the layout and one holding the pixel block, and reading creates the image from the first four
 * before filling it from the fifth. Property nodes are converted recursively: a list becomes a
 * chunk with children, another node a chunk with its raw data. Input that cannot be converted
 * gives null or false, and inside a list such a child is left out while its siblings are kept.
 */
#include "scene_types/base/SceneFile.h"

#include <cstring>
#include <vector>

#include "base/interfaces/ChangeCodes.h"
#include "runtime/PropertyNode.h"

namespace kuvo {

namespace {

constexpr uint32_t kListType = FourCC("list");

}  // namespace

std::unique_ptr<TagData> WriteImageRecord(uint32_t tag, kvIImage* image) {
    if (!image) return nullptr;
    int32_t width = 0, height = 0, rowBytes = 0, bytesPerPixel = 0;
    uint32_t format = 0;
    uint8_t topDown = 0;
    uint8_t* bits = nullptr;
    // The tests run left to right and stop at the first failure, so nothing is allocated for an
    // image that cannot be described. Requiring positive values also makes the unsigned casts
    // below exact.
    if (image->GetWidth(&width) != kOk || image->GetHeight(&height) != kOk ||
        image->GetRowBytes(&rowBytes) != kOk || image->GetFormat(&format) != kOk ||
        image->IsTopDown(&topDown) != kOk || image->GetBytesPerPixel(&bytesPerPixel) != kOk ||
        image->GetBits(&bits) != kOk || !bits || width <= 0 || height <= 0 || rowBytes <= 0)
        return nullptr;
    auto record = std::make_unique<TagData>(tag);
    record->AddChild(new TagData(FourCC("wdth"), uint32_t(width)));
    record->AddChild(new TagData(FourCC("hght"), uint32_t(height)));
    record->AddChild(new TagData(FourCC("ornt"), uint8_t(topDown ? 1 : 0)));
    record->AddChild(new TagData(FourCC("modl"), format));
    // The pixel memory as the image holds it from its lowest row in memory, padding included;
    // one block, no conversion.
    const uint64_t total = uint64_t(uint32_t(rowBytes)) * uint32_t(height);
    // The size covers whole rows as stored: with 12 bytes per row and 2 rows the chunk holds 24
    // bytes, even if the visible pixels of a row fill fewer.
    record->AddChild(new TagData(FourCC("pmap"), bits, total));
    return record;
}

bool ReadImageRecord(const TagData* record, kvIImage* image) {
    if (!record || !image) return false;
    TagData* w = record->FindChild(FourCC("wdth"), 0);
    TagData* h = record->FindChild(FourCC("hght"), 0);
    TagData* o = record->FindChild(FourCC("ornt"), 0);
    TagData* m = record->FindChild(FourCC("modl"), 0);
    TagData* p = record->FindChild(FourCC("pmap"), 0);
    if (!w || !h || !o || !m || !p) return false;
    uint32_t width = 0, height = 0, format = 0;
    uint8_t topDown = 0;
    const void* data = nullptr;
    if (!w->GetUInt32(width) || !h->GetUInt32(height) || !o->GetUInt8(topDown) || !m->GetUInt32(format))
        return false;
    // Create takes signed sizes, so a value above 0x7FFFFFFF would turn negative in the cast.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    if (image->Create(int32_t(width), int32_t(height), format, nullptr, topDown != 0) != kOk) return false;
    uint8_t* bits = nullptr;
    int32_t rowBytes = 0, created = 0;
    if (image->GetBits(&bits) != kOk || !bits || image->GetRowBytes(&rowBytes) != kOk ||
        image->GetHeight(&created) != kOk)
        return false;
    // The created image decides how much fits. If it has 32 bytes and the record 24, 24 are copied
    // and the rest stays as Create left it; with 32 and 40, the copy stops at 32 and does not run
    // past the pixels.
    const uint64_t want = uint64_t(uint32_t(rowBytes)) * uint32_t(created);
    const uint64_t have = p->GetSize();
    if (have && p->GetData(&data) && data) std::memcpy(bits, data, size_t(want < have ? want : have));
    return true;
}

std::unique_ptr<TagData> PropertyToChunk(kvIProperty* node) {
    if (!node) return nullptr;
    uint32_t key = 0, type = 0;
    if (node->GetKey(&key) != kOk || node->GetType(&type) != kOk) return nullptr;
    if (type == kListType) {
        auto list = std::make_unique<TagData>(key);
        uint32_t count = 0;
        node->CountChildren(0, &count);
        for (uint32_t i = 0; i < count; ++i) {
            ComPtr<kvIProperty> child;
            if (node->GetChild(0, i, child.Put()) != kOk || !child) continue;
            std::unique_ptr<TagData> converted = PropertyToChunk(child.Get());
            if (converted) list->AddChild(converted.release());
        }
        return list;
    }
    uint64_t size = 0;
    if (node->GetDataSize(&size) != kOk || size >= 0xFFFFFFFFull) return nullptr;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (size && node->GetData(data.data()) != kOk) return nullptr;
    // A node of no tagged-data type, or of a fixed-size type holding another size, could not be
    // read back (and would make the whole document unwritable): skipped.
    const uint8_t code = TagTypeCode(type);
    if (code == 0 || (TagFixedSize(code) && TagFixedSize(code) != size)) return nullptr;
    // An empty node still gives a chunk, with a null pointer and size 0, if its type has no fixed
    // size.
    return std::make_unique<TagData>(key, type, size ? data.data() : nullptr, size);
}

kvIProperty* ChunkToProperty(const TagData* chunk) {
    if (!chunk) return nullptr;
    ComPtr<kvIProperty> node(new PropertyNode);
    node->SetKey(chunk->GetTag());
    node->SetType(chunk->GetType());
    if (chunk->GetType() == kListType) {
        for (uint32_t i = 0; i < chunk->CountChildren(0); ++i) {
            // The wrapper takes over the one reference returned for the child and releases it at
            // the end of the pass. A child that gives null is skipped.
            ComPtr<kvIProperty> child(ChunkToProperty(chunk->FindChild(0, i)));
            if (child) node->AddChild(child.Get());
        }
    } else {
        const void* data = nullptr;
        const uint64_t size = chunk->GetSize();
        if (size && chunk->GetData(&data) && data) {
            // Leaving early here frees the half-built node through its ComPtr; on success Detach
            // gives that reference to the caller instead.
            if (node->SetData(data, size) != kOk) return nullptr;
        }
    }
    return node.Detach();
}

}  // namespace kuvo
