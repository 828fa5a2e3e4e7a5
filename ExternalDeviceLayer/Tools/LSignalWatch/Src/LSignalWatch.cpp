// The watch run and its watcher threads.
#include "LSignalWatch.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LAurivox.h"
#include "LBoard.h"
#include "LSignalWatchBoard.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnIgnoredSignals.h"

namespace
{
const uint32_t sc_uiWaitMs = 200;
const uint32_t sc_uiPollMs = 10;

// The stopping signal, 0 while none came: written by the signal handler (any
// thread), read by the key loop.
std::atomic<int> sg_iStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler's flag must be lock-free");

extern "C" void OnStopSignal(int signal)
{
    sg_iStopSignal.store(signal);
}

// SIGINT and SIGTERM for the scope of a run. They are blocked on the main
// thread, and so on every thread the run starts (a new thread takes its
// creator's mask): no sleep or wait of the layer is cut short by them, and
// the key loop takes a pending one at each poll. A thread that was running
// before the run and does not block them gets the handler, which only
// records the signal. One that was ignored when the run began (a background
// job, trap '') is left alone: neither blocked nor handled, it stays ignored.
// After the run the previous handlers are back before the previous mask, so
// a signal that comes in between waits, blocked, for the process's own
// handling instead of being taken by the run's handler.
class CStopSignals
{
public:
    CStopSignals()
    {
        sg_iStopSignal.store(0);
        sigemptyset(&m_oSignals);
        for (const int signal : sc_aiSignals)
            if (!Vln_IsSignalIgnored(signal))
                sigaddset(&m_oSignals, signal);
        pthread_sigmask(SIG_BLOCK, &m_oSignals, &m_oSavedMask);
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < sc_uiSignals; ++i)
            if (sigismember(&m_oSignals, sc_aiSignals[i]) == 1)
                sigaction(sc_aiSignals[i], &action, &m_aoSaved[i]);
    }
    ~CStopSignals()
    {
        // One that came during the stop counts no more: the run has ended.
        while (Pending() != 0)
        {
        }
        for (size_t i = 0; i < sc_uiSignals; ++i)
            if (sigismember(&m_oSignals, sc_aiSignals[i]) == 1)
                sigaction(sc_aiSignals[i], &m_aoSaved[i], nullptr);
        pthread_sigmask(SIG_SETMASK, &m_oSavedMask, nullptr);
    }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The signal that came, or 0; without waiting.
    int Take() const
    {
        const int recorded = sg_iStopSignal.load();
        return recorded != 0 ? recorded : Pending();
    }

private:
    int Pending() const
    {
        const timespec now = {0, 0};
        const int signal = sigtimedwait(&m_oSignals, nullptr, &now);
        return signal > 0 ? signal : 0;
    }

    static constexpr size_t sc_uiSignals = 2;
    static constexpr int sc_aiSignals[sc_uiSignals] = {SIGINT, SIGTERM};

    sigset_t m_oSignals = {}; // the ones the run handles
    sigset_t m_oSavedMask = {};
    struct sigaction m_aoSaved[sc_uiSignals] = {};
};

// What sets the four input and output watchers apart.
template <typename THandle>
struct SWatcherKind
{
    int32_t (*m_pfnName)(LDEVICE_OBJECT*, uint32_t, uint32_t, char*);
    uint32_t m_uiInput;
    LStatus (*m_pfnGetHandle)(LDEVICE_OBJECT*, uint32_t, LAccessMode, THandle**);
    LStatus (*m_pfnWait)(THandle*, uint32_t, uint32_t*);
    LStatus (*m_pfnRelease)(THandle*);
    int32_t (*m_pfnEventName)(uint32_t, char*);
    const char* m_szHandleFailed;
    const char* m_szUnexpected;
};

template <typename THandle>
uint32_t WatchEvents(SWatcherRecord* record, const SWatcherKind<THandle>& kind)
{
    if (record == nullptr)
        return 1;
    char connector[sc_uiSignalWatchNameSize] = {};
    if (kind.m_pfnName(record->m_poBoard, record->m_uiIndex, kind.m_uiInput, connector) != 0)
        connector[0] = '\0';
    THandle* handle = nullptr;
    if (kind.m_pfnGetHandle(record->m_poBoard, record->m_uiIndex, LAccessMode_READONLY, &handle) != LStatus_OK)
    {
        printf("%s\n", kind.m_szHandleFailed);
        VLN_ASSERT(false);
        return 1;
    }
    while (record->m_uiStop.load() == 0)
    {
        uint32_t event = 0;
        const LStatus status = kind.m_pfnWait(handle, sc_uiWaitMs, &event);
        if (status == LStatus_OK)
        {
            char name[sc_uiSignalWatchNameSize] = {};
            char now[sc_uiSignalWatchTimeSize] = {};
            kind.m_pfnEventName(event, name);
            GetTimeString(now);
            printf("%s - [%s] : %s\n", now, connector, name);
        }
        else if (status != LStatus_TIMEOUT)
        {
            printf(kind.m_szUnexpected, status);
            VLN_ASSERT(false);
            kind.m_pfnRelease(handle);
            return 1;
        }
    }
    kind.m_pfnRelease(handle);
    return 0;
}

