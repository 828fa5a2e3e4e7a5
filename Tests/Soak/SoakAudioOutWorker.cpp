/*
 * Exercises one audio output with random API calls until the soak registry reports that it is
 * stopping. Each step either opens a handle or picks one action on the open one, and each API call
 * goes through m_roSelf with its wait in milliseconds and the statuses it may return. The worker
 * tracks the accepted buffer size and whether playback was started, and these decide what Feed may
 * do and which states State accepts. GiveBack ends each session, in mid-run or at the end, by
 * stopping the output and returning the handle and buffers.
 */
#include "SoakAudioOutWorker.h"

#include "SoakRecorder.h"

namespace
{
// Statuses of functions that hand the lower layers' results on unchanged.
const SoakAllow sc_oAudioOutPassThrough{0, -1, -3, -4, -6, -7, -8, -10, -12, -15};

bool AudioOutRunning()
{
    return !SoakRegistry::Get().Stopping();
}
} // namespace

SoakAudioOutWorker::SoakAudioOutWorker(LDEVICE_OBJECT* device, const std::string& board, SoakGate* gate,
                                       uint32_t index, uint64_t seed)
    : m_poDevice(device), m_uiIndex(index),
      m_roSelf(SoakRegistry::Get().Add(board + " AudioOut " + std::to_string(index), gate)), m_oEngine(seed)
{
}

void SoakAudioOutWorker::Run()
{
    while (AudioOutRunning())
        Step();
    // Needed even if the last step had just released everything; with no handle and no buffers it
    // makes no API calls.
    GiveBack();
}

// Does one action per call. Without a handle it only tries to open one, so the action methods
// below can rely on m_poHandle being set.
void SoakAudioOutWorker::Step()
{
    if (m_poHandle == nullptr)
    {
        Open();
        return;
    }
    // The draw is 0 to 13, so actions with two cases come up twice as often, and 13 falls to the
    // default. Case 12 releases everything in only 10 percent of its draws, about one step in 140,
    // so sessions last long enough to reach playback.
    switch (Below(14))
    {
    case 0:
    case 1:
        Attributes();
        break;
    case 2:
    case 3:
        Feed(Chance(20) ? 1 : 0);
        break;
    case 4:
    case 5:
        Start();
        break;
    case 6:
        if (Chance(40))
            Stop();
        break;
    case 7:
        State();
        break;
    case 8:
    case 9:
        Waits();
        break;
    case 10:
        Reads();
        break;
    case 11:
        ReadOnly();
        break;
    case 12:
        if (Chance(10))
            GiveBack();
        break;
    default:
        m_roSelf.Call("LAudioOut_SetSignalType", 0, sc_oAudioOutPassThrough.With({-2}),
                      [&] { return LAudioOut_SetSignalType(m_poHandle, static_cast<LAudio_SignalType>(1)); });
        break;
    }
}

void SoakAudioOutWorker::Open()
{
    m_roSelf.Call("LAudioOut_GetHandle", 0, {0},
                  [&] { return LAudioOut_GetHandle(m_poDevice, m_uiIndex, LAccessMode_READWRITE, &m_poHandle); });
    // A new session starts with no accepted attributes. The zero size keeps Feed from creating
    // buffers until Attributes succeeds.
    m_bStarted = false;
    m_uiSize = 0;
}

// Picks a format the output lists, or 16-bit mono at 48 kHz when the enumeration fails, and sets
// it with a random size.
void SoakAudioOutWorker::Attributes()
{
    LAudioFormat format = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
    if (m_roSelf.Call("LAudioOut_EnumSupportedAudioFormat", 0, sc_oAudioOutPassThrough.With({-2, -4}), [&] {
            return LAudioOut_EnumSupportedAudioFormat(m_poHandle, Below(3), &format);
        }) != LStatus_OK)
        format = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
    // Shifts of 0, 1 or 2 give 1024, 2048 or 4096.
    const uint32_t size = 1024u << Below(3);
    // -1 while playing; -2 for a format or size the output refuses.
    const LStatus s = m_roSelf.Call("LAudioOut_SetBufferAttributes", 0, sc_oAudioOutPassThrough.With({-2}),
                                    [&] { return LAudioOut_SetBufferAttributes(m_poHandle, format, size); });
    // Accepted attributes take a stopped output back to idle.
    if (s == LStatus_OK)
    {
        // Only an accepted size is recorded. Buffers made for an earlier size stay in the pool, so
        // Feed can later submit one whose size no longer matches, and -2 is among the statuses it
        // allows.
        m_uiSize = size;
        m_bStarted = false;
    }
}

