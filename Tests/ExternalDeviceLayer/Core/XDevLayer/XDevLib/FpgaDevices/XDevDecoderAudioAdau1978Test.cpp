// The ADAU1978 converter driver on its chip model: counted start and stop
// with one power-up and one power-down, the PLL control write-back at
// power-up, the clock and serial-port fields, the power-line reset on the
// test clock, its single format and clock, and its interrupt lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MessageCapture.h"
#include "OsServices.h"
#include "SimAdau1978.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "XDevDecoderAudioAdau1978.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace XDevDecoderAudioAdau1978Tests
{

// Runs the audio converter driver against a register model on a simulated I2C bus and checks the
// exact register traffic. The fixture seeds the chip's registers and connects its power line
// before creating the driver; the tests then start, stop, reset or query it and read the model's
// logs. The driver's start count links the start and stop tests: only the step from 0 to 1 powers
// the chip up, and only the step back to 0 powers it down. Tests clear the log between steps so
// that an empty one proves the chip was left alone.
constexpr uint8_t sc_ucAdc = 0x22;
constexpr LAudioFormat sc_e48k = static_cast<LAudioFormat>(0x110A);
// Used as the format the driver must refuse; only sc_e48k is accepted.
constexpr LAudioFormat sc_e44k = static_cast<LAudioFormat>(0x1109);

// Global because the callback is a plain function. The fixture's constructor sets it back to 0 so
// that counts do not leak from one test into the next.
int SourceChanges = 0;
int CountChange(void*)
{
    return ++SourceChanges;
}

class Adau1978Test : public testing::Test
{
protected:
    // The seeds have upper bits set so that the driver's partial updates show: 0xF8 must become
    // 0xFA and 0x80 must become 0x93 when audio starts, keeping the bits the driver does not own.
    Adau1978Test()
    {
        bus.Attach(sc_ucAdc, adc);
        adc.WatchPowerLine(powerPin);
        adc.SetPllControl(0x41);
        adc.SetRegister(SimAdau1978::sc_ucMasterPower, 0x80);
        adc.SetRegister(SimAdau1978::sc_ucSaiCtrl0, 0xF8);
        adc.SetRegister(SimAdau1978::sc_ucSaiCtrl1, 0x80);
        driver.reset(new XDevDecoderAudioAdau1978(services, i2c, 100000, sc_ucAdc, powerControl));
        SourceChanges = 0;
    }

    SimClock clock;
    OsServices os;
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, nullptr, nullptr, nullptr};
    SimI2cBus bus;
    SimI2c i2c{bus};
    SimAdau1978 adc;
    SimIoPin powerPin{os, "AdcPower"};
    XIoPinCtrl powerControl{powerPin, XIoPin::eStateHigh, XIoPin::eStateLow};
    // Declared last and so destroyed first, while the bus, the chip model and the power pin it
    // refers to are still there.
    std::unique_ptr<XDevDecoderAudioAdau1978> driver;
};


// The count goes 0, 1, 2, 1, 0, and the chip is accessed only on the first and the last step. PLL
// register 0x01 is written twice with 0x41: once as the power-up write-back and once when the
// clock field is set to the value it already holds.
TEST_F(Adau1978Test, CountedStartAndStopPowerUpOnceAndDownOnce)
{
    ASSERT_TRUE(driver->IsValid());
    EXPECT_EQ(LStatus_OK, driver->StartAudio());
    EXPECT_TRUE(adc.IsPoweredUp());
    // Power-up: bit 0 set, bit 7 cleared; PLL 0x41 written back; then the
    // clock (PLL bits 0-2 = 1), serial port 0 bits 0-2 = 2, serial port 1 | 0x13.
    const std::vector<SimI2cLoggedRegDevice::SWrite> powerUp = {
        {0x00, 0x01}, {0x01, 0x41}, {0x01, 0x41}, {0x05, 0xFA}, {0x06, 0x93}};
    EXPECT_EQ(powerUp, adc.GetWrites());
    adc.ClearLog();

    EXPECT_EQ(LStatus_OK, driver->StartAudio());
    EXPECT_EQ(2, driver->GetStartCount());
    EXPECT_TRUE(adc.GetAccesses().empty());
    EXPECT_EQ(LStatus_OK, driver->StopAudio());
    EXPECT_TRUE(adc.GetAccesses().empty()); // still one user: stays on
    EXPECT_TRUE(adc.IsPoweredUp());
    EXPECT_EQ(LStatus_OK, driver->StopAudio());
    // Master power held 0x01 after the start, so clearing bit 0 leaves 0x00. This is the only
    // write a stop makes.
    EXPECT_EQ((std::vector<SimI2cLoggedRegDevice::SWrite>{{0x00, 0x00}}), adc.GetWrites());
    EXPECT_FALSE(adc.IsPoweredUp());
    EXPECT_EQ(0, driver->GetStartCount());
}

