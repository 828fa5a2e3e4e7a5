// The board-context factory over a simulated Kv5 board: the bundle table,
// support checks, the core and device stages and destruction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Kv5ConstructionBoard.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "VlnVxd.h"
#include "XBoard.h"
#include "SimHmcFirmware.h"
#include "XContext.h"
#include "XContextConstruct_Kv5.h"
#include "XContextCreate.h"
#include "XCounterMgr.h"
#include "XDevHmc.h"
#include "XHwAccess.h"
#include "XInterruptMgr_callback.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
// Builds board contexts on a simulated PCI board and checks the results, the printed reports and
// the number of running threads. XContextCreate_Init fills a global bundle table, Record turns a
// board into a PCI resource record, XContextCoreCreate makes a context from both, and
// XContextDevicesCreate then adds the buffer, counter and interrupt managers until XContextDestroy
// ends it. The table and the simulated bus are shared by the whole process, so the fixture resets
// them around each test. Ids are packed with the device in the upper 16 bits and the vendor in the
// lower 16.
const uint32_t sc_uiKv5 = (0x0553u << 16) | VLN_PCI_VENDOR_ID;

struct XContextCreateTest : testing::Test
{
    void SetUp() override
    {
        SimPci_Reset();
        InitVLNLibrary();
    }
    void TearDown() override
    {
        // Clean-up fails when there is no table, so it runs only if the test left one. The table
        // is global and would otherwise carry over into the next test.
        if (g_pdapoConstructionBundle != nullptr)
            XContextCreate_CleanUp();
        SimPci_Reset();
    }

    // The record the library load makes for a board.
    static tagPciResourceInfo Record(const SimKv5Board& board) { return Kv5BoardRecord(board); }

    // The device stage's polling thread sleeps and is joined on virtual time.
    SimClock m_oClock{SimClock::eVirtualTime};
    // Contexts take the address of this object, so it has to outlive them. Being declared after
    // the clock, it is destroyed before it.
    OsServices m_oOs{nullptr};
};

TEST_F(XContextCreateTest, TableAndSupport)
{
    uint32_t size = 0;
    // With no table the check answers FAIL, which is distinct from the UNSUPPORTED that a filled
    // table gives for a foreign id.
    EXPECT_EQ(LStatus_FAIL, XContext_IsSupported(sc_uiKv5, 0, size));
    EXPECT_EQ(LStatus_FAIL, XContextCreate_CleanUp());

    EXPECT_EQ(LStatus_OK, XContextCreate_Init());
    // A repeated init succeeds without adding a second row, as the count of 1 below shows.
    EXPECT_EQ(LStatus_OK, XContextCreate_Init());
    ASSERT_NE(nullptr, g_pdapoConstructionBundle);
    ASSERT_EQ(1, g_pdapoConstructionBundle->GetCount());
    const XConstructionBundle& row = g_pdapoConstructionBundle->GetAt(0);
    EXPECT_EQ(0x10000u, row.uiRegisterWindowSize);
    EXPECT_EQ(&CreateHwAccessKv5, row.pfnCreateHwAccess);
    EXPECT_EQ(&CreateInterruptMgrKv5, row.pfnCreateInterruptMgr);

    struct SRow
    {
        uint32_t m_uiDeviceVendor;
        uint32_t m_uiSubsystem;
        LStatus m_eExpected;
    };
    // The accepted rows include both tested ends, 0x0550 and 0x055F, while 0x0560 is one past. The
    // subsystem id varies without changing the answer. The last row keeps a good device id and
    // raises the vendor by one, masked to 16 bits so that a carry cannot reach the device half.
    const SRow rows[] = {
        {(0x0550u << 16) | VLN_PCI_VENDOR_ID, 0, LStatus_OK},
        {sc_uiKv5, 0x12345678, LStatus_OK},
        {(0x055Fu << 16) | VLN_PCI_VENDOR_ID, 0xFFFFFFFF, LStatus_OK},
        {(0x0560u << 16) | VLN_PCI_VENDOR_ID, 0, LStatus_UNSUPPORTED},
        {(0x0553u << 16) | ((VLN_PCI_VENDOR_ID + 1) & 0xFFFF), 0, LStatus_UNSUPPORTED},
    };
    for (const SRow& r : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << r.m_uiDeviceVendor);
        // Cleared for each row, so the size checked below must have been written by this call. It
        // is expected for unsupported ids as well.
        size = 0;
        EXPECT_EQ(r.m_eExpected, XContext_IsSupported(r.m_uiDeviceVendor, r.m_uiSubsystem, size));
        EXPECT_EQ(0x10000u, size);
    }
    EXPECT_EQ(LStatus_OK, XContextCreate_CleanUp());
    EXPECT_EQ(nullptr, g_pdapoConstructionBundle);
}

