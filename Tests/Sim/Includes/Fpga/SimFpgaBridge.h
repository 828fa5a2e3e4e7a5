// Simulated register map of the bridge block of a board FPGA: an I2C device
// with 2-byte register numbers, attached at the bridge's I2C address (the
// FPGA-port endpoint, not the FPGA's own address).
//
//   SimI2cBus bus;
//   SimFpgaBridge bridge(0x20508);            // bridge version, new layout
//   bus.Attach(0x64, bridge);
//   bridge.SetReadyAfterReads(3);             // ready on the 4th status read after enable
//   bridge.SetDescriptorOffset(0x1000);       // register 0x16
//   ... bridge.Peek(bridge.RegControl()), bridge.PortBase(1), bridge.StreamBase(1, 2) ...
//
// Behaviour:
// - register 0x00 (2 bytes) holds the id 0x3698;
// - setting control bit 0 (enable) makes status bits 0 and 4 (ready, receive
//   side ready) appear, at once, after k further status reads, or never;
//   clearing control bit 0 clears them;
// - I/O calibration: a write of 0x1E0 with bit 0 (start) set is a command of
//   kind bits 1-3; unless told never to complete, the start bit clears and the
//   done bit 7 sets at once (a start that never completes keeps bit 0 and
//   clears bit 7); a completed read command (kind 1) sets 0x1E4 bit 7 when the
//   current tap passes in the pass table, clears it otherwise; the current
//   tap is the one set, or what a tap source gives when one is set (the
//   delay-tap model of the port's I/O delay manager, for example); a command
//   hook sees every command as it starts (a write-test model lands its data);
// - everything else is plain register storage (Poke / Peek).
//
// The register numbers follow the layout: old layout (IsOldBrgModel) status
// 0x15, control 0x14, interrupt configuration 0x58, port blocks at 0xB0 +
// 0x50 n; else 0x06, 0x07, 0x88, 0x200 + 0x80 n. Table registers 0x08, 0x09,
// 0x0D on bridges up to 0x204FF, else 0x10, 0x11, 0x15. Stream blocks at port
// base + 5 + stride s, stride 32 above bridge 0x201FF, else 16.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "SimI2cBus.h"

class SimBoardMemory;

class SimFpgaBridge : public SimI2cRegDevice
{
public:
    static constexpr uint16_t sc_usId = 0x3698;

    static constexpr uint32_t sc_uiRegId = 0x00;
    static constexpr uint32_t sc_uiRegDescriptorOffset = 0x16; // 2 bytes
    static constexpr uint32_t sc_uiRegA1Mode = 0x20;
    static constexpr uint32_t sc_uiRegA1Port = 0x22;
    static constexpr uint32_t sc_uiRegA1Delay = 0x23;
    static constexpr uint32_t sc_uiRegIoCalibCtrl = 0x1E0;
    static constexpr uint32_t sc_uiRegIoCalibValue = 0x1E1;
    static constexpr uint32_t sc_uiRegIoCalibPattern = 0x1E2;
    static constexpr uint32_t sc_uiRegIoCalibClear = 0x1E3;
    static constexpr uint32_t sc_uiRegIoCalibReadStatus = 0x1E4;

    static constexpr uint8_t sc_ucStatusReady = 0x01;
    static constexpr uint8_t sc_ucStatusRxReady = 0x10;
    static constexpr uint8_t sc_ucCtrlEnable = 0x01;
    static constexpr uint8_t sc_ucCalibStart = 0x01;
    static constexpr uint8_t sc_ucCalibDone = 0x80;

    // One I/O calibration command start, with the registers as they were then.
    struct SCalibCommand
    {
        unsigned int m_uiKind; // bits 1-3 of 0x1E0
        uint8_t m_ucControl;   // the value written to 0x1E0
        uint8_t m_ucValue;     // 0x1E1
        uint8_t m_ucPattern;   // 0x1E2
        uint8_t m_ucClear;     // 0x1E3
        unsigned int m_uiTap;  // the tap set when it started
    };

