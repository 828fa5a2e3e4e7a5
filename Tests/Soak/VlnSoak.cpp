// The soak of the public interface: whole simulated boards, loaded and
// initialised through the function interface, and for a given time threads
// that call random sequences of the public functions on them, each owning
// its channel's handles and buffers as the calling rules allow, while a world
// thread per board changes the sources, makes I2C devices stop answering and
// fails single steps (an allocation, an address of a board FPGA or a
// receiver) and initialises the boards again. A round ends with every
// object given back, the library unloaded and no layer thread left; rounds
// follow each other until the time is up.
//
//   VlnSoak [--seed N] [--seconds S] [--round-seconds R]
//           [--avoid-gateway-fault] [--avoid-overlay-fault] [--avoid-known-faults] [--with-ostrel2]
//           [--no-resets] [--no-allocation-faults] [--with-carrier-dp-out]
//
// The seed is printed first and in every failure; each thread's call
// sequence follows from it (the interleavings do not). Each --avoid- switch
// leaves out the path of one fault whose mend has not reached this tree:
// --avoid-gateway-fault the world's failures of a board FPGA's I2C gateway
// (a failed gateway open beside another opener wipes that opener's
// session), --avoid-overlay-fault the video outputs' timing changes beside
// their field handler (active region, enable); --avoid-known-faults is both.
//
// Every call's status must be one its function allows in the caller's state;
// a capture's loan count equals the soak's own, its field counters never go
// back, a lent buffer holds one whole field of the simulated producer and is
// not written while lent; an EDID override reads back as written. A watchdog
// fails the run when a call outlives its bound.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include "CMAllocator.h"
#include "CMString.h"
#include "IocBuffers.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LAurivox.h"
#include "LBoard.h"
#include "LBuffer.h"
#include "LDebug.h"
#include "LIoReceive.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
#include "OsServices.h"
#include "OsServicesTestClock.h"
#include "SimClock.h"
#include "SimFpgaCaptureProducer.h"
#include "SimKv5Board.h"
#include "SimKv5Crtc.h"
#include "SimKv5Display.h"
#include "SimAdv7619.h"
#include "SimPci.h"
#include "SimSourceScript.h"
#include "SoakAudioOutWorker.h"
#include "SoakCaptureCheck.h"
#include "SoakRecorder.h"

namespace
{
struct SOptions
{
    uint64_t m_ulSeed = 0;
    unsigned int m_uiSeconds = 20;
    unsigned int m_uiRoundSeconds = 10;
    bool m_bAvoidGatewayFault = false;
    bool m_bAvoidOverlayFault = false;
    bool m_bOstrel2 = false;
    bool m_bNoResets = false;
    bool m_bNoAllocationFaults = false;
    bool m_bCarrierDPOut = false;
};
SOptions sg_oOptions;

// The layer's containers allocate through this hook, installed before the
// first load and kept to the end: a world arms it to refuse one allocation
// a few allocations from now, on whichever thread makes it, and marks that
// thread (its soak call under way may answer a failure).
//
// Only allocations the layer answers with a status are refused: a string's
// block that cannot be allocated ends the process by design, so an armed
// refusal that meets one (a CMString function among its callers) lets it
// through and waits for the next allocation. The callers are told by their
// exported names (the soak links with its symbols exported); at start a
// probe checks that a string's allocation is told, else refusals stay off.
class CSoakAllocator : public CMAllocator
{
public:
    void* Alloc(unsigned long size) override
    {
        if (tl_bProbing)
        {
            tl_bProbeFound = tl_bProbeFound || FromString();
            return CMAllocator::Alloc(size);
        }
        int left = m_iFailIn.load();
        while (left > 0)
            if (m_iFailIn.compare_exchange_weak(left, left - 1))
            {
                if (left != 1)
                    break;
                if (FromString())
                {
                    int none = 0;
                    m_iFailIn.compare_exchange_strong(none, 1);
                    ++m_ulPassedStrings;
                    break;
                }
                ++m_ulRefused;
                SoakFaultMet();
                return nullptr;
            }
        return CMAllocator::Alloc(size);
    }
    // The n-th allocation from now (1 = the next) fails; 0 disarms.
    void FailIn(int n) { m_iFailIn = n; }
    uint64_t GetRefused() const { return m_ulRefused.load(); }
    uint64_t GetPassedStrings() const { return m_ulPassedStrings.load(); }
    // True when a string's allocation is told from the others.
    static bool Probe()
    {
        tl_bProbing = true;
        tl_bProbeFound = false;
        {
            const CMString probe("a string's block");
            (void)probe;
        }
        tl_bProbing = false;
        return tl_bProbeFound;
    }

private:
    static bool FromString()
    {
        void* frames[12];
        const int count = backtrace(frames, 12);
        for (int i = 1; i < count; ++i)
        {
            Dl_info info = {};
            if (dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr &&
                std::strncmp(info.dli_sname, "_ZN8CMString", 12) == 0)
                return true;
        }
        return false;
    }

    static thread_local bool tl_bProbing;
    static thread_local bool tl_bProbeFound;
    std::atomic<int> m_iFailIn{0};
    std::atomic<uint64_t> m_ulRefused{0};
    std::atomic<uint64_t> m_ulPassedStrings{0};
};
thread_local bool CSoakAllocator::tl_bProbing = false;
thread_local bool CSoakAllocator::tl_bProbeFound = false;
CSoakAllocator sg_oAllocator;
std::atomic<uint64_t> sg_ulResets{0};

const tagLPixelFormat sc_eRgb32 = static_cast<tagLPixelFormat>(54);

// Statuses of functions that hand the lower layers' results on unchanged.
const SoakAllow sc_oPassThrough{0, -1, -3, -4, -6, -7, -8, -10, -12, -15};
// LBuffer_BeginAccess's answer when none of the board's CPU windows is free.
const LStatus sc_eNoWindow = LStatus_UNSUPPORTED;
// Reads of lent buffers left out because the layer held a window (a tally).
std::atomic<uint64_t> sg_ulReadsLeftOut{0};

struct SRandom
{
    explicit SRandom(uint64_t seed) : m_oEngine(seed) {}
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(m_oEngine() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    // A wait's time-out: mostly under 4 ms (its time-out path, or what is
    // already there), one in five up to longest (a field or more, so that
    // it meets what comes).
    uint32_t TimeOut(uint32_t longest) { return Chance(20) ? Below(longest) : Below(4); }
    std::mt19937_64 m_oEngine;
};

uint64_t ThreadSeed(const std::string& name, unsigned int round)
{
    uint64_t h = sg_oOptions.m_ulSeed ^ (0x9E3779B97F4A7C15ull * (round + 1));
    for (char c : name)
        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return h;
}

bool Running()
{
    return !SoakRegistry::Get().Stopping();
}

// One board of the round: its model, its device object and what the world
// thread changes on it.
struct SBoard
{
    std::string m_oName;
    std::unique_ptr<SimKv5Board> m_poBoard;
    std::unique_ptr<SimKv5Crtc> m_poCrtc;
    std::unique_ptr<SimKv5Display> m_poDisplay;
    LDEVICE_OBJECT* m_poDevice = nullptr;
    uint32_t m_auiCounts[4] = {}; // video outputs, video inputs, audio inputs, audio outputs
    // Per input (HDMIn feeds input n - 1): bumped by the world before and
    // after a source change, so that a capture does not compare counters or
    // field sizes across it (the FPGA writes the field the new source sends
    // until the input stops).
    std::atomic<uint32_t> m_auiSourceEpoch[8] = {};
    // A channel's handles are opened and released by one thread at a time
    // (its handle manager takes no lock): the soak's threads that open or
    // release handles on one channel (its worker, the IOC owner) hold its
    // lock. An IOC request that names a handle may end by running a release
    // left to it (the handle's, or its closed session's): the IOC user holds
    // the channel's lock shared for each request, and the owner holds it
    // shared for its releases and closes, so that exactly one of them runs
    // a release, never beside the worker's handle calls, which hold it alone.
    // Kinds as the IOC command ids name them: 768 video outputs, 1024 video
    // inputs, 2048 audio inputs.
    std::shared_mutex m_aoHandleLocks[3][8];

    std::shared_mutex& HandleLock(uint32_t kind, uint32_t index)
    {
        return m_aoHandleLocks[kind == 1024 ? 1 : kind == 2048 ? 2 : 0][index % 8];
    }
    // One thread drives a video output at a time: its worker holds its lock
    // for each step, the board's thread for a call on a connector (an
    // output's connector reaches the output's monitor information).
    std::mutex m_aoOutputLocks[8];
    // Every soak thread of the board passes it for each call; the world
    // closes it for a board reset, which runs beside no call of the board.
    SoakGate m_oGate;
    // The board's three CPU windows, for the soak's reads of lent buffers.
    SoakWindows m_oWindows{3};
};

// ---------------------------------------------------------------------------
// Video input: one thread per input, owning its read-write handle, its
// buffers and its loans.

struct SLoan
{
    LBUFFER_OBJECT* m_poBuffer;
    uint64_t m_ulCounter;
    uint32_t m_uiField; // the producer's field it holds
    bool m_bWhole;      // lent with no source change since the capture began
    bool m_bKnown;      // the field it holds is known
    // The source's size it was checked for on its loan: its release checks
    // the same lines, whatever a later detection found.
    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
};

class CVideoInWorker
{
public:
    CVideoInWorker(SBoard& board, uint32_t index, unsigned int round)
        : m_roBoard(board), m_uiIndex(index),
          m_roSelf(SoakRegistry::Get().Add(board.m_oName + " VideoIn " + std::to_string(index), &board.m_oGate)),
          m_oRandom(ThreadSeed(m_roSelf.GetName(), round))
    {
    }

    void Run()
    {
        while (Running())
            Step();
        GiveBack();
    }

private:
    void Step()
    {
        if (m_poHandle == nullptr)
        {
            Open();
            return;
        }
        switch (m_oRandom.Below(20))
        {
        case 0:
            // A detection takes long (the receiver's lock waits): after a
            // source change always, of a steady source now and then.
            if (m_oCheck.GetDetectEpoch() != Epoch() || m_oRandom.Chance(25))
                Detect();
            break;
        case 1:
        case 2:
            if (m_aoLoans.empty())
                CreateBuffers();
            break;
        case 3:
        case 4:
            Start();
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            Next();
            break;
        case 9:
        case 10:
            ReleaseOne();
            break;
        case 11:
            State();
            break;
        case 12:
            if (m_oRandom.Chance(30))
                Stop();
            break;
        case 13:
            if (m_oRandom.Chance(30))
                Destroy();
            break;
        case 14:
            WaitEvent();
            break;
        case 15:
            WaitField();
            break;
        case 16:
            Reads();
            break;
        case 17:
            ReadHandle();
            break;
        case 18:
            if (m_oRandom.Chance(10))
                Close();
            break;
        default:
            Discard();
            break;
        }
    }

    void Open()
    {
        // Mostly shared, sometimes exclusive: nobody else writes to this input.
        const LAccessMode mode = m_oRandom.Chance(20) ? LAccessMode_READWRITE_EXCLUSIVE : LAccessMode_READWRITE;
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(1024, m_uiIndex));
        m_roSelf.Call("LVideoIn_GetHandle", 0, {0},
                      [&] { return LVideoIn_GetHandle(m_roBoard.m_poDevice, m_uiIndex, mode, &m_poHandle); });
        m_bExclusive = mode == LAccessMode_READWRITE_EXCLUSIVE;
    }

    void Close()
    {
        ReleaseAll();
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(1024, m_uiIndex));
        // The exclusive release sleeps 100 ms before it destroys the buffers.
        m_roSelf.Call("LVideoIn_ReleaseHandle", m_bExclusive ? 100 : 0, {0},
                      [&] { return LVideoIn_ReleaseHandle(m_poHandle); });
        m_poHandle = nullptr;
    }

    void Detect()
    {
        int32_t capturable = 0;
        int32_t detected = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        const uint32_t epoch = Epoch();
        const LStatus s = m_roSelf.Call("LVideoIn_DetectSource", 5000, sc_oPassThrough, [&] {
            return LVideoIn_DetectSource(m_poHandle, &capturable, &detected, &width, &height);
        });
        if (s == LStatus_OK && detected != 0 && width != 0 && height != 0)
            m_oCheck.Detected(epoch, Epoch(), width, height);
    }

    // The source changes of this input so far (odd while one is under way).
    uint32_t Epoch() const { return m_roBoard.m_auiSourceEpoch[m_uiIndex % 8].load(); }

