// The FPGA I/O expander over the board-FPGA model: line creation and names,
// line access per mode, interrupt configuration, the service with its rounds
// and polarities, the interrupt watchdog on the test clock, and the HDMI-reset
// lines of the Pell HDMI-input firmware 160.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FpgaTestBoard.h"
#include "SimFpgaExpander.h"
#include "SimIoPin.h"
#include "XDevIoAccess_ExpFpga.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XInterruptAlgo.h"
#include "XInterruptMgr.h"
#include "XServicesCore.h"

namespace XDevIoAccess_ExpFpgaTests
{

// The simulated board and the expander under test are both built with this address, so the
// expander's bus traffic reaches the FPGA model.
constexpr uint8_t sc_ucAddress = 0x64;

// Board kinds passed to Make(). Together with the firmware number they decide whether the expander
// is supported and which type of line it creates.
constexpr uint16_t sc_usPellHdmiIn = 0;
constexpr uint16_t sc_usDaz1Dvo = 2;
constexpr uint16_t sc_usBrisaIn = 3;

// The whole line including its newline. Some tests compare a pass's entire output with it, so a
// change of wording or any extra print in that pass fails them.
const char sc_szStall[] = "kv5: (Error) Fpga Interrupt stall detected on [Fpga0], Force interruption\n";

// Searches again one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// An interrupt algorithm without hardware, just enough to build an XInterruptMgr. Enabling and
// disabling report 1 and do nothing, so what the tests see comes from the pin and the expander.
class NoAlgo : public XInterruptAlgo
{
public:
    int Init() override { return 0; }
    int HandleInterrupt() override { return 0; }
    int EnableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    int DisableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType) override { return 8; }
};

// A bus adaptor over the simulated one that can refuse every session.
class RefusingI2c : public XI2c
{
public:
    // Keeps a reference to the inner adaptor, which must outlive this one. The fixture wraps its
    // own m_oI2c here.
    explicit RefusingI2c(SimI2c& inner) : XI2c("RefusingI2c", inner.GetMaxFreqInHz()), m_roInner(inner) {}

    // The attempt is counted before the refusal, so m_iOpens includes refused sessions while
    // m_iCloses gets nothing for them. Tests that compare the two counters do so only while
    // nothing is refused. A refused call leaves session untouched.
    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override
    {
        ++m_iOpens;
        if (m_bRefuse)
            return LStatus_TIMEOUT;
        return m_roInner.Open(session, frequencyHz, timeoutMs);
    }
    LStatus Close(unsigned int session) override
    {
        ++m_iCloses;
        return m_roInner.Close(session);
    }
    // Write and Read do not look at m_bRefuse: refusing stops new sessions only, and a session
    // already open keeps working.
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override
    {
        return m_roInner.Write(session, deviceAddress, subAddressSize, subAddress, data, count);
    }
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override
    {
        return m_roInner.Read(session, deviceAddress, subAddressSize, subAddress, data, count);
    }

    SimI2c& m_roInner;
    // Atomic, as are the counters, because the test thread sets or reads them while the watchdog
    // thread may be opening a session.
    std::atomic<bool> m_bRefuse{false};
    std::atomic<int> m_iOpens{0};
    std::atomic<int> m_iCloses{0};
};

// The FPGA's interrupt line. In step mode each acquisition waits until the
// test hands it the outcome of the pass: the level the line then reads, or
// eBusy for a line that cannot be acquired. So the watchdog runs pass by pass.
// Both sides wait on OsServices events, so that on virtual time the clock
// moves only through the watchdog's own period wait; each wait gives up after
// sc_iMaxWaits seconds of the clock.
class StepPin : public SimIoPin
{
public:
    // Shares one int with the pin levels, both in the outcome queue and in m_iNextLevel. This
    // works only as long as no level handed to Pass() has the value 0.
    static constexpr int eBusy = 0;
    // Counts waits of at most 1000 ms each. A wait ended early by a trigger uses up one of them as
    // well, so 60 seconds is the upper limit.
    static constexpr int sc_iMaxWaits = 60;

    StepPin(OsServices& os, SimClock& clock) : SimIoPin(os, "FPGA_INT"), m_roOs(os), m_roClock(clock)
    {
        m_roOs.Event_Create(m_poTestSide);
        m_roOs.Event_Create(m_poPinSide);
    }
    // No thread may still wait on the events here. The fixture's destructor sees to that by
    // destroying the expander, and with it the watchdog, before its members go.
    ~StepPin() override
    {
        m_roOs.Event_Destroy(m_poTestSide);
        m_roOs.Event_Destroy(m_poPinSide);
    }

    int AcquireIOPin(unsigned int& session, unsigned int timeoutMs) override
    {
        {
            // The lock covers only the hand-off and is released before the simulated pin is
            // acquired. If stepping stops, or the wait gives up, with no outcome queued, the call
            // goes on as an ordinary acquisition. An outcome that is already queued is used even
            // when stepping has stopped.
            std::unique_lock<std::mutex> lock(m_oLock);
            if (m_bStepping)
            {
                // Raised before the trigger, so that the test side, once woken, finds the watchdog
                // counted as parked.
                ++m_iWaiting;
                m_roOs.Event_Trigger(m_poPinSide);
                WaitFor(lock, m_poTestSide, [this] { return !m_aiOutcomes.empty() || !m_bStepping; });
                --m_iWaiting;
                if (!m_aiOutcomes.empty())
                {
                    const int outcome = m_aiOutcomes.front();
                    m_aiOutcomes.pop_front();
                    // Time and timeout are stored under the same lock that takes the outcome.
                    // Pass() relies on this: when the list has grown, its outcome has been taken.
                    m_aulPassMs.push_back(m_roClock.NowMs());
                    m_auiTimeouts.push_back(timeoutMs);
                    // This wake does not complete Pass() by itself. Pass() also needs the watchdog
                    // to arrive here again for its next pass.
                    m_roOs.Event_Trigger(m_poPinSide);
                    if (outcome == eBusy)
                        return 0;
                    // Only noted here; GetState() reports it once the simulated pin has been
                    // acquired.
                    m_iNextLevel = outcome;
                }
            }
        }
        return SimIoPin::AcquireIOPin(session, timeoutMs);
    }
    // Reads the simulated pin first and then replaces the level by the one the test handed over,
    // if there is one and the read succeeded. A failed read keeps its status and its state value.
    LStatus GetState(unsigned int session, EPinState& state) const override
    {
        LStatus status = SimIoPin::GetState(session, state);
        std::lock_guard<std::mutex> lock(m_oLock);
        if (status >= 0 && m_iNextLevel != eBusy)
            state = static_cast<EPinState>(m_iNextLevel);
        // The handed level holds for one read only and is dropped even if that read failed. Later
        // reads show the simulated level until the next outcome is taken.
        m_iNextLevel = eBusy;
        return status;
    }
    using SimIoPin::GetState;

