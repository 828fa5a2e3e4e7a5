// Driver of the DP501 DisplayPort transmitter: the encoder after a board
// FPGA's output encoder, driving one output connector as a DisplayPort source
// (DisplayPort sink) or as a TMDS source (DVI or HDMI sink). It owns the
// output's DDC bus (XDdcThruDP501) and hot-plug pin (XIoVirtPinDp).
//
//   XDevEncoderDP501 dp(services, bus, 400000, 0x10, 0x12, 0x14, powerCtrl, &irqPin, &videoOut);
//   fpgaEncoder.SetNextEncoder(&dp);     // the FPGA encoder enables it
//   dp.Enable(signalType, timing, LVideoOut_PowerState_ON);
//
// Chip access: three register pages on one bus, one scoped session per
// access. One recursive driver mutex serialises the hot-plug handling (on the
// deferred-call thread) with every caller-side operation touching the chip or
// the shared state (powered flag, detection cache, stored timing, power state,
// DPCD-read state, pin state); it is always taken before any bus session.
// The handling runs under it, so nothing waits for the handling while holding
// it: the interrupt line is stopped (which waits for a handling in progress)
// before the mutex is taken, and started again under it.
#pragma once

#include <atomic>
#include <cstdint>

#include "AudioInfoFrame.h"
#include "InfoFrame.h"
#include "LAudioFormat.h"
#include "XDevEncoder.h"
#include "XDevEncoderDP501Regs.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class XServices;
class XInterruptMgr;
class XVideoOut;
class XDdcThruDP501;
class XIoVirtPinDp;
struct SHMutex;

class XDevEncoderDP501 : public XDevEncoder, public XIEncoderVideo, public XIEncoderAudio
{
public:
    enum EDPMonitorType : int
    {
        eMonitorNone = 0,
        eMonitorDvi = 1,
        eMonitorHdmi = 2,
        eMonitorDp = 3,
        eMonitorUndetermined = 4,
    };
    enum EDPDongleType : int
    {
        eDongleNone = 0,
        eDongleDviHdmi = 1,
        eDongleDp = 2,
        eDongleVga = 3,
        eDongleOther = 4,
        eDongleUndetermined = 5,
    };
    enum EDPCableType : int
    {
        eCableNone = 0,
        eCableTmds = 1,
        eCableDpVga = 2,
        eCableDpDviHdmi = 3,
        eCableUndetermined = 5,
    };
    enum EPage : int
    {
        ePage0 = 0,
        ePage1 = 1,
        ePage2 = 2,
    };

    // What the last detections found; types 4 (monitor) and 5 are never
    // cached. Guarded by the driver mutex.
    class XCachedInfo
    {
    public:
        XCachedInfo() { Clear(); }
        virtual ~XCachedInfo() {}

        void Clear();
        void Invalidate() { m_bMonitorValid = m_bDongleValid = m_bCableValid = 0; }
        void InvalidateMonitorType() { m_bMonitorValid = 0; }
        void InvalidateDongleType() { m_bDongleValid = 0; }
        void InvalidateCableType() { m_bCableValid = 0; }
        void UpdateMonitorType(EDPMonitorType type) { m_eMonitor = type, m_bMonitorValid = 1; }
        void UpdateDongleType(EDPDongleType type) { m_eDongle = type, m_bDongleValid = 1; }
        void UpdateCableType(EDPCableType type) { m_eCable = type, m_bCableValid = 1; }
        int IsValidMonitorType() const { return m_bMonitorValid; }
        int IsValidDongleType() const { return m_bDongleValid; }
        int IsValidCableType() const { return m_bCableValid; }
        int IsValid() const { return m_bMonitorValid && m_bDongleValid && m_bCableValid; }
        // 0 when the flag is clear, else the value and 1.
        int GetMonitorType(EDPMonitorType& type) const;
        int GetDongleType(EDPDongleType& type) const;
        int GetCableType(EDPCableType& type) const;

    private:
        int m_bMonitorValid;
        int m_bDongleValid;
        int m_bCableValid;
        EDPMonitorType m_eMonitor;
        EDPDongleType m_eDongle;
        EDPCableType m_eCable;
    };

