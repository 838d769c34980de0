/*
 * Reads, writes and searches a tree of tagged values. On the stream a node is a tag with its first
 * character first, a one-byte type code, a little-endian size when the type has no fixed one, and
 * then its bytes or its children. ReadNode builds the tree recursively with ReadHeader and
 * ReadData; Write has Writable check the whole tree before WriteNode sends the first byte.
 * TagDocument owns the root and finds a value by path, either in the loaded tree or by stepping
 * over headers in the stream. Stream failures travel as exceptions inside and come out as false or
 * 0.
 */
#include "basic/simple/TagData.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {

struct TypeEntry {
    uint32_t name;
    uint8_t code;
    uint32_t fixedSize;
};

// The codes are what the stream holds, so changing one makes existing data unreadable. Types of
// fixed size must stay at 1 to 10: the header is 5 bytes up to kLastFixedCode and 9 bytes above
// it, and both the reading and the writing side decide by that comparison. A fixedSize of 0 means
// the size is in the header.
constexpr TypeEntry kTypes[] = {
    {kTagSInt8, 1, 1},   {kTagUInt8, 2, 1},   {kTagSInt16, 3, 2}, {kTagUInt16, 4, 2},  {kTagSInt32, 5, 4},
    {kTagUInt32, 6, 4},  {kTagSInt64, 7, 8},  {kTagUInt64, 8, 8}, {kTagFloat32, 9, 4}, {kTagFloat64, 10, 8},
    {kTagString, 13, 0}, {kTagBinary, 14, 0}, {kTagList, 255, 0},
};

constexpr uint8_t kLastFixedCode = 10;
constexpr uint64_t kSizeLimit = uint64_t(1) << 32;  // the size field is 32 bits wide
constexpr uint64_t kReadStep = 1u << 20;            // data is read, and memory taken, this much at a time

uint32_t LoadBigEndian(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
// Sizes and 32-bit values have their low byte first, unlike tags: 10 01 00 00 gives 0x110, which
// is 272.
uint32_t LoadLittleEndian(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Bytes left between the stream's position and its end; -1 when the stream cannot tell (the
// data is then read step by step, so memory still follows the bytes that really arrive).
int64_t Remaining(InputStream* stream) {
    // A size of 0, or one that lies before the position, counts as unknown rather than as the end
    // of the data. A failure here is not logged because reading can go on without the answer.
    try {
        int64_t size = stream->GetSize();
        int64_t position = stream->Tell();
        if (size > 0 && size >= position) return size - position;
    } catch (const Exception&) {
    }
    return -1;
}

using PathElements = std::vector<std::pair<uint32_t, uint32_t>>;

// "abcd:2,efgh": tags of exactly four characters, each with an optional decimal index after
// ':' (anything after the number up to the next ',' is passed over).
bool ParsePath(const char* path, PathElements& elements) {
    if (!path) return false;
    const char* p = path;
    // An empty path is valid and has no elements: Lookup then stays at the root, while
    // FindInStream refuses it.
    if (*p == '\0') return true;
    for (;;) {
        // Checking one character at a time stops at the terminating zero, so a short tag is never
        // read past its end. It also refuses a trailing comma, as in "abcd,".
        for (int i = 0; i < 4; ++i)
            if (p[i] == '\0') return false;
        uint32_t tag = LoadBigEndian(reinterpret_cast<const uint8_t*>(p));
        p += 4;
        long long index = 0;
        if (*p == ':') {
            ++p;
            index = std::strtoll(p, nullptr, 10);
            // The range is checked before narrowing to 32 bits; strtoll gives its largest value on
            // overflow, so that is refused too. No digits at all give index 0, so "abcd:" equals
            // "abcd".
            if (index < 0 || index > 0xFFFFFFFFll) return false;
            while (*p != '\0' && *p != ',') ++p;
        }
        elements.emplace_back(tag, uint32_t(index));
        if (*p == '\0') return true;
        if (*p != ',') return false;
        ++p;
    }
}

}  // namespace

// No entry uses code 0, so 0 can stand for an unknown type.
uint8_t TagTypeCode(uint32_t type) {
    for (const auto& t : kTypes)
        if (t.name == type) return t.code;
    return 0;
}

uint32_t TagTypeName(uint8_t code) {
    for (const auto& t : kTypes)
        if (t.code == code) return t.name;
    return 0;
}

uint32_t TagFixedSize(uint8_t code) {
    for (const auto& t : kTypes)
        if (t.code == code) return t.fixedSize;
    return 0;
}

TagData::TagData() : tag_(MakeTag("PUKE")), type_(kTagUntyped) {}

TagData::TagData(uint32_t tag) : tag_(tag), type_(kTagList) {}

TagData::TagData(uint32_t tag, uint8_t value) : TagData(tag, kTagUInt8, &value, 1) {}

// The bytes are taken by shifting, so the stored order does not depend on the machine: -2 is held
// as FE FF FF FF.
TagData::TagData(uint32_t tag, int32_t value) : tag_(tag), type_(kTagSInt32) {
    uint32_t bits = uint32_t(value);
    uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    SetData(bytes, 4);
}

TagData::TagData(uint32_t tag, uint32_t value) : tag_(tag), type_(kTagUInt32) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    SetData(bytes, 4);
}

