#pragma once
// TagData, the system's tagged chunk files: a tree of chunks, each a four-character tag, a
// one-byte type code, a 32-bit little-endian size (only for texts, byte strings and lists) and
// the data. A file is one root list chunk.
#include <cstdint>
#include <memory>
#include <vector>

#include "basic/simple/String.h"
#include "basic/stream/Stream.h"

namespace kuvo {

// Four-character type names of the chunk values.
enum TagDataType : uint32_t {
    kTagUntyped = 0,
    kTagSInt8 = 0x73693038,    // 'si08'
    kTagUInt8 = 0x75693038,    // 'ui08'
    kTagSInt16 = 0x73693136,   // 'si16'
    kTagUInt16 = 0x75693136,   // 'ui16'
    kTagSInt32 = 0x73693332,   // 'si32'
    kTagUInt32 = 0x75693332,   // 'ui32'
    kTagSInt64 = 0x73693634,   // 'si64'
    kTagUInt64 = 0x75693634,   // 'ui64'
    kTagFloat32 = 0x666C3332,  // 'fl32'
    kTagFloat64 = 0x666C3634,  // 'fl64'
    kTagString = 0x73747220,   // 'str '
    kTagBinary = 0x62696E20,   // 'bin '
    kTagList = 0x6C697374,     // 'list'
};

// The code of a type name in files (0 for a name outside the table) and back (0 for a code
// outside the table); the fixed data size of codes 1 to 10, else 0.
uint8_t TagTypeCode(uint32_t type);
uint32_t TagTypeName(uint8_t code);
uint32_t TagFixedSize(uint8_t code);

// A four-character code from its four characters in reading order.
constexpr uint32_t MakeTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// The record of a lookup by path: "abcd:2,efgh" names the first child tagged efgh of the third
// child tagged abcd of the root.
struct TagQuery {
    const char* path;
    uint32_t type;  // out
    uint64_t size;  // out: the value's data size
    union {
        uint8_t bytes[8];     // fixed-size values, first byte first
        const void* pointer;  // 'str ' and 'bin ': the node's data
    } value;
};

class TagData : public virtual Object {
public:
    // Chunks nest at most this deep; a deeper file is refused as damaged.
    static constexpr int kMaxDepth = 256;

    // The empty node a chunk is read into (tag 'PUKE', untyped; never written).
    TagData();
    // An empty list.
    explicit TagData(uint32_t tag);
    TagData(uint32_t tag, uint8_t value);
    TagData(uint32_t tag, int32_t value);
    TagData(uint32_t tag, uint32_t value);
    TagData(uint32_t tag, const String& text);  // 'str ': the text and its zero
    TagData(uint32_t tag, const char* text) : TagData(tag, String(text)) {}
    // 'bin ': a copy of the bytes (a null pointer gives an empty value).
    TagData(uint32_t tag, const void* data, uint64_t length);
    // A node of the given type holding a copy of the bytes; type list gives an empty list.
    TagData(uint32_t tag, uint32_t type, const void* data, uint64_t size);
    ~TagData() override;
    TagData(const TagData&) = delete;
    TagData& operator=(const TagData&) = delete;

    uint32_t GetTag() const { return tag_; }
    uint32_t GetType() const { return type_; }
    TagData* GetParent() const { return parent_; }

    // Lists only: takes ownership of the child and appends it; false (nothing taken) otherwise.
    bool AddChild(TagData* child);
    // The index-th child with that tag (tag 0: any tag) removed and deleted; false when none.
    bool RemoveChild(uint32_t tag, uint32_t index);
    // Children with that tag; tag 0 counts all.
    uint32_t CountChildren(uint32_t tag) const;
    // The index-th child with that tag; tag 0 gives the child at that position; null when none.
    TagData* FindChild(uint32_t tag, uint32_t index) const;

    // The data size; for a list the sum of the children's stored sizes (a list read with no
    // children keeps its stored size).
    uint64_t GetSize() const;
    // The bytes the node takes in a file.
    uint64_t GetStoredSize() const;

    bool GetUInt8(uint8_t& value) const;
    bool GetInt32(int32_t& value) const;
    bool GetUInt32(uint32_t& value) const;
    bool GetString(String& value) const;
    // The data pointer; false for a list, a node without data or a null out pointer.
    bool GetData(const void** data) const;
    bool GetData(void** data);
    // Copies min(length, size) data bytes; false for a list, no data or a null destination.
    bool CopyData(void* destination, uint32_t length) const;
    // Replaces the data of a node that is not a list; false for a list.
    bool SetData(const void* data, uint64_t size);

    // Frees the data and deletes all children; tag and type stay.
    void Clear();

    // Writes the node and its subtree. A tree holding a node that cannot be read back (untyped,
    // a fixed-size value of the wrong size, a size of 4 GB or more) is refused before anything
    // is written. Stream failures and short writes give false (the exception is logged).
    bool Write(OutputStream* stream) const;
    // Reads one chunk with its subtree into this node. A truncated or damaged chunk gives false
    // (logged); the children read before the fault stay.
    bool Read(InputStream* stream);
    // Reads the chunk header (tag, type, size) into this node and returns the header bytes, 5 or
    // 9; without consume the stream is moved back over them. 0 when the header is incomplete.
    int ReadHeader(InputStream* stream, bool consume);

private:
    bool Writable() const;
    void WriteNode(OutputStream* stream) const;
    bool ReadNode(InputStream* stream, int depth);
    void ReadData(InputStream* stream);
    uint64_t ChildrenSize() const;

    uint32_t tag_;
    uint32_t type_;
    uint64_t size_ = 0;
    std::vector<uint8_t> data_;
    std::vector<std::unique_ptr<TagData>> children_;
    TagData* parent_ = nullptr;
};

class TagDocument : public virtual Object {
public:
    // The root is an empty list with that tag.
    explicit TagDocument(uint32_t tag);
    ~TagDocument() override = default;
    TagDocument(const TagDocument&) = delete;
    TagDocument& operator=(const TagDocument&) = delete;

    // Without a query: the root cleared and one whole chunk read into it (it takes the file's
    // tag and type). With a query: the value at the query's path is looked up in the stream
    // without loading the rest of the tree, read into the root, and the stream moved back.
    bool Read(InputStream* stream, TagQuery* query = nullptr);
    bool Write(OutputStream* stream) const;
    // Looks the query's path up in the loaded tree.
    bool Lookup(TagQuery* query) const;

    bool AddChild(TagData* child) { return root_->AddChild(child); }
    TagData* FindChild(uint32_t tag, uint32_t index) const { return root_->FindChild(tag, index); }
    // Removes every child of the root.
    void Clear() { root_->Clear(); }
    TagData* GetRoot() const { return root_.get(); }

private:
    bool FindInStream(InputStream* stream, const char* path);
    std::unique_ptr<TagData> root_;
};

}  // namespace kuvo
