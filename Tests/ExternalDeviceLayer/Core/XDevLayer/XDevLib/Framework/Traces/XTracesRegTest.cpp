// The tracing register accessor over the simulated register file.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimRegFile.h"
#include "XTracesReg.h"

namespace
{

struct SArg
{
    unsigned int uiFormat;
    unsigned long ulValue;
};

class TracesRegTest : public testing::Test
{
protected:
    // The 5 is the revision that the traced accessor must later report as its own.
    TracesRegTest() : m_oRegs(5), m_oRing(m_oOs, 0x8000), m_oTraced(m_oRing, m_oRegs) {}

    // The records held, oldest first.
    std::vector<XTrace> Records()
    {
        // This buffer ends with the call, so the tests rely on each copied XTrace carrying its own
        // bytes and not the view's pointer.
        std::vector<unsigned char> out(0x8000);
        unsigned int size = 0x8000;
        unsigned long overwritten = 0;
        std::vector<XTrace> records;
        // An empty ring refuses the read-out and gives an empty list.
        if (!m_oRing.GetTraceBuff(out.data(), size, overwritten))
            return records;
        for (unsigned int at = 0; at < size; at += XTrace::GetSizeOf(out.data() + at))
        {
            XTrace view;
            view.UpdateTraceCode(out.data() + at);
            records.push_back(view);
        }
        return records;
    }

    // An argument the record does not have reports format 0, so the three entries also show how
    // many arguments were stored.
    static std::vector<unsigned int> Formats(const XTrace& trace)
    {
        unsigned int f1 = 0, f2 = 0, f3 = 0;
        trace.GetTraceArgData(1, f1);
        trace.GetTraceArgData(2, f2);
        trace.GetTraceArgData(3, f3);
        return {f1, f2, f3};
    }
    // A missing argument reads as 0. The values alone cannot tell it from a stored 0, which is why
    // the formats are compared too.
    static std::vector<unsigned long> Values(const XTrace& trace)
    {
        unsigned int f = 0;
        return {trace.GetTraceArgData(1, f), trace.GetTraceArgData(2, f), trace.GetTraceArgData(3, f)};
    }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    SimRegFile m_oRegs;
    XTracesMgr m_oRing;
    // Declared last because it is built from the ring and the registers: members are constructed
    // in this order and destroyed in reverse.
    XTracesReg m_oTraced;
};

TEST_F(TracesRegTest, EveryAccessIsForwardedAndRecorded)
{
    EXPECT_EQ(5u, m_oTraced.m_uiRevision);
    // Poke goes straight to the register file, past the traced accessor, so it leaves no record.
    m_oRegs.Poke(0x2000, 0xDEADBEEF);
    m_oRegs.Poke(0x3000, 0x000000C3);

    unsigned int value = 0;
    unsigned char byte = 0;
    unsigned char block[3] = {};
    std::vector<unsigned char> data(0x102, 0xBC);
    // The first byte differs from the 0xBC of the rest, so the recorded byte can only be the first
    // of the block.
    data[0] = 0x9A;
    EXPECT_EQ(LStatus_OK, m_oTraced.Read(0x2000u, value));
    EXPECT_EQ(0xDEADBEEFu, value);
    EXPECT_EQ(LStatus_OK, m_oTraced.Read(0x3000u, byte));
    // The register holds its bytes low first, EF BE AD DE, so a block read from 0x2001 starts with
    // 0xBE, the byte the record must show.
    EXPECT_EQ(LStatus_OK, m_oTraced.Read(0x2001u, block, 3u));
    EXPECT_EQ(LStatus_OK, m_oTraced.Write(0x4000u, 0x12345678u));
    EXPECT_EQ(LStatus_OK, m_oTraced.Write(0x4100u, static_cast<unsigned char>(0x5A)));
    // The length 0x102 is recorded as 0x02, while the write itself is forwarded.
    EXPECT_EQ(LStatus_OK, m_oTraced.Write(0xE123u, data.data(), 0x102u)); // length recorded in 8 bits
    // The recorded byte is 0 although data[0] is 0x9A, since a block of length 0 has no byte to
    // show.
    EXPECT_EQ(LStatus_OK, m_oTraced.Write(0x10u, data.data(), 0u));       // no first byte

    EXPECT_EQ(0x12345678u, m_oRegs.Peek(0x4000));
    EXPECT_EQ(0x5A, m_oRegs.Peek8(0x4100));
    EXPECT_EQ(0x9A, m_oRegs.Peek8(0xE123));

    const unsigned H16 = XTrace::eFmtHex16, H32 = XTrace::eFmtHex32, H8 = XTrace::eFmtHex8;
    const struct
    {
        unsigned short usCode;
        std::vector<unsigned int> auiFormats;
        std::vector<unsigned long> aulValues;
    } expected[] = {
        {0x1001, {H16, H32, 0}, {0x2000, 0xDEADBEEF, 0}}, {0x1002, {H16, H8, 0}, {0x3000, 0xC3, 0}},
        {0x1003, {H16, H8, H8}, {0x2001, 3, 0xBE}},       {0x1004, {H16, H32, 0}, {0x4000, 0x12345678, 0}},
        {0x1005, {H16, H8, 0}, {0x4100, 0x5A, 0}},        {0x1006, {H16, H8, H8}, {0xE123, 0x02, 0x9A}},
        {0x1006, {H16, H8, H8}, {0x0010, 0, 0}},
    };
    std::vector<XTrace> records = Records();
    // Seven successful calls give seven records: no status records, and no two neighbours alike
    // that could fold.
    ASSERT_EQ(7u, records.size());
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(expected[i].usCode, records[i].GetCode()) << i;
        EXPECT_EQ(expected[i].auiFormats, Formats(records[i])) << i;
        EXPECT_EQ(expected[i].aulValues, Values(records[i])) << i;
        EXPECT_FALSE(records[i].IsStatus());
        EXPECT_EQ(m_oClock.NowNs(), records[i].GetTime());
    }
}