// The terminating zero is stored and counted, so "abc" has size 4.
TagData::TagData(uint32_t tag, const String& text) : tag_(tag), type_(kTagString) {
    SetData(text.c_str(), text.size() + 1);
}

TagData::TagData(uint32_t tag, const void* data, uint64_t length) : TagData(tag, kTagBinary, data, length) {}

// A list ignores the data and starts empty. Size and type are not compared here: a kTagUInt32
// given 3 bytes is held, but Writable refuses it later.
TagData::TagData(uint32_t tag, uint32_t type, const void* data, uint64_t size) : tag_(tag), type_(type) {
    if (type != kTagList) SetData(data, size);
}

TagData::~TagData() { Clear(); }

// On success the list owns the child and destroys it, so the child must be allocated with new and
// belong to no other list. On false it still belongs to the caller.
bool TagData::AddChild(TagData* child) {
    if (type_ != kTagList || !child) return false;
    child->parent_ = this;
    children_.emplace_back(child);
    return true;
}

// The index counts only children with the given tag, or all of them for tag 0: in a, b, a the call
// (a, 1) removes the third. The child is destroyed, so pointers to it become invalid, and later
// children with that tag move down by one index.
bool TagData::RemoveChild(uint32_t tag, uint32_t index) {
    if (type_ != kTagList) return false;
    uint32_t seen = 0;
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (tag != 0 && (*it)->tag_ != tag) continue;
        if (seen++ == index) {
            children_.erase(it);
            return true;
        }
    }
    return false;
}

uint32_t TagData::CountChildren(uint32_t tag) const {
    if (type_ != kTagList) return 0;
    if (tag == 0) return uint32_t(children_.size());
    uint32_t n = 0;
    for (const auto& child : children_)
        if (child->tag_ == tag) ++n;
    return n;
}

TagData* TagData::FindChild(uint32_t tag, uint32_t index) const {
    if (type_ != kTagList) return nullptr;
    if (tag == 0) return index < children_.size() ? children_[index].get() : nullptr;
    uint32_t seen = 0;
    for (const auto& child : children_)
        if (child->tag_ == tag && seen++ == index) return child.get();
    return nullptr;
}

uint64_t TagData::ChildrenSize() const {
    uint64_t sum = 0;
    for (const auto& child : children_) sum += child->GetStoredSize();
    return sum;
}

// A list of which only the header was read has no children yet and reports the size from the
// header. FindInStream relies on this to know where a list ends.
uint64_t TagData::GetSize() const {
    if (type_ == kTagList) {
        uint64_t sum = ChildrenSize();
        return sum != 0 ? sum : size_;
    }
    return size_;
}

// The header takes 4 bytes of tag and 1 of code, plus 4 of size for types without a fixed one. A
// string "abc" takes 4 + 9 = 13, a 32-bit number 4 + 5 = 9, and a list of both 22 + 9 = 31.
uint64_t TagData::GetStoredSize() const {
    if (type_ == kTagList) return ChildrenSize() + 9;
    uint8_t code = TagTypeCode(type_);
    return GetSize() + (code <= kLastFixedCode ? 5 : 9);
}

