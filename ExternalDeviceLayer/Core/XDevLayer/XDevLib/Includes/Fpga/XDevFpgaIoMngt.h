// The I/O delay-tap manager of one board FPGA: the parallel link between the
// FPGA and the chip's FPGA port needs its input and output delays loaded into
// the FPGA before data crosses it. Each board FPGA has a small block of
// delay-tap registers on its I2C address (2-byte register numbers): a control
// register at B, an index register at B + 1 selecting a tap and a value
// register at B + 2.
//
//   XDevFpgaIoMngtBrisaIn ioMngt(services, 0x40, bus, 0x64, fpga, 0x12, 0x34);
//   ioMngt.Enable();    // first user: loads the taps, switches the delays on
//   ...
//   ioMngt.Disable();   // last user: switches the delays off
//
// Enable and Disable count the users of the FPGA's link: the taps are loaded
// by the first Enable only and the delays switched off by the last Disable.
#pragma once

#include "LStatus.h"
#include "XDev.h"
#include "XI2cDev.h"

class OsServices;
class XServices;
class XI2c;
class XDevFpga;
struct SHMutex;

class XDevFpgaIoMngt : public XDev
{
public:
    // Register-number size of the FPGA's I2C map.
    static constexpr unsigned int sc_uiRegNumberSize = 2;
    static constexpr unsigned int sc_uiMutexTimeoutMs = 5000;

    explicit XDevFpgaIoMngt(XServices& services);
    ~XDevFpgaIoMngt() override;

    // Loads one trial tap value (phase calibration); unsupported by default.
    virtual LStatus WriteTapVal(unsigned int value);
    // The board's tap loading and control update, and switching the delays off.
    // Callers go through Enable and Disable.
    virtual LStatus DoEnable() = 0;
    virtual LStatus DoDisable() = 0;

    // Counts a user; the first one runs DoEnable (a failed one counts nothing).
    // Returns DoEnable's result, or 0 for a later user.
    LStatus Enable();
    // Uncounts a user; the last one runs DoDisable (a failed one stays counted,
    // so that the next Disable tries again). 0 when no user is counted.
    LStatus Disable();

protected:
    XServices& m_roServices;
    OsServices& m_roOs;
    SHMutex* m_poMutex;
    // Users between Enable and Disable; the delays are on while it is above 0.
    int m_iUserCount;
};

// What the board managers share: the tap registers on the FPGA's I2C device,
// the tap values, the control-update forms and the switching off.
class XDevFpgaIoMngtTaps : public XDevFpgaIoMngt
{
public:
    ~XDevFpgaIoMngtTaps() override;

    // Reads the control register and, when bit 0 or 1 is set, writes it back
    // with both cleared.
    LStatus DoDisable() override;

    // Control updates of the byte read from the control register.
    // Form A: bits 0-1 take the value of bits 2-3.
    static unsigned char FormA(unsigned char control);
    // Form B: form A with bit 4 cleared.
    static unsigned char FormB(unsigned char control);

protected:
    struct STap
    {
        unsigned char m_ucIndex;
        unsigned char m_ucValue;
    };

    XDevFpgaIoMngtTaps(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                       unsigned char const* taps, unsigned int tapCount);

    // Runs steps(session) in one session on the block's bus; LStatus_FAIL when
    // no session can be opened.
    template <typename TSteps> LStatus InSession(TSteps steps);
    // Writes each (index, value) pair, index register then value register; the
    // first failure ends the sequence.
    LStatus WriteTaps(XI2cDevAuto& session, STap const* taps, unsigned int count);
    // Reads the control register and writes back form A (formB 0) or form B.
    LStatus UpdateControl(XI2cDevAuto& session, int formB);
    // The tap loading of the two-tap boards (index 0x00 t0, 0x10 t1) then form
    // A (formB 0) or form B, in one session.
    LStatus EnableTwoTaps(int formB);
    // Loading of the four-tap boards: 0x20 t0, 0x30 t1, 0x00 t2, 0x10 t3.
    LStatus WriteFourTaps(XI2cDevAuto& session);

    unsigned int m_uiBase;
    unsigned int m_uiRegControl;
    unsigned int m_uiRegIndex;
    unsigned int m_uiRegValue;
    unsigned char m_aucTaps[4];
    // Created only when the object is valid.
    XI2cDev* m_poI2cDev;
};

