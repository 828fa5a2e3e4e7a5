// One display output of a board: a chain of encoders tied to the chip's
// display pipeline (pixel clock, CRTC requester, CRTC, DVO, cursor, overlay)
// and to the board's output selector and genlock engine, with the output's
// monitor information, EDIDs and mode list.
//
//   XVideoOut out(services, 0, "Dummy CRTC (Port#0)");
//   out.SetPixelClock(&clock); out.SetCrtcRequester(&requester); out.SetCrtc(&crtc); out.SetDvo(&dvo);
//   out.AddEncoder(&encoder);                  // its signal types and mode validators
//   out.Enable(type, timing, &buffer, LVideoOut_PowerState_ON);
//   out.SetBuffer(&next, 1, LVideoOut_FlipType_IMMEDIATE);
//
// Enable validates the timing with the first encoder that accepts it, then
// programs the pipeline in a fixed order and enables the encoder last; a
// failed step stops the sequence and nothing done before is undone. Disable
// runs on a disabled output too. UpdateInformation reads the monitor EDID over
// the first encoder's DDC bus once per invalidation and rebuilds the mode list
// from the EDID in force (override or monitor) and the 13 default modes.
//
// No lock: callers must not drive one output from two threads at once. The
// EDID-read and information-valid flags are atomic, as the encoders' hot-plug
// handling clears them on the deferred-call thread while callers read them.
// The context owns the output; the output owns its mode validators only.
#pragma once

#include <atomic>
#include <cstdint>

#include "CEdid.h"
#include "CMArray.h"
#include "CMString.h"
#include "CVidParamModeMgr.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XBuffer.h"
#include "XObject.h"

class XServices;
class XDevPixClock;
class XDevCrtcRequester;
class XDevCrtc;
class XDevDvo;
class XDevCursor;
class XDevOverlay;
class XDevSelector;
class XDevGenlock;
class XDevEncoder;
class XI2c;
class XVideoOut;

// Keeps in a signal type's mode list the modes the output can run.
class XVidParamModeValidator : public CVidParamModeValidator<CLVidParamMode>
{
public:
    explicit XVidParamModeValidator(XVideoOut& output)
        : m_poOutput(&output), m_eSignalType(static_cast<LVideo_SignalType>(0xFFFFFFFFu))
    {
    }
    ~XVidParamModeValidator() override {}

    void SetSignalType(LVideo_SignalType type) { m_eSignalType = type; }
    LVideo_SignalType GetSignalType() const { return m_eSignalType; }
    // 1 when the output validates the mode's timing for the signal type.
    int Validate(const CLVidParamMode& mode) const override;

private:
    XVideoOut* m_poOutput;
    LVideo_SignalType m_eSignalType;
};

class XVideoOut : public XObject
{
public:
    typedef CVidParamModeMgr<CLVidParamMode, LVideo_SignalType> CModeMgr;
    typedef CMArray<XDevEncoder*, XDevEncoder* const&> CEncoderArray;
    typedef CMArray<LVideo_SignalType, LVideo_SignalType const&> CSignalTypeArray;

    // The signal type of an output that is not enabled.
    static constexpr LVideo_SignalType sc_eNoSignalType = static_cast<LVideo_SignalType>(0xFFFFFFFFu);
    // Type 2 skips the encoders' Validate, Enable and Disable.
    static constexpr LVideo_SignalType sc_eNoEncoderSignalType = static_cast<LVideo_SignalType>(2);
    static constexpr unsigned int sc_uiDdcAttempts = 4;
    static constexpr unsigned int sc_uiDdcChunk = 8;
    static constexpr unsigned int sc_uiDdcTimeoutMs = 20000;
    static constexpr unsigned int sc_uiEdidAddress = 0xA0;
    static constexpr unsigned int sc_uiEdidReadSize = 256;

    // One default mode: width, height, vertical rate in Hz, timing family.
    struct SDefaultMode
    {
        uint32_t m_uiWidth;
        uint32_t m_uiHeight;
        uint32_t m_uiRateHz;
        uint32_t m_uiFamily;
    };
    static const SDefaultMode g_oDefaultMode[13];

    XVideoOut(XServices& services, unsigned int outputIndex, const CMString& name);
    ~XVideoOut() override;

