/*
 * Identifies a board FPGA over I2C and converts its time stamps to the reference counter's time.
 * Build gets the FPGA answering on the bus, reads its id and version, and starts a sampling thread
 * if that firmware supports time conversion. Feature queries are answered from the stored id and
 * version. The thread collects pairs of reference and FPGA counts, UpdateTimeConversion makes a
 * slope of the last two, and FpgaTime2ReferenceTime follows that slope. Samples, slope and epoch
 * are shared under m_poSpinLock. The thread stays idle until the first Reset enables sampling.
 */
#include "XDevFpga.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnPciIds.h"
#include "VlnTools.h"
#include "XDevCrtc.h"
#include "XDevReferenceCnt.h"
#include "XI2cStdHw_Kv5.h"
#include "XIoPin_Std.h"
#include "XServicesCore.h"

// When non-zero, IsSupported accepts firmware its lists would refuse, after a message to the user.
// Being static, it applies to all XDevFpga objects.
int XDevFpga::m_sbForceFpgaSupport = 0;

namespace
{

// Packs a version so that integer comparison orders by major, then minor, then build, provided
// minor and build stay below 256. Ver(1, 13, 58) is 0x010D3A, below Ver(1, 14, 0) at 0x010E00.
constexpr unsigned int Ver(unsigned int major, unsigned int minor, unsigned int build)
{
    return (major << 16) | (minor << 8) | build;
}

// Board FPGA kinds: N, the low half of the FPGA id.
constexpr unsigned int sc_uiPellHdmiIn0 = 0;
constexpr unsigned int sc_uiPellHdmiIn1 = 1;
constexpr unsigned int sc_uiPellHdmiIn6 = 6;
constexpr unsigned int sc_uiPellHdmiInC10 = 0x0C10;
constexpr unsigned int sc_uiDaz1Dvo2 = 2;
constexpr unsigned int sc_uiDaz1DvoC00 = 0x0C00;
constexpr unsigned int sc_uiBrisaIn = 3;
constexpr unsigned int sc_uiPellDPOut4 = 4;
constexpr unsigned int sc_uiPellDPOut7 = 7;
constexpr unsigned int sc_uiBrisaOut = 5;
constexpr unsigned int sc_uiDaz1FpgaPort = 8;
constexpr unsigned int sc_uiOstrel40 = 9;
constexpr unsigned int sc_uiIpKvmInF0 = 0xA;
constexpr unsigned int sc_uiIpKvmInF1 = 0xB;
constexpr unsigned int sc_uiIpKvmOutF0 = 0xC;
constexpr unsigned int sc_uiIpKvmOutF1 = 0xD;
constexpr unsigned int sc_uiLumettaUHD = 0x4000;

constexpr unsigned int KindOf(unsigned int id)
{
    // The high half, which GetFpgaInfo reports as the vendor id, plays no part in the kind. The
    // initial id 0xFFFFFFFF gives 0xFFFF, which matches no kind.
    return id & 0xFFFF;
}

// Firmware that identifies a Daz1 DVO whatever its id says.
constexpr unsigned int sc_auiDaz1DvoFirmware[] = {Ver(1, 5, 41), Ver(1, 5, 167), Ver(1, 7, 173), Ver(1, 9, 61)};

// Firmware lists: supported, then obsolete (known, refused).
constexpr unsigned int sc_auiDaz1FpgaPortOk[] = {Ver(0, 1, 28),  Ver(0, 1, 38),  Ver(0, 1, 120), Ver(0, 1, 139),
                                                 Ver(0, 1, 163), Ver(0, 1, 166), Ver(0, 1, 177), Ver(0, 1, 180),
                                                 Ver(0, 1, 181), Ver(0, 1, 205)};
// There is no separate obsolete list for this kind: IsSupported passes sc_auiDaz1DvoFirmware in
// that role, so those versions are known but refused.
constexpr unsigned int sc_auiDaz1DvoOk[] = {Ver(1, 13, 58), Ver(2, 0, 107), Ver(2, 3, 73), Ver(2, 3, 84),
                                            Ver(2, 3, 86),  Ver(2, 3, 177), Ver(2, 4, 73)};
constexpr unsigned int sc_auiBrisaInOk[] = {Ver(1, 12, 194), Ver(1, 12, 195), Ver(1, 12, 237), Ver(1, 13, 53),
                                            Ver(1, 13, 169), Ver(1, 13, 185), Ver(1, 13, 202), Ver(1, 13, 223),
                                            Ver(1, 14, 112), Ver(1, 14, 179), Ver(1, 14, 201), Ver(1, 15, 3),
                                            Ver(1, 15, 44),  Ver(1, 15, 111), Ver(1, 15, 195), Ver(1, 16, 201),
                                            Ver(1, 17, 3),   Ver(1, 17, 19),  Ver(1, 18, 6)};
constexpr unsigned int sc_auiBrisaInObsolete[] = {Ver(1, 14, 153)};
constexpr unsigned int sc_auiBrisaOutOk[] = {
    Ver(1, 0, 180), Ver(1, 0, 234), Ver(1, 0, 244), Ver(1, 1, 109), Ver(1, 1, 115), Ver(1, 1, 118), Ver(1, 1, 153),
    Ver(1, 1, 159), Ver(1, 1, 193), Ver(1, 1, 216), Ver(2, 0, 0),   Ver(2, 2, 27),  Ver(2, 3, 48),  Ver(2, 4, 65)};
constexpr unsigned int sc_auiBrisaOutObsolete[] = {Ver(1, 1, 12), Ver(2, 1, 33), Ver(2, 2, 8)};
constexpr unsigned int sc_auiOstrel40Ok[] = {Ver(0, 0, 1), Ver(0, 0, 19), Ver(0, 1, 3), Ver(0, 2, 5), Ver(1, 0, 1)};
constexpr unsigned int sc_auiIpKvmInF0Ok[] = {Ver(0, 4, 19), Ver(0, 5, 4)};
constexpr unsigned int sc_auiIpKvmInF0Obsolete[] = {Ver(0, 2, 178)};
constexpr unsigned int sc_auiIpKvmInF1Ok[] = {Ver(0, 7, 46)};
constexpr unsigned int sc_auiIpKvmInF1Obsolete[] = {Ver(0, 6, 62)};
constexpr unsigned int sc_auiPellHdmiInOk[] = {
    Ver(0, 0, 160), Ver(1, 0, 27),  Ver(1, 0, 28),  Ver(1, 0, 35),  Ver(1, 0, 52),  Ver(1, 0, 75),
    Ver(1, 0, 85),  Ver(1, 0, 129), Ver(1, 0, 148), Ver(1, 0, 164), Ver(1, 0, 196), Ver(1, 1, 14),
    Ver(1, 1, 151), Ver(1, 1, 160), Ver(1, 1, 162), Ver(1, 1, 175), Ver(1, 1, 202), Ver(1, 1, 221),
    Ver(1, 1, 255), Ver(1, 2, 3),   Ver(1, 2, 11),  Ver(1, 2, 63)};
constexpr unsigned int sc_auiPellHdmiInObsolete[] = {Ver(0, 0, 87)};
constexpr unsigned int sc_auiPellDPOutOk[] = {Ver(0, 2, 80),  Ver(0, 2, 92),  Ver(0, 3, 0),   Ver(0, 3, 6),
                                              Ver(0, 3, 22),  Ver(0, 3, 39),  Ver(0, 3, 77),  Ver(0, 3, 151),
                                              Ver(0, 3, 190), Ver(0, 3, 219), Ver(0, 3, 227), Ver(0, 3, 241)};
constexpr unsigned int sc_auiPellDPOutObsolete[] = {Ver(0, 0, 226), Ver(0, 2, 17)};

// Firmware without a readable bridge version.
constexpr unsigned int sc_auiDaz1NoBridge[] = {Ver(1, 5, 41), Ver(1, 5, 167), Ver(1, 7, 173), Ver(1, 9, 61),
                                               Ver(1, 13, 58)};
// Matched exactly, like the list above: a new firmware is taken to have a readable bridge version
// unless it is added here.
constexpr unsigned int sc_auiPellHdmiInNoBridge[] = {Ver(0, 0, 87), Ver(0, 0, 160), Ver(1, 0, 27), Ver(1, 0, 28)};

template <size_t N> bool IsListed(const unsigned int (&list)[N], unsigned int version)
{
    for (unsigned int listed : list)
        if (listed == version)
            return true;
    return false;
}

// Supported: known and true; obsolete: known and false; else unknown and false.
template <size_t N, size_t M>
bool Decide(const unsigned int (&supported)[N], const unsigned int (&obsolete)[M], unsigned int version, int& known)
{
    // The supported list wins if a version stands in both. For BrisaOut, 2.3.48 gives true with
    // known 1, 2.2.8 gives false with known 1, and 2.2.9, in neither list, gives false with known
    // 0.
    if (IsListed(supported, version))
    {
        known = 1;
        return true;
    }
    known = IsListed(obsolete, version) ? 1 : 0;
    return false;
}

// For kinds with no obsolete firmware, since a C++ array cannot have zero elements.
template <size_t N> bool Decide(const unsigned int (&supported)[N], unsigned int version, int& known)
{
    known = IsListed(supported, version) ? 1 : 0;
    return known != 0;
}

constexpr unsigned int sc_uiProbeFrequencyHz = 100000;
constexpr unsigned int sc_uiTimeoutMs = 20000;
constexpr unsigned int sc_uiPinTimeoutMs = 20000;
// Also the approximate distance between the two samples behind the slope.
constexpr unsigned int sc_uiThreadPeriodMs = 100;

} // namespace