bool TagData::GetUInt8(uint8_t& value) const {
    if (type_ != kTagUInt8 || data_.size() < 1) return false;
    value = data_[0];
    return true;
}

bool TagData::GetInt32(int32_t& value) const {
    if (type_ != kTagSInt32 || data_.size() < 4) return false;
    value = int32_t(LoadLittleEndian(data_.data()));
    return true;
}

bool TagData::GetUInt32(uint32_t& value) const {
    if (type_ != kTagUInt32 || data_.size() < 4) return false;
    value = LoadLittleEndian(data_.data());
    return true;
}

bool TagData::GetString(String& value) const {
    if (type_ != kTagString || data_.empty()) return false;
    const char* text = reinterpret_cast<const char*>(data_.data());
    // Text read from a stream need not end in a zero, so the search for one is limited to the
    // stored bytes.
    value = String(text, strnlen(text, data_.size()));
    return true;
}

// The pointer leads into the node's own storage and is good only until SetData, Clear or the
// node's end. A node without bytes gives false and leaves the caller's pointer as it was.
bool TagData::GetData(const void** data) const {
    if (!data || type_ == kTagList || data_.empty()) return false;
    *data = data_.data();
    return true;
}

bool TagData::GetData(void** data) {
    if (!data || type_ == kTagList || data_.empty()) return false;
    *data = data_.data();
    return true;
}

bool TagData::CopyData(void* destination, uint32_t length) const {
    if (!destination || type_ == kTagList || data_.empty()) return false;
    size_t n = length < data_.size() ? length : data_.size();
    std::memcpy(destination, data_.data(), n);
    return true;
}

// Null data empties the node whatever size says. The source must not lie within this node's own
// bytes, because assign replaces them.
bool TagData::SetData(const void* data, uint64_t size) {
    if (type_ == kTagList) return false;
    if (!data) size = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    data_.assign(bytes, bytes + size);
    size_ = size;
    return true;
}

// Tag and type are kept, so a cleared list can take children again.
void TagData::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    size_ = 0;
    while (!children_.empty()) children_.pop_back();  // the last first
}

bool TagData::Writable() const {
    uint8_t code = TagTypeCode(type_);
    if (code == 0) return false;  // untyped: a reader could not tell its size
    if (type_ == kTagList) {
        if (ChildrenSize() >= kSizeLimit) return false;
        for (const auto& child : children_)
            if (!child->Writable()) return false;
        return true;
    }
    // After ReadHeader alone a node has a size but no bytes; writing it would promise data that
    // does not follow.
    if (data_.size() != size_) return false;
    if (code <= kLastFixedCode) return size_ == TagFixedSize(code);
    return size_ < kSizeLimit;
}

// An unwritable node anywhere in the tree is found before output starts, so it leaves the stream
// untouched. A failure of the stream itself can leave part of the tree written.
bool TagData::Write(OutputStream* stream) const {
    if (!stream || !Writable()) return false;
    try {
        WriteNode(stream);
        return true;
    } catch (const Exception& e) {
        LogException(e);
        return false;
    }
}

void TagData::WriteNode(OutputStream* stream) const {
    uint8_t header[9] = {uint8_t(tag_ >> 24), uint8_t(tag_ >> 16), uint8_t(tag_ >> 8), uint8_t(tag_),
                         TagTypeCode(type_)};
    int headerSize = 5;
    if (header[4] > kLastFixedCode) {
        // A list's size is what its children take now, whatever size it was read with.
        uint64_t size = type_ == kTagList ? ChildrenSize() : size_;
        for (int i = 0; i < 4; ++i) header[5 + i] = uint8_t(size >> (8 * i));
        headerSize = 9;
    }
    if (!WriteFully(stream, header, uint64_t(headerSize))) KUVO_THROW(FileException, kFileWriteFailed, 0);
    if (type_ == kTagList) {
        for (const auto& child : children_) child->WriteNode(stream);
    } else if (!data_.empty() && !WriteFully(stream, data_.data(), data_.size())) {
        KUVO_THROW(FileException, kFileWriteFailed, 0);
    }
}