    // Clears the output state (disabled, no timing, no buffer) without touching
    // any device; 0.
    virtual LStatus Reset();

    // Wiring; -2 for a null device.
    LStatus SetPixelClock(XDevPixClock* clock);
    LStatus SetPixelClockExt(XDevPixClock* clock);
    LStatus SetCurrentPixelClock(XDevPixClock* clock);
    LStatus SetCrtcRequester(XDevCrtcRequester* requester);
    LStatus SetCrtc(XDevCrtc* crtc);
    LStatus SetDvo(XDevDvo* dvo);
    LStatus SetCursor(XDevCursor* cursor);
    LStatus SetOverlay(XDevOverlay* overlay);
    LStatus SetSelector(XDevSelector* selector);
    LStatus SetGenlockMgr(XDevGenlock* genlock);
    // -2 for a null encoder or one without video side; else appended with its
    // signal types and one mode validator per type.
    LStatus AddEncoder(XDevEncoder* encoder);
    // -2 when already listed.
    LStatus AddSignalType(LVideo_SignalType type);

    // Queries.
    LStatus EnumSignalType(unsigned int index, LVideo_SignalType* type) const;
    LStatus GetDefaultSignalType(LVideo_SignalType* type) const;
    LStatus EnumSupportedPixelFormat(unsigned int index, tagLPixelFormat& format) const;
    int ValidatePixelFormat(const tagLPixelFormat& format);
    LStatus ValidateVideoParameters(LVideo_SignalType type, const tagLVideo_VidParam& vidParam) const;
    LStatus ValidateVideoParameters(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                                    unsigned int& encoderIndex) const;
    LStatus GetVideoParameters(tagLVideo_VidParam& vidParam) const;
    LStatus GetPowerState(LVideoOut_PowerState& powerState) const;
    LStatus GetBufferOrigin(tagLPOS32& origin) const;
    LStatus GetActiveRegion(tagLRECT32& region) const;
    LStatus SetCaps(tagLVideoOut_Caps caps);
    LStatus GetCaps(tagLVideoOut_Caps& caps) const;

    // Programming.
    LStatus Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParam, const XBuffer* buffer,
                   LVideoOut_PowerState powerState);
    LStatus Disable();
    LStatus Disable(LVideo_SignalType type);
    LStatus SetBuffer(const XBuffer* buffer, int field, LVideoOut_FlipType flip);
    LStatus SetBuffer(const XBuffer* buffer, int field, LVideoOut_FlipType flip, unsigned int counter,
                      volatile unsigned int* notification);
    LStatus SetBufferOrigin(const tagLPOS32& origin);
    LStatus SetActiveRegion(const tagLRECT32& region);
    LStatus SetPowerState(LVideoOut_PowerState powerState);

    // Pass-through callbacks of a video input (user data: the output); 1 for
    // success, 0 for failure.
    static int CallbackStart(void* output, int field, const XBuffer* buffer, const tagLVideo_VidParam* vidParam);
    static int CallbackStop(void* output, int field, const XBuffer* buffer, const tagLVideo_VidParam* vidParam);
    static int CallbackBufferReady(void* output, int field, const XBuffer* buffer, const tagLVideo_VidParam* vidParam);

    // Monitor side.
    LStatus SetMonitorInfo(const tagLBoard_MonitorInfo& info);
    const tagLBoard_MonitorInfo& GetMonitorInfo() const { return m_oMonitorInfo; }
    LStatus SetEdidOverride(const unsigned char* data, unsigned int size);
    LStatus DeleteEdidOverride();
    LStatus SetEdidPhysical(const unsigned char* data, unsigned int size);
    LStatus ClearEdidPhysical();
    void InvalidateInformation();
    int IsInformationValid() const { return m_bInformationValid.load(); }
    int IsEdidRead() const { return m_bEdidRead.load(); }
    XI2c* GetDdcBus() const;
    // The byte of register r lands in data[r]: data must hold offset + size
    // bytes. -1 without a DDC bus or after 4 failed attempts, -2 when
    // offset + size does not fit 32 bits.
    LStatus DdcReadData(unsigned int deviceAddress, unsigned int offset, unsigned int size, unsigned char* data);
    LStatus DdcWriteData(unsigned int deviceAddress, unsigned int offset, unsigned int size, const unsigned char* data);
    LStatus MonitorReadEdid(unsigned int size, unsigned char* data);
    LStatus UpdateInformation(LVideo_SignalType type);
    // 1 when every default row was added, 0 when a row gave no timing.
    int AddDefaultMode();
    // -2 for null, -1 with a report when already registered; owned after 0.
    LStatus RegisterModeValidator(XVidParamModeValidator* validator);

    // What the function interface and the board layer read.
    unsigned int GetIndex() const { return m_uiOutputIndex; }
    const CMString& GetName() const { return m_oName; }
    int IsEnabled() const { return m_bEnabled; }
    LVideo_SignalType GetSignalType() const { return m_eSignalType; }
    unsigned int GetCurrentEncoderIndex() const { return m_uiCurrentEncoder; }
    const CEncoderArray& GetEncoders() const { return m_apoEncoders; }
    const XBuffer& GetShownBuffer() const { return m_oShownBuffer; }
    const CEdid& GetMonitorEdid() const { return m_oMonitorEdid; }
    const CEdid& GetOverrideEdid() const { return m_oOverrideEdid; }
    CModeMgr& GetModeMgr() { return m_oModeMgr; }
    XDevPixClock* GetPixelClock() const { return m_poPixClock; }
    XDevPixClock* GetPixelClockExt() const { return m_poPixClockExt; }
    XDevPixClock* GetCurrentPixelClock() const { return m_poCurrentPixClock; }
    XDevCrtcRequester* GetCrtcRequester() const { return m_poCrtcRequester; }
    XDevCrtc* GetCrtc() const { return m_poCrtc; }
    XDevCursor* GetCursor() const { return m_poCursor; }
    XDevOverlay* GetOverlay() const { return m_poOverlay; }

    XVideoOut(const XVideoOut&) = delete;
    XVideoOut& operator=(const XVideoOut&) = delete;