    void CreateBuffers()
    {
        const uint32_t count = 2 + m_oRandom.Below(3);
        // Opening a handle walks the input's buffers: they are made and
        // destroyed under the channel's handle lock.
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(1024, m_uiIndex));
        // Refused while capturing or for a size the source does not have.
        m_roSelf.Call("LVideoIn_CreateBuffers", 0, sc_oPassThrough.With({-2}), [&] {
            return LVideoIn_CreateBuffers(m_poHandle, m_oCheck.GetWidth(), m_oCheck.GetHeight(), sc_eRgb32, count);
        });
    }

    void Start()
    {
        const uint32_t epoch = Epoch();
        // A start that finds the input capturing changes nothing: the capture
        // goes on with the size it started with, which the soak then does not
        // know for sure.
        LVideoIn_State before = static_cast<LVideoIn_State>(0);
        uint32_t unused = 0;
        const LStatus state = m_roSelf.Call("LVideoIn_GetCaptureState", 5000, {0, -15}, [&] {
            return LVideoIn_GetCaptureState(m_poHandle, &before, &unused, &unused, &unused, &unused);
        });
        const LStatus s = m_roSelf.Call("LVideoIn_StartCapture", 5000, sc_oPassThrough,
                                        [&] { return LVideoIn_StartCapture(m_poHandle); });
        if (s != LStatus_OK)
            return;
        // The capture timing the start programmed (zero once a source change
        // cleared it); only this thread detects on this input.
        tagLVideo_VidParam timing = {};
        const bool idle = state == LStatus_OK && before != LVideoIn_State_CAPTURING;
        const bool known = idle && m_roSelf.Call("LVideoIn_GetVideoParametersOverride", 0, sc_oPassThrough, [&] {
            return LVideoIn_GetVideoParametersOverride(m_poHandle, &timing);
        }) == LStatus_OK && timing.uiPixelClockKHz != 0;
        m_oCheck.Started(epoch, Epoch(), known ? timing.uiHActive : 0, known ? timing.uiVActive : 0);
        if (idle)
            m_bDiscardedInCapture = false;
    }

    void Next()
    {
        if (m_aoLoans.size() >= 3)
            return;
        LBUFFER_OBJECT* buffer = nullptr;
        uint64_t counter = 0;
        uint64_t stamp = 0;
        int32_t parity = 0;
        const uint32_t timeout = m_oRandom.TimeOut(40);
        const uint32_t epoch = Epoch();
        const LStatus s = m_roSelf.Call("LVideoIn_GetNextBuffer", timeout, {0, -1, -3, -12, -15}, [&] {
            return LVideoIn_GetNextBuffer(m_poHandle, 1, timeout, &buffer, &counter, &stamp, &parity);
        });
        if (s != LStatus_OK)
            return;
        if (!m_roSelf.Expect(buffer != nullptr, "lent buffer", "LVideoIn_GetNextBuffer answered 0 without a buffer"))
            return;
        for (const SLoan& loan : m_aoLoans)
            m_roSelf.Expect(loan.m_poBuffer != buffer, "lent buffer", "a buffer already on loan was lent again");
        // The source the input last detected, unchanged since then and since
        // the capture began.
        const bool steady = m_oCheck.Steady(epoch, Epoch());
        std::string detail;
        if (!m_oCheck.CounterGoesUp(counter, steady, detail))
            m_roSelf.Fail("field counter: " + detail);
        // A start gives counter 0 to a buffer still READY from before the
        // stop: it holds whatever field it was filled with then, in the
        // source of that time, of which only the first word is known.
        // The counter a loan hands out is the buffer's expected counter, a
        // prediction: a discard moves the predictions on without a field, so
        // after one in this capture the field a buffer holds is read from it
        // (the buffer must still hold one whole field).
        const bool kept = counter == 0;
        uint32_t field = static_cast<uint32_t>(counter / 16);
        const bool known = (!kept && !m_bDiscardedInCapture) || FirstWordField(buffer, field);
        const uint32_t width = m_oCheck.GetCaptureWidth();
        const uint32_t height = m_oCheck.GetCaptureHeight();
        if (known)
            CheckField(buffer, field, counter, steady && !kept, width, height, "on its loan");
        m_aoLoans.push_back({buffer, counter, field, steady && !kept, known, width, height});
    }

    // Runs read on plane 0 of a lent buffer, mapped behind the board's gate
    // through one of the board's CPU windows, which its video-input threads
    // share (LBuffer_BeginAccess answers -10 when none is free). The layer
    // may hold a window of its own for a moment: after a few refusals the
    // read is left out (false, no failure); any other failure is reported.
    bool ReadPlane(LBUFFER_OBJECT* buffer, const char* when,
                   const std::function<void(const uint8_t*, const tagLBuffer_PlaneInfo&)>& read)
    {
        for (int attempt = 0;; ++attempt)
        {
            LStatus s = LStatus_OK;
            {
                const SoakWindow window(m_roBoard.m_oWindows);
                const SoakPass pass(m_roSelf.GetGate());
                tagLBuffer_PlaneInfo planes = {};
                uint8_t* address = nullptr;
                s = LBuffer_GetPlaneInfo(buffer, &planes);
                if (s == LStatus_OK)
                    s = LBuffer_BeginAccess(buffer, 0, 1, &address);
                if (s == LStatus_OK && address != nullptr)
                {
                    read(address, planes);
                    LBuffer_EndAccess(buffer);
                    return true;
                }
                if (s == LStatus_OK)
                    LBuffer_EndAccess(buffer);
            }
            if (s != sc_eNoWindow || attempt == 20)
            {
                if (s == sc_eNoWindow)
                    ++sg_ulReadsLeftOut;
                else
                    m_roSelf.Fail(std::string("a lent buffer cannot be read ") + when + " (" + std::to_string(s) +
                                  ")");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The field number the producer wrote in the buffer's first word (false
    // when it cannot be read).
    bool FirstWordField(LBUFFER_OBJECT* buffer, uint32_t& field)
    {
        return ReadPlane(buffer, "on its loan",
                         [&](const uint8_t* address, const tagLBuffer_PlaneInfo&)
                         { field = *reinterpret_cast<const uint32_t*>(address) >> 24; });
    }

    // Lines 0, the middle one and the last of the buffer hold the given
    // field of the producer's pattern (a source smaller than the buffers
    // fills their top left part); across a source change only the field's
    // first word is known.
    void CheckField(LBUFFER_OBJECT* buffer, uint32_t field, uint64_t counter, bool whole, uint32_t sourceWidth,
                    uint32_t sourceHeight, const char* when)
    {
        std::string failure;
        ReadPlane(buffer, when,
                  [&](const uint8_t* address, const tagLBuffer_PlaneInfo& planes)
                  {
                      const uint32_t height = std::min(planes.auiHeight[0], sourceHeight);
                      const uint32_t lines[] = {0, height / 2, height - 1};
                      for (uint32_t line : lines)
                      {
                          if (!whole && line != 0)
                              break;
                          const uint32_t* words =
                              reinterpret_cast<const uint32_t*>(address + line * planes.auiPitchInBytes[0]);
                          const uint32_t width =
                              whole ? std::min(planes.auiWidthInBytes[0] / 4, sourceWidth) : 1;
                          for (uint32_t w = 0; w < width; ++w)
                              if (words[w] != SimFpgaCaptureProducer::Pattern(field, line, w))
                              {
                                  char text[200];
                                  snprintf(text, sizeof(text),
                                           "field %u (counter %" PRIu64 ") %s: line %u word %u holds 0x%08X, not 0x%08X",
                                           field, counter, when, line, w, words[w],
                                           SimFpgaCaptureProducer::Pattern(field, line, w));
                                  failure = text;
                                  return;
                              }
                      }
                  });
        if (!failure.empty())
            m_roSelf.Fail(failure);
    }

    void ReleaseOne()
    {
        if (m_aoLoans.empty())
            return;
        const size_t at = m_oRandom.Below(static_cast<uint32_t>(m_aoLoans.size()));
        const SLoan loan = m_aoLoans[at];
        m_aoLoans.erase(m_aoLoans.begin() + static_cast<long>(at));
        if (m_aoLoans.empty())
            m_bDiscardedOnLoan = false;
        if (loan.m_bKnown)
            CheckField(loan.m_poBuffer, loan.m_uiField, loan.m_ulCounter, loan.m_bWhole, loan.m_uiWidth,
                       loan.m_uiHeight, "at its release (written while on loan?)");
        m_roSelf.Call("LVideoIn_ReleaseBuffer", 0, {0},
                      [&] { return LVideoIn_ReleaseBuffer(m_poHandle, loan.m_poBuffer); });
    }

    void ReleaseAll()
    {
        while (!m_aoLoans.empty())
            ReleaseOne();
    }

    void State()
    {
        LVideoIn_State state = static_cast<LVideoIn_State>(0);
        uint32_t requested = 0;
        uint32_t ready = 0;
        uint32_t loaned = 0;
        uint32_t allocated = 0;
        const LStatus s = m_roSelf.Call("LVideoIn_GetCaptureState", 5000, {0, -15}, [&] {
            return LVideoIn_GetCaptureState(m_poHandle, &state, &requested, &ready, &loaned, &allocated);
        });
        if (s != LStatus_OK)
            return;
        m_roSelf.Expect(loaned == m_aoLoans.size(), "loan count",
                        "the input counts " + std::to_string(loaned) + " on loan, the soak holds " +
                            std::to_string(m_aoLoans.size()));
        // A buffer is lent only when READY (ready only) and stays READY on
        // its loan, so the ready count covers the lent ones; a discard makes
        // the lent buffers UNUSED without touching their loan marks, so a
        // loan taken before it is no longer counted ready.
        const bool lentReady = !m_bDiscardedOnLoan;
        m_roSelf.Expect((!lentReady || loaned <= ready) && ready <= allocated && loaned <= allocated, "ready count",
                        std::to_string(ready) + " ready and " + std::to_string(loaned) + " lent of " +
                            std::to_string(allocated) + (lentReady ? "" : " (discarded on loan)"));
    }

    void Stop()
    {
        ReleaseAll();
        m_roSelf.Call("LVideoIn_StopCapture", 5000, sc_oPassThrough,
                      [&] { return LVideoIn_StopCapture(m_poHandle); });
    }

    void Destroy()
    {
        ReleaseAll();
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(1024, m_uiIndex));
        // -1 while capturing.
        m_roSelf.Call("LVideoIn_DestroyBuffers", 0, {0, -1}, [&] { return LVideoIn_DestroyBuffers(m_poHandle); });
    }

    void Discard()
    {
        m_bDiscardedOnLoan = !m_aoLoans.empty();
        m_bDiscardedInCapture = true;
        m_roSelf.Call("LVideoIn_DiscardReadyBuffers", 5000, sc_oPassThrough,
                      [&] { return LVideoIn_DiscardReadyBuffers(m_poHandle); });
    }

    void WaitEvent()
    {
        uint32_t event = 0;
        const uint32_t timeout = m_oRandom.TimeOut(20);
        const LStatus s = m_roSelf.Call("LVideoIn_WaitForEvent", timeout, {0, -3, -12},
                                        [&] { return LVideoIn_WaitForEvent(m_poHandle, timeout, &event); });
        if (s == LStatus_OK)
            m_roSelf.Expect(event != 0 && (event & ~(1u | 2u | 4u | 8u | 16u | 128u)) == 0, "input event",
                            "code " + std::to_string(event));
    }

    void WaitField()
    {
        uint64_t counter = 0;
        uint64_t stamp = 0;
        int32_t parity = 0;
        const uint32_t timeout = m_oRandom.TimeOut(40);
        m_roSelf.Call("LVideoIn_WaitForFieldStart", timeout, sc_oPassThrough, [&] {
            return LVideoIn_WaitForFieldStart(m_poHandle, timeout, &counter, &stamp, &parity);
        });
        m_roSelf.Call("LVideoIn_GetLastFieldCounter", 5000, sc_oPassThrough,
                      [&] { return LVideoIn_GetLastFieldCounter(m_poHandle, &counter, &stamp, &parity); });
    }

    void Reads()
    {
        LVideo_SignalType type = static_cast<LVideo_SignalType>(0);
        m_roSelf.Call("LVideoIn_GetSignalType", 0, {0}, [&] { return LVideoIn_GetSignalType(m_poHandle, &type); });
        m_roSelf.Call("LVideoIn_GetDefaultSignalType", 0, {0, -2},
                      [&] { return LVideoIn_GetDefaultSignalType(m_poHandle, &type); });
        m_roSelf.Call("LVideoIn_EnumSignalType", 0, {0, -4},
                      [&] { return LVideoIn_EnumSignalType(m_poHandle, m_oRandom.Below(3), &type); });
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        m_roSelf.Call("LVideoIn_EnumSupportedPixelFormat", 0, sc_oPassThrough, [&] {
            return LVideoIn_EnumSupportedPixelFormat(m_poHandle, m_oRandom.Below(12), &format);
        });
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t count = 0;
        m_roSelf.Call("LVideoIn_GetBufferAttributes", 0, sc_oPassThrough, [&] {
            return LVideoIn_GetBufferAttributes(m_poHandle, &width, &height, &format, &count);
        });
        tagLVideo_VidParam timing = {};
        // 1 while the decoder holds no valid timing.
        m_roSelf.Call("LVideoIn_GetDetectedVideoParameters", 0, sc_oPassThrough.With({1}),
                      [&] { return LVideoIn_GetDetectedVideoParameters(m_poHandle, &timing); });
        m_roSelf.Call("LVideoIn_GetVideoParametersOverride", 0, sc_oPassThrough,
                      [&] { return LVideoIn_GetVideoParametersOverride(m_poHandle, &timing); });
        uint64_t luid = 0;
        m_roSelf.Call("LVideoIn_GetFieldCounterLUID", 0, sc_oPassThrough,
                      [&] { return LVideoIn_GetFieldCounterLUID(m_poHandle, &luid); });
        tagLVideoIn_InfoFrameHeader header = {};
        m_roSelf.Call("LVideoIn_GetAviInfoFrameHeader", 5000, sc_oPassThrough.With({-2}),
                      [&] { return LVideoIn_GetAviInfoFrameHeader(m_poHandle, &header); });
        char name[64] = {};
        m_roSelf.Call("LVideoIn_GetDescription", 0, {0},
                      [&] { return LVideoIn_GetDescription(m_roBoard.m_poDevice, m_uiIndex, name); });
        m_roSelf.Call("LVideoIn_ScheduleReleaseBuffer", 0, {-10},
                      [&] { return LVideoIn_ScheduleReleaseBuffer(m_poHandle, nullptr, 0); });
    }

    // A read handle beside the writer: it reads and waits, and every call
    // that changes the input is refused with -9.
    void ReadHandle()
    {
        LHandleVideoIn* reader = nullptr;
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(1024, m_uiIndex));
        if (m_roSelf.Call("LVideoIn_GetHandle", 0, {0}, [&] {
                return LVideoIn_GetHandle(m_roBoard.m_poDevice, m_uiIndex, LAccessMode_READONLY, &reader);
            }) != LStatus_OK)
            return;
        LBUFFER_OBJECT* buffer = nullptr;
        m_roSelf.Call("LVideoIn_GetNextBuffer", 0, {-9},
                      [&] { return LVideoIn_GetNextBuffer(reader, 1, 0, &buffer, nullptr, nullptr, nullptr); });
        m_roSelf.Call("LVideoIn_StartCapture", 0, {-9}, [&] { return LVideoIn_StartCapture(reader); });
        m_roSelf.Call("LVideoIn_DestroyBuffers", 0, {-9}, [&] { return LVideoIn_DestroyBuffers(reader); });
        uint32_t loaned = 0;
        const LStatus s = m_roSelf.Call("LVideoIn_GetCaptureState", 5000, {0, -15}, [&] {
            return LVideoIn_GetCaptureState(reader, nullptr, nullptr, nullptr, &loaned, nullptr);
        });
        if (s == LStatus_OK)
            m_roSelf.Expect(loaned == m_aoLoans.size(), "loan count through a read handle",
                            std::to_string(loaned) + " against " + std::to_string(m_aoLoans.size()));
        m_roSelf.Call("LVideoIn_ReleaseHandle", 0, {0}, [&] { return LVideoIn_ReleaseHandle(reader); });
    }

    void GiveBack()
    {
        if (m_poHandle == nullptr)
            return;
        ReleaseAll();
        m_roSelf.Call("LVideoIn_StopCapture", 5000, sc_oPassThrough, [&] { return LVideoIn_StopCapture(m_poHandle); });
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(1024, m_uiIndex));
        m_roSelf.Call("LVideoIn_DestroyBuffers", 0, {0, -1}, [&] { return LVideoIn_DestroyBuffers(m_poHandle); });
        m_roSelf.Call("LVideoIn_ReleaseHandle", m_bExclusive ? 100 : 0, {0},
                      [&] { return LVideoIn_ReleaseHandle(m_poHandle); });
        m_poHandle = nullptr;
    }

    SBoard& m_roBoard;
    const uint32_t m_uiIndex;
    SoakThread& m_roSelf;
    SRandom m_oRandom;
    LHandleVideoIn* m_poHandle = nullptr;
    bool m_bExclusive = false;
    std::vector<SLoan> m_aoLoans;
    bool m_bDiscardedOnLoan = false; // a discard ran while a loan now held was out
    bool m_bDiscardedInCapture = false; // a discard ran since the capture's start from idle
    SoakCaptureCheck m_oCheck;       // the last detection, the capture's start, the last counter
};


