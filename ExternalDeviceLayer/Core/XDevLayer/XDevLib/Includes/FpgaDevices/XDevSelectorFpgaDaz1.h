// The output selector of the Daz1 board FPGAs: writes the selection code of
// one video or audio output (4 x (type - 1) + index) to the FPGA's selection
// register each time the output is enabled.
//
//   XDevSelectorFpgaDaz1 selector(0x4000, fpga, 0x40, bus, 1, type, 1);
//   selector.SetSelector();     // the output channel, on enable
//
// No lock of its own: the I2C session serialises the bus for the duration of
// SetSelector, called on the thread that enables the output.
#pragma once

#include "LStatus.h"
#include "XDevSelector.h"

class XDevFpga;
class XI2c;
class XI2cDev;

class XDevSelectorFpgaDaz1 : public XDevSelector
{
public:
    enum ESelectionType
    {
        eSelectionType1 = 1,
        eSelectionType2 = 2, // the chip's DVO output through a Daz1-DVO FPGA
        eSelectionType3 = 3,
        eSelectionType4 = 4,
    };

    static constexpr unsigned char sc_ucNoCode = 16;
    static constexpr unsigned char sc_ucMode = 13;
    static constexpr unsigned int sc_uiRegOldVideo = 4096; // 0x1000
    static constexpr unsigned int sc_uiRegOldAudio = 4097; // 0x1001
    static constexpr unsigned int sc_uiLastOldRegVersion = 131178; // 0x2006A
    static constexpr unsigned int sc_uiLastNoModeVersion = 131912; // 0x20348

    // Invalid (code 16) for a type outside 1 to 4 or an index outside 0 to 3.
    XDevSelectorFpgaDaz1(unsigned int registerBase, XDevFpga& fpga, unsigned int i2cAddress, XI2c& bus,
                         unsigned int index, const ESelectionType& type, int videoFlag);
    ~XDevSelectorFpgaDaz1() override;

    // The mode byte first where the firmware needs it, then the code to the
    // video (flag set) or audio selection register; the status of that write.
    LStatus SetSelector() override;

    unsigned char GetSelectorCode() const { return m_ucSelectorCode; }

    XDevSelectorFpgaDaz1(const XDevSelectorFpgaDaz1&) = delete;
    XDevSelectorFpgaDaz1& operator=(const XDevSelectorFpgaDaz1&) = delete;

private:
    XDevFpga& m_roFpga;
    uint32_t m_uiVideoReg;
    uint32_t m_uiAudioReg;
    uint32_t m_uiModeReg;
    XI2cDev* m_poI2cDev;
    unsigned char m_ucSelectorCode;
    int m_bVideo;
};
