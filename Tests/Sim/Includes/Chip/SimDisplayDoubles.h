// Recording doubles of a video output's devices: pixel clock, CRTC requester,
// CRTC, DVO, cursor, overlay, selector, genlock engine and an encoder with a
// DDC bus; and of an audio output's encoder (SimAudioEncoderDouble). Every double writes its calls into one shared call log, so a test
// reads the whole order in which an output drives its pipeline.
//
//   SimCallLog log;
//   SimPixClockDouble clock(log);           // logs as "clock.SetFreq 148500"
//   SimEncoderDouble encoder(log, "enc0", {1, 16}, {0x100}, &ddcBus);
//   clock.SetResult("SetFreq", LStatus_FAIL);   // the next SetFreq calls answer -1
//   ... drive the output ...
//   EXPECT_EQ((std::vector<std::string>{"clock.SetFreq 148500", ...}), log.Take());
//
// An operation answers the result set for its name (0 by default). Timings are
// logged as "WxH" (with "i" when interlaced), rectangles as "l,t,r,b".
// Not thread-safe: one test thread drives the doubles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "XBuffer.h"
#include "XDevCrtc.h"
#include "XDevCrtcRequester.h"
#include "XDevCursor.h"
#include "XDevDvo.h"
#include "XDevEncoder.h"
#include "XDevGenlock.h"
#include "XDevOverlay.h"
#include "XDevPixClock.h"
#include "XDevSelector.h"

// Collects, in call order, what an output asks of its devices, while each double answers with a
// status the test has chosen. The doubles derive from a device interface and from SimRecorder; an
// override turns its arguments into text and passes them to Record, which appends a line to the
// shared SimCallLog and returns the scripted result. The doubles keep no device state, so getters
// with a visible body hand out fixed values and not what was set earlier. A few getters answer
// without logging at all, and a test must not expect them in the log.
class SimCallLog
{
public:
    void Add(const std::string& call) { m_aoCalls.push_back(call); }
    // Refers to the live log, so its contents change with later Add, Take or Clear calls; use Take
    // for a list that stays as it is.
    const std::vector<std::string>& Calls() const { return m_aoCalls; }
    // The calls so far; the log starts empty again.
    std::vector<std::string> Take()
    {
        // Swapping with an empty vector hands over the entries without copying them and leaves the
        // log empty in the same step.
        std::vector<std::string> calls;
        calls.swap(m_aoCalls);
        return calls;
    }
    void Clear() { m_aoCalls.clear(); }

private:
    std::vector<std::string> m_aoCalls;
};

// What every double shares: its name in the log and the scripted results.
class SimRecorder
{
public:
    // The log is held by reference and must outlive every double that writes to it.
    SimRecorder(SimCallLog& log, const std::string& name) : m_roLog(log), m_oName(name) {}

    // The result stays in force until it is set again. The key is the bare operation name, without
    // the double's name or arguments: "SetFreq", not "clock.SetFreq". Overloads that record under
    // the same name therefore share one result.
    void SetResult(const std::string& operation, LStatus result) { m_oResults[operation] = result; }
    const std::string& GetName() const { return m_oName; }

    // The Text overloads give arguments one fixed spelling, so that expected log lines can be
    // written by hand.
    static std::string Text(const tagLVideo_VidParam& vidParam);
    static std::string Text(const tagLRECT32& rect);
    static std::string Text(const XBuffer& buffer);

protected:
    // Logs "name.operation args" and answers the operation's result.
    LStatus Record(const std::string& operation, const std::string& args = std::string()) const;

private:
    // Being a reference, it lets the const Record add to the log, which the const validation
    // methods of the doubles depend on.
    SimCallLog& m_roLog;
    std::string m_oName;
    // Filled by SetResult alone; an operation without an entry answers 0.
    std::map<std::string, LStatus> m_oResults;
};

class SimPixClockDouble : public XDevPixClock, public SimRecorder
{
public:
    // Two clocks on one log need different names, or their entries cannot be told apart. The same
    // goes for the other doubles that have a default name.
    explicit SimPixClockDouble(SimCallLog& log, const std::string& name = "clock") : SimRecorder(log, name) {}
    LStatus Reset(int) override { return Record("Reset"); }
    LStatus ValidateFreq(unsigned int kHz) const override { return Record("ValidateFreq", std::to_string(kHz)); }
    LStatus SetFreq(unsigned int kHz) override { return Record("SetFreq", std::to_string(kHz)); }
    LStatus GetFreq(unsigned int& kHz) const override
    {
        // The output value is set whatever result is scripted. It is 0 even after a SetFreq.
        kHz = 0;
        return Record("GetFreq");
    }
    LStatus Disable() override { return Record("Disable"); }
    // Just the enable flag is logged, so the log does not show which CRTC was passed.
    LStatus RouteOnCrtc(int enable, XDevCrtc*) override { return Record("RouteOnCrtc", std::to_string(enable)); }
};