// For a bus without a second mode: m_poI2cMaster stays null, so an FPGA that does not answer the
// first probe makes the object invalid.
XDevFpga::XDevFpga(XServicesCore& services, XDevHmc& hmc, XI2c& bus, unsigned int i2cAddress,
                   XDevReferenceCnt const* referenceCnt, XIoPinStd* timeSamplePin, CMString const& name)
    : XDev(eTypeFpga), m_poServices(&services), m_poHmc(&hmc), m_poI2c(&bus), m_poI2cMaster(nullptr),
      m_uiI2cAddress(i2cAddress), m_uiVersion(0), m_uiBridgeVersion(0), m_uiFpgaId(0xFFFFFFFF), m_strName(name),
      m_poTimeCounterDev(nullptr), m_poClient(nullptr), m_poReferenceCnt(referenceCnt),
      m_poTimeSamplePin(timeSamplePin), m_poThread(nullptr), m_poSpinLock(nullptr), m_oStop(services.m_poOs),
      m_bSamplingEnabled(false), m_bTickErrorReported(false), m_oOlderSample{0, 0}, m_oLatestSample{0, 0},
      m_iReferenceDelta(0), m_iFpgaDelta(0), m_uiLastLowWord(0), m_uiWrapCount(0), m_uiSampleCount(0),
      m_uiSampleEpoch(0)
{
    Build();
}