// ---------------------------------------------------------------------------
// Audio input: one thread per input, owning its read-write handle, its
// buffers and its loans. The simulated receivers send no samples: buffers
// are lent unfilled (wait 0) or a wait times out.

class CAudioInWorker
{
public:
    CAudioInWorker(SBoard& board, uint32_t index, unsigned int round)
        : m_roBoard(board), m_uiIndex(index),
          m_roSelf(SoakRegistry::Get().Add(board.m_oName + " AudioIn " + std::to_string(index), &board.m_oGate)),
          m_oRandom(ThreadSeed(m_roSelf.GetName(), round))
    {
    }

    void Run()
    {
        while (Running())
            Step();
        GiveBack();
    }

private:
    void Step()
    {
        if (m_poHandle == nullptr)
        {
            const LAccessMode mode = m_oRandom.Chance(20) ? LAccessMode_READWRITE_EXCLUSIVE : LAccessMode_READWRITE;
            std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(2048, m_uiIndex));
            m_roSelf.Call("LAudioIn_GetHandle", 0, {0},
                          [&] { return LAudioIn_GetHandle(m_roBoard.m_poDevice, m_uiIndex, mode, &m_poHandle); });
            return;
        }
        switch (m_oRandom.Below(16))
        {
        case 0:
        {
            int32_t capturable = 0;
            int32_t detected = 0;
            m_roSelf.Call("LAudioIn_DetectSource", 5000, sc_oPassThrough,
                          [&] { return LAudioIn_DetectSource(m_poHandle, &capturable, &detected); });
            tagLAudioFormat_Descriptor format = {};
            // 1 while the decoder detects no audio.
            m_roSelf.Call("LAudioIn_GetDetectedAudioParameters", 5000, sc_oPassThrough.With({-2, 1}),
                          [&] { return LAudioIn_GetDetectedAudioParameters(m_poHandle, &format); });
            break;
        }
        case 1:
        case 2:
            if (m_aoLoans.empty())
                CreateBuffers();
            break;
        case 3:
        case 4:
            m_roSelf.Call("LAudioIn_StartCapture", 5000, sc_oPassThrough,
                          [&] { return LAudioIn_StartCapture(m_poHandle); });
            break;
        case 5:
        case 6:
        case 7:
            Next();
            break;
        case 8:
        case 9:
            ReleaseOne();
            break;
        case 10:
            State();
            break;
        case 11:
            if (m_oRandom.Chance(30))
            {
                ReleaseAll();
                m_roSelf.Call("LAudioIn_StopCapture", 5000, sc_oPassThrough,
                              [&] { return LAudioIn_StopCapture(m_poHandle); });
            }
            break;
        case 12:
            if (m_oRandom.Chance(30))
            {
                ReleaseAll();
                std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(2048, m_uiIndex));
                // -1 while capturing.
                m_roSelf.Call("LAudioIn_DestroyBuffers", 0, {0, -1},
                              [&] { return LAudioIn_DestroyBuffers(m_poHandle); });
            }
            break;
        case 13:
        {
            uint32_t event = 0;
            const uint32_t timeout = m_oRandom.TimeOut(20);
            m_roSelf.Call("LAudioIn_WaitForEvent", timeout, {0, -3, -12},
                          [&] { return LAudioIn_WaitForEvent(m_poHandle, timeout, &event); });
            break;
        }
        case 14:
            Reads();
            break;
        default:
            if (m_oRandom.Chance(10))
                GiveBack();
            else
                m_roSelf.Call("LAudioIn_DiscardReadyBuffers", 5000, sc_oPassThrough,
                              [&] { return LAudioIn_DiscardReadyBuffers(m_poHandle); });
            break;
        }
    }

    void CreateBuffers()
    {
        // The decoder's first format; without a source, one it may refuse.
        LAudioFormat format = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
        if (m_roSelf.Call("LAudioIn_EnumSupportedAudioFormat", 0, sc_oPassThrough.With({-4}), [&] {
                return LAudioIn_EnumSupportedAudioFormat(m_poHandle, m_oRandom.Below(2), &format);
            }) != LStatus_OK)
            format = LAudioFormat_Pcm_1Ch_16Bit_48000Hz;
        const uint32_t size = 1024u << m_oRandom.Below(3);
        const uint32_t count = 2 + m_oRandom.Below(4);
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(2048, m_uiIndex));
        // Refused while capturing.
        m_roSelf.Call("LAudioIn_CreateBuffers", 0, sc_oPassThrough.With({-2}),
                      [&] { return LAudioIn_CreateBuffers(m_poHandle, format, size, count); });
    }

    void Next()
    {
        if (m_aoLoans.size() >= 3)
            return;
        LBUFFER_OBJECT* buffer = nullptr;
        uint32_t size = 0;
        uint64_t counter = 0;
        uint64_t stamp = 0;
        const int32_t wait = m_oRandom.Chance(50) ? 1 : 0;
        const uint32_t timeout = m_oRandom.TimeOut(20);
        const LStatus s = m_roSelf.Call("LAudioIn_GetNextBuffer", wait != 0 ? timeout : 0, {0, -1, -3, -12, -15}, [&] {
            return LAudioIn_GetNextBuffer(m_poHandle, wait, timeout, &buffer, &size, &counter, &stamp);
        });
        if (s != LStatus_OK)
            return;
        if (!m_roSelf.Expect(buffer != nullptr, "lent buffer", "LAudioIn_GetNextBuffer answered 0 without a buffer"))
            return;
        for (LBUFFER_OBJECT* loan : m_aoLoans)
            m_roSelf.Expect(loan != buffer, "lent buffer", "an audio buffer already on loan was lent again");
        m_aoLoans.push_back(buffer);
    }

    void ReleaseOne()
    {
        if (m_aoLoans.empty())
            return;
        const size_t at = m_oRandom.Below(static_cast<uint32_t>(m_aoLoans.size()));
        LBUFFER_OBJECT* buffer = m_aoLoans[at];
        m_aoLoans.erase(m_aoLoans.begin() + static_cast<long>(at));
        m_roSelf.Call("LAudioIn_ReleaseBuffer", 0, {0}, [&] { return LAudioIn_ReleaseBuffer(m_poHandle, buffer); });
    }

    void ReleaseAll()
    {
        while (!m_aoLoans.empty())
            ReleaseOne();
    }

    void State()
    {
        LAudio_State state = static_cast<LAudio_State>(0);
        uint32_t requested = 0;
        uint32_t ready = 0;
        uint32_t loaned = 0;
        uint32_t total = 0;
        if (m_roSelf.Call("LAudioIn_GetCaptureState", 5000, {0, -15}, [&] {
                return LAudioIn_GetCaptureState(m_poHandle, &state, &requested, &ready, &loaned, &total);
            }) != LStatus_OK)
            return;
        m_roSelf.Expect(loaned == m_aoLoans.size(), "audio loan count",
                        "the input counts " + std::to_string(loaned) + " on loan, the soak holds " +
                            std::to_string(m_aoLoans.size()));
        // The ready count includes the ready buffers on loan; a loan may
        // also be a buffer the hardware is filling or a free one (no wait).
        m_roSelf.Expect(ready <= total && loaned <= total, "audio ready count",
                        std::to_string(ready) + " ready and " + std::to_string(loaned) + " lent of " +
                            std::to_string(total));
    }

    void Reads()
    {
        LAudio_SignalType type = static_cast<LAudio_SignalType>(0);
        m_roSelf.Call("LAudioIn_GetSignalType", 0, sc_oPassThrough,
                      [&] { return LAudioIn_GetSignalType(m_poHandle, &type); });
        m_roSelf.Call("LAudioIn_GetDefaultSignalType", 0, sc_oPassThrough.With({-2}),
                      [&] { return LAudioIn_GetDefaultSignalType(m_poHandle, &type); });
        m_roSelf.Call("LAudioIn_EnumSignalType", 0, sc_oPassThrough.With({-2}),
                      [&] { return LAudioIn_EnumSignalType(m_poHandle, m_oRandom.Below(3), &type); });
        LAudioFormat format = static_cast<LAudioFormat>(0);
        uint32_t size = 0;
        uint32_t count = 0;
        m_roSelf.Call("LAudioIn_GetBufferAttributes", 0, sc_oPassThrough,
                      [&] { return LAudioIn_GetBufferAttributes(m_poHandle, &format, &size, &count); });
        uint64_t counter = 0;
        uint64_t stamp = 0;
        m_roSelf.Call("LAudioIn_GetLastBufferCounter", 0, sc_oPassThrough,
                      [&] { return LAudioIn_GetLastBufferCounter(m_poHandle, &counter, &stamp); });
        m_roSelf.Call("LAudioIn_GetCounterLUID", 0, sc_oPassThrough,
                      [&] { return LAudioIn_GetCounterLUID(m_poHandle, &counter); });
        tagLAudio_InfoFrameHeader header = {};
        m_roSelf.Call("LAudioIn_GetAudioInfoFrameHeader", 5000, sc_oPassThrough.With({-2}),
                      [&] { return LAudioIn_GetAudioInfoFrameHeader(m_poHandle, &header); });
        m_roSelf.Call("LAudioIn_StartCaptureOnVideo", 0, {-10},
                      [&] { return LAudioIn_StartCaptureOnVideo(m_poHandle, nullptr); });
    }

    void GiveBack()
    {
        if (m_poHandle == nullptr)
            return;
        ReleaseAll();
        m_roSelf.Call("LAudioIn_StopCapture", 5000, sc_oPassThrough, [&] { return LAudioIn_StopCapture(m_poHandle); });
        std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(2048, m_uiIndex));
        m_roSelf.Call("LAudioIn_DestroyBuffers", 0, {0, -1}, [&] { return LAudioIn_DestroyBuffers(m_poHandle); });
        m_roSelf.Call("LAudioIn_ReleaseHandle", 5000, {0}, [&] { return LAudioIn_ReleaseHandle(m_poHandle); });
        m_poHandle = nullptr;
    }

    SBoard& m_roBoard;
    const uint32_t m_uiIndex;
    SoakThread& m_roSelf;
    SRandom m_oRandom;
    LHandleAudioIn* m_poHandle = nullptr;
    std::vector<LBUFFER_OBJECT*> m_aoLoans;
};

