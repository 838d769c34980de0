/*
 * Keeps untyped pointers in order on a singly linked chain that is reached only through head_.
 * With no tail pointer or stored count, appending, counting and stepping back each walk from the
 * head, so their cost grows with the length. Nodes are compared by address, which lets a foreign
 * node be recognised without changing the list. Nothing here locks, so callers on several threads
 * must arrange that themselves.
 */
#include "engine/ItemList.h"

#include <new>

#include "mfc/File.h"

namespace kuvo::viewer {

namespace {

ItemNode* NewNode(void* item) {
    ItemNode* node = new (std::nothrow) ItemNode{item, nullptr};
    // Callers allocate before they touch a link, so this exception finds the chain unchanged.
    if (!node) throw CMemoryException();
    return node;
}

}  // namespace

int CItemList::GetCount() const {
    int n = 0;
    for (ItemNode* p = head_; p; p = p->next) ++n;
    return n;
}

ItemNode* CItemList::Append(void* item) {
    ItemNode* node = NewNode(item);
    if (!head_) {
        head_ = node;
        return node;
    }
    ItemNode* last = head_;
    while (last->next) last = last->next;
    last->next = node;
    return node;
}

ItemNode* CItemList::InsertAfter(ItemNode* position, void* item) {
    if (!position || !head_) return Append(item);
    ItemNode* node = NewNode(item);
    node->next = position->next;
    position->next = node;
    return node;
}

void CItemList::Remove(ItemNode* node) {
    if (!node || !head_) return;
    // The head has no predecessor to relink, so it is handled apart from the loop.
    if (node == head_) {
        head_ = node->next;
        delete node;
        return;
    }
    for (ItemNode* p = head_; p->next; p = p->next) {
        if (p->next == node) {
            p->next = node->next;
            delete node;
            return;
        }
    }
}

void CItemList::RemoveAll() {
    while (head_) {
        // The successor is read before the delete, since the node's memory is gone afterwards.
        ItemNode* next = head_->next;
        delete head_;
        head_ = next;
    }
}

ItemNode* CItemList::GetNodeAt(int index) const {
    if (index < 0) return nullptr;
    // An index at or past the count runs off the end and gives null: index 2 in a list of two
    // nodes.
    ItemNode* p = head_;
    while (p && index-- > 0) p = p->next;
    return p;
}

ItemNode* CItemList::FindNode(const void* item) const {
    for (ItemNode* p = head_; p; p = p->next) {
        if (p->item == item) return p;
    }
    return nullptr;
}

void* CItemList::GetItem(const ItemNode* node) const {
    if (!node) return nullptr;
    // Reads node->item first, so the node must still exist; a pointer to a removed node may not be
    // passed.
    return FindNode(node->item) == node ? node->item : nullptr;
}

void* CItemList::GetLastItem() const {
    if (!head_) return nullptr;
    ItemNode* p = head_;
    while (p->next) p = p->next;
    return p->item;
}

int CItemList::IndexOf(const ItemNode* node) const {
    int i = 0;
    for (ItemNode* p = head_; p; p = p->next, ++i) {
        if (p == node) return i;
    }
    return node ? -1 : i;
}

void* CItemList::GetNext(ItemNode*& cursor) const {
    if (!cursor) return nullptr;
    void* item = cursor->item;
    // The cursor has already left the node whose item is returned, so the caller may remove that
    // node during the walk.
    cursor = cursor->next;
    return item;
}

void* CItemList::GetPrev(ItemNode*& cursor) const {
    if (!head_ || cursor == head_) {
        cursor = nullptr;
        return nullptr;
    }
    ItemNode* p = head_;
    while (p->next && p->next != cursor) p = p->next;
    if (p->next != cursor) {
        // The cursor is not a node of this list.
        cursor = nullptr;
        return nullptr;
    }
    cursor = p;
    return GetItem(p);
}

}  // namespace kuvo::viewer