    // Affects acquisitions that start from now on. It therefore has to come before the Reset(1)
    // that sets the watchdog going, or a first pass could slip through unstepped.
    void StartStepping()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_bStepping = true;
    }
    // The trigger wakes a parked watchdog, which then finishes its pass on the simulated pin. Call
    // this before destroying the expander: its destructor joins the watchdog, which would
    // otherwise sit in AcquireIOPin() until the wait gives up.
    void StopStepping()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_bStepping = false;
        m_roOs.Event_Trigger(m_poTestSide);
    }
    // True once the watchdog waits for its next pass.
    bool WaitParked()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return WaitFor(lock, m_poPinSide, [this] { return m_iWaiting > 0; });
    }
    // One watchdog pass; returns once the watchdog waits in the next pass,
    // so everything of this pass has run.
    bool Pass(int outcome)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        // The empty queue matters: right after an outcome is pushed, the watchdog still counts as
        // waiting although it is about to leave. Without that test the old arrival would be taken
        // for the next one.
        const auto waiting = [this] { return m_iWaiting > 0 && m_aiOutcomes.empty(); };
        if (!WaitFor(lock, m_poPinSide, waiting))
            return false;
        // Remembered before the push, to tell this pass from earlier ones.
        const size_t passes = m_aulPassMs.size();
        m_aiOutcomes.push_back(outcome);
        m_roOs.Event_Trigger(m_poTestSide);
        // Growth of the list shows that the outcome was taken, and waiting() shows that the
        // watchdog came back for the next pass. The service forced by this pass, its callbacks and
        // its prints are then over, so the test may check them without further locking.
        return WaitFor(lock, m_poPinSide, [&] { return m_aulPassMs.size() > passes && waiting(); });
    }
    // Returns a copy, because the watchdog thread may append to the list while the test looks at
    // it.
    std::vector<uint64_t> PassTimes() const
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        return m_aulPassMs;
    }
    std::vector<unsigned int> Timeouts() const
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        return m_auiTimeouts;
    }

private:
    // Waits on the other side's event until done() holds (a trigger given
    // before the wait is kept by the event).
    template <typename F> bool WaitFor(std::unique_lock<std::mutex>& lock, SHEvent* event, F done)
    {
        // The condition is checked before the first wait and after each one, always with the lock
        // held. A leftover trigger therefore costs one extra turn and cannot end the wait wrongly.
        for (int i = 0; !done(); ++i)
        {
            if (i == sc_iMaxWaits)
                return false;
            // The other side needs this lock to change what done() looks at, so holding it across
            // the wait would block both threads.
            lock.unlock();
            m_roOs.Event_Wait(event, 1000);
            lock.lock();
        }
        return true;
    }

    OsServices& m_roOs;
    SimClock& m_roClock;
    // Mutable because const methods lock it too. It guards the stepping state and the recorded
    // passes, which the test and watchdog threads share.
    mutable std::mutex m_oLock;
    SHEvent* m_poTestSide = nullptr; // the test handed an outcome, or stopped stepping
    SHEvent* m_poPinSide = nullptr;  // the watchdog arrived at, or took, an outcome
    bool m_bStepping = false;
    // Number of acquisitions parked in AcquireIOPin(). Above zero means that the watchdog has
    // finished everything of its previous pass.
    int m_iWaiting = 0;
    // Level for the next GetState(); eBusy means that none is set and the simulated level counts.
    // Mutable because the const GetState() uses it up.
    mutable int m_iNextLevel = eBusy;
    std::deque<int> m_aiOutcomes;
    // Clock time at which each outcome was taken, eBusy included. The timeouts below have one
    // entry for each entry here.
    std::vector<uint64_t> m_aulPassMs;
    std::vector<unsigned int> m_auiTimeouts;
};

// A line's dispatch as its callback saw it.
typedef std::pair<const XIoPin*, XIoPin::EPinState> SCall;

// The user pointer must be a vector of SCall. The vector has no lock of its own although a forced
// service calls this on the watchdog thread; the tests read it only after Pass() or Service() has
// returned.
int RecordCall(void* calls, XIoPin& line, const XIoPin::EPinState& state)
{
    static_cast<std::vector<SCall>*>(calls)->push_back({&line, state});
    return 0;
}