// ---------------------------------------------------------------------------
// Video output: one thread per output, owning its handle and its buffers.

class CVideoOutWorker
{
public:
    CVideoOutWorker(SBoard& board, uint32_t index, unsigned int round)
        : m_roBoard(board), m_uiIndex(index),
          m_roSelf(SoakRegistry::Get().Add(board.m_oName + " VideoOut " + std::to_string(index), &board.m_oGate)),
          m_oRandom(ThreadSeed(m_roSelf.GetName(), round))
    {
    }

    void Run()
    {
        while (Running())
            Step();
        GiveBack();
    }

private:
    void Step()
    {
        std::lock_guard<std::mutex> drive(m_roBoard.m_aoOutputLocks[m_uiIndex % 8]);
        if (m_poHandle == nullptr)
        {
            std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(768, m_uiIndex));
            m_roSelf.Call("LVideoOut_GetHandle", 0, {0}, [&] {
                return LVideoOut_GetHandle(m_roBoard.m_poDevice, m_uiIndex, LAccessMode_READWRITE, &m_poHandle);
            });
            return;
        }
        switch (m_oRandom.Below(12))
        {
        case 0:
        case 1:
            if (!sg_oOptions.m_bAvoidOverlayFault)
                Enable();
            break;
        case 2:
            Flip();
            break;
        case 3:
            if (!sg_oOptions.m_bAvoidOverlayFault)
                Region();
            break;
        case 4:
            m_roSelf.Call("LVideoOut_Disable", 1000, sc_oPassThrough, [&] { return LVideoOut_Disable(m_poHandle); });
            break;
        case 5:
        {
            const uint32_t timeout = m_oRandom.TimeOut(40);
            m_roSelf.Call("LVideoOut_WaitForVerticalBlank", timeout, sc_oPassThrough,
                          [&] { return LVideoOut_WaitForVerticalBlank(m_poHandle, timeout); });
            break;
        }
        case 6:
        {
            uint64_t a = 0, b = 0, c = 0;
            int32_t d = 0;
            m_roSelf.Call("LVideoOut_GetCounters", 0, sc_oPassThrough,
                          [&] { return LVideoOut_GetCounters(m_poHandle, &a, &b, &c, &d); });
            const uint32_t timeout = m_oRandom.TimeOut(40);
            m_roSelf.Call("LVideoOut_WaitForFieldStart", timeout, sc_oPassThrough,
                          [&] { return LVideoOut_WaitForFieldStart(m_poHandle, timeout, &a, &b, &c, &d); });
            break;
        }
        case 7:
        {
            uint32_t event = 0;
            const uint32_t timeout = m_oRandom.TimeOut(20);
            m_roSelf.Call("LVideoOut_WaitForEvent", timeout, {0, -3, -12},
                          [&] { return LVideoOut_WaitForEvent(m_poHandle, timeout, &event); });
            break;
        }
        case 8:
            Reads();
            break;
        case 9:
        {
            LHandleVideoOut* reader = nullptr;
            std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(768, m_uiIndex));
            if (m_roSelf.Call("LVideoOut_GetHandle", 0, {0}, [&] {
                    return LVideoOut_GetHandle(m_roBoard.m_poDevice, m_uiIndex, LAccessMode_READONLY, &reader);
                }) == LStatus_OK)
            {
                m_roSelf.Call("LVideoOut_Disable", 0, {-9}, [&] { return LVideoOut_Disable(reader); });
                m_roSelf.Call("LVideoOut_ReleaseHandle", 0, {0}, [&] { return LVideoOut_ReleaseHandle(reader); });
            }
            break;
        }
        case 10:
            if (m_oRandom.Chance(10))
                GiveBack();
            break;
        default:
            // Connector 0 reaches output 0 alone: only its worker holds that
            // output's lock.
            if (m_uiIndex == 0)
                m_roSelf.Call("LBoard_DetectMonitor", 5000, sc_oPassThrough.With({-2}),
                              [&] { return LBoard_DetectMonitor(m_roBoard.m_poDevice, 0); });
            break;
        }
    }

    LBUFFER_OBJECT* NewBuffer(uint32_t width, uint32_t height)
    {
        LBUFFER_OBJECT* buffer = nullptr;
        if (m_roSelf.Call("LBuffer_CreateVideo", 0, {0, -1}, [&] {
                return LBuffer_CreateVideo(m_roBoard.m_poDevice, sc_eRgb32, width, height, &buffer);
            }) != LStatus_OK)
            return nullptr;
        m_apoBuffers.push_back(buffer);
        return buffer;
    }

    void Enable()
    {
        tagLVideo_VidParam timing = {};
        m_roSelf.Call("LVideoOut_GetOptimalVideoParameters", 5000, sc_oPassThrough.With({1}), [&] {
            return LVideoOut_GetOptimalVideoParameters(m_poHandle, static_cast<LVideo_SignalType>(0), &timing);
        });
        if (timing.uiHActive == 0 || timing.uiVActive == 0 || timing.uiHActive > 4096 || timing.uiVActive > 2160)
            timing = {1280, 720, 60, 45, 74250, 110, 40, 220, 5, 5, 20, 0, {0, 0}};
        LBUFFER_OBJECT* buffer = NewBuffer(timing.uiHActive, timing.uiVActive);
        if (buffer == nullptr)
            return;
        m_roSelf.Call("LVideoOut_Enable", 5000, sc_oPassThrough.With({-2}), [&] {
            return LVideoOut_Enable(m_poHandle, static_cast<LVideo_SignalType>(0), &timing, buffer,
                                    LVideoOut_PowerState_ON);
        });
        m_uiWidth = timing.uiHActive;
        m_uiHeight = timing.uiVActive;
    }

    void Flip()
    {
        LBUFFER_OBJECT* buffer =
            m_apoBuffers.size() < 3 ? NewBuffer(m_uiWidth, m_uiHeight) : m_apoBuffers[m_oRandom.Below(3)];
        if (buffer == nullptr)
            return;
        m_roSelf.Call("LVideoOut_SetBuffer", 1000, sc_oPassThrough.With({-2}), [&] {
            return LVideoOut_SetBuffer(m_poHandle, buffer, 0, static_cast<LVideoOut_FlipType>(m_oRandom.Below(2)));
        });
    }

    void Region()
    {
        tagLRECT32 region = {0, 0, static_cast<int32_t>(m_uiWidth - m_oRandom.Below(64)),
                             static_cast<int32_t>(m_uiHeight - m_oRandom.Below(64))};
        m_roSelf.Call("LVideoOut_SetActiveRegion", 1000, sc_oPassThrough.With({-2}),
                      [&] { return LVideoOut_SetActiveRegion(m_poHandle, &region); });
        m_roSelf.Call("LVideoOut_GetActiveRegion", 0, sc_oPassThrough,
                      [&] { return LVideoOut_GetActiveRegion(m_poHandle, &region); });
    }

    void Reads()
    {
        LVideo_SignalType type = static_cast<LVideo_SignalType>(0);
        m_roSelf.Call("LVideoOut_GetSignalType", 0, sc_oPassThrough,
                      [&] { return LVideoOut_GetSignalType(m_poHandle, &type); });
        m_roSelf.Call("LVideoOut_EnumSignalType", 0, sc_oPassThrough,
                      [&] { return LVideoOut_EnumSignalType(m_poHandle, m_oRandom.Below(3), &type); });
        tagLVideo_VidParam timing = {};
        m_roSelf.Call("LVideoOut_GetVideoParameters", 0, sc_oPassThrough,
                      [&] { return LVideoOut_GetVideoParameters(m_poHandle, &timing); });
        m_roSelf.Call("LVideoOut_EnumVideoParameters", 0, sc_oPassThrough, [&] {
            return LVideoOut_EnumVideoParameters(m_poHandle, type, m_oRandom.Below(8), &timing);
        });
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        m_roSelf.Call("LVideoOut_EnumPixelFormat", 0, sc_oPassThrough,
                      [&] { return LVideoOut_EnumPixelFormat(m_poHandle, m_oRandom.Below(8), &format); });
        uint32_t width = 0, height = 0;
        uint64_t luid = 0;
        m_roSelf.Call("LVideoOut_GetBufferAttributes", 0, sc_oPassThrough,
                      [&] { return LVideoOut_GetBufferAttributes(m_poHandle, &format, &width, &height, &luid); });
        LVideoOut_PowerState power = LVideoOut_PowerState_ON;
        m_roSelf.Call("LVideoOut_GetPowerState", 0, sc_oPassThrough,
                      [&] { return LVideoOut_GetPowerState(m_poHandle, &power); });
        m_roSelf.Call("LVideoOut_GetFieldCounterLUID", 0, sc_oPassThrough,
                      [&] { return LVideoOut_GetFieldCounterLUID(m_poHandle, &luid); });
        tagLVideoOut_Caps caps = {};
        m_roSelf.Call("LVideoOut_GetCaps", 0, sc_oPassThrough.With({-2}),
                      [&] { return LVideoOut_GetCaps(m_roBoard.m_poDevice, m_uiIndex, &caps); });
        char name[64] = {};
        m_roSelf.Call("LVideoOut_GetDescription", 0, {0},
                      [&] { return LVideoOut_GetDescription(m_roBoard.m_poDevice, m_uiIndex, name); });
    }

    void GiveBack()
    {
        if (m_poHandle != nullptr)
        {
            m_roSelf.Call("LVideoOut_Disable", 1000, sc_oPassThrough, [&] { return LVideoOut_Disable(m_poHandle); });
            std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(768, m_uiIndex));
            m_roSelf.Call("LVideoOut_ReleaseHandle", 1000, {0}, [&] { return LVideoOut_ReleaseHandle(m_poHandle); });
            m_poHandle = nullptr;
        }
        for (LBUFFER_OBJECT* buffer : m_apoBuffers)
            m_roSelf.Call("LBuffer_UnRef", 0, {0}, [&] { return LBuffer_UnRef(buffer); });
        m_apoBuffers.clear();
    }

    SBoard& m_roBoard;
    const uint32_t m_uiIndex;
    SoakThread& m_roSelf;
    SRandom m_oRandom;
    LHandleVideoOut* m_poHandle = nullptr;
    std::vector<LBUFFER_OBJECT*> m_apoBuffers;
    uint32_t m_uiWidth = 1280;
    uint32_t m_uiHeight = 720;
};

