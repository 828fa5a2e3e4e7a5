/*
 * Holds the I2C register sequences that FPGA clients share: LED control, DIP switch, PLL adjust,
 * boot state, reset on LAN and phase alignment. The caller passes the device and usually the
 * register numbers, so one sequence can serve boards with different layouts. Apart from
 * ReadBootState, which works in its caller's session, each sequence runs in a session of its own,
 * opened directly or through ReadByte. Failures come back as a status, and many are also reported
 * by an assertion.
 */
#include "XDevFpgaClientSequences.h"

#include "VlnAssert.h"
#include "XDevFpgaClient.h"
#include "XI2cDev.h"

namespace
{

constexpr unsigned char sc_ucLedFixedBits = 0x40; // bit 7 cleared, bit 6 set
constexpr unsigned int sc_uiLedColorShift = 4;
constexpr unsigned int sc_uiLedRateShift = 2;

// The state flags use bits 1, 3 and 5 while the init value uses bits 0, 2 and 4, so setting the
// init bits leaves the flags as they were read.
constexpr unsigned char sc_ucBootState0 = 0x02;
constexpr unsigned char sc_ucBootState1 = 0x08;
constexpr unsigned char sc_ucBootState2 = 0x20;
constexpr unsigned char sc_ucBootInit = 0x15;
constexpr unsigned char sc_ucLanResetInit = 0x08;

constexpr unsigned char sc_ucLedCodeMask = 0x03;
constexpr unsigned char sc_ucLedCodeOn = 0x80;
constexpr unsigned char sc_ucDipSwitchMask = 0x3F;
constexpr unsigned char sc_ucPllFineAdjust = 0x04;

constexpr unsigned char sc_ucLanControlAccess = 0x01;
constexpr unsigned char sc_ucLanControlEnable = 0x02;
constexpr unsigned char sc_ucLanResetEnable = 0x01;
constexpr unsigned char sc_ucLanWakeEnable = 0x08;

// Status reads that may still accept a match, and corrections allowed.
constexpr int sc_iPhaseLastMatch = 4;
constexpr int sc_iPhaseMaxCorrections = 5;

// Read, OR in bits, write back; the first failing access's status.
LStatus SetBits(XI2cDevAuto& session, unsigned int reg, unsigned char bits)
{
    unsigned char value = 0;
    const LStatus status = session.Read(reg, value);
    if (LFAILED(status))
        return status;
    return session.Write(reg, static_cast<unsigned char>(value | bits));
}

} // namespace