// Returns the header's length, 5 or 9, or 0 on failure. With consume false the stream is put back,
// so the same header can be read again by the next call.
int TagData::ReadHeader(InputStream* stream, bool consume) {
    if (!stream) return 0;
    uint64_t got = 0;
    try {
        uint8_t bytes[4];
        uint64_t n = ReadFully(stream, bytes, 4);
        got += n;
        if (n < 4) KUVO_THROW(FileException, kFileReadFailed, 0);
        uint32_t tag = LoadBigEndian(bytes);

        uint8_t code = 0;
        n = ReadFully(stream, &code, 1);
        got += n;
        if (n < 1) KUVO_THROW(FileException, kFileReadFailed, 0);

        uint64_t size;
        if (code >= 1 && code <= kLastFixedCode) {
            size = TagFixedSize(code);
        } else {
            // Unknown codes are also taken to carry a size field. They get type 0, but their size
            // lets a search step over them.
            n = ReadFully(stream, bytes, 4);
            got += n;
            if (n < 4) KUVO_THROW(FileException, kFileReadFailed, 0);
            size = LoadLittleEndian(bytes);
        }
        if (!consume) stream->Seek(-int64_t(got), Stream::kFromCurrent);
        tag_ = tag;
        type_ = TagTypeName(code);
        size_ = size;
        return int(got);
    } catch (const Exception& e) {
        LogException(e);
        // The bytes already taken are given back so that the stream stands at the header again. If
        // that fails too it is only logged, as the result is 0 either way.
        try {
            if (got > 0) stream->Seek(-int64_t(got), Stream::kFromCurrent);
        } catch (const Exception& again) {
            LogException(again);
        }
        tag_ = 0;
        type_ = 0;
        size_ = 0;
        return 0;
    }
}

// Replaces the size from the header with 0 until all bytes have arrived, so a failed read leaves
// an empty node and not one that claims data it lacks.
void TagData::ReadData(InputStream* stream) {
    uint64_t size = size_;
    data_.clear();
    data_.shrink_to_fit();
    size_ = 0;
    if (size == 0) return;
    // A size field larger than the bytes left marks a damaged or truncated file: refuse it
    // before taking memory for it.
    int64_t remaining = Remaining(stream);
    if (remaining >= 0 && size > uint64_t(remaining)) KUVO_THROW(FileException, kFileReadFailed, 0);
    if (remaining >= 0) {
        // The bytes are there: taken and read at once (a long read lets the stream work in
        // large pieces).
        data_.resize(size_t(size));
        if (ReadFully(stream, data_.data(), size) != size) {
            data_.clear();
            data_.shrink_to_fit();
            KUVO_THROW(FileException, kFileReadFailed, 0);
        }
    }
    // Runs only when the bytes left are unknown, since otherwise the data is already complete. A
    // size of 2.5 MiB is read as 1, 1 and 0.5 MiB; a false size fails at the first short step
    // instead of taking all its memory up front.
    while (data_.size() < size) {
        uint64_t have = data_.size();
        uint64_t step = size - have < kReadStep ? size - have : kReadStep;
        data_.resize(size_t(have + step));
        if (ReadFully(stream, data_.data() + have, step) != step) {
            data_.clear();
            data_.shrink_to_fit();
            KUVO_THROW(FileException, kFileReadFailed, 0);
        }
    }
    size_ = size;
}

bool TagData::Read(InputStream* stream) { return ReadNode(stream, 0); }