// Submits one buffer, with wait passed on to the API. The pool grows by one per call up to four
// buffers; after that a random one is used again, whether or not it was submitted before.
void SoakAudioOutWorker::Feed(int32_t wait)
{
    if (m_uiSize == 0)
        return;
    LBUFFER_OBJECT* buffer = nullptr;
    if (m_apoBuffers.size() < 4)
    {
        if (m_roSelf.Call("LBuffer_CreateLinear", 0, {0, -1},
                          [&] { return LBuffer_CreateLinear(m_poDevice, m_uiSize, &buffer); }) != LStatus_OK)
            return;
        // Pooled before it is submitted, so GiveBack drops the reference even if the output
        // refuses the buffer.
        m_apoBuffers.push_back(buffer);
    }
    else
        buffer = m_apoBuffers[Below(static_cast<uint32_t>(m_apoBuffers.size()))];
    // With wait, up to 1000 ms for the buffer to start playing.
    m_roSelf.Call("LAudioOut_SetBuffer", wait != 0 ? 1000 : 0, sc_oAudioOutPassThrough.With({-2}),
                  [&] { return LAudioOut_SetBuffer(m_poHandle, buffer, Below(1000), wait); });
}

void SoakAudioOutWorker::Start()
{
    const LStatus s = m_roSelf.Call("LAudioOut_StartPlayback", 1000, sc_oAudioOutPassThrough.With({-2}),
                                    [&] { return LAudioOut_StartPlayback(m_poHandle); });
    // A failed start leaves the output stopped, as a stop does.
    m_bStarted = s == LStatus_OK;
}

void SoakAudioOutWorker::Stop()
{
    m_roSelf.Call("LAudioOut_StopPlayback", 1000, sc_oAudioOutPassThrough.With({-2}),
                  [&] { return LAudioOut_StopPlayback(m_poHandle); });
    // Cleared whatever the stop returned, so State then accepts the full range from 1 to 5.
    m_bStarted = false;
}

// Checks the reported state against what the worker last did. After a successful start a value of
// 2, for example, is a failure, while without one it is accepted.
void SoakAudioOutWorker::State()
{
    LAudio_State state = static_cast<LAudio_State>(0);
    if (m_roSelf.Call("LAudioOut_GetPlaybackState", 0, {0},
                      [&] { return LAudioOut_GetPlaybackState(m_poHandle, &state); }) != LStatus_OK)
        return;
    const int value = static_cast<int>(state);
    // Idle, ready, start pending, playing or stopped; once started, start
    // pending, playing or stopped (a failed start stops the output).
    const bool allowed = m_bStarted ? value >= 3 && value <= 5 : value >= 1 && value <= 5;
    m_roSelf.Expect(allowed, "audio playback state",
                    "state " + std::to_string(value) + (m_bStarted ? " after a start" : ""));
    // In states 3 and 4 new attributes have to be refused, so the zero format is never taken and
    // m_uiSize stays valid.
    if (value >= 3 && value <= 4)
    {
        LAudioFormat format = static_cast<LAudioFormat>(0);
        // Refused while playing.
        m_roSelf.Call("LAudioOut_SetBufferAttributes", 0, {-1},
                      [&] { return LAudioOut_SetBufferAttributes(m_poHandle, format, m_uiSize); });
    }
}

// Both waits use the same timeout, so one step can block for almost twice the drawn value: a draw
// of 29 allows 58 ms. A draw of 0 asks for no wait at all.
void SoakAudioOutWorker::Waits()
{
    uint64_t counter = 0;
    uint64_t stamp = 0;
    // Mostly under 4 ms, one in five up to 30 ms.
    const uint32_t timeout = Chance(20) ? Below(30) : Below(4);
    m_roSelf.Call("LAudioOut_WaitForBufferChange", timeout, {0, -1, -3, -12},
                  [&] { return LAudioOut_WaitForBufferChange(m_poHandle, timeout, &counter, &stamp); });
    uint32_t event = 0;
    m_roSelf.Call("LAudioOut_WaitForEvent", timeout, {0, -3, -12},
                  [&] { return LAudioOut_WaitForEvent(m_poHandle, timeout, &event); });
}

