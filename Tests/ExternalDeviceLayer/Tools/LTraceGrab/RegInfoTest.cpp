// The register-information database: the generated table's shape, the tree
// over it, the look-ups, field bits, wildcard names and the print-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DebugPrint.h"
#include "RegInfo.h"

namespace
{
// Builds the register tree anew for each test and takes it down afterwards, so node pointers must
// not be kept from one test to the next.
struct RegInfoTest : testing::Test
{
    void SetUp() override
    {
        // Whatever the build prints is caught here, so that TreeHoldsEveryRow can demand that it
        // printed nothing.
        testing::internal::CaptureStdout();
        RegInfoClient_Init();
        m_oInitOutput = testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        RegInfoClient_Cleanup();
        // Puts the default print handler back, so a handler left in place by one test can't reach
        // the next.
        g_poHandler = &g_oDebugDefault;
    }

    // What the print calls write.
    template <class Print> std::string Printed(Print print)
    {
        // The buffer starts as all zeros, and the result is the text up to the first zero byte.
        // The handler that was active before is put back, so calls to Printed can follow one
        // another.
        std::vector<char> text(4096);
        DebugHandler* previous = DebugOpenMemory(text.data(), text.size());
        print();
        DebugClose(previous);
        return text.data();
    }

    std::string m_oInitOutput;
};

// Counts a node, its later siblings and everything below them; null gives 0. Siblings are walked
// in the loop and only children recurse, so the call depth follows the depth of the tree and not
// the number of registers.
int CountReachable(RegNode* node)
{
    int count = 0;
    for (; node != nullptr; node = node->m_poSibling)
        count += 1 + CountReachable(node->m_poChild);
    return count;
}

TEST_F(RegInfoTest, TableShape)
{
    const RegInfoItem* rows = RegInfoBinary_GetDatabaseRoot();
    const uint32_t count = RegInfoBinary_GetDatabaseRootSize();
    // Has to hold before rows[count - 1] is read below. The count includes the end row.
    ASSERT_GT(count, 2u);
    EXPECT_EQ(eRegInfoEnd, rows[count - 1].iOpcode);
    EXPECT_EQ(eRegInfoStructure, rows[0].iOpcode);
    EXPECT_STREQ("PCI", rows[0].pszName);

    std::vector<std::string> structures;
    // Bit offsets already seen, kept by structure: the same offset may occur in both PCI and KV5,
    // but not twice within one of them.
    std::map<std::string, std::set<int32_t>> offsets;
    std::set<std::string> enumerations, references;
    std::string structure;
    // Kind of the row before. It starts with the end opcode, which no rule below accepts, so a
    // field as the very first row would fail.
    int32_t previous = eRegInfoEnd;
    bool enumerationsBegun = false;
    // Stops before the end row, which has rules of its own.
    for (uint32_t i = 0; i + 1 < count; ++i)
    {
        SCOPED_TRACE(i);
        const RegInfoItem& row = rows[i];
        ASSERT_NE(eRegInfoEnd, row.iOpcode);
        ASSERT_NE(nullptr, row.pszName);
        ASSERT_NE(nullptr, row.pszDescription);
        EXPECT_NE('\0', row.pszName[0]);
        EXPECT_EQ(0, row.iReserved);
        switch (row.iOpcode)
        {
        case eRegInfoStructure:
            // Structures come before all enumerations. A structure row also opens the section that
            // the registers after it belong to.
            EXPECT_FALSE(enumerationsBegun);
            EXPECT_EQ(65536, row.iSize);
            structure = row.pszName;
            structures.push_back(structure);
            break;
        case eRegInfoRegister:
            EXPECT_TRUE(row.iSize == 32 || row.iSize == 8);
            // Offsets are counted in bits, also for registers. They must fall on whole bytes, and
            // the byte offset must stay within the 65536 bytes of the structure.
            EXPECT_EQ(0, row.iOffset % 8);
            EXPECT_LT(row.iOffset / 8, 65536);
            EXPECT_TRUE(offsets[structure].insert(row.iOffset).second) << row.pszName;
            break;
        case eRegInfoField:
            // A row has no link to its owner; only its position tells. A field must therefore
            // follow its register, an earlier field or that field's enumeration reference.
            EXPECT_TRUE(previous == eRegInfoRegister || previous == eRegInfoField || previous == eRegInfoEnumReference);
            EXPECT_GE(row.iSize, 1);
            // The field must end within 32 bits: offset 31 with size 1 just fits, offset 31 with
            // size 2 would not.
            EXPECT_LE(row.iOffset + row.iSize, 32) << row.pszName;
            break;
        case eRegInfoEnumReference:
            EXPECT_TRUE(previous == eRegInfoField || previous == eRegInfoEnumReference);
            references.insert(row.pszName);
            break;
        case eRegInfoEnumeration:
            enumerationsBegun = true;
            EXPECT_TRUE(enumerations.insert(row.pszName).second);
            // Enumeration names are plain decimal numbers. A leading zero would fail, as "07"
            // comes back as "7", and a name that is no number makes stoi throw.
            EXPECT_EQ(std::to_string(std::stoi(row.pszName)), row.pszName);
            break;
        case eRegInfoEnumerator:
            EXPECT_TRUE(enumerationsBegun);
            EXPECT_STREQ("", row.pszDescription);
            break;
        default:
            ADD_FAILURE() << "opcode " << row.iOpcode;
        }
        previous = row.iOpcode;
    }
    EXPECT_EQ((std::vector<std::string>{"PCI", "KV5"}), structures);
    // Equal sets rule out both errors: a field that refers to a missing enumeration, and an
    // enumeration that no field uses.
    EXPECT_EQ(enumerations, references);
}

TEST_F(RegInfoTest, TreeHoldsEveryRow)
{
    EXPECT_EQ("", m_oInitOutput);
    const RegInfoItem* rows = RegInfoBinary_GetDatabaseRoot();
    const uint32_t count = RegInfoBinary_GetDatabaseRootSize();
    // Structures and enumerations are the rows without a parent, so their number must equal the
    // length of the sibling chain that starts at the root.
    int topLevel = 0;
    for (uint32_t i = 0; i + 1 < count; ++i)
        if (rows[i].iOpcode == eRegInfoStructure || rows[i].iOpcode == eRegInfoEnumeration)
            ++topLevel;

    RegNode* root = RegInfoUser_FindStructureRoot();
    ASSERT_EQ(RegInfoClient_GetRoot(), root);
    int chained = 0;
    for (RegNode* node = root; node != nullptr; node = RegInfoClient_GetSibling(node))
    {
        ++chained;
        EXPECT_EQ(nullptr, RegInfoClient_GetParent(node));
    }
    EXPECT_EQ(topLevel, chained);
    // No row left out: every row but the end row is reached through the links.
    EXPECT_EQ(static_cast<int>(count - 1), CountReachable(root));

    // Each child points to its parent.
    for (RegNode* node = root; node != nullptr; node = RegInfoClient_GetNext(node))
        for (RegNode* child = RegInfoClient_GetChild(node); child != nullptr; child = RegInfoClient_GetSibling(child))
            EXPECT_EQ(node, RegInfoClient_GetParent(child));
}

TEST_F(RegInfoTest, CleanupThenInitGivesAnEqualTree)
{
    // Node addresses may differ after a new build, so the tree is described without them: each
    // node gets its position in the GetNext walk, and its links are written as such positions,
    // with -1 for null. The items can be compared as pointers because they lie in the fixed table.
    auto shape = []
    {
        std::vector<const RegInfoItem*> items;
        std::map<const RegNode*, int> index;
        int n = 0;
        for (RegNode* node = RegInfoClient_GetRoot(); node != nullptr; node = RegInfoClient_GetNext(node))
        {
            index[node] = n++;
            items.push_back(node->m_poItem);
        }
        std::vector<std::vector<int>> links;
        auto at = [&](const RegNode* node) { return node != nullptr ? index.at(node) : -1; };
        // A second walk is needed because a link may lead to a node that comes later, which has
        // its number only after the first walk. A link to a node outside the walk makes index.at
        // throw.
        for (RegNode* node = RegInfoClient_GetRoot(); node != nullptr; node = RegInfoClient_GetNext(node))
            links.push_back({at(node->m_poParent), at(node->m_poChild), at(node->m_poSibling)});
        return std::make_pair(items, links);
    };
    const auto first = shape();
    RegInfoClient_Cleanup();
    // After a cleanup the root must be null and not a stale pointer. TearDown calls the cleanup
    // once more, on the newly built tree.
    EXPECT_EQ(nullptr, g_poRegTree);
    EXPECT_EQ(nullptr, RegInfoClient_GetRoot());
    RegInfoClient_Init();
    EXPECT_EQ(first, shape());
}

TEST_F(RegInfoTest, LookUps)
{
    RegNode* kv5 = RegInfoUser_FindStructureByName("kv5");
    ASSERT_NE(nullptr, kv5);
    EXPECT_EQ(kv5, RegInfoUser_FindStructureByName("KV5"));
    EXPECT_STREQ("KV5", RegInfoClient_GetName(kv5));
    RegNode* pci = RegInfoUser_FindStructureByName("Pci");
    ASSERT_NE(nullptr, pci);
    // Enumerations stand on the same level as structures and have numbers for names, so a name
    // like "1" must not be taken for a structure.
    EXPECT_EQ(nullptr, RegInfoUser_FindStructureByName("1"));
    EXPECT_EQ(nullptr, RegInfoUser_FindStructureByName("KV6"));

    struct SRow
    {
        const char* m_szName;
        RegNode* m_poStructure;
        // In bytes, as registers are usually written. The look-ups count in bits, hence the factor
        // 8 below: 0x26FC becomes 0x137E0.
        int32_t m_iByteOffset;
        const char* m_szRegister; // null: none there
    };
    const SRow rows[] = {
        {"chip initialised flag", kv5, 0x26FC, "SYS_ECO"},
        {"interrupt clear", kv5, 0x075C, "GEN_SOFTICLEAR"},
        {"host block 1", kv5, 0x6804, "HST1_SRF00ADDR"},
        {"configuration space", pci, 0x2C, "SUBSYSTEM_VENDOR_ID"},
        {"PCIe link", pci, 0x70, "LINK_STATUS"},
        {"offset between registers", kv5, 0x26FE, nullptr},
        {"any structure, in order", nullptr, 0x0000, "VENDOR_ID"},
        {"any structure, only in KV5", nullptr, 0x26FC, "SYS_ECO"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // A look-up hits only the exact start of a register: 0x26FE lies inside the 32 bits of
        // SYS_ECO and still gives null. Without a structure the first match in table order is
        // taken.
        RegNode* reg = RegInfoUser_FindRegisterByOffset(row.m_poStructure, row.m_iByteOffset * 8);
        if (row.m_szRegister == nullptr)
        {
            EXPECT_EQ(nullptr, reg);
            EXPECT_EQ(nullptr, RegInfoUser_FindRegisterName(row.m_poStructure, row.m_iByteOffset * 8));
            continue;
        }
        ASSERT_NE(nullptr, reg);
        EXPECT_STREQ(row.m_szRegister, RegInfoClient_GetName(reg));
        EXPECT_EQ(eRegInfoRegister, RegInfoClient_GetOpcode(reg));
        EXPECT_EQ(row.m_iByteOffset * 8, RegInfoClient_GetOffset(reg));
        // Name and offset must lead to the very same node, not just to one with an equal name.
        EXPECT_EQ(reg, RegInfoUser_FindRegisterByName(row.m_poStructure, row.m_szRegister));
        EXPECT_STREQ(row.m_szRegister, RegInfoUser_FindRegisterName(row.m_poStructure, row.m_iByteOffset * 8));
    }

    RegNode* addr = RegInfoUser_FindRegisterByName(kv5, "hst0_srf00addr");
    ASSERT_NE(nullptr, addr);
    RegNode* srfloc = RegInfoUser_FindFieldByName(addr, "SRFLOC");
    ASSERT_NE(nullptr, srfloc);
    // Offset and size of a field are in bits: 28 and 3 stand for bits 30 to 28 of the register.
    EXPECT_EQ(28, RegInfoClient_GetOffset(srfloc));
    EXPECT_EQ(3, RegInfoClient_GetSize(srfloc));
    // A field node is not a structure.
    EXPECT_EQ(nullptr, RegInfoUser_FindRegisterByOffset(srfloc, 0));
    EXPECT_EQ(nullptr, RegInfoUser_FindFieldByName(nullptr, "srfloc"));

    // Named values: through the field's enumeration reference.
    RegNode* local = RegInfoUser_FindFieldValue(srfloc, 2);
    ASSERT_NE(nullptr, local);
    EXPECT_STREQ("LOCAL", RegInfoClient_GetName(local));
    // The value 3 fits into the three bits but has no name, so null is a normal answer that
    // callers have to expect.
    EXPECT_EQ(nullptr, RegInfoUser_FindFieldValue(srfloc, 3));
    RegNode* reference = RegInfoClient_GetChild(srfloc);
    ASSERT_NE(nullptr, reference);
    EXPECT_EQ(eRegInfoEnumReference, RegInfoClient_GetOpcode(reference));
    EXPECT_EQ(local, RegInfoUser_FindUsingValue(reference, 2));
    // The field's child holds only the name of the enumeration. This look-up by name is the step
    // that leads from the reference to the named values.
    RegNode* enumeration = RegInfoUser_FindEnumerationByName(RegInfoClient_GetName(reference));
    ASSERT_NE(nullptr, enumeration);
    EXPECT_EQ(local, RegInfoUser_FindEnumerationValue(enumeration, 2));
    EXPECT_EQ(nullptr, RegInfoUser_FindEnumerationValue(enumeration, 4));
}

TEST_F(RegInfoTest, FieldBits)
{
    struct SRow
    {
        const char* m_szName;
        int32_t m_iOffset;
        int32_t m_iSize;
        uint32_t m_uiRegister;
        uint32_t m_uiGet;
        uint32_t m_uiSetValue;
        uint32_t m_uiSet;
    };
    // In the first row the field covers bits 6 to 4, mask 0x70, and clearing it turns 0xFFFFFFFF
    // into 0xFFFFFF8F. In the second, 0xFF is cut to 7 and gives 0x70, so neighbouring bits stay
    // untouched. The 32-bit field is the edge case, since shifting a 32-bit value by 32 is
    // undefined in C++.
    const SRow rows[] = {
        {"3 bits at 4", 4, 3, 0xFFFFFFFF, 7, 0, 0xFFFFFF8F},
        {"field value wider than the field", 4, 3, 0x00000000, 0, 0xFF, 0x00000070},
        {"one bit at 31", 31, 1, 0x80000000, 1, 0, 0x00000000},
        {"whole register", 0, 32, 0x12345678, 0x12345678, 0xCAFEF00D, 0xCAFEF00D},
        {"28 bits at 0", 0, 28, 0xA0000123, 0x0000123, 0x0ABCDEF, 0xA0ABCDEF},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // The node is built by hand and refers to this local item, so the item must outlive it.
        // The bit functions need no tree around the node.
        const RegInfoItem item = {eRegInfoField, row.m_iOffset, row.m_iSize, 0, "f", "-"};
        RegNode field(&item);
        EXPECT_EQ(row.m_uiGet, RegInfoUser_GetFieldBits(&field, row.m_uiRegister));
        EXPECT_EQ(row.m_uiSet, RegInfoUser_SetFieldBits(&field, row.m_uiRegister, row.m_uiSetValue));
    }
}

TEST_F(RegInfoTest, WildcardNames)
{
    struct SRow
    {
        const char* m_szName;
        const char* m_szPattern;
        int m_iMatch;
    };
    // The pattern must cover the whole name, in any case of letters. The first row holds a special
    // result: "*A" matches "BA" but not "AA". An ordinary wildcard matcher would accept both, so
    // putting one in its place changes the outcome.
    const SRow rows[] = {
        {"AA", "*A", 0},           {"BA", "*A", 1},          {"SYS_ECO", "sys_eco", 1}, {"SYS_ECO", "SYS_*", 1},
        {"SYS_ECO", "*", 1},       {"SYS_ECO", "S?S_ECO", 1}, {"SYS_ECO", "SYS", 0},    {"SYS", "SYS_ECO", 0},
        {"GEN_MISCICLEAR", "GEN_*CLEAR", 1}, {"GEN_MISCICLEAR", "*MISC*", 1}, {"", "", 1}, {"", "*", 1},
        {"A", "", 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(std::string(row.m_szName) + " ~ " + row.m_szPattern);
        EXPECT_EQ(row.m_iMatch, TOOL_striwild(row.m_szName, row.m_szPattern));
    }
    // Null never matches, not even against "*", whereas an empty name does.
    EXPECT_EQ(0, TOOL_striwild(nullptr, "*"));
    EXPECT_EQ(0, TOOL_striwild("A", nullptr));
}

TEST_F(RegInfoTest, StringFunctions)
{
    EXPECT_EQ(0, TOOL_stricmp("Kv5", "KV5"));
    EXPECT_LT(TOOL_stricmp("a", "b"), 0);
    EXPECT_GT(TOOL_stricmp("KV5", "KV"), 0);
    const char text[] = "SYS_ECO";
    EXPECT_EQ(text + 3, TOOL_strchr(text, '_'));
    // Searching for 0 finds the terminator, at index 7 behind the seven letters, as the C function
    // does.
    EXPECT_EQ(text + 7, TOOL_strchr(text, 0));
    EXPECT_EQ(nullptr, TOOL_strchr(text, 'x'));
    char buffer[32];
    TOOL_strcpy(buffer, "gen_");
    TOOL_strcat(buffer, "misc");
    // Works in place and returns the buffer, so the length check below sees the same text.
    EXPECT_STREQ("GEN_MISC", TOOL_strupr(buffer));
    EXPECT_EQ(8u, TOOL_strlen(buffer));
    EXPECT_EQ('Z', TOOL_toupper('z'));
    EXPECT_EQ('_', TOOL_toupper('_'));
    char copy[4] = {};
    TOOL_memcpy(copy, "abc", 3);
    EXPECT_STREQ("abc", copy);
}

TEST_F(RegInfoTest, PrintOuts)
{
    RegNode* kv5 = RegInfoUser_FindStructureByName("KV5");
    RegNode* addr = RegInfoUser_FindRegisterByName(kv5, "HST0_SRF00ADDR");
    RegNode* eco = RegInfoUser_FindRegisterByName(kv5, "SYS_ECO");
    ASSERT_NE(nullptr, addr);
    ASSERT_NE(nullptr, eco);

    // The value is chosen to fill all three fields: the top digit A is binary 1010, which gives
    // bit 31 as 1 and bits 30 to 28 as 2, and the low 28 bits are 0x123.
    const std::string addrHeader = " 0x0004  HST0_SRF00ADDR         0xA0000123  -\n";
    // srfbase 27:0, srfloc 30:28 named by its enumeration, srfbigendian 31.
    const std::string addrFields = " 27:0   srfbase                 0x123       -\n"
                                   " 30:28  srfloc                  0x2         (LOCAL)\n"
                                   "   :31  srfbigendian            0x1         -\n";
    EXPECT_EQ(addrHeader, Printed([&] { RegInfoUser_PrintRegisterHeader(addr, 0xA0000123); }));
    EXPECT_EQ(addrHeader + " -----------------------------------------\n" + addrFields,
              Printed([&] { RegInfoUser_PrintRegister(addr, 0xA0000123); }));
    // The indexed form is given index 5 here and must print the same text as the plain one.
    EXPECT_EQ(Printed([&] { RegInfoUser_PrintRegister(addr, 0xA0000123); }),
              Printed([&] { RegInfoUser_PrintRegisterIndexed(addr, 0xA0000123, 5); }));
    EXPECT_EQ(addrHeader, Printed([&] { RegInfoUser_PrintRegisterHeaderIndexed(addr, 0xA0000123, 5); }));

    EXPECT_EQ(" 0x26FC  SYS_ECO                0x80000000  -\n"
              " -----------------------------------------\n"
              " register has no fields defined.\n",
              Printed([&] { RegInfoUser_PrintRegister(eco, 0x80000000); }));
    // An unknown register has no name, so its offset is printed a second time in the name column.
    EXPECT_EQ(" 0x0123  0x0123                 0x0000BEEF  Unknown Register\n",
              Printed([&] { RegInfoUser_PrintUnknownRegister(0x123, 0xBEEF); }));

    // Null nodes print nothing and still give 1.
    EXPECT_EQ("", Printed([&] { EXPECT_EQ(1, RegInfoUser_PrintRegister(nullptr, 0)); }));
    EXPECT_EQ("", Printed([&] { EXPECT_EQ(1, RegInfoUser_PrintRegisterField(nullptr, 0)); }));
}

TEST_F(RegInfoTest, RegisterLists)
{
    RegNode* kv5 = RegInfoUser_FindStructureByName("KV5");
    // The user data is a u32: the matches go to a function-scope list.
    static std::vector<std::string> s_oNames;
    // The list is static and keeps its content when the test is run again in the same process.
    s_oNames.clear();
    // The callback is a plain function pointer, so the lambda may not capture anything; it can
    // reach the list only because that is static. Returning 1 goes on to the next match.
    RegInfoUser_EnumRegisterList(
        kv5, "GEN_*ICLEAR",
        [](RegNode* reg, uint32_t) -> int
        {
            s_oNames.push_back(RegInfoClient_GetName(reg));
            return 1;
        },
        0);
    // The loop below would pass without checking anything if the list were empty.
    ASSERT_FALSE(s_oNames.empty());
    for (const std::string& name : s_oNames)
        EXPECT_EQ(1, TOOL_striwild(name.c_str(), "GEN_*ICLEAR")) << name;
    EXPECT_NE(s_oNames.end(), std::find(s_oNames.begin(), s_oNames.end(), "GEN_MISCICLEAR"));

    // A callback result of 0 ends the walk.
    s_oNames.clear();
    RegInfoUser_EnumRegisterList(
        kv5, "*",
        [](RegNode* reg, uint32_t) -> int
        {
            s_oNames.push_back(RegInfoClient_GetName(reg));
            return 0;
        },
        0);
    // The pattern "*" fits every register, so a single entry shows that the walk ended with the
    // first callback.
    EXPECT_EQ(1u, s_oNames.size());

    // The last argument is the value shown for the register, here 1.
    const std::string list = Printed([&] { RegInfoUser_PrintRegisterList(kv5, "SYS_ECO", 0x1); });
    EXPECT_EQ(" 0x26FC  SYS_ECO                0x00000001  -\n", list);
    // Only structures have register lists.
    s_oNames.clear();
    RegInfoUser_EnumRegisterList(RegInfoUser_FindRegisterByName(kv5, "SYS_ECO"), "*",
                                 [](RegNode*, uint32_t) -> int
                                 {
                                     // Leaves a mark if the callback is called at all, which must
                                     // not happen for a register node.
                                     s_oNames.push_back("x");
                                     return 1;
                                 },
                                 0);
    EXPECT_TRUE(s_oNames.empty());
}
} // namespace