LStatus XDevFpgaClientSequences::SetLed(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor color,
                                        XIPwrLedCtrl::ELedBlinkRate blinkRate)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    // The byte read is not merged into the new value; the read only has to succeed before the
    // register is overwritten.
    LStatus status = session.Read(reg, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    const uint32_t colorCode = static_cast<uint32_t>(color);
    // The colour must fit its two-bit field, since a larger number would spill into the fixed
    // bits.
    if (!VLN_ASSERT(colorCode <= 3))
        return LStatus_INVALID_PARAM;
    // Every bit below the fixed two is rewritten: colour, blink rate, colour code.
    const uint32_t rateCode = static_cast<uint32_t>(blinkRate) & 3u;
    // Colour goes to bits 5-4 and blink rate to bits 3-2. Colour 2 with rate 1 gives 0x40 | 0x20 |
    // 0x04 = 0x64, to which the colour code is added.
    value = static_cast<unsigned char>(sc_ucLedFixedBits | (colorCode << sc_uiLedColorShift) |
                                       (rateCode << sc_uiLedRateShift) | XDevFpgaClient::LedColorToCode(colorCode));
    status = session.Write(reg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevFpgaClientSequences::GetLed(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor& color,
                                        XIPwrLedCtrl::ELedBlinkRate& blinkRate)
{
    unsigned char value = 0;
    const LStatus status = ReadByte(device, reg, value);
    if (LFAILED(status))
        return status;
    // Undoes the packing of SetLed: 0x64 yields colour 2 and rate 1. The colour code in the low
    // bits is ignored.
    color = static_cast<XIPwrLedCtrl::ELedColor>((value >> sc_uiLedColorShift) & 3u);
    blinkRate = static_cast<XIPwrLedCtrl::ELedBlinkRate>((value >> sc_uiLedRateShift) & 3u);
    return LStatus_OK;
}

LStatus XDevFpgaClientSequences::ReadByte(XI2cDev& device, unsigned int reg, unsigned char& value)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // Reading into a local keeps the caller's value unchanged when the read fails.
    unsigned char byte = 0;
    const LStatus status = session.Read(reg, byte);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    value = byte;
    return LStatus_OK;
}

LStatus XDevFpgaClientSequences::GetLedCode(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor& color)
{
    unsigned char led = 0;
    const LStatus status = ReadByte(device, reg, led);
    if (LFAILED(status))
        return status;
    // The colour comes from the two-bit code in bits 1-0, not from the bits 5-4 field that GetLed
    // decodes.
    color = XDevFpgaClient::LedCodeToColor(static_cast<unsigned char>(led & sc_ucLedCodeMask));
    return LStatus_OK;
}

LStatus XDevFpgaClientSequences::SetLedCode(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor color,
                                            unsigned char keepMask, bool reportWrite)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char led = 0;
    LStatus status = session.Read(reg, led);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    const uint32_t code = static_cast<uint32_t>(color);
    if (!VLN_ASSERT(code <= 3))
        return LStatus_INVALID_PARAM;
    // keepMask picks the old bits that survive, and bit 7 is always set. An old value of 0x3A with
    // keepMask 0x7C gives 0x38 | 0x80 = 0xB8 plus the new code. The mask should leave bits 1-0
    // clear, or the old code mixes with the new one.
    led = static_cast<unsigned char>((led & keepMask) | sc_ucLedCodeOn | XDevFpgaClient::LedColorToCode(code));
    status = session.Write(reg, led);
    // reportWrite only decides whether a failed write trips the assertion; the caller gets the
    // status either way.
    if (reportWrite)
        VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevFpgaClientSequences::ReadInvertedDipSwitch(XI2cDev& device, unsigned int reg, unsigned char& value)
{
    unsigned char raw = 0;
    const LStatus status = ReadByte(device, reg, raw);
    if (LFAILED(status))
        return status;
    // Switch bits read inverted, and only the low six are kept: raw 0xC5 becomes 0x3A.
    value = static_cast<unsigned char>(~raw & sc_ucDipSwitchMask);
    return LStatus_OK;
}

LStatus XDevFpgaClientSequences::WritePllFineAdjust(XI2cDev& device, unsigned int controlReg, unsigned int valueReg,
                                                    unsigned char value)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    // The control bit is set first, and the value is written only if that succeeded.
    LStatus status = SetBits(session, controlReg, sc_ucPllFineAdjust);
    if (LSUCCESS(status))
        status = session.Write(valueReg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevFpgaClientSequences::ReadBootState(XI2cDevAuto& session, unsigned int reg, XIResetCtrl::EBootState& state)
{
    unsigned char value = 0;
    const LStatus status = session.Read(reg, value);
    if (LFAILED(status))
        return status;
    // The tests are independent, so the highest flag wins: 0x0A has bits 1 and 3 set and ends as
    // eBootState1. With no flag set, state keeps what the caller put there, so it must be
    // initialised beforehand.
    if (value & sc_ucBootState0)
        state = XIResetCtrl::eBootState0;
    if (value & sc_ucBootState1)
        state = XIResetCtrl::eBootState1;
    if (value & sc_ucBootState2)
        state = XIResetCtrl::eBootState2;
    return LStatus_OK;
}

LStatus XDevFpgaClientSequences::LoadBootState(XI2cDev& device, unsigned int reg, XIResetCtrl::EBootState& state)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const LStatus status = ReadBootState(session, reg, state);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevFpgaClientSequences::InitResetCtrl(XI2cDev& device, unsigned int bootReg, bool lanReset)
{
    XI2cDevAuto session(device);
    if (!session.IsOpened())
        return LStatus_FAIL;
    LStatus status = SetBits(session, bootReg, sc_ucBootInit);
    // The LAN reset register is touched only on request and only after the boot register was
    // updated.
    if (LSUCCESS(status) && lanReset)
        status = SetBits(session, sc_uiRegLanReset, sc_ucLanResetInit);
    return status;
}

LStatus XDevFpgaClientSequences::ResetOnLan(XI2cDev& device, int enable)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char control = 0;
    unsigned char reset = 0;
    unsigned char wake = 0;
    // All three registers are read before the first write, so a failed read leaves the hardware
    // unchanged.
    LStatus status = session.Read(sc_uiRegLanControl, control);
    if (LSUCCESS(status))
        status = session.Read(sc_uiRegLanReset, reset);
    if (LSUCCESS(status))
        status = session.Read(sc_uiRegLanWake, wake);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;

    // The control register first takes the access bit alone.
    control = static_cast<unsigned char>(control | sc_ucLanControlAccess);
    status = session.Write(sc_uiRegLanControl, control);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;

    // Starting from control 0x00, enabling writes 0x01 and then 0x03; disabling from 0x03 writes
    // 0x03 and then 0x01. The access bit stays set in both cases.
    if (enable != 0)
    {
        control = static_cast<unsigned char>(control | sc_ucLanControlEnable);
        reset = static_cast<unsigned char>(reset | sc_ucLanResetEnable);
        wake = static_cast<unsigned char>(wake | sc_ucLanWakeEnable);
    }
    else
    {
        // Disabling clears the control and wake bits only; the reset register is written back as
        // it was read.
        control = static_cast<unsigned char>(control & ~sc_ucLanControlEnable);
        wake = static_cast<unsigned char>(wake & ~sc_ucLanWakeEnable);
    }
    // A failure part way skips the remaining writes and does not undo the earlier ones.
    status = session.Write(sc_uiRegLanControl, control);
    if (LSUCCESS(status))
        status = session.Write(sc_uiRegLanReset, reset);
    if (LSUCCESS(status))
        status = session.Write(sc_uiRegLanWake, wake);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    return LStatus_OK;
}

LStatus XDevFpgaClientSequences::AdjustPhase(XI2cDev& device, unsigned int statusReg, unsigned int adjustReg,
                                             unsigned char target, bool twoWrites)
{
    XI2cDevAuto session(device);
    if (!session.IsOpened())
        return LStatus_FAIL;
    // Closed loop: read the phase, correct towards the target, then read again. count holds the
    // corrections made so far, so success needs a match after at most three of them. The fifth
    // pass fails either way: a match is refused, and a mismatch is corrected once more before the
    // limit stops the loop.
    for (int count = 0;;)
    {
        unsigned char current = 0;
        LStatus status = session.Read(statusReg, current);
        if (LFAILED(status))
            return status;
        if (current == target)
        {
            // A match is accepted on the first four reads only.
            if (!VLN_ASSERT(count != sc_iPhaseLastMatch))
                return LStatus_FAIL;
            return LStatus_OK;
        }
        // Subtracting the smaller from the larger keeps the distance positive: current 10 and
        // target 13 give 3, with the up code. Distances above sc_ucPhaseMaxSteps are covered over
        // several passes.
        const unsigned int distance = current > target ? current - target : target - current;
        const unsigned char steps =
            static_cast<unsigned char>(distance > sc_ucPhaseMaxSteps ? sc_ucPhaseMaxSteps : distance);
        const unsigned char code =
            static_cast<unsigned char>((target > current ? sc_ucPhaseUp : sc_ucPhaseDown) | steps);
        // In this mode the register first gets the step count alone, then the same count with the
        // direction code.
        if (twoWrites)
        {
            status = session.Write(adjustReg, steps);
            if (LFAILED(status))
                return status;
        }
        status = session.Write(adjustReg, code);
        if (LFAILED(status))
            return status;
        if (!VLN_ASSERT(++count < sc_iPhaseMaxCorrections))
            return LStatus_FAIL;
    }
}