// On virtual time: the watchdog's period waits move the clock only when the
// test waits too, and the test hands off to it through the line's events.
class ExpFpgaTest : public testing::Test, protected FpgaTestBoard
{
protected:
    // The queue is attached before any line exists, so events posted by the lines can reach it
    // from the start.
    ExpFpgaTest() : FpgaTestBoard(sc_ucAddress) { m_oEvents.AddEventQueue(&m_oQueue); }
    ~ExpFpgaTest() override
    {
        // Nothing pending: the watchdog's last free passes find the line high.
        m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0);
        // Has to come before the expander's destruction, whose join would otherwise wait for a
        // watchdog parked in the pin.
        m_oPin.StopStepping();
        // The expander was built on the pin, the bus adaptor and *m_poFpga, so it goes before the
        // FPGA does. After this no watchdog thread can reach the fixture's members.
        m_poExpander.reset();
        m_oEvents.RemoveEventQueue(&m_oQueue);
        m_poFpga.reset();
    }

    // The expander, reset, its watchdog parked in its first pass (so that the
    // test clock stands still) unless running.
    XDevIoAccessExpFpga& Make(uint16_t kind = sc_usBrisaIn, unsigned int firmware = 0x010C02, bool running = false)
    {
        // Make() may be called several times in one test. The previous watchdog may still be
        // parked, and the previous expander has to be gone before MakeFpga() replaces the FPGA it
        // was built on.
        m_oPin.StopStepping();
        m_poExpander.reset();
        MakeFpga(kind, firmware, Version(2, 5, 9));
        m_poExpander.reset(new XDevIoAccessExpFpga(m_oServices, *m_poFpga, m_oBusAdaptor, sc_ucAddress, m_oPin, "EXP"));
        EXPECT_EQ(1, m_poExpander->IsValid());
        if (!running)
        {
            // Stepping is on before Reset(1) because the watchdog leaves the line alone until the
            // reset. This way its very first pass parks.
            m_oPin.StartStepping();
            m_poExpander->Reset(1);
            EXPECT_TRUE(m_oPin.WaitParked());
        }
        // Drops the traffic of construction and reset, so that a test finds only its own transfers
        // in the log.
        m_oBus.ClearLog();
        return *m_poExpander;
    }

    // Creates an ordinary line named after its number, such as L45. With listed 0 the service
    // still counts the line's pending bit but neither calls its callback nor posts an event.
    XIoPinExpFpga* Line(unsigned int n, XIoPinExpFpga::EPinMode mode = XIoPinExpFpga::eModeInputOnly, int listed = 1)
    {
        XIoPin* line = m_poExpander->CreateFpgaIoPin(n, "L%d", listed, mode);
        EXPECT_NE(nullptr, line);
        // The cast holds only for firmware with ordinary lines. Pell HDMI-input firmware 160
        // creates another type, so its test calls CreateFpgaIoPin() itself and uses dynamic_cast.
        // A null line is reported above but still returned, hence the ASSERT_NE in the callers.
        return static_cast<XIoPinExpFpga*>(line);
    }

    // Bank reads of the bus log, as their register numbers.
    std::vector<unsigned int> BankReads() const
    {
        std::vector<unsigned int> reads;
        const std::vector<SSimI2cSegment> log = m_oBus.GetLog();
        // A bank read is a two-byte write of the register number, high byte first, followed by an
        // eight-byte read: the bytes 0x00 0x58 give 0x58. Single-byte accesses of the lines are
        // skipped by the length check. Written as i + 1 < size, the condition also holds for an
        // empty log, where size - 1 would wrap around.
        for (size_t i = 0; i + 1 < log.size(); ++i)
            if (!log[i].IsRead() && log[i].m_aucBytes.size() == 2 && log[i + 1].IsRead() &&
                log[i + 1].m_aucBytes.size() == 8)
                reads.push_back(static_cast<unsigned int>(log[i].m_aucBytes[0] << 8 | log[i].m_aucBytes[1]));
        return reads;
    }

    // Empties the queue without waiting and returns the events in the order they come out, as
    // source line and code. A second call therefore shows only events posted since the first.
    std::vector<std::pair<const void*, unsigned int>> Events()
    {
        std::vector<std::pair<const void*, unsigned int>> events;
        const void* source = nullptr;
        unsigned int code = 0;
        while (m_oQueue.WaitForNextEvent(0, source, code) == 0)
            events.push_back({source, code});
        return events;
    }

    // Calls the expander's interrupt callback directly, on the caller's thread, as if the FPGA's
    // line had changed to the given state. The tests expect 1 for a service that ran, 0 for a high
    // line and a negative value when the bus cannot be opened.
    int Service(XIoPin::EPinState state = XIoPin::eStateLow)
    {
        return XDevIoAccessExpFpga::ReceiveFpgaInterrupt(m_poExpander.get(), m_oPin, state);
    }

    // Declared first, so that it exists before the members below are built and is destroyed after
    // them.
    SimClock m_oVirtualTime{SimClock::eVirtualTime};
    XEventNotificationMgr m_oEvents{m_oHmcBoard.os};
    XEventQueue m_oQueue{m_oHmcBoard.os};
    XServicesCore m_oServices{nullptr, &m_oHmcBoard.os, &m_oHmcBoard.hw, nullptr, &m_oEvents, nullptr};
    // The expander gets this adaptor instead of m_oI2c, so the counters follow its sessions and a
    // test can cut it off from the bus.
    RefusingI2c m_oBusAdaptor{m_oI2c};
    // Declared before the model, which receives its address and drives its level.
    StepPin m_oPin{m_oHmcBoard.os, m_oClock};
    SimFpgaExpander m_oModel{m_oFpgaModel, &m_oPin};
    XInterruptMgr m_oManager{m_oHmcBoard.os, new NoAlgo};
    std::unique_ptr<XDevIoAccessExpFpga> m_poExpander;
    // Callbacks get the address of this vector. It is destroyed before m_poExpander's pointer,
    // which is harmless only because the fixture's destructor body has already reset the expander.
    std::vector<SCall> m_aoCalls;
};

TEST_F(ExpFpgaTest, LinesTakeTheirBitAndRegistersAndAnActiveHighPolarity)
{
    Make();
    // The enable bit is set before the line is created, to show that creation leaves it alone.
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0x0000200000000000ull);
    XIoPinExpFpga* line = Line(45, XIoPinExpFpga::eModeConfigurable);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(0x20u, line->GetMask());
    EXPECT_EQ(45u, line->GetLineNumber());
    EXPECT_EQ(1, m_poExpander->GetIoPinCount());
    // Only the polarity bit is written; the enable bit stays as the hardware has it.
    EXPECT_EQ(0x0000200000000000ull, m_oModel.GetBank(SimFpgaExpander::sc_uiPolarity));
    EXPECT_EQ(0x0000200000000000ull, m_oModel.GetBank(SimFpgaExpander::sc_uiEnable));
    XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityActiveLow;
    line->GetInterruptPolarity(polarity);
    EXPECT_EQ(XIoPin::ePolarityActiveHigh, polarity);
    // Byte 5 of each bank.
    unsigned int s = 0;
    ASSERT_EQ(1, line->AcquireIOPin(s, 1000));
    EXPECT_EQ(LStatus_OK, line->SetDirection(s, XIoPin::eDirectionOutput));
    EXPECT_EQ(LStatus_OK, line->SetState(s, XIoPin::eStateHigh));
    EXPECT_EQ(0x20, m_oFpgaModel.Peek(0x45));
    EXPECT_EQ(0x20, m_oFpgaModel.Peek(0x4D));
    EXPECT_EQ(1, line->ReleaseIOPin(s));

    // Lines 0 to 63 only.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, m_poExpander->CreateFpgaIoPin(64, "L", 1, XIoPinExpFpga::eModeInputOnly));
    EXPECT_EQ(1, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
}

TEST_F(ExpFpgaTest, NamesAreSubstitutedNeverFormatted)
{
    Make();
    // The %n cases matter most: a printf-style call would write through a pointer argument that is
    // not there. %u takes the number just as %d does, and the string and the number may come in
    // either order.
    const struct
    {
        const char* m_szPattern;
        unsigned int m_uiLine;
        const char* m_szName;
    } cases[] = {
        {"%s_IN%d", 3, "EXP_IN3"},
        {"Line%u", 12, "Line12"},
        {"plain", 4, "plain"},
        // Only the first string and the first number; everything else stays.
        {"%s%s%d%d", 5, "EXP%s5%d"},
        {"%n%n%s%x%%", 6, "%n%nEXP%x%%"},
        {"%d%s", 63, "63EXP"},
        {"%", 7, "%"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szPattern);
        XIoPin* line = m_poExpander->CreateFpgaIoPin(c.m_uiLine, c.m_szPattern, 0, XIoPinExpFpga::eModeInputOnly);
        ASSERT_NE(nullptr, line);
        EXPECT_STREQ(c.m_szName, line->GetName());
    }
}

TEST_F(ExpFpgaTest, FirmwareWithoutExpander)
{
    // The firmware numbers lie close around the limits: 0x2006A and 0x2006B for one kind, 0x9F and
    // 0xA1 for the other. 0xA0 between them has lines of its own kind and is tested separately.
    // The last kind is supported even with firmware 1.
    const struct
    {
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        bool m_bSupported;
    } cases[] = {
        {sc_usDaz1Dvo, 0x2006A, false}, {sc_usDaz1Dvo, 0x2006B, true},  {sc_usPellHdmiIn, 0x9F, false},
        {sc_usPellHdmiIn, 0xA1, true},  {sc_usBrisaIn, 0x000001, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiFirmware);
        Make(c.m_usKind, c.m_uiFirmware);
        EXPECT_EQ(c.m_bSupported, m_poExpander->IsSupportedVersion());
        XIoPin* line = m_poExpander->CreateFpgaIoPin(9, "L", 1, XIoPinExpFpga::eModeInputOnly);
        EXPECT_EQ(c.m_bSupported, line != nullptr);
        // Starts each case with a pin that has no callback, so that a callback found below was set
        // by SetInterruptMgr().
        m_oPin.SetInterruptCallBack(nullptr, nullptr, 1);
        const int handlers = m_oPin.GetHandlerCount();
        // Without an expander the call still succeeds, but it attaches neither a callback nor a
        // handler.
        EXPECT_EQ(LStatus_OK, m_poExpander->SetInterruptMgr(&m_oManager));
        EXPECT_EQ(c.m_bSupported, m_oPin.GetCallBack() != nullptr);
        EXPECT_EQ(handlers + (c.m_bSupported ? 1 : 0), m_oPin.GetHandlerCount());
    }
}

