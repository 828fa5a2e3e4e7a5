// Board custom calls over the bus board: the size table, the temperature of
// the PMBUS sensor, the FPGA and fan readings' refusals, the base FPGA's
// status words, the power LED, the serial-flash transfers with their bounds,
// DPCD reads, message levels and the power-management codes without their
// microcontroller.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LBoardBusFixture.h"
#include "OsServices.h"
#include "XDevEeprom.h"
#include "XIPwrLedCtrl.h"

namespace
{
// Each test starts with LoadBusBoard and stops if it returns null, because Call hands m_poDevice
// straight to the interface. Checks of a null device therefore bypass Call and use
// LBoard_CustomCall directly.
struct LBoardCustomCallTest : LBoardBusFixture
{
    LStatus Call(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        return LBoard_CustomCall(m_poDevice, code, in, inSize, out, outSize);
    }
};

// A power-LED control that answers what the test says.
struct SRecordingLed : XIPwrLedCtrl
{
    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override
    {
        color = m_eColor;
        blinkRate = m_eRate;
        return LStatus_OK;
    }
    // Stores the colour and rate even when m_eAnswer is a failure, so a test can see which request
    // reached the control, whatever was answered.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override
    {
        ++m_iCalls;
        m_eColor = color;
        m_eRate = blinkRate;
        return m_eAnswer;
    }
    LStatus m_eAnswer = LStatus_OK;
    int m_iCalls = 0;
    ELedColor m_eColor = eLedColor0;
    ELedBlinkRate m_eRate = eLedBlinkRate0;
};

// The 24-byte flash transfer block of codes 2 and 4.
std::vector<uint8_t> Transfer(uint32_t index, uint32_t address, uint32_t count, void* buffer)
{
    // Index at 0, address at 4, count at 8, zeros at 12 to 15, then the pointer at 16, which is
    // where an 8-byte pointer aligns.
    std::vector<uint8_t> block(24, 0);
    std::memcpy(&block[0], &index, 4);
    std::memcpy(&block[4], &address, 4);
    std::memcpy(&block[8], &count, 4);
    // Copies the pointer itself, not the bytes behind it, so the buffer must stay alive until the
    // call that uses the block has returned.
    std::memcpy(&block[16], &buffer, sizeof(buffer));
    return block;
}

std::vector<uint8_t> Erase(uint32_t index, uint32_t address, uint32_t count, uint8_t kind)
{
    // The erase block carries no pointer and is 16 bytes: the same three words as a transfer, the
    // instruction byte at 12 and three zero bytes.
    std::vector<uint8_t> block(16, 0);
    std::memcpy(&block[0], &index, 4);
    std::memcpy(&block[4], &address, 4);
    std::memcpy(&block[8], &count, 4);
    block[12] = kind;
    return block;
}

TEST_F(LBoardCustomCallTest, CodesAndBlockSizes)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    uint8_t in[32] = {};
    uint8_t out[128] = {};
    // Each row has either an unknown code or one block that is missing or of the wrong size. Code
    // 4095 sits just below the echo code 4096, so it shows that the codes in between are not
    // accepted.
    const struct
    {
        const char* m_szCase;
        uint32_t m_uiCode;
        const void* m_pvIn;
        uint32_t m_uiInSize;
        void* m_pvOut;
        uint32_t m_uiOutSize;
    } cases[] = {
        {"code 38", 38, nullptr, 0, out, 4},
        {"code 4095", 4095, in, 4, out, 4},
        {"code 0, output of 8", 0, nullptr, 0, out, 8},
        {"code 0, no output block", 0, nullptr, 0, nullptr, 4},
        {"code 1, input of 3", 1, in, 3, out, 68},
        {"code 1, no input block", 1, nullptr, 4, out, 68},
        {"code 2, input of 16", 2, in, 16, nullptr, 0},
        {"code 10 with an output", 10, nullptr, 0, out, 4},
        {"code 17, input of 8", 17, in, 8, nullptr, 0},
        {"code 4096, no output block", 4096, in, 4, nullptr, 4},
        {"code 4096, output of 8", 4096, in, 4, out, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // Refilled for each row, so that the check after the call shows a refused code left the
        // output block's first byte alone.
        std::memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(LStatus_INVALID_PARAM, Call(c.m_uiCode, c.m_pvIn, c.m_uiInSize, c.m_pvOut, c.m_uiOutSize));
        EXPECT_EQ(0xEE, out[0]);
    }
    // With both sizes right, code 4096 returns its input word unchanged, which shows that its
    // refusals above came from the blocks and not from the code.
    const uint32_t word = 0xCAFE0042;
    uint32_t echo = 0;
    EXPECT_EQ(LStatus_OK, Call(4096, &word, 4, &echo, 4));
    EXPECT_EQ(word, echo);
}

TEST_F(LBoardCustomCallTest, SensorTemperature)
{
    // Sixteenths of a degree Celsius to hundredths of a kelvin, through the
    // sensor's 12-bit and 13-bit forms, with a first transfer that fails.
    const struct
    {
        // Worked rows: 0x1900 >> 4 is 400 sixteenths, or 25 degrees, giving 2500 + 27315 = 29815.
        // In the 13-bit rows the lowest bit is set and the shift is 3: 0x0C81 >> 3 is 400 again,
        // and 0xEC01 >> 3 is 0x1D80, which is -640 in 13 bits, or -40 degrees, giving 23315. Minus
        // one sixteenth is 27308.75, expected as 27309.
        const char* m_szCase;
        uint8_t m_ucFirst;
        uint8_t m_ucSecond;
        int m_iFailures;
        uint32_t m_uiCentiKelvin;
    } cases[] = {
        {"minus one sixteenth", 0xFF, 0xF0, 0, 27309},
        {"25 degrees, 12-bit", 0x19, 0x00, 0, 29815},
        {"25 degrees, 13-bit", 0x0C, 0x81, 0, 29815},
        {"-40 degrees, 13-bit", 0xEC, 0x01, 0, 23315},
        {"one failure, then the reading", 0x19, 0x00, 1, 29815},
    };
    ASSERT_NE(nullptr, LoadBusBoard());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        m_poModels->m_oSensor.SetReading(c.m_ucFirst, c.m_ucSecond);
        // One refused address must be hidden by a second attempt, so the row with one failure
        // still expects LStatus_OK and the full reading.
        m_poModels->m_oSensor.NackNextAddresses(c.m_iFailures);
        uint32_t kelvin = 0;
        EXPECT_EQ(LStatus_OK, Call(0, nullptr, 0, &kelvin, 4));
        EXPECT_EQ(c.m_uiCentiKelvin, kelvin);
    }

