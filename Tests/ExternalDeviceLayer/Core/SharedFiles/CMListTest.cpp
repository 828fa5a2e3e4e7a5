// Doubly linked lists over node blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "CMList.h"
#include "CMString.h"
#include "MFCTypesTestSupport.h"

namespace
{

// Checks CMList by comparing the text its nodes spell out with the order expected after each
// change. Walk follows the links from the head and WalkBack those from the tail, so a removal that
// repairs only one direction is noticed. Block usage is counted through CCountingAllocator, which
// outlives the lists so that their final release is seen too. Further tests cover bad positions, a
// block size of 0 and iteration from the tail.
typedef CMList<char> CCharList;

std::string Walk(const CCharList& l)
{
    std::string oText;
    CCharList& m = const_cast<CCharList&>(l);
    // GetNext returns the element at p and then moves p on, so the loop needs no step of its own.
    for (SMPosition* p = m.GetHeadPosition(); p != nullptr;)
        oText += m.GetNext(p);
    return oText;
}

// The same walk from the tail through the previous links.
std::string WalkBack(const CCharList& l)
{
    std::string oText;
    CCharList& m = const_cast<CCharList&>(l);
    // GetTail on an empty list raises a report, so the empty case has to leave first.
    if (m.GetCount() == 0)
        return oText;
    // Finds the tail node by stepping back from its data by the offset of m_data. This works only
    // because GetTail returns a reference to the element inside the node, not to a copy.
    const CCharList::CMNode* pNode = reinterpret_cast<const CCharList::CMNode*>(
        reinterpret_cast<const char*>(&m.GetTail()) - offsetof(CCharList::CMNode, m_data));
    for (; pNode != nullptr; pNode = pNode->m_pPrev)
        oText += pNode->m_data;
    return oText;
}

TEST(CMListTest, AddTailAndRemoveAtRelinkBothWays)
{
    CCountingAllocator oHook;
    {
        CCharList l(10);
        EXPECT_EQ(0, oHook.m_iAllocs);
        SMPosition* pA = l.AddTail('a');
        SMPosition* pB = l.AddTail('b');
        SMPosition* pC = l.AddTail('c');
        EXPECT_EQ(1, oHook.m_iAllocs);
        // One allocation holds the block header and all ten nodes; the list takes no memory before
        // the first AddTail.
        EXPECT_EQ(sizeof(CMPlex) + 10 * sizeof(CCharList::CMNode), oHook.m_aulSizes[0]);
        EXPECT_EQ("abc", Walk(l));
        EXPECT_EQ('a', l.GetHead());
        EXPECT_EQ('c', l.GetTail());
        EXPECT_EQ('b', l.GetAt(pB));

        // A middle node has neighbours on both sides to relink, so the result is walked in both
        // directions.
        l.RemoveAt(pB);
        EXPECT_EQ(2, l.GetCount());
        EXPECT_EQ("ac", Walk(l));
        EXPECT_EQ("ca", WalkBack(l));

        SMPosition* pD = l.AddTail('d');
        EXPECT_EQ(pB, pD) << "the freed node is reused first";
        EXPECT_EQ("acd", Walk(l));
        EXPECT_EQ("dca", WalkBack(l));

        l.RemoveAt(pA); // head
        EXPECT_EQ("cd", Walk(l));
        EXPECT_EQ("dc", WalkBack(l));
        l.RemoveAt(pD); // tail
        EXPECT_EQ("c", Walk(l));
        EXPECT_EQ("c", WalkBack(l));
        l.RemoveAt(pC);
        EXPECT_EQ(0, l.GetCount());
        EXPECT_EQ(nullptr, l.GetHeadPosition());
        EXPECT_EQ(0, oHook.Live()) << "removing the last element frees every block";
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMListTest, BlocksOfTenAndRemoveAll)
{
    CCountingAllocator oHook;
    {
        CMList<unsigned int> l(10);
        for (unsigned int i = 0; i < 10; ++i)
            l.AddTail(i);
        EXPECT_EQ(1, oHook.m_iAllocs);
        // Ten elements fill the first block exactly, and the eleventh forces a second one.
        l.AddTail(10);
        EXPECT_EQ(2, oHook.m_iAllocs);
        EXPECT_EQ(0u, l.GetHead());
        EXPECT_EQ(10u, l.GetTail());
        l.RemoveAll();
        EXPECT_EQ(0, l.GetCount());
        EXPECT_EQ(0, oHook.Live());
        l.AddTail(3);
        EXPECT_EQ(3u, l.GetHead());

        CMList<CMString> s(10);
        s.AddTail(CMString("x"));
        SMPosition* p = s.AddTail(CMString("y"));
        s.AddTail(CMString("z"));
        s.RemoveAt(p);
        EXPECT_STREQ("z", s.GetTail());
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMListTest, ReportsAndRefusals)
{
    CCharList l(10);
    std::string out = CaptureStdout(
        [&]
        {
            // The references returned for an empty list still have to accept a write. Each of the
            // five bad calls gives one report and the count stays 0.
            l.GetHead() = 'x';
            l.GetTail() = 'y';
            (void)l.GetAt(nullptr);
            SMPosition* p = nullptr;
            (void)l.GetNext(p);
            l.RemoveAt(nullptr);
        });
    EXPECT_EQ(5, CountReports(out, "CMList.h")) << out;
    EXPECT_EQ(0, l.GetCount());

    out = CaptureStdout(
        [&]
        {
            // A block size of 0 provides no nodes, so AddTail returns null and adds nothing.
            CCharList z(0);
            EXPECT_EQ(nullptr, z.AddTail('a'));
            EXPECT_EQ(0, z.GetCount());
        });
    EXPECT_GE(CountReports(out, "CMList.h"), 2) << out;
}

} // namespace

namespace
{
TEST(CMListTest, WalkFromTheTail)
{
    CCharList l;
    for (char c : std::string("abc"))
        l.AddTail(c);
    std::string oText;
    // GetPrev mirrors GetNext: it returns the element at p and steps towards the head, leaving p
    // null after 'a'.
    for (SMPosition* p = l.GetTailPosition(); p != nullptr;)
        oText += l.GetPrev(p);
    EXPECT_EQ("cba", oText);
    EXPECT_EQ(WalkBack(l), oText);
    CCharList empty;
    EXPECT_EQ(nullptr, empty.GetTailPosition());
}
} // namespace
