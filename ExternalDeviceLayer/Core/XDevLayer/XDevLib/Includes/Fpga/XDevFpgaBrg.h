// The bridge block of a board FPGA as a device: it sits on one of the chip's
// FPGA ports and moves video and audio between that port and board memory.
// Its registers are reached over I2C (2-byte register numbers, at the bridge's
// address on the FPGA's bus); board memory through the chip port's surface
// descriptors.
//
// The bridge keeps the list of its bridge ports (not owned), the 9
// memory-buffer ids that its ports and streams share (id m stands for the chip
// port's descriptor slots 2m and 2m + 1), the capture pixel-clock budget of
// the FPGA (at most 500000 kHz at once), and the bridge table: 16384 bytes of
// board memory holding the interrupt counters (byte 128), the time stamps
// (byte 512 + 8 n) and the virtual stream descriptors (byte offset + 4 n, the
// offset read from the bridge).
//
//   XDevFpgaBrg bridge(services, fpga, port, hmc, 0, bus, 0x64, 1, 1);
//   bridge.AddBrgPort(brgPort);
//   bridge.Reset(0);                      // A1 options, table, table id
//   unsigned first = 0;
//   if (bridge.AcquireMemBufId(2, first)) ... bridge.ReleaseMemBufId(2, first);
//   bridge.Enable();
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "LStatus.h"
#include "XBuffer.h"
#include "XDev.h"
#include "XI2cDev.h"

class XServices;
class XDevFpga;
class XFpgaPort;
class XDevHmc;
class XDevFpgaBrgPort;
class XI2c;
class XPlane;
class OsServices;
struct SHMutex;
struct SHSpinLock;

class XDevFpgaBrg : public XDev
{
public:
    // I/O calibration command kinds (bits 1-3 of the calibration control).
    enum EIoCalibCmdType : unsigned int
    {
        eIoCalibCmdType_Write = 0,
        eIoCalibCmdType_Read = 1,
    };
    // Command sizes; only the low 4 bits reach the size field.
    enum EIoCalibCmdSize : unsigned int
    {
        eIoCalibCmdSize_128 = 128,
    };
    enum EIoCalibPattern : unsigned int
    {
        eIoCalibPattern_1 = 1,
    };

    static constexpr uint16_t sc_usBridgeId = 0x3698;
    static constexpr unsigned int sc_uiNbOfMemBufIds = 9;
    static constexpr uint32_t sc_uiTableSize = 16384;
    static constexpr uint32_t sc_uiTableInterruptCounters = 128;
    static constexpr uint32_t sc_uiTableTimeStamps = 512;
    static constexpr unsigned int sc_uiMaxVirtualDescriptor = 2047;
    static constexpr unsigned int sc_uiMaxDescriptorSlot = 17;
    static constexpr unsigned int sc_uiPixelClockLimitKHz = 500000;
    static constexpr unsigned int sc_uiMutexTimeoutMs = 5000;
    static constexpr unsigned int sc_uiEnablePolls = 10000;
    static constexpr unsigned int sc_uiCalibPolls = 10;

    // Register numbers (the layout-dependent ones are the current layout's).
    static constexpr unsigned int sc_uiRegId = 0x00;
    static constexpr unsigned int sc_uiRegVirtualDescOffset = 0x16;
    static constexpr unsigned int sc_uiRegA1Mode = 0x20;
    static constexpr unsigned int sc_uiRegA1Port = 0x22;
    static constexpr unsigned int sc_uiRegA1Delay = 0x23;
    static constexpr unsigned int sc_uiRegIoCalibCtrl = 0x1E0;
    static constexpr unsigned int sc_uiRegIoCalibValue = 0x1E1;
    static constexpr unsigned int sc_uiRegIoCalibPattern = 0x1E2;
    static constexpr unsigned int sc_uiRegIoCalibClear = 0x1E3;
    static constexpr unsigned int sc_uiRegIoCalibReadStatus = 0x1E4;

    XDevFpgaBrg(XServices& services, XDevFpga const& fpga, XFpgaPort& port, XDevHmc& hmc, unsigned int kv5PortIndex,
                XI2c& bus, unsigned int i2cAddress, int firstA1Option, int secondA1Option);
    ~XDevFpgaBrg() override;

