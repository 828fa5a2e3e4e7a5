// Board record (record copies, texts, flags, filling from a board
// description, stored image, connectors) and connector DDC transfers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SimEdidEeprom.h"
#include "SimI2cBus.h"
#include "SimPinsImage.h"
#include "XBoard.h"
#include "XServicesCore.h"

namespace XBoardTests
{

// Counts the assertion texts in captured output. The search resumes one character after each hit,
// so a hit is not counted twice.
int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// Runs a check with standard output captured and returns how many assertions it reported. The
// expectations inside the check still count for the running test, so one line can verify both a
// result and its number of reports.
template <class F> int Reports(F check)
{
    testing::internal::CaptureStdout();
    check();
    return CountReports(testing::internal::GetCapturedStdout());
}

TEST(XBoardTest, NewBoardAndRecordCopies)
{
    XBoard board;
    EXPECT_EQ(1, board.IsValid());
    tagLBoard_Info info;
    // The 0xCC fill marks the bytes that a copy did not reach.
    std::memset(&info, 0xCC, sizeof(info));
    // The caller's uiSize sets how many bytes are copied, and 344 is the whole record.
    info.uiSize = 344;
    ASSERT_EQ(LStatus_OK, board.GetBoardInfo(info));
    EXPECT_EQ(344u, info.uiSize);
    for (const char* text : {info.szProductName, info.szSerialNumber, info.szPcbNumber, info.szFirmwareVersion})
        EXPECT_STREQ("Unknown", text);
    EXPECT_EQ(0, info.ucFlags);
    EXPECT_EQ(0u, info.uiMemSizeMB);

    board.SetPciDeviceId(0x0551);
    board.SetPciVendorId(0x1A2B);
    board.SetPciSubSystemId(0x00421A2B);
    // Size 0 and a size one byte above the record are refused in both directions, and the caller's
    // structure keeps its 0xCC fill.
    for (uint32_t bad : {0u, 345u})
    {
        tagLBoard_Info out;
        std::memset(&out, 0xCC, sizeof(out));
        out.uiSize = bad;
        EXPECT_EQ(LStatus_INVALID_PARAM, board.GetBoardInfo(out));
        EXPECT_EQ(bad, out.uiSize);
        EXPECT_EQ(0xCCCC, out.usPciDeviceId);
        EXPECT_EQ(LStatus_INVALID_PARAM, board.SetBoardInfo(out));
    }
    tagLBoard_Info part;
    std::memset(&part, 0xCC, sizeof(part));
    // Eight bytes cover the size field and the two 16-bit ids. The subsystem id starts right
    // behind them and keeps its fill.
    part.uiSize = 8;
    ASSERT_EQ(LStatus_OK, board.GetBoardInfo(part));
    EXPECT_EQ(8u, part.uiSize);
    EXPECT_EQ(0x0551, part.usPciDeviceId);
    EXPECT_EQ(0x1A2B, part.usPciVendorId);
    EXPECT_EQ(0xCCCCCCCCu, part.uiPciSubSystemId);

    // Setting 12 bytes changes the ids and the subsystem id, the size stays 344.
    tagLBoard_Info set;
    std::memset(&set, 0, sizeof(set));
    set.uiSize = 12;
    set.usPciDeviceId = 0x0555;
    set.uiPciSubSystemId = 7;
    ASSERT_EQ(LStatus_OK, board.SetBoardInfo(set));
    EXPECT_EQ(0x0555, board.GetPciDeviceId());
    EXPECT_EQ(7u, board.GetPciSubSystemId());
    info.uiSize = 344;
    board.GetBoardInfo(info);
    // The 12 passed to SetBoardInfo limits that one copy and must not become the size of the
    // stored record.
    EXPECT_EQ(344u, info.uiSize);

    XBoard copy(info);
    EXPECT_EQ(0x0555, copy.GetPciDeviceId());
}

TEST(XBoardTest, TextsAndFlags)
{
    XBoard board;
    char text[64];
    // The length 6 counts the terminator of "Board".
    EXPECT_EQ(LStatus_OK, board.SetProductName(6, "Board\0"));
    board.GetProductName(text);
    EXPECT_STREQ("Board", text);
    // Without its terminator, and longer than the field: still terminated.
    const std::string longText(80, 'x');
    EXPECT_EQ(LStatus_OK, board.SetSerialNumber(80, longText.c_str()));
    board.GetSerialNumber(text);
    // The field has 64 bytes, so 63 characters remain and the last byte is the terminator.
    EXPECT_EQ(std::string(63, 'x'), std::string(text));
    EXPECT_EQ(LStatus_OK, board.SetFirmwareVersion(3, "001-007"));
    board.GetFirmwareVersion(text);
    EXPECT_STREQ("001", text);
    // A zero length and a null text are each refused with one report, and the text stored before
    // stays in place.
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, board.SetPcbNumber(0, "x")); }));
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, board.SetPcbNumber(4, nullptr)); }));
    board.GetPcbNumber(text);
    EXPECT_STREQ("Unknown", text);

    // Only bit 0 of the argument counts: 3 sets the flag, while 2 leaves the external processor
    // flag clear.
    EXPECT_EQ(0, board.SetMemoryInitialization(3));
    EXPECT_EQ(1, board.IsMemoryInitialized());
    EXPECT_EQ(0, board.SetExternalProcessorAvailable(2));
    EXPECT_EQ(0, board.IsExternalProcessorAvailable());
    board.SetFactoryOptionsSubFieldEnabled(1);
    tagLBoard_Info info;
    info.uiSize = 344;
    board.GetBoardInfo(info);
    // 0x48 is 0x08 for initialised memory plus 0x40 for the factory options subfield.
    EXPECT_EQ(0x48, info.ucFlags);

    // The answer follows the PCB text: "5318-02" turns the filter off, while "Unknown" and
    // "5318-03" leave it needed.
    EXPECT_TRUE(board.IsHpdFilterFromAdvNeeded());
    board.SetPcbNumber(8, "5318-02");
    EXPECT_FALSE(board.IsHpdFilterFromAdvNeeded());
    board.SetPcbNumber(8, "5318-03");
    EXPECT_TRUE(board.IsHpdFilterFromAdvNeeded());
}

