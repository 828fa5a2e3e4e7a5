/*
 * Models the register block of a video receiver with four input kinds, numbered 10 to 13. Tests
 * describe a signal with SetTiming, SetSdi or single register writes, and the code under test
 * reads it back over the simulated device. Interrupt status is kept in a map per kind and served
 * by read and write hooks, while the lock status comes from the stored register and can be delayed
 * by a number of reads. The mutex guards the maps; the other registers live in the device.
 */
#include "SimFpgaLumettaDecoder.h"

uint32_t SimFpgaLumettaDecoder::PixelCount(uint32_t pixelClockKHz)
{
    // The count is the clock in Hz times 2^22 over 100 MHz, rounded down: 148500 kHz gives
    // 6228541. The 64-bit product holds any 32-bit clock value.
    return static_cast<uint32_t>((static_cast<uint64_t>(pixelClockKHz) * 1000ull << 22) / 100000000ull);
}

uint32_t SimFpgaLumettaDecoder::StatusRegister(unsigned int kind)
{
    switch (kind)
    {
        case 11:
            return sc_uiDpStatus;
        case 12:
            return sc_uiSdiStatus;
        case 13:
            return sc_uiHdmi20Status;
        default:
            // Zero means that the kind has no lock status register; the constructor and SetTiming
            // test for it.
            return 0;
    }
}

uint8_t SimFpgaLumettaDecoder::LockBits(unsigned int kind)
{
    switch (kind)
    {
        case 11:
            // Kind 11 needs two bits to report lock, the others one.
            return 0x21;
        case 12:
            return 0x10;
        case 13:
            return 0x20;
        default:
            return 0;
    }
}

uint32_t SimFpgaLumettaDecoder::InterruptRegister(unsigned int kind)
{
    switch (kind)
    {
        case 10:
            return sc_uiRxIntStatus;
        case 11:
            return sc_uiDpIntStatus;
        case 12:
            return sc_uiSdiIntStatus;
        case 13:
            return sc_uiHdmi20IntStatus;
        default:
            return 0;
    }
}

SimFpgaLumettaDecoder::SimFpgaLumettaDecoder(SimI2cRegDevice& device, uint32_t base)
    : m_roDevice(device), m_uiBase(base)
{
    for (unsigned int kind = 10; kind <= 13; ++kind)
    {
        // The read answers from m_oStatus and ignores the stored byte. A kind that was never
        // raised reads as 0, because the map creates a zero entry.
        m_roDevice.OnReadReg(m_uiBase + InterruptRegister(kind),
                             [this, kind](uint32_t, uint8_t)
                             {
                                 std::lock_guard<std::mutex> lock(m_oLock);
                                 return m_oStatus[kind];
                             });
        m_roDevice.OnWriteReg(m_uiBase + InterruptRegister(kind),
                              [this, kind](uint32_t, uint8_t value)
                              {
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  // Writing a one clears that bit: status 0x05 written with 0x01
                                  // leaves 0x04.
                                  m_oStatus[kind] = static_cast<uint8_t>(m_oStatus[kind] & ~value);
                              });
        // Kind 10 ends here, as it has an interrupt register but no lock status.
        if (StatusRegister(kind) == 0)
            continue;
        m_roDevice.OnReadReg(m_uiBase + StatusRegister(kind),
                             [this, kind](uint32_t, uint8_t stored)
                             {
                                 std::lock_guard<std::mutex> lock(m_oLock);
                                 const int reads = ++m_oStatusReads[kind];
                                 const int after = m_oLockAfter[kind];
                                 // Zero passes the stored status through. A positive number forces
                                 // the lock bits off until that read, so with 3 the first two
                                 // reads show no lock and the third does. A negative number never
                                 // locks. Bits outside the lock bits pass unchanged in each case.
                                 if (after == 0)
                                     return stored;
                                 const bool locked = after > 0 && reads >= after;
                                 return static_cast<uint8_t>(locked ? (stored | LockBits(kind))
                                                                    : (stored & ~LockBits(kind)));
                             });
    }
}

uint8_t SimFpgaLumettaDecoder::Get(uint32_t offset) const
{
    return m_roDevice.Peek(m_uiBase + offset);
}

void SimFpgaLumettaDecoder::Set(uint32_t offset, uint8_t value)
{
    m_roDevice.Poke(m_uiBase + offset, value);
}

void SimFpgaLumettaDecoder::Set16(uint32_t offset, uint16_t value)
{
    // Low byte first, in two successive registers.
    Set(offset, static_cast<uint8_t>(value));
    Set(offset + 1, static_cast<uint8_t>(value >> 8));
}

void SimFpgaLumettaDecoder::SetPixelCount(uint32_t count)
{
    // The count fills registers 57 to 60, lowest byte first.
    for (uint32_t i = 0; i < 4; ++i)
        Set(57 + i, static_cast<uint8_t>(count >> (8 * i)));
}

void SimFpgaLumettaDecoder::SetTiming(unsigned int kind, const tagLVideo_VidParam& timing)
{
    const bool interlaced = (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    const uint32_t h[4] = {timing.uiHFrontPorch, timing.uiHSync, timing.uiHBackPorch, timing.uiHActive};
    // An interlaced signal is described per field, so 1080 active lines are stored as 540.
    const uint32_t v[4] = {timing.uiVFrontPorch, timing.uiVSync, timing.uiVBackPorch,
                           interlaced ? timing.uiVActive / 2 : timing.uiVActive};
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Front porch, sync, back porch and active size follow each other as 16-bit values,
        // horizontal from 36 to 43 and vertical from 46 to 53.
        Set16(36 + 2 * i, static_cast<uint16_t>(h[i]));
        Set16(46 + 2 * i, static_cast<uint16_t>(v[i]));
    }
    SetPixelCount(PixelCount(timing.uiPixelClockKHz));
    // The register holds the field rate, so an interlaced rate of 30 is stored as 60.
    Set16(sc_uiVRate, static_cast<uint16_t>(interlaced ? 2 * timing.uiVRateHz : timing.uiVRateHz));
    uint8_t sync = 0;
    if (timing.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE)
        sync |= 0x08;
    if (timing.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE)
        sync |= 0x04;
    Set(66, sync);
    uint8_t status = LockBits(kind);
    // The interlace flag sits at a different bit for kind 11 than for the others.
    if (interlaced)
        status |= kind == 11 ? 0x08 : 0x04;
    if (StatusRegister(kind) != 0)
        Set(StatusRegister(kind), status);
}

void SimFpgaLumettaDecoder::SetSdi(uint8_t status, uint8_t format)
{
    Set(sc_uiSdiStatus, status);
    Set(sc_uiSdiFormat, format);
}

void SimFpgaLumettaDecoder::SetLockAfterReads(unsigned int kind, int reads)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oLockAfter[kind] = reads;
    // Restarting the count makes the number of reads count from this call, not from construction.
    m_oStatusReads[kind] = 0;
}

int SimFpgaLumettaDecoder::GetStatusReads(unsigned int kind) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // A lookup with find keeps this method const, as operator[] would insert an entry.
    const auto found = m_oStatusReads.find(kind);
    return found == m_oStatusReads.end() ? 0 : found->second;
}

void SimFpgaLumettaDecoder::RaiseStatus(unsigned int kind, uint8_t bits)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Bits add to those still latched and stay until they are written back as ones.
    m_oStatus[kind] = static_cast<uint8_t>(m_oStatus[kind] | bits);
}

uint8_t SimFpgaLumettaDecoder::GetStatus(unsigned int kind) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const auto found = m_oStatus.find(kind);
    return found == m_oStatus.end() ? 0 : found->second;
}
