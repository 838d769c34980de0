// The transform base: information record, parameters by tag, configuration matching.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/ImageKinds.h"
#include "runtime/TransformBase.h"

namespace {

using kuvo::FourCC;
using kuvo::kFormatBGRA;
using kuvo::kImageFisheye;
using kuvo::kImageSphere;

// An image that answers only its format; enough for configuration matching.
class FormatOnlyImage : public kvIImage, public virtual kuvo::Unknown {
public:
    explicit FormatOnlyImage(uint32_t format, kvResult answer = kuvo::kOk)
        : format_(format), answer_(answer) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIImage*>(this));
        RegisterInterface(kuvo::IID_kvIImage, static_cast<kvIImage*>(this));
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE Create(int32_t, int32_t, uint32_t, kvIPalette*, bool) override {
        return kuvo::kFail;
    }
    kvResult STDMETHODCALLTYPE Free() override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetBits(uint8_t**) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetSize(kuvo::SizeRecord*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetWidth(int32_t*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetHeight(int32_t*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetBytesPerPixel(int32_t*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetFormat(uint32_t* format) override {
        *format = format_;
        // The format is written even when the answer is a failure. An image made with BGRA and
        // kFail therefore offers a matching format and can be turned down only for its result
        // code.
        return answer_;
    }
    kvResult STDMETHODCALLTYPE GetRowBytes(int32_t*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE IsTopDown(uint8_t*) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE GetPalette(kvIPalette**) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE Clone(kvIImage**) override { return kuvo::kFail; }
    kvResult STDMETHODCALLTYPE CreateSubImage(kvIImage**, const kuvo::RectRecord*) override {
        return kuvo::kFail;
    }

private:
    uint32_t format_;
    kvResult answer_;
};

// Described like the stitch transform: six parameters, four configurations.
class SampleTransform : public kuvo::TransformBase {
public:
    SampleTransform() {
        SetInfo("Sample Transform", FourCC("stch"), "1.0.0.0");
        // Each call passes a member's address with its size in bytes, so the size must follow the
        // member if its type changes. The order of these calls is the index order GetParameterTag
        // reports.
        RegisterParameter(FourCC("frct"), &frct, 4);
        RegisterParameter(FourCC("smth"), &smth, 1);
        RegisterParameter(FourCC("stnf"), stnf, sizeof(stnf));
        RegisterParameter(FourCC("circ"), circ, sizeof(circ));
        RegisterParameter(FourCC("lnsc"), &lnsc, 4);
        RegisterParameter(FourCC("blns"), &blns, 4);
        // Each entry reads count, kind, format. The order fixes the index ChosenConfiguration
        // returns: 0 and 1 take two fisheyes, 2 and 3 take three, and the odd ones also have a
        // sphere output.
        AddConfiguration({{2, kImageFisheye, kFormatBGRA}}, {});
        AddConfiguration({{2, kImageFisheye, kFormatBGRA}}, {{1, kImageSphere, kFormatBGRA}});
        AddConfiguration({{3, kImageFisheye, kFormatBGRA}}, {});
        AddConfiguration({{3, kImageFisheye, kFormatBGRA}}, {{1, kImageSphere, kFormatBGRA}});
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE Execute(const kuvo::ImageSlot* in, int32_t inCount, kuvo::ImageSlot* out,
                                       int32_t outCount, kvITransformCallback* cb, int32_t cookie) override {
        // No pixels are made, so the result is purely that of the base's checks and matching.
        return BeginExecute(in, inCount, out, outCount, cb, cookie);
    }

    int32_t frct = 0;
    uint8_t smth = 0;
    uint8_t stnf[64] = {};
    uint8_t circ[24] = {};
    // Differs from the 2.25 the parameter test sets, so reading 2.25 back proves that the set took
    // effect.
    float lnsc = 1.5f;
    int32_t blns = 0;
};

class CountingHost : public kvIUnknown, public virtual kuvo::Unknown {
public:
    CountingHost() { RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIUnknown*>(this)); }
    KUVO_UNKNOWN_ENTRIES
};

class NullCallback : public kvITransformCallback, public virtual kuvo::Unknown {
public:
    NullCallback() { RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvITransformCallback*>(this)); }
    KUVO_UNKNOWN_ENTRIES
    int32_t STDMETHODCALLTYPE Progress(int32_t, int32_t) override { return 0; }
};

TEST(TransformBaseTest, InformationRecord) {
    // Held as a raw pointer so that the test can check the count Release returns; 0 at the end
    // means no reference was left over.
    SampleTransform* t = new SampleTransform;
    kuvo::TransformInfo info{};
    EXPECT_EQ(t->GetInfo(nullptr), kuvo::kNullPointer);
    // One byte short of the real record: the call must refuse it before writing, which the name
    // still being null confirms.
    info.size = int32_t(sizeof(info)) - 1;
    EXPECT_EQ(t->GetInfo(&info), kuvo::kInvalidArg);
    EXPECT_EQ(info.name.ansiText, nullptr);
    info.size = int32_t(sizeof(info));
    for (int round = 0; round < 2; ++round) {  // a second call reuses the record without leaking
        ASSERT_EQ(t->GetInfo(&info), kuvo::kOk);
        EXPECT_STREQ(info.name.ansiText, "Sample Transform");
        // Six letters, a space and nine letters make 16; the terminator is not counted.
        EXPECT_EQ(info.name.length, 16);
        EXPECT_EQ(info.name.wideText, nullptr);
        EXPECT_STREQ(info.version.ansiText, "1.0.0.0");
        EXPECT_EQ(info.type, FourCC("stch"));
        ASSERT_EQ(info.configurationCount, 4);
        EXPECT_EQ(info.configurations[1].inputCount, 2);
        EXPECT_EQ(info.configurations[1].outputCount, 1);
        EXPECT_EQ(info.configurations[1].outputs[0].kind, FourCC("vsph"));
        EXPECT_EQ(info.configurations[2].inputs[2].format, FourCC("BGRA"));
        // A configuration without outputs has a null pointer here, so a reader must go by
        // outputCount before looking at outputs.
        EXPECT_EQ(info.configurations[0].outputs, nullptr);
    }
    // The strings filled in by GetInfo are the caller's to clear.
    info.name.Clear();
    info.version.Clear();
    EXPECT_EQ(t->Release(), 0u);
}

TEST(TransformBaseTest, ParametersByTag) {
    SampleTransform* t = new SampleTransform;
    int32_t count = 0;
    ASSERT_EQ(t->GetParameterCount(&count), kuvo::kOk);
    EXPECT_EQ(count, 6);
    const char* tags[] = {"frct", "smth", "stnf", "circ", "lnsc", "blns"};
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t tag = 0;
        ASSERT_EQ(t->GetParameterTag(i, &tag), kuvo::kOk);
        // The first character of a tag sits in the top byte, so "frct" comes out as 'f' from the
        // shift by 24 and 't' from the lowest byte.
        char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        EXPECT_STREQ(name, tags[i]) << i;
    }
    uint32_t tag = 0;
    // Six parameters have indexes 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(t->GetParameterTag(6, &tag), kuvo::kInvalidArg);
    EXPECT_EQ(t->GetParameterTag(0, nullptr), kuvo::kNullPointer);
    EXPECT_EQ(t->GetParameterCount(nullptr), kuvo::kNullPointer);

    int32_t size = 0;
    EXPECT_EQ(t->GetParameterSize(FourCC("stnf"), &size), kuvo::kOk);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(t->GetParameterSize(FourCC("none"), &size), kuvo::kInvalidArg);

    float value = 2.25f;
    double wide = 9.0;
    EXPECT_EQ(t->SetParameter(FourCC("lnsc"), &value, 4), kuvo::kOk);
    // The size must equal the registered one: copying 8 bytes into this 4-byte field would run
    // past its end.
    EXPECT_EQ(t->SetParameter(FourCC("lnsc"), &wide, 8), kuvo::kInvalidArg);
    // A null value is kInvalidArg when setting, whereas a null destination is kNullPointer when
    // getting.
    EXPECT_EQ(t->SetParameter(FourCC("lnsc"), nullptr, 4), kuvo::kInvalidArg);
    EXPECT_EQ(t->SetParameter(FourCC("lnsc"), &value, 0), kuvo::kInvalidArg);
    EXPECT_EQ(t->SetParameter(FourCC("none"), &value, 4), kuvo::kInvalidArg);
    float back = 0;
    EXPECT_EQ(t->GetParameter(FourCC("lnsc"), &back), kuvo::kOk);
    // Also shows that the refused calls in between left the stored value alone. 2.25 is exact in
    // binary, so a plain comparison is enough.
    EXPECT_EQ(back, 2.25f);
    EXPECT_EQ(t->GetParameter(FourCC("none"), &back), kuvo::kInvalidArg);
    EXPECT_EQ(t->GetParameter(FourCC("lnsc"), nullptr), kuvo::kNullPointer);
    EXPECT_EQ(t->Release(), 0u);
}

TEST(TransformBaseTest, ConfigurationMatching) {
    SampleTransform* t = new SampleTransform;
    kuvo::ComPtr<kvIImage> bgra(new FormatOnlyImage(FourCC("BGRA")));
    kuvo::ComPtr<kvIImage> argb(new FormatOnlyImage(FourCC("ARGB")));
    kuvo::ComPtr<kvIImage> empty(new FormatOnlyImage(0));
    kuvo::ComPtr<kvIImage> broken(new FormatOnlyImage(FourCC("BGRA"), kuvo::kFail));
    // Lives on the stack with the reference it starts with, so a balanced AddRef and Release on it
    // does not bring the count to zero.
    NullCallback callback;

    struct Case {
        kvIImage* in0;
        kvIImage* in1;
        // The kind comes from the slot and not from the image, so the same image can be offered
        // once as a fisheye and once as a sphere.
        uint32_t in1Kind;
        int32_t outCount;
        kvIImage* out;
        kvResult result;
        // The index of the matching configuration, or -1 when none fits.
        int32_t chosen;
    } cases[] = {
        {bgra.Get(), bgra.Get(), kImageFisheye, 0, nullptr, kuvo::kOk, 0},
        {bgra.Get(), bgra.Get(), kImageFisheye, 1, bgra.Get(), kuvo::kOk, 1},
        {bgra.Get(), bgra.Get(), kImageFisheye, 1, nullptr, kuvo::kOk, 1},   // the transform makes the output
        {bgra.Get(), empty.Get(), kImageFisheye, 0, nullptr, kuvo::kOk, 0},  // no pixels yet: any format
        {bgra.Get(), argb.Get(), kImageFisheye, 0, nullptr, kuvo::kInvalidArg, -1},
        {bgra.Get(), broken.Get(), kImageFisheye, 0, nullptr, kuvo::kInvalidArg, -1},
        {bgra.Get(), nullptr, kImageFisheye, 0, nullptr, kuvo::kInvalidArg, -1},  // inputs need images
        {bgra.Get(), bgra.Get(), kImageSphere, 0, nullptr, kuvo::kInvalidArg, -1},
        {bgra.Get(), bgra.Get(), kImageFisheye, 1, argb.Get(), kuvo::kInvalidArg, -1},
    };
    // One transform serves all rows, so a failed match must also clear the earlier choice: row 3
    // chooses 0 and row 4 has to report -1.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        kuvo::ImageSlot in[2] = {{kImageFisheye, c.in0}, {c.in1Kind, c.in1}};
        // The slot is filled in for each row, but with an outCount of 0 it must not affect the
        // match.
        kuvo::ImageSlot out[1] = {{kImageSphere, c.out}};
        EXPECT_EQ(t->Execute(in, 2, out, c.outCount, &callback, 77), c.result) << "case " << i;
        EXPECT_EQ(t->ChosenConfiguration(), c.chosen) << "case " << i;
        EXPECT_EQ(t->Callback(), &callback) << "stored even when nothing matches, case " << i;
        EXPECT_EQ(t->Cookie(), 77);
    }
    kuvo::ImageSlot three[3] = {
        {kImageFisheye, bgra.Get()}, {kImageFisheye, bgra.Get()}, {kImageFisheye, bgra.Get()}};
    // Null slot arrays are fine where the count is 0. Three fisheyes without an output match the
    // third configuration, index 2.
    EXPECT_EQ(t->Execute(three, 3, nullptr, 0, nullptr, 0), kuvo::kOk);
    EXPECT_EQ(t->ChosenConfiguration(), 2);
    // No configuration takes a single input, so the count alone rules this out.
    EXPECT_EQ(t->Execute(three, 1, nullptr, 0, nullptr, 0), kuvo::kInvalidArg);
    // The count promises two slots but the array is null, so this must be refused without reading
    // it.
    EXPECT_EQ(t->Execute(nullptr, 2, nullptr, 0, nullptr, 0), kuvo::kInvalidArg);
    EXPECT_EQ(t->Release(), 0u);
}

TEST(TransformBaseTest, HostHeldOnce) {
    CountingHost* host = new CountingHost;
    SampleTransform* t = new SampleTransform;
    EXPECT_EQ(t->SetHost(host), kuvo::kOk);
    EXPECT_EQ(t->SetHost(host), kuvo::kOk);
    // One reference is the test's own and one the transform's. A second SetHost that added without
    // releasing would make it 3.
    EXPECT_EQ(host->RefCount(), 2);
    EXPECT_EQ(t->SetHost(nullptr), kuvo::kOk);
    EXPECT_EQ(host->RefCount(), 1);
    // Set again so that the transform holds a reference when it is destroyed; the count falling
    // back to 1 shows that it was released.
    t->SetHost(host);
    EXPECT_EQ(t->Release(), 0u);  // the transform lets its host go
    EXPECT_EQ(host->RefCount(), 1);
    EXPECT_EQ(host->Release(), 0u);
}

}  // namespace