// Surface and display calls are logged without the timing that comes with them; a test that cares
// about the timing has to look at the Validate entry.
class SimRequesterDouble : public XDevCrtcRequester, public SimRecorder
{
public:
    explicit SimRequesterDouble(SimCallLog& log, const std::string& name = "requester")
        : XDevCrtcRequester(0), SimRecorder(log, name)
    {
    }
    // Recorded as "ValidateFormat" to keep it apart from the timing overload below, so each can be
    // given its own result. The format appears in decimal: 0x100 reads "256".
    LStatus Validate(tagLPixelFormat format) const override { return Record("ValidateFormat", std::to_string(format)); }
    LStatus Validate(const tagLVideo_VidParam& vidParam) const override { return Record("Validate", Text(vidParam)); }
    LStatus ValidateSurface(const XBuffer& surface, const tagLVideo_VidParam&) const override
    {
        return Record("ValidateSurface", Text(surface));
    }
    LStatus ValidateDisplay(const tagLRECT32& display, const tagLVideo_VidParam&) const override
    {
        return Record("ValidateDisplay", Text(display));
    }
    LStatus InitSurface(const XBuffer& surface, const tagLVideo_VidParam&) override
    {
        return Record("InitSurface", Text(surface));
    }
    // Answers the SetSurface result (settable: -4 for a full queue).
    LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field) override
    {
        // The entry ends like " flip 1 field 0", with both values as numbers.
        return Record("SetSurface", Text(surface) + " flip " + std::to_string(flip) + " field " + std::to_string(field));
    }
    // Shares the name "SetSurface" with the overload above, so one scripted result governs both;
    // the trailing " count N" tells them apart in the log. The pointer is neither logged nor
    // written through.
    LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field, unsigned int counter,
                       volatile unsigned int*) override
    {
        return Record("SetSurface", Text(surface) + " flip " + std::to_string(flip) + " field " +
                                        std::to_string(field) + " count " + std::to_string(counter));
    }
    LStatus SetDisplay(const tagLRECT32& display) override { return Record("SetDisplay", Text(display)); }
    LStatus Enable() override { return Record("Enable"); }
    LStatus Disable() override { return Record("Disable"); }
    // Not recorded, so an output may read its counters without disturbing the expected call order.
    // SetResult has no effect here, and the values stay at zero.
    LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const override
    {
        fields = flips = time = 0;
        field = 0;
        return LStatus_OK;
    }
    LStatus GetFieldCounterLUID(uint64_t& luid) const override
    {
        luid = 0;
        return LStatus_OK;
    }
    // Logs the time-out and returns at once; no field start is awaited.
    LStatus WaitForFieldStart(unsigned int timeoutMs) const override
    {
        return Record("WaitForFieldStart", std::to_string(timeoutMs));
    }
};

// The overloads with and without a rectangle use the same operation name and therefore the same
// result. In the log the rectangle after the timing tells them apart.
class SimCrtcDouble : public XDevCrtc, public SimRecorder
{
public:
    explicit SimCrtcDouble(SimCallLog& log, const std::string& name = "crtc")
        : XDevCrtc(eCrtcKv5), SimRecorder(log, name)
    {
    }
    LStatus Enable() override { return Record("Enable"); }
    LStatus Disable() override { return Record("Disable"); }
    LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam) const override
    {
        return Record("ValidateVidParam", Text(vidParam));
    }
    LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) const override
    {
        return Record("ValidateVidParam", Text(vidParam) + " " + Text(active));
    }
    LStatus SetVidParam(const tagLVideo_VidParam& vidParam) override { return Record("SetVidParam", Text(vidParam)); }
    LStatus SetVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) override
    {
        return Record("SetVidParam", Text(vidParam) + " " + Text(active));
    }
    LStatus GetVidParam(tagLVideo_VidParam& vidParam) const override
    {
        // Gives back an empty timing, not the one last passed to SetVidParam.
        vidParam = tagLVideo_VidParam();
        return Record("GetVidParam");
    }
    LStatus ValidateActiveRegion(const tagLRECT32& region) const override
    {
        return Record("ValidateActiveRegion", Text(region));
    }
    LStatus SetActiveRegion(const tagLRECT32& region) override { return Record("SetActiveRegion", Text(region)); }
    // The index is fixed and the call is not logged, so several CRTC doubles differ by name but
    // not by index.
    unsigned int GetIndex() const override { return 0; }
};