// A stop without a start returns OK but must not take the count below 0; at -1, the next start
// would no longer be the step from 0 to 1 that powers the chip up.
TEST_F(Adau1978Test, UnpairedStopChangesNothing)
{
    EXPECT_EQ(LStatus_OK, driver->StopAudio());
    EXPECT_EQ(0, driver->GetStartCount());
    EXPECT_TRUE(adc.GetAccesses().empty());
    // The next start still powers the converter up.
    EXPECT_EQ(LStatus_OK, driver->StartAudio());
    EXPECT_EQ(1, driver->GetStartCount());
    EXPECT_TRUE(adc.IsPoweredUp());
}

// The count may rise only after power-up has succeeded. Had the failed start been counted, the
// retry would look like a second user and leave the converter off.
TEST_F(Adau1978Test, FailedPowerUpLeavesTheCountAndIsRetried)
{
    adc.SetAbsent(true);
    LStatus status = LStatus_OK;
    const std::string out = Captured([&] { status = driver->StartAudio(); });
    EXPECT_LT(status, 0);
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    EXPECT_EQ(0, driver->GetStartCount());
    adc.SetAbsent(false);
    EXPECT_EQ(LStatus_OK, driver->StartAudio());
    EXPECT_EQ(1, driver->GetStartCount());
    EXPECT_TRUE(adc.IsPoweredUp());
}

// The rows show which bits matter for the write-back: 0x49 and 0x61 differ from 0x41 in bits 3 and
// 5 and still qualify, while bit 7 in 0xC1 or bit 4 in 0x51 prevents it.
TEST_F(Adau1978Test, PllControlWrittenBackOnlyForItsValue)
{
    struct SCase
    {
        uint8_t m_ucPll;
        bool m_bWrittenBack;
    };
    const SCase cases[] = {{0x41, true}, {0x49, true}, {0x61, true}, {0xC1, false}, {0x51, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "PLL 0x" << std::hex << int(c.m_ucPll));
        adc.SetPllControl(c.m_ucPll);
        adc.ClearLog();
        // PowerEnable is called directly because StartAudio goes on to set the clock field in this
        // same register, which would add a write and blur the result.
        ASSERT_EQ(LStatus_OK, driver->PowerEnable());
        const std::vector<uint8_t> expected =
            c.m_bWrittenBack ? std::vector<uint8_t>{c.m_ucPll} : std::vector<uint8_t>{};
        EXPECT_EQ(expected, adc.GetWritesOf(SimAdau1978::sc_ucPllControl));
    }
}

// Reset(0) must touch neither the pin nor the chip. Reset(1) pulls the line low, raises it 50 ms
// later and writes master power 1 ms after that, so the chip has power again before it is
// addressed.
TEST_F(Adau1978Test, ResetPulsesThePowerLineThenPowersDown)
{
    adc.SetRegister(SimAdau1978::sc_ucMasterPower, 0x81);
    EXPECT_EQ(LStatus_OK, driver->Reset(0));
    EXPECT_TRUE(adc.GetAccesses().empty());
    EXPECT_TRUE(adc.GetPowerLineLog().empty());
    EXPECT_EQ(0, powerPin.GetAccessCount());

    // The simulated clock is read in nanoseconds and cut to milliseconds, the unit of the model's
    // logs, so the delays can be compared exactly.
    const uint64_t start = clock.NowNs() / 1000000ull;
    EXPECT_EQ(LStatus_OK, driver->Reset(1));
    const std::vector<SimAdau1978::SLineChange> line = adc.GetPowerLineLog();
    ASSERT_EQ(2u, line.size());
    EXPECT_EQ(XIoPin::eStateLow, line[0].m_eLevel);
    EXPECT_EQ(start, line[0].m_ulTimeMs);
    EXPECT_EQ(XIoPin::eStateHigh, line[1].m_eLevel);
    EXPECT_EQ(start + 50, line[1].m_ulTimeMs);
    const std::vector<SimAdau1978::STimedWrite> power = adc.GetMasterPowerWrites();
    ASSERT_EQ(1u, power.size());
    EXPECT_EQ(0x80, power[0].m_ucValue); // bit 0 cleared, the rest kept
    EXPECT_EQ(start + 51, power[0].m_ulTimeMs);
}

// A pin error ends the reset before any register access. The caller gets the general LStatus_FAIL,
// not the pin's own TIMEOUT.
TEST_F(Adau1978Test, ResetFailsWhenThePowerLineFails)
{
    powerPin.SetFailure(LStatus_TIMEOUT);
    LStatus status = LStatus_OK;
    Captured([&] { status = driver->Reset(1); });
    EXPECT_EQ(LStatus_FAIL, status);
    EXPECT_TRUE(adc.GetAccesses().empty());
}