    // Two failures: the read's failure, and the session closed all the same.
    ClearTraces();
    m_poModels->m_oSensor.NackNextAddresses(2);
    uint32_t kelvin = 7;
    // The expected value comes first, so this asks for a negative status. The 7 put into kelvin
    // must survive, as a failed read may not write a temperature.
    EXPECT_GT(0, Call(0, nullptr, 0, &kelvin, 4));
    EXPECT_EQ(7u, kelvin);
    // The traces were cleared just before the call, so these two records belong to it alone; the
    // second being 0x1302 shows that the close came after the open.
    const std::vector<SRecord> records = Records({0x1301, 0x1302});
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(0x1302, records[1].m_usCode);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CustomCall(nullptr, 0, nullptr, 0, &kelvin, 4));
}

TEST_F(LBoardCustomCallTest, MissingFpgaAndFan)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    uint8_t out[68];
    std::memset(out, 0xEE, sizeof(out));
    const uint32_t index = 0;
    // The 68-byte block is a 4-byte value followed by text. Even with LStatus_NO_MORE_DATA the
    // block is written: code 1 clears the value and sets the text to "Invalid", while code 3 below
    // sets only the text.
    EXPECT_EQ(LStatus_NO_MORE_DATA, Call(1, &index, 4, out, 68));
    uint32_t value = 0xFFFFFFFF;
    std::memcpy(&value, out, 4);
    EXPECT_EQ(0u, value);
    EXPECT_STREQ("Invalid", reinterpret_cast<const char*>(out + 4));

    std::memset(out, 0xEE, sizeof(out));
    const uint32_t fan = 5;
    EXPECT_EQ(LStatus_NO_MORE_DATA, Call(3, &fan, 4, out, 68));
    EXPECT_EQ(0xEEu, out[0]); // the value is left as it was
    EXPECT_STREQ("Invalid", reinterpret_cast<const char*>(out + 4));
    // For a null device code 1 answers LStatus_FAIL, whereas code 0 answers LStatus_INVALID_PARAM.
    EXPECT_EQ(LStatus_FAIL, LBoard_CustomCall(nullptr, 1, &index, 4, out, 68));

    uint8_t dip = 0;
    EXPECT_EQ(LStatus_FAIL, Call(18, &index, 4, &dip, 1));
}

