// The tree over the register-information rows and its node access.
#include <cstdio>

#include "RegInfo.h"

// Turns the flat register-information table into a tree and gives null-tolerant access to its
// nodes. RegInfoClient_Init appends one node per row to the list in g_poRegTree, then links it by
// parent, child and sibling according to the rows before it. The m_poNext chain thus keeps table
// order and owns the nodes, while the other links only point within it. RegInfoClient_GetRoot
// returns null before the first RegInfoClient_Init and after RegInfoClient_Cleanup.
RegList* g_poRegTree = nullptr;

RegList::~RegList()
{
    RegNode* node = m_poBegin;
    while (node != nullptr)
    {
        // Read before the delete, since the link goes away with its node.
        RegNode* next = node->m_poNext;
        delete node;
        node = next;
    }
}

RegNode* RegList::AddItem(const RegNode& node)
{
    RegNode* added = new RegNode(node);
    // The copied node may carry a link of its own; the tail has to end the chain, or a walk would
    // run past it.
    added->m_poNext = nullptr;
    if (m_poTail == nullptr)
        m_poBegin = added;
    else
        m_poTail->m_poNext = added;
    m_poTail = added;
    return added;
}

namespace
{
// What was linked last under the current top-level node.
enum ELevel
{
    eLevelNone = 0,
    eLevelRegister = 1,    // a register or an enumerator of an enumeration
    eLevelField = 2,
    eLevelValue = 3,       // an enumeration reference or enumerator under a field
};
} // namespace

void RegInfoClient_Init()
{
    if (g_poRegTree == nullptr)
        g_poRegTree = new RegList;
    const RegInfoItem* row = RegInfoBinary_GetDatabaseRoot();
    RegNode* top = g_poRegTree->AddItem(RegNode(row));
    RegNode* reg = nullptr;
    RegNode* field = nullptr;
    RegNode* value = nullptr;
    ELevel level = eLevelNone;
    for (++row; row->iOpcode != eRegInfoEnd; ++row)
    {
        RegNode* node = g_poRegTree->AddItem(RegNode(row));
        const int32_t kind = row->iOpcode;
        const int32_t topKind = top->m_poItem->iOpcode;
        if (kind == eRegInfoStructure || kind == eRegInfoEnumeration)
        {
            top->m_poSibling = node;
            top = node;
            // The next register or enumerator must become the first child of this node, not a
            // sibling of the last one under the previous top-level node.
            level = eLevelNone;
        }
        else if ((topKind == eRegInfoStructure && kind == eRegInfoRegister) ||
                 (topKind == eRegInfoEnumeration && kind == eRegInfoEnumerator))
        {
            node->m_poParent = top;
            // For the rows structure, register A, field, register B, A becomes the structure's
            // child; at B the level is eLevelField, so B is linked as A's sibling.
            if (level == eLevelNone)
                top->m_poChild = node;
            else
                reg->m_poSibling = node;
            reg = node;
            level = eLevelRegister;
        }
        else if (topKind == eRegInfoStructure && kind == eRegInfoField)
        {
            node->m_poParent = reg;
            if (level == eLevelRegister)
                reg->m_poChild = node;
            else if (level != eLevelNone)
                field->m_poSibling = node;
            field = node;
            level = eLevelField;
        }
        else if (topKind == eRegInfoStructure && (kind == eRegInfoEnumerator || kind == eRegInfoEnumReference))
        {
            node->m_poParent = field;
            if (level == eLevelField)
                field->m_poChild = node;
            else if (level == eLevelValue)
                value->m_poSibling = node;
            value = node;
            level = eLevelValue;
        }
        else if (topKind == eRegInfoEnumeration)
        {
            // Left out of the tree without a message.
        }
        else
        {
            // The row stays in the m_poNext chain and is freed with it, but no parent, child or
            // sibling link leads to it.
            printf("Error in RegInfoClient_Init \n");
        }
    }
}

void RegInfoClient_Cleanup()
{
    delete g_poRegTree;
    // Lets a later RegInfoClient_Init build a new list. Node pointers handed out earlier dangle
    // from here on.
    g_poRegTree = nullptr;
}

RegNode* RegInfoClient_GetRoot()
{
    return g_poRegTree != nullptr ? g_poRegTree->Begin() : nullptr;
}

RegNode* RegInfoClient_GetNext(RegNode* node)
{
    return node != nullptr ? node->m_poNext : nullptr;
}

RegNode* RegInfoClient_GetSibling(RegNode* node)
{
    return node != nullptr ? node->m_poSibling : nullptr;
}

RegNode* RegInfoClient_GetParent(RegNode* node)
{
    return node != nullptr ? node->m_poParent : nullptr;
}

RegNode* RegInfoClient_GetChild(RegNode* node)
{
    return node != nullptr ? node->m_poChild : nullptr;
}

const char* RegInfoClient_GetName(RegNode* node)
{
    return node != nullptr ? node->m_poItem->pszName : nullptr;
}

const char* RegInfoClient_GetDescription(RegNode* node)
{
    return node != nullptr ? node->m_poItem->pszDescription : nullptr;
}

int32_t RegInfoClient_GetOpcode(RegNode* node)
{
    // Null reads as the table's end mark.
    return node != nullptr ? node->m_poItem->iOpcode : eRegInfoEnd;
}

int32_t RegInfoClient_GetOffset(RegNode* node)
{
    return node != nullptr ? node->m_poItem->iOffset : 0;
}

int32_t RegInfoClient_GetSize(RegNode* node)
{
    return node != nullptr ? node->m_poItem->iSize : 0;
}