TEST_F(ExpFpgaTest, SetInterruptMgrAttachesAndDestructionDetaches)
{
    Make();
    EXPECT_EQ(LStatus_OK, m_poExpander->SetInterruptMgr(&m_oManager));
    EXPECT_EQ(1, m_oPin.GetHandlerCount());
    // The user pointer is the expander itself, which ReceiveFpgaInterrupt() gets back as its first
    // argument.
    EXPECT_EQ(m_poExpander.get(), m_oPin.GetCallBackUser());
    int enabled = 0;
    m_oPin.GetInterruptState(enabled);
    EXPECT_EQ(1, enabled);
    // A null manager removes the handler again.
    EXPECT_EQ(LStatus_OK, m_poExpander->SetInterruptMgr(nullptr));
    EXPECT_EQ(0, m_oPin.GetHandlerCount());

    // The watchdog is parked since Make() and must be let go before the destructor joins it.
    m_oPin.StopStepping();
    m_poExpander.reset();
    EXPECT_EQ(nullptr, m_oPin.GetCallBack());
    m_oPin.GetInterruptState(enabled);
    EXPECT_EQ(0, enabled);
    EXPECT_EQ(0, XDevIoAccessExpFpga::ReceiveFpgaInterrupt(nullptr, m_oPin, XIoPin::eStateLow));
}

TEST_F(ExpFpgaTest, LineAccessPerMode)
{
    Make();
    testing::internal::CaptureStdout();
    XIoPinExpFpga* cfg = Line(10, XIoPinExpFpga::eModeConfigurable, 0);
    XIoPinExpFpga* out = Line(11, XIoPinExpFpga::eModeOutputOnly, 0);
    XIoPinExpFpga* in = Line(12, XIoPinExpFpga::eModeInputOnly, 0);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    ASSERT_TRUE(cfg != nullptr && out != nullptr && in != nullptr);
    // Polarity armed for the lines that can interrupt only.
    EXPECT_EQ(0x14, m_oFpgaModel.Peek(0x61));
    m_oModel.SetBank(SimFpgaExpander::sc_uiOutput, 1ull << 11);
    m_oModel.SetInputs(1ull << 10 | 1ull << 12);

    unsigned int sc = 0, so = 0, si = 0;
    ASSERT_EQ(1, cfg->AcquireIOPin(sc, 1000));
    XIoPin::EPinState level = XIoPin::eStateLow;
    XIoPin::EPinDirection direction = XIoPin::eDirectionOutput;
    // Configurable: the direction register decides which bank is read.
    EXPECT_EQ(LStatus_OK, cfg->GetDirection(sc, direction));
    EXPECT_EQ(XIoPin::eDirectionInput, direction);
    EXPECT_EQ(LStatus_OK, cfg->GetState(sc, level));
    EXPECT_EQ(XIoPin::eStateHigh, level); // the input bank
    EXPECT_EQ(LStatus_OK, cfg->SetDirection(sc, XIoPin::eDirectionOutput));
    EXPECT_EQ(0x04, m_oFpgaModel.Peek(0x41));
    EXPECT_EQ(LStatus_OK, cfg->GetState(sc, level));
    EXPECT_EQ(XIoPin::eStateLow, level); // now the output bank
    EXPECT_EQ(LStatus_OK, cfg->SetState(sc, XIoPin::eStateHigh));
    EXPECT_EQ(0x0C, m_oFpgaModel.Peek(0x49)); // line 11's bit kept
    EXPECT_EQ(LStatus_OK, cfg->SetState(sc, XIoPin::eStateLow));
    EXPECT_EQ(0x08, m_oFpgaModel.Peek(0x49));
    EXPECT_EQ(LStatus_OK, cfg->SetDirection(sc, XIoPin::eDirectionInput));
    EXPECT_EQ(0x00, m_oFpgaModel.Peek(0x41));
    EXPECT_EQ(1, cfg->ReleaseIOPin(sc));

    ASSERT_EQ(1, out->AcquireIOPin(so, 1000));
    // From here to the size check the log shows which calls reach the bus. The mode fixes the
    // direction, so reading it or setting the same one again needs no transfer; the two segments
    // are the register number and the byte read by GetState().
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, out->GetState(so, level));
    EXPECT_EQ(XIoPin::eStateHigh, level);
    EXPECT_EQ(LStatus_OK, out->GetDirection(so, direction));
    EXPECT_EQ(XIoPin::eDirectionOutput, direction);
    EXPECT_EQ(LStatus_OK, out->SetDirection(so, XIoPin::eDirectionOutput));
    EXPECT_EQ(2u, m_oBus.GetLog().size()); // only the output-byte read
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, out->SetDirection(so, XIoPin::eDirectionInput));
    EXPECT_EQ(LStatus_FAIL, out->SetState(so, static_cast<XIoPin::EPinState>(3)));
    // No interrupt on an output-only line.
    int enabled = 0;
    EXPECT_EQ(LStatus_FAIL, out->SetInterruptState(1));
    EXPECT_EQ(LStatus_FAIL, out->GetInterruptState(enabled));
    EXPECT_EQ(LStatus_FAIL, out->SetInterruptPolarity(XIoPin::ePolarityActiveLow));
    // Each of the five refused calls asserts once: the wrong direction, the invalid state and the
    // three interrupt calls.
    EXPECT_EQ(5, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    EXPECT_EQ(1, out->ReleaseIOPin(so));

    ASSERT_EQ(1, in->AcquireIOPin(si, 1000));
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, in->GetDirection(si, direction));
    EXPECT_EQ(XIoPin::eDirectionInput, direction);
    EXPECT_EQ(LStatus_OK, in->SetDirection(si, XIoPin::eDirectionInput));
    // The direction of an input-only line is fixed as well, so neither call went to the bus.
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(LStatus_OK, in->GetState(si, level));
    EXPECT_EQ(XIoPin::eStateHigh, level);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, in->SetState(si, XIoPin::eStateHigh));
    EXPECT_EQ(LStatus_FAIL, in->SetDirection(si, XIoPin::eDirectionOutput));
    EXPECT_EQ(2, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    EXPECT_EQ(1, in->ReleaseIOPin(si));
}