// Daz1 FPGAs, on the FPGA port or on the DVO output: four taps, then a control
// update chosen by kind and firmware; old DVO firmware places the control and
// value registers elsewhere.
class XDevFpgaIoMngtDaz1 : public XDevFpgaIoMngtTaps
{
public:
    XDevFpgaIoMngtDaz1(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress, XDevFpga const& fpga,
                       unsigned char t0, unsigned char t1, unsigned char t2, unsigned char t3);

    LStatus DoEnable() override;

private:
    XDevFpga const& m_roFpga;
};

// Pell HDMI input: four taps; form A above firmware 001-001-150, else form B.
class XDevFpgaIoMngtDevKit : public XDevFpgaIoMngtTaps
{
public:
    XDevFpgaIoMngtDevKit(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                         XDevFpga const& fpga, unsigned char t0, unsigned char t1, unsigned char t2, unsigned char t3);

    LStatus DoEnable() override;

protected:
    XDevFpgaIoMngtDevKit(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                         XDevFpga const& fpga, unsigned char t0, unsigned char t1, unsigned char t2, unsigned char t3,
                         unsigned int lastFormBVersion);

    XDevFpga const& m_roFpga;
    // Firmware up to this version takes form B.
    unsigned int m_uiLastFormBVersion;
};

// Pell DisplayPort output: as the Pell HDMI input, form A above 000-003-150.
class XDevFpgaIoMngtDevKitOut : public XDevFpgaIoMngtDevKit
{
public:
    XDevFpgaIoMngtDevKitOut(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                            XDevFpga const& fpga, unsigned char t0, unsigned char t1, unsigned char t2,
                            unsigned char t3);
};

// Brisa input: two taps; form A above firmware 001-014-111, else form B.
class XDevFpgaIoMngtBrisaIn : public XDevFpgaIoMngtTaps
{
public:
    XDevFpgaIoMngtBrisaIn(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                          XDevFpga const& fpga, unsigned char t0, unsigned char t1);

    LStatus DoEnable() override;

protected:
    XDevFpgaIoMngtBrisaIn(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                          XDevFpga const& fpga, unsigned char t0, unsigned char t1, unsigned int lastFormBVersion);

    XDevFpga const& m_roFpga;
    unsigned int m_uiLastFormBVersion;
};

// Brisa output: as the Brisa input, form A above 001-001-114.
class XDevFpgaIoMngtBrisaOut : public XDevFpgaIoMngtBrisaIn
{
public:
    XDevFpgaIoMngtBrisaOut(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                           XDevFpga const& fpga, unsigned char t0, unsigned char t1);
};

// IpKvm input FPGA 0: two taps, form A.
class XDevFpgaIoMngtIpKvmInF0 : public XDevFpgaIoMngtTaps
{
public:
    XDevFpgaIoMngtIpKvmInF0(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                            XDevFpga const& fpga, unsigned char t0, unsigned char t1);

    LStatus DoEnable() override;

protected:
    XDevFpga const& m_roFpga;
};

// IpKvm input FPGA 1: as FPGA 0.
class XDevFpgaIoMngtIpKvmInF1 : public XDevFpgaIoMngtIpKvmInF0
{
public:
    XDevFpgaIoMngtIpKvmInF1(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                            XDevFpga const& fpga, unsigned char t0, unsigned char t1);
};

// Ostrel40: two taps, form A.
class XDevFpgaIoMngtOstrel40 : public XDevFpgaIoMngtTaps
{
public:
    XDevFpgaIoMngtOstrel40(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress, unsigned char t0,
                           unsigned char t1);

    LStatus DoEnable() override;
};

// Lumetta UHD: one 16-bit tap value (t1 x 2) at index 0x00, form A; t0 is not
// used. Trial values of the phase calibration go through WriteTapVal.
class XDevFpgaIoMngtLumettaUHD : public XDevFpgaIoMngtTaps
{
public:
    XDevFpgaIoMngtLumettaUHD(XServices& services, unsigned int base, XI2c& bus, unsigned int i2cAddress,
                             unsigned char t0, unsigned char t1);

    // Index 0x00, then the low 16 bits of value, low byte first, in one session.
    LStatus WriteTapVal(unsigned int value) override;
    LStatus DoEnable() override;

private:
    LStatus WriteTapValue(XI2cDevAuto& session, unsigned int value);
};
