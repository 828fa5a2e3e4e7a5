// EDID EEPROM of a monitor on the simulated I2C bus: the EDID at 0xA0 and the
// E-DDC segment pointer at 0x60.
//
//   SimI2cBus bus;
//   SimEdidEeprom edid(512);       // four 128-byte blocks
//   edid.Attach(bus);
//
// A write at 0xA0 sets the byte offset with its first byte and stores the
// rest (auto-increment, wrapping inside the 256-byte segment); a read returns
// bytes from the offset on. The segment written at 0x60 applies to the
// accesses at 0xA0 that follow it in the same transaction (repeated STARTs):
// like an E-DDC sink's segment pointer it is back to 0 at every STOP on the
// bus, so a reader above 256 bytes sends START, 0x60, segment, repeated
// START, 0xA0, offset, repeated START, 0xA1, data, STOP. Failures: SetAbsent
// (nothing acknowledges).
//
// As the EEPROM beside an HDMI receiver (at its own address, no segment
// pointer, written in pages while its write-protect input is released):
//
//   SimEdidEeprom eeprom;
//   eeprom.AttachAt(bus, 0xA6);
//   eeprom.SetPageSize(8);                                    // a write wraps inside its page
//   eeprom.SetWriteProtect([&] { return !writeEnableBit(); }); // acknowledged, not stored while true
//   eeprom.GetWriteSegments();                                // {offset, bytes, stored, time}, in order
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimEdidEeprom : public SimI2cDevice
{
public:
    explicit SimEdidEeprom(uint32_t size = 256);

    // One write segment at the device: where it began, its data bytes,
    // whether they were stored, and when it ended (test clock, ns).
    struct SWriteSegment
    {
        uint8_t m_ucOffset;
        uint32_t m_uiBytes;
        bool m_bStored;
        uint64_t m_ulEndNs;
    };

    void Attach(SimI2cBus& bus);
    void AttachAt(SimI2cBus& bus, uint8_t address);
    // 0: writes wrap inside the 256-byte segment.
    void SetPageSize(uint32_t bytes);
    void SetWriteProtect(std::function<bool()> writeProtected);
    // Runs at the end of every write segment that carried data.
    void SetWriteEndHook(std::function<void()> hook);
    std::vector<SWriteSegment> GetWriteSegments();
    void ClearWriteSegments();

    bool OnStart(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;
    void OnStop() override;

    void SetAbsent(bool absent) { m_bAbsent = absent; }
    std::vector<uint8_t>& Contents() { return m_aucMemory; }
    // The bytes from offset 0 on (the rest kept), while a reader may be at the device.
    void Load(const std::vector<uint8_t>& bytes);
    // Segment numbers written to the segment pointer, in order.
    const std::vector<uint8_t>& GetSegmentWrites() const { return m_aucSegmentWrites; }

private:
    class CSegmentPointer : public SimI2cDevice
    {
    public:
        explicit CSegmentPointer(SimEdidEeprom& owner) : m_roOwner(owner) {}
        bool OnStart(bool read) override { return !read && !m_roOwner.m_bAbsent; }
        bool OnWrite(uint8_t byte) override;
        uint8_t OnRead() override { return 0xFF; }

    private:
        SimEdidEeprom& m_roOwner;
    };

    uint32_t Address() const;

    std::recursive_mutex m_oLock;
    std::vector<uint8_t> m_aucMemory;
    CSegmentPointer m_oSegmentPointer;
    std::vector<uint8_t> m_aucSegmentWrites;
    uint8_t m_ucSegment = 0;
    uint8_t m_ucOffset = 0;
    bool m_bOffsetNext = false;
    bool m_bAbsent = false;
    uint32_t m_uiPageSize = 0;
    std::function<bool()> m_fnWriteProtected;
    std::function<void()> m_fnWriteEnd;
    std::vector<SWriteSegment> m_aoSegments;
    bool m_bWriting = false;
    uint8_t m_ucSegmentStart = 0;
    uint32_t m_uiSegmentBytes = 0;
    bool m_bSegmentStored = false;
};