TEST_F(LBoardCustomCallTest, BaseFpgaStatusWords)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    SimBaseBoardFpga& fpga = m_poModels->m_oBaseFpga;
    fpga.SetId(0x12345678);
    fpga.Poke(5, 0x42);
    // Registers 2 to 5: 0x56 0x78 0x00 0x42, after one failed transfer.
    fpga.NackNextAddresses(1);
    // Each word is built from two registers, high byte first: 0x56 and 0x78 give 0x5678, the low
    // half of the identifier, and 0x00 and 0x42 give 0x42.
    uint32_t words[2] = {};
    EXPECT_EQ(LStatus_OK, Call(16, nullptr, 0, words, 8));
    EXPECT_EQ(0x5678u, words[0]);
    EXPECT_EQ(0x42u, words[1]);
    // A single failed transfer is retried, but a device that never answers must end in a negative
    // status.
    fpga.SetAbsent(true);
    EXPECT_GT(0, Call(16, nullptr, 0, words, 8));
}

TEST_F(LBoardCustomCallTest, PowerLed)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    SRecordingLed led;
    Context().AddPwrLedCtrl(&led);
    const struct
    {
        const char* m_szCase;
        // Control index, colour and blink rate, in that order. The values 4 are one past the
        // highest accepted here, and m_iCalls of 0 means the request must be refused before the
        // control is called.
        uint32_t m_auiIn[3];
        LStatus m_eAnswer;
        LStatus m_eResult;
        int m_iCalls;
    } cases[] = {
        {"colour 2, rate 1", {0, 2, 1}, LStatus_OK, LStatus_OK, 1},
        {"the control's failure comes back", {0, 3, 3}, LStatus_HARDWARE_MALFUNCTION, LStatus_HARDWARE_MALFUNCTION, 1},
        {"colour 4", {0, 4, 0}, LStatus_OK, LStatus_INVALID_PARAM, 0},
        {"blink rate 4", {0, 0, 4}, LStatus_OK, LStatus_INVALID_PARAM, 0},
        {"no second control", {1, 1, 1}, LStatus_OK, LStatus_UNSUPPORTED, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        led.m_iCalls = 0;
        led.m_eAnswer = c.m_eAnswer;
        EXPECT_EQ(c.m_eResult, Call(17, c.m_auiIn, 12, nullptr, 0));
        EXPECT_EQ(c.m_iCalls, led.m_iCalls);
    }
    // These values come from the second row, whose call failed but was still recorded; the three
    // refused rows after it must not have changed them.
    EXPECT_EQ(XIPwrLedCtrl::eLedColor3, led.m_eColor);
    EXPECT_EQ(XIPwrLedCtrl::eLedBlinkRate3, led.m_eRate);
}

