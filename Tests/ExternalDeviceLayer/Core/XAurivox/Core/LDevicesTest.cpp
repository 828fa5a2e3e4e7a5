// Library load over simulated PCI layouts: which functions become boards and
// what their resource records hold, the failures that record nothing, the
// DefaultPins board through the whole interface, and repeated load cycles.
#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <thread>

#include "AurivoxBoardFixture.h"
#include "AurivoxDevice.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LBoard.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
#include "SimHwAccess.h"
#include "SimIoPin.h"
#include "VlnVxd.h"
#include "XBoard.h"
#include "XContext.h"
#include "XDevEepromKv5.h"
#include "XI2cStdHw_Kv5.h"
#include "XInterruptHandler.h"
#include "XInterruptMgr_callback.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
// Keys of simulated functions carry the bus number from bit 8 upwards, so these are the first
// function on bus 1 and on bus 2.
const uint64_t sc_ulChipOnBus1 = 0x100;
const uint64_t sc_ulChipOnBus2 = 0x200;

// A bridge leads to the buses from secondary to subordinate, both included: Bridge(1, 2) covers a
// chip on bus 1 or bus 2.
SimPciFunction Bridge(uint8_t secondary, uint8_t subordinate)
{
    SimPciFunction bridge(0x8086, 0x1901);
    bridge.SetBridge(0, secondary, subordinate);
    return bridge;
}

// Adds nothing to the base fixture; it gives this suite its own name and lets the rows below take
// the fixture as a parameter.
struct LDevicesTest : AurivoxBoardFixture
{
};

