// Red-black rebalancing shared by every VlnSimpleMap instance.
#include "VlnSimpleMap.h"

namespace detail
{

namespace
{

bool IsBlackOrNull(const VlnSimpleTreeNode* node)
{
    return node == nullptr || node->IsBlack();
}

VlnSimpleTreeNode* Minimum(VlnSimpleTreeNode* node)
{
    while (node->m_poLeft != nullptr)
        node = node->m_poLeft;
    return node;
}

VlnSimpleTreeNode* Maximum(VlnSimpleTreeNode* node)
{
    while (node->m_poRight != nullptr)
        node = node->m_poRight;
    return node;
}

// The node's right link when `right`, else its left link: the mirrored cases
// of rotation and rebalancing are one code with the sides swapped.
VlnSimpleTreeNode*& Child(VlnSimpleTreeNode* node, bool right)
{
    return right ? node->m_poRight : node->m_poLeft;
}

// Puts `replacement` where `node` hangs under `parent` (the header for the root).
void ReplaceChild(VlnSimpleTreeNode& header, VlnSimpleTreeNode* parent, VlnSimpleTreeNode* node,
                  VlnSimpleTreeNode* replacement)
{
    if (parent == &header)
        header.SetParent(replacement);
    else if (parent->m_poLeft == node)
        parent->m_poLeft = replacement;
    else
        parent->m_poRight = replacement;
}

} // namespace

VlnSimpleTreeNode* Next(const VlnSimpleTreeNode& header, VlnSimpleTreeNode* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->m_poRight != nullptr)
        return Minimum(node->m_poRight);
    VlnSimpleTreeNode* parent = node->Parent();
    while (parent != &header && node == parent->m_poRight)
    {
        node = parent;
        parent = parent->Parent();
    }
    return parent == &header ? nullptr : parent;
}

namespace
{
// `child` is the node's child on the `fromRight` side; it moves up into the
// node's place and the node goes down on the other side (a left rotation
// when `fromRight`).
void Rotate(VlnSimpleTreeNode* node, VlnSimpleTreeNode* child, VlnSimpleTreeNode* parent, VlnSimpleTreeNode& header,
            bool fromRight)
{
    VlnSimpleTreeNode* inner = Child(child, !fromRight);
    Child(node, fromRight) = inner;
    if (inner != nullptr)
        inner->SetParent(node);
    child->SetParent(parent);
    ReplaceChild(header, parent, node, child);
    Child(child, !fromRight) = node;
    node->SetParent(child);
}
} // namespace

void RotateLeft(VlnSimpleTreeNode* node, VlnSimpleTreeNode* child, VlnSimpleTreeNode* parent,
                VlnSimpleTreeNode& header)
{
    Rotate(node, child, parent, header, true);
}

void RotateRight(VlnSimpleTreeNode* node, VlnSimpleTreeNode* child, VlnSimpleTreeNode* parent,
                 VlnSimpleTreeNode& header)
{
    Rotate(node, child, parent, header, false);
}

void RebalanceAfterInsert(VlnSimpleTreeNode& header, VlnSimpleTreeNode* node)
{
    node->SetBlack(false);
    while (node != Root(header) && !node->Parent()->IsBlack())
    {
        // A red parent is not the root, so the grandparent is a real node.
        VlnSimpleTreeNode* parent = node->Parent();
        VlnSimpleTreeNode* grandparent = parent->Parent();
        const bool parentOnRight = parent != grandparent->m_poLeft;
        VlnSimpleTreeNode* uncle = Child(grandparent, !parentOnRight);
        if (!IsBlackOrNull(uncle))
        {
            parent->SetBlack(true);
            uncle->SetBlack(true);
            grandparent->SetBlack(false);
            node = grandparent;
            continue;
        }
        if (node == Child(parent, !parentOnRight))
        {
            Rotate(parent, node, grandparent, header, !parentOnRight);
            node = parent;
            parent = node->Parent();
        }
        parent->SetBlack(true);
        grandparent->SetBlack(false);
        Rotate(grandparent, parent, grandparent->Parent(), header, parentOnRight);
    }
    Root(header)->SetBlack(true);
}