struct SPinsCase
{
    // The board number is in the upper 16 bits, the revision in bits 8 to 15 and a further
    // revision part in the low byte.
    uint32_t m_uiPcbNumber;
    const char* m_szPcbText;
    uint32_t m_uiPcbRev;
};

TEST(XBoardTest, ReadPinsDataFillsTheRecord)
{
    // The text is the number padded to four digits, a dash and the two-digit revision; the low
    // byte is appended only when it is not zero. So 42 with revision 1 reads "0042-01", and 5318
    // with 3 and 2 reads "5318-0302". The numeric revision is the low 16 bits of the PCB number.
    const SPinsCase cases[] = {{(5318u << 16) | (3u << 8), "5318-03", 3u << 8},
                               {(5318u << 16) | (3u << 8) | 2u, "5318-0302", (3u << 8) | 2u},
                               {(42u << 16) | (1u << 8), "0042-01", 1u << 8}};
    for (const SPinsCase& c : cases)
    {
        SCOPED_TRACE(c.m_szPcbText);
        SimPinsImage image;
        // The CPU word has most of its bits set, so a bit copied into the flags by mistake would
        // show in the exact comparison below. Of its lowest three bits only bit 1 is clear, which
        // gives 0x05. The factory options have bits 0 and 2 clear and bit 1 set, which gives 0x20.
        image.AddHeader("SERIAL-000000042", c.m_uiPcbNumber, "PRODUCT-NAME-16B", 2016, 4, 9)
            .AddCpu(0xFFFD, {6, 6, 0, 11})
            .AddMemory({7, 0, 0, 0}, 0x101)
            .AddFactoryOptions(0xFFFFFFFA)
            .AddEnd();
        std::vector<uint8_t> bytes = image.Bytes();
        XBoard board;
        // Set before reading, to show that the image does not clear a flag it has no say in.
        board.SetMemoryInitialization(1);
        ASSERT_EQ(1, board.ReadPinsData(static_cast<uint32_t>(bytes.size()), bytes.data()));
        tagLBoard_Info info;
        info.uiSize = 344;
        board.GetBoardInfo(info);
        // Processor bits 0 and 2, memory-initialised kept, options bits 1 (VPC).
        EXPECT_EQ(0x05 | 0x08 | 0x20, info.ucFlags);
        EXPECT_EQ(2048u, info.uiCpuMemSizeMB);
        EXPECT_EQ(2048u, info.uiMemSizeMB);
        EXPECT_EQ(c.m_uiPcbRev, info.uiPcbRev);
        EXPECT_STREQ(c.m_szPcbText, info.szPcbNumber);
        EXPECT_STREQ("PRODUCT-NAME-16B", info.szProductName);
        EXPECT_STREQ("SERIAL-000000042", info.szSerialNumber);
        // The date is packed as year, month and day, with the year in the upper 16 bits and one
        // byte each for the other two.
        EXPECT_EQ((2016u << 16) | (4u << 8) | 9u, info.uiPinsReleaseDate);
        EXPECT_EQ(1u, info.uiChipCount);
        EXPECT_EQ(0u, info.uiChipIndex);
    }
}

