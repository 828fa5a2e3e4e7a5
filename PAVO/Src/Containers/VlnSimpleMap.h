// The server's ordered map: a red-black tree whose nodes are the stored pairs
// themselves. A pair (VlnSimplePair<K, V>) is allocated by the user and linked
// in place; the map never allocates or copies. Keys are unique, ascending by
// unsigned comparison (a pointer key compares as its address).
//
//   VlnSimpleMap<unsigned long, Info*> map;
//   auto* pair = new (std::nothrow) VlnSimplePair<unsigned long, Info*>(id, info);
//   if (!map.Assign(pair)) delete pair;     // key present: the caller keeps it
//   auto* found = map.Find(id);             // null when absent
//   map.RemoveFromTree(found);              // unlinked, not freed
//   map.Empty([](auto* p) { delete p; });   // children before their node
//
// Not thread-safe: every user guards its map with its own lock.
#pragma once

#include <cstdint>
#include <type_traits>

class VlnSimpleTreeNode
{
    // The parent word: the parent's address, the colour in bit 0 (1 = black,
    // 0 = red); nodes are at least 2-byte aligned.
    uintptr_t m_uiParentAndColour;

public:
    VlnSimpleTreeNode() : m_uiParentAndColour(0), m_poLeft(nullptr), m_poRight(nullptr) {}
    virtual ~VlnSimpleTreeNode() {}

    VlnSimpleTreeNode* Parent() const
    {
        return reinterpret_cast<VlnSimpleTreeNode*>(m_uiParentAndColour & ~static_cast<uintptr_t>(1));
    }
    void SetParent(VlnSimpleTreeNode* parent)
    {
        m_uiParentAndColour = reinterpret_cast<uintptr_t>(parent) | (m_uiParentAndColour & 1u);
    }
    bool IsBlack() const { return (m_uiParentAndColour & 1u) != 0; }
    void SetBlack(bool black)
    {
        m_uiParentAndColour = (m_uiParentAndColour & ~static_cast<uintptr_t>(1)) | (black ? 1u : 0u);
    }

    VlnSimpleTreeNode* m_poLeft;
    VlnSimpleTreeNode* m_poRight;

    VlnSimpleTreeNode(const VlnSimpleTreeNode&) = delete;
    VlnSimpleTreeNode& operator=(const VlnSimpleTreeNode&) = delete;
};

template <typename K> class VlnSimpleTreeKeyNode : public VlnSimpleTreeNode
{
public:
    explicit VlnSimpleTreeKeyNode(K key) : m_oKey(key) {}
    K m_oKey;
};

template <typename K, typename V> class VlnSimplePair : public VlnSimpleTreeKeyNode<K>
{
public:
    VlnSimplePair(K key, V value) : VlnSimpleTreeKeyNode<K>(key), m_oValue(value) {}
    V m_oValue;
};

namespace detail
{

// Keys compare unsigned; pointers as their addresses.
template <typename K> uintptr_t KeyBits(K key, std::true_type /*pointer*/)
{
    return reinterpret_cast<uintptr_t>(key);
}
template <typename K> typename std::make_unsigned<K>::type KeyBits(K key, std::false_type)
{
    return static_cast<typename std::make_unsigned<K>::type>(key);
}
template <typename K> bool KeyLess(K a, K b)
{
    return KeyBits(a, std::is_pointer<K>()) < KeyBits(b, std::is_pointer<K>());
}

// The root holder is the map's header node: its parent word holds the root,
// its left and right links the first and the last node; the root's parent is
// the header.
void RebalanceAfterInsert(VlnSimpleTreeNode& header, VlnSimpleTreeNode* node);
// `child` is the node's right (RotateLeft) or left (RotateRight) child, which
// moves up into the node's place under `parent` (the header for the root).
void RotateLeft(VlnSimpleTreeNode* node, VlnSimpleTreeNode* child, VlnSimpleTreeNode* parent,
                VlnSimpleTreeNode& header);
void RotateRight(VlnSimpleTreeNode* node, VlnSimpleTreeNode* child, VlnSimpleTreeNode* parent,
                 VlnSimpleTreeNode& header);
// Unlinks the node and rebalances; returns it.
VlnSimpleTreeNode* Erase(VlnSimpleTreeNode& header, VlnSimpleTreeNode* node);
// Restores the black heights after a black node left the place now held by
// `node` (null for an empty place) under `parent`.
void RebalanceAfterErasure(VlnSimpleTreeNode& header, VlnSimpleTreeNode* node, VlnSimpleTreeNode* parent);

// The in-order successor of a node of the tree, null after the last.
VlnSimpleTreeNode* Next(const VlnSimpleTreeNode& header, VlnSimpleTreeNode* node);

inline VlnSimpleTreeNode* Root(const VlnSimpleTreeNode& header)
{
    return header.Parent();
}

} // namespace detail

