// Atom containers: the typed trees that panorama movies keep their node, world and panorama
// descriptions in.
#include <algorithm>

#include "Internals.h"

namespace kuvo::qt {

namespace {
// Keeps a tree of typed, numbered atoms in memory and turns it into flat bytes and back. The nodes
// lie in one growing vector, an atom is an index into it, and the root is index 0. A node carries
// either data or children. InsertChild builds a tree by hand and the lookup calls read it, while
// Bytes writes it out recursively and FromBytes parses it again through Read. Both ways in keep
// the same rules: type and id together are unique among siblings, and atoms and children are
// capped in number.
constexpr size_t kContainerHeader = 12;
// Size, type and id take four bytes each, then come two unused bytes, a two-byte child count and
// four unused bytes. Write, Read and FromBytes all depend on this layout.
constexpr size_t kAtomHeader = 20;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxAtoms = 65536;
}  // namespace

AtomContainer::AtomContainer() {
    nodes_.resize(1);
    nodes_[0].type = Type("sean");
    nodes_[0].id = 1;
}

Status AtomContainer::InsertChild(Atom parent, uint32_t type, uint32_t id, uint16_t index, uint32_t size,
                                  const void* data, Atom* child) {
    if (!Valid(parent) || type == 0 || (size && !data)) return kParamErr;
    // A node with data cannot take children, because Read tells the two kinds apart by the child
    // count alone.
    if (!nodes_[parent].data.empty()) return kParamErr;
    // Write stores the child count in 16 bits, hence the limit of 65535 children.
    if (nodes_[parent].children.size() >= 0xFFFF || nodes_.size() >= kMaxAtoms) return kParamErr;
    if (size > 0x7FFFFFFF - kAtomHeader) return kParamErr;
    const std::vector<Atom>& siblings = nodes_[parent].children;
    auto used = [&](uint32_t candidate) {
        return std::any_of(siblings.begin(), siblings.end(),
                           [&](Atom a) { return nodes_[a].type == type && nodes_[a].id == candidate; });
    };
    if (id == 0) {
        // Id 0 asks for the lowest free id within the type: with 1, 2 and 4 taken it becomes 3.
        id = 1;
        while (used(id)) ++id;
    } else if (used(id)) {
        return kParamErr;
    }
    // The position: before the index-th sibling of the type, or at the end.
    size_t at = siblings.size();
    if (index > 0) {
        uint16_t seen = 0;
        // Only siblings of the same type count: among A, B, A an index of 2 gives position 2, in
        // front of the second A. An index past the last one leaves the new atom at the end.
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (nodes_[siblings[i]].type == type && ++seen == index) {
                at = i;
                break;
            }
        }
    }
    Node node;
    node.type = type;
    node.id = id;
    node.parent = parent;
    if (size) node.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    Atom atom = Atom(nodes_.size());
    nodes_.push_back(std::move(node));
    // push_back may have moved the nodes, so the siblings reference must not be used from here on;
    // the parent is looked up again.
    nodes_[parent].children.insert(nodes_[parent].children.begin() + ptrdiff_t(at), atom);
    if (child) *child = atom;
    return kNoErr;
}

AtomContainer::Atom AtomContainer::FindChild(Atom parent, uint32_t type, uint32_t id) const {
    if (!Valid(parent)) return kNoAtom;
    for (Atom a : nodes_[parent].children)
        if (nodes_[a].type == type && nodes_[a].id == id) return a;
    return kNoAtom;
}

AtomContainer::Atom AtomContainer::FindChildByIndex(Atom parent, uint32_t type, uint16_t index,
                                                    uint32_t* id) const {
    // Indexes start at 1, and id is written only when an atom is found.
    if (!Valid(parent) || index == 0) return kNoAtom;
    uint16_t seen = 0;
    for (Atom a : nodes_[parent].children) {
        if (nodes_[a].type == type && ++seen == index) {
            if (id) *id = nodes_[a].id;
            return a;
        }
    }
    return kNoAtom;
}

// Type 0 counts children of every type; InsertChild refuses it as a real type.
uint16_t AtomContainer::CountChildren(Atom parent, uint32_t type) const {
    if (!Valid(parent)) return 0;
    size_t n = 0;
    for (Atom a : nodes_[parent].children)
        if (type == 0 || nodes_[a].type == type) ++n;
    return uint16_t(n);
}

// Hands out a pointer into the node's own storage, so it must not be used once the container is
// gone.
Status AtomContainer::GetData(Atom atom, const uint8_t** data, uint32_t* size) const {
    if (!Valid(atom) || !data || !size) return kParamErr;
    *data = nodes_[atom].data.data();
    *size = uint32_t(nodes_[atom].data.size());
    return kNoErr;
}