// ---------------------------------------------------------------------------
// The board interface: one thread per board owns its connectors' EDID
// overrides, its hot-plug queues, its I2C sessions and IO pins, and reads
// the traces.

class CBoardWorker
{
public:
    CBoardWorker(SBoard& board, const char* part, unsigned int round)
        : m_roBoard(board), m_roSelf(SoakRegistry::Get().Add(board.m_oName + " Board " + part, &board.m_oGate)),
          m_oRandom(ThreadSeed(m_roSelf.GetName(), round))
    {
    }

    void Run()
    {
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        m_roSelf.Call("LBoard_GetConnectorCount", 0, {0}, [&] { return LBoard_GetConnectorCount(device, &m_uiConnectors); });
        m_roSelf.Call("LBoard_GetI2cBusCount", 0, {0}, [&] { return LBoard_GetI2cBusCount(device, &m_uiBuses); });
        m_roSelf.Call("LBoard_GetIoCount", 0, {0}, [&] { return LBoard_GetIoCount(device, &m_uiIos); });
        while (Running())
            Step();
        GiveBack();
    }

private:
    // The board's video outputs, held while a call reaches a connector.
    std::vector<std::unique_lock<std::mutex>> DriveOutputs()
    {
        std::vector<std::unique_lock<std::mutex>> locks;
        for (uint32_t o = 0; o < m_roBoard.m_auiCounts[0] && o < 8; ++o)
            locks.emplace_back(m_roBoard.m_aoOutputLocks[o]);
        return locks;
    }

    void Step()
    {
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        const uint32_t choice = m_oRandom.Below(14);
        std::vector<std::unique_lock<std::mutex>> outputs;
        if (choice == 1 || choice == 2 || choice == 3 || choice == 10 || choice == 11)
            outputs = DriveOutputs();
        switch (choice)
        {
        case 0:
        {
            tagLBoard_Info info = {};
            info.uiSize = sizeof(info);
            m_roSelf.Call("LBoard_GetBoardInformation", 0, sc_oPassThrough.With({-2}),
                          [&] { return LBoard_GetBoardInformation(device, &info); });
            uint32_t count = 0;
            m_roSelf.Call("LBoard_GetFpgaCount", 0, sc_oPassThrough, [&] { return LBoard_GetFpgaCount(device, &count); });
            tagLBoard_FpgaInfo fpga = {};
            fpga.uiSize = sizeof(fpga);
            m_roSelf.Call("LBoard_GetFpgaInfo", 0, sc_oPassThrough.With({-2}),
                          [&] { return LBoard_GetFpgaInfo(device, m_oRandom.Below(count + 1), &fpga); });
            break;
        }
        case 1:
            Connector();
            break;
        case 2:
        case 3:
            Override();
            break;
        case 4:
            HotPlug();
            break;
        case 5:
        case 6:
            I2c();
            break;
        case 7:
            Io();
            break;
        case 8:
            Traces();
            break;
        case 9:
        {
            uint32_t frequency = 0;
            uint64_t ticks = 0;
            m_roSelf.Call("LBoard_GetTickReferenceFrequency", 0, sc_oPassThrough,
                          [&] { return LBoard_GetTickReferenceFrequency(device, &frequency); });
            m_roSelf.Call("LBoard_GetTickReferenceCounter", 0, sc_oPassThrough,
                          [&] { return LBoard_GetTickReferenceCounter(device, &ticks); });
            m_roSelf.Call("LBoard_SetTickReferenceCounter", 0, {-10},
                          [&] { return LBoard_SetTickReferenceCounter(device, ticks); });
            uint32_t value = 0;
            m_roSelf.Call("LBoard_RegRead", 0, sc_oPassThrough, [&] { return LBoard_RegRead(device, 0x328, &value); });
            break;
        }
        case 10:
        {
            if (m_uiConnectors == 0)
                break;
            uint8_t data[16] = {};
            const uint32_t connector = m_oRandom.Below(m_uiConnectors);
            m_roSelf.Call("LBoard_DdcReadData", 5000, sc_oPassThrough.With({-2}),
                          [&] { return LBoard_DdcReadData(device, connector, 0xA0, 0, sizeof(data), data); });
            break;
        }
        case 11:
        {
            uint32_t state = 0;
            if (m_uiConnectors != 0)
                m_roSelf.Call("LBoard_GetHotPlugState", 5000, sc_oPassThrough.With({-2}), [&] {
                    return LBoard_GetHotPlugState(device, m_oRandom.Below(m_uiConnectors), &state);
                });
            break;
        }
        case 12:
        {
            uint32_t count = 0;
            m_roSelf.Call("LVideoIn_GetCount", 0, {0}, [&] { return LVideoIn_GetCount(device, &count); });
            m_roSelf.Call("LVideoOut_GetCount", 0, {0}, [&] { return LVideoOut_GetCount(device, &count); });
            m_roSelf.Call("LAudioIn_GetCount", 0, {0}, [&] { return LAudioIn_GetCount(device, &count); });
            m_roSelf.Call("LAudioOut_GetCount", 0, {0}, [&] { return LAudioOut_GetCount(device, &count); });
            int32_t state = 0;
            {
                const SoakPass pass(m_roSelf.GetGate());
                state = Aurivox_GetDeviceState(device);
            }
            m_roSelf.Expect(state != 0x7FFFFFFF, "device state", "no state for a board");
            break;
        }
        default:
        {
            char name[64] = {};
            m_roSelf.Call("LBoard_GetI2cBusName", 0, {0, -4},
                          [&] { return LBoard_GetI2cBusName(device, m_oRandom.Below(m_uiBuses + 1), name); });
            m_roSelf.Call("LBoard_GetIoName", 0, {0, -4},
                          [&] { return LBoard_GetIoName(device, m_oRandom.Below(m_uiIos + 1), name); });
            break;
        }
        }
    }

    void Connector()
    {
        if (m_uiConnectors == 0)
            return;
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        const uint32_t connector = m_oRandom.Below(m_uiConnectors);
        tagLBoard_ConnectorInfo info = {};
        info.uiSize = sizeof(info);
        m_roSelf.Call("LBoard_GetConnectorInfo", 0, {0},
                      [&] { return LBoard_GetConnectorInfo(device, connector, &info); });
        uint32_t size = 0;
        m_roSelf.Call("LBoard_GetEdidSize", 0, sc_oPassThrough,
                      [&] { return LBoard_GetEdidSize(device, connector, &size); });
        uint8_t edid[256] = {};
        m_roSelf.Call("LBoard_GetEdid", 5000, sc_oPassThrough.With({-2}),
                      [&] { return LBoard_GetEdid(device, connector, sizeof(edid), edid); });
        m_roSelf.Call("LBoard_GetEdid", 0, {-2}, [&] { return LBoard_GetEdid(device, connector, 64, edid); });
    }

    // An override written reads back as written, until this thread deletes it.
    void Override()
    {
        if (m_uiConnectors == 0)
            return;
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        const uint32_t connector = m_oRandom.Below(m_uiConnectors);
        if (m_oRandom.Chance(30))
        {
            m_roSelf.Call("LBoard_DeleteEdidOverride", 5000, sc_oPassThrough,
                          [&] { return LBoard_DeleteEdidOverride(device, connector); });
            return;
        }
        // A base block of random descriptors and, half the time, an empty
        // CTA-861 extension (revision 3, no data blocks, no detailed timings).
        std::vector<uint8_t> edid(m_oRandom.Chance(50) ? 128 : 256, 0);
        static const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        std::memcpy(edid.data(), header, 8);
        for (size_t i = 8; i < 126; ++i)
            edid[i] = static_cast<uint8_t>(m_oRandom.Below(256));
        edid[126] = static_cast<uint8_t>(edid.size() / 128 - 1);
        if (edid.size() == 256)
        {
            edid[128] = 0x02;
            edid[129] = 0x03;
            edid[130] = 0x04;
        }
        for (size_t block = 0; block < edid.size() / 128; ++block)
        {
            uint8_t* b = &edid[block * 128];
            uint8_t sum = 0;
            for (int i = 0; i < 127; ++i)
                sum = static_cast<uint8_t>(sum + b[i]);
            b[127] = static_cast<uint8_t>(0x100 - sum);
        }
        const LStatus s = m_roSelf.Call("LBoard_SetEdidOverride", 5000, sc_oPassThrough, [&] {
            return LBoard_SetEdidOverride(device, connector, static_cast<uint32_t>(edid.size()), edid.data());
        });
        if (s != LStatus_OK)
            return;
        uint32_t size = 0;
        if (m_roSelf.Call("LBoard_GetEdidOverrideSize", 5000, sc_oPassThrough,
                          [&] { return LBoard_GetEdidOverrideSize(device, connector, &size); }) != LStatus_OK)
            return;
        // An FPGA's store keeps the segments a longer override wrote before.
        m_roSelf.Expect(size >= edid.size() && size % 128 == 0, "override size",
                        "connector " + std::to_string(connector) + " wrote " + std::to_string(edid.size()) +
                            " bytes, reads " + std::to_string(size));
        std::vector<uint8_t> back(edid.size(), 0xEE);
        if (m_roSelf.Call("LBoard_GetEdidOverride", 5000, sc_oPassThrough, [&] {
                return LBoard_GetEdidOverride(device, connector, static_cast<uint32_t>(back.size()), back.data());
            }) != LStatus_OK)
            return;
        if (back != edid)
        {
            size_t at = 0;
            while (at < back.size() && back[at] == edid[at])
                ++at;
            m_roSelf.Fail("the override of connector " + std::to_string(connector) + " reads back other bytes from " +
                          std::to_string(at));
        }
        m_roSelf.Call("LBoard_GetEdidOverride", 0, {-2},
                      [&] { return LBoard_GetEdidOverride(device, connector, 100, back.data()); });
    }

    void HotPlug()
    {
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        if (m_poQueue == nullptr || m_oRandom.Chance(20))
        {
            if (m_poQueue != nullptr)
            {
                m_roSelf.Call("LBoard_DestroyHotPlugEventQueue", 0, {0},
                              [&] { return LBoard_DestroyHotPlugEventQueue(m_poQueue); });
                m_poQueue = nullptr;
                return;
            }
            std::vector<uint32_t> connectors;
            for (uint32_t c = 0; c < m_uiConnectors; ++c)
                if (m_oRandom.Chance(70))
                    connectors.push_back(c);
            // Connectors without a hot-plug line are refused.
            m_roSelf.Call("LBoard_CreateHotPlugEventQueue", 0, sc_oPassThrough.With({-2}), [&] {
                return LBoard_CreateHotPlugEventQueue(device, static_cast<uint32_t>(connectors.size()),
                                                      connectors.data(), &m_poQueue);
            });
            return;
        }
        uint32_t index = 0;
        uint32_t plugged = 0;
        const uint32_t timeout = m_oRandom.TimeOut(30);
        const LStatus s = m_roSelf.Call("LBoard_WaitForHotPlugEvent", timeout, {0, -3, -12},
                                        [&] { return LBoard_WaitForHotPlugEvent(m_poQueue, timeout, &index, &plugged); });
        if (s == LStatus_OK)
            m_roSelf.Expect(index < m_uiConnectors && plugged <= 1, "hot-plug event",
                            "connector " + std::to_string(index) + " plugged " + std::to_string(plugged));
    }

