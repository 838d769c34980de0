#pragma once
// The engine's singly linked list of untyped item pointers: instances, script lines, hot spots,
// targets, media lists and the view history all keep their order in one. The list owns its nodes
// and never its items; whoever puts an item in frees it, before the list is cleared.
namespace kuvo::viewer {

struct ItemNode {
    void* item;
    ItemNode* next;
};

class CItemList {
public:
    CItemList() = default;
    // Frees the nodes (never the items): an owner that forgets RemoveAll leaks nothing.
    ~CItemList() { RemoveAll(); }
    CItemList(const CItemList&) = delete;
    CItemList& operator=(const CItemList&) = delete;

    ItemNode* GetHead() const { return head_; }
    int IsEmpty() const { return head_ == nullptr ? 1 : 0; }
    int GetCount() const;

    // A failed node allocation throws CMemoryException and leaves the list as it was.
    ItemNode* Append(void* item);
    // A null position (or an empty list) appends; otherwise links the item directly behind
    // position, which must be a node of this list.
    ItemNode* InsertAfter(ItemNode* position, void* item);
    // Unlinks and frees the node; a null node or one of another list changes nothing.
    void Remove(ItemNode* node);
    void RemoveAll();

    ItemNode* GetNodeAt(int index) const;
    ItemNode* FindNode(const void* item) const;
    // The node's item when the node is the first of this list holding that pointer, else null.
    void* GetItem(const ItemNode* node) const;
    void* GetLastItem() const;
    // Zero-based position; -1 for a node of another list; the count for a null node.
    int IndexOf(const ItemNode* node) const;

    // Walks forward: the cursor node's item (null for a null cursor); the cursor moves on.
    void* GetNext(ItemNode*& cursor) const;
    // Walks back: the cursor moves to the node before it (from null: to the last node) and its
    // item is returned; from the head, on an empty list or for a node of another list the cursor
    // becomes null and so does the result.
    void* GetPrev(ItemNode*& cursor) const;

private:
    ItemNode* head_ = nullptr;
};

}  // namespace kuvo::viewer
