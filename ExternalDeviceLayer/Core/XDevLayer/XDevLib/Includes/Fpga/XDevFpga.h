// A board FPGA as a device: found on its I2C bus (2-byte register numbers),
// switching the chip's I2C master and the FPGA's I2C interface to the other
// mode when it does not answer; its identity (firmware version, FPGA id,
// bridge version); the kind- and version-dependent questions the other FPGA
// drivers ask; and the conversion of the FPGA's 64-bit time counter to the
// board's reference-counter time, refreshed every 100 ms by its own thread.
//
// Versions are major << 16 | minor << 8 | build, shown as "%03d-%03d-%03d".
// The FPGA id is (vendor id << 16) | N, N telling the kind of board FPGA.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"
#include "XDevFpgaBrgPortStream.h"
#include "XDevHmc.h"
#include "XI2cDev.h"
#include "XThreadStop.h"

class XServicesCore;
class XI2c;
class XI2cStdHwKv5;
class XIoPinStd;
class XDevReferenceCnt;
class XDevCrtc;
class XDevFpgaClient;
struct SHCpuThread;
struct SHSpinLock;

class XDevFpga : public XDev, public XIFpgaBrgInfo
{
public:
    // Register numbers of the FPGA's own I2C map.
    static constexpr unsigned int sc_uiRegProbe = 0;
    static constexpr unsigned int sc_uiRegIdHigh = 3;   // 2 bytes, little-endian
    static constexpr unsigned int sc_uiRegIdLow = 5;    // 2 bytes (N)
    static constexpr unsigned int sc_uiRegFirmware = 7; // major, minor, build
    static constexpr unsigned int sc_uiRegBridge = 10;  // major, minor, build
    static constexpr unsigned int sc_uiRegI2cMode = 0x30;
    static constexpr unsigned int sc_uiRegI2cModePellOld = 0x1016;
    static constexpr unsigned int sc_uiRegI2cModeDaz1Old = 0x1019;
    // The time counter: register 17 of the device at 0xD0, 8 bytes.
    static constexpr unsigned int sc_uiTimeCounterAddress = 0xD0;
    static constexpr unsigned int sc_uiRegTimeCounter = 17;

    static constexpr unsigned int sc_uiPortBandwidthFast = 1500u << 20;
    static constexpr unsigned int sc_uiPortBandwidthSlow = 1050u << 20;
    static constexpr unsigned int sc_uiPortFifoSize = 0x4000;

    XDevFpga(XServicesCore& services, XDevHmc& hmc, XI2c& bus, unsigned int i2cAddress,
             XDevReferenceCnt const* referenceCnt, XIoPinStd* timeSamplePin, CMString const& name);
    // The bus is also the chip's I2C master, whose dual mode can be switched.
    XDevFpga(XServicesCore& services, XDevHmc& hmc, XI2cStdHwKv5& bus, unsigned int i2cAddress,
             XDevReferenceCnt const* referenceCnt, XIoPinStd* timeSamplePin, CMString const& name);
    ~XDevFpga() override;

    // Seeds the time samples and turns sampling on; 0.
    LStatus Reset(int mode) override;

    unsigned int GetVersion() const { return m_uiVersion; }
    unsigned int GetBridgeVersion() const override { return m_uiBridgeVersion; }
    unsigned int GetFpgaDevId() const { return m_uiFpgaId; }
    CMString GetVersionStr() const;
    CMString GetBridgeVersionStr() const;
    CMString GetName() const { return m_strName; }
    XI2c& GetI2cBus() const { return *m_poI2c; }
    unsigned int GetI2cAddress() const { return m_uiI2cAddress; }

    // "%03d-%03d-%03d" of a version word.
    static CMString VersionToStr(unsigned int version);
    // The version word of major.minor.build.
    static constexpr unsigned int MakeVersion(unsigned int major, unsigned int minor, unsigned int build)
    {
        return major << 16 | minor << 8 | build;
    }

    // Kind predicates of this FPGA (the Daz1 DVO one also looks at the
    // firmware) and of an id alone.
    bool IsPellHdmiIn() const { return IsPellHdmiIn(m_uiFpgaId); }
    bool IsDaz1Dvo() const;
    bool IsBrisaIn() const { return IsBrisaIn(m_uiFpgaId); }
    bool IsPellDPOut() const { return IsPellDPOut(m_uiFpgaId); }
    bool IsBrisaOut() const { return IsBrisaOut(m_uiFpgaId); }
    bool IsDaz1FpgaPort() const { return IsDaz1FpgaPort(m_uiFpgaId); }
    bool IsOstrel40() const { return IsOstrel40(m_uiFpgaId); }
    bool IsIpKvmInF0() const { return IsIpKvmInF0(m_uiFpgaId); }
    bool IsIpKvmInF1() const { return IsIpKvmInF1(m_uiFpgaId); }
    bool IsIpKvmOutF0() const { return IsIpKvmOutF0(m_uiFpgaId); }
    bool IsIpKvmOutF1() const { return IsIpKvmOutF1(m_uiFpgaId); }
    bool IsLumettaUHD() const { return IsLumettaUHD(m_uiFpgaId); }
    bool IsDaz1() const { return IsDaz1Dvo() || IsDaz1FpgaPort(); }

