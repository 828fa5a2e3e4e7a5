// Look-ups, field bits and print-outs over the register-information tree.
#include "DebugPrint.h"
#include "RegInfo.h"

// Finds structures, registers, fields and enumeration values in the tree built by
// RegInfoClient_Init, moves field bits in and out of register values, and prints registers.
// Look-ups follow the sibling and child links, return the first match in table order and give null
// when there is none. Printing a register combines them: each field's bits are extracted, then
// looked up among the field's named values. Nothing here changes the tree, and the nodes returned
// stay owned by it.
const uint32_t g_adwBitMask[32] = {
    0x00000001, 0x00000003, 0x00000007, 0x0000000F, 0x0000001F, 0x0000003F, 0x0000007F, 0x000000FF,
    0x000001FF, 0x000003FF, 0x000007FF, 0x00000FFF, 0x00001FFF, 0x00003FFF, 0x00007FFF, 0x0000FFFF,
    0x0001FFFF, 0x0003FFFF, 0x0007FFFF, 0x000FFFFF, 0x001FFFFF, 0x003FFFFF, 0x007FFFFF, 0x00FFFFFF,
    0x01FFFFFF, 0x03FFFFFF, 0x07FFFFFF, 0x0FFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
};

namespace
{
bool HasText(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

RegNode* FindTopLevel(int32_t opcode, const char* name)
{
    // The name must not be null; both callers check it before they come here.
    for (RegNode* node = RegInfoUser_FindStructureRoot(); node != nullptr; node = node->m_poSibling)
        if (node->m_poItem->iOpcode == opcode && TOOL_stricmp(node->m_poItem->pszName, name) == 0)
            return node;
    return nullptr;
}

// The first child of a structure (or, for null, of any structure of the
// top-level chain in order) that matches.
template <class Match> RegNode* FindRegister(RegNode* structure, Match match)
{
    if (structure == nullptr)
    {
        for (RegNode* top = RegInfoUser_FindStructureRoot(); top != nullptr; top = top->m_poSibling)
        {
            // Enumerations share the top-level chain; their children are enumerators, not
            // registers.
            if (top->m_poItem->iOpcode != eRegInfoStructure)
                continue;
            RegNode* found = FindRegister(top, match);
            if (found != nullptr)
                return found;
        }
        return nullptr;
    }
    if (structure->m_poItem->iOpcode != eRegInfoStructure)
        return nullptr;
    for (RegNode* reg = structure->m_poChild; reg != nullptr; reg = reg->m_poSibling)
        if (match(reg))
            return reg;
    return nullptr;
}

uint32_t MaskOf(RegNode* field)
{
    const int32_t size = field->m_poItem->iSize;
    // Entry n has the lowest n + 1 bits set, so a size of 4 reads entry 3, 0x0000000F. A size
    // outside 1 to 32 gives an empty mask.
    return size >= 1 && size <= 32 ? g_adwBitMask[size - 1] : 0;
}

uint32_t ShiftOf(RegNode* field)
{
    const int32_t offset = field->m_poItem->iOffset;
    // 32 marks an offset outside the register. Callers must test for it before shifting, because
    // shifting a 32-bit value by 32 is undefined.
    return offset >= 0 && offset < 32 ? static_cast<uint32_t>(offset) : 32;
}
} // namespace

RegNode* RegInfoUser_FindStructureRoot()
{
    // Walks m_poNext, not the siblings, since the table's first row may be of another kind. Null
    // when there is no tree.
    for (RegNode* node = RegInfoClient_GetRoot(); node != nullptr; node = node->m_poNext)
        if (node->m_poItem->iOpcode == eRegInfoStructure || node->m_poItem->iOpcode == eRegInfoEnumeration)
            return node;
    return nullptr;
}

RegNode* RegInfoUser_FindStructureByName(const char* name)
{
    return name != nullptr ? FindTopLevel(eRegInfoStructure, name) : nullptr;
}

RegNode* RegInfoUser_FindEnumerationByName(const char* name)
{
    return name != nullptr ? FindTopLevel(eRegInfoEnumeration, name) : nullptr;
}

RegNode* RegInfoUser_FindRegisterByOffset(RegNode* structure, int32_t bitOffset)
{
    // Offsets are in bits and must match exactly: the register at byte offset 0x10 is found with
    // 128.
    return FindRegister(structure, [bitOffset](RegNode* reg) { return reg->m_poItem->iOffset == bitOffset; });
}

RegNode* RegInfoUser_FindRegisterByName(RegNode* structure, const char* name)
{
    if (name == nullptr)
        return nullptr;
    return FindRegister(structure, [name](RegNode* reg) { return TOOL_stricmp(reg->m_poItem->pszName, name) == 0; });
}

RegNode* RegInfoUser_FindFieldByName(RegNode* reg, const char* name)
{
    if (reg == nullptr || name == nullptr)
        return nullptr;
    for (RegNode* field = reg->m_poChild; field != nullptr; field = field->m_poSibling)
        if (TOOL_stricmp(field->m_poItem->pszName, name) == 0)
            return field;
    return nullptr;
}

const char* RegInfoUser_FindRegisterName(RegNode* structure, int32_t bitOffset)
{
    // An offset without a register gives null, as RegInfoClient_GetName passes null through.
    return RegInfoClient_GetName(RegInfoUser_FindRegisterByOffset(structure, bitOffset));
}

RegNode* RegInfoUser_FindEnumerationValue(RegNode* enumeration, int32_t value)
{
    if (enumeration == nullptr)
        return nullptr;
    // An enumerator keeps its value in iOffset. The kind check ends the search at once when the
    // node passed in holds registers or fields.
    for (RegNode* node = enumeration->m_poChild; node != nullptr && node->m_poItem->iOpcode == eRegInfoEnumerator;
         node = node->m_poSibling)
        if (node->m_poItem->iOffset == value)
            return node;
    return nullptr;
}

RegNode* RegInfoUser_FindUsingValue(RegNode* reference, int32_t value)
{
    if (reference == nullptr)
        return nullptr;
    // A reference row carries the name of its enumeration, which is searched for anew on each
    // call. An unknown name gives null, which the value look-up accepts.
    return RegInfoUser_FindEnumerationValue(RegInfoUser_FindEnumerationByName(reference->m_poItem->pszName), value);
}

RegNode* RegInfoUser_FindFieldValue(RegNode* field, int32_t value)
{
    if (field == nullptr)
        return nullptr;
    for (RegNode* node = field->m_poChild; node != nullptr; node = node->m_poSibling)
    {
        // A field may mix references and its own enumerators; they are tried in table order, and a
        // reference without the value does not end the search.
        if (node->m_poItem->iOpcode == eRegInfoEnumReference)
        {
            RegNode* found = RegInfoUser_FindUsingValue(node, value);
            if (found != nullptr)
                return found;
        }
        else if (node->m_poItem->iOpcode == eRegInfoEnumerator)
        {
            if (node->m_poItem->iOffset == value)
                return node;
        }
        else
        {
            return nullptr;
        }
    }
    return nullptr;
}

uint32_t RegInfoUser_GetFieldBits(RegNode* field, uint32_t registerValue)
{
    if (field == nullptr)
        return 0;
    const uint32_t shift = ShiftOf(field);
    // With offset 4 and size 4, the register value 0xAB gives 0xA.
    return shift < 32 ? (registerValue >> shift) & MaskOf(field) : 0;
}

uint32_t RegInfoUser_SetFieldBits(RegNode* field, uint32_t registerValue, uint32_t fieldValue)
{
    if (field == nullptr)
        return registerValue;
    const uint32_t shift = ShiftOf(field);
    if (shift >= 32)
        return registerValue;
    const uint32_t mask = MaskOf(field);
    // Bits of fieldValue beyond the field's size are dropped so they cannot spill into
    // neighbouring fields. With offset 4 and size 8, putting 0x1FF into 0x1234 clears it to 0x1004
    // and gives 0x1FF4.
    return (registerValue & ~(mask << shift)) | ((fieldValue & mask) << shift);
}

int RegInfoUser_EnumRegisterList(RegNode* structure, const char* pattern, RegInfoCallback callback, uint32_t userData)
{
    if (structure == nullptr || callback == nullptr || structure->m_poItem->iOpcode != eRegInfoStructure)
        return 1;
    // A callback stops the walk by returning 0. The result is 1 in that case too, as it is for bad
    // arguments, so it tells the caller nothing. A null pattern matches no register.
    for (RegNode* reg = structure->m_poChild; reg != nullptr; reg = reg->m_poSibling)
        if (reg->m_poItem->iOpcode == eRegInfoRegister && TOOL_striwild(reg->m_poItem->pszName, pattern) &&
            callback(reg, userData) == 0)
            break;
    return 1;
}

int RegInfoUser_PrintRegisterList(RegNode* structure, const char* pattern, uint32_t value)
{
    // The one value is printed for every matching register; the header printer returns 1, so the
    // walk runs to the end.
    return RegInfoUser_EnumRegisterList(structure, pattern, RegInfoUser_PrintRegisterHeader, value);
}

int RegInfoUser_PrintRegisterHeader(RegNode* reg, uint32_t value)
{
    if (reg == nullptr)
        return 1;
    const RegInfoItem& item = *reg->m_poItem;
    DebugPrint(" 0x%04lX  ", static_cast<unsigned long>(item.iOffset / 8));
    DebugPrint("%s", item.pszName);
    // Pads the name to 21 columns: a name of 15 characters gets 6 spaces.
    DebugPrint("%*s", 21 - static_cast<int>(TOOL_strlen(item.pszName)), "");
    DebugPrint("  0x%08lX", static_cast<unsigned long>(value));
    if (HasText(item.pszDescription))
        DebugPrint("  %.39s", item.pszDescription);
    DebugPrint("\n");
    return 1;
}

int RegInfoUser_PrintRegisterHeaderIndexed(RegNode* reg, uint32_t value, uint32_t /*index*/)
{
    return RegInfoUser_PrintRegisterHeader(reg, value);
}

int RegInfoUser_PrintRegister(RegNode* reg, uint32_t value)
{
    if (reg == nullptr)
        return 1;
    RegInfoUser_PrintRegisterHeader(reg, value);
    DebugPrint(" -----------------------------------------\n");
    if (reg->m_poChild == nullptr)
    {
        DebugPrint(" register has no fields defined.\n");
        return 1;
    }
    // The field printer expects the bits already shifted down to bit 0, not the whole register
    // value.
    for (RegNode* field = reg->m_poChild; field != nullptr; field = field->m_poSibling)
        RegInfoUser_PrintRegisterField(field, RegInfoUser_GetFieldBits(field, value));
    return 1;
}

int RegInfoUser_PrintRegisterIndexed(RegNode* reg, uint32_t value, uint32_t /*index*/)
{
    return RegInfoUser_PrintRegister(reg, value);
}

int RegInfoUser_PrintRegisterField(RegNode* field, uint32_t fieldValue)
{
    if (field == nullptr)
        return 1;
    const RegInfoItem& item = *field->m_poItem;
    DebugPrint(" ");
    // Offset 8 and size 4 print as "11:8"; a single bit shows its offset alone.
    if (item.iSize == 1)
        DebugPrint("  :%-2ld", static_cast<long>(item.iOffset));
    else
        DebugPrint("%2ld:%-2ld", static_cast<long>(item.iOffset + item.iSize - 1), static_cast<long>(item.iOffset));
    DebugPrint("  %-22s", item.pszName);
    DebugPrint("  0x%-8lX", static_cast<unsigned long>(fieldValue));
    // The signed cast lets a 32-bit field of 0xFFFFFFFF match an enumerator of -1. A value's name
    // takes the place of the field's description.
    RegNode* named = RegInfoUser_FindFieldValue(field, static_cast<int32_t>(fieldValue));
    if (named != nullptr)
        DebugPrint("  (%s)", named->m_poItem->pszName);
    else if (HasText(item.pszDescription))
        DebugPrint("  %.39s", item.pszDescription);
    DebugPrint("\n");
    return 1;
}

int RegInfoUser_PrintUnknownRegister(uint32_t byteOffset, uint32_t value)
{
    // Takes bytes, unlike the bit offsets in the tree, and prints the offset again where a name
    // would stand.
    DebugPrint(" 0x%04lX  0x%04lX                 0x%08lX  Unknown Register\n", static_cast<unsigned long>(byteOffset),
               static_cast<unsigned long>(byteOffset), static_cast<unsigned long>(value));
    return 1;
}
