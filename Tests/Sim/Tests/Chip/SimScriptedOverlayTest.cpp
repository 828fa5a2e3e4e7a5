// The scripted overlay's counter record: written on success, untouched on a
// scripted failure.
#include <gtest/gtest.h>

#include <cstdint>

#include "SimScriptedOverlay.h"

// Each row scripts the result of a new overlay, reads its counters once and compares the status
// and all four outputs with the row.
TEST(SimScriptedOverlayTest, CounterRecordOrScriptedFailure)
{
    struct SRow
    {
        LStatus m_eResult;
        uint64_t m_ulFields, m_ulFlips, m_ulTime;
        int m_iTopField;
    };
    const SRow rows[] = {
        {LStatus_OK, 21, 22, 23, 0},
        {LStatus_FAIL, 0, 0, 0, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_eResult);
        SimCallLog log;
        SimScriptedOverlay overlay(log);
        overlay.m_eResult = row.m_eResult;
        // These start values, with topField at 1, differ from the 21, 22, 23 and 0 of a success,
        // so a missing write shows.
        uint64_t fields = 0, flips = 0, time = 0;
        int topField = 1;
        EXPECT_EQ(row.m_eResult, overlay.GetCounters(fields, flips, time, topField));
        EXPECT_EQ(row.m_ulFields, fields);
        EXPECT_EQ(row.m_ulFlips, flips);
        EXPECT_EQ(row.m_ulTime, time);
        EXPECT_EQ(row.m_iTopField, topField);
    }
}