// A failed read is not rolled back: what was taken from the image before the missing block stays
// in the board, so a return of 0 does not mean that the record is unchanged.
TEST(XBoardTest, ReadPinsDataFailures)
{
    XBoard board;
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, board.ReadPinsData(0, nullptr)); }));

    // No factory options: processor bits already set, then failure.
    SimPinsImage image;
    image.AddHeader("S", 0, "P").AddCpu(0x3, {1}).AddMemory({1}).AddEnd();
    std::vector<uint8_t> bytes = image.Bytes();
    EXPECT_GE(Reports([&] { EXPECT_EQ(0, board.ReadPinsData(static_cast<uint32_t>(bytes.size()), bytes.data())); }), 1);
    EXPECT_EQ(1, board.IsSystemProcessorOnBoard());
    EXPECT_EQ(1, board.IsSystemProcessorOnPrimaryBus());

    // Cutting off the last 8 bytes leaves an image that ends too early, which has to fail with a
    // report as well.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 8);
    EXPECT_GE(Reports([&] { EXPECT_EQ(0, board.ReadPinsData(static_cast<uint32_t>(cut.size()), cut.data())); }), 1);
}

TEST(XBoardTest, StoredImageAndConnectors)
{
    OsServices os(nullptr);
    XServicesCore services(nullptr, &os, nullptr, nullptr, nullptr, nullptr);
    XBoard* board = new XBoard;
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, board->StorePinsData(0, nullptr)); }));
    EXPECT_EQ(0u, board->GetStoredPinsDataSize());
    EXPECT_EQ(nullptr, board->GetPinsData());
    const unsigned char image[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(1, board->StorePinsData(6, image));
    // A second store replaces the first image, so 4 bytes remain, starting with 3.
    EXPECT_EQ(1, board->StorePinsData(4, image + 2));
    EXPECT_EQ(4u, board->GetStoredPinsDataSize());
    unsigned char out[8] = {};
    // The return value is the number of bytes copied, the smaller of the buffer size and the
    // stored size: 4 for a buffer of 8, and 2 for a buffer of 2.
    EXPECT_EQ(4u, board->GetPinsData(8, out));
    EXPECT_EQ(0, std::memcmp(out, image + 2, 4));
    EXPECT_EQ(2u, board->GetPinsData(2, out));

    tagLBoard_ConnectorInfo info;
    std::memset(&info, 0, sizeof(info));
    info.uiSize = 100;
    info.uiKind = 43;
    XConnector* a = new XConnector(info, services, nullptr, nullptr, nullptr, XIoPin::eStateHigh, -1);
    XConnector* b = new XConnector(info, services, nullptr, nullptr, nullptr, XIoPin::eStateLow, 8);
    EXPECT_EQ(-1, board->AddConnector(nullptr));
    EXPECT_EQ(0, board->AddConnector(a));
    EXPECT_EQ(0, board->AddConnector(b));
    // The board deletes its connectors, so taking the same one twice would delete it twice. A
    // duplicate is refused with -1, as a null pointer is.
    EXPECT_EQ(-1, board->AddConnector(a));
    EXPECT_EQ(2u, board->GetConnectorCount());
    EXPECT_EQ(b, board->GetConnector(1));
    EXPECT_EQ(nullptr, board->GetConnector(2));
    EXPECT_EQ(43u, static_cast<const XBoard*>(board)->GetConnector(0)->m_oInfo.uiKind);
    delete board; // deletes both connectors (checked by the leak sanitizer)
}

