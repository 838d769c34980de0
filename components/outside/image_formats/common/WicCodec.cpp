/*
 * Turns one frame of an in-memory file into a 'BGRA' pixmap, and a list of images into file bytes,
 * through the platform's imaging objects. Both directions set up COM first and create a factory,
 * then a decoder or encoder for the container the caller names. Decoding checks the frame's size
 * before taking pixel memory. Encoding sends each image through its own frame writer into a memory
 * stream, which is copied out after the final commit. Codecs that cannot be created give
 * kNotAvailable; failures in later platform steps mostly pass through one HRESULT mapping.
 */
#include "WicCodec.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "BgraRows.h"
#include "ImageFormat.h"

namespace kuvo {

namespace {

// COM for the length of one call: initialised here unless the thread has it already (in any
// apartment; the imaging objects work in both).
class ComScope {
public:
    // S_FALSE (already initialised in the same mode) is a success too and needs its own
    // CoUninitialize, which the destructor's SUCCEEDED test covers.
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // RPC_E_CHANGED_MODE means the thread already lives in another apartment: COM is usable, but
    // this call added no reference, so the destructor must not give one back.
    bool Ready() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT hr_;
};

// Owns one COM reference and releases it at the end of the scope. Copying is deleted because two
// owners would release the same reference twice.
template <class T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_) p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Hands out the inner pointer for an out parameter without releasing what it holds, so use it
    // on an empty Com only.
    T** operator&() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

HRESULT MakeFactory(Com<IWICImagingFactory>& factory) {
    // COM must be ready on this thread before the call. The & in the cast below is Com's own
    // operator, so the factory lands in its inner pointer.
    return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(&factory));
}

kvResult DecodeFrame(const GUID& container, const uint8_t* data, size_t size, uint32_t index,
                     BufferPixmap& out, int32_t expectWidth, int32_t expectHeight) {
    // Declared before every interface pointer, so it is destroyed last: the objects are released
    // while COM is still initialised.
    ComScope com;
    if (!com.Ready()) return kNotAvailable;
    Com<IWICImagingFactory> factory;
    if (FAILED(MakeFactory(factory))) return kNotAvailable;
    Com<IWICStream> stream;
    HRESULT hr = factory->CreateStream(&stream);
    // The stream reads the caller's memory in place, so data must stay valid until this function
    // returns. WicDecode has limited the size to kMaxFileBytes, so the DWORD cast loses nothing.
    if (SUCCEEDED(hr)) hr = stream->InitializeFromMemory(const_cast<BYTE*>(data), DWORD(size));
    if (FAILED(hr)) return FromHresult(hr);
    Com<IWICBitmapDecoder> decoder;
    // The decoder is chosen by the container asked for, not by looking at the bytes, so a file of
    // another type is not quietly decoded as that type.
    hr = factory->CreateDecoder(container, nullptr, &decoder);
    if (FAILED(hr)) return kNotAvailable;
    hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
    if (FAILED(hr)) return FromHresult(hr);
    UINT frames = 0;
    hr = decoder->GetFrameCount(&frames);
    if (FAILED(hr)) return FromHresult(hr);
    if (index >= frames) return kFail;
    Com<IWICBitmapFrameDecode> frame;
    hr = decoder->GetFrame(index, &frame);
    if (FAILED(hr)) return FromHresult(hr);
    UINT w = 0, h = 0;
    hr = frame->GetSize(&w, &h);
    if (FAILED(hr)) return FromHresult(hr);
    // The decoder's own figures are checked again before CreateBgra allocates by them.
    kvResult r = CheckImageSize(w, h);
    if (Failed(r)) return r;
    // An expected side of 0 means not given and is not compared.
    if ((expectWidth && int32_t(w) != expectWidth) || (expectHeight && int32_t(h) != expectHeight))
        return kFail;
    Com<IWICBitmapSource> bgra;
    hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), &bgra);
    // No converter from the frame's pixel format to 'BGRA' counts as an unsupported file;
    // FromHresult would report it as a plain kFail.
    if (FAILED(hr)) return hr == WINCODEC_ERR_COMPONENTNOTFOUND ? kUnsupportedVersion : FromHresult(hr);
    if (!CreateBgra(out, int32_t(w), int32_t(h))) return kOutOfMemory;
    const UINT stride = out.GetRowBytes();
    // The pixel limit keeps w * 4 * h at 2^30 or less, which fits the UINT buffer size.
    hr = bgra->CopyPixels(nullptr, stride, stride * h, out.GetBits());
    if (FAILED(hr)) {
        // Drops the partly filled pixels, so a failed decode does not leave them in out.
        out.FreeBits();
        return FromHresult(hr);
    }
    return kOk;
}

// One frame's pixels in the layout the encoder took: 3 or 4 bytes a pixel, or palette indexes.
class FrameWriter {
public:
    FrameWriter(IWICImagingFactory* factory, BgraRows& image) : factory_(factory), image_(image) {}

