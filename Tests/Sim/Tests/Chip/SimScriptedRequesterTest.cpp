// The scripted requester's counter record: written on success, untouched on
// a scripted failure.
#include <gtest/gtest.h>

#include <cstdint>

#include "SimScriptedRequester.h"

// Each row scripts the result of a new requester, reads its counters once and compares the status
// and all four outputs with the row.
TEST(SimScriptedRequesterTest, CounterRecordOrScriptedFailure)
{
    struct SRow
    {
        LStatus m_eResult;
        uint64_t m_ulFields, m_ulFlips, m_ulTime;
        int m_iField;
    };
    const SRow rows[] = {
        {LStatus_OK, 11, 12, 13, 0},
        {LStatus_FAIL, 7, 7, 7, 7},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_eResult);
        SimCallLog log;
        SimScriptedRequester requester(log);
        requester.m_eResult = row.m_eResult;
        // The start value 7 occurs nowhere in the success row, so a skipped write shows there and
        // a stray one in the failure row.
        uint64_t fields = 7, flips = 7, time = 7;
        int field = 7;
        EXPECT_EQ(row.m_eResult, requester.GetCounters(fields, flips, time, field));
        EXPECT_EQ(row.m_ulFields, fields);
        EXPECT_EQ(row.m_ulFlips, flips);
        EXPECT_EQ(row.m_ulTime, time);
        EXPECT_EQ(row.m_iField, field);
    }
}