// Gives each test a simulated DDC bus with a 512-byte EDID on it, and turns the bus log into text
// so that the order of starts, bytes and stops can be compared directly.
class XConnectorDdcTest : public testing::Test
{
protected:
    XConnectorDdcTest()
        : m_oOs(nullptr), m_oServices(nullptr, &m_oOs, nullptr, nullptr, nullptr, nullptr), m_oEdid(512),
          m_oDdc(m_oBus, "DDC", 100000)
    {
        std::memset(&m_oInfo, 0, sizeof(m_oInfo));
        m_oInfo.uiSize = 100;
        m_oEdid.Attach(m_oBus);
    }

    // The bus log, one text per segment: START or repeated START, address,
    // the bytes written or the count read, and P when a STOP ended it.
    std::vector<std::string> Transactions() const
    {
        std::vector<std::string> texts;
        for (const SSimI2cSegment& segment : m_oBus.GetLog())
        {
            char text[16] = {};
            std::snprintf(text, sizeof(text), "%s %02X ", segment.m_bRepeatedStart ? "Sr" : "S", segment.m_ucAddress);
            std::string line = text;
            // A read shows only its length, "Sr A1 (8) P", and a write shows its bytes, "S 60
            // [01]".
            if (segment.IsRead())
                line += "(" + std::to_string(segment.m_aucBytes.size()) + ")";
            else
            {
                line += "[";
                for (size_t i = 0; i < segment.m_aucBytes.size(); ++i)
                {
                    std::snprintf(text, sizeof(text), i == 0 ? "%02X" : " %02X", segment.m_aucBytes[i]);
                    line += text;
                }
                line += "]";
            }
            if (segment.m_bStopped)
                line += " P";
            texts.push_back(line);
        }
        return texts;
    }

    // Counts the segments sent to 0xA1, the EDID address 0xA0 with the read bit set, which makes
    // one for each read transaction.
    int EdidReads() const
    {
        int count = 0;
        for (const SSimI2cSegment& segment : m_oBus.GetLog())
            count += segment.m_ucAddress == 0xA1;
        return count;
    }

    // Members are constructed in this order: the services take the address of m_oOs, and m_oDdc is
    // built on m_oBus, so each has to come after what it uses.
    OsServices m_oOs;
    XServicesCore m_oServices;
    tagLBoard_ConnectorInfo m_oInfo;
    SimI2cBus m_oBus;
    SimEdidEeprom m_oEdid;
    SimI2c m_oDdc;
};

// The chunk size decides how often the bus is opened and closed. For 256 bytes, chunks of 8 need
// 32 sessions, chunks of 100 need three (100, 100 and 56), and -1 reads them in one.
TEST_F(XConnectorDdcTest, ReadsAnEdidInChunksWithOneSessionEach)
{
    struct SCase
    {
        int m_iChunk;
        int m_iSessions;
    } cases[] = {{8, 32}, {-1, 1}, {100, 3}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_iChunk);
        // A new bus object for each case starts the open and close counts at zero.
        SimI2c ddc(m_oBus, "DDC", 100000);
        m_oBus.ClearLog();
        XConnector connector(m_oInfo, m_oServices, nullptr, &ddc, nullptr, XIoPin::eStateHigh, c.m_iChunk);
        std::vector<unsigned char> data(256, 0);
        EXPECT_GE(connector.DdcReadData(0xA0, 0, 256, data.data()), 0);
        EXPECT_EQ(std::vector<unsigned char>(m_oEdid.Contents().begin(), m_oEdid.Contents().begin() + 256), data);
        EXPECT_EQ(c.m_iSessions, ddc.GetOpenCalls());
        EXPECT_EQ(c.m_iSessions, ddc.GetCloseCalls());
        EXPECT_EQ(c.m_iSessions, EdidReads());
        EXPECT_EQ(100000u, ddc.GetLastFrequency());
        // Everything up to byte 256 is reached without the segment pointer, so none may be
        // written.
        EXPECT_TRUE(m_oEdid.GetSegmentWrites().empty());
    }
}