TEST_F(LBoardCustomCallTest, FlashTransfersAndBounds)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    XDevEeprom* flash = static_cast<XDevEeprom*>(Context().GetXDevice(XDev::eTypeEeprom, 0));
    ASSERT_NE(nullptr, flash);
    // The bounds rows below are placed relative to the size the device reports, so they hold for
    // whatever flash the board model carries.
    unsigned int size = 0;
    ASSERT_EQ(0, flash->GetMemorySize(size));
    const uint32_t address = 0x300000;

    // Erase a sector, write 16 bytes, read them back.
    EXPECT_EQ(LStatus_OK, Call(5, Erase(0, address, 0x1000, XDevEeprom::eInstSectorErase4K).data(), 16, nullptr, 0));
    // The sector is erased first because programming serial flash only clears bits; without that,
    // old contents could mix with the pattern 0xA0 to 0xAF. The second erase must bring back 0xFF.
    uint8_t written[16];
    for (unsigned int i = 0; i < sizeof(written); ++i)
        written[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(LStatus_OK, Call(4, Transfer(0, address, 16, written).data(), 24, nullptr, 0));
    uint8_t read[16] = {};
    EXPECT_EQ(LStatus_OK, Call(2, Transfer(0, address, 16, read).data(), 24, nullptr, 0));
    EXPECT_EQ(0, std::memcmp(written, read, sizeof(read)));
    EXPECT_EQ(LStatus_OK, Call(5, Erase(0, address, 0x1000, XDevEeprom::eInstSectorErase4K).data(), 16, nullptr, 0));
    EXPECT_EQ(LStatus_OK, Call(2, Transfer(0, address, 16, read).data(), 24, nullptr, 0));
    EXPECT_EQ(std::vector<uint8_t>(16, 0xFF), std::vector<uint8_t>(read, read + 16));

    // Refused before anything is read, written or erased.
    uint8_t buffer[32];
    // In the first row, size - 8 plus 16 ends 8 bytes past the flash. In the wrapping rows
    // 0xFFFFFFF0 + 0x20 becomes 0x10 in 32 bits, which would pass a check of the end address
    // alone. The erase past the end begins in a valid sector, so it must be refused as a whole and
    // not done in part.
    const struct
    {
        const char* m_szCase;
        uint32_t m_uiCode;
        std::vector<uint8_t> m_aucIn;
    } cases[] = {
        {"read past the end", 2, Transfer(0, size - 8, 16, buffer)},
        {"read wrapping in 32 bits", 2, Transfer(0, 0xFFFFFFF0u, 0x20, buffer)},
        {"read of 0 bytes", 2, Transfer(0, address, 0, buffer)},
        {"read into null", 2, Transfer(0, address, 16, nullptr)},
        {"read of a second flash", 2, Transfer(1, address, 16, buffer)},
        {"write past the end", 4, Transfer(0, size - 8, 16, buffer)},
        {"write wrapping in 32 bits", 4, Transfer(0, 0xFFFFFFF0u, 0x20, buffer)},
        {"write from null", 4, Transfer(0, address, 16, nullptr)},
        {"erase past the end", 5, Erase(0, size - 0x1000, 0x2000, XDevEeprom::eInstSectorErase4K)},
        {"erase with an unknown instruction", 5, Erase(0, address, 0x1000, 0x99)},
        {"erase with a write-enable instruction", 5, Erase(0, address, 0x1000, XDevEeprom::eInstWriteEnable)},
    };
    // Taken before the refused calls and compared after them. The last 0x2000 bytes cover the
    // valid part of the writes and erases that run past the end.
    const std::vector<uint8_t> tailBefore = [&] {
        std::vector<uint8_t> tail(0x2000);
        flash->Read(size - 0x2000, tail.data(), 0x2000);
        return tail;
    }();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        std::memset(buffer, 0x5A, sizeof(buffer));
        // Each block is passed with its own correct size, 24 or 16, so the refusal comes from its
        // contents and not from the size table.
        EXPECT_EQ(LStatus_INVALID_PARAM,
                  Call(c.m_uiCode, c.m_aucIn.data(), static_cast<uint32_t>(c.m_aucIn.size()), nullptr, 0));
        EXPECT_EQ(std::vector<uint8_t>(32, 0x5A), std::vector<uint8_t>(buffer, buffer + 32));
    }
    std::vector<uint8_t> tailAfter(0x2000);
    flash->Read(size - 0x2000, tailAfter.data(), 0x2000);
    EXPECT_EQ(tailBefore, tailAfter);
}