// The clone is made through the base interface and must still recognise the board, although the
// three-byte image given to the prototype is not carried over.
TEST_F(XContextCreateTest, ConstructionObjectClonesWithoutItsImage)
{
    const uint8_t image[3] = {1, 2, 3};
    XContextConstructKv5 prototype(3, image);
    EXPECT_EQ(3u, prototype.GetPinsSize());
    XContextConstruct* clone = prototype.CreateClone();
    ASSERT_NE(nullptr, clone);
    // The downcast holds because the clone comes from a Kv5 prototype.
    EXPECT_EQ(nullptr, static_cast<XContextConstructKv5*>(clone)->GetPins());
    EXPECT_NE(0, clone->IsSupported(sc_uiKv5, 0));
    delete clone;
}

// Covers the core stage alone: the board record, the enabled memory decoding, the access objects
// and the context's own bundle, with no interrupt manager yet.
TEST_F(XContextCreateTest, CoreContextCarriesTheBoardRecordAndItsBundleCopy)
{
    SimKv5Board board(SSimKv5BoardProfile::DefaultPins());
    XContextCreate_Init();
    tagPciResourceInfo info = Record(board);
    XContext* context = nullptr;
    ASSERT_EQ(LStatus_OK, XContextCoreCreate(info, &m_oOs, context));
    ASSERT_NE(nullptr, context);

    tagLBoard_Info record{};
    // The size is filled in before the call. The other fields start at zero, so the nonzero values
    // below must come from GetBoardInfo.
    record.uiSize = 344;
    ASSERT_EQ(LStatus_OK, context->m_poBoard->GetBoardInfo(record));
    EXPECT_EQ(0x0553, record.usPciDeviceId);
    EXPECT_EQ(VLN_PCI_VENDOR_ID, record.usPciVendorId);
    EXPECT_EQ((0x1234u << 16) | VLN_PCI_VENDOR_ID, record.uiPciSubSystemId);
    EXPECT_EQ(1u, record.uiAsicRev);
    EXPECT_EQ(0xC0000000ull, record.ulPciMemAddr);
    EXPECT_EQ(0xF0000000ull, record.ulPciRegAddr);
    EXPECT_EQ(1u, record.uiPciBusNumber);
    EXPECT_EQ(256u, record.uiApertureSizeMB);
    // Memory-space decoding enabled.
    EXPECT_EQ(2u, SimPci_GetFunction(board.GetPciHandle())->GetDword(0x04) & 2u);
    // The board's register file and memory serve the context.
    EXPECT_EQ(static_cast<XRegAccess*>(&board.m_oRegs), context->m_poHwAccess->m_poRegAccess);
    EXPECT_EQ(static_cast<XMemAccess*>(&board.m_oMemory), context->m_poHwAccess->m_poMemAccess);

    XConstructionBundle* copy = XContext_GetConstructionBundle(*context);
    ASSERT_NE(nullptr, copy);
    // Different construction object pointers show that the context holds a clone and does not
    // share the one in the table row.
    EXPECT_NE(g_pdapoConstructionBundle->GetAt(0).poConstruct, copy->poConstruct);
    EXPECT_EQ(nullptr, context->m_poInterruptMgr);

    EXPECT_EQ(LStatus_OK, XContextDestroy(context));
    // A null context is answered with FAIL.
    EXPECT_EQ(LStatus_FAIL, XContextDestroy(nullptr));
    // The register mapping belongs to the record and is still the test's to release, after the
    // context that used it is gone.
    memUnmap(info.pucRegisters);
}