TEST_F(XConnectorDdcTest, OffsetsAndCounts)
{
    XConnector connector(m_oInfo, m_oServices, nullptr, &m_oDdc, nullptr, XIoPin::eStateHigh, 8);
    std::vector<unsigned char> data(16, 0);
    EXPECT_GE(connector.DdcReadData(0xA0, 128, 16, data.data()), 0);
    EXPECT_EQ(std::vector<unsigned char>(m_oEdid.Contents().begin() + 128, m_oEdid.Contents().begin() + 144), data);

    const int opens = m_oDdc.GetOpenCalls();
    // A count of zero succeeds without opening the bus.
    EXPECT_EQ(LStatus_OK, connector.DdcReadData(0xA0, 0, 0, data.data()));
    EXPECT_EQ(opens, m_oDdc.GetOpenCalls());

    unsigned char write[3] = {0x11, 0x22, 0x33};
    EXPECT_EQ(LStatus_OK, connector.DdcWriteData(0xA0, 0x10, 3, write));
    EXPECT_EQ(0x11, m_oEdid.Contents()[0x10]);
    EXPECT_EQ(0x33, m_oEdid.Contents()[0x12]);
}

// The sink's segment pointer is back to 0 at every STOP: a piece above 256
// bytes writes its segment, its offset and reads in one transaction, joined
// by repeated STARTs.
TEST_F(XConnectorDdcTest, BlocksBeyond256GoThroughTheSegmentPointer)
{
    // Even with -1, a transfer is split at 256 bytes, because the offset sent to the device is a
    // single byte.
    XConnector connector(m_oInfo, m_oServices, nullptr, &m_oDdc, nullptr, XIoPin::eStateHigh, -1);
    std::vector<unsigned char> data(512, 0);
    m_oBus.ClearLog();
    EXPECT_GE(connector.DdcReadData(0xA0, 0, 512, data.data()), 0);
    EXPECT_EQ(m_oEdid.Contents(), data);
    EXPECT_EQ(std::vector<uint8_t>{1}, m_oEdid.GetSegmentWrites());
    // The first half needs no segment write. The second sends segment 256 / 256 = 1 to address
    // 0x60, then offset 0, and reads, with a STOP only at the end. A STOP after the segment write
    // would put the pointer back to 0 and return the first half again.
    EXPECT_EQ(std::vector<std::string>({"S A0 [00]", "Sr A1 (256) P", "S 60 [01]", "Sr A0 [00]", "Sr A1 (256) P"}),
              Transactions());

    std::vector<unsigned char> block(128, 0);
    XConnector chunked(m_oInfo, m_oServices, nullptr, &m_oDdc, nullptr, XIoPin::eStateHigh, 8);
    m_oBus.ClearLog();
    EXPECT_GE(chunked.DdcReadData(0xA0, 384, 128, block.data()), 0);
    EXPECT_EQ(std::vector<unsigned char>(m_oEdid.Contents().begin() + 384, m_oEdid.Contents().end()), block);
    // The device's list of segment writes was not cleared, so it still holds the one from the
    // first read. The 128 bytes in chunks of 8 add 16 more, one for each piece.
    EXPECT_EQ(1u + 16u, m_oEdid.GetSegmentWrites().size());
    const std::vector<std::string> transactions = Transactions();
    ASSERT_EQ(16u * 3u, transactions.size());
    // Byte 384 is segment 1, offset 384 - 256 = 0x80. The last piece starts at 504, which gives
    // the offset 0xF8 checked next.
    EXPECT_EQ(std::vector<std::string>({"S 60 [01]", "Sr A0 [80]", "Sr A1 (8) P"}),
              std::vector<std::string>(transactions.begin(), transactions.begin() + 3));
    EXPECT_EQ(std::vector<std::string>({"S 60 [01]", "Sr A0 [F8]", "Sr A1 (8) P"}),
              std::vector<std::string>(transactions.end() - 3, transactions.end()));

    // A write above 256 bytes goes the same way.
    unsigned char write[2] = {0x5A, 0xA5};
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, connector.DdcWriteData(0xA0, 0x1F0, 2, write));
    EXPECT_EQ(0x5A, m_oEdid.Contents()[0x1F0]);
    EXPECT_EQ(0xA5, m_oEdid.Contents()[0x1F1]);
    // Byte 0x1F0 is segment 1, offset 0xF0. The offset and the data share one segment, so a write
    // takes two segments where a read takes three.
    EXPECT_EQ(std::vector<std::string>({"S 60 [01]", "Sr A0 [F0 5A A5] P"}), Transactions());
}