TEST_F(LBoardCustomCallTest, DpcdReadChecks)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    uint8_t buffer[8];
    std::memset(buffer, 0x5A, sizeof(buffer));
    // All rows ask for output 7, which does not exist, so the results show the order of the
    // checks: a count of 0 succeeds at once, then range and buffer are refused, and only a valid
    // request gets as far as the missing output. 0xFFFFF + 2 passes the limit of 0x100000, and
    // 0xFFFFFFFF + 2 wraps to 1.
    const struct
    {
        const char* m_szCase;
        uint32_t m_uiAddress;
        uint32_t m_uiCount;
        uint8_t* m_pucBuffer;
        LStatus m_eResult;
    } cases[] = {
        {"no byte", 0x100, 0, buffer, LStatus_OK},
        {"no byte, no buffer", 0x100, 0, nullptr, LStatus_OK},
        {"past the 20-bit space", 0xFFFFF, 2, buffer, LStatus_INVALID_PARAM},
        {"wrapping in 32 bits", 0xFFFFFFFFu, 2, buffer, LStatus_INVALID_PARAM},
        {"null buffer", 0x100, 1, nullptr, LStatus_INVALID_PARAM},
        {"no such output", 0x100, 1, buffer, LStatus_FAIL},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // Code 22 takes the same 24-byte layout as the flash transfers, with the output number in
        // the place of the flash index.
        std::vector<uint8_t> block = Transfer(7, c.m_uiAddress, c.m_uiCount, c.m_pucBuffer);
        EXPECT_EQ(c.m_eResult, Call(22, block.data(), 24, nullptr, 0));
        EXPECT_EQ(std::vector<uint8_t>(8, 0x5A), std::vector<uint8_t>(buffer, buffer + 8));
    }
}

TEST_F(LBoardCustomCallTest, MessageLevels)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    // Code 21 replaces all three levels, so the ones found are kept and written back at the end.
    // The checks in between do not stop the test, so the levels are put back even if one fails.
    uint32_t saved[3] = {};
    ASSERT_EQ(LStatus_OK, Call(20, nullptr, 0, saved, 12));
    const uint32_t levels[3] = {1, 0, 1};
    EXPECT_EQ(LStatus_OK, Call(21, levels, 12, nullptr, 0));
    uint32_t read[3] = {};
    EXPECT_EQ(LStatus_OK, Call(20, nullptr, 0, read, 12));
    EXPECT_EQ(0, std::memcmp(levels, read, sizeof(read)));
    EXPECT_EQ(LStatus_OK, Call(21, saved, 12, nullptr, 0));
}

TEST_F(LBoardCustomCallTest, PowerCodesWithoutTheirMicroController)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    const uint32_t value = 1;
    // Starts nonzero, so that the zero found at the end must have been written by one of the
    // calls.
    uint32_t out = 0xEE;
    const struct
    {
        uint32_t m_uiCode;
        bool m_bInput;
        bool m_bOutput;
    } cases[] = {{25, false, true}, {26, true, false}, {27, false, true}, {28, true, false}, {29, false, true},
                 {30, true, false}, {32, false, false}, {33, false, false}, {34, false, false}, {35, false, false},
                 {36, false, false}, {37, false, true}, {31, false, true}, {19, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiCode);
        const void* in = c.m_bInput ? &value : nullptr;
        void* o = c.m_bOutput ? &out : nullptr;
        const uint32_t inSize = c.m_bInput ? 4 : 0;
        const uint32_t outSize = c.m_bOutput ? 4 : 0;
        // Each code gets exactly the blocks it expects, so it passes the size table and the
        // refusal comes from the missing microcontroller or control.
        EXPECT_EQ(LStatus_UNSUPPORTED, Call(c.m_uiCode, in, inSize, o, outSize));
        if (c.m_uiCode != 19)
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CustomCall(nullptr, c.m_uiCode, in, inSize, o, outSize));
        }
    }
    // Code 31 clears its output before it looks for the reset control.
    EXPECT_EQ(0u, out);
}
} // namespace