// Each row clears one of the two window addresses, which ties each message to its own check.
TEST_F(XContextCreateTest, IncorrectConfigSpaceFailsBeforeAnyAccess)
{
    struct SRow
    {
        const char* m_szName;
        bool m_bNoAperture;
        const char* m_szFirstLine;
    };
    const SRow rows[] = {
        {"no aperture", true, "Kv5 has an incorrect config space. Cannot access memory.\n"},
        {"no registers", false, "Kv5 has an incorrect config space. Cannot access registers.\n"},
    };
    SimKv5Board board(SSimKv5BoardProfile::DefaultPins());
    XContextCreate_Init();
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        tagPciResourceInfo info = Record(board);
        // The refusal has to come before any register access, so the mapping can be released ahead
        // of the call.
        memUnmap(info.pucRegisters);
        if (row.m_bNoAperture)
            info.ulApertureAddress = 0;
        else
            info.ulRegistersAddress = 0;
        // Drops whatever making the record put in the log, so that the empty log below speaks for
        // the factory call alone.
        SimPci_ClearAccessLog();
        // A non-null placeholder that must not be dereferenced. Finding null afterwards proves
        // that the factory writes its output on failure too.
        XContext* context = reinterpret_cast<XContext*>(&info);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_FAIL, XContextCoreCreate(info, &m_oOs, context));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(nullptr, context);
        EXPECT_THAT(out, HasSubstr(row.m_szFirstLine));
        EXPECT_THAT(out, HasSubstr("The device was probably reset by the system processor.\n"));
        EXPECT_THAT(out, HasSubstr("Assertion failed"));
        EXPECT_TRUE(SimPci_GetAccessLog().empty());
    }
}

TEST_F(XContextCreateTest, RegisterRevisionWinsOverTheConfigurationSpace)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    // The register now says 2 while the configuration space still says 1, and the access object
    // must end up with 2.
    profile.m_ucUniqueRevision = 2;
    SimKv5Board board(profile);
    tagPciResourceInfo info = Record(board);
    // The third message level is raised just around the creation, so that the mismatch message is
    // printed and can be captured.
    OsServices::SetMsgLevel(1, 1, 1);
    testing::internal::CaptureStdout();
    // Called directly, with neither bundle table nor context. The caller owns the result and
    // deletes it.
    XHwAccess* access = CreateHwAccessKv5(m_oOs, info);
    const std::string out = testing::internal::GetCapturedStdout();
    OsServices::SetMsgLevel(1, 1, 0);
    ASSERT_NE(nullptr, access);
    EXPECT_THAT(out, HasSubstr("Internal Chip revision is 2, but the configspace reports 1"));
    EXPECT_EQ(2u, access->m_poRegAccess->m_uiRevision);
    delete access;

    // Counter-check with both sources at revision 1, where the message must stay away. The bus is
    // emptied and the library initialised again before the second board is built.
    profile.m_ucUniqueRevision = 1;
    SimPci_Reset();
    InitVLNLibrary();
    SimKv5Board same(profile);
    info = Record(same);
    OsServices::SetMsgLevel(1, 1, 1);
    testing::internal::CaptureStdout();
    access = CreateHwAccessKv5(m_oOs, info);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("Internal Chip revision")));
    OsServices::SetMsgLevel(1, 1, 0);
    delete access;
}