TEST_F(ExpFpgaTest, WrongSessionsTouchNothing)
{
    Make();
    XIoPinExpFpga* line = Line(20, XIoPinExpFpga::eModeConfigurable, 0);
    ASSERT_NE(nullptr, line);
    unsigned int s = 0;
    ASSERT_EQ(1, line->AcquireIOPin(s, 1000));
    EXPECT_NE(0u, m_oI2c.GetSessionId()); // the line keeps the bus while acquired
    // The count of bus events has to stay the same over all the refused accesses that follow.
    const unsigned int events = m_oBus.GetEventCount();
    XIoPin::EPinState level = XIoPin::eStateLow;
    XIoPin::EPinDirection direction = XIoPin::eDirectionInput;
    testing::internal::CaptureStdout();
    // Zero and a number one off the real session are both refused while the line is acquired, so a
    // line being in use does not let other sessions in.
    for (unsigned int wrong : {0u, s + 1})
    {
        EXPECT_EQ(LStatus_FAIL, line->GetState(wrong, level));
        EXPECT_EQ(LStatus_FAIL, line->SetState(wrong, XIoPin::eStateHigh));
        EXPECT_EQ(LStatus_FAIL, line->GetDirection(wrong, direction));
        EXPECT_EQ(LStatus_FAIL, line->SetDirection(wrong, XIoPin::eDirectionOutput));
    }
    // Accesses with a wrong session fail quietly, whereas releasing with one asserts.
    EXPECT_EQ(0, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    EXPECT_EQ(events, m_oBus.GetEventCount());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, line->ReleaseIOPin(s + 1));
    EXPECT_EQ(1, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    // The wrong release did not end the real session: this one still succeeds, and only now is the
    // bus given back.
    EXPECT_EQ(1, line->ReleaseIOPin(s));
    EXPECT_EQ(0u, m_oI2c.GetSessionId());

    // A bus that cannot be opened: the line is not acquired.
    m_oBusAdaptor.m_bRefuse = true;
    unsigned int none = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, line->AcquireIOPin(none, 1000));
    EXPECT_EQ(1, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    EXPECT_FALSE(line->IsSessionValid(none));
}

TEST_F(ExpFpgaTest, InterruptConfiguration)
{
    Make();
    XIoPinExpFpga* line = Line(33, XIoPinExpFpga::eModeConfigurable, 0);
    ASSERT_NE(nullptr, line);
    // A baseline, because building the expander and creating the line may already have opened
    // sessions.
    const int opens = m_oBusAdaptor.m_iOpens;
    EXPECT_EQ(LStatus_OK, line->SetInterruptState(1));
    EXPECT_EQ(0x02, m_oFpgaModel.Peek(0x5C));
    int enabled = 0;
    EXPECT_EQ(LStatus_OK, line->GetInterruptState(enabled));
    EXPECT_EQ(1, enabled);
    EXPECT_EQ(LStatus_OK, line->SetInterruptState(0));
    EXPECT_EQ(LStatus_OK, line->GetInterruptState(enabled));
    EXPECT_EQ(0, enabled);
    // Each opens and closes its own session.
    EXPECT_EQ(opens + 4, m_oBusAdaptor.m_iOpens);
    EXPECT_EQ(m_oBusAdaptor.m_iOpens, m_oBusAdaptor.m_iCloses);

    EXPECT_EQ(LStatus_OK, line->SetInterruptPolarity(XIoPin::ePolarityActiveLow));
    EXPECT_EQ(0x00, m_oFpgaModel.Peek(0x64));
    // Both: armed for the other level.
    m_oModel.SetInputLevel(33, true);
    EXPECT_EQ(LStatus_OK, line->SetInterruptPolarity(XIoPin::ePolarityBoth));
    EXPECT_EQ(0x00, m_oFpgaModel.Peek(0x64));
    // A line is pending when its input equals its polarity bit. At a low input the bit has to be 1
    // so that the line stays quiet until it rises; at a high input, as above, it has to be 0.
    m_oModel.SetInputLevel(33, false);
    EXPECT_EQ(LStatus_OK, line->SetInterruptPolarity(XIoPin::ePolarityBoth));
    EXPECT_EQ(0x02, m_oFpgaModel.Peek(0x64));
    // The register holds only the level armed at the moment, yet the line still reports Both.
    XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityActiveLow;
    line->GetInterruptPolarity(polarity);
    EXPECT_EQ(XIoPin::ePolarityBoth, polarity);
    // An unknown polarity changes nothing and fails.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, line->SetInterruptPolarity(static_cast<XIoPin::EPinsInterruptPolarity>(7)));
    EXPECT_EQ(1, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    EXPECT_EQ(0x02, m_oFpgaModel.Peek(0x64));
    line->GetInterruptPolarity(polarity);
    EXPECT_EQ(XIoPin::ePolarityBoth, polarity);

    // A line without interrupt registers.
    XI2cDev device(m_oI2c, sc_ucAddress, 2);
    // The last two register numbers are zero, which marks the enable and polarity registers as
    // absent. The interrupt calls then return LStatus_UNSUPPORTED, unlike the LStatus_FAIL of an
    // output-only line.
    XIoPinExpFpga bare(m_oHmcBoard.os, m_oEvents, device, "BARE", 1, 0x02, 0x40, 0x48, 0x50, 0, 0,
                       XIoPinExpFpga::eModeInputOnly);
    EXPECT_EQ(LStatus_UNSUPPORTED, bare.SetInterruptState(1));
    EXPECT_EQ(LStatus_UNSUPPORTED, bare.GetInterruptState(enabled));
    EXPECT_EQ(LStatus_UNSUPPORTED, bare.SetInterruptPolarity(XIoPin::ePolarityActiveHigh));
}

TEST_F(ExpFpgaTest, ServiceDispatchesEnableAndNotInputXorPolarityOverAllLines)
{
    Make();
    // Indexed by line number, so that the expected calls below can be built from the bits of the
    // pending word.
    std::vector<XIoPinExpFpga*> lines;
    for (unsigned int n = 0; n < 64; ++n)
    {
        lines.push_back(Line(n));
        ASSERT_NE(nullptr, lines.back());
        lines.back()->SetInterruptCallBack(&RecordCall, &m_aoCalls, 0);
    }
    // Every combination of enable, polarity and input, across all bytes.
    const uint64_t enable = 0xF0F0F0F0F0F0F0F0ull ^ 0x8000000000000001ull;
    // The masks repeat from byte to byte except that bits 0 and 63 are flipped in enable and
    // input, which makes the first and the last byte differ from the others.
    const uint64_t polarity = 0xCCCCCCCCCCCCCCCCull;
    const uint64_t input = 0xAAAAAAAAAAAAAAAAull ^ 0x8000000000000001ull;
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, enable);
    m_oModel.SetBank(SimFpgaExpander::sc_uiPolarity, polarity);
    m_oModel.SetInputs(input);
    const uint64_t pending = enable & ~(input ^ polarity);
    ASSERT_NE(0u, pending);
    m_oBus.ClearLog();

    EXPECT_EQ(1, Service());
    // Polarity and enable once, then one input read per round.
    EXPECT_EQ((std::vector<unsigned int>{0x60, 0x58, 0x50, 0x50, 0x50}), BankReads());
    std::vector<SCall> expected;
    // RecordCall() leaves the inputs as they are, so the same lines are pending in each of the
    // three rounds. Within a round they are called in ascending order.
    for (int round = 0; round < 3; ++round)
        for (unsigned int n = 0; n < 64; ++n)
            if ((pending >> n) & 1)
                expected.push_back({lines[n], (input >> n) & 1 ? XIoPin::eStateHigh : XIoPin::eStateLow});
    EXPECT_EQ(expected, m_aoCalls);
}

TEST_F(ExpFpgaTest, ServiceRoundsRunWhilePendingAndPostEvents)
{
    Make();
    XIoPinExpFpga* high = Line(2);
    XIoPinExpFpga* low = Line(40);
    // Has its own polarity and input bit like the others, but is created with listed 0.
    XIoPinExpFpga* unlisted = Line(41, XIoPinExpFpga::eModeInputOnly, 0);
    ASSERT_TRUE(high != nullptr && low != nullptr && unlisted != nullptr);
    EXPECT_EQ(LStatus_OK, low->SetInterruptPolarity(XIoPin::ePolarityActiveLow));
    EXPECT_EQ(LStatus_OK, unlisted->SetInterruptPolarity(XIoPin::ePolarityActiveLow));
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 1ull << 2 | 1ull << 40);
    m_oModel.SetInputs(1ull << 2);
    // The unlisted line gets a validator too, so that the empty queue checked later cannot be put
    // down to a missing one.
    for (const XIoPin* line : {high, low, unlisted})
        m_oQueue.RegisterValidator(new XEventValidator(line, 0xFFFFFFFF));

    // Each callback takes its line away from its active level: the second
    // round finds nothing pending and is the last.
    const XIoPin::PFNInterruptCallBack release = [](void* model, XIoPin& line, const XIoPin::EPinState& state)
    {
        // The user pointer is the model, which lets a lambda without captures serve as a plain
        // function pointer.
        SimFpgaExpander* m = static_cast<SimFpgaExpander*>(model);
        // Sets the opposite of the reported level: a line reported low is driven high, and a line
        // reported high is driven low.
        m->SetInputLevel(static_cast<XIoPinExpFpga&>(line).GetLineNumber(), state == XIoPin::eStateLow);
        return 0;
    };
    high->SetInterruptCallBack(release, &m_oModel, 0);
    low->SetInterruptCallBack(release, &m_oModel, 0);
    m_oBus.ClearLog();
    EXPECT_EQ(1, Service());
    const auto events = Events();
    // One event per line, although the service ran two rounds. The codes differ with the level: 2
    // for the line found high and 1 for the one found low.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(std::make_pair(static_cast<const void*>(high), 2u), events[0]);
    EXPECT_EQ(std::make_pair(static_cast<const void*>(low), 1u), events[1]);
    EXPECT_EQ((std::vector<unsigned int>{0x60, 0x58, 0x50, 0x50}), BankReads());

    // A pending line outside the list keeps the rounds going, up to 3.
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 1ull << 41);
    m_oBus.ClearLog();
    EXPECT_EQ(1, Service());
    EXPECT_EQ((std::vector<unsigned int>{0x60, 0x58, 0x50, 0x50, 0x50}), BankReads());
    EXPECT_TRUE(Events().empty());

    // Nothing pending: one round.
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0);
    m_oBus.ClearLog();
    EXPECT_EQ(1, Service());
    EXPECT_EQ((std::vector<unsigned int>{0x60, 0x58, 0x50}), BankReads());
}

