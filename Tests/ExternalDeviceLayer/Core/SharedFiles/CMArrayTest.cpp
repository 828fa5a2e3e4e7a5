// Growable arrays, arrays with inline storage and the element functions.
#include <gtest/gtest.h>

#include <vector>

#include "CMFixArray.h"
#include "CMString.h"
#include "MFCTypesTestSupport.h"

namespace
{

// Exposes the allocation state of an array.
template <class TYPE> class CProbeArray : public CMArray<TYPE>
{
public:
    // The base class depends on TYPE, so its members are found only through this->.
    int Allocated() const { return this->m_iAllocated; }
    int GrowBy() const { return this->m_iGrowBy; }
};

// Element type that counts its constructions, copies and destructions.
struct SCounted
{
    SCounted() : m_iValue(7) { ++s_iConstructed; }
    SCounted(const SCounted& o) : m_iValue(o.m_iValue) { ++s_iCopied; }
    // Assignments are not counted, so s_iCopied stands for copy constructions alone.
    SCounted& operator=(const SCounted& o)
    {
        m_iValue = o.m_iValue;
        return *this;
    }
    ~SCounted() { ++s_iDestroyed; }
    int m_iValue;

    static int s_iConstructed;
    static int s_iCopied;
    static int s_iDestroyed;
    // The counters are static and outlive a test, so a test has to reset them before it creates
    // its first element.
    static void ResetCounts() { s_iConstructed = s_iCopied = s_iDestroyed = 0; }
};
int SCounted::s_iConstructed = 0;
int SCounted::s_iCopied = 0;
int SCounted::s_iDestroyed = 0;

// One row of the growth table: the calls replayed on a fresh array, and the capacity and step
// expected after the last of them.
struct SGrowthCase
{
    const char* m_pszName;
    std::vector<std::pair<int, int>> m_aSteps; // SetSize(count, growBy) calls in order
    int m_iAllocated;
    int m_iGrowBy;
};

TEST(CMArrayTest, GrowthFollowsTheStepRule)
{
    // A growBy of -1 leaves the stored step alone. The automatic steps here match an eighth of the
    // old size, held between 4 and 1024: 10 gives 4, 100 gives 12, and 9000 gives 1024 instead of
    // 1125. The new capacity is the old one plus the step unless the request is larger: 3 + 4 is
    // 7, so a request for 20 allocates exactly 20.
    const SGrowthCase aCases[] = {
        {"first size is exact", {{10, -1}}, 10, 0},
        {"10 then 11 grows by 4", {{10, -1}, {11, -1}}, 14, 4},
        {"100 then 101 grows by 12", {{100, -1}, {101, -1}}, 112, 12},
        {"9000 then 9001 grows by 1024", {{9000, -1}, {9001, -1}}, 10024, 1024},
        {"a request beyond the step is exact", {{3, -1}, {20, -1}}, 20, 4},
        {"the stored step is kept", {{10, -1}, {11, -1}, {15, -1}}, 18, 4},
        {"a caller's step", {{5, 7}, {6, -1}}, 12, 7},
        {"growBy 0 resets to automatic", {{10, -1}, {11, -1}, {5, 0}, {15, -1}}, 18, 4},
        {"shrinking keeps the storage", {{10, -1}, {2, -1}}, 10, 0},
        {"SetSize(0) on an empty array keeps the step", {{0, -1}}, 0, 0},
        {"SetSize(0) frees", {{10, 3}, {0, -1}}, 0, 3},
    };
    for (const SGrowthCase& oCase : aCases)
    {
        SCOPED_TRACE(oCase.m_pszName);
        CProbeArray<int> a;
        for (const auto& step : oCase.m_aSteps)
            a.SetSize(step.first, step.second);
        EXPECT_EQ(oCase.m_aSteps.back().first, a.GetCount());
        EXPECT_EQ(oCase.m_iAllocated, a.Allocated());
        EXPECT_EQ(oCase.m_iGrowBy, a.GrowBy());
        // Both directions are checked: no capacity means null data, and any capacity means a real
        // block.
        EXPECT_EQ(oCase.m_iAllocated == 0, a.GetData() == nullptr);
    }
}

TEST(CMArrayTest, AppendingAllocatesOneThenStepsOfFour)
{
    // The hook is declared outside the inner block so that it outlives the array; Live() can then
    // be read after the array's destructor has returned its storage.
    CCountingAllocator oHook;
    {
        CMArray<int> a;
        EXPECT_EQ(0, oHook.m_iAllocs) << "an empty array allocates nothing";
        for (int i = 0; i < 13; ++i)
            a.Add(i * 3);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(i * 3, a[i]);
    }
    // The first Add allocates a single element and each later growth adds four, so 13 elements
    // pass through blocks of 1, 5, 9 and 13.
    std::vector<unsigned long> aulExpected = {1 * sizeof(int), 5 * sizeof(int), 9 * sizeof(int), 13 * sizeof(int)};
    EXPECT_EQ(aulExpected, oHook.m_aulSizes);
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMArrayTest, NewElementsAreZeroAndGrowthMovesWithoutCopying)
{
    CMArray<int> a;
    // Index 3 lies past the end of the empty array, so the count becomes 4 and the skipped
    // elements 0 to 2 are filled with zero.
    a.SetAtGrow(3, 42);
    ASSERT_EQ(4, a.GetCount());
    EXPECT_EQ(0, a[0]);
    EXPECT_EQ(0, a[1]);
    EXPECT_EQ(0, a[2]);
    EXPECT_EQ(42, a[3]);

    SCounted::ResetCounts();
    {
        CMArray<SCounted> b;
        b.SetSize(3);
        EXPECT_EQ(3, SCounted::s_iConstructed);
        b[1].m_iValue = 5;
        // Only the seven added elements are constructed, which makes 10 in total. The three old
        // ones change address without a copy constructor or destructor call.
        b.SetSize(10); // reallocates
        EXPECT_EQ(10, SCounted::s_iConstructed);
        EXPECT_EQ(0, SCounted::s_iCopied);
        EXPECT_EQ(0, SCounted::s_iDestroyed);
        EXPECT_EQ(5, b[1].m_iValue);
        // Shrinking from 10 to 2 runs eight destructors at once, even though the storage stays.
        b.SetSize(2);
        EXPECT_EQ(8, SCounted::s_iDestroyed);
        b.FreeExtra();
        EXPECT_EQ(8, SCounted::s_iDestroyed) << "FreeExtra moves bitwise";
        EXPECT_EQ(5, b[1].m_iValue);
    }
    EXPECT_EQ(10, SCounted::s_iDestroyed);
}

TEST(CMArrayTest, FreeExtraAndRemoveAt)
{
    CCountingAllocator oHook;
    {
        CProbeArray<int> a;
        a.SetSize(10);
        a.SetSize(3);
        // This is the second allocation: the first held ten elements, and this one holds exactly
        // three.
        a.FreeExtra();
        EXPECT_EQ(3, a.Allocated());
        a.FreeExtra();
        EXPECT_EQ(2, oHook.m_iAllocs) << "FreeExtra of an exact array does nothing";

        for (int i = 0; i < 3; ++i)
            a[i] = i + 1;
        // The arguments are the start index and the number of elements. The rest moves down, so 1,
        // 2, 3 becomes 2, 3.
        a.RemoveAt(0, 1);
        ASSERT_EQ(2, a.GetCount());
        EXPECT_EQ(2, a[0]);
        EXPECT_EQ(3, a[1]);
        a.RemoveAt(0, 2);
        EXPECT_EQ(0, a.GetCount());
        EXPECT_EQ(3, a.Allocated()) << "RemoveAt keeps the storage";
        EXPECT_EQ(1, oHook.Live());
        // With no elements left there is nothing to move to a smaller block, so the storage is
        // released entirely.
        a.FreeExtra();
        EXPECT_EQ(nullptr, a.GetData());
        EXPECT_EQ(0, oHook.Live());
    }
}

TEST(CMArrayTest, ElementOfTheSameArrayIsCopiedBeforeGrowing)
{
    CMArray<CMString> a;
    a.SetSize(1);
    a[0] = "first";
    // The argument refers to an element inside the array. Its value has to be secured before the
    // old block goes away, or the new element would be built from freed memory.
    a.Add(a[0]); // the storage of a[0] is reallocated by this call
    a.SetAtGrow(9, a[1]);
    ASSERT_EQ(10, a.GetCount());
    EXPECT_STREQ("first", a[0]);
    EXPECT_STREQ("first", a[1]);
    EXPECT_STREQ("first", a[9]);
    EXPECT_STREQ("", a[5]);

    CMArray<int> b;
    b.Add(11);
    b.Add(b[0]);
    b.Add(b[1]);
    EXPECT_EQ(11, b[2]);
}

TEST(CMArrayTest, StringElementsShareAndAllocateNothingWhenEmpty)
{
    CCountingAllocator oHook;
    {
        CMArray<CMString> a;
        a.SetSize(4);
        EXPECT_EQ(1, oHook.m_iAllocs) << "only the element storage";
        // A default string points at the common m_pszNil text and owns no buffer, so four new
        // elements need no allocations of their own.
        EXPECT_EQ(CMString::m_pszNil, static_cast<const char*>(a[3]));
        CMString s("shared");
        a.SetAtGrow(0, s);
        // Comparing addresses instead of text proves that the element shares the buffer of s.
        EXPECT_EQ(static_cast<const char*>(s), static_cast<const char*>(a[0]));

        CMArray<CMString> b(a);
        EXPECT_EQ(4, b.GetCount());
        EXPECT_EQ(static_cast<const char*>(s), static_cast<const char*>(b[0]));
        b[0] = "other";
        EXPECT_STREQ("shared", a[0]);
        a.RemoveAt(0, 2);
        EXPECT_EQ(2, a.GetCount());
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMArrayTest, ArraysOfArraysAndAssignment)
{
    CCountingAllocator oHook;
    {
        CMArray<CMArray<int*>> aa;
        aa.SetSize(3);
        int i = 0;
        aa[2].Add(&i);
        // A bitwise move works only for elements that hold no pointer into themselves. The inner
        // array keeps its element block, so &i is still found after the move.
        aa.SetSize(20); // moves the inner arrays bitwise
        ASSERT_EQ(1, aa[2].GetCount());
        EXPECT_EQ(&i, aa[2][0]);

        CMArray<int> a;
        a.Add(1);
        a.Add(2);
        CMArray<int> b;
        b = a;
        // Writing to b shows that the assignment copied the elements and did not share the storage
        // of a.
        b[0] = 9;
        EXPECT_EQ(1, a[0]);
        EXPECT_EQ(2, b.GetCount());
        // Self-assignment has to keep the contents; clearing the target before reading the source
        // would lose the 9.
        b = b;
        EXPECT_EQ(9, b[0]);
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMArrayTest, IndexChecksReportAndStayInside)
{
    CMArray<int> a;
    a.SetSize(2);
    a[0] = 1;
    a[1] = 2;
    // operator[] has to return a reference even for a bad index, so the test writes through it and
    // then checks that the count and both elements are untouched.
    std::string out = CaptureStdout(
        [&]
        {
            a[2] = 99;
            a[-1] = 98;
            (void)a.GetAt(5);
        });
    EXPECT_EQ(3, CountReports(out, "CMArray.h")) << out;
    EXPECT_EQ(2, a.GetCount());
    EXPECT_EQ(1, a[0]);
    EXPECT_EQ(2, a[1]);

    out = CaptureStdout(
        [&]
        {
            a.RemoveAt(-1, 1);
            // The range 1 + 2 ends at 3, past the count of 2. It is refused as a whole, not cut
            // down to the one element that exists.
            a.RemoveAt(1, 2);
            a.RemoveAt(0, -1);
            a.SetAtGrow(-3, 5);
            a.SetSize(-1);
        });
    EXPECT_EQ(5, CountReports(out, "CMArray.h")) << out;
    ASSERT_EQ(2, a.GetCount());
    EXPECT_EQ(1, a[0]);
    EXPECT_EQ(2, a[1]);

    // Exact report text, with the default prefix.
    out = CaptureStdout([&] { (void)a.GetAt(2); });
    // regex_match has to cover the whole output, so this also proves that there is exactly one
    // report. The line number is left open so that edits to the header do not break the test.
    EXPECT_TRUE(std::regex_match(out, std::regex("kv5: \\(Error\\) CMArray\\.h\\([0-9]+\\) Assertion failed\n")))
        << out;
}

TEST(CMArrayTest, FailedAllocationLeavesTheArrayUnchanged)
{
    CCountingAllocator oHook;
    CMArray<int> a;
    a.Add(5);
    // Only the next allocation fails. The same Add succeeds when it is repeated below, so the
    // failure leaves the array usable.
    oHook.FailIn(1);
    std::string out = CaptureStdout([&] { a.Add(6); });
    EXPECT_GE(CountReports(out, "CMArray.h"), 1) << out;
    ASSERT_EQ(1, a.GetCount());
    EXPECT_EQ(5, a[0]);
    a.Add(6);
    EXPECT_EQ(2, a.GetCount());
}

TEST(CMFixArrayTest, BoundedByItsInlineStorage)
{
    CCountingAllocator oHook;
    {
        CMFixArray<256, int> a;
        EXPECT_EQ(nullptr, a.GetData());
        // 255 is the last valid index for 256 inline elements, so this fills the array to its
        // limit in one step.
        a.SetAtGrow(255, 17);
        EXPECT_EQ(256, a.GetCount());
        EXPECT_EQ(17, a[255]);
        EXPECT_EQ(0, a[254]);

        std::string out = CaptureStdout(
            [&]
            {
                a.SetAtGrow(256, 18);
                a.SetSize(300);
                (void)a.GetAt(256);
            });
        // The three refusals may be reported from either header, so the reports of both are added
        // up.
        EXPECT_EQ(3, CountReportsAmong(out, {"CMFixArray.h", "CMArray.h"})) << out;
        EXPECT_EQ(256, a.GetCount());
        EXPECT_EQ(17, a[255]);

        a.SetSize(10);
        // There is no heap block to trim here; the ten elements stay and the following Add still
        // finds room.
        a.FreeExtra();
        EXPECT_EQ(10, a.GetCount());
        a.Add(3);
        EXPECT_EQ(3, a[10]);
        // An empty array gives null data although its inline storage still exists, just like an
        // array that has no heap block.
        a.SetSize(0);
        EXPECT_EQ(nullptr, a.GetData());
        EXPECT_EQ(0, a.GetCount());
        a.SetCount(2u);
        EXPECT_EQ(0, a[1]);
    }
    EXPECT_EQ(0, oHook.m_iAllocs) << "an array with inline storage never allocates";
}

TEST(CMFixArrayTest, RefusalsAreReported)
{
    CMFixArray<256, int> a;
    std::string out = CaptureStdout([&] { a.SetAtGrow(256, 1); });
    EXPECT_TRUE(std::regex_match(out, std::regex("kv5: \\(Error\\) CMFixArray\\.h\\([0-9]+\\) Assertion failed\n")))
        << out;
    EXPECT_EQ(0, a.GetCount());
    EXPECT_EQ(nullptr, a.GetData());

    out = CaptureStdout([&] { a.SetSize(257); });
    EXPECT_EQ(1, CountReports(out, "CMFixArray.h")) << out;
    EXPECT_EQ(nullptr, a.GetData());
}

TEST(CMFixArrayTest, DestroysItsElements)
{
    SCounted::ResetCounts();
    {
        CMFixArray<256, SCounted> a;
        a.SetSize(5);
        // Two elements are destroyed here and the other three at the end of the block, which
        // balances the five constructions.
        a.SetSize(3);
        EXPECT_EQ(2, SCounted::s_iDestroyed);
    }
    EXPECT_EQ(5, SCounted::s_iConstructed);
    EXPECT_EQ(5, SCounted::s_iDestroyed);
}

TEST(CMAllocatorTest, NoHookByDefault)
{
    // The pointer is static, so a hook left installed by an earlier test in the same run would
    // show up here.
    EXPECT_EQ(nullptr, CMAllocator::m_poGlobalAllocator);
}

} // namespace