protected:
    // 1 when the timing is interlaced: a buffer line is shown on two lines.
    static unsigned int InterlaceShift(const tagLVideo_VidParam& vidParam)
    {
        return (vidParam.uiFlags & LVideo_VidParamFlag_INTERLACED) ? 1u : 0u;
    }
    int HasRequiredDevices() const;
    int HasDegenerateRegion() const;
    void ClearOutputState();
    // One DDC transfer walk shared by the read and the write.
    LStatus DdcTransfer(unsigned int deviceAddress, unsigned int offset, unsigned int size, unsigned char* readData,
                        const unsigned char* writeData);
    // Default signal type for UpdateInformation and the pass-through; 0 with a
    // report when the output has none.
    int GetFirstSignalType(LVideo_SignalType& type) const;

    const unsigned int m_uiOutputIndex;
    XServices* m_poServices;
    XDevPixClock* m_poPixClock;
    XDevPixClock* m_poPixClockExt;
    XDevPixClock* m_poCurrentPixClock;
    XDevCrtcRequester* m_poCrtcRequester;
    XDevCrtc* m_poCrtc;
    XDevDvo* m_poDvo;
    XDevCursor* m_poCursor;
    XDevOverlay* m_poOverlay;
    XDevSelector* m_poSelector;
    XDevGenlock* m_poGenlock;
    CEncoderArray m_apoEncoders;
    unsigned int m_uiCurrentEncoder;
    int m_bEnabled;
    LVideoOut_PowerState m_ePowerState;
    LVideo_SignalType m_eSignalType;
    tagLRECT32 m_oActiveRegion;
    int m_bRegionSet;
    tagLVideo_VidParam m_oVidParam;
    CModeMgr m_oModeMgr;
    CMArray<XVidParamModeValidator*, XVidParamModeValidator* const&> m_apoValidators;
    tagLBoard_MonitorInfo m_oMonitorInfo;
    CEdid m_oMonitorEdid;
    CEdid m_oOverrideEdid;
    std::atomic<int> m_bEdidRead;
    std::atomic<int> m_bInformationValid;
    XBuffer m_oShownBuffer;
    tagLPOS32 m_oBufferOrigin;
    CSignalTypeArray m_aeSignalTypes;
    tagLVideoOut_Caps m_oCaps;
    CMString m_oName;
};