TEST_F(ExpFpgaTest, PolarityBothTogglesThroughTheInterruptLine)
{
    Make();
    XIoPinExpFpga* line = Line(5);
    ASSERT_NE(nullptr, line);
    line->SetInterruptCallBack(&RecordCall, &m_aoCalls, 0);
    EXPECT_EQ(LStatus_OK, line->SetInterruptState(1));
    EXPECT_EQ(LStatus_OK, line->SetInterruptPolarity(XIoPin::ePolarityBoth));
    EXPECT_EQ(0x20, m_oFpgaModel.Peek(0x60)); // low now: pending when it goes high
    // Only with the callback attached does a change of the model's inputs run the service, within
    // the SetInputLevel() call itself.
    ASSERT_EQ(LStatus_OK, m_poExpander->SetInterruptMgr(&m_oManager));
    EXPECT_FALSE(m_oModel.IsInterruptAsserted());

    // The line goes high: the FPGA's output falls, the service runs from the
    // pin's callback and re-arms the line for low; the polarity word is read
    // once, so all 3 rounds report it.
    m_oModel.SetInputLevel(5, true);
    const std::vector<SCall> high(3, SCall{line, XIoPin::eStateHigh});
    EXPECT_EQ(high, m_aoCalls);
    EXPECT_EQ(0x00, m_oFpgaModel.Peek(0x60));
    EXPECT_FALSE(m_oModel.IsInterruptAsserted());
    EXPECT_EQ(XIoPin::eStateHigh, m_oPin.GetInputLevel());

    // The way back is the mirror image: the line was re-armed for low, so falling makes it
    // pending, and the service arms it for high again.
    m_aoCalls.clear();
    m_oModel.SetInputLevel(5, false);
    const std::vector<SCall> low(3, SCall{line, XIoPin::eStateLow});
    EXPECT_EQ(low, m_aoCalls);
    EXPECT_EQ(0x20, m_oFpgaModel.Peek(0x60));
    EXPECT_FALSE(m_oModel.IsInterruptAsserted());
}

TEST_F(ExpFpgaTest, ServiceOfAHighLineReadsNothing)
{
    Make();
    Line(1);
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0x2);
    m_oModel.SetInputs(0x2);
    const int opens = m_oBusAdaptor.m_iOpens;
    const unsigned int events = m_oBus.GetEventCount();
    EXPECT_EQ(0, Service(XIoPin::eStateHigh));
    // The session is opened before the state is looked at, which is why it is counted although
    // nothing is transferred.
    EXPECT_EQ(opens + 1, m_oBusAdaptor.m_iOpens);
    EXPECT_EQ(m_oBusAdaptor.m_iOpens, m_oBusAdaptor.m_iCloses);
    EXPECT_EQ(events, m_oBus.GetEventCount());
}