    static constexpr unsigned int sc_uiDefaultMaxPixClockKHz = 340000;
    // Maximum pixel clock in kHz by link rate (1.62, 2.7 Gb/s) and lane count.
    static const uint32_t sc_auiMaxPixClockTable[2][4];

    XDevEncoderDP501(XServices& services, XI2c& bus, unsigned int frequencyHz, unsigned int page0Address,
                     unsigned int page1Address, unsigned int page2Address, XIoPinCtrl& powerCtrl, XIoPin* interruptPin,
                     XVideoOut* videoOut);
    ~XDevEncoderDP501() override;

    // XDevEncoder.
    LStatus Reset(int full) override;

    // XIEncoderVideo.
    LStatus Validate(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                     LVideoOut_PowerState powerState) const override;
    int ValidateVidParam(const tagLVideo_VidParam& vidParam) const override;
    LStatus Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                   LVideoOut_PowerState powerState) override;
    LStatus Disable() override;
    LStatus SetPowerState(LVideoOut_PowerState powerState) override;
    LStatus GetPowerState(LVideoOut_PowerState& powerState) const override;
    LStatus ReadDpcdReg(unsigned int address, unsigned char& value) override;

    // XIEncoderAudio.
    LStatus ValidateAudio(LAudio_SignalType type, LAudioFormat format) const override;
    LStatus EnableAudio(LAudio_SignalType type, LAudioFormat format) override;
    LStatus DisableAudio() override;
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    LStatus GetClockFreq(LAudioFormat format, unsigned int& frequencyHz) override;

    // Power control. PowerDisable, PowerReset and Reset(1) stop the
    // interrupt line first, which waits for a hot-plug handling in progress:
    // they are called without holding the driver mutex. PowerEnable starts
    // the line again (under the mutex or not: it waits for nothing), and so
    // does a power-down whose power line fails to switch off, which leaves
    // the chip powered: that one then serves the chip's status once on the
    // caller's thread, under the driver mutex (hot-plug events posted), as
    // the handling its stopped interrupt may have dropped would have.
    LStatus PowerEnable();
    LStatus PowerDisable();
    LStatus PowerReset();
    LStatus PowerOnDP501();
    LStatus PowerOffDP501();
    LStatus EnableMainLink();
    LStatus DisableMainLink();

    // Output sequences.
    LStatus ApplyParam(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState, int force);
    LStatus PowerOn(const tagLVideo_VidParam& vidParam);
    // Null: the stored timing.
    LStatus InitPowerOn(const tagLVideo_VidParam* vidParam);
    LStatus InitVideoMode(const tagLVideo_VidParam& vidParam);
    LStatus Blank(int blank);
    LStatus UnBlank();
    LStatus DisableDP501Output();
    LStatus RestoreState();
    LStatus ValidatePowerState(LVideoOut_PowerState powerState) const;

    // Sink detection.
    LStatus DetectMonitorType(EDPMonitorType& type);
    EDPMonitorType GetMonitorType();
    LStatus DetectDongleType(EDPDongleType& type);
    EDPDongleType GetDongleType();
    LStatus DetectCableType(EDPCableType& type);
    EDPCableType GetCableType();
    LStatus ComputeMaxPixClock();

    // Set-ups and the DisplayPort link.
    LStatus ConfigureDP501forDPMode();
    LStatus ConfigurePhySettingForDPMode();
    LStatus ClearAllInterrupt();
    LStatus WaitDPCDReadFinished();
    LStatus ResetDll();
    LStatus ConfigureDP501ForDVIHDMIMode();
    // The rate is chosen from the timing being applied.
    LStatus PerformLinkTraining(const tagLVideo_VidParam& vidParam);
    LStatus GetLinkStatus();
    LStatus HandleTrainingError();
    // Command 8 writes, 9 reads; at most 16 bytes, never past 0x7FFFF.
    LStatus DPCDAccess(uint32_t address, uint8_t length, uint8_t command, uint8_t* data);

    // Hot plug.
    LStatus HandleInterrupt(XIoPin& pin, const XIoPin::EPinState& state);
    static int ReceiveHpdInterrupt(void* context, XIoPin& pin, const XIoPin::EPinState& state);

    // InfoFrames and audio.
    int BuildAviInfoframe(const tagLVideo_VidParam& vidParam);
    LStatus ConfigureAviInfoframe();
    LStatus ConfigureAudioInfoframe(LAudioFormat format);
    LStatus AudioEnable(int enable);
    LStatus AudioMute(int mute);

    // What tests and the board layer read.
    unsigned int GetMaxPixClockKHz() const { return m_uiMaxPixClockKHz.load(); }
    int GetDpcdReadState() const { return m_iDpcdReadState; }
    int IsPowered() const { return m_bPowered.load(); }
    const tagLVideo_VidParam& GetStoredVidParam() const { return m_oVidParam; }
    const XCachedInfo& GetCachedInfo() const { return m_oCachedInfo; }
    const CAviInfoFrame& GetAviInfoFrame() const { return m_oAviInfoFrame; }
    LAudio_SignalType GetAudioSignalType() const { return m_eAudioSignalType; }
    XDdcThruDP501* GetDdc() const { return m_poDdc; }
    XIoVirtPinDp* GetVirtPin() const { return m_poVirtPin; }
    XIoPin* GetInterruptPin() const { return m_poInterruptPin; }
    OsServices& GetOs() const { return *m_poOs; }
    SHMutex* GetDriverMutex() const { return m_hDriverMutex; }
    XI2cDev& GetPage0Dev() { return m_oPage0; }
    XI2c& GetBus() const { return *m_poBus; }

    // Register access of one page, one session per access.
    LStatus ReadReg(EPage page, unsigned int reg, uint8_t& value);
    LStatus WriteReg(EPage page, unsigned int reg, uint8_t value);
    // Read, clear then set the given bits, write.
    LStatus ModifyReg(EPage page, unsigned int reg, uint8_t clear, uint8_t set);
    // The same, but written only when that changes the value read.
    LStatus ModifyRegWhenChanged(EPage page, unsigned int reg, uint8_t clear, uint8_t set);
    template <unsigned int S, class L> LStatus Read(EPage page, XRegs<S, L>& reg)
    {
        return ReadReg(page, S, reg.m_ucValue);
    }
    template <unsigned int S, class L> LStatus Write(EPage page, const XRegs<S, L>& reg)
    {
        return WriteReg(page, S, reg.m_ucValue);
    }

    XDevEncoderDP501(const XDevEncoderDP501&) = delete;
    XDevEncoderDP501& operator=(const XDevEncoderDP501&) = delete;

