#pragma once
// The pieces of a scene file that do not depend on the scene: image records (an image's size,
// row order, pixel format and pixel memory as one block) and metadata chunks converted from and
// to property nodes.
#include <cstdint>
#include <memory>

#include "basic/simple/TagData.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

// The record of an image under a tag; null for a null image or one without pixels.
std::unique_ptr<TagData> WriteImageRecord(uint32_t tag, kvIImage* image);
// Recreates the image from a record; false (the image untouched) for a null image or record, a
// record missing one of its five chunks, or an image that refuses the stored layout.
bool ReadImageRecord(const TagData* record, kvIImage* image);

// A metadata chunk from a property node (its key, type, data and children); null when the node
// cannot be converted.
std::unique_ptr<TagData> PropertyToChunk(kvIProperty* node);
// A new property node (one reference for the caller) from a chunk, or null.
kvIProperty* ChunkToProperty(const TagData* chunk);

}  // namespace kuvo