TEST_F(ExpFpgaTest, WatchDogIdleUntilResetThenChecksEverySecond)
{
    Make(sc_usBrisaIn, 0x010C02, true);
    // Not reset: the watchdog sleeps without reading the line.
    const uint64_t start = m_oClock.NowMs();
    m_oHmcBoard.os.SleepMilliSeconds(5000);
    ASSERT_GE(m_oClock.NowMs(), start + 5000);
    EXPECT_EQ(0, m_oPin.GetAccessCount());

    // Stepping starts before the reset, so that the first pass the watchdog ever makes is already
    // under the test's control.
    m_oPin.StartStepping();
    EXPECT_EQ(LStatus_OK, m_poExpander->Reset(1));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));
    // Each low pass adds one to the count, and a single high pass sets it back to zero.
    EXPECT_EQ(4u, m_poExpander->GetStallCount());
    ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateHigh));
    EXPECT_EQ(0u, m_poExpander->GetStallCount());
    // The times are taken when the outcome is handed out. On virtual time, consecutive passes lie
    // exactly one period apart, the high one included.
    const std::vector<uint64_t> times = m_oPin.PassTimes();
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(1000u, times[i] - times[i - 1]);
    // Reset clears the count.
    ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));
    EXPECT_EQ(LStatus_OK, m_poExpander->Reset(0));
    EXPECT_EQ(0u, m_poExpander->GetStallCount());
}

TEST_F(ExpFpgaTest, StallOnTheEleventhLowPassForcesAService)
{
    Make();
    XIoPinExpFpga* line = Line(7);
    ASSERT_NE(nullptr, line);
    line->SetInterruptCallBack(&RecordCall, &m_aoCalls, 0);
    // Pending and asserted, but nothing services it (no interrupt manager attached).
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0x80);
    m_oModel.SetInputs(0x80);
    testing::internal::CaptureStdout();
    // The second turn shows that the forced service started the count over: it again takes ten
    // quiet passes before the eleventh reports.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // Ten low passes bring the count to 10, which is not yet a stall; the limit has to be
        // exceeded.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));
        EXPECT_EQ(0, Count(testing::internal::GetCapturedStdout(), "stall"));
        EXPECT_TRUE(m_aoCalls.empty());
        // Only one stdout capture can be active, so the quiet passes are checked and a new capture
        // begun just before the pass that has to print.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));
        EXPECT_EQ(sc_szStall, testing::internal::GetCapturedStdout());
        // The callback leaves the input high, so the forced service runs its full three rounds for
        // the one pending line.
        EXPECT_EQ(std::vector<SCall>(3, SCall{line, XIoPin::eStateHigh}), m_aoCalls);
        EXPECT_EQ(0u, m_poExpander->GetStallCount());
        m_aoCalls.clear();
        testing::internal::CaptureStdout();
    }
    // Ends the capture that the last turn of the loop left open.
    testing::internal::GetCapturedStdout();
}

TEST_F(ExpFpgaTest, DeadBusFailsTheServiceAndKeepsTheStallCount)
{
    Make();
    XIoPinExpFpga* line = Line(7);
    ASSERT_NE(nullptr, line);
    line->SetInterruptCallBack(&RecordCall, &m_aoCalls, 0);
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0x80);
    m_oModel.SetInputs(0x80);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));

    // The watchdog is parked, so the refusal first meets the direct service call below. That call
    // fails without clearing the count of 3.
    m_oBusAdaptor.m_bRefuse = true;
    testing::internal::CaptureStdout();
    EXPECT_GT(0, Service());
    EXPECT_EQ(1, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    EXPECT_TRUE(m_aoCalls.empty());
    EXPECT_EQ(3u, m_poExpander->GetStallCount());

    // The watchdog keeps reporting it on every pass once the limit is passed.
    testing::internal::CaptureStdout();
    // The count goes from 4 to 13. The passes that reach 11, 12 and 13 are above the limit and
    // report, which makes three messages; their forced services fail and leave the count alone.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(3, Count(out, sc_szStall));
    EXPECT_EQ(13u, m_poExpander->GetStallCount());

    // A readable bus again: the service runs and the count starts over.
    m_oBusAdaptor.m_bRefuse = false;
    EXPECT_EQ(1, Service());
    EXPECT_EQ(0u, m_poExpander->GetStallCount());
    // One pending line over three rounds.
    EXPECT_EQ(3u, m_aoCalls.size());
}

TEST_F(ExpFpgaTest, WatchDogWithoutTheLineForcesAServiceThatDoesNothing)
{
    Make();
    Line(7);
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0x80);
    m_oModel.SetInputs(0x80);
    // A dead bus keeps the count above the limit.
    m_oBusAdaptor.m_bRefuse = true;
    testing::internal::CaptureStdout();
    // The eleventh pass reports, but its service cannot open the bus, so the count stays at 11 for
    // the busy pass that follows.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));
    EXPECT_EQ(1, Count(testing::internal::GetCapturedStdout(), sc_szStall));
    m_oBusAdaptor.m_bRefuse = false;

    // The line cannot be acquired: the forced service gets state 2, opens and
    // closes its session and reads nothing; the count stays.
    m_oBus.ClearLog();
    const int opens = m_oBusAdaptor.m_iOpens;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_oPin.Pass(StepPin::eBusy));
    // With the count already above the limit, a pass that could not read the line still reports
    // the stall.
    EXPECT_EQ(sc_szStall, testing::internal::GetCapturedStdout());
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(opens + 1, m_oBusAdaptor.m_iOpens);
    // The busy pass neither adds to the count nor clears it, as no level was read and the service
    // did not run its rounds.
    EXPECT_EQ(11u, m_poExpander->GetStallCount());
    // Holds for the low passes and the busy one alike: the watchdog waits at most 200 ms for the
    // line.
    for (unsigned int timeout : m_oPin.Timeouts())
        EXPECT_EQ(200u, timeout);
}

TEST_F(ExpFpgaTest, WatchDogWaitsForAServiceRunningElsewhere)
{
    Make();
    XIoPinExpFpga* line = Line(7);
    ASSERT_NE(nullptr, line);
    m_oModel.SetBank(SimFpgaExpander::sc_uiEnable, 0x80);
    m_oModel.SetInputs(0x80);
    // Leaves the count at 10, so that one more low pass would be enough to force a service.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_oPin.Pass(XIoPin::eStateLow));

    // A service on another thread holds its first dispatch.
    struct SHold
    {
        // Guards the fields below, which are touched by the service thread, the test thread and
        // possibly the watchdog.
        std::mutex m_oLock;
        std::condition_variable m_oChanged;
        bool m_bInside = false;
        bool m_bRelease = false;
        int m_iActive = 0;
        int m_iMaxActive = 0;
    } hold;
    line->SetInterruptCallBack(
        [](void* data, XIoPin&, const XIoPin::EPinState&)
        {
            SHold* h = static_cast<SHold*>(data);
            std::unique_lock<std::mutex> lock(h->m_oLock);
            // Records how many callbacks were inside at the same time. The wait below gives up the
            // lock, so a second service running alongside would get in here and raise the maximum
            // to 2.
            h->m_iMaxActive = std::max(h->m_iMaxActive, ++h->m_iActive);
            // Only the first dispatch is held. The later rounds of the same service, and any later
            // service, run straight through.
            const bool first = !h->m_bInside;
            h->m_bInside = true;
            h->m_oChanged.notify_all();
            if (first)
                h->m_oChanged.wait_for(lock, std::chrono::seconds(20), [h] { return h->m_bRelease; });
            --h->m_iActive;
            return 0;
        },
        &hold, 0);
    std::thread service([this] { Service(); });
    {
        std::unique_lock<std::mutex> lock(hold.m_oLock);
        ASSERT_TRUE(hold.m_oChanged.wait_for(lock, std::chrono::seconds(20), [&] { return hold.m_bInside; }));
    }
    // The 11th low pass cannot count nor force its service meanwhile.
    std::atomic<bool> passed{false};
    // Runs on its own thread because Pass() returns only when the watchdog parks again, which
    // cannot happen while the service is held.
    std::thread watchdogPass([&] { passed = m_oPin.Pass(XIoPin::eStateLow); });
    // Real time, not the test clock: it gives the watchdog thread a chance to go ahead wrongly
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(passed.load());
    {
        std::lock_guard<std::mutex> lock(hold.m_oLock);
        hold.m_bRelease = true;
        hold.m_oChanged.notify_all();
    }
    // Joined first, so that the held service has ended and cleared the count before the watchdog's
    // pass is waited for.
    service.join();
    // The watchdog's period wait ends once the test waits on the clock too.
    for (int ms = 0; ms < 60000 && !passed.load(); ++ms)
        m_oHmcBoard.os.SleepMilliSeconds(1);
    watchdogPass.join();
    EXPECT_TRUE(passed.load());
    EXPECT_EQ(1, hold.m_iMaxActive);
    // The service took the count from 10 to 0, and the pass that had waited then counted its own
    // low level. Had the pass counted first, it would have reached 11 and forced a service.
    EXPECT_EQ(1u, m_poExpander->GetStallCount());
}