template <typename K, typename V> class VlnSimpleMap
{
public:
    typedef VlnSimplePair<K, V> Pair;

    VlnSimpleMap() : m_uiCount(0) {}
    virtual ~VlnSimpleMap() {}

    uint64_t GetCount() const { return m_uiCount; }
    Pair* Root() const { return static_cast<Pair*>(detail::Root(m_oHeader)); }
    Pair* First() const { return static_cast<Pair*>(m_oHeader.m_poLeft); }
    Pair* Last() const { return static_cast<Pair*>(m_oHeader.m_poRight); }
    // The pair after `pair` in key order, null after the last.
    Pair* Next(Pair* pair) const { return static_cast<Pair*>(detail::Next(m_oHeader, pair)); }

    // Inserts the pair when its key is absent: the map owns it and the caller's
    // pointer is nulled; true. A present key or a null pair: false, the caller
    // keeps the pair.
    bool Assign(Pair*& pair)
    {
        if (!InsertUnique(pair))
            return false;
        pair = nullptr;
        return true;
    }

    bool InsertUnique(Pair* pair)
    {
        if (pair == nullptr)
            return false;
        VlnSimpleTreeNode* parent = nullptr;
        VlnSimpleTreeNode* current = detail::Root(m_oHeader);
        Pair* notAbove = nullptr;
        bool goLeft = false;
        while (current != nullptr)
        {
            parent = current;
            if (detail::KeyLess(pair->m_oKey, KeyOf(current)))
            {
                goLeft = true;
                current = current->m_poLeft;
            }
            else
            {
                notAbove = static_cast<Pair*>(current);
                goLeft = false;
                current = current->m_poRight;
            }
        }
        if (notAbove != nullptr && !detail::KeyLess(notAbove->m_oKey, pair->m_oKey))
            return false;

        pair->m_poLeft = nullptr;
        pair->m_poRight = nullptr;
        if (parent == nullptr)
        {
            pair->SetParent(&m_oHeader);
            m_oHeader.SetParent(pair);
            m_oHeader.m_poLeft = pair;
            m_oHeader.m_poRight = pair;
        }
        else
        {
            pair->SetParent(parent);
            if (goLeft)
            {
                parent->m_poLeft = pair;
                if (parent == m_oHeader.m_poLeft)
                    m_oHeader.m_poLeft = pair;
            }
            else
            {
                parent->m_poRight = pair;
                if (parent == m_oHeader.m_poRight)
                    m_oHeader.m_poRight = pair;
            }
        }
        detail::RebalanceAfterInsert(m_oHeader, pair);
        ++m_uiCount;
        return true;
    }

    Pair* Find(K key) const
    {
        VlnSimpleTreeNode* current = detail::Root(m_oHeader);
        VlnSimpleTreeNode* lowerBound = nullptr;
        while (current != nullptr)
        {
            if (!detail::KeyLess(KeyOf(current), key))
            {
                lowerBound = current;
                current = current->m_poLeft;
            }
            else
                current = current->m_poRight;
        }
        if (lowerBound != nullptr && !detail::KeyLess(key, KeyOf(lowerBound)))
            return static_cast<Pair*>(lowerBound);
        return nullptr;
    }

    // Unlinks the pair holding the key of `pair` (nothing when absent); the
    // pair is not freed.
    void RemoveFromTree(Pair* pair)
    {
        if (pair == nullptr)
            return;
        Pair* present = Find(pair->m_oKey);
        if (present == nullptr)
            return;
        detail::Erase(m_oHeader, present);
        --m_uiCount;
    }

    // Hands every pair, children before their node, to release(Pair*), then
    // leaves the map empty.
    template <typename F> void Empty(F release)
    {
        EmptySubtree(detail::Root(m_oHeader), release);
        m_oHeader.SetParent(nullptr);
        m_oHeader.m_poLeft = nullptr;
        m_oHeader.m_poRight = nullptr;
        m_uiCount = 0;
    }

    VlnSimpleMap(const VlnSimpleMap&) = delete;
    VlnSimpleMap& operator=(const VlnSimpleMap&) = delete;

private:
    static K KeyOf(const VlnSimpleTreeNode* node) { return static_cast<const Pair*>(node)->m_oKey; }

    // The depth of a red-black tree is at most twice its black height, so
    // the recursion stays shallow.
    template <typename F> static void EmptySubtree(VlnSimpleTreeNode* node, F& release)
    {
        if (node == nullptr)
            return;
        EmptySubtree(node->m_poLeft, release);
        EmptySubtree(node->m_poRight, release);
        release(static_cast<Pair*>(node));
    }

    uint64_t m_uiCount;
    VlnSimpleTreeNode m_oHeader;
};