// Timing and power state form one entry, for example "dvo.Enable 1920x1080 power 0".
class SimDvoDouble : public XDevDvo, public SimRecorder
{
public:
    explicit SimDvoDouble(SimCallLog& log, const std::string& name = "dvo") : SimRecorder(log, name) {}
    LStatus Validate(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState power) const override
    {
        return Record("Validate", Text(vidParam) + " power " + std::to_string(power));
    }
    LStatus Enable(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState power) override
    {
        return Record("Enable", Text(vidParam) + " power " + std::to_string(power));
    }
    LStatus Disable() override { return Record("Disable"); }
    LStatus SetPowerState(LVideoOut_PowerState power) override { return Record("SetPowerState", std::to_string(power)); }
    LStatus GetPowerState(LVideoOut_PowerState& power) const override
    {
        // Reports 0 whatever SetPowerState was given, so code that reads the state back sees no
        // change.
        power = static_cast<LVideoOut_PowerState>(0);
        return Record("GetPowerState");
    }
    LStatus GetCRC(uint32_t& crc) override
    {
        // The CRC is a constant, unrelated to any picture.
        crc = 0;
        return Record("GetCRC");
    }
};

// Positions are logged as "x,y", while the contents of a cursor shape are left out of the log.
class SimCursorDouble : public XDevCursor, public SimRecorder
{
public:
    explicit SimCursorDouble(SimCallLog& log, const std::string& name = "cursor") : SimRecorder(log, name) {}
    LStatus SetCursorShape(const tagLVideoOut_CursorShape&) override { return Record("SetCursorShape"); }
    LStatus SetCursorPosition(uint32_t x, uint32_t y) override
    {
        return Record("SetCursorPosition", std::to_string(x) + "," + std::to_string(y));
    }
    LStatus GetCursorPosition(uint32_t& x, uint32_t& y) const override
    {
        // The position reads as 0,0 even after SetCursorPosition.
        x = y = 0;
        return Record("GetCursorPosition");
    }
    LStatus ShowCursor() override { return Record("ShowCursor"); }
    LStatus HideCursor() override { return Record("HideCursor"); }
    LStatus UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& region) override
    {
        return Record("UpdateVidParam", Text(vidParam) + " " + Text(region));
    }
};

// Apart from UpdateVidParam, the recorded calls carry no arguments. A test can check that and when
// the overlay was driven, but not with which regions, keys or blending factors.
class SimOverlayDouble : public XDevOverlay, public SimRecorder
{
public:
    explicit SimOverlayDouble(SimCallLog& log, const std::string& name = "overlay") : SimRecorder(log, name) {}
    LStatus EnableOverlayWithColorKey(const tagLVideoOut_Color1024&, const tagLVideoOut_Color1024&, const tagLRECT32&,
                                      const tagLPOS32&, const XBuffer&, LVideoOut_OverlayColorKeyMode, int) override
    {
        return Record("EnableOverlayWithColorKey");
    }
    LStatus EnableOverlayWithPixelAlphaBlending(const tagLRECT32&, const tagLPOS32&, const XBuffer&,
                                                LVideoOut_OverlayAlphaMode, int) override
    {
        return Record("EnableOverlayWithPixelAlphaBlending");
    }
    LStatus EnableOverlayWithConstantBlendingFactor(uint32_t, const tagLRECT32&, const tagLPOS32&, const XBuffer&,
                                                    int) override
    {
        return Record("EnableOverlayWithConstantBlendingFactor");
    }
    LStatus SetOverlayConstantBlendingFactor(uint32_t) override { return Record("SetOverlayConstantBlendingFactor"); }
    LStatus DisableOverlay() override { return Record("DisableOverlay"); }
    LStatus SetOverlayRegions(const tagLRECT32&, const tagLPOS32&) override { return Record("SetOverlayRegions"); }
    LStatus GetOverlayRegions(tagLRECT32& rect, tagLPOS32& pos) const override
    {
        // Empty regions are returned, not those from SetOverlayRegions.
        rect = tagLRECT32();
        pos = tagLPOS32();
        return Record("GetOverlayRegions");
    }
    LStatus ShowOverlay() override { return Record("ShowOverlay"); }
    LStatus HideOverlay() override { return Record("HideOverlay"); }
    LStatus SetBuffer(const XBuffer&, int, LVideoOut_FlipType) override { return Record("SetBuffer"); }
    // Logs the same text as the shorter overload, so unlike the requester's SetSurface the two
    // cannot be told apart. The counter pointer is not written through.
    LStatus SetBuffer(const XBuffer&, int, LVideoOut_FlipType, uint32_t, volatile uint32_t*) override
    {
        return Record("SetBuffer");
    }
    LStatus UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& region) override
    {
        return Record("UpdateVidParam", Text(vidParam) + " " + Text(region));
    }
    // Like the requester's counters, these are zero and leave no trace in the log.
    LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& topField) const override
    {
        fields = flips = time = 0;
        topField = 0;
        return LStatus_OK;
    }
    LStatus GetFieldCounterLUID(uint64_t& luid) const override
    {
        luid = 0;
        return LStatus_OK;
    }
    // Neither logged nor scriptable, in contrast to the requester's method of this name.
    LStatus WaitForFieldStart(unsigned int) const override { return LStatus_OK; }
};

