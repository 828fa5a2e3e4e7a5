// Serial-flash base: part identification, names and sizes, the bounded and
// sector-preserving write; DDC-EDID base: the hot-plug output.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SimClock.h"
#include "SimIoPin.h"
#include "SimNorFlash.h"
#include "XDdcEdid.h"

namespace XDevEepromTests
{

// Tells how many assertion reports the captured output holds, so that a test can require exactly
// one report, or none, for a refused call.
int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// One row of the identification table: the ids with which the simulated part answers, followed by
// everything the base is expected to derive from them.
struct SDetectCase
{
    const char* m_szLabel;
    bool m_bAnswers15;
    unsigned char m_ucManufacturer;
    unsigned char m_ucDevice;
    int m_iDetected;
    // Size in bytes, with the density below in bits: 128 bytes give 1024, and the other identified
    // rows keep the same factor of 8. A 0 marks a part that was not identified, for which both
    // getters must return -1.
    unsigned int m_uiSize;
    unsigned int m_uiDensity;
    unsigned int m_uiAddressBytes;
    unsigned char m_ucProtection;
    unsigned char m_ucPageProgram;
    unsigned char m_ucWriteEnable;
    int m_bSecondStatus;
    const char* m_szVendor;
    int m_iVendorResult;
    const char* m_szDevice;
    int m_iDeviceResult;
};

// Manufacturer 0x9D appears under two vendor names, so the device id has to decide: 0x7C gives
// one, 0x11 and 0x12 the other. A part may also be identified without its device having a name, as
// in the Atmel row.
const SDetectCase sc_aoDetectCases[] = {
    {"Atmel", true, 0x1F, 0x44, 1, 128, 1024, 0, 0x8C, 0x02, 0x06, 0, "ATMEL", 0, "UNKNOWN", -1},
    {"SST", false, 0xBF, 0x49, 1, 0x4000, 0x20000, 3, 0x8C, 0xAF, 0x50, 0, "Silicon Storage Technolog", 0,
     "SST_T25VF010", 0},
    {"ST any device", false, 0x10, 0x33, 1, 0x4000, 0x20000, 3, 0x8C, 0x02, 0x06, 0, "STMicro / SGS Thomson", 0,
     "UNKNOWN", -1},
    {"PMC", false, 0x9D, 0x7C, 1, 0x4000, 0x20000, 3, 0x8C, 0x02, 0x06, 0, "Programmable Metallization Cell", 0,
     "PMC_25LV010", 0},
    {"Winbond 64M", false, 0xEF, 0x16, 1, 0x800000, 0x4000000, 3, 0x9C, 0x02, 0x06, 1,
     "Winbond Electronics Corp America", 0, "WB_W25Q64FV", 0},
    {"Winbond 128M", false, 0xEF, 0x17, 1, 0x1000000, 0x8000000, 3, 0x9C, 0x02, 0x06, 0,
     "Winbond Electronics Corp America", 0, "UNKNOWN", -1},
    {"ISSI 020", false, 0x9D, 0x11, 1, 0x8000, 0x40000, 3, 0x9C, 0x02, 0x06, 0, "Integrated Silicon Solution", 0,
     "ISSI_IS25WD020", 0},
    {"ISSI 040", false, 0x9D, 0x12, 1, 0x10000, 0x80000, 3, 0x9C, 0x02, 0x06, 0, "Integrated Silicon Solution", 0,
     "ISSI_IS25WD040", 0},
    {"unknown", false, 0xC2, 0x20, 0, 0, 0, 0, 0x9C, 0x02, 0x06, 0, "UNKNOWN", -1, "UNKNOWN", -1},
    // Answers 0x15 with a non-Atmel id: identified through 0x90.
    {"0x15 not Atmel", true, 0xEF, 0x16, 1, 0x800000, 0x4000000, 3, 0x9C, 0x02, 0x06, 1,
     "Winbond Electronics Corp America", 0, "WB_W25Q64FV", 0},
};

TEST(XDevEepromDetect, IdentifiesEachPartOfTheTable)
{
    for (const SDetectCase& c : sc_aoDetectCases)
    {
        SCOPED_TRACE(c.m_szLabel);
        // The simulated memory is 0x10000 bytes in each case, whatever the row says. The sizes
        // checked below can therefore come only from the ids, not from the memory behind them.
        SimNorFlash flash(0x10000, c.m_ucManufacturer, c.m_ucDevice, c.m_bAnswers15);
        EXPECT_EQ(c.m_iDetected, flash.DetectEeprom());
        // Not 0 at the start, so that the unidentified part shows that a failing getter also
        // writes 0 to its output.
        unsigned int value = 1;
        EXPECT_EQ(c.m_uiSize ? 0 : -1, flash.GetMemorySize(value));
        EXPECT_EQ(c.m_uiSize, value);
        EXPECT_EQ(c.m_uiDensity ? 0 : -1, flash.GetChipDensity(value));
        EXPECT_EQ(c.m_uiDensity, value);
        // The page size is known after detection even for the unidentified part; before detection
        // it is not, as the next test shows.
        EXPECT_EQ(0, flash.GetPageSize(value));
        EXPECT_EQ(256u, value);
        EXPECT_EQ(c.m_uiAddressBytes, flash.GetAddressBytes());
        EXPECT_EQ(c.m_ucProtection, flash.GetProtectionBits());
        EXPECT_EQ(c.m_ucPageProgram, flash.GetPageProgramOpcode());
        EXPECT_EQ(c.m_ucWriteEnable, flash.GetWriteEnableOpcode());
        EXPECT_EQ(c.m_bSecondStatus, flash.HasSecondStatusRegister());
        EXPECT_EQ(c.m_ucManufacturer, flash.GetManufacturerId());
        EXPECT_EQ(c.m_ucDevice, flash.GetDeviceId());

        char name[64];
        // Without a known name the call returns -1, but still fills the buffer with "UNKNOWN".
        EXPECT_EQ(c.m_iVendorResult, flash.GetVendorDeviceName(XDevEeprom::eInfoVendorName, name, sizeof(name)));
        EXPECT_STREQ(c.m_szVendor, name);
        EXPECT_EQ(c.m_iDeviceResult, flash.GetVendorDeviceName(XDevEeprom::eInfoDeviceName, name, sizeof(name)));
        EXPECT_STREQ(c.m_szDevice, name);

        // The Atmel part is taken on its 0x15 answer alone.
        const bool asked90 = flash.CountOps(SSimFlashOp::eRead, 0) > (c.m_bAnswers15 ? 1 : 0);
        // For a part that answers 0x15, one read at address 0 is allowed for, and only a further
        // one counts as the 0x90 query. The Atmel row must show no such read; the row with a
        // non-Atmel id behind 0x15 must show one.
        EXPECT_EQ(!(c.m_bAnswers15 && c.m_ucManufacturer == 0x1F), asked90);
    }
}

// No DetectEeprom call here: sizes are unavailable and read as 0, while the read and sector-erase
// opcodes already have values.
TEST(XDevEepromDetect, FreshPartHasNoSizesAndTheDefaultOpcodes)
{
    SimNorFlash flash(0x1000, 0xEF, 0x16);
    unsigned int value = 7;
    EXPECT_EQ(-1, flash.GetMemorySize(value));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(-1, flash.GetPageSize(value));
    EXPECT_EQ(0x03, flash.GetReadOpcode());
    EXPECT_EQ(0x20, flash.GetSectorEraseOpcode());
    EXPECT_EQ(0, flash.GetProtectionBits());
    EXPECT_EQ(XDev::eTypeEeprom, flash.GetType());
    EXPECT_EQ(1, flash.IsValid());
}

TEST(XDevEepromNames, NullBufferAndShortBuffer)
{
    SimNorFlash flash(0x1000, 0x1F, 0x00, true);
    ASSERT_EQ(1, flash.DetectEeprom());
    // A null buffer is not an error: the name is known, so the result is still 0.
    EXPECT_EQ(0, flash.GetVendorDeviceName(XDevEeprom::eInfoVendorName, nullptr, 16));
    // Filled with non-zero characters, so that the terminator can come only from the call. Four
    // bytes hold "ATM" and the final zero, and the cut name still counts as success.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(0, flash.GetVendorDeviceName(XDevEeprom::eInfoVendorName, small, sizeof(small)));
    EXPECT_STREQ("ATM", small);
}

// Provides an identified 64 KB part with known contents and an empty operation log, so that each
// test sees only what its own writes cause.
class XDevEepromWriteTest : public testing::Test
{
protected:
    XDevEepromWriteTest() : m_oFlash(0x10000, 0x9D, 0x12)
    {
        // Has to precede the writes, because their bounds depend on a size that is unknown until
        // the part is identified. The ids are those of the "ISSI 040" row, whose 0x10000 bytes
        // match the simulated memory.
        m_oFlash.DetectEeprom();
        // Neighbouring bytes differ in this pattern, so a byte lost, shifted or left erased shows
        // up when the contents are compared.
        std::vector<uint8_t> pattern(0x10000);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        m_oFlash.Load(0, pattern);
        m_aucBefore = pattern;
        // Drops what detection and loading may have logged; the tests count entries from zero.
        m_oFlash.ClearLog();
    }