TEST_F(TracesRegTest, FailuresKeepTheirStatusAndAddAStatusRecord)
{
    m_oRegs.InjectFault(0x100, LStatus_HARDWARE_MALFUNCTION, 1);
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, m_oTraced.Write(0x100u, 0xAAu));
    // The failed write left the register at 0, yet its value 0xAA is still recorded.
    EXPECT_EQ(0u, m_oRegs.Peek(0x100));
    // Out of the window: refused by the wrapped accessor.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oTraced.Write(0x1FFFEu, static_cast<unsigned char>(7)));
    unsigned int value = 0x55;
    testing::internal::CaptureStdout();
    // Four bytes from 0xFFFD would reach 0x10000. The value keeps its 0x55, which the record then
    // shows.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oTraced.Read(0xFFFDu, value));
    testing::internal::GetCapturedStdout();

    std::vector<XTrace> records = Records();
    // Three failed calls, each leaving its access record and then a status record with the same
    // code.
    ASSERT_EQ(6u, records.size());
    const struct
    {
        unsigned short usCode;
        bool bStatus;
        std::vector<unsigned long> aulValues;
    } expected[] = {
        {0x1004, false, {0x100, 0xAA, 0}},
        {0x1004, true, {0x010C, 0, 0}},
        {0x1005, false, {0xFFFE, 7, 0}},
        {0x1005, true, {0x0102, 0, 0}},
        {0x1001, false, {0xFFFD, 0x55, 0}}, // the value as it is after the failed
                                            // read
        {0x1001, true, {0x0102, 0, 0}},
    };
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(expected[i].usCode, records[i].GetCode()) << i;
        EXPECT_EQ(expected[i].bStatus, records[i].IsStatus()) << i;
        EXPECT_EQ(expected[i].aulValues, Values(records[i])) << i;
        if (expected[i].bStatus)
        {
            EXPECT_EQ(0x60, records[i].GetData()[1]);
        }
    }
}

TEST_F(TracesRegTest, RepeatedPollsFold)
{
    // The first three reads return 0 and fold into one record with two repeats. The fourth returns
    // 1, which makes a different record.
    m_oRegs.SetReadSequence(0x200, {0, 0, 0, 1});
    unsigned int value = 0;
    for (int i = 0; i < 4; ++i)
        m_oTraced.Read(0x200u, value);
    std::vector<XTrace> records = Records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(2, records[0].GetRepeatCount());
    EXPECT_EQ(0, records[1].GetRepeatCount());
    // Index 0 is the address and index 1 the value read, so the change that ended the polling is
    // kept in a record of its own.
    EXPECT_EQ(1ul, Values(records[1])[1]);
}

} // namespace
