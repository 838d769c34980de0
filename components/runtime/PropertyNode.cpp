/*
 * Stores properties as a tree in which a node is either a list of child nodes or a leaf with a
 * block of raw bytes, and converts such trees to and from TagData. The type decides which calls
 * work: data calls fail on a list, and adding, removing or fetching children fails on a leaf, so
 * the type has to be set before the contents. Children are held by counted references and handled
 * through kvIProperty, so a tree may mix implementations. The public setters refuse a read-only
 * node, which is why code that fills one marks it last.
 */
#include "runtime/PropertyNode.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "basic/simple/Exception.h"

namespace kuvo {

PropertyNode::PropertyNode() { RegisterInterface(IID_kvIUnknown, static_cast<kvIProperty*>(this)); }

// Only the address of the identifier is kept, for Clone to pass on, so it must outlive this node
// and its clones. A constant with static lifetime meets that.
PropertyNode::PropertyNode(const GUID& alsoAnswers) : PropertyNode() {
    RegisterInterface(alsoAnswers, static_cast<kvIProperty*>(this));
    alsoAnswers_ = &alsoAnswers;
}

PropertyNode::~PropertyNode() { Clear(); }

void PropertyNode::Clear() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    // Each child goes after it has left the list, which it may still be asked about meanwhile.
    while (!children_.empty()) {
        // The reference is moved out first, so pop_back removes an empty slot and the release
        // happens at the end of the loop body.
        ComPtr<kvIProperty> last = std::move(children_.back());
        children_.pop_back();
    }
}

kvResult PropertyNode::GetKey(uint32_t* key) {
    if (!key) return kNullPointer;
    *key = key_;
    return kOk;
}

kvResult PropertyNode::SetKey(uint32_t key) {
    if (readOnly_) return kInvalidArg;
    key_ = key;
    return kOk;
}

kvResult PropertyNode::GetType(uint32_t* type) {
    if (!type) return kNullPointer;
    *type = type_;
    return kOk;
}

kvResult PropertyNode::SetType(uint32_t type) {
    if (readOnly_) return kInvalidArg;
    // Setting the present type again changes nothing, so a list keeps its children. Going from one
    // leaf type to another keeps the bytes unconverted: the four bytes of a 'ui32' are simply read
    // as 'fl32' afterwards.
    if (type != type_) {
        if (type == kPropertyList) {
            Clear();
        }
        type_ = type;
    }
    return kOk;
}

kvResult PropertyNode::GetDataSize(uint64_t* size) {
    if (type_ == kPropertyList) return kFail;
    if (!size) return kNullPointer;
    *size = size_;
    return kOk;
}

kvResult PropertyNode::SetData(const void* data, uint64_t size) {
    if (readOnly_) return kInvalidArg;
    if (type_ == kPropertyList) return kFail;
    // Only the low 32 bits of a size are ever allocated or copied.
    uint64_t bytes = size & 0xFFFFFFFFu;
    // A buffer of the right size is reused and overwritten; another size frees it first. A size of
    // 0x100000004 is cut to 4, and a size of 0 leaves the node without a buffer and still
    // succeeds.
    if (data_ && bytes != size_) {
        Clear();
    }
    size_ = bytes;
    if (!data_ && bytes) {
        data_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (!data_) {
            // The size returns to 0 so that it agrees with the missing buffer.
            size_ = 0;
            return kOutOfMemory;
        }
    }
    if (bytes) {
        if (data) {
            std::memcpy(data_, data, static_cast<size_t>(bytes));
        } else {
            // Null data with a size reserves that many zero bytes.
            std::memset(data_, 0, static_cast<size_t>(bytes));
        }
    }
    return kOk;
}

// No buffer size is passed, so the caller must provide at least what GetDataSize reports. A node
// without data succeeds and leaves the buffer untouched.
kvResult PropertyNode::GetData(void* buffer) {
    if (type_ == kPropertyList) return kFail;
    if (!buffer) return kNullPointer;
    if (data_) {
        std::memcpy(buffer, data_, static_cast<size_t>(size_));
    }
    return kOk;
}