// The same bus object is also kept as m_poI2cMaster, which lets ConfigureFpgaI2cBus switch its
// mode when the FPGA does not answer.
XDevFpga::XDevFpga(XServicesCore& services, XDevHmc& hmc, XI2cStdHwKv5& bus, unsigned int i2cAddress,
                   XDevReferenceCnt const* referenceCnt, XIoPinStd* timeSamplePin, CMString const& name)
    : XDev(eTypeFpga), m_poServices(&services), m_poHmc(&hmc), m_poI2c(&bus), m_poI2cMaster(&bus),
      m_uiI2cAddress(i2cAddress), m_uiVersion(0), m_uiBridgeVersion(0), m_uiFpgaId(0xFFFFFFFF), m_strName(name),
      m_poTimeCounterDev(nullptr), m_poClient(nullptr), m_poReferenceCnt(referenceCnt),
      m_poTimeSamplePin(timeSamplePin), m_poThread(nullptr), m_poSpinLock(nullptr), m_oStop(services.m_poOs),
      m_bSamplingEnabled(false), m_bTickErrorReported(false), m_oOlderSample{0, 0}, m_oLatestSample{0, 0},
      m_iReferenceDelta(0), m_iFpgaDelta(0), m_uiLastLowWord(0), m_uiWrapCount(0), m_uiSampleCount(0),
      m_uiSampleEpoch(0)
{
    Build();
}

XDevFpga::~XDevFpga()
{
    // The thread uses the time counter device and the spin lock, so it has to be joined before
    // either is released. Each pointer may be null after a Build that ended early.
    if (m_poThread != nullptr)
    {
        // Ends the thread's period wait at once.
        m_oStop.Stop();
        m_poServices->m_poOs->CpuThread_Join(m_poThread);
        m_poServices->m_poOs->CpuThread_Destroy(m_poThread);
        m_poThread = nullptr;
    }
    delete m_poTimeCounterDev;
    if (m_poSpinLock != nullptr)
        m_poServices->m_poOs->SpinLock_Destroy(m_poSpinLock);
}

