// The register-information database of the Kv5 chip: a table of rows compiled
// into the tool (structures, their registers, the registers' bit fields, the
// enumeration references of fields, and the enumerations with their
// enumerators), a tree built over the rows, and look-ups by name, offset and
// value, field extraction and insertion, and register print-outs through the
// debug print channel.
//
//   RegInfoClient_Init();
//   RegNode* kv5 = RegInfoUser_FindStructureByName("KV5");
//   RegNode* reg = RegInfoUser_FindRegisterByOffset(kv5, 0x26FC * 8);   // bit offset
//   RegInfoUser_PrintRegister(reg, value);
//   RegInfoClient_Cleanup();
//
// The rows come from a data file beside the tool, turned into code by the
// build. Structures are "PCI" (configuration space) and "KV5" (the register
// window, registers at byte offset x 8).
//
// Not thread-safe: the tree is process-wide and built, used and cleaned up by
// the tool's single thread.
#pragma once

#include <cstdint>

enum RegInfoOpcode : int32_t
{
    eRegInfoEnd = 0,
    eRegInfoStructure = 1,
    eRegInfoRegister = 2,
    eRegInfoField = 3,
    eRegInfoEnumerator = 4,
    eRegInfoEnumeration = 5,
    eRegInfoEnumReference = 6,
};

// One row, 32 bytes.
struct RegInfoItem
{
    int32_t iOpcode;
    // Register: bit offset in its structure; field: lowest bit; enumerator: value.
    int32_t iOffset;
    // Structure 65536; register and field: width in bits.
    int32_t iSize;
    int32_t iReserved;
    const char* pszName;
    // "-" when there is none; enumerators have "".
    const char* pszDescription;
};
static_assert(sizeof(RegInfoItem) == 32, "RegInfoItem layout");

extern const RegInfoItem g_aoRegInfoBinary[];
// Rows of g_aoRegInfoBinary, the end row included.
extern const uint32_t g_uiRegInfoBinaryRowCount;

struct RegNode
{
    RegNode() : m_poItem(nullptr), m_poNext(nullptr), m_poParent(nullptr), m_poChild(nullptr), m_poSibling(nullptr) {}
    explicit RegNode(const RegInfoItem* item)
        : m_poItem(item), m_poNext(nullptr), m_poParent(nullptr), m_poChild(nullptr), m_poSibling(nullptr)
    {
    }
    RegNode(const RegNode& other) = default;
    RegNode& operator=(const RegNode& other) = default;

    const RegInfoItem* m_poItem;
    RegNode* m_poNext; // row order
    RegNode* m_poParent;
    RegNode* m_poChild;
    RegNode* m_poSibling;
};

// Owner of every node, in row order.
class RegList
{
public:
    RegList() : m_poBegin(nullptr), m_poTail(nullptr) {}
    ~RegList();
    // A new copy of node appended in row order.
    RegNode* AddItem(const RegNode& node);
    RegNode* Begin() const { return m_poBegin; }

    RegList(const RegList&) = delete;
    RegList& operator=(const RegList&) = delete;

private:
    RegNode* m_poBegin;
    RegNode* m_poTail;
};

extern RegList* g_poRegTree;
extern const uint32_t g_adwBitMask[32];

const RegInfoItem* RegInfoBinary_GetDatabaseRoot();
uint32_t RegInfoBinary_GetDatabaseRootSize();

void RegInfoClient_Init();
void RegInfoClient_Cleanup();
RegNode* RegInfoClient_GetRoot();
RegNode* RegInfoClient_GetNext(RegNode* node);
RegNode* RegInfoClient_GetSibling(RegNode* node);
RegNode* RegInfoClient_GetParent(RegNode* node);
RegNode* RegInfoClient_GetChild(RegNode* node);
const char* RegInfoClient_GetName(RegNode* node);
const char* RegInfoClient_GetDescription(RegNode* node);
int32_t RegInfoClient_GetOpcode(RegNode* node);
int32_t RegInfoClient_GetOffset(RegNode* node);
int32_t RegInfoClient_GetSize(RegNode* node);

RegNode* RegInfoUser_FindStructureRoot();
RegNode* RegInfoUser_FindStructureByName(const char* name);
RegNode* RegInfoUser_FindEnumerationByName(const char* name);
RegNode* RegInfoUser_FindRegisterByOffset(RegNode* structure, int32_t bitOffset);
RegNode* RegInfoUser_FindRegisterByName(RegNode* structure, const char* name);
RegNode* RegInfoUser_FindFieldByName(RegNode* reg, const char* name);
const char* RegInfoUser_FindRegisterName(RegNode* structure, int32_t bitOffset);
RegNode* RegInfoUser_FindEnumerationValue(RegNode* enumeration, int32_t value);
RegNode* RegInfoUser_FindUsingValue(RegNode* reference, int32_t value);
RegNode* RegInfoUser_FindFieldValue(RegNode* field, int32_t value);

uint32_t RegInfoUser_GetFieldBits(RegNode* field, uint32_t registerValue);
uint32_t RegInfoUser_SetFieldBits(RegNode* field, uint32_t registerValue, uint32_t fieldValue);

typedef int (*RegInfoCallback)(RegNode* reg, uint32_t userData);
int RegInfoUser_EnumRegisterList(RegNode* structure, const char* pattern, RegInfoCallback callback, uint32_t userData);
int RegInfoUser_PrintRegisterList(RegNode* structure, const char* pattern, uint32_t value);
int RegInfoUser_PrintRegisterHeader(RegNode* reg, uint32_t value);
int RegInfoUser_PrintRegisterHeaderIndexed(RegNode* reg, uint32_t value, uint32_t index);
int RegInfoUser_PrintRegister(RegNode* reg, uint32_t value);
int RegInfoUser_PrintRegisterIndexed(RegNode* reg, uint32_t value, uint32_t index);
int RegInfoUser_PrintRegisterField(RegNode* field, uint32_t fieldValue);
int RegInfoUser_PrintUnknownRegister(uint32_t byteOffset, uint32_t value);

int TOOL_stricmp(const char* a, const char* b);
const char* TOOL_strchr(const char* s, int ch);
int TOOL_striwild(const char* name, const char* pattern);
int TOOL_toupper(int ch);
char* TOOL_strupr(char* s);
uint32_t TOOL_strlen(const char* s);
char* TOOL_strcpy(char* destination, const char* source);
void* TOOL_memcpy(void* destination, const void* source, uint32_t count);
char* TOOL_strcat(char* destination, const char* source);