kvResult PropertyNode::GetParent(kvIProperty** parent) {
    if (!parent) return kNullPointer;
    *parent = parent_;
    // The caller receives a reference of its own to release; without a parent the result is null
    // and still a success.
    if (parent_) parent_->AddRef();
    return kOk;
}

kvResult PropertyNode::AddChild(kvIProperty* child) {
    if (readOnly_) return kInvalidArg;
    if (type_ != kPropertyList) return kFail;
    if (!child) return kInvalidArg;
    // Share adds a reference, so the caller keeps the one it had.
    children_.push_back(ComPtr<kvIProperty>::Share(child));
    return kOk;
}

// Key 0 matches every child, and the index counts matches only. With children keyed A, B, A, key A
// with index 1 removes the third, while key 0 with index 1 removes the second.
kvResult PropertyNode::RemoveChild(uint32_t key, uint32_t index) {
    if (readOnly_) return kInvalidArg;
    if (type_ != kPropertyList) return kFail;
    if (children_.empty()) return kInvalidArg;
    uint32_t seen = 0;
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        uint32_t k = 0;
        (*it)->GetKey(&k);
        if (key != 0 && k != key) continue;
        if (seen++ == index) {
            // Holding the child here delays its release until the list has closed up, in case its
            // destruction leads back to this node.
            ComPtr<kvIProperty> child = std::move(*it);
            children_.erase(it);
            return kOk;
        }
    }
    return kInvalidArg;
}

// There is no type check here, so a leaf without children answers 0 instead of failing.
kvResult PropertyNode::CountChildren(uint32_t key, uint32_t* count) {
    if (!count) return kNullPointer;
    uint32_t n = 0;
    for (const ComPtr<kvIProperty>& child : children_) {
        uint32_t k = 0;
        child->GetKey(&k);
        n += (key == 0 || k == key) ? 1 : 0;
    }
    *count = n;
    return kOk;
}

// Matches as RemoveChild does. The caller gets a reference to release; when nothing matches, the
// out-pointer is left as it was, so it should start as null.
kvResult PropertyNode::GetChild(uint32_t key, uint32_t index, kvIProperty** child) {
    if (type_ != kPropertyList) return kFail;
    if (!child) return kNullPointer;
    uint32_t seen = 0;
    for (const ComPtr<kvIProperty>& c : children_) {
        uint32_t k = 0;
        c->GetKey(&k);
        if (key != 0 && k != key) continue;
        if (seen++ == index) {
            *child = ComPtr<kvIProperty>::Share(c.Get()).Detach();
            return kOk;
        }
    }
    return kInvalidArg;
}

kvResult PropertyNode::Clone(kvIProperty** copy) {
    if (!copy) return kNullPointer;
    return Guarded([&]() -> kvResult {
        // The copy answers the same extra interface as this node. Until Detach, the local pointer
        // owns it, so an early return also releases the partly built copy.
        ComPtr<PropertyNode> node(alsoAnswers_ ? new PropertyNode(*alsoAnswers_) : new PropertyNode);
        node->key_ = key_;
        node->type_ = type_;
        if (data_) {
            kvResult r = node->SetData(data_, size_);
            if (Failed(r)) return r;
        }
        for (const ComPtr<kvIProperty>& c : children_) {
            ComPtr<kvIProperty> childCopy;
            // Children copy themselves through their interface, which makes the clone deep.
            kvResult r = c->Clone(childCopy.Put());
            if (Failed(r)) return r;
            node->children_.push_back(std::move(childCopy));
        }
        // Set last, because SetData above would refuse a node already marked read-only.
        node->readOnly_ = readOnly_;
        *copy = node.Detach();
        return kOk;
    });
}