TEST_F(XConnectorDdcTest, RangesThatWrapPast32BitsAreRefused)
{
    struct SCase
    {
        unsigned int m_uiOffset;
        unsigned int m_uiCount;
        LStatus m_eResult;
        int m_iReports;
    };
    // Offset plus count must fit in 32 bits. 0xFFFFFFFF + 1 wraps to 0 and 0x80 + 0xFFFFFF81 wraps
    // to 1, so a check on the sum alone would take them for small ranges.
    const SCase cases[] = {
        {0xFFFFFFFFu, 1, LStatus_INVALID_PARAM, 1},
        {0xFFFFFF00u, 0x100, LStatus_INVALID_PARAM, 1},
        {1, 0xFFFFFFFFu, LStatus_INVALID_PARAM, 1},
        {0x80, 0xFFFFFF81u, LStatus_INVALID_PARAM, 1},
        {0xFFFFFFFFu, 0, LStatus_OK, 0}, // ends exactly at 2^32 - 1: nothing to move
    };
    XConnector connector(m_oInfo, m_oServices, nullptr, &m_oDdc, nullptr, XIoPin::eStateHigh, 8);
    // The buffer is far smaller than some of the counts, so the refusal has to come before any
    // byte is moved. The fill 0x5A shows that nothing was stored.
    std::vector<unsigned char> data(16, 0x5A);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.m_uiOffset << " + " << c.m_uiCount);
        const int opens = m_oDdc.GetOpenCalls();
        LStatus read = LStatus_FAIL;
        LStatus write = LStatus_FAIL;
        EXPECT_EQ(c.m_iReports,
                  Reports([&] { read = connector.DdcReadData(0xA0, c.m_uiOffset, c.m_uiCount, data.data()); }));
        EXPECT_EQ(c.m_iReports,
                  Reports([&] { write = connector.DdcWriteData(0xA0, c.m_uiOffset, c.m_uiCount, data.data()); }));
        EXPECT_EQ(c.m_eResult, read);
        EXPECT_EQ(c.m_eResult, write);
        // Neither call may have opened the bus, whether it was refused or had nothing to move.
        EXPECT_EQ(opens, m_oDdc.GetOpenCalls());
        EXPECT_EQ(std::vector<unsigned char>(16, 0x5A), data);
    }
}

TEST_F(XConnectorDdcTest, FailingDeviceCostsFourAttemptsAndNoBusIsUnsupported)
{
    m_oEdid.SetAbsent(true);
    XConnector connector(m_oInfo, m_oServices, nullptr, &m_oDdc, nullptr, XIoPin::eStateHigh, 8);
    std::vector<unsigned char> data(16, 0);
    EXPECT_EQ(LStatus_FAIL, connector.DdcReadData(0xA0, 0, 16, data.data()));
    // With chunks of 8 the 16 bytes make two pieces, and four openings in total mean that the
    // first piece is tried four times and its failure ends the transfer.
    EXPECT_EQ(4, m_oDdc.GetOpenCalls());
    EXPECT_EQ(LStatus_FAIL, connector.DdcWriteData(0xA0, 0, 16, data.data()));
    // The count carries on from the read, so the write also made four attempts.
    EXPECT_EQ(8, m_oDdc.GetOpenCalls());

    // A connector without a DDC bus is refused with its own status and one report, which keeps it
    // apart from a device that does not answer.
    XConnector noBus(m_oInfo, m_oServices, nullptr, nullptr, nullptr, XIoPin::eStateHigh, 8);
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_UNSUPPORTED, noBus.DdcReadData(0xA0, 0, 16, data.data())); }));
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_UNSUPPORTED, noBus.DdcWriteData(0xA0, 0, 16, data.data())); }));
}


} // namespace XBoardTests