VlnSimpleTreeNode* Erase(VlnSimpleTreeNode& header, VlnSimpleTreeNode* node)
{
    VlnSimpleTreeNode* removed = node; // the node that leaves its place in the tree
    VlnSimpleTreeNode* child;          // the node that takes that place (may be null)
    VlnSimpleTreeNode* childParent;
    if (node->m_poLeft == nullptr)
        child = node->m_poRight;
    else if (node->m_poRight == nullptr)
        child = node->m_poLeft;
    else
    {
        removed = Minimum(node->m_poRight);
        child = removed->m_poRight;
    }

    bool removedBlack;
    if (removed != node)
    {
        // Two children: the in-order successor takes the node's place and colour.
        VlnSimpleTreeNode* successor = removed;
        node->m_poLeft->SetParent(successor);
        successor->m_poLeft = node->m_poLeft;
        if (successor != node->m_poRight)
        {
            childParent = successor->Parent();
            if (child != nullptr)
                child->SetParent(childParent);
            childParent->m_poLeft = child;
            successor->m_poRight = node->m_poRight;
            node->m_poRight->SetParent(successor);
        }
        else
            childParent = successor;
        VlnSimpleTreeNode* parent = node->Parent();
        ReplaceChild(header, parent, node, successor);
        successor->SetParent(parent);
        removedBlack = successor->IsBlack();
        successor->SetBlack(node->IsBlack());
    }
    else
    {
        childParent = node->Parent();
        if (child != nullptr)
            child->SetParent(childParent);
        ReplaceChild(header, childParent, node, child);
        // At most one child: the node may be the first or the last.
        VlnSimpleTreeNode* realParent = childParent == &header ? nullptr : childParent;
        if (header.m_poLeft == node)
            header.m_poLeft = child != nullptr ? Minimum(child) : realParent;
        if (header.m_poRight == node)
            header.m_poRight = child != nullptr ? Maximum(child) : realParent;
        removedBlack = node->IsBlack();
    }

    if (removedBlack)
        RebalanceAfterErasure(header, child, childParent);
    node->SetParent(nullptr);
    node->m_poLeft = nullptr;
    node->m_poRight = nullptr;
    return node;
}

void RebalanceAfterErasure(VlnSimpleTreeNode& header, VlnSimpleTreeNode* node, VlnSimpleTreeNode* parent)
{
    while (node != Root(header) && IsBlackOrNull(node))
    {
        // An empty place on the left counts as the left child.
        const bool nodeOnRight = node != parent->m_poLeft;
        VlnSimpleTreeNode* sibling = Child(parent, !nodeOnRight);
        if (!sibling->IsBlack())
        {
            sibling->SetBlack(true);
            parent->SetBlack(false);
            Rotate(parent, sibling, parent->Parent(), header, !nodeOnRight);
            sibling = Child(parent, !nodeOnRight);
        }
        if (IsBlackOrNull(sibling->m_poLeft) && IsBlackOrNull(sibling->m_poRight))
        {
            sibling->SetBlack(false);
            node = parent;
            parent = parent->Parent();
            continue;
        }
        if (IsBlackOrNull(Child(sibling, !nodeOnRight)))
        {
            Child(sibling, nodeOnRight)->SetBlack(true);
            sibling->SetBlack(false);
            Rotate(sibling, Child(sibling, nodeOnRight), parent, header, nodeOnRight);
            sibling = Child(parent, !nodeOnRight);
        }
        sibling->SetBlack(parent->IsBlack());
        parent->SetBlack(true);
        if (Child(sibling, !nodeOnRight) != nullptr)
            Child(sibling, !nodeOnRight)->SetBlack(true);
        Rotate(parent, sibling, parent->Parent(), header, !nodeOnRight);
        break;
    }
    if (node != nullptr)
        node->SetBlack(true);
}

} // namespace detail
