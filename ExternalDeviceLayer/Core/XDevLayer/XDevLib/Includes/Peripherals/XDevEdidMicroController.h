// The EDID microcontroller on a board I2C bus, which stores the EDIDs of up
// to four video inputs, serves each to its source at DDC address 0xA0 and
// drives each input's hot-plug line. One object serves one input port:
// identity ("VLN_EDID") and firmware build checked at construction, the EDID
// configuration (override segments), hot plug, segment selection and loading.
// XIoHpdOutEdidMicroController is the port's hot-plug output as an I/O pin.
//
//   XDevEdidMicroController mc(services, bus, bus.GetMaxFreqInHz(), 2, 0x68);
//   if (mc.IsValid())                // identity and build read
//       mc.LoadEdid(-1);             // port 2 serves its default EDID again
//
// Registers (one-byte numbers; multi-byte ones in one transfer): 0x10 hot-plug
// lines (bit n: port n), 0x20 segment select {port | 0x80 for the override
// store, segment}, 0x2A identity (8), 0x50 load {port, segment}, 0x60 build
// (4, most significant first), 0xB8 configuration {unused, segment count,
// segment size low, high}.
//
// No lock of its own: every access is one session on the bus, which
// serialises transfers.
#pragma once

#include <cstdint>

#include "CMString.h"
#include "LApiTypes.h"
#include "XDev.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class XDevEdidMicroController;
class XServices;

// The hot-plug output of one port: level changes from its owner session only.
class XIoHpdOutEdidMicroController : public XIoPin
{
public:
    XIoHpdOutEdidMicroController(OsServices& os, XDevEdidMicroController& controller);
    ~XIoHpdOutEdidMicroController() override {}

    // High or low on the port's line; -1 for a session that is not the owner's.
    LStatus SetState(unsigned int session, EPinState state) override;
    // Not supported: -10.
    LStatus GetState(unsigned int session, EPinState& state) const override;
    LStatus SetDirection(unsigned int session, EPinDirection direction) override;
    // Always an output for the owner session; -1 otherwise.
    LStatus GetDirection(unsigned int session, EPinDirection& direction) const override;
    using XIoPin::GetState;

private:
    XDevEdidMicroController& m_roController;
};

class XDevEdidMicroController : public XDev
{
public:
    // Register-number size of the device.
    static constexpr unsigned int sc_uiRegNumberSize = 1;
    static constexpr unsigned int sc_uiRegHpd = 0x10;
    static constexpr unsigned int sc_uiRegSegment = 0x20;
    static constexpr unsigned int sc_uiRegIdentity = 0x2A;
    static constexpr unsigned int sc_uiRegLoad = 0x50;
    static constexpr unsigned int sc_uiRegBuild = 0x60;
    static constexpr unsigned int sc_uiRegConfig = 0xB8;
    static constexpr unsigned int sc_uiEdidAddress = 0xA0;
    static constexpr unsigned char sc_ucOverrideStore = 0x80;
    // First firmware build that keeps EDID overrides.
    static constexpr uint32_t sc_uiOverrideBuild = 0x02000000;
    // How long the hot-plug line stays low while an EDID is loaded.
    static constexpr unsigned int sc_uiHpdLowMs = 1000;
    static const char msc_szIdentity[9];

    // Invalid when the identity or the build cannot be read or differs.
    XDevEdidMicroController(XServices& services, XI2c& bus, unsigned int maxFreqHz, unsigned int portIndex,
                            unsigned char address);
    ~XDevEdidMicroController() override;

    LStatus GetEepromAccessRegister(unsigned int& address) const;
    uint32_t GetBuild() const { return m_uiBuild; }
    // "major-minor-build" of bits 16-23, 8-15 and 0-7.
    CMString GetVersionStr() const;
    // 1 when the build keeps EDID overrides.
    int IsOverrideBuild() const { return m_uiBuild >= sc_uiOverrideBuild ? 1 : 0; }

    LStatus GetMcBuild(uint32_t& build);
    LStatus GetEdidCfg(unsigned char* config0, unsigned char* segmentCount, unsigned short* segmentSize);
    // 1 when the identity bytes are "VLN_EDID".
    int IsValidSignature(XI2cDevAuto& session);

    LStatus GetHpdState(int& state);
    LStatus SetHpd(int high);
    LStatus SetAllHpd(int high);
    LStatus SetActiveSegment(unsigned int segment, int overrideStore);
    LStatus SetDefaultSegment();
    // The port serves segment (the default EDID for a negative one), its
    // hot-plug line held low for at least 1000 ms meanwhile.
    LStatus LoadEdid(int segment);

    XI2c* GetI2cBus() const { return m_poBus; }
    XIoPin* GetHpdOutIo() const { return m_poHpdOut; }
    XServices* GetServices() const { return m_poServices; }
    unsigned int GetPortIndex() const { return m_uiPortIndex; }
    unsigned char GetSegmentCount() const { return m_ucSegmentCount; }
    unsigned short GetSegmentSize() const { return m_usSegmentSize; }
    LStatus GetEdidMicroControllerInfo(tagLBoard_FpgaInfo& info) const;

private:
    LStatus WriteTwo(unsigned int reg, unsigned char first, unsigned char second);

    XServices* m_poServices;
    unsigned int m_uiPortIndex;
    XI2cDev m_oI2cDev;
    XI2c* m_poBus;
    unsigned char m_ucConfig0;
    unsigned char m_ucSegmentCount;
    unsigned short m_usSegmentSize;
    uint32_t m_uiBuild;
    XIoHpdOutEdidMicroController* m_poHpdOut;
};