    static bool IsPellHdmiIn(unsigned int id);
    static bool IsDaz1Dvo(unsigned int id);
    static bool IsBrisaIn(unsigned int id);
    static bool IsPellDPOut(unsigned int id);
    static bool IsBrisaOut(unsigned int id);
    static bool IsDaz1FpgaPort(unsigned int id);
    static bool IsOstrel40(unsigned int id);
    static bool IsIpKvmInF0(unsigned int id);
    static bool IsIpKvmInF1(unsigned int id);
    static bool IsIpKvmOutF0(unsigned int id);
    static bool IsIpKvmOutF1(unsigned int id);
    static bool IsLumettaUHD(unsigned int id);

    // known: 1 when the version is on one of the lists (supported or
    // obsolete). True when the firmware may be used.
    bool IsSupported(int& known) const;
    bool IsTimeConversionSupported() const;
    bool IsGenLockSupported() const;
    bool IsOldBrgModel() const override;
    bool IsSubFieldModeSupported() const;
    bool IsBridgeVersionAvailable() const;
    unsigned int GetPortBandwidth() const;
    unsigned int GetPortFifoSize() const { return sc_uiPortFifoSize; }

    // An FPGA time stamp in reference-counter time; 0 before two distinct
    // samples exist.
    uint64_t FpgaTime2ReferenceTime(uint64_t fpgaTime) const;

    // Fills at most info.uiSize bytes of the record; -2 when that size is
    // above the record's.
    LStatus GetFpgaInfo(tagLBoard_FpgaInfo& info) const;

    void SetFpgaClient(XDevFpgaClient* client) { m_poClient = client; }
    XDevFpgaClient* GetFpgaClient() const { return m_poClient; }
    // The client of the board FPGA behind a CRTC of that FPGA (CRTC types 1
    // to 3), with an assertion report when that FPGA has none; null for a
    // null CRTC and for the other CRTC kinds. The board clocks that feed an
    // FPGA CRTC select and trim themselves through it.
    static XDevFpgaClient* GetFpgaClient(const XDevCrtc* crtc);

    // Set by the public interface to let firmware off the lists be used;
    // never cleared.
    static int m_sbForceFpgaSupport;

private:
    struct STimeSample
    {
        uint64_t m_ulReference;
        uint64_t m_ulFpga;
    };

    void Build();
    LStatus ConfigureFpgaI2cBus();
    LStatus ReadFpgaInfo(unsigned int session);
    // False when no sample was stored (failed, or begun before a Reset).
    bool TakeTimeSample(int check);
    void UpdateTimeConversion();
    static unsigned ThreadEntry(void* self);
    unsigned ThreadLoop();

    XServicesCore* m_poServices;
    XDevHmc* m_poHmc;
    XI2c* m_poI2c;
    XI2cStdHwKv5* m_poI2cMaster;
    unsigned int m_uiI2cAddress;
    unsigned int m_uiVersion;
    unsigned int m_uiBridgeVersion;
    unsigned int m_uiFpgaId;
    CMString m_strName;
    XI2cDev* m_poTimeCounterDev;
    XDevFpgaClient* m_poClient;
    XDevReferenceCnt const* m_poReferenceCnt;
    XIoPinStd* m_poTimeSamplePin;

    SHCpuThread* m_poThread;
    SHSpinLock* m_poSpinLock;
    XThreadStop m_oStop; // stopped by the destructor: ends the thread's period wait
    std::atomic<bool> m_bSamplingEnabled;
    bool m_bTickErrorReported;

    STimeSample m_oOlderSample;
    STimeSample m_oLatestSample;
    int32_t m_iReferenceDelta;
    int32_t m_iFpgaDelta;

    CMArray<XDevHmc::SAccessCmd> m_daoHmcCommands;
    CMArray<unsigned int> m_dauiHmcResults;
    uint32_t m_uiLastLowWord;
    uint32_t m_uiWrapCount;
    // Samples taken since the last Reset, counted up to 2: a slope needs two.
    uint32_t m_uiSampleCount;
    // Advanced by Reset (under the spin lock): a sample begun in an earlier
    // epoch is not stored.
    uint32_t m_uiSampleEpoch;
};