TEST_F(LDevicesTest, PciLayouts)
{
    struct SRow
    {
        const char* m_szName;
        // Lays out the simulated bus for one row. It runs after the reset and before the load,
        // since the load scans what it finds at that moment.
        std::function<void(LDevicesTest&)> m_oBuild;
        uint32_t m_uiCount;
        // Key of the bridge the board is expected to be recorded under.
        uint64_t m_ulParent;
        uint64_t m_ulRegisters;
        uint64_t m_ulAperture;
        uint8_t m_ucRevision;
    };
    const SRow rows[] = {
        {"bridge and chip",
         [](LDevicesTest& t)
         {
             // The chip's function exists only after AddBoard, so its registers can be patched
             // only from then on.
             SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
             profile.m_ucRevision = 1;
             t.AddBoard(profile);
             // Flag bits below the boundaries are cleared.
             SimPci_GetFunction(sc_ulChipOnBus1)->SetDword(0x10, 0xC0ABC008);
             // The register address loses its low bits and is recorded as 0xF0000000. The
             // aperture's 0xC0ABC008 is cut back to 0xC0000000, a multiple of its 0x10000000
             // bytes.
             SimPci_GetFunction(sc_ulChipOnBus1)->SetDword(0x14, 0xF0000008);
         },
         1, 0x08, 0xF0000000ull, 0xC0000000ull, 1},
        {"64-bit BAR0",
         [](LDevicesTest& t)
         {
             SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
             profile.m_b64BitBar0 = true;
             // Both addresses lie above 4 GB, so each is right only if the upper half of its
             // register pair is read as well.
             profile.m_ulApertureAddress = 0x1C0000000ull;
             profile.m_ulRegisterAddress = 0x2F0000000ull;
             t.AddBoard(profile);
         },
         1, 0x08, 0x2F0000000ull, 0x1C0000000ull, 1},
        {"device id 0x0560",
         [](LDevicesTest& t)
         {
             SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
             profile.m_usDeviceId = 0x0560;
             t.AddBoard(profile);
         },
         0, 0, 0, 0, 0},
        {"CardBus header is a function",
         [](LDevicesTest& t)
         {
             t.AddBoard(SSimKv5BoardProfile::DefaultPins());
             SimPci_GetFunction(sc_ulChipOnBus1)->SetHeaderType(2);
         },
         1, 0x08, 0xF0000000ull, 0xC0000000ull, 1},
        {"a bridge is never a board",
         [](LDevicesTest& t)
         {
             t.AddBoard(SSimKv5BoardProfile::DefaultPins());
             SimPci_GetFunction(sc_ulChipOnBus1)->SetHeaderType(1);
         },
         0, 0, 0, 0, 0},
        {"nested bridges: the last wins",
         [](LDevicesTest& t)
         {
             // The chip goes on bus 2 without a bridge of its own, since the row adds two by hand.
             // Both revisions are set to 7 so that the configuration space and the chip's
             // registers agree.
             SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
             profile.m_ucBus = 2;
             profile.m_bBridge = false;
             profile.m_ucRevision = 7;
             profile.m_ucUniqueRevision = 7;
             t.AddBoard(profile);
             SimPci_AddFunction(0x08, Bridge(1, 2));  // bus 0, listed first
             // The first bridge also covers bus 2, so both match the chip. The expected parent is
             // 0x100, the one found later and closest to the chip.
             SimPci_AddFunction(0x100, Bridge(2, 2)); // bus 1, below it
         },
         1, 0x100, 0xF0000000ull, 0xC0000000ull, 7},
        {"no chip", [](LDevicesTest&) { SimPci_AddFunction(0x08, Bridge(1, 1)); }, 0, 0, 0, 0, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Removes the functions of the previous row, which would otherwise be scanned again.
        SimPci_Reset();
        row.m_oBuild(*this);
        ASSERT_EQ(LStatus_OK, Load());
        ASSERT_EQ(row.m_uiCount, Aurivox_GetDeviceCount());
        EXPECT_EQ(nullptr, Aurivox_GetDevice(0xFFFFFFFF));
        // The count itself is the first index out of range; for the rows without a board that is
        // index 0.
        EXPECT_EQ(nullptr, Aurivox_GetDevice(row.m_uiCount));
        if (row.m_uiCount == 1)
        {
            const SLDeviceData* board = LDevice_GetDeviceData(0);
            ASSERT_NE(nullptr, board);
            EXPECT_EQ(board->poDevice, Aurivox_GetDevice(0));
            EXPECT_EQ(LStatus_OK, board->eStatus);
            const tagPciResourceInfo& info = board->oResources;
            EXPECT_EQ(row.m_ulParent, info.ulBridgeUserData);
            EXPECT_EQ(row.m_ulRegisters, info.ulRegistersAddress);
            EXPECT_EQ(0x10000u, info.uiRegistersSize);
            EXPECT_EQ(row.m_ulAperture, info.ulApertureAddress);
            EXPECT_EQ(0x10000000u, info.uiApertureSize);
            EXPECT_EQ(0x10000000u, info.uiMaxApertureSize);
            EXPECT_EQ(row.m_ucRevision, info.ucRevision);
            EXPECT_EQ(0u, info.uiChipIndex);
            EXPECT_EQ(0u, info.uiDevice);
            EXPECT_EQ(0u, info.uiFunction);
            // Memory decoding on, bits 0-1 of dword 0xE0 cleared.
            SimPciFunction* chip = SimPci_GetFunction(info.ulUserData);
            EXPECT_EQ(2u, chip->GetDword(0x04) & 2u);
            EXPECT_EQ(0u, chip->GetDword(0xE0) & 3u);
        }
        EXPECT_EQ(1, UnLoad());
        EXPECT_EQ(0u, SimPci_GetMappingCount());
        EXPECT_EQ(0u, Aurivox_GetDeviceCount());
        // The simulated boards go only after the unload, because the unload still works on their
        // registers and mappings.
        m_apoBoards.clear();
    }
}

TEST_F(LDevicesTest, ApertureSizeFollowsTheStrap)
{
    // Each step of the strap code doubles the aperture, from 32 MB at code 0 to 256 MB at code 3.
    const uint32_t sizes[4] = {0x2000000, 0x4000000, 0x8000000, 0x10000000};
    for (uint32_t code = 0; code < 4; ++code)
    {
        SCOPED_TRACE(code);
        SimPci_Reset();
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        profile.m_uiStrapCode = code;
        AddBoard(profile);
        ASSERT_EQ(LStatus_OK, Load(true));
        ASSERT_EQ(1u, Aurivox_GetDeviceCount());
        EXPECT_EQ(sizes[code], LDevice_GetDeviceData(0)->oResources.uiApertureSize);
        UnLoad();
        m_apoBoards.clear();
    }
}

TEST_F(LDevicesTest, ZeroApertureBarRecordsNothingAndUnmapsOnce)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins());
    // The aperture's base address is cleared after the board was added, so the register window
    // still maps and the load fails one step later.
    SimPci_GetFunction(sc_ulChipOnBus1)->SetDword(0x10, 0);
    testing::internal::CaptureStdout();
    // A chip that cannot be used does not fail the load; it is only missing from the device count.
    EXPECT_EQ(LStatus_OK, Load());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Kv5 has an incorrect config space. Cannot access memory.\n"));
    EXPECT_THAT(out, HasSubstr("The device was probably reset by the system processor.\n"));
    EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    EXPECT_EQ(0u, SimPci_GetMappingCount());
    EXPECT_EQ(1, SimPci_GetUnmapCount());
    EXPECT_EQ(1, UnLoad());
    // Still one: the failed scan released its mapping itself, and the unload must not release it a
    // second time.
    EXPECT_EQ(1, SimPci_GetUnmapCount());
}

