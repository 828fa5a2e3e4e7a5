// The requester of outputs the chip does not fetch: every programming call
// succeeds without hardware, notifications are stored at once, the counters
// stay put.
#include <gtest/gtest.h>

#include "XBuffer.h"
#include "XCounterMgr.h"
#include "XDevCrtcRequesterDvo.h"
#include "XServices.h"

namespace XDevCrtcRequesterDvoTests
{

// Members are built in declaration order and destroyed in reverse: the counter manager must
// precede the services that take its address, and the services must precede the requester.
struct DvoRequesterFixture : testing::Test
{
    XCounterMgr m_oCounterMgr{nullptr, nullptr, 0, 0};
    // Only the counter manager is supplied; the other three services are null, so these tests pass
    // only while the requester needs none of them.
    XServices m_oServices{nullptr, nullptr, &m_oCounterMgr, nullptr};
    XDevCrtcRequesterDvo m_oReq{m_oServices};
    XBuffer m_oSurface;
    tagLVideo_VidParam m_oTiming = {};
    // Exceeds the 16384 x 8192 limit that the FPGA requester's ValidateDisplay enforces, so
    // LStatus_OK shows that no such limit applies here.
    tagLRECT32 m_oRect = {0, 0, 99999, 99999};
};


TEST_F(DvoRequesterFixture, EveryOperationAnswersWithoutHardware)
{
    ASSERT_TRUE(m_oReq.IsValid());
    EXPECT_EQ(0u, m_oReq.GetDisplayIndex());
    EXPECT_EQ(XDev::eTypeCrtcRequester, m_oReq.GetType());

    // Through the base reference, the shorter SetSurface call is resolved by the base class's
    // declaration.
    XDevCrtcRequester& base = m_oReq;
    EXPECT_EQ(LStatus_UNSUPPORTED, base.Validate(static_cast<tagLPixelFormat>(54)));
    EXPECT_EQ(LStatus_OK, base.Validate(m_oTiming));
    EXPECT_EQ(LStatus_OK, base.ValidateSurface(m_oSurface, m_oTiming));
    EXPECT_EQ(LStatus_OK, base.ValidateDisplay(m_oRect, m_oTiming));
    EXPECT_EQ(LStatus_OK, base.InitSurface(m_oSurface, m_oTiming));
    EXPECT_EQ(LStatus_OK, base.SetSurface(m_oSurface, LVideoOut_FlipType_NEXT_FIELD_WAIT, 0));
    EXPECT_EQ(LStatus_OK, base.SetDisplay(m_oRect));
    EXPECT_EQ(LStatus_OK, base.Enable());
    EXPECT_EQ(LStatus_OK, base.Disable());
    EXPECT_EQ(LStatus_OK, base.Reset(1));
    uint64_t luid = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, base.GetFieldCounterLUID(luid));
    // No field ever starts, and this wait reports LStatus_FAIL where WaitForFlip reports
    // LStatus_UNSUPPORTED; callers must not expect one common code.
    EXPECT_EQ(LStatus_FAIL, base.WaitForFieldStart(1000));
    EXPECT_EQ(LStatus_UNSUPPORTED, base.WaitForFlip(1000));
    EXPECT_EQ(LStatus_UNSUPPORTED, base.SetSubFieldMode(LVideo_SubfieldMode_4));
}

TEST_F(DvoRequesterFixture, NotificationsAreStoredAtOnceWhateverTheFlipType)
{
    for (LVideoOut_FlipType flip : {LVideoOut_FlipType_IMMEDIATE, LVideoOut_FlipType_NEXT_FIELD_WAIT})
    {
        volatile unsigned int notification = 0;
        // The value varies with the flip type and the target restarts at 0, so a leftover cannot
        // pass.
        EXPECT_EQ(LStatus_OK, m_oReq.SetSurface(m_oSurface, flip, 1, 17 + flip, &notification));
        EXPECT_EQ(17u + flip, notification);
    }
    // A null target is accepted even with a nonzero value.
    EXPECT_EQ(LStatus_OK, m_oReq.SetSurface(m_oSurface, LVideoOut_FlipType_IMMEDIATE, 0, 5, nullptr));
}

TEST_F(DvoRequesterFixture, CountersStayZero)
{
    // Starting at 1 proves GetCounters writes its outputs: untouched, the three would sum to 3.
    uint64_t fields = 1, flips = 1, time = 1;
    int top = 1;
    EXPECT_EQ(LStatus_OK, m_oReq.GetCounters(fields, flips, time, top));
    EXPECT_EQ(0u, fields + flips + time);
    EXPECT_EQ(0, top);
    EXPECT_EQ(LStatus_OK, m_oReq.ResetCounters());
    m_oReq.GetCounters(fields, flips, time, top);
    EXPECT_EQ(0u, fields + flips + time);
    // No counter id of the board's table is taken.
    uint64_t id = 0;
    uint32_t index = 0;
    EXPECT_EQ(1, m_oCounterMgr.ReserveCounterLUID(id, index, 0));
    // An id already held by the requester would have shifted this first reservation away from
    // index 127.
    EXPECT_EQ(127u, index);
}

} // namespace XDevCrtcRequesterDvoTests