    void I2c()
    {
        if (m_uiBuses == 0)
            return;
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        const uint32_t bus = m_oRandom.Below(m_uiBuses);
        LHandleI2c* handle = nullptr;
        // A board reset's initialisation waits for the session's pins: the
        // session lives inside one pass of the gate.
        const SoakSession session(m_roSelf);
        // A bus behind a gateway whose FPGA does not answer fails to open.
        if (m_roSelf.Call("LBoard_OpenI2c", 10000, sc_oPassThrough,
                          [&] { return LBoard_OpenI2c(device, bus, 100000, &handle); }) != LStatus_OK)
            return;
        uint8_t data[4] = {};
        const uint32_t address = 0x20 + 2 * m_oRandom.Below(0x60);
        m_roSelf.Call("LBoard_ReadI2c", 5000, sc_oPassThrough.With({-2}),
                      [&] { return LBoard_ReadI2c(handle, address, 1, 0, sizeof(data), data); });
        m_roSelf.Call("LBoard_ReadI2c", 0, {-2}, [&] { return LBoard_ReadI2c(handle, address, 5, 0, 1, data); });
        uint32_t state = 0;
        m_roSelf.Call("LBoard_GetSclState", 0, sc_oPassThrough.With({-2}),
                      [&] { return LBoard_GetSclState(handle, &state); });
        m_roSelf.Call("LBoard_ScheduleWriteI2c", 0, {-10},
                      [&] { return LBoard_ScheduleWriteI2c(handle, address, 1, 0, 1, data); });
        // The session ends either way; a bus behind a gateway whose FPGA
        // stopped answering answers the first access of the close that failed.
        m_roSelf.Call("LBoard_CloseI2c", 5000, sc_oPassThrough, [&] { return LBoard_CloseI2c(handle); });
    }

    void Io()
    {
        if (m_uiIos == 0)
            return;
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        LHandleIo* handle = nullptr;
        const uint32_t index = m_oRandom.Below(m_uiIos);
        // As an I2C session: opened, used and closed inside one pass.
        const SoakSession session(m_roSelf);
        if (m_roSelf.Call("LBoard_OpenIo", 5000, {0, -4}, [&] { return LBoard_OpenIo(device, index, &handle); }) !=
            LStatus_OK)
            return;
        uint32_t state = 0;
        m_roSelf.Call("LBoard_GetIoState", 0, sc_oPassThrough, [&] { return LBoard_GetIoState(handle, &state); });
        m_roSelf.Call("LBoard_ScheduleSetIoState", 0, {-10}, [&] { return LBoard_ScheduleSetIoState(handle, state); });
        m_roSelf.Call("LBoard_CloseIo", 0, {0}, [&] { return LBoard_CloseIo(handle); });
    }

    void Traces()
    {
        LDEVICE_OBJECT* device = m_roBoard.m_poDevice;
        uint32_t size = 0;
        uint32_t total = 0;
        m_roSelf.Call("LDebug_GetTraceBuffSize", 0, {0, -1}, [&] { return LDebug_GetTraceBuffSize(device, &size); });
        m_roSelf.Call("LDebug_GetTraceTotalSize", 0, {0}, [&] { return LDebug_GetTraceTotalSize(device, &total); });
        std::vector<uint8_t> data(m_oRandom.Chance(50) ? total : 1 + m_oRandom.Below(4096));
        uint64_t first = 0;
        m_roSelf.Call("LDebug_GetTraceData", 0, {0, -1}, [&] {
            return LDebug_GetTraceData(device, static_cast<uint32_t>(data.size()), data.data(), &first);
        });
        if (m_oRandom.Chance(10))
            m_roSelf.Call("LDebug_ClearTraceData", 0, {0}, [&] { return LDebug_ClearTraceData(device); });
        uint32_t tableSize = 0;
        m_roSelf.Call("LDebug_GetTraceStringTableSize", 0, {0},
                      [&] { return LDebug_GetTraceStringTableSize(device, &tableSize); });
        std::vector<uint8_t> table(1 + m_oRandom.Below(tableSize + 200));
        m_roSelf.Call("LDebug_GetTraceStringTable", 0, {0}, [&] {
            return LDebug_GetTraceStringTable(device, static_cast<uint32_t>(table.size()), table.data());
        });
    }

    void GiveBack()
    {
        if (m_poQueue != nullptr)
            m_roSelf.Call("LBoard_DestroyHotPlugEventQueue", 0, {0},
                          [&] { return LBoard_DestroyHotPlugEventQueue(m_poQueue); });
        m_poQueue = nullptr;
    }

    SBoard& m_roBoard;
    SoakThread& m_roSelf;
    SRandom m_oRandom;
    uint32_t m_uiConnectors = 0;
    uint32_t m_uiBuses = 0;
    uint32_t m_uiIos = 0;
    LHandleHotPlug* m_poQueue = nullptr;
};

// ---------------------------------------------------------------------------
// IOC sessions: an owner thread opens a session, opens read handles through
// it and releases them or closes the session, while a user thread sends
// requests naming the same session and handles.

std::vector<uint8_t> Frame(uint32_t id, const std::vector<std::vector<uint8_t>>& items)
{
    std::vector<uint8_t> frame(512, 0);
    IocInBuffer request(IocBuffer::eInitNew, frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
    request.SetCommandId(id);
    for (const std::vector<uint8_t>& item : items)
    {
        uint8_t* data = nullptr;
        if (request.WriteNextDataPtr(&data, static_cast<uint32_t>(item.size())) && data != nullptr && !item.empty())
            std::memcpy(data, item.data(), item.size());
    }
    return frame;
}

template <typename T> std::vector<uint8_t> Item(T value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

uint32_t Word(const std::vector<uint8_t>& frame, uint32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, frame.data() + offset, 4);
    return value;
}

// The first item of a reply as a u64 (0 when it has none of 8 bytes).
uint64_t FirstItem64(const std::vector<uint8_t>& reply)
{
    if (Word(reply, 20) < 12 || Word(reply, 28) != 8)
        return 0;
    uint64_t value = 0;
    std::memcpy(&value, reply.data() + 32, 8);
    return value;
}

struct SIocShared
{
    std::atomic<IocLSession*> m_poSession{nullptr};
    std::atomic<uint64_t> m_ulHandle{0}; // a video input or output handle the session made
    std::atomic<uint32_t> m_uiKind{0};   // 1024 video input, 768 video output
    std::atomic<uint32_t> m_uiIndex{0};  // its channel
    // Held shared by the user for each request, alone by the owner while it
    // opens a handle and publishes it: a request in flight names the
    // session's one handle's channel (or a handle already released), so a
    // release it runs as it ends is of the channel whose lock it holds.
    std::shared_mutex m_oPublish;
};

LStatus Send(SoakThread& self, const char* name, uint32_t bound, const SoakAllow& allowed, IocLSession* session,
             const std::vector<uint8_t>& request, std::vector<uint8_t>& reply)
{
    reply.assign(512, 0xCD);
    return self.Call(name, bound, allowed, [&] {
        std::vector<uint8_t> in = request;
        LIoReceive(session, in.data(), static_cast<uint32_t>(in.size()), reply.data(),
                   static_cast<uint32_t>(reply.size()));
        return static_cast<LStatus>(Word(reply, 16));
    });
}

class CIocOwner
{
public:
    CIocOwner(SBoard& board, SIocShared& shared, unsigned int round)
        : m_roBoard(board), m_roShared(shared), m_roSelf(SoakRegistry::Get().Add(board.m_oName + " IOC owner", &board.m_oGate)),
          m_oRandom(ThreadSeed(m_roSelf.GetName(), round))
    {
    }

    void Run()
    {
        while (Running())
            Step();
        CloseSession();
    }

private:
    void Step()
    {
        if (m_poSession == nullptr)
        {
            m_roSelf.Call("LIoOpen", 0, {0}, [&] { return LIoOpen(m_roBoard.m_poDevice, &m_poSession); });
            m_roShared.m_poSession = m_poSession;
            return;
        }
        std::vector<uint8_t> reply;
        const uint32_t videoIns = m_roBoard.m_auiCounts[1];
        const uint32_t videoOuts = m_roBoard.m_auiCounts[0];
        if (m_ulHandle == 0)
        {
            const bool input = videoIns != 0 && (videoOuts == 0 || m_oRandom.Chance(60));
            if (!input && videoOuts == 0)
            {
                // A board without video channels: its session only counts.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Send(m_roSelf, "IOC LVideoIn_GetCount", 0, {0}, m_poSession, Frame(1024, {Item(m_roBoard.m_poDevice)}),
                     reply);
                return;
            }
            const uint32_t id = input ? 1025 : 770;
            const uint32_t index = m_oRandom.Below(input ? videoIns : videoOuts);
            std::lock_guard<std::shared_mutex> publish(m_roShared.m_oPublish);
            std::lock_guard<std::shared_mutex> lock(m_roBoard.HandleLock(input ? 1024 : 768, index));
            if (Send(m_roSelf, input ? "IOC LVideoIn_GetHandle" : "IOC LVideoOut_GetHandle", 0, {0}, m_poSession,
                     Frame(id, {Item(m_roBoard.m_poDevice), Item(index), Item<uint32_t>(LAccessMode_READONLY)}),
                     reply) == LStatus_OK)
            {
                m_ulHandle = FirstItem64(reply);
                m_uiKind = input ? 1024 : 768;
                m_uiIndex = index;
                m_roShared.m_uiKind = m_uiKind;
                m_roShared.m_uiIndex = m_uiIndex;
                m_roShared.m_ulHandle = m_ulHandle;
            }
            return;
        }
        switch (m_oRandom.Below(6))
        {
        case 0:
        {
            // The release beside the user's requests on the handle.
            std::shared_lock<std::shared_mutex> lock(m_roBoard.HandleLock(m_uiKind, m_uiIndex));
            if (Send(m_roSelf, m_uiKind == 1024 ? "IOC LVideoIn_ReleaseHandle" : "IOC LVideoOut_ReleaseHandle", 1000,
                     {0}, m_poSession, Frame(m_uiKind == 1024 ? 1026 : 771, {Item(m_ulHandle)}), reply) == LStatus_OK)
                m_ulHandle = 0;
            break;
        }
        case 1:
            if (m_oRandom.Chance(30))
                CloseSession();
            break;
        default:
            // One thread uses a handle at a time: the user's. The owner asks
            // the board through the same session.
            Send(m_roSelf, "IOC LVideoIn_GetCount", 0, {0}, m_poSession, Frame(1024, {Item(m_roBoard.m_poDevice)}),
                 reply);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            break;
        }
    }

public:
    // One request on a read handle of the session: a read that must pass
    // (or, beside a release or a close, find the handle or session gone),
    // or a change that must be refused.
    static void Use(SoakThread& self, SRandom& random, IocLSession* session, uint64_t handle, uint32_t kind,
                    bool beside)
    {
        std::vector<uint8_t> reply;
        const SoakAllow gone = beside ? SoakAllow{-2} : SoakAllow{};
        if (kind == 1024)
        {
            switch (random.Below(4))
            {
            case 0:
                Send(self, "IOC LVideoIn_GetCaptureState", 5000, gone.With({0, -15}), session, Frame(1044, {Item(handle)}),
                     reply);
                break;
            case 1:
            {
                const uint32_t timeout = random.TimeOut(20);
                Send(self, "IOC LVideoIn_WaitForEvent", timeout, gone.With({0, -3, -12}), session,
                     Frame(1048, {Item(handle), Item(timeout)}), reply);
                break;
            }
            case 2:
                Send(self, "IOC LVideoIn_StartCapture", 0, gone.With({-9}), session, Frame(1037, {Item(handle)}), reply);
                break;
            default:
                Send(self, "IOC LVideoIn_GetLastFieldCounter", 5000, gone.With(sc_oPassThrough), session,
                     Frame(1046, {Item(handle)}), reply);
                break;
            }
        }
        else
        {
            switch (random.Below(3))
            {
            case 0:
            {
                const uint32_t timeout = random.TimeOut(20);
                Send(self, "IOC LVideoOut_WaitForEvent", timeout, gone.With({0, -3, -12}), session,
                     Frame(828, {Item(handle), Item(timeout)}), reply);
                break;
            }
            case 1:
                // Only the output's worker drives the output: through the
                // session its events and the refusals.
                Send(self, "IOC LVideoOut_WaitForEvent", 0, gone.With({0, -3, -12}), session,
                     Frame(828, {Item(handle), Item<uint32_t>(0)}), reply);
                break;
            default:
                Send(self, "IOC LVideoOut_Disable", 0, gone.With({-9}), session, Frame(780, {Item(handle)}), reply);
                break;
            }
        }
    }

private:
    void CloseSession()
    {
        if (m_poSession == nullptr)
            return;
        m_roShared.m_ulHandle = 0;
        // Handles still open go with the session.
        std::shared_lock<std::shared_mutex> lock;
        if (m_ulHandle != 0)
            lock = std::shared_lock<std::shared_mutex>(m_roBoard.HandleLock(m_uiKind, m_uiIndex));
        m_roSelf.Call("LIoClose", 1000, {0}, [&] { return LIoClose(m_poSession); });
        m_poSession = nullptr;
        m_ulHandle = 0;
    }

    SBoard& m_roBoard;
    SIocShared& m_roShared;
    SoakThread& m_roSelf;
    SRandom m_oRandom;
    IocLSession* m_poSession = nullptr;
    uint64_t m_ulHandle = 0;
    uint32_t m_uiKind = 0;
    uint32_t m_uiIndex = 0;
};

