// The Framework's two parsers of outside data, tagged chunk files and XML documents, read a
// few thousand damaged copies of good files: each read ends, promptly, with a tree or a refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basic/simple/TagData.h"
#include "basic/simple/XmlParser.h"
#include "basic/stream/input/MemoryInputStream.h"
#include "basic/stream/output/MemoryOutputStream.h"

namespace kuvo {
namespace {

// Packs four characters with the first in the highest byte, so "KVRT" gives 0x4B565254. The
// uint8_t casts keep a character of 0x80 or above from being sign-extended over the other bytes.
// The text must hold at least four characters.
uint32_t Tag(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

// Bit flips, telling values written over 1, 2 or 4 bytes, and truncations.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
    // Zero, small counts and the edges of signed and unsigned ranges: numbers that upset a size or
    // count field when they land on one.
    static const uint32_t values[] = {0,          1,           0x7F,        0x80, 0xFF, 0xFFFF,
                                      0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 9,    5};
    switch (random() % 3) {
        case 0:
            // One to six flips. The same bit may be drawn twice and restored, so a copy can come
            // out undamaged. The remainder needs a non-empty input.
            for (int i = 0, n = 1 + int(random() % 6); i < n; ++i)
                bytes[random() % bytes.size()] ^= 1u << (random() % 8);
            break;
        case 1: {
            const size_t at = random() % bytes.size();
            const uint32_t v = values[random() % (sizeof(values) / sizeof(values[0]))];
            // Writes the low w bytes of v, lowest first, and stops at the end of the data. With w
            // = 4 on the last byte a single byte changes, and 0x80000000 written over one or two
            // bytes is just zeros.
            for (int i = 0, w = 1 << (random() % 3); i < w && at + i < bytes.size(); ++i)
                bytes[at + i] = uint8_t(v >> (8 * i));
            break;
        }
        default:
            // The new length runs from 0 to size - 1, so this case shortens the data and may leave
            // nothing at all.
            bytes.resize(random() % bytes.size());
            break;
    }
    return bytes;
}

void Fuzz(const std::vector<uint8_t>& good, int count,
          const std::function<void(const std::vector<uint8_t>&)>& read) {
    // The fixed seed gives the same series of damaged copies on each run, so a failure can be
    // repeated.
    std::mt19937 random(1217);
    double slowest = 0;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> bytes = Mutate(good, random);
        const auto start = std::chrono::steady_clock::now();
        // Just the read lies between the two clock calls. The limit below applies to the slowest
        // single read, not to the sum, so raising count does not tighten it.
        read(bytes);
        slowest = std::max(slowest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_LT(slowest, 1.0);
}

TEST(ParserMutation, DamagedTaggedChunkFilesEndInATreeOrARefusal) {
    TagDocument doc(Tag("KVRT"));
    auto* section = new TagData(Tag("imgs"));
    section->AddChild(new TagData(Tag("name"), "Harbour at dusk"));
    section->AddChild(new TagData(Tag("wdth"), uint32_t(4096)));
    auto* nested = new TagData(Tag("list"));
    nested->AddChild(new TagData(Tag("flag"), uint8_t(1)));
    // The length 32 leaves out the literal's terminating zero.
    nested->AddChild(new TagData(Tag("blob"), "0123456789abcdef0123456789abcdef", 32));
    section->AddChild(nested);
    doc.AddChild(section);
    doc.AddChild(new TagData(Tag("meta"), int32_t(-5)));
    MemoryOutputStream out;
    ASSERT_TRUE(doc.Write(&out));
    int refused = 0;
    Fuzz(out.GetBytes(), 3000, [&](const std::vector<uint8_t>& bytes) {
        MemoryInputStream in(bytes.data(), bytes.size());
        TagDocument back(Tag("KVRT"));
        if (!back.Read(&in)) ++refused;
    });
    // Shows that the damage reaches the reader; a Read that accepted whatever it was given would
    // fail here.
    EXPECT_GT(refused, 0);
}

TEST(ParserMutation, DamagedXmlDocumentsEndInElementsOrNothing) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n<REFERRALS><COMPONENT><CLSID>{01234567-89AB-CDEF-0123-456789ABCDEF}</CLSID>"
        "<NAME>Stitch</NAME><VERSION>1.2</VERSION><FOURCC>stch</FOURCC><SIZE>1024</SIZE>"
        "<DEPENDENCY><CLSID>{76543210-89AB-CDEF-0123-456789ABCDEF}</CLSID></DEPENDENCY>"
        "<FILE>kvo_stitch.cab</FILE></COMPONENT><UPDATEINFO><VERSION>2.1</VERSION>"
        "<DOWNLOADURL>http://127.0.0.1/get</DOWNLOADURL></UPDATEINFO></REFERRALS>\n";
    const std::vector<uint8_t> good(text.begin(), text.end());
    Fuzz(good, 3000, [](const std::vector<uint8_t>& bytes) {
        XmlParser parser(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size()));
        // Walk everything the parser gives, as a reader of the list would.
        std::function<int(XmlElement*)> walk = [&](XmlElement* e) {
            // Calls itself through the reference capture, and visits children by index, so wrong
            // child counts or pointers left by damaged text would show up.
            int n = 1;
            for (int i = 0; i < e->GetChildCount(); ++i) n += walk(e->GetChild(i));
            (void)e->GetTextAsInt();
            return n;
        };
        // Bounds the loop in case the parser keeps handing out elements without coming to an end.
        // Each element belongs to the caller, hence the delete.
        for (int guard = 0; guard < 1000; ++guard) {
            XmlElement* e = parser.NextElement();
            if (!e) break;
            walk(e);
            delete e;
        }
    });
}

}  // namespace
}  // namespace kuvo