kvIProperty* PropertyNode::FromTagData(const TagData& chunk) {
    auto* node = new PropertyNode;
    node->key_ = chunk.GetTag();
    node->type_ = chunk.GetType();
    const void* data = nullptr;
    if (chunk.GetType() != kPropertyList && chunk.GetData(&data) && data) {
        // Set through the leaf path: the type is not 'list' here.
        node->SetData(data, chunk.GetSize());
    }
    uint32_t n = chunk.CountChildren(0);
    for (uint32_t i = 0; i < n; ++i) {
        TagData* child = chunk.FindChild(0, i);
        if (child) {
            // The list takes over the new child's creation reference, so none is added as in
            // AddChild.
            node->children_.emplace_back(FromTagData(*child));
        }
    }
    return node;
}

// Returns a new tree that the caller owns, or null when the node is null or cannot be read.
TagData* PropertyNode::ToTagData(kvIProperty* node) {
    if (!node) return nullptr;
    uint32_t key = 0, type = 0;
    if (Failed(node->GetKey(&key)) || Failed(node->GetType(&type))) {
        return nullptr;
    }
    if (type == kPropertyList) {
        uint32_t n = 0;
        node->CountChildren(0, &n);
        std::unique_ptr<TagData> list(new TagData(key));
        for (uint32_t i = 0; i < n; ++i) {
            ComPtr<kvIProperty> child;
            // A child that cannot be fetched or converted is left out, and the rest of the list is
            // still built.
            if (Failed(node->GetChild(0, i, child.Put())) || !child) continue;
            TagData* converted = ToTagData(child.Get());
            child.Reset();
            // A refused child still belongs to this function and has to be deleted here.
            if (converted && !list->AddChild(converted)) {
                delete converted;
            }
        }
        return list.release();
    }
    uint64_t size = 0;
    if (Failed(node->GetDataSize(&size))) {
        return nullptr;
    }
    std::vector<uint8_t> data;
    if (size) {
        // Cut to the low 32 bits, the same limit SetData applies.
        data.resize(static_cast<size_t>(size & 0xFFFFFFFFu));
        if (Failed(node->GetData(data.data()))) {
            return nullptr;
        }
    }
    return new TagData(key, type, data.empty() ? nullptr : data.data(), data.size());
}

namespace {

// The type comes before the data because turning a node into a list discards its bytes. Null data
// or a size of 0 skips SetData, which also lets PropertyNodeList use this function.
kvIProperty* Leaf(uint32_t key, uint32_t type, const void* data, uint32_t size) {
    auto* node = new PropertyNode;
    node->SetKey(key);
    node->SetType(type);
    if (data && size) {
        node->SetData(data, size);
    }
    return node;
}

}  // namespace

// The numeric helpers store the value's bytes as they lie in memory, with no change of byte order.
kvIProperty* PropertyNodeUInt8(uint32_t key, uint8_t value) { return Leaf(key, FourCC("ui08"), &value, 1); }
kvIProperty* PropertyNodeUInt16(uint32_t key, uint16_t value) { return Leaf(key, FourCC("ui16"), &value, 2); }
kvIProperty* PropertyNodeUInt32(uint32_t key, uint32_t value) { return Leaf(key, FourCC("ui32"), &value, 4); }
kvIProperty* PropertyNodeFloat32(uint32_t key, float value) { return Leaf(key, FourCC("fl32"), &value, 4); }
kvIProperty* PropertyNodeString(uint32_t key, const char* text) {
    const char* t = text ? text : "";
    // The terminating zero is stored too, so "abc" takes 4 bytes. Null text is replaced first
    // because strlen cannot take it.
    return Leaf(key, FourCC("str "), t, static_cast<uint32_t>(std::strlen(t) + 1));
}
kvIProperty* PropertyNodeBinary(uint32_t key, const void* data, uint32_t size) {
    return Leaf(key, FourCC("bin "), data, size);
}
kvIProperty* PropertyNodeList(uint32_t key) { return Leaf(key, kPropertyList, nullptr, 0); }

}  // namespace kuvo