template <uint32_t (*Routine)(SWatcherRecord*)>
unsigned ThreadEntry(void* record)
{
    return Routine(static_cast<SWatcherRecord*>(record));
}

// The watchers of one kind: their records and threads, in index order.
struct SWatchers
{
    std::vector<SWatcherRecord> m_aoRecords;
    std::vector<SHCpuThread*> m_apoThreads;

    SWatchers(LDEVICE_OBJECT* board, uint32_t count) : m_aoRecords(count), m_apoThreads(count, nullptr)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            m_aoRecords[i].m_poBoard = board;
            m_aoRecords[i].m_uiIndex = i;
        }
    }

    void Start(OsServices& os, unsigned (*entry)(void*))
    {
        for (size_t i = 0; i < m_aoRecords.size(); ++i)
            if (os.CpuThread_Create(entry, &m_aoRecords[i], m_apoThreads[i]) == 0)
                m_apoThreads[i] = nullptr;
    }

    // One at a time: the others keep printing while earlier ones stop.
    void Stop(OsServices& os)
    {
        for (size_t i = 0; i < m_aoRecords.size(); ++i)
        {
            if (m_apoThreads[i] == nullptr)
                continue;
            m_aoRecords[i].m_uiStop.store(1);
            os.CpuThread_Join(m_apoThreads[i]);
            os.CpuThread_Destroy(m_apoThreads[i]);
            m_apoThreads[i] = nullptr;
            printf(".");
        }
    }
};

int32_t Watch(OsServices& os, LDEVICE_OBJECT* board, const CStopSignals& signals)
{
    // Interrupts, and with them every receiver and hot-plug event, start
    // only with the board's initialisation.
    // A positive result (a chip found initialised already) is no failure.
    const LStatus init = LBoard_Initialize(board);
    if (init < 0)
        printf("Error : LBoard_Initialize failed (%d)\n", init);

    uint32_t videoOuts = 0;
    uint32_t audioOuts = 0;
    uint32_t videoIns = 0;
    uint32_t audioIns = 0;
    if (LVideoOut_GetCount(board, &videoOuts) != LStatus_OK)
    {
        printf("Error : LVideoOut_GetCount()\n");
        VLN_ASSERT(false);
        return -1;
    }
    LAudioOut_GetCount(board, &audioOuts);
    if (LVideoIn_GetCount(board, &videoIns) != LStatus_OK)
    {
        printf("Error : LVideoIn_GetCount()\n");
        VLN_ASSERT(false);
        return -1;
    }
    LAudioIn_GetCount(board, &audioIns);

    SWatchers videoIn(board, videoIns);
    SWatchers audioIn(board, audioIns);
    SWatchers videoOut(board, videoOuts);
    SWatchers audioOut(board, audioOuts);
    SWatchers hotPlug(board, 1);
    videoIn.Start(os, ThreadEntry<LVideoInWatchEvent>);
    audioIn.Start(os, ThreadEntry<LAudioInWatchEvent>);
    videoOut.Start(os, ThreadEntry<LVideoOutWatchEvent>);
    audioOut.Start(os, ThreadEntry<LAudioOutWatchEvent>);
    hotPlug.Start(os, ThreadEntry<LHotPlugWatchEvent>);

    printf("press 's' or 'q' to stop monitoring the LVideoInOut events\n");
    int32_t result = -1;
    for (bool running = true; running;)
    {
        int key = EOF;
        const ESignalWatchKey read = SignalWatch_ReadKey(&key);
        const int signal = signals.Take();
        if (signal != 0)
        {
            running = false;
            result = 128 + signal;
        }
        // q, Q, s and S, or the end of input: no key can come any more.
        else if ((read == eSignalWatchKey && (key & 0xDD) == 0x51) || read == eSignalWatchEnd)
        {
            running = false;
            printf("\n\n");
            result = 0;
        }
        os.SleepMilliSeconds(sc_uiPollMs);
    }

    printf("Stopping event threads ");
    hotPlug.Stop(os);
    videoIn.Stop(os);
    videoOut.Stop(os);
    audioIn.Stop(os);
    audioOut.Stop(os);
    printf(" Done!\n");
    return result;
}
} // namespace