class CIocUser
{
public:
    CIocUser(SBoard& board, SIocShared& shared, unsigned int round)
        : m_roBoard(board), m_roShared(shared), m_roSelf(SoakRegistry::Get().Add(board.m_oName + " IOC user", &board.m_oGate)),
          m_oRandom(ThreadSeed(m_roSelf.GetName(), round))
    {
    }

    void Run()
    {
        while (Running())
        {
            std::shared_lock<std::shared_mutex> publish(m_roShared.m_oPublish);
            IocLSession* session = m_roShared.m_poSession.load();
            const uint64_t handle = m_roShared.m_ulHandle.load();
            const uint32_t kind = m_roShared.m_uiKind.load();
            const uint32_t index = m_roShared.m_uiIndex.load();
            if (session == nullptr || handle == 0)
            {
                publish.unlock();
                std::this_thread::yield();
                continue;
            }
            std::shared_lock<std::shared_mutex> lock(m_roBoard.HandleLock(kind, index));
            CIocOwner::Use(m_roSelf, m_oRandom, session, handle, kind, true);
        }
    }

private:
    SBoard& m_roBoard;
    SIocShared& m_roShared;
    SoakThread& m_roSelf;
    SRandom m_oRandom;
};

// ---------------------------------------------------------------------------
// The world of one board: sources plugged, changed and unplugged (BrisaIn),
// devices that stop answering for a while and single failed steps.

class CWorld
{
public:
    CWorld(SBoard& board, unsigned int round)
        : m_roBoard(board), m_roSelf(SoakRegistry::Get().Add(board.m_oName + " world")),
          m_oRandom(ThreadSeed(m_roSelf.GetName(), round))
    {
    }