// Follows the thread count through a context's life: 1 after the core stage, 2 after the device
// stage, 0 after destruction.
TEST_F(XContextCreateTest, DeviceStageStartsThePollingManagerAndDestroyStopsIt)
{
    SimKv5Board board(SSimKv5BoardProfile::DefaultPins());
    board.m_oRegs.SetAccessLogEnabled(false);
    XContextCreate_Init();
    tagPciResourceInfo info = Record(board);
    XContext* context = nullptr;
    ASSERT_EQ(LStatus_OK, XContextCoreCreate(info, &m_oOs, context));
    // The core's reference counter samples on a thread of its own from its
    // construction on; the device stage adds the polling thread.
    EXPECT_EQ(1, OsServicesTestClock_GetRunningThreads());
    // Given nulls and zeros for everything but the context, the stage still succeeds and sets up a
    // callback manager that polls on its own thread.
    ASSERT_EQ(LStatus_OK, XContextDevicesCreate(*context, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
    ASSERT_NE(nullptr, context->m_poInterruptMgr);
    EXPECT_EQ(XInterruptMgr::eTypeCallback, context->m_poInterruptMgr->GetType());
    // This cast is valid only for the callback type, which the line above checks.
    EXPECT_NE(0, static_cast<XInterruptMgr_callback*>(context->m_poInterruptMgr)->HasPollingThread());
    EXPECT_NE(nullptr, context->m_poBufferMgr);
    EXPECT_NE(nullptr, context->m_poCounterMgr);
    EXPECT_EQ(2, OsServicesTestClock_GetRunningThreads());
    EXPECT_EQ(LStatus_OK, XContextDestroy(context));
    // Zero means that destruction ended both the polling thread and the reference counter's
    // thread.
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
    memUnmap(info.pucRegisters);
}

TEST_F(XContextCreateTest, RefusedDeviceServicesLeaveNoManagerBehind)
{
    // The management controllers take the stage's buffer manager first, and
    // with controller 1 managing the interrupts the interrupt manager adds
    // their two handlers.
    struct SRow
    {
        const char* m_pszName;
        bool m_bControllerManages;
    };
    const SRow rows[] = {{"controller 0 only", false}, {"controller 1 manages the interrupts", true}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        profile.m_bHmcFirmware = true;
        // The value 3 << 24 is 0x03000000 and sets bits 24 and 25, while 1 << 24 sets bit 24
        // alone. The first makes the controller report that interrupts are managed, the second
        // does not, as the IsInterruptManage check confirms.
        profile.m_aoRegisters.push_back({0x310, row.m_bControllerManages ? 3u << 24 : 1u << 24}); // straps
        SimKv5Board board(profile);
        board.m_oRegs.SetAccessLogEnabled(false);
        // Both boot images are in flash before the core context is created, since the controller
        // fetched below already exists after that stage.
        board.m_oFlash.Load(0x1FF00, SimHmcFirmware::MakeBootData(0x0110, 0, 0x000C, 0, 0));
        board.m_oFlash.Load(0x1FE80, SimHmcFirmware::MakeBootData(0x0201, 0, 0x0002, 0, 0));
        XContextCreate_Init();
        tagPciResourceInfo info = Record(board);
        XContext* context = nullptr;
        ASSERT_EQ(LStatus_OK, XContextCoreCreate(info, &m_oOs, context));
        XDevHmc* hmc = static_cast<XDevHmc*>(context->GetXDevice(XDev::eTypeHmc, 0));
        ASSERT_NE(nullptr, hmc);
        // An assertion that stops the test, because the rest of the row means nothing if the
        // straps did not select the intended mode.
        ASSERT_EQ(row.m_bControllerManages ? 1 : 0, hmc->IsInterruptManage());
        // Services already registered: the second registration is refused, and
        // the managers of that stage (the polling one with its thread) go away;
        // the leak check of the sanitizer build sees any that would not.
        ASSERT_EQ(0, context->RegisterDeviceServices(new SimHmcMemory(), new XCounterMgr(nullptr, nullptr, 0, 0),
                                                     new XInterruptMgr(m_oOs, nullptr)));
        testing::internal::CaptureStdout();
        // The stage builds its own managers and then fails to register them, because the context
        // already has a set.
        EXPECT_EQ(LStatus_FAIL, XContextDevicesCreate(*context, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Assertion failed"));
        // The plain type is the manager registered by hand above, so the refused callback manager
        // did not replace it.
        EXPECT_EQ(XInterruptMgr::eTypePlain, context->m_poInterruptMgr->GetType());
        // The polling thread was joined; the core's reference counter runs on.
        EXPECT_EQ(1, OsServicesTestClock_GetRunningThreads());
        // The board stays usable for what was built: the controllers no longer
        // hold the stage's managers, so their reset reports that they have no
        // buffer manager instead of reaching the deleted one, and their
        // destruction leaves the deleted interrupt manager alone.
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, context->ResetDevices(1));
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Assertion failed"));
        EXPECT_EQ(0, hmc->IsDataAllocated());
        EXPECT_EQ(LStatus_OK, XContextDestroy(context));
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
        memUnmap(info.pucRegisters);
        // SetUp and TearDown run once for the whole test, so each row has to restore the table,
        // the bus and the library for the next one.
        XContextCreate_CleanUp();
        SimPci_Reset();
        InitVLNLibrary();
    }
}

// The context is built by its constructor instead of XContextCoreCreate, so it has hardware access
// but did not pass through the core stage. The device stage must refuse it with an assertion
// report.
TEST_F(XContextCreateTest, DeviceStageNeedsACoreContext)
{
    SimKv5Board board(SSimKv5BoardProfile::DefaultPins());
    tagPciResourceInfo info = Record(board);
    XContext context(&m_oOs, CreateHwAccessKv5(m_oOs, info));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, XContextDevicesCreate(context, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Assertion failed"));
    memUnmap(info.pucRegisters);
}
} // namespace