// On false the node may still hold the children that were read completely before the failure.
bool TagData::ReadNode(InputStream* stream, int depth) {
    Clear();
    if (ReadHeader(stream, true) == 0) return false;
    try {
        if (type_ != kTagList) {
            ReadData(stream);
            return true;
        }
        // Limits the recursion, and so the stack, that nested lists in a damaged file could use.
        // The root has depth 0; a plain value at the limit is still read, a list there is not.
        if (depth >= kMaxDepth) KUVO_THROW(FileException, kFileReadFailed, 0);
        int64_t start = stream->Tell();
        for (;;) {
            // Progress is measured by stream position. With size 20 and children taking 9 and 13
            // bytes, done goes 0, 9, 22 and the list ends, so the last child may run past the
            // stated size. Size 0 ends at once.
            int64_t done = stream->Tell() - start;
            if (done >= 0 && uint64_t(done) >= size_) return true;
            auto child = std::make_unique<TagData>();
            if (!child->ReadNode(stream, depth + 1)) return false;
            AddChild(child.release());
        }
    } catch (const Exception& e) {
        LogException(e);
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// Strings and binary data are not copied: the query gets a pointer into the node, null when it is
// empty, which lasts only as long as the node keeps its bytes. Other types are copied in stored
// byte order over cleared bytes.
bool FillQuery(const TagData* node, TagQuery* query) {
    if (!node) return false;
    uint32_t type = node->GetType();
    if (type == kTagUntyped || type == kTagList) return false;
    query->type = type;
    query->size = node->GetSize();
    std::memset(query->value.bytes, 0, sizeof query->value.bytes);
    const void* data = nullptr;
    node->GetData(&data);
    if (type == kTagString || type == kTagBinary) {
        query->value.pointer = data;
    } else if (data) {
        node->CopyData(query->value.bytes, sizeof query->value.bytes);
    }
    return true;
}

}  // namespace

TagDocument::TagDocument(uint32_t tag) : root_(std::make_unique<TagData>(tag)) {}

bool TagDocument::Write(OutputStream* stream) const { return root_->Write(stream); }

// The path starts below the root, whose own tag is not part of it. A path that ends at a list
// gives false, because a query holds only a single value.
bool TagDocument::Lookup(TagQuery* query) const {
    if (!query) return false;
    PathElements elements;
    if (!ParsePath(query->path, elements)) return false;
    const TagData* node = root_.get();
    for (const auto& element : elements) {
        node = node->FindChild(element.first, element.second);
        if (!node) return false;
    }
    return FillQuery(node, query);
}

// Loads headers only and steps over the contents of children that do not match. On success the
// stream stands at the start of the matching child's header, ready for a full read or for the next
// path element. The tag of the outermost list is not checked.
bool TagDocument::FindInStream(InputStream* stream, const char* path) {
    PathElements elements;
    if (!ParsePath(path, elements) || elements.empty()) return false;
    for (const auto& element : elements) {
        TagData list;
        if (list.ReadHeader(stream, false) == 0 || list.GetType() != kTagList) return false;
        list.ReadHeader(stream, true);
        const uint64_t listSize = list.GetSize();
        uint64_t skipped = 0;
        uint32_t seen = 0;
        for (;;) {
            if (skipped >= listSize) return false;
            TagData child;
            int headerSize = child.ReadHeader(stream, false);
            if (headerSize == 0) return false;
            if (child.GetTag() == element.first) {
                // Leaving before the header is consumed is what keeps the stream at the child's
                // start. For index 1 the first match only raises seen to 1, and the second ends
                // the loop.
                if (seen == element.second) break;
                ++seen;
            }
            child.ReadHeader(stream, true);
            try {
                stream->Seek(int64_t(child.GetSize()), Stream::kFromCurrent);
                skipped += uint64_t(headerSize) + child.GetSize();
            } catch (const Exception& e) {
                LogException(e);
                skipped += uint64_t(headerSize);
            }
        }
    }
    return true;
}

// Without a query the whole tree is loaded and the stream stays behind it. With one, the found
// node replaces the root, so a later Lookup starts from that node, and a pointer in the query
// lasts until the root is next changed. When the path is not found the root is left as it was.
bool TagDocument::Read(InputStream* stream, TagQuery* query) {
    if (!stream) return false;
    if (!query) {
        root_->Clear();
        return root_->Read(stream);
    }
    int64_t start;
    try {
        start = stream->Tell();
    } catch (const Exception& e) {
        LogException(e);
        return false;
    }
    bool found = false;
    try {
        found = FindInStream(stream, query->path) && root_->Read(stream);
    } catch (const Exception& e) {
        LogException(e);
    }
    // The stream goes back to where it started whether or not the value was found, so several
    // queries can follow one another. A failure to return is logged but does not alter the result.
    try {
        stream->Seek(start, Stream::kFromStart);
    } catch (const Exception& e) {
        LogException(e);
    }
    return found && FillQuery(root_.get(), query);
}

}  // namespace kuvo
