// One audio output (playback channel) of a board, the object behind the
// function interface's audio-output calls. It ties an ordered list of audio
// encoders, an optional output selector, audio clock and audio requester (the
// playback DMA engine) to one playback format and buffer size, keeps the
// five-state playback machine and posts the output's events (source: the
// channel). The context knows it by its index and deletes it.
//
//   XAudioOut out(services, 0, "Audio Out 0");
//   out.SetRequester(&requester);               // optional, as the selector and clock
//   out.AddEncoder(&encoder);
//   out.SetBufferAttributes(format, 4096);
//   out.SetBuffer(first, 0, 0);                 // state 2 (ready)
//   out.Enable();                               // state 3; the first buffer start makes it 4
//   out.SetBuffer(next, 0, 1);                  // one per buffer start
//   out.Disable();                              // state 5
//
// States (LAudio_State): 1 idle, 2 ready, 3 start pending, 4 playing, 5
// stopped. One spin lock guards the state, the buffer-set flag and the
// requester-started flag (the requester's first buffer start, which may come
// while Enable still sets up the selector and encoder); state
// changes post their events under it (lock order: channel, event manager),
// and the requester's event callback takes it under the requester's own lock
// (requester, channel, event manager). Enable, Disable and SetBuffer call the
// devices without it; concurrent Enable and Disable calls are not serialised.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XObject.h"

class OsServices;
class XServices;
class XBuffer;
class XDevEncoder;
class XIEncoderAudio;
class XDevSelector;
class XDevPixClock;
class XDevAudioRequesterFpga;
class XEventNotificationMgr;
struct SHSpinLock;

class XAudioOut : public XObject
{
public:
    // The signal type standing for the first encoder's default.
    static constexpr LAudio_SignalType sc_eDefaultSignalType = static_cast<LAudio_SignalType>(1);

    XAudioOut(XServices& services, unsigned int index, const CMString& name);
    ~XAudioOut() override;

    unsigned int GetIndex() const { return m_uiIndex; }
    const CMString& GetName() const { return m_oName; }
    LAudio_SignalType GetSignalType() const { return m_eSignalType; }
    XDevAudioRequesterFpga* GetRequester() const { return m_poRequester; }
    LAudio_State GetState() const;
    unsigned int GetEncoderCount() const { return static_cast<unsigned int>(m_dapoEncoders.GetCount()); }
    // The index-th encoder in order; null past the last.
    XDevEncoder* GetEncoder(unsigned int index) const
    {
        return index < GetEncoderCount() ? m_dapoEncoders[static_cast<int>(index)] : nullptr;
    }

    LStatus AddEncoder(XDevEncoder* encoder);
    LStatus AddSignalType(LAudio_SignalType type);
    LStatus SetSelector(XDevSelector* selector);
    LStatus SetRequester(XDevAudioRequesterFpga* requester);
    LStatus SetClock(XDevPixClock* clock);
    LStatus GetSignalType(unsigned int index, LAudio_SignalType* type) const;
    LStatus ValidateSignalType(LAudio_SignalType type, unsigned int& encoder) const;
    LStatus SetSignalType(LAudio_SignalType type);
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format);

    LStatus SetBufferAttributes(LAudioFormat format, unsigned int size);
    LStatus GetBufferAttributes(LAudioFormat& format, unsigned int& size) const;
    LStatus SetBuffer(XBuffer& buffer, unsigned int value, int wait);
    LStatus Enable();
    LStatus Disable();

    // The state machine; the caller holds the spin lock.
    void UpdateState(LAudio_State state);
    void HandleRequesterEvent(LAudioOut_Event event);
    // The requester's event callback (the channel as context).
    static void RequesterEventCallback(void* channel, LAudioOut_Event event);
    void PublishEvent(LAudioOut_Event event);

    XAudioOut(const XAudioOut&) = delete;
    XAudioOut& operator=(const XAudioOut&) = delete;

protected:
    XIEncoderAudio* CurrentAudioSide() const;
    LStatus EnableSteps(XIEncoderAudio* audio);
    // Switches off the encoder, requester and clock; with stopAtFailure the
    // first failure ends it (Disable), else every device is switched off
    // (a failed Enable). The first failure is returned.
    LStatus SwitchOff(bool stopAtFailure);

    const unsigned int m_uiIndex;
    XServices& m_roServices;
    OsServices& m_roOs;
    CMArray<XDevEncoder*> m_dapoEncoders;
    XDevSelector* m_poSelector;
    XDevAudioRequesterFpga* m_poRequester;
    XDevPixClock* m_poClock;
    int m_iCurrentEncoder;
    LAudio_State m_eState;
    CMString m_oName;
    int m_bBufferSet;
    SHSpinLock* m_poSpinLock;
    XEventNotificationMgr* m_poEventMgr;
    LAudio_SignalType m_eSignalType;
    LAudioFormat m_eFormat;
    uint32_t m_uiBufferSize;
    CMArray<LAudio_SignalType> m_daeSignalTypes;
    int m_bRequesterStarted; // the first buffer start since Enable began
};