    SimNorFlash m_oFlash;
    std::vector<uint8_t> m_aucBefore;
};

// Ten bytes from 0x1FFA put six into the sector at 0x1000 and four into the one at 0x2000. Each
// sector is read, erased and programmed as a whole, once, so that its other bytes survive the
// erase.
TEST_F(XDevEepromWriteTest, KeepSectorWriteAcrossABoundaryRewritesBothSectorsOnce)
{
    const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(LStatus_OK, m_oFlash.Write(0x1FFA, data, 10, 1));

    for (uint32_t sector : {0x1000u, 0x2000u})
    {
        EXPECT_EQ(1, m_oFlash.CountOps(SSimFlashOp::eRead, sector)) << sector;
        EXPECT_EQ(1, m_oFlash.CountOps(SSimFlashOp::eErase, sector)) << sector;
        EXPECT_EQ(1, m_oFlash.CountOps(SSimFlashOp::eProgram, sector)) << sector;
    }
    // Three operations for each of two sectors. Asserted, because the loop below indexes the log
    // up to entry 5.
    ASSERT_EQ(6u, m_oFlash.GetLog().size());
    // Read, erase, write of the first sector, then of the second.
    const SSimFlashOp::EKind order[] = {SSimFlashOp::eRead, SSimFlashOp::eErase, SSimFlashOp::eProgram};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(order[i % 3], m_oFlash.GetLog()[i].m_eKind);
        EXPECT_EQ(i < 3 ? 0x1000u : 0x2000u, m_oFlash.GetLog()[i].m_uiAddress);
        EXPECT_EQ(0x1000u, m_oFlash.GetLog()[i].m_uiLength);
    }
    // Entry 1 is the erase of the first sector, which must use the sector-erase opcode.
    EXPECT_EQ(0x20, m_oFlash.GetLog()[1].m_ucOpcode);