TEST_F(LDevicesTest, NullRegisterMappingRecordsNothing)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins());
    // With no memory behind the register address the mapping comes back null. There is nothing to
    // release, so the unmap count stays at 0, and nothing is printed.
    SimPci_RemoveMemoryRange(0xF0000000ull);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OK, Load());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    EXPECT_EQ(0, SimPci_GetUnmapCount());
    EXPECT_EQ(1, UnLoad());
}

TEST_F(LDevicesTest, RegisterRevisionWins)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    // The configuration space keeps reporting 1, so the two sources disagree and the one from the
    // registers must reach the board's information.
    profile.m_ucUniqueRevision = 2;
    AddBoard(profile);
    // The message level is shared by the whole process. It is raised just for this load, to let
    // the revision message through, and lowered again before the checks.
    OsServices::SetMsgLevel(1, 1, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OK, Load(true));
    const std::string out = testing::internal::GetCapturedStdout();
    OsServices::SetMsgLevel(1, 1, 0);
    EXPECT_THAT(out, HasSubstr("Internal Chip revision is 2, but the configspace reports 1"));
    ASSERT_EQ(1u, Aurivox_GetDeviceCount());
    tagLBoard_Info info{};
    // The record tells the callee its own size, so this has to be set before the call.
    info.uiSize = 344;
    ASSERT_EQ(LStatus_OK, LDevice_GetXContext(Aurivox_GetDevice(0))->m_poBoard->GetBoardInfo(info));
    EXPECT_EQ(2u, info.uiAsicRev);
}

TEST_F(LDevicesTest, SecondLoadIsRefusedAndScansNothing)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins());
    ASSERT_EQ(LStatus_OK, Load(true));
    // Empties the log after the first load, so anything found in it below comes from the refused
    // second one.
    SimPci_ClearAccessLog();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, Aurivox_Load());
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Assertion failed"));
    EXPECT_TRUE(SimPci_GetAccessLog().empty());
    // The refusal leaves the first load intact, and one unload is enough to end it.
    EXPECT_EQ(1u, Aurivox_GetDeviceCount());
    EXPECT_EQ(1, UnLoad());
    EXPECT_EQ(0u, SimPci_GetMappingCount());
}

TEST_F(LDevicesTest, NotLoaded)
{
    EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    EXPECT_EQ(nullptr, Aurivox_GetDevice(0));
    EXPECT_EQ(0x7FFFFFFF, Aurivox_GetDeviceState(nullptr));
    EXPECT_EQ(LStatus_UNSUPPORTED, Aurivox_SetOption());
    EXPECT_EQ(LStatus_UNSUPPORTED, Aurivox_GetOption());
    EXPECT_EQ(LStatus_UNSUPPORTED, LDevice_OnInterrupt(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDevice_Destroy(nullptr));
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, UnLoad()); // the bundle clean-up reports its missing table
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Assertion failed"));
}

