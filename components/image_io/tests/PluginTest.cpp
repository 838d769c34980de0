// The plug-in base and the native exporter and importer driven directly: properties and
// attributes, the attribute table's conversions, the copy to the caller's stream in pieces, and
// the importer's stream and raw-data readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "basic/graphic/BufferPixmap.h"
#include "basic/stream/input/MemoryInputStream.h"
#include "plugin/NativeClasses.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"
#include "runtime/StreamAdapter.h"

namespace kuvo {
namespace {

// Drives the native exporters and importer through their interfaces, on objects made by class id
// from kNativeClasses. Create hands the caller one reference to release. An exporter takes its
// attributes and properties first, then WriteImage, then Export, which puts the file into a
// MemoryOutput; those bytes are parsed by HeaderOf or wrapped as the input stream of an importer.
// The importer loads later parts on demand from the stream it was opened on, so that stream and
// the bytes under it are kept until the importer is released.
template <class I>
I* Create(const GUID& clsid, const GUID& iid) {
    for (const ComponentClass& c : kNativeClasses) {
        if (IsEqualGUID(c.classId, clsid)) {
            Unknown* object = c.create();
            void* out = nullptr;
            object->QueryInterface(iid, &out);
            // The object starts with one reference and QueryInterface adds a second; dropping the
            // first leaves the caller with exactly one. For an unsupported iid out stays null, and
            // this release frees the object.
            object->Release();
            return static_cast<I*>(out);
        }
    }
    return nullptr;
}

// An output stream that keeps what it gets and can fail a given write.
class MemoryOutput : public kvIOutputStream, public virtual Unknown {
public:
    MemoryOutput() {
        RegisterInterface(IID_kvIUnknown, static_cast<kvIOutputStream*>(this));
        RegisterInterface(IID_kvIOutputStream, static_cast<kvIOutputStream*>(this));
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetPosition(int64_t* p) override {
        *p = int64_t(bytes.size());
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSize(int64_t* s) override {
        *s = int64_t(bytes.size());
        return kOk;
    }
    // Seeking is refused, so an Export that returns kOk on this stream has written its file
    // strictly from front to back.
    kvResult STDMETHODCALLTYPE Seek(int64_t, uint32_t) override { return kSeekUnsupported; }
    kvResult STDMETHODCALLTYPE GetURL(char* b) override {
        b[0] = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Write(const void* data, uint32_t count, uint32_t* written) override {
        writes.push_back(count);
        // The count is recorded before this check, so a refused write shows in writes but not in
        // bytes. failAt counts from 1; its default 0 never matches, because writes holds at least
        // one entry by now.
        if (int(writes.size()) == failAt) return kCaughtException;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
        *written = count;
        return kOk;
    }
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> writes;
    int failAt = 0;
};

kvIImage* Noise(int w, int h) {
    auto* pixmap = new BufferPixmap(w, h, FourCC("BGRA"));
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = pixmap->GetPixelAddress(x, y);
            for (int k = 0; k < 4; ++k) {
                // The unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same
                // picture on every run. Bits 16 to 23 are taken because the lowest bits of such a
                // generator repeat after short cycles.
                seed = seed * 1103515245 + 12345;
                p[k] = uint8_t(seed >> 16);
            }
        }
    return new ImageObject(pixmap, true);
}

// Takes over the caller's reference: the exporter holds its own once SetAttribute has succeeded,
// so the node is released here and a caller can pass a newly made one without keeping it.
void Set(kvIExporter* e, kvIProperty* node) {
    uint32_t key = 0;
    node->GetKey(&key);
    ASSERT_EQ(e->SetAttribute(key, node), kOk);
    node->Release();
}

BubbleHeader HeaderOf(const std::vector<uint8_t>& bytes) {
    CMemFile f;
    f.Write(bytes.data(), unsigned(bytes.size()));
    f.SeekToBegin();
    BubbleHeader h;
    // A fatal assertion needs a function returning void, so a header that fails to read is only
    // noted here and h is still returned.
    EXPECT_EQ(h.Read(f), kOk);
    return h;
}

TEST(IOPluginBase, PropertiesAndAttributesByKey) {
    kvIExporter* e = Create<kvIExporter>(CLSID_DistKuvoExporter, IID_kvIExporter);
    ASSERT_NE(e, nullptr);
    uint32_t key = 0, size = 0;
    EXPECT_EQ(e->GetPropertyKey(0, &key), kInvalidArg);
    ASSERT_EQ(e->SetProperty(FourCC("zmin"), "a", 1), kOk);
    ASSERT_EQ(e->SetProperty(FourCC("bnam"), "bb", 2), kOk);
    ASSERT_EQ(e->SetProperty(FourCC("aptp"), "ccc", 3), kOk);
    // Keys are listed in ascending order, not in the order they were set, which was zmin, bnam,
    // aptp.
    const uint32_t order[] = {FourCC("aptp"), FourCC("bnam"), FourCC("zmin")};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(e->GetPropertyKey(i, &key), kOk);
        EXPECT_EQ(key, order[i]);
    }
    ASSERT_EQ(e->GetPropertySize(FourCC("bnam"), &size), kOk);
    EXPECT_EQ(size, 2u);
    ASSERT_EQ(e->SetProperty(FourCC("bnam"), "xyz", 0), kOk);  // a present key with size 0 is removed
    int32_t count = 0;
    e->GetPropertyCount(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(e->SetProperty(FourCC("empt"), nullptr, 0), kOk);  // a new key stores an empty block
    e->GetPropertyCount(&count);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(e->GetPropertySize(FourCC("empt"), &size), kOk);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(e->SetAttribute(FourCC("none"), nullptr), kOk);
    kvIProperty* first = PropertyNodeUInt8(FourCC("logo"), 1);
    kvIProperty* second = PropertyNodeUInt8(FourCC("logo"), 2);
    ASSERT_EQ(e->SetAttribute(FourCC("logo"), first), kOk);
    ASSERT_EQ(e->SetAttribute(FourCC("logo"), second), kOk);
    EXPECT_EQ(first->Release(), 0u);  // the exporter let go of the first node
    kvIProperty* got = nullptr;
    ASSERT_EQ(e->GetAttribute(FourCC("logo"), &got), kOk);
    EXPECT_EQ(got, second);
    // GetAttribute adds a reference to the stored node instead of making a copy, so got and second
    // are both released although they are the same pointer.
    got->Release();
    second->Release();
    e->Release();
}

TEST(NativeExporter, AttributeTableConversions) {
    kvIExporter* e = Create<kvIExporter>(CLSID_DistKuvoExporter, IID_kvIExporter);
    Set(e, PropertyNodeFloat32(FourCC("hfov"), -0.01f));
    Set(e, PropertyNodeFloat32(FourCC("vfov"), 1.5707964f));
    Set(e, PropertyNodeFloat32(FourCC("apvs"), 0.0025f));
    Set(e, PropertyNodeString(FourCC("bnam"), std::string(200, 'n').c_str()));
    Set(e, PropertyNodeString(FourCC("bsdm"), "D:\\Music\\Theme.MID"));
    Set(e, PropertyNodeUInt32(FourCC("frmt"), FourCC("fhmi")));
    Set(e, PropertyNodeUInt8(FourCC("mirr"), 1));
    Set(e, PropertyNodeUInt32(FourCC("stcd"), 0xABCD1234));
    uint8_t cmpl = 0;
    ASSERT_EQ(e->SetProperty(FourCC("cmpl"), &cmpl, 1), kOk);
    kvIImage* image = Noise(64, 64);
    ASSERT_EQ(e->WriteImage(image), kOk);
    auto* out = new MemoryOutput;
    ASSERT_EQ(e->Export(out), kOk);
    BubbleHeader h = HeaderOf(out->bytes);
    // -0.01 radians is about -0.57 degrees. Rounded down that is -1, which the unsigned 16-bit
    // field shows as 0xFFFF; cutting toward zero would have given 0.
    EXPECT_EQ(h.horizontalFov, 0xFFFF);
    EXPECT_EQ(h.verticalFov, 90);
    EXPECT_EQ(h.autoPanSpeed, 2);
    // The 200 letters are cut to 127, which leaves a place for the terminating zero.
    EXPECT_EQ(std::strlen(h.name), 127u);
    EXPECT_EQ(h.mirrored, 0xFF);  // 'mirr' comes after 'frmt'
    // Only the low half of 0xABCD1234 lands in this field.
    EXPECT_EQ(h.stcdLow, 0x1234);
    EXPECT_EQ(h.media1Size, 256u);
    EXPECT_EQ(h.logo, 5);
    // Below quality 100: the JPEG block of the true-colour image in the 16-bit section.
    EXPECT_EQ(h.quality16, 144);
    EXPECT_GT(h.image16Size, 0u);
    EXPECT_EQ(h.image32Size, 0u);
    out->Release();

    // A second export finds the document reset: no image any more, nothing reaches the stream.
    auto* again = new MemoryOutput;
    EXPECT_EQ(e->Export(again), kFail);
    EXPECT_TRUE(again->bytes.empty());
    again->Release();
    EXPECT_EQ(e->Export(nullptr), kInvalidArg);
    image->Release();
    e->Release();
}

TEST(NativeExporter, CopiesTheFileInPiecesAndStopsAtAFailedOne) {
    kvIImage* image = Noise(300, 300);  // a sealed DIB of about 270000 bytes
    for (int failAt : {0, 2}) {
        kvIExporter* e = Create<kvIExporter>(CLSID_ArchiveKuvoExporter, IID_kvIExporter);
        ASSERT_EQ(e->WriteImage(image), kOk);
        auto* out = new MemoryOutput;
        out->failAt = failAt;
        kvResult r = e->Export(out);
        if (failAt == 0) {
            EXPECT_EQ(r, kOk);
            // The pixels alone take 300 x 300 x 3 = 270000 bytes, so the file goes out as two full
            // pieces of 100000 and a shorter third one.
            ASSERT_EQ(out->writes.size(), 3u);
            EXPECT_EQ(out->writes[0], 100000u);
            EXPECT_EQ(out->writes[1], 100000u);
            EXPECT_LT(out->writes[2], 100000u);
        } else {
            // The stream's own code comes back from Export unchanged. The first piece stays
            // written, the second is refused, and no third is tried.
            EXPECT_EQ(r, kCaughtException);
            EXPECT_EQ(out->bytes.size(), 100000u);
            EXPECT_EQ(out->writes.size(), 2u);
        }
        out->Release();
        e->Release();
    }
    image->Release();
}

TEST(NativeImporter, StreamReadsEachPartAndRawDataEnds) {
    kvIExporter* e = Create<kvIExporter>(CLSID_ArchiveKuvoExporter, IID_kvIExporter);
    kvIImage* image = Noise(80, 160);
    ASSERT_EQ(e->WriteImage(image), kOk);
    auto* out = new MemoryOutput;
    ASSERT_EQ(e->Export(out), kOk);
    e->Release();

    // The stream is built over out's bytes, so out is released only at the end of the test, after
    // both importers and streams.
    auto* stream = new InputStreamAdapter(new MemoryInputStream(out->bytes.data(), out->bytes.size()), true);
    kvIImporter* i = Create<kvIImporter>(CLSID_ArchiveKuvoImporter, IID_kvIImporter);
    ASSERT_EQ(i->Open(stream, false), kOk);
    int32_t count = 0;
    ASSERT_EQ(i->GetAttributeCount(&count), kOk);  // the header part only
    EXPECT_GT(count, 30);
    kvIImage* back = nullptr;
    ASSERT_EQ(i->GetImage(0, &back), kOk) << "a later part loads from the same stream";
    ASSERT_NE(back, nullptr);
    int32_t w = 0;
    back->GetWidth(&w);
    EXPECT_EQ(w, 80);
    back->Release();

    void* data = nullptr;
    uint32_t size = 0, kind = 0;
    ASSERT_EQ(i->GetRawDataInfo(0, &data, &size, &kind), kOk);
    EXPECT_EQ(kind, FourCC("kva2"));
    ASSERT_GT(size, 0u);
    // Pieces exactly as long as the data: the next read is empty, never the data again.
    std::vector<uint8_t> piece(size);
    uint32_t got = 0;
    ASSERT_EQ(i->ReadRawData(piece.data(), size, &got, &kind), kOk);
    EXPECT_EQ(got, size);
    ASSERT_EQ(i->ReadRawData(piece.data(), size, &got, &kind), kOk);
    EXPECT_EQ(got, 0u);
    i->Release();
    stream->Release();

    // A file that starts further into the caller's stream: each part is read from where the
    // stream stood at the opening, and the stream is set back there (from its start) each time.
    std::vector<uint8_t> prefixed(37 + out->bytes.size(), 0x5A);
    // The file now starts at offset 37, behind filler bytes. An importer that went back to 0
    // instead of its opening position would meet 0x5A where the signature belongs.
    std::copy(out->bytes.begin(), out->bytes.end(), prefixed.begin() + 37);
    stream = new InputStreamAdapter(new MemoryInputStream(prefixed.data(), prefixed.size()), true);
    ASSERT_EQ(stream->Seek(37, Stream::kFromStart), kOk);
    i = Create<kvIImporter>(CLSID_ArchiveKuvoImporter, IID_kvIImporter);
    ASSERT_EQ(i->Open(stream, false), kOk);
    ASSERT_EQ(i->GetAttributeCount(&count), kOk);
    int64_t position = 0;
    ASSERT_EQ(stream->GetPosition(&position), kOk);
    EXPECT_EQ(position, 37);
    ASSERT_EQ(i->GetImage(0, &back), kOk);
    ASSERT_NE(back, nullptr);
    back->GetWidth(&w);
    EXPECT_EQ(w, 80);
    back->Release();
    ASSERT_EQ(stream->GetPosition(&position), kOk);
    // The image lies behind the header, yet the position is 37 again: where the caller finds the
    // stream does not depend on which part was loaded.
    EXPECT_EQ(position, 37);
    i->Release();
    stream->Release();
    out->Release();
    image->Release();
}

}  // namespace
}  // namespace kuvo
