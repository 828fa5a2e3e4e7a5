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

void RotateLeft(VlnSimpleTreeNode* node, VlnSimpleTreeNode* child, VlnSimpleTreeNode* parent,
                VlnSimpleTreeNode& header)
{
    node->m_poRight = child->m_poLeft;
    if (child->m_poLeft != nullptr)
        child->m_poLeft->SetParent(node);
    child->SetParent(parent);
    ReplaceChild(header, parent, node, child);
    child->m_poLeft = node;
    node->SetParent(child);
}

void RotateRight(VlnSimpleTreeNode* node, VlnSimpleTreeNode* child, VlnSimpleTreeNode* parent,
                 VlnSimpleTreeNode& header)
{
    node->m_poLeft = child->m_poRight;
    if (child->m_poRight != nullptr)
        child->m_poRight->SetParent(node);
    child->SetParent(parent);
    ReplaceChild(header, parent, node, child);
    child->m_poRight = node;
    node->SetParent(child);
}

void RebalanceAfterInsert(VlnSimpleTreeNode& header, VlnSimpleTreeNode* node)
{
    node->SetBlack(false);
    while (node != Root(header) && !node->Parent()->IsBlack())
    {
        // A red parent is not the root, so the grandparent is a real node.
        VlnSimpleTreeNode* parent = node->Parent();
        VlnSimpleTreeNode* grandparent = parent->Parent();
        if (parent == grandparent->m_poLeft)
        {
            VlnSimpleTreeNode* uncle = grandparent->m_poRight;
            if (!IsBlackOrNull(uncle))
            {
                parent->SetBlack(true);
                uncle->SetBlack(true);
                grandparent->SetBlack(false);
                node = grandparent;
                continue;
            }
            if (node == parent->m_poRight)
            {
                RotateLeft(parent, node, grandparent, header);
                node = parent;
                parent = node->Parent();
            }
            parent->SetBlack(true);
            grandparent->SetBlack(false);
            RotateRight(grandparent, parent, grandparent->Parent(), header);
        }
        else
        {
            VlnSimpleTreeNode* uncle = grandparent->m_poLeft;
            if (!IsBlackOrNull(uncle))
            {
                parent->SetBlack(true);
                uncle->SetBlack(true);
                grandparent->SetBlack(false);
                node = grandparent;
                continue;
            }
            if (node == parent->m_poLeft)
            {
                RotateRight(parent, node, grandparent, header);
                node = parent;
                parent = node->Parent();
            }
            parent->SetBlack(true);
            grandparent->SetBlack(false);
            RotateLeft(grandparent, parent, grandparent->Parent(), header);
        }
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
        if (node == parent->m_poLeft)
        {
            VlnSimpleTreeNode* sibling = parent->m_poRight;
            if (!sibling->IsBlack())
            {
                sibling->SetBlack(true);
                parent->SetBlack(false);
                RotateLeft(parent, sibling, parent->Parent(), header);
                sibling = parent->m_poRight;
            }
            if (IsBlackOrNull(sibling->m_poLeft) && IsBlackOrNull(sibling->m_poRight))
            {
                sibling->SetBlack(false);
                node = parent;
                parent = parent->Parent();
                continue;
            }
            if (IsBlackOrNull(sibling->m_poRight))
            {
                sibling->m_poLeft->SetBlack(true);
                sibling->SetBlack(false);
                RotateRight(sibling, sibling->m_poLeft, parent, header);
                sibling = parent->m_poRight;
            }
            sibling->SetBlack(parent->IsBlack());
            parent->SetBlack(true);
            if (sibling->m_poRight != nullptr)
                sibling->m_poRight->SetBlack(true);
            RotateLeft(parent, sibling, parent->Parent(), header);
            break;
        }
        else
        {
            VlnSimpleTreeNode* sibling = parent->m_poLeft;
            if (!sibling->IsBlack())
            {
                sibling->SetBlack(true);
                parent->SetBlack(false);
                RotateRight(parent, sibling, parent->Parent(), header);
                sibling = parent->m_poLeft;
            }
            if (IsBlackOrNull(sibling->m_poRight) && IsBlackOrNull(sibling->m_poLeft))
            {
                sibling->SetBlack(false);
                node = parent;
                parent = parent->Parent();
                continue;
            }
            if (IsBlackOrNull(sibling->m_poLeft))
            {
                sibling->m_poRight->SetBlack(true);
                sibling->SetBlack(false);
                RotateLeft(sibling, sibling->m_poRight, parent, header);
                sibling = parent->m_poLeft;
            }
            sibling->SetBlack(parent->IsBlack());
            parent->SetBlack(true);
            if (sibling->m_poLeft != nullptr)
                sibling->m_poLeft->SetBlack(true);
            RotateRight(parent, sibling, parent->Parent(), header);
            break;
        }
    }
    if (node != nullptr)
        node->SetBlack(true);
}

} // namespace detail