// Creates the lock, the bus set-up and the counter device in that order, then the sampling parts.
// A failure in the lock or the bus set-up clears m_bIsValid.
void XDevFpga::Build()
{
    if (!VLN_ASSERT(m_bIsValid) || !VLN_ASSERT(m_poServices->m_poOs != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    OsServices& os = *m_poServices->m_poOs;
    if (!VLN_ASSERT(os.SpinLock_Create(m_poSpinLock) != 0))
    {
        m_poSpinLock = nullptr;
        m_bIsValid = 0;
        return;
    }
    if (ConfigureFpgaI2cBus() < 0)
    {
        m_bIsValid = 0;
        return;
    }
    // Created after the bus set-up, which may lower the bus's maximum frequency.
    m_poTimeCounterDev = new XI2cDev(*m_poI2c, sc_uiTimeCounterAddress, 2);

    // The object is valid without time conversion; it just has no thread and no reset
    // dependencies.
    if (!IsTimeConversionSupported())
        return;

    // Prepares a pin write and a counter read that the controller runs as one command. If any
    // requirement is missing, m_daoHmcCommands stays empty, and TakeTimeSample takes that as the
    // sign to drive the pin and read the counter itself.
    uint32_t counterRegister = 0;
    if (m_poHmc->IsRwCommandSupported() && m_poTimeSamplePin != nullptr && m_poReferenceCnt != nullptr &&
        m_poReferenceCnt->GetRegisterOffset(counterRegister) >= 0)
    {
        unsigned int pinRegister = 0, outputMask = 0, inputMask = 0, directionMask = 0;
        if (m_poTimeSamplePin->GetAccessInfo(pinRegister, outputMask, inputMask, directionMask) >= 0)
        {
            // Drives the pin high and reads the counter back to back inside the controller.
            const unsigned int high = outputMask | directionMask;
            // One slot is enough: only the second command returns a value.
            m_dauiHmcResults.SetSize(1);
            // The pair whole or not at all: without it the pin and the counter
            // are sampled one after the other.
            if (m_dauiHmcResults.GetCount() != 1 ||
                !CMArray_TryAdd(m_daoHmcCommands, XDevHmc::SAccessCmd{1, pinRegister, high, high}) ||
                !CMArray_TryAdd(m_daoHmcCommands, XDevHmc::SAccessCmd{0, counterRegister, 0, 0}))
            {
                m_daoHmcCommands.RemoveAll();
                m_dauiHmcResults.RemoveAll();
            }
            else
                m_dauiHmcResults[0] = 0;
            m_uiLastLowWord = 0;
            m_uiWrapCount = 0;
        }
    }

    VLN_ASSERT(os.CpuThread_Create(ThreadEntry, this, m_poThread) != 0);

    // Reset takes time samples through these devices, so its dependencies on them are registered
    // here.
    AddResetDependancy(*m_poHmc);
    if (m_poReferenceCnt != nullptr)
        AddResetDependancy(*m_poReferenceCnt);
}

// Finds the bus mode in which the FPGA answers and reads its identity there. If that is the
// master's second mode, it then tries to move both sides back to the first. The session stays open
// throughout and has to be closed on each way out.
LStatus XDevFpga::ConfigureFpgaI2cBus()
{
    unsigned int session = 0;
    if (!VLN_ASSERT(m_poI2c->Open(session, sc_uiProbeFrequencyHz, sc_uiTimeoutMs) == LStatus_OK))
        return LStatus_FAIL;

    LStatus status = LStatus_OK;
    unsigned char probe = 0;
    // A plain read serves as the probe; its value is not used. An answer here means that no mode
    // change is needed.
    if (m_poI2c->Read(session, m_uiI2cAddress, 2, sc_uiRegProbe, &probe, 1) >= 0)
    {
        status = ReadFpgaInfo(session);
        VLN_ASSERT(status >= 0);
        m_poI2c->Close(session);
        return status;
    }

    // Not answering in this mode: try the master's other mode.
    if (!VLN_ASSERT(m_poI2cMaster != nullptr) || !VLN_ASSERT(m_poI2cMaster->ChangeDualModeState() >= 0))
    {
        m_poI2c->Close(session);
        return LStatus_FAIL;
    }
    if (m_poI2c->Read(session, m_uiI2cAddress, 2, sc_uiRegProbe, &probe, 1) < 0)
    {
        m_poI2c->Close(session);
        return LStatus_FAIL;
    }
    // The identity must be read before going on, because the choice of mode register below depends
    // on kind and version.
    status = ReadFpgaInfo(session);
    if (!VLN_ASSERT(status >= 0))
    {
        m_poI2c->Close(session);
        return status;
    }

    // The mode register's place depends on the firmware: PellHdmiIn before 1.0.27 and Daz1 DVO up
    // to 2.0.106 have older ones. For Daz1 DVO, 1.9.60 stays in the switched mode, 1.9.61 uses the
    // older register and 2.0.107 the usual one.
    unsigned int modeRegister =
        (IsPellHdmiIn() && m_uiVersion < Ver(1, 0, 27)) ? sc_uiRegI2cModePellOld : sc_uiRegI2cMode;
    if (IsDaz1Dvo() && m_uiVersion <= Ver(2, 0, 106))
    {
        if (m_uiVersion <= Ver(1, 9, 60))
        {
            // This firmware stays in the switched mode, at the faster clock.
            m_poI2c->SetMaxFreqInKHz(1000);
            m_poI2c->Close(session);
            return LStatus_OK;
        }
        modeRegister = sc_uiRegI2cModeDaz1Old;
    }

    // Move the FPGA's interface to the master's first mode, then the master
    // back. When the register cannot be read or written, the FPGA stays
    // where it answers and so does the master.
    unsigned char mode = 0;
    if (VLN_ASSERT(m_poI2c->Read(session, m_uiI2cAddress, 2, modeRegister, &mode, 1) >= 0))
    {
        // Bit 0 selects the interface mode; the other bits are written back as read. The FPGA has
        // to change first, while the master can still reach it in the current mode.
        mode ^= 1;
        if (VLN_ASSERT(m_poI2c->Write(session, m_uiI2cAddress, 2, modeRegister, &mode, 1) >= 0) &&
            VLN_ASSERT(m_poI2cMaster->ChangeDualModeState() >= 0))
        {
            // Checks that the FPGA answers in the restored mode. A failure is only asserted, and
            // the set-up still returns success.
            VLN_ASSERT(m_poI2c->Read(session, m_uiI2cAddress, 2, sc_uiRegProbe, &probe, 1) >= 0);
        }
    }
    m_poI2c->Close(session);
    return LStatus_OK;
}

// Fills version, id and bridge version, in that order: the bridge step asks
// IsBridgeVersionAvailable and IsPellDPOut, which use the first two. A failed read returns at once
// and leaves the later fields as they were.
LStatus XDevFpga::ReadFpgaInfo(unsigned int session)
{
    unsigned char bytes[3] = {0, 0, 0};
    for (unsigned int i = 0; i < 3; ++i)
    {
        LStatus status = m_poI2c->Read(session, m_uiI2cAddress, 2, sc_uiRegFirmware + i, &bytes[i], 1);
        if (status < 0)
            return status;
    }
    m_uiVersion = (static_cast<unsigned int>(bytes[0]) << 16) | (static_cast<unsigned int>(bytes[1]) << 8) | bytes[2];

    unsigned char high[2] = {0, 0};
    unsigned char low[2] = {0, 0};
    LStatus status = m_poI2c->Read(session, m_uiI2cAddress, 2, sc_uiRegIdHigh, high, 2);
    if (status < 0)
        return status;
    status = m_poI2c->Read(session, m_uiI2cAddress, 2, sc_uiRegIdLow, low, 2);
    if (status < 0)
        return status;
    // Each half arrives with its low byte first, unlike the version, whose major byte comes first.
    // Low bytes 0x05, 0x00 give kind 5.
    m_uiFpgaId = (static_cast<unsigned int>(high[1]) << 24) | (static_cast<unsigned int>(high[0]) << 16) |
                 (static_cast<unsigned int>(low[1]) << 8) | low[0];

    if (!IsBridgeVersionAvailable())
    {
        // Zero stands for no bridge version and compares below every real one, so
        // IsSubFieldModeSupported then answers false.
        m_uiBridgeVersion = 0;
        return LStatus_OK;
    }
    if (IsPellDPOut() && m_uiVersion <= Ver(0, 2, 92))
    {
        // For these versions a fixed value is used and the bridge registers are not read.
        m_uiBridgeVersion = Ver(2, 0, 0);
        return LStatus_OK;
    }
    for (unsigned int i = 0; i < 3; ++i)
    {
        status = m_poI2c->Read(session, m_uiI2cAddress, 2, sc_uiRegBridge + i, &bytes[i], 1);
        if (status < 0)
            return status;
    }
    m_uiBridgeVersion =
        (static_cast<unsigned int>(bytes[0]) << 16) | (static_cast<unsigned int>(bytes[1]) << 8) | bytes[2];
    return LStatus_OK;
}

CMString XDevFpga::VersionToStr(unsigned int version)
{
    CMString text;
    // Zero-padded to three digits for each part: 0x010D3A becomes 001-013-058.
    text.Format("%03d-%03d-%03d", static_cast<int>((version >> 16) & 0xFF), static_cast<int>((version >> 8) & 0xFF),
                static_cast<int>(version & 0xFF));
    return text;
}

CMString XDevFpga::GetVersionStr() const
{
    return VersionToStr(m_uiVersion);
}

CMString XDevFpga::GetBridgeVersionStr() const
{
    return VersionToStr(m_uiBridgeVersion);
}

bool XDevFpga::IsPellHdmiIn(unsigned int id)
{
    const unsigned int n = KindOf(id);
    return n == sc_uiPellHdmiIn0 || n == sc_uiPellHdmiIn1 || n == sc_uiPellHdmiIn6 || n == sc_uiPellHdmiInC10;
}

bool XDevFpga::IsDaz1Dvo(unsigned int id)
{
    const unsigned int n = KindOf(id);
    return n == sc_uiDaz1Dvo2 || n == sc_uiDaz1DvoC00;
}

bool XDevFpga::IsBrisaIn(unsigned int id)
{
    return KindOf(id) == sc_uiBrisaIn;
}

bool XDevFpga::IsPellDPOut(unsigned int id)
{
    const unsigned int n = KindOf(id);
    return n == sc_uiPellDPOut4 || n == sc_uiPellDPOut7;
}

bool XDevFpga::IsBrisaOut(unsigned int id)
{
    return KindOf(id) == sc_uiBrisaOut;
}

bool XDevFpga::IsDaz1FpgaPort(unsigned int id)
{
    return KindOf(id) == sc_uiDaz1FpgaPort;
}

bool XDevFpga::IsOstrel40(unsigned int id)
{
    return KindOf(id) == sc_uiOstrel40;
}

bool XDevFpga::IsIpKvmInF0(unsigned int id)
{
    return KindOf(id) == sc_uiIpKvmInF0;
}

bool XDevFpga::IsIpKvmInF1(unsigned int id)
{
    return KindOf(id) == sc_uiIpKvmInF1;
}

bool XDevFpga::IsIpKvmOutF0(unsigned int id)
{
    return KindOf(id) == sc_uiIpKvmOutF0;
}

bool XDevFpga::IsIpKvmOutF1(unsigned int id)
{
    return KindOf(id) == sc_uiIpKvmOutF1;
}

bool XDevFpga::IsLumettaUHD(unsigned int id)
{
    return KindOf(id) == sc_uiLumettaUHD;
}

bool XDevFpga::IsDaz1Dvo() const
{
    // Unlike the static test by id, this also accepts any board running one of the listed firmware
    // versions, whatever its id. Callers that need the id alone must use the static one.
    return IsDaz1Dvo(m_uiFpgaId) || IsListed(sc_auiDaz1DvoFirmware, m_uiVersion);
}

// Returns whether the firmware may be used and sets known to tell an obsolete version from an
// unheard-of one. Kinds without a branch, such as IpKvmOutF0, end as unknown and unsupported
// unless support is forced.
bool XDevFpga::IsSupported(int& known) const
{
    known = 0;
    bool result = false;
    const unsigned int v = m_uiVersion;

    // The Daz1 DVO test comes before those for the other kinds and can match on firmware alone: a
    // BrisaIn id with 1.9.61 is judged as a Daz1 DVO and refused as obsolete.
    if (IsDaz1FpgaPort() && IsListed(sc_auiDaz1FpgaPortOk, v))
    {
        known = 1;
        result = true;
    }
    else if (IsDaz1Dvo())
        result = Decide(sc_auiDaz1DvoOk, sc_auiDaz1DvoFirmware, v, known);
    else if (IsBrisaIn())
        result = Decide(sc_auiBrisaInOk, sc_auiBrisaInObsolete, v, known);
    else if (IsBrisaOut())
        result = Decide(sc_auiBrisaOutOk, sc_auiBrisaOutObsolete, v, known);
    else if (IsLumettaUHD())
    {
        // Any firmware version of this kind is accepted.
        known = 1;
        result = true;
    }
    else if (IsOstrel40())
        result = Decide(sc_auiOstrel40Ok, v, known);
    else if (IsIpKvmInF0())
        result = Decide(sc_auiIpKvmInF0Ok, sc_auiIpKvmInF0Obsolete, v, known);
    else if (IsIpKvmInF1())
        result = Decide(sc_auiIpKvmInF1Ok, sc_auiIpKvmInF1Obsolete, v, known);
    else if (IsPellHdmiIn())
        result = Decide(sc_auiPellHdmiInOk, sc_auiPellHdmiInObsolete, v, known);
    else if (IsPellDPOut())
    {
        if (Decide(sc_auiPellDPOutOk, sc_auiPellDPOutObsolete, v, known))
            return true;
        if (!m_sbForceFpgaSupport)
            return false;
    }

    // Forcing changes only the result. known keeps what the lists gave, so a caller can still tell
    // that the version was not a listed one or was obsolete.
    if (!m_sbForceFpgaSupport || result)
        return result;

    OsServices::WriteUserMsg("The FPGA version %s (Bridge %s) is not known, but the configuration has been set to "
                             "allow it.\n",
                             static_cast<const char*>(GetVersionStr()),
                             static_cast<const char*>(GetBridgeVersionStr()));
    return true;
}

bool XDevFpga::IsTimeConversionSupported() const
{
    // Both counter and pin are needed to take a sample, whatever the firmware. Past this test,
    // callers may rely on the two pointers.
    if (m_poReferenceCnt == nullptr || m_poTimeSamplePin == nullptr)
        return false;
    const unsigned int v = m_uiVersion;
    if (IsPellHdmiIn())
        return v >= Ver(1, 1, 151);
    if (IsBrisaIn())
        return v > Ver(1, 14, 111);
    if (IsPellDPOut())
        return v >= Ver(0, 3, 151);
    if (IsBrisaOut())
        return v > Ver(1, 1, 108);
    if (IsDaz1FpgaPort())
        return v > Ver(0, 1, 119);
    if (IsOstrel40())
        return v > Ver(0, 2, 4);
    // The IpKvm kinds have no lower version limit; remaining kinds, such as LumettaUHD, get false.
    return IsIpKvmInF0() || IsIpKvmInF1() || IsIpKvmOutF0() || IsIpKvmOutF1();
}

bool XDevFpga::IsGenLockSupported() const
{
    const unsigned int v = m_uiVersion;
    // Support begins at 0.3.77 here and at 1.1.115 for BrisaOut, but single later versions are
    // excluded, so a simple lower bound will not do.
    if (IsPellDPOut())
        return v > Ver(0, 3, 76) && v != Ver(0, 3, 190) && v != Ver(0, 3, 219);
    if (IsBrisaOut())
        return v > Ver(1, 1, 114) && v != Ver(1, 1, 159);
    return false;
}

bool XDevFpga::IsOldBrgModel() const
{
    // The same version bounds choose the older mode registers in ConfigureFpgaI2cBus; 1.0.26 here
    // is the same limit as below 1.0.27 there.
    return (IsPellHdmiIn() && m_uiVersion <= Ver(1, 0, 26)) || (IsDaz1Dvo() && m_uiVersion <= Ver(2, 0, 106));
}

bool XDevFpga::IsSubFieldModeSupported() const
{
    return m_uiBridgeVersion > Ver(2, 5, 8);
}

bool XDevFpga::IsBridgeVersionAvailable() const
{
    if (IsDaz1() && IsListed(sc_auiDaz1NoBridge, m_uiVersion))
        return false;
    if (IsPellHdmiIn() && IsListed(sc_auiPellHdmiInNoBridge, m_uiVersion))
        return false;
    return true;
}

unsigned int XDevFpga::GetPortBandwidth() const
{
    // Daz1 DVO is tested by id first, so that another known kind running one of the Daz1 DVO
    // firmware versions is classed by its id. A BrisaIn with 1.9.61 therefore gets the slow value.
    if (IsPellHdmiIn() || IsDaz1Dvo(m_uiFpgaId) || IsPellDPOut() || IsDaz1FpgaPort())
        return sc_uiPortBandwidthFast;
    if (IsBrisaIn() || IsBrisaOut() || IsOstrel40() || IsIpKvmInF0() || IsIpKvmInF1() || IsIpKvmOutF0() ||
        IsIpKvmOutF1() || IsLumettaUHD())
        return sc_uiPortBandwidthSlow;
    // Reached only when the id matches no kind above; the firmware version then decides.
    return IsDaz1Dvo() ? sc_uiPortBandwidthFast : sc_uiPortBandwidthSlow;
}

// Takes the spin lock itself, so it must not be called with the lock held. Returns 0 while there
// is no slope, which is the case after Reset until two samples have been taken.
uint64_t XDevFpga::FpgaTime2ReferenceTime(uint64_t fpgaTime) const
{
    OsServices& os = *m_poServices->m_poOs;
    os.SpinLock_Lock(m_poSpinLock);
    uint64_t result = 0;
    if (m_iFpgaDelta != 0)
    {
        // Along the slope of the last two samples; the product is kept wide
        // so that a far time stamp cannot overflow it.
        const __int128 elapsed = static_cast<int64_t>(fpgaTime - m_oLatestSample.m_ulFpga);
        const __int128 offset = elapsed * m_iReferenceDelta / m_iFpgaDelta;
        result = m_oLatestSample.m_ulReference + static_cast<uint64_t>(static_cast<int64_t>(offset));
    }
    os.SpinLock_Unlock(m_poSpinLock);
    return result;
}

XDevFpgaClient* XDevFpga::GetFpgaClient(const XDevCrtc* crtc)
{
    // Maps a CRTC to the client of the FPGA it belongs to. Null is the normal answer for no CRTC
    // or one of another type; for the FPGA types a missing client is asserted.
    if (crtc == nullptr)
        return nullptr;
    switch (crtc->GetCrtcType())
    {
        case XDevCrtc::eCrtcFpgaDevKit:
        case XDevCrtc::eCrtcFpgaDaz1:
        case XDevCrtc::eCrtcFpgaBrisaOut:
        {
            XDevFpga* fpga = crtc->GetFpga();
            XDevFpgaClient* client = fpga != nullptr ? fpga->GetFpgaClient() : nullptr;
            VLN_ASSERT(client != nullptr);
            return client;
        }
        default:
            return nullptr;
    }
}

LStatus XDevFpga::GetFpgaInfo(tagLBoard_FpgaInfo& info) const
{
    // uiSize is the caller's structure size. A smaller one is accepted and receives only the
    // fields that fit, while one larger than the structure known here is refused.
    const uint32_t size = info.uiSize;
    if (size > sizeof(tagLBoard_FpgaInfo))
        return LStatus_INVALID_PARAM;

    // Built over a copy of what the caller gave, then copied back up to the
    // caller's size: fields this device does not fill keep their bytes.
    tagLBoard_FpgaInfo full;
    VlnTools_memset(&full, 0, sizeof(full));
    // At least uiSize itself is copied, even if the caller gave a smaller number.
    VlnTools_memcpy(&full, &info, static_cast<uint32_t>(size > sizeof(info.uiSize) ? size : sizeof(info.uiSize)));
    const int length = m_strName.GetLength();
    // One byte is kept for the terminator, so a long name is cut short.
    const int copied = length < static_cast<int>(sizeof(full.szName)) - 1 ? length : sizeof(full.szName) - 1;
    VlnTools_memcpy(full.szName, static_cast<const char*>(m_strName), static_cast<uint32_t>(copied));
    full.szName[copied] = '\0';
    full.uwDeviceId = static_cast<uint16_t>(m_uiFpgaId & 0xFFFF);
    full.uwVendorId = static_cast<uint16_t>(m_uiFpgaId >> 16);
    full.uiI2cAddress = m_uiI2cAddress;
    full.ucFirmwareMajor = static_cast<uint8_t>(m_uiVersion >> 16);
    full.ucFirmwareMinor = static_cast<uint8_t>(m_uiVersion >> 8);
    full.uwFirmwareBuild = static_cast<uint16_t>(m_uiVersion & 0xFF);

    // uiSize is not written back, and a size that covers no more than this field changes nothing.
    const uint32_t offset = sizeof(info.uiSize);
    if (size > offset)
        VlnTools_memcpy(reinterpret_cast<uint8_t*>(&info) + offset, reinterpret_cast<const uint8_t*>(&full) + offset,
                        size - offset);
    return LStatus_OK;
}

// Discards all samples, seeds the 64-bit extension of the counter and takes two new samples, so
// that conversion can work on return without waiting for the thread.
LStatus XDevFpga::Reset(int)
{
    OsServices& os = *m_poServices->m_poOs;
    // Sampling stops first so the thread does not refill what is cleared; a
    // sample the thread has already begun belongs to the old epoch and is
    // dropped.
    m_bSamplingEnabled = false;
    os.SpinLock_Lock(m_poSpinLock);
    ++m_uiSampleEpoch;
    m_oOlderSample = STimeSample{0, 0};
    m_oLatestSample = STimeSample{0, 0};
    m_uiSampleCount = 0;
    m_iReferenceDelta = 0;
    m_iFpgaDelta = 0;
    os.SpinLock_Unlock(m_poSpinLock);

    if (IsTimeConversionSupported())
    {
        // The counter extension is seeded while the pin is held, so no sample
        // of the thread updates it at the same time.
        unsigned int pinSession = 0;
        const bool pinHeld = VLN_ASSERT(m_poTimeSamplePin->AcquireIOPin(pinSession, sc_uiPinTimeoutMs));
        if (pinHeld)
            m_poTimeSamplePin->SetState(pinSession, XIoPin::eStateLow);
        uint64_t ticks = 0;
        if (VLN_ASSERT(m_poReferenceCnt != nullptr) && VLN_ASSERT(m_poReferenceCnt->GetReferenceCnt(ticks) >= 0))
        {
            // The combined command yields just the low 32 bits, so the high half must start from a
            // full reading. A count of 0x500000010 gives low word 0x10 and wrap count 5.
            m_uiLastLowWord = static_cast<uint32_t>(ticks);
            m_uiWrapCount = static_cast<uint32_t>(ticks >> 32);
        }
        if (pinHeld)
            m_poTimeSamplePin->ReleaseIOPin(pinSession);
        // Two samples are needed for a slope, and the pause makes the counts differ. The accuracy
        // check is off because there is no conversion yet to compare with.
        TakeTimeSample(0);
        os.SleepMilliSeconds(1);
        TakeTimeSample(0);
        UpdateTimeConversion();
    }
    m_bSamplingEnabled = true;
    return LStatus_OK;
}

// Samples both counters while holding the pin and stores the pair. Returns true only if the pair
// was stored, so a caller knows whether the slope needs updating. The pin is released on every way
// out once it has been acquired.
bool XDevFpga::TakeTimeSample(int check)
{
    if (!VLN_ASSERT(m_poTimeSamplePin != nullptr && m_poReferenceCnt != nullptr))
        return false;
    OsServices& os = *m_poServices->m_poOs;
    os.SpinLock_Lock(m_poSpinLock);
    // Noted before waiting for the pin, which may take long; a Reset during the wait or the
    // sampling then shows as a changed epoch at the end.
    const uint32_t epoch = m_uiSampleEpoch;
    os.SpinLock_Unlock(m_poSpinLock);
    unsigned int pinSession = 0;
    if (!VLN_ASSERT(m_poTimeSamplePin->AcquireIOPin(pinSession, sc_uiPinTimeoutMs)))
        return false;

    uint64_t reference = 0;
    if (m_daoHmcCommands.GetCount() > 0)
    {
        // The pin must be low beforehand so that the command, which drives it high, produces an
        // edge.
        m_poTimeSamplePin->SetState(pinSession, XIoPin::eStateLow);
        LStatus status = m_poHmc->ExecuteRwCommand(m_daoHmcCommands, m_dauiHmcResults);
        if (!VLN_ASSERT(status >= 0 && m_dauiHmcResults.GetCount() >= 1))
        {
            m_poTimeSamplePin->ReleaseIOPin(pinSession);
            return false;
        }
        const uint32_t low = m_dauiHmcResults[0];
        // A low word smaller than the last one means that the counter wrapped: 0xFFFFFFF0 followed
        // by 0x10 raises the count from 0 to 1 and gives 0x100000010. Samples must come more often
        // than the low word wraps, since two wraps would look like one. Holding the pin protects
        // these two members.
        if (low < m_uiLastLowWord)
            ++m_uiWrapCount;
        m_uiLastLowWord = low;
        reference = (static_cast<uint64_t>(m_uiWrapCount) << 32) | low;
    }
    else
    {
        // The lock is held to keep the pin's rise and the counter read close together, as the two
        // are treated as one moment.
        os.SpinLock_Lock(m_poSpinLock);
        m_poTimeSamplePin->SetState(pinSession, XIoPin::eStateHigh);
        LStatus status = m_poReferenceCnt->GetReferenceCnt(reference);
        os.SpinLock_Unlock(m_poSpinLock);
        if (!VLN_ASSERT(status >= 0))
        {
            // Left low, as every other path leaves it.
            m_poTimeSamplePin->SetState(pinSession, XIoPin::eStateLow);
            m_poTimeSamplePin->ReleaseIOPin(pinSession);
            return false;
        }
    }

    uint64_t fpgaTime = 0;
    bool bRead = false;
    {
        XI2cDevAuto session(*m_poTimeCounterDev);
        if (session.IsOpened())
        {
            unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            bRead = VLN_ASSERT(session.Read(sc_uiRegTimeCounter, bytes, 8) >= 0);
            // The lowest byte comes first on the bus, so the value is built from the last byte
            // down.
            for (int i = 7; i >= 0 && bRead; --i)
                fpgaTime = (fpgaTime << 8) | bytes[i];
        }
    }

    m_poTimeSamplePin->SetState(pinSession, XIoPin::eStateLow);
    m_poTimeSamplePin->ReleaseIOPin(pinSession);

    // Without the FPGA's time there is no pair: the conversion keeps the
    // samples it has.
    if (!bRead)
        return false;

    // Tests how well the present slope predicts the new pair. This happens before the pair is
    // stored, and a poor prediction is only reported: the pair is used all the same.
    if (check)
    {
        const uint64_t estimate = FpgaTime2ReferenceTime(fpgaTime);
        const uint32_t error =
            static_cast<uint32_t>(estimate > reference ? estimate - reference : reference - estimate);
        os.SpinLock_Lock(m_poSpinLock);
        const uint32_t olderFpga = static_cast<uint32_t>(m_oOlderSample.m_ulFpga);
        os.SpinLock_Unlock(m_poSpinLock);
        // The allowed error grows with the time since the older sample, by one reference tick for
        // each 2,000,000 FPGA ticks: a span of 40,000,000 allows 20.
        const uint32_t threshold = ((static_cast<uint32_t>(fpgaTime) - olderFpga) * 10u) / 20000000u;
        if (error > threshold)
        {
            // One report for each run of bad samples; a good sample arms it again.
            if (!m_bTickErrorReported)
            {
                OsServices::WriteMsg("Fpga %s (error): TickRef %llu \t FpgaTime %llu\n",
                                     static_cast<const char*>(m_strName), static_cast<unsigned long long>(reference),
                                     static_cast<unsigned long long>(fpgaTime));
                OsServices::WriteMsg("Fpga %s        : TickError=%d\n", static_cast<const char*>(m_strName),
                                     static_cast<int>(error));
                m_bTickErrorReported = true;
            }
        }
        else
            m_bTickErrorReported = false;
    }

    os.SpinLock_Lock(m_poSpinLock);
    // Comparing and storing under one lock keeps a Reset from falling between them, so a pair from
    // before a Reset never joins the new samples.
    const bool current = epoch == m_uiSampleEpoch;
    if (current)
    {
        m_oOlderSample = m_oLatestSample;
        m_oLatestSample = STimeSample{reference, fpgaTime};
        if (m_uiSampleCount < 2)
            ++m_uiSampleCount;
    }
    os.SpinLock_Unlock(m_poSpinLock);
    return current;
}

void XDevFpga::UpdateTimeConversion()
{
    OsServices& os = *m_poServices->m_poOs;
    os.SpinLock_Lock(m_poSpinLock);
    // The slope is kept as two differences instead of a quotient, which leaves the rounding to the
    // conversion itself. Each is narrowed to a signed 32-bit value, so samples must lie less than
    // 2^31 ticks apart.
    if (m_uiSampleCount >= 2)
    {
        m_iReferenceDelta =
            static_cast<int32_t>(static_cast<uint32_t>(m_oLatestSample.m_ulReference - m_oOlderSample.m_ulReference));
        m_iFpgaDelta = static_cast<int32_t>(static_cast<uint32_t>(m_oLatestSample.m_ulFpga - m_oOlderSample.m_ulFpga));
    }
    else
    {
        // One pair gives no slope.
        m_iReferenceDelta = 0;
        m_iFpgaDelta = 0;
    }
    os.SpinLock_Unlock(m_poSpinLock);
}

unsigned XDevFpga::ThreadEntry(void* self)
{
    return static_cast<XDevFpga*>(self)->ThreadLoop();
}

unsigned XDevFpga::ThreadLoop()
{
    // WaitPeriod returns true once the destructor has called Stop, which ends the loop without
    // waiting out the period.
    while (!m_oStop.WaitPeriod(sc_uiThreadPeriodMs))
    {
        if (m_bSamplingEnabled)
        {
            // When no pair was stored, the previous slope stays in use.
            if (TakeTimeSample(1))
                UpdateTimeConversion();
        }
    }
    return 0;
}
