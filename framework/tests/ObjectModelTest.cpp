/*
 * Checks the object layer: reference counts, GUID order and text, strings held as 8-bit and 16-bit
 * safe arrays, and exceptions with the source names they carry. The Probe object reports its
 * destruction through a counter that belongs to the test, so the count can be read after the
 * object is gone. A SafeArrayString takes its sizes from its length field, which must therefore be
 * set before an allocation, and the tests free what it holds with Clear.
 */
#include <gtest/gtest.h>

#include "basic/simple/Exception.h"
#include "basic/simple/String.h"
#include "object/SafeArrayString.h"
#include "object/Unknown.h"

namespace {

// {11111111-2222-3333-4444-555555555555}
constexpr GUID IID_Probe =
    KUVO_GUID(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);

// Adds no methods; it only gives the object a second interface under its own id.
struct kvIProbe : kvIUnknown {};

class Probe : public kvIProbe, public virtual kuvo::Unknown {
public:
    explicit Probe(int* destroyed) : destroyed_(destroyed) {
        // Both ids are registered with the same kvIProbe pointer, so either one leads to the same
        // interface address.
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIProbe*>(this));
        RegisterInterface(IID_Probe, static_cast<kvIProbe*>(this));
    }
    // Calls Release and AddRef while the object is being destroyed; both must answer 0. If the
    // count still worked here, this Release could start a second destruction.
    ~Probe() override {
        ++*destroyed_;
        EXPECT_EQ(Release(), 0u);  // ignored while dying
        EXPECT_EQ(AddRef(), 0u);
    }
    KUVO_UNKNOWN_ENTRIES

private:
    int* destroyed_;
};

TEST(ObjectModelTest, CountsAndDestroysOnce) {
    int destroyed = 0;
    // A new object already holds one reference, so the first AddRef answers 2. The last Release
    // destroys it, so there is no delete, and p must not be used after that.
    auto* p = new Probe(&destroyed);
    EXPECT_EQ(p->AddRef(), 2u);
    EXPECT_EQ(p->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->Release(), 0u);
    EXPECT_EQ(destroyed, 1);  // the release inside the destructor did not destroy it again
}