    // Only the ten written bytes may differ from the earlier contents, in both sectors and
    // everywhere else.
    std::vector<uint8_t> expected = m_aucBefore;
    for (int i = 0; i < 10; ++i)
        expected[0x1FFA + i] = data[i];
    EXPECT_EQ(expected, m_oFlash.GetContents());
}

// The 100 bytes end at 0x3063, well inside the sector, so one read, one erase and one program are
// enough. A write that starts on a sector boundary must not touch the sector before it.
TEST_F(XDevEepromWriteTest, AlignedKeepSectorWriteTouchesOneSector)
{
    std::vector<unsigned char> data(100, 0x42);
    EXPECT_EQ(LStatus_OK, m_oFlash.Write(0x3000, data.data(), 100, 1));
    ASSERT_EQ(3u, m_oFlash.GetLog().size());
    for (const SSimFlashOp& op : m_oFlash.GetLog())
        EXPECT_EQ(0x3000u, op.m_uiAddress);
    std::vector<uint8_t> expected = m_aucBefore;
    for (int i = 0; i < 100; ++i)
        expected[0x3000 + i] = 0x42;
    EXPECT_EQ(expected, m_oFlash.GetContents());
}

TEST(XDevEepromSmallPartTest, KeepSectorWriteStaysInsideThePartWithoutErase)
{
    // The 128-byte EEPROM: smaller than a sector and without an erase instruction.
    SimNorFlash eeprom(128, 0x1F, 0x44, true, 256, true);
    ASSERT_EQ(1, eeprom.DetectEeprom());
    // An opcode of 0 means that there is no erase instruction, so the keep-sector write has to
    // leave that step out.
    EXPECT_EQ(0, eeprom.GetSectorEraseOpcode());
    std::vector<uint8_t> before(128);
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<uint8_t>(i * 5 + 1);
    eeprom.Load(0, before);

    // The cases cover the start, the very end (127 + 1 = 128) and the full length of the part.
    struct SCase
    {
        const char* m_szLabel;
        unsigned int m_uiAddress;
        unsigned int m_uiLength;
    } cases[] = {
        {"10 bytes at 0", 0, 10},
        {"the last byte", 127, 1},
        {"the whole part", 0, 128},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        // The previous case changed the contents, so they are restored before the comparison with
        // the same starting state.
        eeprom.Load(0, before);
        eeprom.ClearLog();
        std::vector<unsigned char> data(c.m_uiLength);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(0xC0 + i);

        EXPECT_EQ(LStatus_OK, eeprom.Write(c.m_uiAddress, data.data(), c.m_uiLength, 1));

        // One read and one program of the 128 bytes, no erase.
        ASSERT_EQ(2u, eeprom.GetLog().size());
        EXPECT_EQ(SSimFlashOp::eRead, eeprom.GetLog()[0].m_eKind);
        EXPECT_EQ(SSimFlashOp::eProgram, eeprom.GetLog()[1].m_eKind);
        for (const SSimFlashOp& op : eeprom.GetLog())
        {
            // The unit rewritten is the whole part, 128 bytes from 0, and not a full sector, which
            // would run past its end.
            EXPECT_EQ(0u, op.m_uiAddress);
            EXPECT_EQ(128u, op.m_uiLength);
        }
        std::vector<uint8_t> expected = before;
        for (size_t i = 0; i < data.size(); ++i)
            expected[c.m_uiAddress + i] = data[i];
        EXPECT_EQ(expected, eeprom.GetContents());
    }
}