private:
    friend class XIoVirtPinDp;
    friend class XDdcThruDP501;

    XI2cDev& Page(EPage page);
    // Runs under the driver mutex (taken by the caller).
    LStatus PowerPreamble(int& poweredHere);
    // The interrupt line stopped, once no handling of it runs; called without
    // the driver mutex. A stop that fails leaves a powered chip's line on
    // (started again, the status served).
    LStatus StopInterrupt();
    // After StopInterrupt, under the driver mutex: the power off, the state
    // forgotten; a failure to switch the power off starts the interrupt line
    // again and serves the status. PowerRestart powers on again.
    LStatus PowerDown();
    LStatus PowerRestart();
    // After a failed power-down of a powered chip: its interrupt line on
    // again and the status served once (takes the driver mutex, recursively).
    void ResumeInterrupt();
    // 0x75 bit 7 set then cleared: the AUX channel's recovery.
    LStatus PulseAuxReset();
    void ZeroVidParam();

    XServices* m_poServices;
    XInterruptMgr* m_poInterruptMgr;
    OsServices* m_poOs;
    XI2c* m_poBus;
    XI2cDev m_oPage0;
    XI2cDev m_oPage1;
    XI2cDev m_oPage2;
    XIoPinCtrl* m_poPowerCtrl;
    XIoPin* m_poInterruptPin;
    XVideoOut* m_poVideoOut;
    SHMutex* m_hDriverMutex;
    std::atomic<unsigned int> m_uiMaxPixClockKHz;
    int m_iDpcdReadState;
    std::atomic<int> m_bPowered;
    LVideo_SignalType m_eSignalType;
    LAudio_SignalType m_eAudioSignalType;
    LVideoOut_PowerState m_ePowerState;
    tagLVideo_VidParam m_oVidParam;
    CAviInfoFrame m_oAviInfoFrame;
    XCachedInfo m_oCachedInfo;
    XDdcThruDP501* m_poDdc;
    XIoVirtPinDp* m_poVirtPin;
};