TEST(ObjectModelTest, GuidOrderIsByWords) {
    kuvo::GuidLess less;
    // Apart from the first word, each part of a is larger than in b. The first word decides, so a
    // still comes first.
    GUID a = KUVO_GUID(0x00000001, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    GUID b = KUVO_GUID(0x00000002, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(less(a, b));
    EXPECT_FALSE(less(b, a));
    GUID c = a;
    // Equal GUIDs are not less in either direction, which an ordered container needs to treat them
    // as one key.
    EXPECT_FALSE(less(a, c));
    EXPECT_FALSE(less(c, a));
    c.Data4[7] = 0xFE;  // differs in its last byte only
    EXPECT_TRUE(less(c, a));
    GUID parsed;
    ASSERT_TRUE(kuvo::ParseGuid("{57ECAD90-AE1A-11D1-B66C-00805F8A2676}", &parsed));
    EXPECT_TRUE(kuvo::SameGuid(parsed, kuvo::IID_kvIUnknown));
    // 38 characters with braces and dashes, plus the terminator.
    char text[39];
    kuvo::FormatGuid(parsed, text);
    EXPECT_STREQ(text, "{57ECAD90-AE1A-11D1-B66C-00805F8A2676}");
    // The last group has 11 digits instead of 12, so the text is refused.
    EXPECT_FALSE(kuvo::ParseGuid("{57ECAD90-AE1A-11D1-B66C-00805F8A267}", &parsed));
}

TEST(ObjectModelTest, SafeArrayStringSizesAndRoundTrips) {
    kuvo::SafeArrayString s = kuvo::EmptySafeArrayString();
    // With length 0 nothing is allocated, so both pointers stay null.
    s.AllocateAnsi();
    EXPECT_EQ(s.ansiArray, nullptr);
    EXPECT_EQ(s.ansiText, nullptr);

    s.length = 5;
    s.AllocateAnsi();
    ASSERT_NE(s.ansiArray, nullptr);
    EXPECT_EQ(SafeArrayGetDim(s.ansiArray), 1u);
    LONG upper = -1;
    SafeArrayGetUBound(s.ansiArray, 1, &upper);
    // The bound is the last index, not the count: 5 characters and a terminator are indices 0 to
    // 5. The wide array is counted in bytes as well, so its 12 bytes end at index 11.
    EXPECT_EQ(upper, 5);  // 6 bytes
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.ansiText[i], 0);
    s.AllocWide();
    SafeArrayGetUBound(s.wideArray, 1, &upper);
    EXPECT_EQ(upper, 11);  // 2 x 5 + 2 bytes
    // Clear frees both arrays and sets their pointers to null.
    EXPECT_EQ(s.Clear(), S_OK);
    EXPECT_EQ(s.ansiArray, nullptr);
    EXPECT_EQ(s.wideText, nullptr);
    EXPECT_EQ(s.FreeWide(), S_OK);  // nothing there

    const std::wstring wide = L"Gr\u00FC\u00DFe";
    s.Assign(wide);
    EXPECT_EQ(s.Wide(), wide);
    // The literal is split because a hex escape takes every hex digit that follows; "\xDFe" would
    // read the e as part of the number.
    EXPECT_EQ(s.Ansi(),
              "Gr\xFC\xDF"
              "e");  // the ANSI code page of the prefix is 1252
    // Assigning 8-bit text replaces both sides: the wide text from before must not remain.
    s.Assign(std::string("Pforge"));
    EXPECT_EQ(s.Wide(), L"Pforge");
    EXPECT_STREQ(s.ansiText, "Pforge");
    s.Clear();
}

TEST(ObjectModelTest, StringAndSafeArrayString) {
    kuvo::String empty;
    ASSERT_NE(empty.GetText(), nullptr);
    EXPECT_STREQ(empty.GetText(), "");
    kuvo::SafeArrayString none = empty.ToSafeArrayString();
    EXPECT_EQ(none.ansiArray, nullptr);
    EXPECT_EQ(none.length, 0);

    // The temporary String is gone after this statement, so the record must hold its own copy of
    // the text.
    kuvo::SafeArrayString abc = kuvo::String("abc").ToSafeArrayString();
    LONG upper = -1;
    SafeArrayGetUBound(abc.ansiArray, 1, &upper);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(abc.length, 3);
    EXPECT_EQ(abc.wideArray, nullptr);
    abc.Clear();

    // Only a 16-bit text: the 8-bit side is built inside the record.
    kuvo::SafeArrayString wideOnly = kuvo::EmptySafeArrayString();
    // The length comes first because AllocWide sizes the array from it.
    wideOnly.length = 2;
    wideOnly.AllocWide();
    wideOnly.wideText[0] = L'o';
    wideOnly.wideText[1] = L'k';
    // The constructor fills in the 8-bit side of the record passed to it, so afterwards both sides
    // are held and Clear has both to free.
    kuvo::String ok(wideOnly);
    EXPECT_EQ(ok, "ok");
    ASSERT_NE(wideOnly.ansiText, nullptr);
    EXPECT_STREQ(wideOnly.ansiText, "ok");
    wideOnly.Clear();

    kuvo::String mixed("AbC-12.Z");
    EXPECT_EQ(mixed.MakeLower(), "abc-12.z");

    const struct {
        const char* text;
        const char* prefix;
        bool starts;
    } prefixes[] = {
        {"HTTP://host/a", "http://", true},
        {"http://host", "HTTP://", true},
        {"http:/", "http://", false},
        {"", "", true},
        {"file:x", "", true},
        {nullptr, "a", false},
        {"a", nullptr, false},
        {"ab", "abc", false},
    };
    // A null text or prefix gives false, while an empty prefix matches, even against an empty
    // text.
    for (const auto& c : prefixes)
        EXPECT_EQ(kuvo::StartsWithNoCase(c.text, c.prefix), c.starts)
            << (c.text ? c.text : "null") << " / " << (c.prefix ? c.prefix : "null");
}

TEST(ObjectModelTest, ThrowSitesAreNamedBelowTheirLibraryRoot) {
    // The compiler may see a source by its path from the source tree or from the build tree.
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"framework/basic/simple/TagData.cpp", "simple\\TagData"},
        {"components/runtime/ImageObject.cpp", "runtime\\ImageObject"},
        {"../../components/runtime/tests/TestComponent.cpp", "runtime\\tests\\TestComponent"},
        {"../../framework/basic/stream/win/PDFileStream.cpp", "stream\\win\\PDFileStream"},
        {"./framework/tests/ObjectModelTest.cpp", "framework\\tests\\ObjectModelTest"},
        {"tools/kvo_demo/Main.cpp", "tools\\kvo_demo\\Main"},
    };
    // Leading dots, framework/basic/ and components/ are dropped, as is the extension, and slashes
    // become backslashes. Other paths keep their first directory: tools/kvo_demo/Main.cpp gives
    // tools\kvo_demo\Main.
    for (const auto& c : cases) EXPECT_STREQ(kuvo::SourceName(c.file), c.name) << c.file;
}

TEST(ObjectModelTest, ExceptionClassNamesAndCatching) {
    try {
        KUVO_THROW(IOException, kuvo::kFileReadFailed, 0);
    } catch (const kuvo::FileException& e) {
        EXPECT_EQ(e.className, "IOException");
        EXPECT_EQ(e.sourceFile, "framework\\tests\\ObjectModelTest");
        EXPECT_EQ(e.code, 4);
    }
    const struct {
        // Storing the exceptions by value as the base class cuts off their derived types. The
        // names still come out right because className is a data member set at construction.
        kuvo::Exception e;
        const char* name;
    } cases[] = {
        {kuvo::MemoryException("f", 1, 0, 0), "MemoryException"},
        {kuvo::InvalidArgException("f", 1, 0, 0), "InvalidArgException"},
        {kuvo::GeneralErrorException("f", 1, 0, 0), "GeneralErrorException"},
        {kuvo::OSException("f", 1, 0, 0), "OSException"},
        {kuvo::InitializationException("f", 1, 0, 0), "InitializationException"},
        {kuvo::UnsupportedException("f", 1, 0, 0), "UnsupportedException"},
        {kuvo::Exception("f", 1, 0, 0), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.className, c.name);
    // Sets a known last error for the throw inside Guarded. The caller gets only the general
    // kCaughtException result, not the 1234.
    SetLastError(1234);
    kvResult r =
        kuvo::Guarded([]() -> kvResult { KUVO_THROW(OSException, kuvo::kNoDetail, int(GetLastError())); });
    EXPECT_EQ(r, kuvo::kCaughtException);
}

}  // namespace