    explicit SimFpgaBridge(unsigned int bridgeVersion = 0x20508, bool oldLayout = false);

    unsigned int GetBridgeVersion() const { return m_uiVersion; }
    bool IsOldLayout() const { return m_bOldLayout; }

    // Register numbers of this bridge's layout.
    uint32_t RegStatus() const { return m_bOldLayout ? 0x15 : 0x06; }
    uint32_t RegControl() const { return m_bOldLayout ? 0x14 : 0x07; }
    uint32_t RegInterrupt() const { return m_bOldLayout ? 0x58 : 0x88; }
    uint32_t RegTableDescriptor() const { return m_uiVersion <= 0x204FF ? 0x08 : 0x10; }
    uint32_t RegTableAddress() const { return m_uiVersion <= 0x204FF ? 0x09 : 0x11; } // 4 bytes
    uint32_t RegTableLocation() const { return m_uiVersion <= 0x204FF ? 0x0D : 0x15; }
    uint32_t PortBase(unsigned int port) const;
    uint32_t StreamStride() const { return m_uiVersion > 0x201FF ? 32 : 16; }
    uint32_t StreamBase(unsigned int port, unsigned int stream) const
    {
        return PortBase(port) + 5 + StreamStride() * stream;
    }

    // Little-endian multi-byte storage.
    void Poke16(uint32_t reg, uint16_t value);
    void Poke32(uint32_t reg, uint32_t value);
    uint16_t Peek16(uint32_t reg) const;
    uint32_t Peek32(uint32_t reg) const;

    void SetId(uint16_t id) { Poke16(sc_uiRegId, id); }
    void SetDescriptorOffset(uint16_t offset) { Poke16(sc_uiRegDescriptorOffset, offset); }
    void SetTableDescriptor(uint8_t slot) { Poke(RegTableDescriptor(), slot); }
    uint32_t GetTableAddress() const { return Peek32(RegTableAddress()); }
    uint8_t GetTableLocation() const { return Peek(RegTableLocation()); }
    // Writes a source's time stamp (little-endian) into the table in board
    // memory, at byte 512 + 8 a source; nothing while no table is set or
    // where it would pass the memory's end.
    void WriteTimeStamp(SimBoardMemory& memory, unsigned int source, uint64_t now) const;
    uint8_t GetControl() const { return Peek(RegControl()); }
    void SetStatus(uint8_t status) { Poke(RegStatus(), status); }

    // Readiness after enable: at once (0, the default), after reads further
    // status reads, or never.
    void SetReadyAfterReads(unsigned int reads);
    void SetNeverReady();
    // Status register reads so far.
    unsigned int GetStatusReads() const;

    // I/O calibration.
    void SetCalibNeverCompletes(bool never);
    void SetTap(unsigned int tap);
    void SetTapPasses(unsigned int tap, bool pass);
    void SetPassTable(const std::vector<bool>& passes);
    std::vector<SCalibCommand> GetCalibCommands() const;
    void ClearCalibCommands();
    // The tap of each command from source (empty: the tap set).
    void SetTapSource(std::function<unsigned int()> source);
    // Runs at the start of every command, before it completes.
    void SetCalibCommandHook(std::function<void(const SCalibCommand&)> hook);

private:
    void OnControlWrite(uint8_t value);
    uint8_t OnStatusRead(uint8_t stored);
    void OnCalibWrite(uint8_t value);

    const unsigned int m_uiVersion;
    const bool m_bOldLayout;

    bool m_bNeverReady = false;
    unsigned int m_uiReadyAfter = 0;
    bool m_bReadyPending = false;
    unsigned int m_uiReadsLeft = 0;
    unsigned int m_uiStatusReads = 0;

    bool m_bCalibNever = false;
    unsigned int m_uiTap = 0;
    std::vector<bool> m_abPasses;
    std::vector<SCalibCommand> m_aoCalibCommands;
    std::function<unsigned int()> m_oTapSource;
    std::function<void(const SCalibCommand&)> m_oCalibHook;
};
