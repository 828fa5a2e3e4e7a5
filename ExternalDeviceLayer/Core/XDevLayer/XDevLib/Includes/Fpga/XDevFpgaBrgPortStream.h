// One stream of a bridge port: the register block, in the bridge FPGA, that
// moves one plane of a buffer (id, enable, line geometry, sub-field line
// interval, arbitration weight and, on master-mode ports, surface mode and
// format). Its port creates and owns it. The static helpers size the use of
// the bridge's memory-buffer ids.
#pragma once

#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XI2cDev.h"
#include "XObject.h"

class XPlane;

// What the bridge drivers read of their board FPGA: the bridge version
// (major << 16 | minor << 8 | build) and whether it has the old bridge
// register layout. The board FPGA device provides it.
class XIFpgaBrgInfo
{
public:
    virtual ~XIFpgaBrgInfo() {}
    virtual unsigned int GetBridgeVersion() const = 0;
    virtual bool IsOldBrgModel() const = 0;
};

class XDevFpgaBrgPortStream : public XObject
{
public:
    // base: first register of the stream's block; touches no register.
    XDevFpgaBrgPortStream(XIFpgaBrgInfo const& fpga, unsigned int base, unsigned int index, XI2cDev& device);
    ~XDevFpgaBrgPortStream() override {}

    LStatus Init(unsigned char id, unsigned short lineValue, unsigned short lastLine, tagLPixelFormat format,
                 int master, LVideo_SubfieldMode subfieldMode, unsigned int word);
    LStatus SetMasterModeCfg(tagLPixelFormat format);
    LStatus Enable();
    LStatus Disable();
    LStatus SetArbitrationValue(unsigned int value);
    LStatus ResetArbitrationValue() { return SetArbitrationValue(0); }
    CMString GetState() const;

    static unsigned int GetMaxNumLine(unsigned short lineLengthInBytes, tagLPixelFormat format);
    static unsigned int GetMemBufIdNeeded(XPlane const* plane);

    static constexpr unsigned short sc_usNoLineInterval = 0x1FFF;
    static constexpr unsigned char sc_ucStatusUnderRun = 0x40;
    static constexpr unsigned char sc_ucStatusOverRun = 0x80;
    static constexpr unsigned char sc_ucCtrlEnable = 0x01;
    static constexpr unsigned char sc_ucCtrlVideoFormat = 0x02;
    static constexpr unsigned int sc_uiMaxArbitrationValue = 15;

private:
    XIFpgaBrgInfo const* m_poFpga;
    unsigned int m_uiIndex;
    XI2cDev* m_poI2cDev;

    unsigned int m_uiRegId;
    unsigned int m_uiRegStatus;
    unsigned int m_uiRegCtrl;
    unsigned int m_uiRegWord;
    unsigned int m_uiRegLineValue;
    unsigned int m_uiRegLastLine;
    unsigned int m_uiRegLineInterval;
    unsigned int m_uiRegSrfMode;
    unsigned int m_uiRegSrfFormat;
    unsigned int m_uiRegMasterZero;
    unsigned int m_uiRegArbitration;
};
