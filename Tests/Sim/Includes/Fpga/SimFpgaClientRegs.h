// The client-register block of a board FPGA on the FPGA's register device
// (a SimBoardFpga, or any SimI2cRegDevice with 2-byte register numbers):
// temperature sensor, power LED, DIP switch, phase status and adjust, boot
// register, reset-on-LAN registers, clock select, PLL value and control
// registers and the fan-speed code, at the places a layout gives.
//
//   SimBoardFpga fpga;
//   bus.Attach(0x40, fpga);
//   SimFpgaClientRegs regs(fpga, SimFpgaClientRegs::BrisaIn());
//   regs.SetTemperatureRaw(0xA000);          // code 2560
//   regs.SetPhase(3);                        // phase status
//   ... driver writes 0x87 to the phase-adjust register ...
//   regs.GetPhase();                         // 10: moved up by 7
//   regs.GetWrites();                        // {{0x4020, 0x87}}
//
// Phase movement: a byte written to the phase-adjust register moves the
// phase status up (bit 7) or down (bit 6) by its steps (bits 5-0), clamped to
// 0..255 and to at most SetPhaseStepLimit steps per write; with both or
// neither direction bit, or when the phase sticks (SetPhaseSticks), it stays.
// Every other register keeps what was written and reads it back.
//
// Every write to a register of the layout is logged as (register, value),
// in order; reads of each register are counted. A register the layout does
// not have is sc_uiNone. The model's hooks replace any others on its
// registers; its destructor leaves plain registers behind.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimFpgaClientRegs
{
public:
    static constexpr uint32_t sc_uiNone = 0xFFFFFFFFu;

    struct SLayout
    {
        uint32_t m_uiTemperature = sc_uiNone; // 2 bytes, low byte first
        uint32_t m_uiLed = sc_uiNone;
        uint32_t m_uiDipSwitch = sc_uiNone;
        uint32_t m_uiPhaseStatus = sc_uiNone;
        uint32_t m_uiPhaseAdjust = sc_uiNone;
        uint32_t m_uiBoot = sc_uiNone;
        std::vector<uint32_t> m_auiResetOnLan; // in the order the client reads them
        uint32_t m_uiResetControl = sc_uiNone;
        uint32_t m_uiClkSel = sc_uiNone;
        std::vector<uint32_t> m_auiPllValue;   // PLL 0, 1, ...
        std::vector<uint32_t> m_auiPllControl; // PLL 0, 1, ...
        uint32_t m_uiFanCode = sc_uiNone;
    };

    struct SWrite
    {
        uint32_t m_uiReg;
        uint8_t m_ucValue;

        bool operator==(const SWrite& other) const { return m_uiReg == other.m_uiReg && m_ucValue == other.m_ucValue; }
    };

    // Layouts of the FPGA kinds. DevKitIn with old firmware keeps its
    // temperature at 0x1018 (DevKitInOld).
    static SLayout DevKitIn();
    static SLayout DevKitInOld();
    static SLayout DevKitOut();
    static SLayout Daz1(uint32_t temperatureReg = 0x4001);
    static SLayout Ostrel40();
    static SLayout BrisaIn();
    static SLayout BrisaOut();
    static SLayout IpKvmIn();
    static SLayout LumettaUHD();

    SimFpgaClientRegs(SimI2cRegDevice& device, const SLayout& layout);
    ~SimFpgaClientRegs();

    const SLayout& GetLayout() const { return m_oLayout; }

    // The raw 16-bit sensor value (the 12-bit code in bits 15-4).
    void SetTemperatureRaw(uint16_t raw);
    void SetLed(uint8_t value);
    uint8_t GetLed() const;
    void SetDipSwitch(uint8_t value);
    void SetBoot(uint8_t value);
    uint8_t GetBoot() const;
    void SetClkSel(uint8_t value);
    uint8_t GetClkSel() const;
    void SetFanCode(uint8_t value);
    uint8_t GetFanCode() const;
    uint8_t GetPllValue(unsigned int index) const;
    void SetPllControl(unsigned int index, uint8_t value);
    uint8_t GetPllControl(unsigned int index) const;

    // Phase status and its movement.
    void SetPhase(uint8_t phase);
    uint8_t GetPhase() const;
    void SetPhaseSticks(bool sticks);
    void SetPhaseStepLimit(unsigned int steps);
    // The movement rule: phase after one adjust byte, at most limit steps.
    static uint8_t MovedPhase(uint8_t phase, uint8_t code, unsigned int limit);
    std::vector<uint8_t> GetPhaseAdjustWrites() const;

    // Any register of the device (also those outside the layout).
    void Poke(uint32_t reg, uint8_t value);
    uint8_t Peek(uint32_t reg) const;

    // Writes to registers of the layout, in order.
    std::vector<SWrite> GetWrites() const;
    // Writes to one register, in order.
    std::vector<uint8_t> GetWrites(uint32_t reg) const;
    // Bytes read from a register so far (a 2-byte read counts for both).
    int GetReads(uint32_t reg) const;
    void ClearLog();

    SimFpgaClientRegs(const SimFpgaClientRegs&) = delete;
    SimFpgaClientRegs& operator=(const SimFpgaClientRegs&) = delete;

private:
    std::vector<uint32_t> Registers() const;
    void Attach(uint32_t reg);
    void MovePhase(uint8_t code);

    SimI2cRegDevice& m_roDevice;
    const SLayout m_oLayout;

    mutable std::mutex m_oLock;
    bool m_bPhaseSticks = false;
    unsigned int m_uiPhaseStepLimit = 63;
    std::vector<SWrite> m_aoWrites;
    std::vector<uint8_t> m_aucPhaseAdjustWrites;
    std::map<uint32_t, int> m_oReads;
};
