#pragma once
// The typed property tree that importers publish and exporters accept: a node with a
// four-character key that is either a leaf holding a byte block of a stated type or a 'list' of
// child nodes. Every library that exchanges these trees agrees on this node format, and every
// library that hands such a node out makes it of this class.
#include <cstdint>
#include <vector>

#include "basic/simple/TagData.h"
#include "object/Unknown.h"
#include "runtime/IOPlugin.h"

namespace kuvo {

constexpr uint32_t kPropertyList = FourCC("list");

class PropertyNode : public kvIProperty, public virtual Unknown {
public:
    PropertyNode();
    // A node that also answers `alsoAnswers` (a library's own name for its nodes).
    explicit PropertyNode(const GUID& alsoAnswers);  // a named constant: it outlives the node
    ~PropertyNode() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetKey(uint32_t* key) override;
    kvResult STDMETHODCALLTYPE SetKey(uint32_t key) override;
    kvResult STDMETHODCALLTYPE GetType(uint32_t* type) override;
    kvResult STDMETHODCALLTYPE SetType(uint32_t type) override;
    kvResult STDMETHODCALLTYPE GetDataSize(uint64_t* size) override;
    kvResult STDMETHODCALLTYPE SetData(const void* data, uint64_t size) override;
    kvResult STDMETHODCALLTYPE GetData(void* buffer) override;
    kvResult STDMETHODCALLTYPE GetParent(kvIProperty** parent) override;
    kvResult STDMETHODCALLTYPE AddChild(kvIProperty* child) override;
    kvResult STDMETHODCALLTYPE RemoveChild(uint32_t key, uint32_t index) override;
    kvResult STDMETHODCALLTYPE CountChildren(uint32_t key, uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetChild(uint32_t key, uint32_t index, kvIProperty** child) override;
    kvResult STDMETHODCALLTYPE Clone(kvIProperty** copy) override;

    // A node tree built from a chunk tree (keys, types and data copied; one reference).
    static kvIProperty* FromTagData(const TagData& chunk);
    // A new chunk tree from a node tree, or null when a node cannot be read.
    static TagData* ToTagData(kvIProperty* node);

    // From now on the node answers kInvalidArg to every change (key, type, data, children), as
    // its copies do: for values a library hands out but keeps for itself.
    void SetReadOnly() { readOnly_ = true; }

private:
    void Clear();

    bool readOnly_ = false;
    const GUID* alsoAnswers_ = nullptr;
    uint32_t key_ = 0;
    uint32_t type_ = 0;
    uint64_t size_ = 0;
    uint8_t* data_ = nullptr;
    kvIProperty* parent_ = nullptr;
    std::vector<ComPtr<kvIProperty>> children_;
};

// Leaf builders: a new node with one reference.
kvIProperty* PropertyNodeUInt8(uint32_t key, uint8_t value);
kvIProperty* PropertyNodeUInt16(uint32_t key, uint16_t value);
kvIProperty* PropertyNodeUInt32(uint32_t key, uint32_t value);
kvIProperty* PropertyNodeFloat32(uint32_t key, float value);
kvIProperty* PropertyNodeString(uint32_t key, const char* text);
kvIProperty* PropertyNodeBinary(uint32_t key, const void* data, uint32_t size);
kvIProperty* PropertyNodeList(uint32_t key);

}  // namespace kuvo