// With the last argument 0 the data is programmed as it stands, with neither a read nor an erase
// before it.
TEST_F(XDevEepromWriteTest, PlainWriteGoesStraightToThePart)
{
    const unsigned char data[4] = {0xF0, 0xF0, 0xF0, 0xF0};
    EXPECT_EQ(LStatus_OK, m_oFlash.Write(0x100, data, 4, 0));
    ASSERT_EQ(1u, m_oFlash.GetLog().size());
    EXPECT_EQ(SSimFlashOp::eProgram, m_oFlash.GetLog()[0].m_eKind);
    // No erase: programming only clears bits.
    EXPECT_EQ(m_aucBefore[0x100] & 0xF0, m_oFlash.GetContents()[0x100]);
}

// A refused write must leave the part untouched. Bad pointers and ranges are reported as
// assertions, while length 0 when keeping sectors fails without a report.
TEST_F(XDevEepromWriteTest, RefusedWrites)
{
    const unsigned char data[16] = {};
    // The range cases exceed the 0x10000 bytes by a little: 0xFFF8 + 16 gives 0x10008 and 0xFFFF +
    // 2 gives 0x10001. In the wrap case the 32-bit sum 0xFFFFFFF8 + 16 is 8, which looks like an
    // end inside the part, so a check of the plain sum would let it through.
    struct SCase
    {
        const char* m_szLabel;
        unsigned int m_uiAddress;
        const unsigned char* m_pucData;
        unsigned int m_uiLength;
        int m_iKeep;
        LStatus m_eResult;
        int m_iReports;
    } cases[] = {
        {"null data", 0, nullptr, 4, 1, LStatus_INVALID_PARAM, 1},
        {"length 0 keeping sectors", 0x10, data, 0, 1, LStatus_FAIL, 0},
        {"past the end", 0xFFF8, data, 16, 1, LStatus_INVALID_PARAM, 1},
        {"past the end, plain", 0xFFFF, data, 2, 0, LStatus_INVALID_PARAM, 1},
        {"address wrap", 0xFFFFFFF8u, data, 16, 0, LStatus_INVALID_PARAM, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_eResult, m_oFlash.Write(c.m_uiAddress, c.m_pucData, c.m_uiLength, c.m_iKeep));
        EXPECT_EQ(c.m_iReports, CountReports(testing::internal::GetCapturedStdout()));
        // Not even a read may have been started before the parameters were refused.
        EXPECT_TRUE(m_oFlash.GetLog().empty());
    }
    // The last byte of the part is writable.
    EXPECT_EQ(LStatus_OK, m_oFlash.Write(0xFFFF, data, 1, 1));
}