TEST_F(LDevicesTest, LiteLoadBuildsOnlyTheCore)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins());
    ASSERT_EQ(LStatus_OK, Load(true));
    ASSERT_EQ(1u, Aurivox_GetDeviceCount());
    EXPECT_EQ(LStatus_OK, LDevice_GetDeviceData(0)->eStatus);
    XContext* context = LDevice_GetXContext(Aurivox_GetDevice(0));
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(nullptr, context->m_poInterruptMgr);
    EXPECT_EQ(nullptr, context->m_poBufferMgr);
    EXPECT_EQ(nullptr, context->m_poCounterMgr);
    // The same answer as for a null device in the test above, here with a device that exists.
    EXPECT_EQ(LStatus_UNSUPPORTED, LDevice_OnInterrupt(Aurivox_GetDevice(0)));
}

// Runs on the manager's polling thread, while the test reads the counter from its own. The
// handler's user object therefore has to be an atomic int that outlives the registration.
int32_t Signal(XInterruptHandler& handler)
{
    auto* event = static_cast<std::atomic<int>*>(handler.m_pvUserObject);
    event->fetch_add(1);
    return 0;
}

TEST_F(LDevicesTest, DefaultPinsBoardThroughTheWholeInterface)
{
    SimKv5Board& board = AddBoard(SSimKv5BoardProfile::DefaultPins());
    ASSERT_EQ(LStatus_OK, Load());
    ASSERT_EQ(1u, Aurivox_GetDeviceCount());
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(LStatus_OK, LDevice_GetDeviceData(0)->eStatus);
    // The core build made the core-initialisation device; no other driver runs the chip.
    EXPECT_EQ(0, Aurivox_GetDeviceState(device));
    XContext* context = LDevice_GetXContext(device);
    ASSERT_NE(nullptr, context);
    ASSERT_NE(nullptr, context->m_poInterruptMgr);
    // The cast relies on a full load building the callback manager; only that type can be asked
    // about its polling thread.
    EXPECT_NE(0, static_cast<XInterruptMgr_callback*>(context->m_poInterruptMgr)->HasPollingThread());
    XHwAccess& access = *context->m_poHwAccess;

    // The chip's serial flash over the context's register access.
    {
        XDevEepromKv5 eeprom(access, *context->m_poOs);
        ASSERT_TRUE(eeprom.IsValid());
        EXPECT_EQ(1, eeprom.DetectEeprom());
    }

    // An I2C master of the chip over the context's traced register access
    // (gone before the board's services); its register accesses fill the ring.
    {
        SimI2cRegDevice target(1);
        // The simulated bus belongs to the board, which outlives this block, so the target is
        // detached again before it goes out of scope.
        board.GetI2cBus(2).Attach(0x98, target);
        SimIoPin scl(*context->m_poOs, "SCL"), sda(*context->m_poOs, "SDA");
        // Takes the context's tracing register access but the plain memory and configuration
        // access. That puts the master's register traffic into the trace ring checked below.
        SimHwAccess traced(context->m_poTracesReg, access.m_poMemAccess, access.m_poCfgAccess);
        // Declared last, so it is destroyed first, while the pins and the register access it was
        // given still exist.
        XI2cStdHwKv5 master(*context->m_poOs, traced, scl, sda, "I2C2", 100000, 2, 0);
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, master.Open(session, 100000, 1000));
        unsigned char byte = 0x42;
        EXPECT_EQ(LStatus_OK, master.Write(session, 0x98, 1, 0x07, &byte, 1));
        EXPECT_EQ(LStatus_OK, master.Close(session));
        // The byte is read from the simulated device itself, which shows that it crossed the bus
        // and not only that the write reported success.
        EXPECT_EQ(0x42, target.Peek(0x07));
        board.GetI2cBus(2).Detach(0x98);
    }
    EXPECT_NE(0u, context->m_poTracesMgr->GetTraceSize());

    // A software interrupt of the chip reaches its handler through the polling manager.
    std::atomic<int> calls(0);
    // The number 5 has to match the source raised below. The counter is declared before the
    // handler because the handler keeps its address.
    XInterruptHandler handler(Signal, &calls, XInterruptHandler::eSoftware, 5, 0);
    XInterruptMgr& manager = *context->m_poInterruptMgr;
    ASSERT_EQ(0, manager.AddHandler(&handler));
    // Enabling the handler is not enough: calls arrive only once the manager as a whole is enabled
    // too, as the wait below shows.
    manager.EnableHandler(&handler);
    // While the manager is disabled the polling thread only sleeps (10 ms
    // steps): a second of virtual time brings no call.
    ASSERT_TRUE(board.m_oInterrupts.Raise(XInterruptHandler::eSoftware, 5));
    const uint64_t raised = m_oClock.NowMs();
    Pass(1000);
    EXPECT_EQ(raised + 1000, m_oClock.NowMs());
    EXPECT_EQ(0, calls.load());
    // The interrupt was raised while the manager was disabled and is not raised again, so the call
    // that follows shows that it stayed pending.
    manager.Enable();
    // Explicit hand-off: the polling thread runs while the test waits; no
    // time limit is asserted.
    while (calls.load() == 0)
        Pass();
    EXPECT_GE(calls.load(), 1);
    // Disabled first, then removed, and both before the handler and its counter leave the scope,
    // since the polling thread is still running.
    manager.Disable();
    manager.RemoveHandler(&handler);

    EXPECT_EQ(1, UnLoad());
    EXPECT_EQ(0u, SimPci_GetMappingCount());
    EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    // The unload must have joined the threads it started; one left running would go on using a
    // board that no longer exists.
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
}

