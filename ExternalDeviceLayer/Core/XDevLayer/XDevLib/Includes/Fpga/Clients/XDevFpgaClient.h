// Base of the FPGA clients: the board-specific control registers of one board
// FPGA (temperature sensor, power LED, DIP switch and, depending on the
// board, output clock selection, PLL fine adjustment, phase adjuster, reset
// control, serial flash and EDID buffers). One derived client exists per FPGA
// kind; each derives from XDevFpgaClient first, then from XIPwrLedCtrl, then
// from XIResetCtrl, as far as it implements them.
//
// Every block of the FPGA is reached by I2C register transfers on the FPGA's
// own address with 2-byte register numbers. An operation opens one scoped
// session (XI2cDevAuto) for its whole register sequence. The helpers below
// give the access pattern and the conversions every client shares.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "LStatus.h"
#include "XDev.h"
#include "XIPwrLedCtrl.h"

class XDdcEdid;
class XDevEeprom;
class XEdidOverrideCtrl;
class XI2c;
class XI2cDev;
class XI2cDevAuto;

class XDevFpgaClient : public XDev
{
public:
    // The two clock selections of an FPGA video output; 1 is the one genlock
    // needs.
    enum EClkSel : int32_t
    {
        eClkSel0 = 0,
        eClkSel1 = 1,
    };

    // A DDC channel of the FPGA and the override control of that channel;
    // neither is owned by the list.
    struct SDdcBus_EdidOverride
    {
        XDdcEdid* m_poDdcEdid;
        XEdidOverrideCtrl* m_poEdidOverrideCtrl;
    };
    typedef CMArray<SDdcBus_EdidOverride, SDdcBus_EdidOverride const&> CDdcEdidArray;

    // Register-number size of the FPGA's I2C map.
    static constexpr unsigned int sc_uiRegNumberSize = 2;

    XDevFpgaClient();
    ~XDevFpgaClient() override;

    // XDev's: 0.
    LStatus Reset(int mode) override;
    // Board temperature in hundredths of a kelvin.
    virtual LStatus ReadTemperature(uint32_t& temperature) = 0;
    // Base: 0, touches nothing (boards without a clock selector).
    virtual LStatus SetClkSel(EClkSel selection);
    // Base: failed check, LStatus_UNSUPPORTED.
    virtual LStatus FineAdjustPll(uint32_t index, uint32_t value);
    // Base: failed check, LStatus_UNSUPPORTED. The last argument is unused.
    virtual LStatus FineAdjustValues(uint32_t index, uint32_t& low, uint32_t& high, uint32_t unused) const;
    // Base: LStatus_UNSUPPORTED, no report.
    virtual LStatus GetDipSwitchValue(unsigned char& value);
    // Base: LStatus_UNSUPPORTED, no report.
    virtual LStatus WritePhase(unsigned char phase);

    void SetEeprom(XDevEeprom* eeprom) { m_poEeprom = eeprom; }
    XDevEeprom* GetEeprom() const { return m_poEeprom; }

    // Appends the pair at the end of the DDC EDID list.
    void AddDdcEdid(XDdcEdid* ddcEdid, XEdidOverrideCtrl* overrideCtrl);
    // The n-th pair; both outputs unchanged when n is not below the count.
    void GetDdcEdid(uint32_t n, XDdcEdid*& ddcEdid, XEdidOverrideCtrl*& overrideCtrl) const;
    uint32_t GetDdcEdidCount() const { return static_cast<uint32_t>(m_daoDdcEdid.GetCount()); }

    // Temperature in hundredths of a kelvin of the sensor's two raw bytes
    // (first byte low): the 12-bit code raw >> 4, times 12304 / 1000.
    static uint32_t ConvertTemperature(unsigned char lowByte, unsigned char highByte);

    // The 2-bit LED code of bits 1-0 for a colour (0 -> 11, 1 -> 01,
    // 2 -> 10, 3 -> 00), and the colour of such a code.
    // Colours 0 and 3 swap; 1 and 2 keep their value.
    static unsigned char LedColorToCode(uint32_t color)
    {
        const uint32_t value = color & 3u;
        return static_cast<unsigned char>(value == 0 || value == 3 ? 3u - value : value);
    }
    static XIPwrLedCtrl::ELedColor LedCodeToColor(unsigned char code)
    {
        return static_cast<XIPwrLedCtrl::ELedColor>(LedColorToCode(code));
    }

protected:
    // The device of the FPGA's register space: the bus, its maximum frequency,
    // the FPGA's address, 2-byte register numbers, 20000 ms.
    static XI2cDev* CreateI2cDev(XI2c& bus, unsigned int i2cAddress);

    // The temperature read of every client: one session, 2 bytes from
    // register, converted. Session failure: report, -1; read failure: report,
    // its status. The output is written only after a successful read.
    static LStatus ReadTemperatureRegister(XI2cDev& device, unsigned int reg, uint32_t& temperature);

    // The fine-adjust range 0..maxValue of a PLL index below count; any other
    // index: failed check, LStatus_FAIL, outputs unchanged.
    static LStatus PllFineAdjustRange(uint32_t index, uint32_t count, uint32_t maxValue, uint32_t& low, uint32_t& high);

    XDevEeprom* m_poEeprom;
    CDdcEdidArray m_daoDdcEdid;
};