Status AtomContainer::CopyData(Atom atom, uint32_t offset, uint32_t size, void* out) const {
    if (!Valid(atom) || (size && !out)) return kParamErr;
    const std::vector<uint8_t>& d = nodes_[atom].data;
    // Testing offset first keeps the subtraction from wrapping: of 10 bytes, offset 8 leaves 2, so
    // a size of 4 is refused.
    if (offset > d.size() || size > d.size() - offset) return kInvalidAtomErr;
    if (size) std::memcpy(out, d.data() + offset, size);
    return kNoErr;
}

Status AtomContainer::GetTypeAndId(Atom atom, uint32_t* type, uint32_t* id) const {
    if (!Valid(atom)) return kAtomNotFoundErr;
    if (type) *type = nodes_[atom].type;
    if (id) *id = nodes_[atom].id;
    return kNoErr;
}

uint32_t AtomContainer::SizeOf(Atom atom) const {
    uint32_t size = uint32_t(kAtomHeader + nodes_[atom].data.size());
    // A size covers the whole subtree: a root with one child of 4 data bytes gives 20 + 24 = 44.
    for (Atom c : nodes_[atom].children) size += SizeOf(c);
    return size;
}

void AtomContainer::Write(Atom atom, std::vector<uint8_t>& out) const {
    ByteWriter w(out);
    const Node& n = nodes_[atom];
    w.U32(SizeOf(atom));
    w.U32(n.type);
    w.U32(n.id);
    w.U16(0);
    w.U16(uint16_t(n.children.size()));
    w.U32(0);
    w.Bytes(n.data.data(), n.data.size());
    for (Atom c : n.children) Write(c, out);
}

std::vector<uint8_t> AtomContainer::Bytes() const {
    std::vector<uint8_t> out(kContainerHeader, 0);
    Write(kRoot, out);
    return out;
}

Status AtomContainer::Read(const uint8_t* p, size_t n, Atom parent, int depth) {
    // p holds the children of parent: count of them as the parent's header says.
    ByteReader r(p, n);
    while (r.Remaining() > 0) {
        if (r.Remaining() < kAtomHeader) return kInvalidAtomErr;
        const uint8_t* start = r.Here();
        uint32_t size = r.U32(), type = r.U32(), id = r.U32();
        r.Skip(2);
        uint16_t children = r.U16();
        r.Skip(4);
        // The stated size includes the header already read, so the lower bound has to hold before
        // the subtraction.
        if (size < kAtomHeader || size - kAtomHeader > r.Remaining()) return kInvalidAtomErr;
        if (nodes_.size() >= kMaxAtoms || nodes_[parent].children.size() >= 0xFFFF) return kInvalidAtomErr;
        if (FindChild(parent, type, id) != kNoAtom) return kInvalidAtomErr;
        Node node;
        node.type = type;
        node.id = id;
        node.parent = parent;
        Atom atom = Atom(nodes_.size());
        nodes_.push_back(std::move(node));
        nodes_[parent].children.push_back(atom);
        const uint8_t* body = start + kAtomHeader;
        size_t bodySize = size - kAtomHeader;
        if (children > 0) {
            // Bounds the recursion, since the nesting comes from the input.
            if (depth >= kMaxDepth) return kInvalidAtomErr;
            Status s = Read(body, bodySize, atom, depth + 1);
            if (s != kNoErr) return s;
            if (nodes_[atom].children.size() != children) return kInvalidAtomErr;
        } else {
            nodes_[atom].data.assign(body, body + bodySize);
        }
        // The nested Read had its own reader, so this one still stands at the start of the body.
        r.Skip(bodySize);
    }
    return kNoErr;
}

Status AtomContainer::FromBytes(const uint8_t* data, size_t size, AtomContainer* out) {
    if (!out || (size && !data)) return kParamErr;
    if (size < kContainerHeader + kAtomHeader) return kInvalidAtomErr;
    const uint8_t* root = data + kContainerHeader;
    size_t rest = size - kContainerHeader;
    uint32_t rootSize = ReadU32(root);
    // The root may end before the input does; bytes after it are ignored.
    if (ReadU32(root + 4) != Type("sean") || rootSize < kAtomHeader || rootSize > rest)
        return kInvalidAtomErr;
    uint16_t children = ReadU16(root + 14);
    // Parsing fills a local container, so a failure halfway leaves *out as it was.
    AtomContainer c;
    c.nodes_[0].id = ReadU32(root + 8);
    Status s = c.Read(root + kAtomHeader, rootSize - kAtomHeader, kRoot, 1);
    if (s != kNoErr) return s;
    if (c.nodes_[0].children.size() != children) return kInvalidAtomErr;
    *out = std::move(c);
    return kNoErr;
}

}  // namespace kuvo::qt