// Covers the answers the driver gives without the chip; the empty access log at the end shows that
// no I2C traffic was needed. The clock for the one accepted format is 256 x 48000 = 12288000 Hz.
TEST_F(Adau1978Test, SingleFormatClockAndUnsupportedCapturePath)
{
    unsigned int hz = 7;
    EXPECT_EQ(LStatus_OK, driver->GetClockFreq(sc_e48k, hz));
    EXPECT_EQ(12288000u, hz);
    // The odd value 7 shows that a refused format leaves the caller's variable unchanged.
    hz = 7;
    EXPECT_EQ(LStatus_INVALID_PARAM, driver->GetClockFreq(sc_e44k, hz));
    EXPECT_EQ(7u, hz);

    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, driver->EnumSupportedAudioFormat(0, format));
    EXPECT_EQ(sc_e48k, format);
    EXPECT_EQ(LStatus_NO_MORE_DATA, driver->EnumSupportedAudioFormat(1, format));
    EXPECT_TRUE(driver->IsAudioFormatSupported(sc_e48k, 4096));
    EXPECT_FALSE(driver->IsAudioFormatSupported(sc_e44k, 4096));
    EXPECT_EQ(1u, driver->GetMinAudioBuffers());
    EXPECT_FALSE(driver->IsSourceDetectionSupported());
    EXPECT_EQ(LStatus_OK, driver->ValidateAudio(static_cast<LAudio_SignalType>(16)));
    LStatus status = LStatus_OK;
    const std::string out = Captured([&] { status = driver->ValidateAudio(static_cast<LAudio_SignalType>(64)); });
    EXPECT_EQ(LStatus_INVALID_PARAM, status);
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    EXPECT_EQ(static_cast<unsigned int>(XDev::eTypeDecoder), static_cast<unsigned int>(driver->GetType()));

    // Two different marks, neither a plausible flag value, show that an unsupported call writes to
    // neither output.
    int capturable = 5, detected = 6;
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->DetectAudioSource(capturable, detected));
    EXPECT_EQ(5, capturable);
    EXPECT_EQ(6, detected);
    tagLAudioFormat_Descriptor descriptor = {};
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->GetDetectedAudioParameters(descriptor));
    uint64_t a = 0, b = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->GetBufferCounterLUID(a));
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->GetAudioCounters(a, b));
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->ResetAudioCounters());
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->InitAudioBuffer(nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->SetAudioBuffer(nullptr));
    tagLAudio_InfoFrameHeader header = {};
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->ReadAudioInfoFrameHeader(header));
    EXPECT_EQ(LStatus_UNSUPPORTED, driver->ReadAudioInfoFrameData(0, nullptr));
    EXPECT_TRUE(adc.GetAccesses().empty());
}

// AddInteruptPin returns the number of lines held after the call, so null gives 0 and the two real
// lines give 1 and 2. Each added line is set to active low, and only a change to that level
// reaches the source-change callback.
TEST_F(Adau1978Test, InterruptLinesBecomeSourceChanges)
{
    SimIoPin line0(os, "AdcInt0");
    SimIoPin line1(os, "AdcInt1");
    driver->SetAudioSourceChangeCallback(CountChange, nullptr);
    EXPECT_EQ(0, driver->AddInteruptPin(nullptr));
    EXPECT_EQ(0, driver->GetInterruptPinCount());
    EXPECT_EQ(1, driver->AddInteruptPin(&line0));
    EXPECT_EQ(1, driver->AddInteruptPin(&line1));
    EXPECT_EQ(2, driver->GetInterruptPinCount());
    XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityBoth;
    line0.GetInterruptPolarity(polarity);
    EXPECT_EQ(XIoPin::ePolarityActiveLow, polarity);

    line0.SetInputLevel(XIoPin::eStateLow);
    line1.SetInputLevel(XIoPin::eStateLow);
    line1.SetInputLevel(XIoPin::eStateHigh); // inactive level: nothing
    EXPECT_EQ(2, SourceChanges);
    // Without a driver as its context the handler still returns 1 but notifies nobody, so the
    // count stays at 2.
    EXPECT_EQ(1, XDevDecoderAudioAdau1978::ReceiveInterrupt(nullptr, line0, XIoPin::eStateLow));
    EXPECT_EQ(2, SourceChanges);

    // The lines stay hooked until the driver goes; then their interrupts are off.
    driver.reset();
    int enabled = 1;
    line0.GetInterruptState(enabled);
    EXPECT_EQ(0, enabled);
    line1.GetInterruptState(enabled);
    EXPECT_EQ(0, enabled);
}

} // namespace XDevDecoderAudioAdau1978Tests