TEST_F(LDevicesTest, NamedBoardsBuildTheChannelsTheyPromise)
{
    struct SRow
    {
        const char* m_szName;
        uint32_t m_auiCounts[4]; // video outputs, video inputs, audio inputs, audio outputs
    };
    const SRow rows[] = {
        // Four HDMI inputs behind two FPGAs, an audio input beside each.
        {"Ostrel2", {0, 4, 4, 0}},
        // Four DisplayPort outputs and their audio on the module's one chip port.
        {"CarrierDPOut", {4, 0, 0, 4}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SSimKv5BoardProfile profile;
        // Fails for an unknown name, which stops the test before a default profile could be tested
        // in its place.
        ASSERT_TRUE(SSimKv5BoardProfile::Named(row.m_szName, profile));
        AddBoard(profile);
        ASSERT_EQ(LStatus_OK, Load());
        ASSERT_EQ(1u, Aurivox_GetDeviceCount());
        LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
        // The channels are counted only after the board has been initialised.
        ASSERT_EQ(LStatus_OK, LBoard_Initialize(device));
        uint32_t counts[4] = {};
        EXPECT_EQ(LStatus_OK, LVideoOut_GetCount(device, &counts[0]));
        EXPECT_EQ(LStatus_OK, LVideoIn_GetCount(device, &counts[1]));
        EXPECT_EQ(LStatus_OK, LAudioIn_GetCount(device, &counts[2]));
        EXPECT_EQ(LStatus_OK, LAudioOut_GetCount(device, &counts[3]));
        for (unsigned int k = 0; k < 4; ++k)
            EXPECT_EQ(row.m_auiCounts[k], counts[k]) << "kind " << k;
        EXPECT_EQ(1, UnLoad());
        m_apoBoards.clear();
        SimPci_Reset();
    }
}

TEST_F(LDevicesTest, LoadCyclesOfTwoBoardsWhileTheChipsRaiseInterrupts)
{
    SimKv5Board& first = AddBoard(SSimKv5BoardProfile::DefaultPins());
    // The second slot puts this chip on bus 2, so it is found second and gets chip index 1.
    SimKv5Board& second = AddBoard(SSimKv5BoardProfile::DefaultPins().ForSlot(1));
    std::atomic<bool> stop(false);
    // Runs across all cycles, so interrupts are raised before, during and after each load and
    // unload. That is possible because the simulated boards belong to the fixture and stay in
    // place throughout.
    std::thread raiser(
        [&]
        {
            // The parity decides which board gets source 21. For 3 the first board gets 21 and the
            // second gets 3; for 4 the first gets 4 and the second 21. So in each round one
            // board's test handler is hit and the other board sees a source from 0 to 7.
            uint32_t source = 0;
            while (!stop.load())
            {
                // Source 21 is the context's own test handler, enabled with the manager.
                first.m_oInterrupts.Raise(XInterruptHandler::eSoftware, (source & 1) ? 21 : source % 8);
                second.m_oInterrupts.Raise(XInterruptHandler::eSoftware, (source & 1) ? source % 8 : 21);
                ++source;
                std::this_thread::yield();
            }
        });
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(LStatus_OK, Load());
        ASSERT_EQ(2u, Aurivox_GetDeviceCount());
        EXPECT_EQ(0u, LDevice_GetDeviceData(0)->oResources.uiChipIndex);
        EXPECT_EQ(1u, LDevice_GetDeviceData(1)->oResources.uiChipIndex);
        EXPECT_EQ(sc_ulChipOnBus2, LDevice_GetDeviceData(1)->oResources.ulUserData);
        // Interrupts on, so that the polling threads dispatch while the boards go.
        for (uint32_t n = 0; n < 2; ++n)
        {
            // The reset leaves the board's interrupt manager enabled, which the next line
            // confirms. Without it the unload would be tried only with idle polling threads.
            EXPECT_EQ(LStatus_OK, LDevice_ResetDevices(Aurivox_GetDevice(n), 0));
            EXPECT_NE(0, LDevice_GetXContext(Aurivox_GetDevice(n))->m_poInterruptMgr->IsEnabled());
        }
        // Each board's interrupt manager is disabled first: the join of its
        // deferred-call thread waits out that thread's event wait (200 ms at
        // most), then the polling thread's (10 ms steps while disabled).
        const uint64_t before = m_oClock.NowMs();
        ASSERT_EQ(1, UnLoad());
        // Measured on the test's clock: two boards at 210 ms each give a limit of 420 ms for the
        // whole unload.
        EXPECT_LE(m_oClock.NowMs() - before, 2u * (200u + 10u));
        EXPECT_EQ(0u, SimPci_GetMappingCount());
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
    }
    // The flag comes first, as the thread would otherwise never end. The join must follow in any
    // case, because destroying a thread that is still joinable ends the program.
    stop.store(true);
    raiser.join();
}
// A program that unloads at its end: from a function it registered with
// atexit after the load, or from the destructor of a static object that
// loaded the library. The unload there does what it does from main: the
// handles still open go with their managers, and the program ends with
// status 0.
TEST_F(LDevicesTest, AnUnloadAtTheProgramsEnd)
{
    for (const SProgramEnd& r : sc_aoProgramEnds)
    {
        SCOPED_TRACE(r.m_szName);
        ExpectCleanExit(
            [&]
            {
                // The board has to be on the bus before the row's load function runs, since
                // loading is what scans for it.
                AddBoard(SSimKv5BoardProfile::BrisaIn());
                r.m_pfnLoad();
                LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
                ASSERT_NE(nullptr, device);
                LHandleVideoIn* input = nullptr;
                // This handle and the read-only one on input 1 are left open, and the body does
                // not unload either. Both are left to the unload at the program's end.
                ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(device, 0, LAccessMode_READWRITE, &input));
                LHandleVideoIn* reader = nullptr;
                ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(device, 1, LAccessMode_READONLY, &reader));
            });
    }
}
} // namespace