    // The calls follow the order the frame encoder requires: initialise, size, resolution, pixel
    // format, palette, pixels, commit.
    kvResult Write(IWICBitmapEncoder* encoder, WicPixels pixels) {
        Com<IWICBitmapFrameEncode> frame;
        Com<IPropertyBag2> options;
        HRESULT hr = encoder->CreateNewFrame(&frame, &options);
        if (SUCCEEDED(hr)) hr = frame->Initialize(options.get());
        if (SUCCEEDED(hr)) hr = frame->SetSize(UINT(image_.Width()), UINT(image_.Height()));
        if (FAILED(hr)) return FromHresult(hr);
        frame->SetResolution(96.0, 96.0);
        WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
        if (pixels == WicPixels::kBgrOrBgra && image_.HasAlpha()) format = GUID_WICPixelFormat32bppBGRA;
        if (pixels == WicPixels::kIndexed) format = GUID_WICPixelFormat8bppIndexed;
        // SetPixelFormat overwrites format with the nearest one the encoder supports, so the
        // request is kept for comparison. The row layout below follows the answer, not the
        // request.
        const WICPixelFormatGUID asked = format;
        hr = frame->SetPixelFormat(&format);
        if (FAILED(hr)) return FromHresult(hr);
        if (format == GUID_WICPixelFormat24bppBGR) {
            bytes_ = 3;
        } else if (format == GUID_WICPixelFormat32bppBGRA || format == GUID_WICPixelFormat32bppBGR) {
            bytes_ = 4;
        } else if (format == GUID_WICPixelFormat8bppIndexed && asked == format) {
            bytes_ = 1;
            kvResult r = MakeIndexes();
            if (Failed(r)) return r;
            hr = frame->SetPalette(palette_.get());
            if (FAILED(hr)) return FromHresult(hr);
        } else {
            return kUnsupportedVersion;
        }
        const int32_t w = image_.Width(), h = image_.Height();
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, giving a stride of
        // 16.
        const UINT stride = (UINT(w) * UINT(bytes_) + 3) & ~3u;
        // Rows go out in bands of about 4 MiB to bound the buffer: a stride of 4000 gives 1048
        // lines. A row longer than that still gets a band of one.
        const int32_t band = std::max<int32_t>(1, std::min<int32_t>(h, int32_t((4u << 20) / stride)));
        std::vector<uint8_t> buffer(size_t(stride) * size_t(band));
        for (int32_t y = 0; y < h; y += band) {
            const int32_t lines = std::min(band, h - y);
            for (int32_t i = 0; i < lines; ++i) {
                uint8_t* dst = buffer.data() + size_t(i) * stride;
                // MakeIndexes has already read the whole image, so the rows are not asked for
                // again.
                if (bytes_ == 1) {
                    std::memcpy(dst, indexes_.data() + size_t(y + i) * size_t(w), size_t(w));
                    continue;
                }
                const uint8_t* src = image_.Row(y + i);
                if (!src) return kFail;
                if (bytes_ == 4) {
                    std::memcpy(dst, src, size_t(w) * 4);
                } else {
                    // Copies blue, green and red and skips the fourth byte, alpha.
                    for (int32_t x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
                }
            }
            hr = frame->WritePixels(UINT(lines), stride, stride * UINT(lines), buffer.data());
            if (FAILED(hr)) return FromHresult(hr);
        }
        hr = frame->Commit();
        return FAILED(hr) ? FromHresult(hr) : kOk;
    }

private:
    // Palette indexes for every pixel: the image's own colours when there are at most 256,
    // otherwise 256 colours the platform chooses (median cut), each pixel mapped to the nearest.
    kvResult MakeIndexes() {
        const int32_t w = image_.Width(), h = image_.Height();
        indexes_.resize(size_t(w) * size_t(h));
        HRESULT hr = factory_->CreatePalette(&palette_);
        if (FAILED(hr)) return FromHresult(hr);
        std::unordered_map<uint32_t, uint8_t> colours;
        std::vector<WICColor> table;
        bool exact = true;
        for (int32_t y = 0; y < h && exact; ++y) {
            const uint8_t* p = image_.Row(y);
            if (!p) return kFail;
            for (int32_t x = 0; x < w; ++x, p += 4) {
                // Alpha is left out of the key, so pixels that differ only in alpha share an
                // entry. Bytes 10 20 30 (hex) give 0x302010, stored in the table as the opaque
                // WICColor 0xFF302010.
                const uint32_t c = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
                auto it = colours.find(c);
                if (it == colours.end()) {
                    // The 257th colour ends the exact attempt. Up to here the table size is at
                    // most 255 when an entry is added, so the index fits a byte.
                    if (table.size() == 256) {
                        exact = false;
                        break;
                    }
                    it = colours.emplace(c, uint8_t(table.size())).first;
                    table.push_back(0xFF000000u | c);
                }
                indexes_[size_t(y) * size_t(w) + size_t(x)] = it->second;
            }
        }
        if (exact) {
            hr = palette_->InitializeCustom(table.data(), UINT(table.size()));
            return FAILED(hr) ? FromHresult(hr) : kOk;
        }
        // The indexes written so far are overwritten by the converter below. It needs the whole
        // image in one block, with alpha forced to 255 so that transparency plays no part in
        // choosing colours.
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* p = image_.Row(y);
            if (!p) return kFail;
            uint8_t* q = pixels.data() + size_t(y) * size_t(w) * 4;
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(q + 4 * x, p + 4 * x, 3);
                q[4 * x + 3] = 0xFF;
            }
        }
        Com<IWICBitmap> bitmap;
        hr = factory_->CreateBitmapFromMemory(UINT(w), UINT(h), GUID_WICPixelFormat32bppBGRA, UINT(w) * 4,
                                              UINT(pixels.size()), pixels.data(), &bitmap);
        // FALSE asks for no transparent entry, leaving all 256 places to colours.
        if (SUCCEEDED(hr)) hr = palette_->InitializeFromBitmap(bitmap.get(), 256, FALSE);
        Com<IWICFormatConverter> converter;
        if (SUCCEEDED(hr)) hr = factory_->CreateFormatConverter(&converter);
        // Without dithering, equal colours get the same index.
        if (SUCCEEDED(hr))
            hr = converter->Initialize(bitmap.get(), GUID_WICPixelFormat8bppIndexed, WICBitmapDitherTypeNone,
                                       palette_.get(), 0.0, WICBitmapPaletteTypeCustom);
        // The stride is w with no padding, the layout in which Write reads indexes_.
        if (SUCCEEDED(hr))
            hr = converter->CopyPixels(nullptr, UINT(w), UINT(indexes_.size()), indexes_.data());
        return FAILED(hr) ? FromHresult(hr) : kOk;
    }

    IWICImagingFactory* factory_;
    BgraRows& image_;
    // Bytes per pixel of the format the encoder settled on; set in Write before any row is copied.
    int bytes_ = 0;
    Com<IWICPalette> palette_;
    // One byte per pixel, w * h without row padding; filled only for palette output.
    std::vector<uint8_t> indexes_;
};

}  // namespace

