// The EDID microcontroller on the I2C bus simulator: its registers at its own
// address and the EDID memory it serves at 0xA0 for the selected port,
// segment and store.
//
//   SimI2cBus bus;  SimEdidMicroController mc;  mc.Attach(bus, 0x68);
//   mc.SetBuild({0x02, 0x01, 0x05, 0x00});        // register 0x60
//   mc.SetConfig(2, 128);                          // 0xB8: 2 segments of 128
//   mc.DefaultEdid(1) = edid;                      // port 1's default EDID
//
// Registers: 0x10 hot-plug lines (read, write), 0x20 segment select {port |
// 0x80 override store, segment}, 0x2A identity "VLN_EDID", 0x50 load {port,
// segment}, 0x60 build, 0xB8 configuration. Every write transfer to the
// registers is logged as one command with the test-clock time.
// EDID memory: per port a default EDID of 256 bytes and an override area of
// segment count x segment size bytes; an access at 0xA0 starts at segment x
// (256 for the default store, the segment size for the override store) plus
// its one-byte offset and runs on linearly. Failures: SetAbsent (registers),
// SetEdidAbsent (EDID memory).
//
// Thread-safe: the device's lock guards the registers and the command log,
// a second lock the EDID memory, the selection and the segment size (taken
// after the first when both are held).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SimI2cLoggedRegDevice.h"

class SimEdidMicroController : public SimI2cLoggedRegDevice
{
public:
    static constexpr unsigned int sc_uiPorts = 4;
    static constexpr uint8_t sc_ucEdidAddress = 0xA0;

    struct SCommand
    {
        uint8_t m_ucReg;
        std::vector<uint8_t> m_aucData;
        uint64_t m_uiTimeMs; // test-clock time of the transfer's end
    };
    struct SEdidWrite
    {
        bool m_bOverride;
        uint8_t m_ucPort;
        uint8_t m_ucSegment;
        uint8_t m_ucOffset;
        std::vector<uint8_t> m_aucData;
    };

    SimEdidMicroController();

    void Attach(SimI2cBus& bus, uint8_t address);

    void SetIdentity(const std::string& text);
    void SetBuild(const std::vector<uint8_t>& bytes);
    void SetConfig(uint8_t segmentCount, uint16_t segmentSize);
    void SetHpdLines(uint8_t lines);
    uint8_t GetHpdLines() const;
    // The EDID memory answers nothing.
    void SetEdidAbsent(bool absent);

    std::vector<uint8_t>& DefaultEdid(unsigned int port);
    std::vector<uint8_t>& OverrideArea(unsigned int port);

    std::vector<SCommand> GetCommands() const;
    std::vector<SCommand> GetCommandsOf(uint8_t reg) const;
    std::vector<SEdidWrite> GetEdidWrites() const;
    // The current selection {port byte, segment} of register 0x20.
    std::vector<uint8_t> GetSelection() const;
    void ClearLog();

    bool OnStart(bool read) override;
    bool OnWrite(uint8_t byte) override;
    void OnStop() override;

private:
    class CEdidMemory : public SimI2cDevice
    {
    public:
        explicit CEdidMemory(SimEdidMicroController& owner) : m_roOwner(owner) {}
        bool OnStart(bool read) override;
        bool OnWrite(uint8_t byte) override;
        uint8_t OnRead() override;
        void OnStop() override;

    private:
        SimEdidMicroController& m_roOwner;
        bool m_bOffsetNext = false;
        uint32_t m_uiAddress = 0;
        SEdidWrite m_oWrite;
        bool m_bWriting = false;
    };

    void EndCommand();
    std::vector<uint8_t>& Memory(bool overrideStore, unsigned int port);
    uint32_t SegmentBase() const;

    mutable std::recursive_mutex m_oMemLock;
    CEdidMemory m_oEdidMemory;
    std::vector<uint8_t> m_aucDefault[sc_uiPorts];
    // SetConfig's override areas: each is made (erased, of the configured
    // size) when first reached, by OverrideArea or at 0xA0, so that many
    // large segments cost nothing until they are used.
    std::vector<uint8_t> m_aucOverride[sc_uiPorts];
    bool m_abEraseOnUse[sc_uiPorts] = {};
    size_t m_uiOverrideSize = 0;
    uint32_t m_uiSegmentSize = 0; // as SetConfig gave it, under the memory lock
    uint8_t m_ucSelectPort = 0;
    uint8_t m_ucSelectSegment = 0;
    bool m_bEdidAbsent = false;
    std::vector<uint8_t> m_aucSegmentBytes;
    bool m_bInWrite = false;
    std::vector<SCommand> m_aoCommands;
    std::vector<SEdidWrite> m_aoEdidWrites;
};