uint32_t LVideoInWatchEvent(SWatcherRecord* record)
{
    static const SWatcherKind<LHandleVideoIn> kind = {
        GetVideoName, 1, LVideoIn_GetHandle, LVideoIn_WaitForEvent, LVideoIn_ReleaseHandle, GetVideoInEventName,
        "Error : LVideoIn_GetHandle failed!", "Error LVideoIn_WaitForEvent un-expected return value %d\n"};
    return WatchEvents(record, kind);
}

uint32_t LAudioInWatchEvent(SWatcherRecord* record)
{
    static const SWatcherKind<LHandleAudioIn> kind = {
        GetAudioName, 1, LAudioIn_GetHandle, LAudioIn_WaitForEvent, LAudioIn_ReleaseHandle, GetAudioInEventName,
        "Error : LAudioIn_GetHandle failed!", "Error LAudioIn_WaitForEvent un-expected return value %d\n"};
    return WatchEvents(record, kind);
}

uint32_t LVideoOutWatchEvent(SWatcherRecord* record)
{
    static const SWatcherKind<LHandleVideoOut> kind = {
        GetVideoName, 0, LVideoOut_GetHandle, LVideoOut_WaitForEvent, LVideoOut_ReleaseHandle, GetVideoOutEventName,
        "Error : LVideoOut_GetHandle failed!", "Error LVideoOut_WaitForEvent un-expected return value %d\n"};
    return WatchEvents(record, kind);
}

uint32_t LAudioOutWatchEvent(SWatcherRecord* record)
{
    static const SWatcherKind<LHandleAudioOut> kind = {
        GetAudioName, 0, LAudioOut_GetHandle, LAudioOut_WaitForEvent, LAudioOut_ReleaseHandle, GetAudioOutEventName,
        "Error : LAudioOut_GetHandle failed!", "Error LAudioOut_WaitForEvent un-expected return value %d\n"};
    return WatchEvents(record, kind);
}

uint32_t LHotPlugWatchEvent(SWatcherRecord* record)
{
    if (record == nullptr)
        return 1;
    // Counted from 0, so a failed count watches no connector.
    uint32_t count = 0;
    SignalWatch_GetConnectorCount(record->m_poBoard, &count);
    if (count > sc_uiSignalWatchMaxHotPlug)
    {
        printf("Warning : %u connectors, the hot-plug lines of the first %u are watched\n", count,
               sc_uiSignalWatchMaxHotPlug);
        count = sc_uiSignalWatchMaxHotPlug;
    }
    uint32_t indices[sc_uiSignalWatchMaxHotPlug] = {};
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = i;
    LHandleHotPlug* queue = nullptr;
    if (SignalWatch_CreateHotPlugEventQueue(record->m_poBoard, count, indices, &queue) != LStatus_OK)
    {
        printf("Error : LBoard_CreateHotPlugEventQueue failed!\n");
        VLN_ASSERT(false);
        return 1;
    }
    uint32_t result = 0;
    while (record->m_uiStop.load() == 0)
    {
        uint32_t connector = 0;
        uint32_t asserted = 0;
        const LStatus status = SignalWatch_WaitForHotPlugEvent(queue, sc_uiWaitMs, &connector, &asserted);
        if (status == LStatus_OK)
        {
            tagLBoard_ConnectorInfo info = {};
            info.uiSize = sizeof(info);
            SignalWatch_GetConnectorInfo(record->m_poBoard, connector, &info);
            char now[sc_uiSignalWatchTimeSize] = {};
            GetTimeString(now);
            // One write for the whole line, so that the other watchers' lines
            // cannot land between its time and its connector.
            printf(asserted != 0 ? "%s - [%.*s] Asserted\n" : "%s - [%.*s] Un-Asserted\n", now,
                   static_cast<int>(sizeof(info.szName)), info.szName);
        }
        else if (status != LStatus_TIMEOUT)
        {
            printf("Error LBoard_WaitForHotPlugEvent un-expected return value %d\n", status);
            VLN_ASSERT(false);
            result = 1;
            break;
        }
    }
    if (queue != nullptr)
        SignalWatch_DestroyHotPlugEventQueue(queue);
    return result;
}

int32_t RunTest(uint32_t chipIndex)
{
    const CStopSignals signals;
    OsServices os(nullptr);
    Aurivox_Load();
    int32_t result = -1;
    LDEVICE_OBJECT* board = Aurivox_GetDevice(chipIndex);
    if (board == nullptr)
    {
        printf("Error : Aurivox_GetDevice, hdev is null\n");
        VLN_ASSERT(false);
    }
    else
    {
        result = Watch(os, board, signals);
    }
    Aurivox_UnLoad();
    return result;
}