    void Run()
    {
        SimKv5Board& board = *m_roBoard.m_poBoard;
        // Every source plugged from the start.
        if (board.GetFpga(0) != nullptr && board.GetFpga(0)->GetReceiver(0) != nullptr)
            for (unsigned int c = 1; c <= SimSourceScript::sc_uiConnectors; ++c)
                Source(SSimSourceEvent::ePlug, c);
        while (Running())
        {
            Pause(200 + m_oRandom.Below(1500));
            if (!Running())
                break;
            switch (m_oRandom.Below(8))
            {
            case 0:
            case 1:
                if (board.GetFpga(0) != nullptr && board.GetFpga(0)->GetReceiver(0) != nullptr)
                {
                    const unsigned int c = 1 + m_oRandom.Below(SimSourceScript::sc_uiConnectors);
                    const uint32_t kind = m_oRandom.Below(10);
                    Source(kind < 6 ? SSimSourceEvent::eChange : kind < 8 ? SSimSourceEvent::eUnplug
                                                                        : SSimSourceEvent::ePlug,
                           c);
                }
                break;
            case 2:
                if (!sg_oOptions.m_bAvoidGatewayFault)
                    FpgaFault();
                break;
            case 3:
                ReceiverFault();
                break;
            case 4:
                if (!sg_oOptions.m_bNoAllocationFaults)
                    sg_oAllocator.FailIn(1 + static_cast<int>(m_oRandom.Below(200)));
                break;
            case 5:
                if (!sg_oOptions.m_bNoResets && m_oRandom.Chance(50))
                    Reset();
                break;
            default:
                break;
            }
        }
        Restore();
    }

private:
    void Pause(uint32_t ms)
    {
        for (uint32_t waited = 0; waited < ms && Running(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void Source(SSimSourceEvent::EKind kind, unsigned int connector)
    {
        static const unsigned int sizes[][3] = {{1920, 1080, 60}, {1280, 720, 60}, {640, 480, 60}};
        SSimSourceEvent event;
        event.m_eKind = kind;
        event.m_uiConnector = connector;
        const unsigned int* size = sizes[m_oRandom.Below(3)];
        if (kind != SSimSourceEvent::eUnplug)
            SimSourceScript::FindTiming(size[0], size[1], size[2], event.m_oTiming);
        std::atomic<uint32_t>& epoch = m_roBoard.m_auiSourceEpoch[(connector - 1) % 8];
        ++epoch;
        SimSourceScript::Apply(*m_roBoard.m_poBoard, event);
        ++epoch;
    }

    // A board FPGA that does not answer for a while, or fails one address
    // (its gateway's enable, a register access).
    void FpgaFault()
    {
        SimKv5Board& board = *m_roBoard.m_poBoard;
        SimKv5BoardFpga* fpga = board.GetFpga(m_oRandom.Below(2));
        if (fpga == nullptr)
            return;
        if (m_oRandom.Chance(50))
        {
            fpga->m_oFpga.NackNextAddresses(1);
            return;
        }
        fpga->m_oFpga.SetAbsent(true);
        Pause(20 + m_oRandom.Below(200));
        fpga->m_oFpga.SetAbsent(false);
    }

    // A receiver behind a board FPGA that does not answer for a while, or
    // refuses one address (the transfer of a detection, a start or a
    // power change that meets it fails).
    void ReceiverFault()
    {
        SimKv5Board& board = *m_roBoard.m_poBoard;
        SimKv5BoardFpga* fpga = board.GetFpga(m_oRandom.Below(2));
        SimAdv7619* receiver = fpga != nullptr ? fpga->GetReceiver(m_oRandom.Below(2)) : nullptr;
        if (receiver == nullptr)
            return;
        SimI2cRegDevice& io = receiver->Map(SimAdv7619::eIo);
        if (m_oRandom.Chance(50))
        {
            io.NackNextAddresses(1);
            return;
        }
        io.SetAbsent(true);
        Pause(20 + m_oRandom.Below(300));
        io.SetAbsent(false);
    }

    // The board initialised again in the middle of the round: the gate holds
    // the board's calls back while it runs. Its inputs' counters start again,
    // so a capture compares none across it (as across a source change).
    void Reset()
    {
        for (std::atomic<uint32_t>& epoch : m_roBoard.m_auiSourceEpoch)
            ++epoch;
        m_roBoard.m_oGate.Close();
        // A device reset that fails is reported and ignored; a failed core
        // initialisation is returned (positive when the chip says so).
        m_roSelf.Call("LBoard_Initialize", 5000, sc_oPassThrough.With({1}),
                      [&] { return LBoard_Initialize(m_roBoard.m_poDevice); });
        m_roBoard.m_oGate.Open();
        ++sg_ulResets;
        for (std::atomic<uint32_t>& epoch : m_roBoard.m_auiSourceEpoch)
            ++epoch;
    }

    void Restore()
    {
        SimKv5Board& board = *m_roBoard.m_poBoard;
        for (size_t f = 0; board.GetFpga(f) != nullptr; ++f)
        {
            board.GetFpga(f)->m_oFpga.SetAbsent(false);
            for (size_t r = 0; board.GetFpga(f)->GetReceiver(r) != nullptr; ++r)
                board.GetFpga(f)->GetReceiver(r)->Map(SimAdv7619::eIo).SetAbsent(false);
        }
        sg_oAllocator.FailIn(0);
    }

    SBoard& m_roBoard;
    SoakThread& m_roSelf;
    SRandom m_oRandom;
};

// Every switch that changes the run, as a replay gives them: the same seed
// and switches repeat each thread's draws, not the threads' interleaving.
std::string ReplaySwitches()
{
    std::string text = "--seed " + std::to_string(sg_oOptions.m_ulSeed) + " --seconds " +
                       std::to_string(sg_oOptions.m_uiSeconds) + " --round-seconds " +
                       std::to_string(sg_oOptions.m_uiRoundSeconds);
    if (sg_oOptions.m_bAvoidGatewayFault)
        text += " --avoid-gateway-fault";
    if (sg_oOptions.m_bAvoidOverlayFault)
        text += " --avoid-overlay-fault";
    if (sg_oOptions.m_bOstrel2)
        text += " --with-ostrel2";
    if (sg_oOptions.m_bNoResets)
        text += " --no-resets";
    if (sg_oOptions.m_bNoAllocationFaults)
        text += " --no-allocation-faults";
    if (sg_oOptions.m_bCarrierDPOut)
        text += " --with-carrier-dp-out";
    return text;
}

std::atomic<uint64_t> sg_ulStartNs{0};
std::atomic<unsigned int> sg_uiRounds{0};

// The run's figures: its calls and the functions they reached.
void PrintSummary()
{
    const double elapsed = static_cast<double>(SoakRegistry::NowNs() - sg_ulStartNs.load()) / 1e9;
    const uint64_t calls = SoakRegistry::Get().TotalCalls();
    const std::map<std::string, SoakTally> tallies = SoakRegistry::Get().Tallies();
    unsigned int reached = 0;
    unsigned int answered = 0;
    for (const auto& entry : tallies)
    {
        ++reached;
        if (entry.second.m_ulAnsweredZeroOrMore != 0)
            ++answered;
    }
    printf("soak: %u rounds, %" PRIu64 " calls in %.1f s: %.0f calls/s; %u functions reached, %u answered 0 or more\n",
           sg_uiRounds.load(), calls, elapsed, static_cast<double>(calls) / elapsed, reached, answered);
    printf("soak: injected %" PRIu64 " board resets, %" PRIu64 " refused allocations; %" PRIu64
           " reads of lent buffers left out (no CPU window); %" PRIu64 " string allocations let through\n",
           sg_ulResets.load(), sg_oAllocator.GetRefused(), sg_ulReadsLeftOut.load(), sg_oAllocator.GetPassedStrings());
    for (const auto& entry : tallies)
        if (entry.second.m_ulAnsweredZeroOrMore == 0)
            printf("  never 0 or more: %s (%" PRIu64 " calls)\n", entry.first.c_str(), entry.second.m_ulCalls);
    fflush(stdout);
}

// An abort (the layer's own, on a string it could not allocate; a
// sanitizer's, after its report) says what it was and how to replay it.
char sg_acAbortText[512];

extern "C" void SoakOnAbort(int)
{
    const ssize_t written = write(2, sg_acAbortText, strlen(sg_acAbortText));
    (void)written;
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

void SayAborts()
{
    snprintf(sg_acAbortText, sizeof(sg_acAbortText),
             "SOAK FAILURE (seed %llu): the process aborted (SIGABRT); replay: %s\n",
             static_cast<unsigned long long>(sg_oOptions.m_ulSeed), ReplaySwitches().c_str());
    struct sigaction action = {};
    action.sa_handler = SoakOnAbort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

// ---------------------------------------------------------------------------
// Watchdog: a call past its bound plus a margin ends the run with the
// stalled call, every soak thread's last calls, the run's figures and every
// thread's stack. The margin is measured on the real clock: it covers the
// waits the layer may add to a call's own bound (two of its 20 s pin and bus
// time-outs one after another, as a detection meets while the world silences
// a receiver), stretched by the build's slowdown on a loaded machine.

#if defined(__SANITIZE_THREAD__)
#define VLN_SOAK_SLOWDOWN 4
#elif defined(__SANITIZE_ADDRESS__)
#define VLN_SOAK_SLOWDOWN 2
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VLN_SOAK_SLOWDOWN 4
#elif __has_feature(address_sanitizer)
#define VLN_SOAK_SLOWDOWN 2
#endif
#endif
#ifndef VLN_SOAK_SLOWDOWN
#define VLN_SOAK_SLOWDOWN 1
#endif

class CWatchdog
{
public:
    static constexpr uint64_t sc_ulLayerWaitsNs = 2 * 20ull * 1000000000ull;
    static constexpr uint64_t sc_ulMarginNs = VLN_SOAK_SLOWDOWN * sc_ulLayerWaitsNs + 20ull * 1000000000ull;

    void Start()
    {
        m_bStop = false;
        m_oThread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_bStop = true;
        m_oThread.join();
    }

private:
    void Run()
    {
        while (!m_bStop)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const uint64_t now = SoakRegistry::NowNs();
            std::string stalled;
            std::string who;
            SoakRegistry::Get().ForEachLive([&](const SoakThread& thread) {
                std::string call;
                if (stalled.empty() && thread.Stalled(now, sc_ulMarginNs, call))
                {
                    stalled = call;
                    who = thread.GetName();
                }
            });
            if (!stalled.empty())
                Bite(who, stalled);
        }
    }

    [[noreturn]] static void Bite(const std::string& who, const std::string& call)
    {
        fprintf(stderr, "SOAK FAILURE (seed %llu): watchdog: thread %s stalled in %s\n",
                static_cast<unsigned long long>(SoakRegistry::Get().GetSeed()), who.c_str(), call.c_str());
        SoakRegistry::Get().ForEachLive([](const SoakThread& thread) {
            fprintf(stderr, "  last calls of %s:\n%s", thread.GetName().c_str(), thread.LastCalls().c_str());
        });
        fprintf(stderr, "  replay: %s\n", ReplaySwitches().c_str());
        fflush(stderr);
        PrintSummary();
        char command[128];
        snprintf(command, sizeof(command),
                 "command -v gdb >/dev/null && gdb -batch -nx -p %d -ex 'thread apply all bt' 1>&2",
                 static_cast<int>(getpid()));
        if (system(command) != 0)
            fprintf(stderr, "  (no gdb: no stacks)\n");
        fflush(stderr);
        _exit(3);
    }

    std::atomic<bool> m_bStop{false};
    std::thread m_oThread;
};

// ---------------------------------------------------------------------------
// A round: boards installed, loaded, initialised, the threads run, every
// object given back, the library unloaded.

void AddBoard(std::vector<std::unique_ptr<SBoard>>& boards, const char* name, const SSimKv5BoardProfile& profile)
{
    std::unique_ptr<SBoard> board(new SBoard);
    board->m_oName = name;
    board->m_poBoard.reset(new SimKv5Board(profile));
    // The polling thread reads the interrupt status without pause.
    board->m_poBoard->m_oRegs.SetAccessLogEnabled(false);
    boards.push_back(std::move(board));
}

bool RunRound(unsigned int round, unsigned int seconds, OsServices& os)
{
    SoakRegistry& registry = SoakRegistry::Get();
    registry.Resume();
    SimPci_Reset();
    std::vector<std::unique_ptr<SBoard>> boards;
    unsigned int slot = 0;
    SSimKv5BoardProfile profile;
    SSimKv5BoardProfile::Named("BrisaIn", profile);
    AddBoard(boards, "BrisaIn", profile.ForSlot(slot++));
    SSimKv5BoardProfile::Named("Carrier", profile);
    AddBoard(boards, "Carrier", profile.ForSlot(slot++));
    {
        SBoard& carrier = *boards.back();
        // A trained link, the CRTC and the display the dummy output drives.
        SimPci_GetFunction(carrier.m_poBoard->GetPciHandle())->SetDword(0x70, (4u << 20) | (2u << 16));
        carrier.m_poCrtc.reset(new SimKv5Crtc(carrier.m_poBoard->m_oRegs, 1));
        carrier.m_poDisplay.reset(
            new SimKv5Display(carrier.m_poBoard->m_oRegs, carrier.m_poBoard->m_oInterrupts, 1));
    }
    // The two further boards (Ostrel2: four audio inputs; CarrierDPOut)
    // come with their switches, which the test command's stage passes.
    if (sg_oOptions.m_bOstrel2)
    {
        SSimKv5BoardProfile::Named("Ostrel2", profile);
        AddBoard(boards, "Ostrel2", profile.ForSlot(slot++));
    }
    if (sg_oOptions.m_bCarrierDPOut)
    {
        SSimKv5BoardProfile::Named("CarrierDPOut", profile);
        AddBoard(boards, "CarrierDPOut", profile.ForSlot(slot++));
    }
    SSimKv5BoardProfile::Named("DefaultPins", profile);
    AddBoard(boards, "DefaultPins", profile.ForSlot(slot++));

    // The load and the boards' initialisation run on virtual time alone
    // (no soak thread calls yet: the clock jumps once the layer's threads
    // and this one wait), the round on paced virtual time, so that the
    // soak's threads meet the boards' waits as on real hardware. Pacing
    // ends only with the unload, when no layer thread is left to wait.
    OsServicesTestClock_BeginVirtualTime();
    SoakThread& main = registry.Add("main");
    main.Call("Aurivox_Load", 0, {0}, [] { return Aurivox_Load(); });
    main.Expect(Aurivox_GetDeviceCount() == boards.size(), "board count",
                std::to_string(Aurivox_GetDeviceCount()) + " boards found of " + std::to_string(boards.size()));
    for (uint32_t b = 0; b < boards.size() && b < Aurivox_GetDeviceCount(); ++b)
    {
        SBoard& board = *boards[b];
        board.m_poDevice = Aurivox_GetDevice(b);
        main.Call("LBoard_Initialize", 0, {0}, [&] { return LBoard_Initialize(board.m_poDevice); });
        LVideoOut_GetCount(board.m_poDevice, &board.m_auiCounts[0]);
        LVideoIn_GetCount(board.m_poDevice, &board.m_auiCounts[1]);
        LAudioIn_GetCount(board.m_poDevice, &board.m_auiCounts[2]);
        LAudioOut_GetCount(board.m_poDevice, &board.m_auiCounts[3]);
        if (round == 0)
            printf("board %s: %u video outputs, %u video inputs, %u audio inputs, %u audio outputs\n",
                   board.m_oName.c_str(), board.m_auiCounts[0], board.m_auiCounts[1], board.m_auiCounts[2],
                   board.m_auiCounts[3]);
    }
    if (registry.Failed())
    {
        OsServicesTestClock_EndVirtualTime();
        return false;
    }

    std::vector<std::unique_ptr<SIocShared>> shared;

    std::vector<std::function<void()>> bodies;
    std::vector<std::shared_ptr<void>> keep;
    for (auto& board : boards)
    {
        if (board->m_poDevice == nullptr)
            continue;
        SBoard& b = *board;
        for (uint32_t i = 0; i < b.m_auiCounts[1]; ++i)
        {
            auto worker = std::make_shared<CVideoInWorker>(b, i, round);
            keep.push_back(worker);
            bodies.push_back([worker] { worker->Run(); });
        }
        for (uint32_t i = 0; i < b.m_auiCounts[2]; ++i)
        {
            auto worker = std::make_shared<CAudioInWorker>(b, i, round);
            keep.push_back(worker);
            bodies.push_back([worker] { worker->Run(); });
        }
        for (uint32_t i = 0; i < b.m_auiCounts[0]; ++i)
        {
            auto worker = std::make_shared<CVideoOutWorker>(b, i, round);
            keep.push_back(worker);
            bodies.push_back([worker] { worker->Run(); });
        }
        for (uint32_t i = 0; i < b.m_auiCounts[3]; ++i)
        {
            const std::string name = b.m_oName + " AudioOut " + std::to_string(i);
            auto worker = std::make_shared<SoakAudioOutWorker>(b.m_poDevice, b.m_oName, &b.m_oGate, i,
                                                               ThreadSeed(name, round));
            keep.push_back(worker);
            bodies.push_back([worker] { worker->Run(); });
        }
        auto boardWorker = std::make_shared<CBoardWorker>(b, "interface", round);
        keep.push_back(boardWorker);
        bodies.push_back([boardWorker] { boardWorker->Run(); });
        shared.emplace_back(new SIocShared);
        auto owner = std::make_shared<CIocOwner>(b, *shared.back(), round);
        auto user = std::make_shared<CIocUser>(b, *shared.back(), round);
        keep.push_back(owner);
        keep.push_back(user);
        bodies.push_back([owner] { owner->Run(); });
        bodies.push_back([user] { user->Run(); });
        auto world = std::make_shared<CWorld>(b, round);
        keep.push_back(world);
        bodies.push_back([world] { world->Run(); });
    }

    OsServicesTestClock_PaceVirtualTime();

    CWatchdog watchdog;
    watchdog.Start();
    std::vector<std::thread> threads;
    for (auto& body : bodies)
        threads.emplace_back(body);
    // The program's own thread waits on the board's clock, so that virtual
    // time moves while the soak's threads call.
    const uint64_t end = SoakRegistry::NowNs() + static_cast<uint64_t>(seconds) * 1000000000ull;
    while (SoakRegistry::NowNs() < end && !registry.Failed())
        os.SleepMilliSeconds(20);
    registry.Stop();
    // Each thread gives back what it holds before it ends; the clock must
    // keep moving for their last waits.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        for (std::thread& thread : threads)
            thread.join();
        joined = true;
    });
    while (!joined)
        os.SleepMilliSeconds(5);
    joiner.join();

    if (round == 0)
        registry.ForEachLive([](const SoakThread& thread) {
            printf("  %s: %" PRIu64 " calls\n", thread.GetName().c_str(), thread.GetCalls());
        });
    main.Call("Aurivox_UnLoad", 0, {1}, [] { return Aurivox_UnLoad(); });
    main.Expect(OsServicesTestClock_GetRunningThreads() == 0, "layer threads",
                std::to_string(OsServicesTestClock_GetRunningThreads()) + " left after the unload");
    watchdog.Stop();
    OsServicesTestClock_EndVirtualTime();
    registry.EndRound();
    keep.clear();
    boards.clear();
    SimPci_Reset();
    return !registry.Failed();
}

bool ParseOptions(int argc, char** argv)
{
    bool seeded = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--seed" && i + 1 < argc)
        {
            sg_oOptions.m_ulSeed = std::strtoull(argv[++i], nullptr, 0);
            seeded = true;
        }
        else if (arg == "--seconds" && i + 1 < argc)
            sg_oOptions.m_uiSeconds = static_cast<unsigned int>(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--round-seconds" && i + 1 < argc)
            sg_oOptions.m_uiRoundSeconds = static_cast<unsigned int>(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--avoid-gateway-fault")
            sg_oOptions.m_bAvoidGatewayFault = true;
        else if (arg == "--avoid-overlay-fault")
            sg_oOptions.m_bAvoidOverlayFault = true;
        else if (arg == "--with-ostrel2")
            sg_oOptions.m_bOstrel2 = true;
        else if (arg == "--no-resets")
            sg_oOptions.m_bNoResets = true;
        else if (arg == "--no-allocation-faults")
            sg_oOptions.m_bNoAllocationFaults = true;
        else if (arg == "--with-carrier-dp-out")
            sg_oOptions.m_bCarrierDPOut = true;
        else if (arg == "--avoid-known-faults")
            sg_oOptions.m_bAvoidGatewayFault = sg_oOptions.m_bAvoidOverlayFault = true;
        else
        {
            fprintf(stderr,
                    "usage: VlnSoak [--seed N] [--seconds S] [--round-seconds R] [--avoid-gateway-fault]\n"
                    "               [--avoid-overlay-fault] [--avoid-known-faults] [--with-ostrel2]\n"
                    "               [--no-resets] [--no-allocation-faults] [--with-carrier-dp-out]\n");
            return false;
        }
    }
    if (!seeded)
        sg_oOptions.m_ulSeed = std::random_device()() ^ (static_cast<uint64_t>(SoakRegistry::NowNs()) << 16);
    if (sg_oOptions.m_uiRoundSeconds == 0)
        sg_oOptions.m_uiRoundSeconds = 1;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (!ParseOptions(argc, argv))
        return 2;
    SoakRegistry::Get().SetSeed(sg_oOptions.m_ulSeed);
    printf("soak seed %llu (replay: %s)\n", static_cast<unsigned long long>(sg_oOptions.m_ulSeed),
           ReplaySwitches().c_str());
    // Installed before the first load, kept to the end.
    CMAllocator::m_poGlobalAllocator = &sg_oAllocator;
    if (!sg_oOptions.m_bNoAllocationFaults && !CSoakAllocator::Probe())
    {
        printf("soak: a string's allocation cannot be told from the others: no refused allocations\n");
        sg_oOptions.m_bNoAllocationFaults = true;
    }
    SayAborts();
    fflush(stdout);

    sg_ulStartNs = SoakRegistry::NowNs();
    unsigned int round = 0;
    {
        // The boards' clock; each round turns its virtual time on and off
        // (the program's thread is the clock's own).
        SimClock clock;
        OsServices os(nullptr);
        unsigned int left = sg_oOptions.m_uiSeconds;
        do
        {
            const unsigned int seconds = std::min(left, sg_oOptions.m_uiRoundSeconds);
            if (!RunRound(round, seconds, os))
                break;
            left -= seconds;
            sg_uiRounds = ++round;
        } while (left != 0);
    }
    PrintSummary();
    if (SoakRegistry::Get().Failed())
    {
        printf("soak FAILED, seed %llu (replay: %s)\n", static_cast<unsigned long long>(sg_oOptions.m_ulSeed),
               ReplaySwitches().c_str());
        return 1;
    }
    printf("soak passed, seed %llu\n", static_cast<unsigned long long>(sg_oOptions.m_ulSeed));
    return 0;
}
