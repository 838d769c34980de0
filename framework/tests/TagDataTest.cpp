/*
 * Holds the tagged chunk format to its exact bytes, and checks lookups in trees and streams and
 * the refusal of bad input. FillSample builds one tree with many value types; SampleBytes turns it
 * into the bytes that the lookup and truncation tests read, and ExpectSameTree compares a tree
 * read back with the one written. Nodes made with new pass to the tree once AddChild accepts them.
 * The log test empties and deletes a log file beside the executable, so it must not run alongside
 * another user of that file.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LimitedStream.h"
#include "TestSupport.h"
#include "basic/simple/Exception.h"
#include "basic/simple/TagData.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/input/MemoryInputStream.h"
#include "basic/stream/output/FileOutputStream.h"
#include "basic/stream/output/MemoryOutputStream.h"

namespace {

using kuvo::MakeTag;
using kuvo::MemoryInputStream;
using kuvo::MemoryOutputStream;
using kuvo::TagData;
using kuvo::TagDocument;
using kuvo::TagQuery;
using Bytes = std::vector<uint8_t>;

// Gives the node's serialised form. A refused write marks the test as failed but still returns the
// bytes taken so far.
Bytes Written(const TagData& node) {
    MemoryOutputStream out;
    EXPECT_TRUE(node.Write(&out));
    return out.GetBytes();
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Compares two trees node by node: tag, type, size, data, children.
void ExpectSameTree(const TagData* a, const TagData* b, const std::string& where = "root") {
    // A fatal check leaves just this call; the callers up the tree go on with the next child.
    ASSERT_TRUE(a && b) << where;
    EXPECT_EQ(a->GetTag(), b->GetTag()) << where;
    EXPECT_EQ(a->GetType(), b->GetType()) << where;
    EXPECT_EQ(a->GetSize(), b->GetSize()) << where;
    const void* da = nullptr;
    const void* db = nullptr;
    bool ha = a->GetData(&da), hb = b->GetData(&db);
    // Both nodes must agree on having data at all; the bytes are compared just when both do.
    EXPECT_EQ(ha, hb) << where;
    if (ha && hb) {
        EXPECT_EQ(std::memcmp(da, db, size_t(a->GetSize())), 0) << where;
    }
    // Tag 0 stands for children of any tag. The check is fatal because the loop below uses a's
    // count to index b as well.
    ASSERT_EQ(a->CountChildren(0), b->CountChildren(0)) << where;
    for (uint32_t i = 0; i < a->CountChildren(0); ++i)
        ExpectSameTree(a->FindChild(0, i), b->FindChild(0, i), where + "/" + std::to_string(i));
}

// A tree with every value type, repeated tags and nested lists.
void FillSample(TagDocument& doc) {
    doc.AddChild(new TagData(MakeTag("abcd"), 1u));
    doc.AddChild(new TagData(MakeTag("name"), "ab"));
    doc.AddChild(new TagData(MakeTag("byte"), uint8_t(200)));
    doc.AddChild(new TagData(MakeTag("sint"), int32_t(-5)));
    double pi = 3.25;
    doc.AddChild(new TagData(MakeTag("dbl "), kuvo::kTagFloat64, &pi, 8));
    int16_t s16 = -2;
    doc.AddChild(new TagData(MakeTag("s16 "), kuvo::kTagSInt16, &s16, 2));
    const uint8_t blob[] = {0, 1, 2, 0xFF};
    doc.AddChild(new TagData(MakeTag("blob"), blob, sizeof blob));
    doc.AddChild(new TagData(MakeTag("none"), "", 0));  // empty 'bin '
    // Three lists under the same tag, told apart by indx. Their texts have 0, 10 and 20
    // characters, so a lookup that lands in the wrong group gives a wrong size as well as wrong
    // bytes.
    for (int i = 0; i < 3; ++i) {
        auto* group = new TagData(MakeTag("grup"));
        group->AddChild(new TagData(MakeTag("indx"), int32_t(i)));
        auto* inner = new TagData(MakeTag("innr"));
        inner->AddChild(new TagData(MakeTag("text"), std::string(i * 10, 'x').c_str()));
        group->AddChild(inner);
        group->AddChild(new TagData(MakeTag("empt")));
        doc.AddChild(group);
    }
}

Bytes SampleBytes() {
    TagDocument doc(MakeTag("KVRT"));
    FillSample(doc);
    MemoryOutputStream out;
    EXPECT_TRUE(doc.Write(&out));
    return out.GetBytes();
}

TEST(TagDataTest, ChunksHaveTheirExactBytes) {
    // Four tag bytes, type code 6 and the value with its lowest byte first: 9 bytes. The string
    // below has a 4-byte length between code and data, and that length counts the terminating
    // zero: 4 + 1 + 4 + 3 = 12 bytes.
    const Bytes ui32 = {0x61, 0x62, 0x63, 0x64, 0x06, 0x01, 0x00, 0x00, 0x00};
    const Bytes str = {0x6E, 0x61, 0x6D, 0x65, 0x0D, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x00};
    EXPECT_EQ(Written(TagData(MakeTag("abcd"), 1u)), ui32);
    EXPECT_EQ(Written(TagData(MakeTag("name"), "ab")), str);

    TagData list(MakeTag("KVRT"));
    list.AddChild(new TagData(MakeTag("abcd"), 1u));
    list.AddChild(new TagData(MakeTag("name"), kuvo::String("ab")));
    // GetSize counts the content alone, 9 + 12 = 21, which is the 0x15 in the list's header.
    // GetStoredSize adds the 9 header bytes (tag, code, length) and gives 30.
    EXPECT_EQ(list.GetSize(), 21u);
    EXPECT_EQ(list.GetStoredSize(), 30u);
    const Bytes listBytes = Concat({{0x4B, 0x56, 0x52, 0x54, 0xFF, 0x15, 0x00, 0x00, 0x00}, ui32, str});
    EXPECT_EQ(Written(list), listBytes);

    MemoryInputStream in(listBytes.data(), listBytes.size());
    TagData back;
    ASSERT_TRUE(back.Read(&in));
    ExpectSameTree(&back, &list);
    // The read stops right behind the list, so whatever follows in a stream could be read next.
    EXPECT_EQ(in.Tell(), 30);

    const Bytes empty = {0x65, 0x6D, 0x70, 0x74, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(Written(TagData(MakeTag("empt"))), empty);
    MemoryInputStream emptyIn(empty.data(), empty.size());
    // The node still holds the two children of the previous read; reading an empty list must drop
    // them.
    ASSERT_TRUE(back.Read(&emptyIn));
    EXPECT_EQ(back.GetType(), kuvo::kTagList);
    EXPECT_EQ(back.CountChildren(0), 0u);

    // Fixed-size values: their code and little-endian bytes, no size field.
    EXPECT_EQ(Written(TagData(MakeTag("sint"), int32_t(-2))),
              (Bytes{'s', 'i', 'n', 't', 5, 0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Written(TagData(MakeTag("byte"), uint8_t(7))), (Bytes{'b', 'y', 't', 'e', 2, 7}));
}

TEST(TagDataTest, TreesReadBackEqualThroughFiles) {
    kuvo::testing::ScratchDir dir("TagDataFiles");
    std::string path = dir.File("tree.kvd");
    TagDocument doc(MakeTag("KVRT"));
    FillSample(doc);
    {
        // The inner block destroys the output stream before the same file is opened for reading.
        kuvo::FileOutputStream out{kuvo::URL(path.c_str())};
        ASSERT_TRUE(doc.Write(&out));
    }
    kuvo::FileInputStream in{kuvo::URL(path.c_str())};
    // Starts with another tag and a child of its own, to show that both root tag and content come
    // from the file.
    TagDocument back(MakeTag("XXXX"));
    back.AddChild(new TagData(MakeTag("old "), 1u));  // replaced by what is read
    ASSERT_TRUE(back.Read(&in));
    ExpectSameTree(back.GetRoot(), doc.GetRoot());
    EXPECT_EQ(back.GetRoot()->GetTag(), MakeTag("KVRT"));
    EXPECT_EQ(in.Tell(), in.GetSize());

    // Typed getters answer only for their own type.
    uint32_t u = 0;
    int32_t i = 0;
    uint8_t b = 0;
    // A getter that refuses must leave its argument alone, so the text set here has to survive the
    // call on a number.
    kuvo::String s = "keep";
    EXPECT_TRUE(back.FindChild(MakeTag("abcd"), 0)->GetUInt32(u));
    EXPECT_EQ(u, 1u);
    EXPECT_TRUE(back.FindChild(MakeTag("sint"), 0)->GetInt32(i));
    EXPECT_EQ(i, -5);
    EXPECT_TRUE(back.FindChild(MakeTag("byte"), 0)->GetUInt8(b));
    EXPECT_EQ(b, 200);
    EXPECT_FALSE(back.FindChild(MakeTag("abcd"), 0)->GetString(s));
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(back.FindChild(MakeTag("name"), 0)->GetString(s));
    EXPECT_EQ(s, "ab");
    EXPECT_FALSE(back.FindChild(MakeTag("none"), 0)->GetData(static_cast<const void**>(nullptr)));
}

TEST(TagDataTest, ChildrenByTagAndPosition) {
    TagDocument doc(MakeTag("KVRT"));
    FillSample(doc);
    TagData* root = doc.GetRoot();
    // Eight single values and three groups; the nodes inside the groups are not counted.
    EXPECT_EQ(root->CountChildren(0), 11u);
    EXPECT_EQ(root->CountChildren(MakeTag("grup")), 3u);
    EXPECT_EQ(root->FindChild(0, 1)->GetTag(), MakeTag("name"));
    EXPECT_EQ(root->FindChild(MakeTag("grup"), 3), nullptr);
    EXPECT_EQ(root->FindChild(MakeTag("abcd"), 0)->FindChild(0, 0), nullptr);  // not a list
    TagData orphan(MakeTag("x   "), 1u);
    // The orphan lives on the stack, so a parent that kept it would later delete memory that was
    // never allocated. A refusal must therefore leave its parent null.
    EXPECT_FALSE(root->FindChild(MakeTag("abcd"), 0)->AddChild(&orphan));  // refused; still the caller's
    EXPECT_EQ(orphan.GetParent(), nullptr);

    // Positions count among children of the same tag. With group 1 gone, the former group 2 moves
    // up to position 1, which the indx value 2 confirms, and position 2 no longer exists.
    ASSERT_TRUE(root->RemoveChild(MakeTag("grup"), 1));
    EXPECT_EQ(root->CountChildren(MakeTag("grup")), 2u);
    int32_t index = -1;
    root->FindChild(MakeTag("grup"), 1)->FindChild(MakeTag("indx"), 0)->GetInt32(index);
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(root->RemoveChild(MakeTag("grup"), 2));

    TagData* name = root->FindChild(MakeTag("name"), 0);
    // The length 4 takes in the terminating zero, and SetData may change a value's size: this one
    // held 3 bytes.
    EXPECT_TRUE(name->SetData("xyz", 4));
    EXPECT_EQ(name->GetSize(), 4u);
    char copy[2] = {};
    // Asking for less than the node holds is allowed and copies the first bytes without a
    // terminator, which is why the string below is built with a length.
    EXPECT_TRUE(name->CopyData(copy, 2));
    EXPECT_EQ(std::string(copy, 2), "xy");
    EXPECT_FALSE(root->SetData("x", 1));
    // Clear empties the root but keeps the root node, so the pointer taken earlier is still used
    // afterwards.
    doc.Clear();
    EXPECT_EQ(root->CountChildren(0), 0u);
}

TEST(TagDataTest, PathLookupsInTreeAndStream) {
    const Bytes bytes = SampleBytes();
    TagDocument loaded(MakeTag("KVRT"));
    MemoryInputStream in(bytes.data(), bytes.size());
    ASSERT_TRUE(loaded.Read(&in));

    struct Case {
        // A comma goes down one level and a colon gives a position counted from 0 among children
        // of that tag; without one the first is taken. So "grup:2,indx" is the indx of the third
        // group, whose value is 2.
        const char* path;
        bool found;
        uint32_t type;
        uint64_t size;
        std::string value;  // the bytes of fixed-size values, the data of texts and byte strings
    } cases[] = {
        {"abcd", true, kuvo::kTagUInt32, 4, std::string("\x01\0\0\0", 4)},
        {"name", true, kuvo::kTagString, 3, std::string("ab\0", 3)},
        {"dbl ", true, kuvo::kTagFloat64, 8,
         [] {
             double d = 3.25;
             return std::string((char*)&d, 8);
         }()},
        {"grup:2,indx", true, kuvo::kTagSInt32, 4, std::string("\x02\0\0\0", 4)},
        {"grup:1,innr,text", true, kuvo::kTagString, 11, std::string(10, 'x') + '\0'},
        {"grup:1xyz,indx:0", true, kuvo::kTagSInt32, 4,
         std::string("\x01\0\0\0", 4)},  // text after the index skipped
        {"blob", true, kuvo::kTagBinary, 4, std::string("\0\1\2\xFF", 4)},
        {"grup", false},         // a list is no value
        {"grup:5,indx", false},  // only three exist
        {"grup:1,empt,x   ", false},
        {"", false},     // the root itself
        {"abc", false},  // tags have four characters
        {"abcd;", false},
        {"abcd,", false},
        {"zzzz", false},
        {"grup:-1,indx", false},
    };
    for (const auto& c : cases) {
        // Each path is tried twice, once on the loaded tree and once straight on the bytes, and
        // both ways must give the same answer.
        for (int inStream = 0; inStream < 2; ++inStream) {
            SCOPED_TRACE(testing::Message() << c.path << (inStream ? " in the stream" : " in the tree"));
            TagQuery query{c.path, 0, 0, {}};
            TagDocument doc(MakeTag("KVRT"));
            MemoryInputStream stream(bytes.data(), bytes.size());
            bool found = inStream ? doc.Read(&stream, &query) : loaded.Lookup(&query);
            ASSERT_EQ(found, c.found);
            if (inStream) {
                // Checked ahead of the early exit below, so the stream must be back at its start
                // after a miss as well as after a hit.
                EXPECT_EQ(stream.Tell(), 0);  // moved back
            }
            if (!found) continue;
            EXPECT_EQ(query.type, c.type);
            EXPECT_EQ(query.size, c.size);
            // Texts and byte strings come back through a pointer and a size, fixed-size values
            // inside the query itself. Reading the wrong member of value would take a number for
            // an address.
            std::string value =
                (c.type == kuvo::kTagString || c.type == kuvo::kTagBinary)
                    ? std::string(static_cast<const char*>(query.value.pointer), size_t(query.size))
                    : std::string(reinterpret_cast<const char*>(query.value.bytes), size_t(query.size));
            EXPECT_EQ(value, c.value);
        }
    }
}

// An input stream that cannot tell its size, over bytes in memory.
class SizelessStream : public kuvo::InputStream {
public:
    explicit SizelessStream(const Bytes& bytes) : inner_(bytes.data(), bytes.size()) {}
    // Everything but the size is passed on, so the reader can still find its position and seek
    // back.
    int Read(void* buffer, int count) override { return inner_.Read(buffer, count); }
    int64_t Tell() override { return inner_.Tell(); }
    // Throws instead of returning a number, so a reader that wants to compare a declared length
    // with the stream's size has to cope without it.
    int64_t GetSize() override { KUVO_THROW(UnsupportedException, kuvo::kNoDetail, 0); }
    int64_t Seek(int64_t offset, int origin) override { return inner_.Seek(offset, origin); }
    void GetURL(kuvo::URL& url) override { url = kuvo::URL(); }

private:
    MemoryInputStream inner_;
};

TEST(TagDataTest, DamagedFilesAreRefused) {
    const Bytes bytes = SampleBytes();
    // Every truncation of a good file is refused, by a stream that knows its size and by one
    // that does not.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Lengths run from 0 to one byte short of the whole. The root's header declares the size
        // of all its content, so a cut on the border between two children is still noticed as
        // missing data.
        Bytes cut(bytes.begin(), bytes.begin() + n);
        TagDocument doc(MakeTag("KVRT"));
        MemoryInputStream in(cut.data(), cut.size());
        EXPECT_FALSE(doc.Read(&in)) << n;
        SizelessStream sizeless(cut);
        EXPECT_FALSE(doc.Read(&sizeless)) << n;
    }

    // Size fields far beyond the bytes present: refused without taking that much memory.
    Bytes huge = {'b', 'l', 'o', 'b', 14, 0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    // The blob above declares 0xFFFFFFF0 bytes, nearly 4 GiB, while three follow. The stream
    // without a size matters here, since the length cannot be checked against it beforehand.
    TagData node;
    MemoryInputStream hugeIn(huge.data(), huge.size());
    EXPECT_FALSE(node.Read(&hugeIn));
    SizelessStream hugeSizeless(huge);
    EXPECT_FALSE(node.Read(&hugeSizeless));
    // The list claims 0xFFFFFFFF bytes but holds one complete child of 9 bytes. That child is read
    // and added; the fault comes when the next header is looked for.
    Bytes hugeList = {'K', 'V', 'R', 'T', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd', 6, 1, 0, 0, 0};
    MemoryInputStream hugeListIn(hugeList.data(), hugeList.size());
    EXPECT_FALSE(node.Read(&hugeListIn));
    EXPECT_EQ(node.CountChildren(0), 1u);  // what was read before the fault stays

    // Lists nested far deeper than any tree of the system.
    Bytes deep;
    const int levels = 5000;
    for (int i = 0; i < levels; ++i) {
        // Each level is just a 9-byte header, so its content is the headers still to come: 9 *
        // 4999 = 44991 for the outermost and 0 for the innermost. Three size bytes are enough for
        // that, and the fourth stays 0.
        uint32_t size = uint32_t(9 * (levels - 1 - i));
        deep.insert(deep.end(),
                    {'d', 'e', 'e', 'p', 0xFF, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), 0});
    }
    MemoryInputStream deepIn(deep.data(), deep.size());
    // The declared sizes all agree with the data, so it is the depth that has to cause this
    // refusal.
    EXPECT_FALSE(node.Read(&deepIn));

    // Children that run past the list's declared size are read until the position passes it.
    Bytes past = {'K', 'V', 'R', 'T', 0xFF, 0x03, 0, 0, 0, 'a', 'b', 'c', 'd', 6, 1, 0, 0, 0};
    // The list above declares 3 bytes but its child takes 9. After that child the position is
    // already beyond the end, so reading stops there and counts as a success.
    MemoryInputStream pastIn(past.data(), past.size());
    ASSERT_TRUE(node.Read(&pastIn));
    EXPECT_EQ(node.CountChildren(0), 1u);
}

TEST(TagDataTest, ShortHeaderIsLoggedOnce) {
    // The log is emptied before the read, as other tests that refuse input may have left lines in
    // it, and the checks below expect a single one.
    std::string log = kuvo::testing::ExeDir() + "kuvo.log";
    { std::ofstream create(log, std::ios::binary | std::ios::trunc); }
    const Bytes three = {'K', 'V', 'R'};
    TagDocument doc(MakeTag("KVRT"));
    MemoryInputStream in(three.data(), three.size());
    EXPECT_FALSE(doc.Read(&in));
    EXPECT_EQ(in.Tell(), 0);  // moved back over what the header read took
    std::ifstream read(log, std::ios::binary);
    std::stringstream text;
    text << read.rdbuf();
    // Windows would not delete the file while this stream still has it open.
    read.close();
    DeleteFileA(log.c_str());
    std::string line = text.str();
    // Position 0 means that the log begins with this text. The search stops at the bracket and the
    // next check resumes after it, so the source line number between them may change freely.
    EXPECT_EQ(line.find("FileException in simple\\TagData ("), 0u) << line;
    EXPECT_NE(line.find("): 4, 0\r\n"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;  // one line
}

TEST(TagDataTest, WritesOnlyWhatReadsBack) {
    // An untyped node anywhere in the tree, or a fixed-size value of the wrong size, refuses
    // the whole write before a byte is written.
    TagDocument doc(MakeTag("KVRT"));
    // The untyped node sits inside the second child, behind a good value. A writer that checked
    // nodes as it went would have sent the root's header and abcd before finding it; the count of
    // 0 below rules that out.
    auto* group = new TagData(MakeTag("grup"));
    group->AddChild(new TagData());
    doc.AddChild(new TagData(MakeTag("abcd"), 1u));
    doc.AddChild(group);
    kuvo::testing::LimitedStream sink(1000);
    EXPECT_FALSE(doc.Write(&sink));
    EXPECT_EQ(sink.taken_, 0);
    // A 32-bit type given 2 bytes, and then a type code that the format does not have.
    EXPECT_FALSE(TagData(MakeTag("bad "), kuvo::kTagUInt32, "ab", 2).Write(&sink));
    EXPECT_FALSE(TagData(MakeTag("bad "), 0x12345678, "ab", 2).Write(&sink));
    EXPECT_EQ(sink.taken_, 0);

    // A stream that stops taking bytes makes the write fail.
    TagDocument good(MakeTag("KVRT"));
    FillSample(good);
    // The root's header and abcd take 9 bytes each, 18 together, so the limit of 20 falls within
    // the header of the next chunk.
    kuvo::testing::LimitedStream shortStream(20);
    EXPECT_FALSE(good.Write(&shortStream));

    // A file written with an untyped chunk by someone else still reads; it is just not
    // written again.
    const Bytes untyped = {'K', 'V', 'R', 'T', 0xFF, 11, 0, 0, 0, 'u', 'n', 't', 'y', 0, 2, 0, 0, 0, 7, 8};
    // The list's 11 bytes are one chunk: 4 for the tag, 1 for type code 0, 4 for the length and 2
    // of data. A chunk of type 0 thus carries a length field, which lets the reader get past it.
    MemoryInputStream in(untyped.data(), untyped.size());
    TagDocument back(MakeTag("KVRT"));
    ASSERT_TRUE(back.Read(&in));
    EXPECT_EQ(back.FindChild(0, 0)->GetType(), 0u);
    EXPECT_EQ(back.FindChild(0, 0)->GetSize(), 2u);
    EXPECT_FALSE(back.Write(&sink));
}

}  // namespace