class SimSelectorDouble : public XDevSelector, public SimRecorder
{
public:
    explicit SimSelectorDouble(SimCallLog& log, const std::string& name = "selector") : SimRecorder(log, name) {}
    LStatus SetSelector() override { return Record("SetSelector"); }
};

class SimGenlockDouble : public XDevGenlock, public SimRecorder
{
public:
    explicit SimGenlockDouble(SimCallLog& log, const std::string& name = "genlock") : SimRecorder(log, name) {}
    // The output passed in is not named in the log.
    LStatus SyncVideoOut(XVideoOut&) override { return Record("SyncVideoOut"); }
};

// A video encoder with the given signal types and pixel formats (in that
// order) and, optionally, a DDC bus.
class SimEncoderDouble : public XDevEncoder, public XIEncoderVideo, public SimRecorder
{
public:
    // Without a list of pixel formats and without a bus, the encoder is described by its signal
    // types alone.
    SimEncoderDouble(SimCallLog& log, const std::string& name, const std::vector<uint32_t>& signalTypes,
                     const std::vector<uint32_t>& pixelFormats = {}, XI2c* ddcBus = nullptr);

    LStatus Validate(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                     LVideoOut_PowerState power) const override
    {
        // The signal type comes first, as a number: "enc0.Validate 1 1920x1080 power 0".
        return Record("Validate", std::to_string(type) + " " + Text(vidParam) + " power " + std::to_string(power));
    }
    int ValidateVidParam(const tagLVideo_VidParam& vidParam) const override
    {
        // This method answers yes or no, not a status. A result of 0 or above becomes 1 and a
        // negative one such as LStatus_FAIL becomes 0; returning the status directly would turn
        // success into a refusal.
        return Record("ValidateVidParam", Text(vidParam)) >= 0 ? 1 : 0;
    }
    LStatus Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParam, LVideoOut_PowerState power) override
    {
        return Record("Enable", std::to_string(type) + " " + Text(vidParam) + " power " + std::to_string(power));
    }
    LStatus Disable() override { return Record("Disable"); }
    LStatus SetPowerState(LVideoOut_PowerState power) override { return Record("SetPowerState", std::to_string(power)); }
    // Leaves the caller's variable untouched, unlike the DVO double, so the caller has to
    // initialise it before reading it.
    LStatus GetPowerState(LVideoOut_PowerState&) const override { return Record("GetPowerState"); }
    LStatus Configure(const XBuffer& buffer, const tagLVideo_VidParam& vidParam) override
    {
        return Record("Configure", Text(buffer) + " " + Text(vidParam));
    }
};

// An audio encoder with the given audio signal types and formats (in that
// order) and the clock frequency GetClockFreq answers (Hz). Its calls log as
// "name.EnableAudio type format" (hexadecimal format) and so on.
class SimAudioEncoderDouble : public XDevEncoder, public XIEncoderAudio, public SimRecorder
{
public:
    // Signal types come before formats, and both are plain number lists, so swapping them would
    // still compile. The clock frequency defaults to 0 Hz.
    SimAudioEncoderDouble(SimCallLog& log, const std::string& name, const std::vector<uint32_t>& signalTypes,
                          const std::vector<uint32_t>& formats, unsigned int clockHz = 0);

    LStatus ValidateAudio(LAudio_SignalType type, LAudioFormat format) const override;
    LStatus EnableAudio(LAudio_SignalType type, LAudioFormat format) override;
    LStatus DisableAudio() override { return Record("DisableAudio"); }
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    LStatus GetClockFreq(LAudioFormat format, unsigned int& frequencyHz) override;

private:
    // There is no setter for it, so a test chooses the frequency when it constructs the double.
    unsigned int m_uiClockHz;
};
