#pragma once
// An image mixer combines several source images of one view into one image and is itself an image
// source: the host attaches it to a new scene in the place of a source image.
#include <cstdint>

#include "base/interfaces/ImageSourceInterface.h"
#include "base/interfaces/PluginKinds.h"

namespace kuvo {

// Filled by GetMixerInfo: the layout of PluginInfo with the source counts in its last fields. The
// caller sets size to exactly sizeof(MixerInfo) and owns the name's arrays.
struct MixerInfo {
    uint32_t size;
    SafeArrayString name;
    uint32_t minimumSources;
    uint32_t maximumSources;
};

}  // namespace kuvo

// kvIImageSource followed by these; exactly these operations. As an image source, GetImage
// composes the sources into the full image.
struct kvIImageMixer : kvIImageSource {
    // 26: kInvalidArg unless the size is exactly sizeof(MixerInfo).
    virtual kvResult STDMETHODCALLTYPE GetMixerInfo(kuvo::MixerInfo* info) = 0;
    // 27, 28: the sources added, in order; GetSource adds a reference.
    virtual kvResult STDMETHODCALLTYPE GetSourceCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetSource(uint32_t index, kvIImageSource** source) = 0;
    // 29: takes a reference; kInvalidArg for null, kFail when the mixer holds its maximum.
    virtual kvResult STDMETHODCALLTYPE AddSource(kvIImageSource* source) = 0;
    // 30: releases every source; the cached images stay.
    virtual kvResult STDMETHODCALLTYPE ClearSources() = 0;
};