// Calls the query functions and checks their statuses only; the values they return are not
// compared with anything.
void SoakAudioOutWorker::Reads()
{
    LAudio_SignalType type = static_cast<LAudio_SignalType>(0);
    m_roSelf.Call("LAudioOut_EnumSignalType", 0, sc_oAudioOutPassThrough.With({-2}),
                  [&] { return LAudioOut_EnumSignalType(m_poHandle, Below(3), &type); });
    m_roSelf.Call("LAudioOut_GetDefaultSignalType", 0, sc_oAudioOutPassThrough.With({-2}),
                  [&] { return LAudioOut_GetDefaultSignalType(m_poHandle, &type); });
    m_roSelf.Call("LAudioOut_GetSignalType", 0, {0}, [&] { return LAudioOut_GetSignalType(m_poHandle, &type); });
    LAudioFormat format = static_cast<LAudioFormat>(0);
    uint32_t size = 0;
    m_roSelf.Call("LAudioOut_GetBufferAttributes", 0, sc_oAudioOutPassThrough,
                  [&] { return LAudioOut_GetBufferAttributes(m_poHandle, &format, &size); });
    uint64_t counter = 0;
    uint64_t stamp = 0;
    m_roSelf.Call("LAudioOut_GetLastBufferCounter", 0, sc_oAudioOutPassThrough,
                  [&] { return LAudioOut_GetLastBufferCounter(m_poHandle, &counter, &stamp); });
    m_roSelf.Call("LAudioOut_GetCounterLUID", 0, sc_oAudioOutPassThrough,
                  [&] { return LAudioOut_GetCounterLUID(m_poHandle, &counter); });
    // The two calls from here on have to return exactly -10; even success would break the
    // expectation.
    m_roSelf.Call("LAudioOut_StartPlaybackOnVideo", 0, {-10},
                  [&] { return LAudioOut_StartPlaybackOnVideo(m_poHandle, nullptr); });
    m_roSelf.Call("LAudioOut_ScheduleStartPlayback", 0, {-10},
                  [&] { return LAudioOut_ScheduleStartPlayback(m_poHandle, counter, nullptr); });
}

// Opens a second, read-only handle beside the worker's own. Its changes have to be refused with
// -9, so playback and m_bStarted are left as they were.
void SoakAudioOutWorker::ReadOnly()
{
    LHandleAudioOut* reader = nullptr;
    if (m_roSelf.Call("LAudioOut_GetHandle", 0, {0}, [&] {
            return LAudioOut_GetHandle(m_poDevice, m_uiIndex, LAccessMode_READONLY, &reader);
        }) != LStatus_OK)
        return;
    // A read-only handle changes nothing.
    m_roSelf.Call("LAudioOut_SetSignalType", 0, {-9},
                  [&] { return LAudioOut_SetSignalType(reader, static_cast<LAudio_SignalType>(1)); });
    m_roSelf.Call("LAudioOut_StopPlayback", 0, {-9}, [&] { return LAudioOut_StopPlayback(reader); });
    LAudio_State state = static_cast<LAudio_State>(0);
    m_roSelf.Call("LAudioOut_GetPlaybackState", 0, {0}, [&] { return LAudioOut_GetPlaybackState(reader, &state); });
    // The reader lives only within this method, so it is released here and GiveBack never sees it.
    m_roSelf.Call("LAudioOut_ReleaseHandle", 0, {0}, [&] { return LAudioOut_ReleaseHandle(reader); });
}

// Stops the output, releases the handle and only then drops the buffers. It leaves the worker as
// it was before its first Open, so the next Step can begin a new session.
void SoakAudioOutWorker::GiveBack()
{
    if (m_poHandle != nullptr)
    {
        Stop();
        m_roSelf.Call("LAudioOut_ReleaseHandle", 1000, {0}, [&] { return LAudioOut_ReleaseHandle(m_poHandle); });
        // A null handle sends the next Step back to Open and keeps a second GiveBack from
        // releasing it again.
        m_poHandle = nullptr;
    }
    // Stopped and released: the output reads none of them any more.
    for (LBUFFER_OBJECT* buffer : m_apoBuffers)
        m_roSelf.Call("LBuffer_UnRef", 0, {0}, [&] { return LBuffer_UnRef(buffer); });
    // Emptied so that no later call drops the same references twice.
    m_apoBuffers.clear();
    m_uiSize = 0;
}