// A failure stops the write where it happens and does not undo what came before. The sector at
// 0x1000 is already rewritten when the read at 0x2000 fails, so a failed write may have been
// carried out in part.
TEST_F(XDevEepromWriteTest, FailingSectorReadOrEraseStopsTheWrite)
{
    const unsigned char data[10] = {};
    m_oFlash.FailReadsAt(0x2000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_oFlash.Write(0x1FFA, data, 10, 1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    // Without a copy of its contents the second sector must not be erased, or its other bytes
    // would be lost.
    EXPECT_EQ(0, m_oFlash.CountOps(SSimFlashOp::eErase, 0x2000));
    EXPECT_EQ(1, m_oFlash.CountOps(SSimFlashOp::eProgram, 0x1000));

    // A negative address switches the read failure off, so that the second half of the test meets
    // only the failing erase.
    m_oFlash.FailReadsAt(-1);
    m_oFlash.ClearLog();
    m_oFlash.FailNextErase();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_oFlash.Write(0x500, data, 10, 1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    // After a failed erase the sector is not programmed, as new data over old bits would give a
    // mixture of both.
    EXPECT_EQ(0, m_oFlash.CountOps(SSimFlashOp::eProgram, 0));
}

// Fills in the bus operations with stubs that do nothing and succeed, since the tests use only the
// hot-plug output, name and frequency of the base.
class SimDdcEdid : public XDdcEdid
{
public:
    SimDdcEdid() : XDdcEdid("DDC", 100000) {}
    LStatus Open(unsigned int&, unsigned int, unsigned int) override { return LStatus_OK; }
    LStatus Close(unsigned int) override { return LStatus_OK; }
    LStatus Write(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char const*, unsigned int) override
    {
        return LStatus_OK;
    }
    LStatus Read(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*, unsigned int) override
    {
        return LStatus_OK;
    }
};

TEST(XDdcEdidTest, HotPlugOutput)
{
    OsServices os(nullptr);
    SimDdcEdid ddc;
    EXPECT_EQ(1, ddc.IsValid());
    EXPECT_EQ(100000u, ddc.GetMaxFreqInHz());
    EXPECT_STREQ("DDC", static_cast<const char*>(ddc.GetName()));
    // No pin has been attached yet, so there is nothing to drive.
    EXPECT_EQ(LStatus_UNSUPPORTED, ddc.SetHpdOut(XIoPin::eStateLow));

    SimIoPin first(os, "HPD0");
    SimIoPin second(os, "HPD1");
    // The result tells whether a pin was replaced: 0 for the first one, 1 when the second takes
    // its place. Later levels go to the second pin only.
    EXPECT_EQ(0, ddc.SetHpdOutIoPin(&first));
    EXPECT_EQ(1, ddc.SetHpdOutIoPin(&second));
    EXPECT_EQ(&second, ddc.GetHpdOutIoPin());

    EXPECT_EQ(LStatus_OK, ddc.SetHpdOut(XIoPin::eStateLow));
    EXPECT_TRUE(second.IsDrivenLow());
    EXPECT_EQ(LStatus_OK, ddc.SetHpdOut(XIoPin::eStateHigh));
    EXPECT_EQ(XIoPin::eStateHigh, second.GetOutputLevel());

    // An error of the pin has to come back unchanged from SetHpdOut, not as a general failure.
    second.SetFailure(LStatus_HARDWARE_MALFUNCTION);
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, ddc.SetHpdOut(XIoPin::eStateLow));
    second.SetFailure(LStatus_OK);
}

// While another thread holds the pin, SetHpdOut must give up with LStatus_TIMEOUT and leave the
// pin alone. The waiting time runs on the simulated clock, which the holder moves forward.
TEST(XDdcEdidTest, PinHeldElsewhereIsAFailure)
{
    OsServices os(nullptr);
    SimDdcEdid ddc;
    SimIoPin pin(os, "HPD");
    ddc.SetHpdOutIoPin(&pin);

    SimClock clock;
    std::atomic<bool> held(false);
    std::atomic<bool> done(false);
    std::thread holder(
        [&]
        {
            unsigned int session = 0;
            pin.AcquireIOPin(session, 1000);
            // Set only after the pin has been acquired, so that the main thread cannot call
            // SetHpdOut while the pin is still free.
            held = true;
            // The waiter yields without sleeping: move its clock on for it.
            while (!done)
            {
                clock.AdvanceMs(100);
                std::this_thread::yield();
            }
            // Released by the thread that acquired it, with the session number it was given.
            pin.ReleaseIOPin(session);
        });
    while (!held)
        std::this_thread::yield();
    // Taken once the pin is held; an unchanged count afterwards shows that the timed-out call did
    // not touch it.
    const int accesses = pin.GetAccessCount();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_TIMEOUT, ddc.SetHpdOut(XIoPin::eStateLow));
    // Ends the capture and drops the text, because what the timeout prints is not part of this
    // test.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(accesses, pin.GetAccessCount());
    // Has to come before the join: the holder loops until it sees this flag, and the join would
    // otherwise never return.
    done = true;
    holder.join();
}


} // namespace XDevEepromTests