// Call this with failures only: a success code would fall to the default and come back as kFail.
// Stream-read errors become kMoreData, as for a file that ends too early.
kvResult FromHresult(HRESULT hr) {
    switch (hr) {
        case E_OUTOFMEMORY:
            return kOutOfMemory;
        case WINCODEC_ERR_STREAMREAD:
        case WINCODEC_ERR_STREAMNOTAVAILABLE:
        case HRESULT_FROM_WIN32(ERROR_HANDLE_EOF):
            return kMoreData;
        case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
        case WINCODEC_ERR_UNSUPPORTEDOPERATION:
            return kUnsupportedVersion;
        case WINCODEC_ERR_STREAMWRITE:
            return kIOError;
        default:
            return kFail;
    }
}

kvResult WicDecode(const GUID& container, const uint8_t* data, size_t size, uint32_t index, BufferPixmap& out,
                   int32_t expectWidth, int32_t expectHeight) {
    // An empty file is reported like a truncated one.
    if (!data || size == 0) return kMoreData;
    if (size > kMaxFileBytes) return kOutOfMemory;
    return DecodeFrame(container, data, size, index, out, expectWidth, expectHeight);
}

// out is assigned only after every step has succeeded, so a failure leaves its former content.
kvResult WicEncode(const GUID& container, const std::vector<BgraRows*>& images, WicPixels pixels,
                   std::vector<uint8_t>& out) {
    if (images.empty()) return kFail;
    ComScope com;
    if (!com.Ready()) return kNotAvailable;
    Com<IWICImagingFactory> factory;
    if (FAILED(MakeFactory(factory))) return kNotAvailable;
    Com<IStream> stream;
    // TRUE makes the stream own its memory block and free it on the last release, so the bytes
    // must be copied out while stream is alive.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return kOutOfMemory;
    Com<IWICBitmapEncoder> encoder;
    hr = factory->CreateEncoder(container, nullptr, &encoder);
    if (FAILED(hr)) return kNotAvailable;
    hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    if (FAILED(hr)) return FromHresult(hr);
    for (BgraRows* image : images) {
        // A fresh writer for each image, because the palette and indexes belong to one frame.
        FrameWriter writer(factory.get(), *image);
        kvResult r = writer.Write(encoder.get(), pixels);
        if (Failed(r)) return r;
    }
    // Finishes the file; the length is measured only afterwards, since the encoder may still write
    // here.
    hr = encoder->Commit();
    if (FAILED(hr)) return FromHresult(hr);
    // What the encoder wrote is the stream from its start to its end.
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    // The memory block can be larger than what was written, so the length comes from the stream's
    // end, not from the block's size.
    hr = stream->Seek(zero, STREAM_SEEK_END, &end);
    if (FAILED(hr)) return FromHresult(hr);
    HGLOBAL memory = nullptr;
    hr = GetHGlobalFromStream(stream.get(), &memory);
    if (FAILED(hr)) return FromHresult(hr);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
    if (!bytes) return kOutOfMemory;
    out.assign(bytes, bytes + end.QuadPart);
    GlobalUnlock(memory);
    return kOk;
}

}  // namespace kuvo