    // Programs the A1 options and the bridge table and reserves the table's
    // memory-buffer id; force first disables the ports and the bridge.
    LStatus Reset(int force) override;

    LStatus Enable();
    // Unless force, the bridge stays on while one of its ports is enabled.
    LStatus Disable(int force);

    LStatus EnableFpgaPortInterrupt();
    LStatus DisableFpgaPortInterrupt();

    int AddBrgPort(XDevFpgaBrgPort* port);
    unsigned int GetBrgPortCount() const { return static_cast<unsigned int>(m_dapoBrgPorts.GetCount()); }
    XDevFpgaBrgPort* GetBrgPort(unsigned int n) const;

    unsigned int GetKv5PortIndex() const { return m_uiKv5PortIndex; }
    XI2c& GetI2cBus() const { return *m_poI2c; }
    unsigned int GetI2cAddress() const { return m_uiI2cAddress; }

    int AcquireMemBufId(unsigned int count, unsigned int& first);
    // 0 for a run that holds the table's id (which is never freed).
    int ReleaseMemBufId(unsigned int count, unsigned int first);
    // The id of the table's descriptor slot.
    unsigned int GetTableMemBufId() const;

    int RequestPixelClockKHz(unsigned int clockKHz);
    int ReleasePixelClockKHz(unsigned int clockKHz);

    // Time stamp n of the table (FPGA time); 0 without a table or past its end.
    uint64_t GetTimeStamp(unsigned int n) const;
    // Whether the table is mapped: a bridge of 0x20000 or older, or one whose
    // table buffer was refused, writes no time stamp.
    bool HasTable() const { return m_pucTable != nullptr; }
    // Byte 128 of the table; null without a table.
    volatile uint8_t* GetInterruptCounters();

    LStatus GetVirtualStreamDescriptorIdx(unsigned int masterIndex, unsigned int stream, unsigned int& index) const;
    LStatus SetVirtualStreamDescriptor(XPlane const* plane, unsigned int n);

    LStatus SendIoCalibCmd(EIoCalibCmdType kind, EIoCalibCmdSize size, EIoCalibPattern pattern, unsigned char value);
    // Non-zero: the write command (waits for completion); 0: the read command.
    LStatus SendIoCalibCmd(int write);
    // 0 when the last read command passed.
    LStatus GetIoCalibReadCmdStatus();

    CMString GetState();

    XDevFpgaBrg(const XDevFpgaBrg&) = delete;
    XDevFpgaBrg& operator=(const XDevFpgaBrg&) = delete;

private:
    unsigned int GetBridgeVersion() const;
    LStatus ResetTable(XI2cDevAuto& session);

    XServices* m_poServices;
    OsServices* m_poOs;
    XDevFpga const* m_poFpga;
    XFpgaPort* m_poFpgaPort;
    XDevHmc* m_poHmc;
    unsigned int m_uiKv5PortIndex;
    int m_iFirstA1Option;
    int m_iSecondA1Option;
    XI2c* m_poI2c;
    unsigned int m_uiI2cAddress;
    XI2cDev* m_poI2cDev;

    SHMutex* m_poMutex;
    SHSpinLock* m_poSpinLock;

    unsigned int m_uiRegStatus;
    unsigned int m_uiRegControl;
    unsigned int m_uiRegTableDescriptor;
    unsigned int m_uiRegTableAddress;
    unsigned int m_uiRegTableLocation;
    unsigned int m_uiRegInterrupt;

    CMArray<XDevFpgaBrgPort*, XDevFpgaBrgPort* const&> m_dapoBrgPorts;
    CMArray<int> m_daiMemBufIds;

    XBuffer* m_poTableBuffer; // created by the bridge; null when none or taken from the controllers
    XBuffer m_oTable;
    volatile uint8_t* m_pucTable;
    uint8_t m_ucTableSlot;
    unsigned int m_uiVirtualDescOffset;

    unsigned int m_uiPixelClockSumKHz;
};