TEST_F(ExpFpgaTest, DestructionStopsAndJoinsTheWatchDog)
{
    Make();
    // The watchdog now runs freely on the simulated pin instead of being handed its passes.
    m_oPin.StopStepping();
    EXPECT_EQ(LStatus_OK, m_poExpander->Reset(1));
    // Each sleep lets the virtual clock move on. The limit of 60000 turns ends the test if the
    // watchdog never comes to its third access.
    for (int ms = 0; ms < 60000 && m_oPin.GetAccessCount() < 3; ++ms)
        m_oHmcBoard.os.SleepMilliSeconds(1);
    ASSERT_GE(m_oPin.GetAccessCount(), 3);
    m_poExpander.reset();
    const int accesses = m_oPin.GetAccessCount();
    const uint64_t now = m_oClock.NowMs();
    // Again real time: a watchdog thread still alive would use it to read the line or move the
    // clock, and the two checks below would show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(accesses, m_oPin.GetAccessCount());
    EXPECT_EQ(now, m_oClock.NowMs());
}

TEST_F(ExpFpgaTest, DestructionEndsTheWatchDogsPeriodAtOnce)
{
    // Idle (not reset), the watchdog waits out its 1000 ms period in a loop.
    Make(sc_usBrisaIn, 0x010C02, true);
    m_oHmcBoard.os.SleepMilliSeconds(1); // it now waits in a period
    // The clock is inside a watchdog period here, so a join that waited for the period's end would
    // show up as a later time.
    const uint64_t before = m_oClock.NowMs();
    m_poExpander.reset();
    // Woken by the destructor: the join did not wait for the period's end.
    EXPECT_EQ(before, m_oClock.NowMs());
}

TEST_F(ExpFpgaTest, PellHdmiInFirmware160HasHdmiResetLines)
{
    Make(sc_usPellHdmiIn, 0xA0);
    for (unsigned int n : {0u, 3u, 8u, 63u})
        EXPECT_EQ(nullptr, m_poExpander->CreateFpgaIoPin(n, "R%d", 1, XIoPinExpFpga::eModeConfigurable));
    std::vector<XIoPinPellHdmiIn00160_HdmiReset*> resets;
    for (unsigned int n = 4; n <= 7; ++n)
    {
        // Input-only is asked for, yet the pin can be written and reports output further down: the
        // mode has no effect on these lines.
        XIoPin* pin = m_poExpander->CreateFpgaIoPin(n, "%s_HDMI_RST%d", 1, XIoPinExpFpga::eModeInputOnly);
        resets.push_back(dynamic_cast<XIoPinPellHdmiIn00160_HdmiReset*>(pin));
        ASSERT_NE(nullptr, resets.back());
        EXPECT_EQ(1u << (n - 4), resets.back()->GetMask());
    }
    EXPECT_STREQ("EXP_HDMI_RST6", resets[2]->GetName());
    EXPECT_EQ(4, m_poExpander->GetIoPinCount());
    // No polarity written: the expander banks do not exist here.
    EXPECT_EQ(0u, m_oModel.GetBank(SimFpgaExpander::sc_uiPolarity));

    XIoPinPellHdmiIn00160_HdmiReset& reset = *resets[2];
    unsigned int s = 0;
    ASSERT_EQ(1, reset.AcquireIOPin(s, 1000));
    // Bits 0 and 7 are set beforehand to show that a write changes only the line's own bit: 0x81
    // becomes 0x85 and then 0x81 again.
    m_oFpgaModel.Poke(0x1024, 0x81);
    EXPECT_EQ(LStatus_OK, reset.SetState(s, XIoPin::eStateHigh));
    EXPECT_EQ(0x85, m_oFpgaModel.Peek(0x1024));
    XIoPin::EPinState level = XIoPin::eStateLow;
    EXPECT_EQ(LStatus_OK, reset.GetState(s, level));
    EXPECT_EQ(XIoPin::eStateHigh, level);
    EXPECT_EQ(LStatus_OK, reset.SetState(s, XIoPin::eStateLow));
    EXPECT_EQ(0x81, m_oFpgaModel.Peek(0x1024));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, reset.SetState(s, static_cast<XIoPin::EPinState>(0)));
    EXPECT_EQ(1, Count(testing::internal::GetCapturedStdout(), "Assertion failed"));
    EXPECT_EQ(0x81, m_oFpgaModel.Peek(0x1024));
    EXPECT_EQ(LStatus_FAIL, reset.GetState(s + 1, level));
    EXPECT_EQ(LStatus_UNSUPPORTED, reset.SetDirection(s, XIoPin::eDirectionOutput));
    XIoPin::EPinDirection direction = XIoPin::eDirectionInput;
    // The direction is fixed, so it is answered even for session 0, while GetState() just above
    // refuses a wrong session.
    EXPECT_EQ(LStatus_OK, reset.GetDirection(0, direction));
    EXPECT_EQ(XIoPin::eDirectionOutput, direction);
    EXPECT_EQ(1, reset.ReleaseIOPin(s));
    EXPECT_EQ(0u, m_oI2c.GetSessionId());

    // Firmware 161: ordinary lines.
    Make(sc_usPellHdmiIn, 0xA1);
    XIoPin* line = m_poExpander->CreateFpgaIoPin(0, "L", 1, XIoPinExpFpga::eModeInputOnly);
    EXPECT_NE(nullptr, dynamic_cast<XIoPinExpFpga*>(line));
}


} // namespace XDevIoAccess_ExpFpgaTests
