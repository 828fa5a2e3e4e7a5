// The Kv5 construction object's core build over a simulated board whose
// serial flash is blank or holds a description: the devices it registers and
// their order, the buses and pins it names, the processor flags it derives,
// the description it keeps, and the board FPGAs it finds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Kv5ConstructionBoard.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimBoardFpga.h"
#include "SimFpgaClientRegs.h"
#include "SimKv5Board.h"
#include "SimHmcFirmware.h"
#include "SimPca6408.h"
#include "SimPci.h"
#include "SimPinsImage.h"
#include "VlnVxd.h"
#include "XBoard.h"
#include "XContext.h"
#include "XContextConstruct_Kv5.h"
#include "XContextCreate.h"
#include "XDev.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaClient.h"
#include "XDevFpgaIoMngt.h"
#include "XDevHmc.h"
#include "XHwAccess.h"
#include "XI2c.h"
#include "XIResetCtrl.h"
#include "XIoPin.h"
#include "XPins10Helper.h"

using testing::HasSubstr;

namespace
{
// Register offset the tests preload through the profile. With bit 29 set here the core build stops
// after the core-initialisation device.
constexpr uint32_t sc_uiSysEco = 0x26FC;
// Register offset whose bit 29 the processor-flag rows use as the link state: set means the link
// is active, zero means it is down.
constexpr uint32_t sc_uiP2pPcieLinkCtl = 0x5670;

// Base fixture for every test in the document. Each round is one board, one Build and one Destroy.
// The board is a local of the test, so Destroy has to be called before it goes out of scope. A
// test that loops over rows also resets the simulated PCI itself, because SetUp runs once per test
// and not once per row.
struct XContextConstructKv5Test : testing::Test
{
    void SetUp() override
    {
        SimPci_Reset();
        InitVLNLibrary();
        XContextCreate_Init();
    }
    void TearDown() override
    {
        // A test that ends early on a fatal assertion skips the rest of its body, but TearDown
        // still runs. The clean-up is therefore done here, and only when the global bundle table
        // exists.
        if (g_pdapoConstructionBundle != nullptr)
            XContextCreate_CleanUp();
        SimPci_Reset();
    }

    static tagPciResourceInfo Record(const SimKv5Board& board) { return Kv5BoardRecord(board); }

    // Builds the core of the board; the context, or null when the build failed.
    XContext* Build(SimKv5Board& board, LStatus& status, std::string& out)
    {
        // Kept in a member and not a local, because Destroy needs the register mapping of this
        // record after the build has returned.
        m_oInfo = Record(board);
        // Starts as null, so a build that fails without writing its output is seen by the tests as
        // "no context".
        XContext* context = nullptr;
        // Googletest allows one stdout capture at a time. This one is closed two lines below,
        // before any caller can start another, which BuildBoth relies on for the device stage.
        testing::internal::CaptureStdout();
        status = XContextCoreCreate(m_oInfo, &m_oOs, context);
        out = testing::internal::GetCapturedStdout();
        return context;
    }
    // A core build that must succeed; its output in out.
    void BuildOk(SimKv5Board& board, XContext*& context, std::string& out)
    {
        // The checks below are fatal assertions, which work only in a function returning void, so
        // the context and the output come back by reference. A fatal failure leaves only this
        // function. Callers therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go
        // on with a null context.
        LStatus status = LStatus_FAIL;
        context = Build(board, status, out);
        ASSERT_EQ(LStatus_OK, status) << out;
        ASSERT_NE(nullptr, context);
    }
    // Ends a round started by Build. It takes null for a build that gave no context, since the
    // registers mapped for the record still have to be released. Call it once per Build: the
    // record is not cleared, so a second call would unmap the same address again.
    void Destroy(XContext* context)
    {
        if (context != nullptr)
        {
            EXPECT_EQ(LStatus_OK, XContextDestroy(context));
        }
        // Comes after the context is destroyed, so the mapping is still in place while the devices
        // are torn down.
        memUnmap(m_oInfo.pucRegisters);
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        return CountOccurrences(text, what);
    }

    // Declared before m_oOs, so it is constructed first and destroyed last. Virtual time keeps the
    // tests from depending on the real clock.
    SimClock m_oClock{SimClock::eVirtualTime};
    OsServices m_oOs{nullptr};
    // The record of the latest Build. Each Build overwrites it, so an earlier context must be
    // destroyed before the next one is built.
    tagPciResourceInfo m_oInfo{};
};

TEST_F(XContextConstructKv5Test, BlankFlashBoardComesUpFromTheDefaultDescription)
{
    SimKv5Board board(SSimKv5BoardProfile::DefaultPins());
    std::string out;
    XContext* context = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildOk(board, context, out));
    // Exactly one message: the fallback to the built-in table was taken, and taken once.
    EXPECT_EQ(1u, Count(out, "Building core context using default Pins.\n"));

    tagLBoard_Info record{};
    // The size field is set before the call, while the rest of the record stays zero. The strings
    // compared below can therefore only come from GetBoardInfo.
    record.uiSize = 344;
    ASSERT_EQ(LStatus_OK, context->m_poBoard->GetBoardInfo(record));
    EXPECT_STREQ("Default", record.szProductName);
    EXPECT_STREQ("Default", record.szSerialNumber);

    // The index in this array is the index in the context's device list, so the test fixes the
    // order in which the core builders register. Moving a builder, or adding one between these,
    // makes the test fail at the first shifted index, which the trace prints.
    const XDev::EType order[] = {XDev::eTypeEeprom,    XDev::eTypeHmc,      XDev::eTypeCoreInit,
                                 XDev::eTypeRefCounter, XDev::eTypeIoAccess, XDev::eTypeTachometer};
    for (unsigned int i = 0; i < sizeof(order) / sizeof(order[0]); ++i)
    {
        SCOPED_TRACE(i);
        XDev* device = context->GetXDevice(i);
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(order[i], device->GetType());
    }
    // Asking for the second device of the type and getting null shows that exactly one tachometer
    // was registered.
    EXPECT_EQ(nullptr, context->GetXDevice(XDev::eTypeTachometer, 1));

    // The bus count is fatal because the next line dereferences bus 0. The bus and the two pins
    // are looked up by the names that the default description gives them.
    ASSERT_EQ(1u, context->GetI2cBusCount());
    EXPECT_STREQ("PMBUS", static_cast<const char*>(context->GetI2cBus(0u)->GetName()));
    EXPECT_NE(nullptr, context->GetIoPin(CMString("E2P_WP")));
    EXPECT_NE(nullptr, context->GetIoPin(CMString("PMBUS_ALERTn")));

    Destroy(context);
}

TEST_F(XContextConstructKv5Test, ProcessorFlagsFollowTheBusPosition)
{
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usFlags;
        // Whether bit 0 of the PCI command register keeps a written 1. The build sees this as the
        // board's bus position.
        bool m_bIoSpaceSettable;
        // Value preloaded at sc_uiP2pPcieLinkCtl; 1u << 29 is the active link.
        uint32_t m_uiLinkCtl;
        int m_iOnPrimary, m_iOnBoard, m_iExternal;
    };
    // With flags 0x5 the settable bit selects "primary bus". Without it the processor counts as on
    // board, and as external too only while the link is active. Flags 0x7 differ by bit 1:
    // settable gives all three answers, not settable gives none, even though that row has the link
    // active. The link bit alone therefore never decides the result.
    const SRow rows[] = {
        {"0x5, I/O space settable", 0x5, true, 0, 1, 0, 0},
        {"0x5, not settable, link active", 0x5, false, 1u << 29, 0, 1, 1},
        {"0x5, not settable, link down", 0x5, false, 0, 0, 1, 0},
        {"0x7, not settable", 0x7, false, 1u << 29, 0, 0, 0},
        {"0x7, settable", 0x7, true, 0, 1, 1, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Each row makes a new board, so the functions left from the row before must go first.
        SimPci_Reset();
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        if (row.m_usFlags != 0x5)
        {
            // The built-in table says 0x5; a flash processor block overrides it.
            SimPinsImage flash;
            flash.AddHeader("SN1", (5318u << 16) | (2u << 8), "Flash board");
            flash.AddCpu(row.m_usFlags, {6, 6, 0, 0});
            flash.AddEnd();
            profile.m_aucPins = flash.Bytes();
        }
        // The preload has to be in the profile before the board is constructed from it on the next
        // line.
        profile.m_aoRegisters.push_back({sc_uiP2pPcieLinkCtl, row.m_uiLinkCtl});
        SimKv5Board board(profile);
        SimPciFunction* function = SimPci_GetFunction(board.GetPciHandle());
        ASSERT_NE(nullptr, function);
        // Offset 0x04 is the PCI command register and its bit 0 is I/O Space Enable. The mask
        // 0xFFFE drops writes to that bit, so it reads back as 0 after being set, while 0xFFFF
        // lets it stick. The mask must be in place before Build, which derives the flags.
        function->SetWriteMask(0x04, row.m_bIoSpaceSettable ? 0xFFFFu : 0xFFFEu);
        LStatus status = LStatus_FAIL;
        std::string out;
        XContext* context = Build(board, status, out);
        ASSERT_EQ(LStatus_OK, status) << out;
        EXPECT_EQ(row.m_iOnPrimary, context->m_poBoard->IsSystemProcessorOnPrimaryBus());
        EXPECT_EQ(row.m_iOnBoard, context->m_poBoard->IsSystemProcessorOnBoard());
        EXPECT_EQ(row.m_iExternal, context->m_poBoard->IsExternalProcessorAvailable());
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5Test, AnotherDriverLeavesOnlyTheCoreInitialisation)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    // The only change from the blank-flash test, so the shorter device list below comes from this
    // bit.
    profile.m_aoRegisters.push_back({sc_uiSysEco, 1u << 29});
    SimKv5Board board(profile);
    LStatus status = LStatus_FAIL;
    std::string out;
    XContext* context = Build(board, status, out);
    // The status is compared as a number: 1 is neither LStatus_OK nor one of the negative values
    // that the failing builds return. Unlike those, it comes with a usable context, which the
    // caller has to destroy.
    ASSERT_EQ(1, static_cast<int>(status)) << out;
    ASSERT_NE(nullptr, context);
    // The flash is as blank as in the default test, yet the fallback message is missing. The build
    // ended before it chose a description, which is also why there is no EEPROM device and no I2C
    // bus.
    EXPECT_EQ(0u, Count(out, "Building core context using default Pins.\n"));
    XDev* device = context->GetXDevice(0u);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(XDev::eTypeCoreInit, device->GetType());
    EXPECT_EQ(nullptr, context->GetXDevice(XDev::eTypeEeprom, 0));
    EXPECT_EQ(0u, context->GetI2cBusCount());
    Destroy(context);
}

TEST_F(XContextConstructKv5Test, SubsystemWithoutTableStopsTheBuild)
{
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    // A subsystem id that has no built-in table. With the flash blank as well, there is no
    // description left to build from.
    profile.m_usSubsystemId = 0x0201;
    SimKv5Board board(profile);
    LStatus status = LStatus_OK;
    std::string out;
    XContext* context = Build(board, status, out);
    // Failure is checked as "negative" and not as one particular code, which leaves the builder
    // free to change the code it returns.
    EXPECT_GT(0, static_cast<int>(status));
    EXPECT_EQ(nullptr, context);
    // The message is printed although the build fails, so the failure comes after the decision to
    // use the default table and not before it.
    EXPECT_EQ(1u, Count(out, "Building core context using default Pins.\n"));
    // There is no context to destroy, but the registers mapped by Build still have to be unmapped.
    Destroy(nullptr);
}

TEST_F(XContextConstructKv5Test, FlashDescriptionKeepsItsBlocksAndTakesTheTablesOthers)
{
    // A memory block but no I2C-bus or misc-IO block: the flash's memory block
    // stays, the table's bus and pins come in.
    SimPinsImage flash;
    flash.AddHeader("SN42", (5318u << 16) | (2u << 8), "Flash board");
    flash.AddMemory({4, 4, 4, 4});
    flash.AddEnd();
    SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
    profile.m_aucPins = flash.Bytes();
    profile.m_uiPinsOffset = 0x100;
    SimKv5Board board(profile);
    LStatus status = LStatus_FAIL;
    std::string out;
    XContext* context = Build(board, status, out);
    ASSERT_EQ(LStatus_OK, status) << out;
    // Blocks were taken from the table, but the description itself came from the flash, so the
    // fallback message must not appear.
    EXPECT_EQ(0u, Count(out, "Building core context using default Pins.\n"));
    tagLBoard_Info record{};
    record.uiSize = 344;
    ASSERT_EQ(LStatus_OK, context->m_poBoard->GetBoardInfo(record));
    EXPECT_STREQ("SN42", record.szSerialNumber);
    ASSERT_EQ(1u, context->GetI2cBusCount());
    EXPECT_STREQ("PMBUS", static_cast<const char*>(context->GetI2cBus(0u)->GetName()));

    // The bundle stays attached to the context after the core build. Through it the test reaches
    // the construction object and the merged description that object works on.
    XConstructionBundle* bundle = XContext_GetConstructionBundle(*context);
    ASSERT_NE(nullptr, bundle);
    // An unchecked downcast, correct here because the board is a Kv5 and its context was made by
    // this construction class.
    XContextConstructKv5* construct = static_cast<XContextConstructKv5*>(bundle->poConstruct);
    tagPins10Mem_v2 memory{};
    // Pointer and size are read from the same object and belong together: the merged image can be
    // longer than the flash image.
    ASSERT_TRUE(XPins10Helper::GetPinsMemoryConfig(construct->GetPins(), construct->GetPinsSize(), &memory));
    // The flash image above holds the value 4 in each memory code, so reading 4 back shows that
    // its block was kept through the merge.
    EXPECT_EQ(4, memory.aucMemSizeCodes[0]);
    EXPECT_TRUE(construct->IsCoreContextBuilt());
    Destroy(context);
}

// Board FPGAs on hardware master 0 ("I2C0") announced by a flash description.
struct SFpgaBoard
{
    // One FPGA position of the board. The position in the slot vector gives the element its ids:
    // slot 0 has element id 10 and interrupt id 20, slot 1 has 11 and 21.
    struct SSlot
    {
        uint16_t m_usKind;   // 5 must answer, 16 may be absent
        uint8_t m_ucAddress;
        // Decides only whether a model is attached to the bus. The description announces the slot
        // either way, which is how a silent FPGA is made.
        bool m_bPresent;
    };
    // The description's arrays, open to a test's edits before they are written.
    struct SDescription
    {
        // Profile fills this array and the next two in step, so entry i of each belongs to slot i.
        // An edit may change those entries or append others; the maps start out empty.
        std::vector<tagPins10MiscIo> m_aoMiscIo;
        std::vector<tagPins10DeviceI2c> m_aoDevices;
        std::vector<tagPins10Calibrate_v1> m_aoCalibrations;
        std::vector<tagPins10Maps> m_aoMaps;
    };
    // FPGA element n has id 10 + n and its interrupt line on misc-IO id 20 + n.
    static constexpr uint16_t sc_usFirstInterruptId = 20;

    // Writes a complete flash description for the slots, then attaches a model for each slot that
    // is present. Versions are packed one byte per part: the default 0x010C02 is printed as
    // 001-012-002 and bridge 0x020501 as 002-005-001. The core build accepts the default version
    // but the device stage reports it as unknown, so tests that need the device stage to succeed
    // pass 0x010D35.
    static SSimKv5BoardProfile Profile(const std::vector<SSlot>& slots, uint32_t bridge = 0x020501,
                                       uint32_t version = 0x010C02,
                                       const std::function<void(SDescription&)>& edit = nullptr)
    {
        SimPinsImage image;
        image.AddHeader("SN7", (5318u << 16) | (2u << 8), "Fpga board");
        image.AddCpu(0x0003, {6, 6, 0, 0});
        image.AddClock();
        image.AddMemory({6, 6, 6, 6});
        // The single bus of the description. Its id 1 is what the device elements below, and those
        // that tests add, name as their bus.
        tagPins10I2cBus bus{};
        bus.usId = 1;
        bus.usKind = 2;
        // The bus was zero-initialised, so setting one character already gives the terminated name
        // "H", which the splitter test expects in its list of buses.
        bus.szName[0] = 'H';
        bus.ucSclPin = 16;
        bus.ucSdaPin = 17;
        bus.usFreqKHz = 400;
        image.AddArray(ePins10TagI2cBus, std::vector<tagPins10I2cBus>{bus});
        SDescription description;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            // The element id, for example 11 for slot 1. Maps, calibrations and port elements
            // refer to the FPGA by it.
            const uint16_t id = static_cast<uint16_t>(10 + i);
            tagPins10DeviceI2c device = SimPinsImage::DeviceI2c(id, slots[i].m_usKind, "FPGA", 1, slots[i].m_ucAddress);
            // Ties the FPGA to its interrupt line by id and not by position. An edit that renames
            // the misc-IO entry alone breaks this link, which the early-firmware test uses.
            device.usMiscIoId2 = static_cast<uint16_t>(sc_usFirstInterruptId + i);
            description.m_aoDevices.push_back(device);
            // Slot 0 gets line number 11 and slot 1 gets 10, so two FPGAs never share a line.
            description.m_aoMiscIo.push_back(
                SimPinsImage::MiscIo(device.usMiscIoId2, 6, "FPGA_INTn", static_cast<uint16_t>(11 - i)));
            tagPins10Calibrate_v1 calibration{};
            calibration.uiLayout = 0x101;
            // This field carries the id of the FPGA element that the calibration belongs to, in
            // spite of its name.
            calibration.usReserved = id;
            calibration.aucIoDelayValues[0] = 3;
            description.m_aoCalibrations.push_back(calibration);
        }
        // Runs after the default entries exist and before anything is written to the image, so a
        // test can both change entry 0 and append new elements. Later edits would have no effect
        // on the bytes.
        if (edit)
            edit(description);
        image.AddArray(ePins10TagMiscIo, description.m_aoMiscIo);
        image.AddArray(ePins10TagDeviceI2c, description.m_aoDevices);
        image.AddArray(ePins10TagCalibrate, description.m_aoCalibrations);
        // Without maps no block is written at all, so the description has none, rather than an
        // empty one.
        if (!description.m_aoMaps.empty())
            image.AddArray(ePins10TagMaps, description.m_aoMaps);
        image.AddEnd();

        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        // The id whose built-in table supplies the blocks missing from the image. OwnBlocks
        // replaces it when a test wants no such additions.
        profile.m_usSubsystemId = 0x00C0;
        profile.m_aucPins = image.Bytes();
        for (const SSlot& slot : slots)
        {
            // No model means nothing answers at the slot's address, while its element remains in
            // the description.
            if (!slot.m_bPresent)
                continue;
            const uint8_t address = slot.m_ucAddress;
            // The captures are by value because the function is stored in the profile and called
            // later, when Profile has returned and its locals are gone.
            profile.m_aoDevices.push_back({"I2C0", [address, bridge, version](SimI2cBus& on) {
                                               struct SModel
                                               {
                                                   // Declared before regs, which is built on it, so
                                                   // that regs is destroyed first and never refers to a
                                                   // dead FPGA model.
                                                   SimBoardFpga fpga;
                                                   std::unique_ptr<SimFpgaClientRegs> regs;
                                               };
                                               auto model = std::make_shared<SModel>();
                                               model->fpga.SetIdentity(3, version, bridge);
                                               model->regs.reset(
                                                   new SimFpgaClientRegs(model->fpga, SimFpgaClientRegs::BrisaIn()));
                                               on.Attach(address, model->fpga);
                                               // The returned pointer owns the FPGA and its
                                               // registers together. Converting it to
                                               // shared_ptr<void> keeps the right deleter, so
                                               // whoever holds it controls how long the model
                                               // lives.
                                               return std::shared_ptr<void>(model);
                                           }});
        }
        return profile;
    }
};

TEST_F(XContextConstructKv5Test, BoardFpgasAndTheirClients)
{
    struct SRow
    {
        const char* m_szName;
        std::vector<SFpgaBoard::SSlot> m_aoSlots;
        bool m_bBuilt;
        // Number of FPGAs expected after a successful build. The row that fails leaves the loop
        // body before this is read.
        unsigned int m_uiFpgas;
        bool m_bFailMessage;
    };
    // The second and third rows differ only in the kind of the silent slot: kind 16 is dropped and
    // the build goes on, kind 5 stops it.
    const SRow rows[] = {
        {"two Brisa input FPGAs", {{5, 0x40, true}, {5, 0x42, true}}, true, 2, false},
        {"empty optional slot dropped", {{5, 0x40, true}, {16, 0x42, false}}, true, 1, false},
        {"silent mandatory FPGA", {{5, 0x40, true}, {5, 0x42, false}}, false, 1, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SimKv5Board board(SFpgaBoard::Profile(row.m_aoSlots));
        LStatus status = LStatus_FAIL;
        std::string out;
        XContext* context = Build(board, status, out);
        // Checked for every row, so dropping an optional slot must also be quiet.
        EXPECT_EQ(row.m_bFailMessage ? 1u : 0u, Count(out, "FAIL: Cannot detect FPGA\n"));
        if (!row.m_bBuilt)
        {
            EXPECT_GT(0, static_cast<int>(status));
            EXPECT_EQ(nullptr, context);
            Destroy(nullptr);
            continue;
        }
        ASSERT_EQ(LStatus_OK, status) << out;
        // Runs to 2 in every row, so that the row with one FPGA also proves that the second FPGA
        // and its client are absent.
        for (unsigned int i = 0; i < 2; ++i)
        {
            // Casting null gives null, so the cast is harmless for an index without a device; the
            // branch below decides which of the two is expected.
            XDevFpga* fpga = static_cast<XDevFpga*>(context->GetXDevice(XDev::eTypeFpga, i));
            XDev* client = context->GetXDevice(XDev::eTypeFpgaClient, i);
            if (i < row.m_uiFpgas)
            {
                ASSERT_NE(nullptr, fpga);
                ASSERT_NE(nullptr, client);
                // Compared as XDev pointers, since a client's address can differ between its base
                // classes.
                EXPECT_EQ(client, static_cast<XDev*>(fpga->GetFpgaClient()));
            }
            else
            {
                EXPECT_EQ(nullptr, fpga);
                EXPECT_EQ(nullptr, client);
            }
        }
        // The first Brisa input client is the board's reset control.
        EXPECT_NE(nullptr, context->m_poResetCtrl);
        // The reset interface is reached from XDev by a checked cross-cast. A client without that
        // interface would give null here, and null equals null, so the check above that the reset
        // control is set is needed too.
        EXPECT_EQ(dynamic_cast<XIResetCtrl*>(context->GetXDevice(XDev::eTypeFpgaClient, 0)), context->m_poResetCtrl);
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5Test, InterruptOptionsOfAnFpga)
{
    struct SRow
    {
        uint32_t m_uiBridge;
        int m_iPort, m_iBridge;
    };
    // Two neighbouring bridge versions: 002-005-001 has neither option and 002-005-002 has both.
    // The firmware version is the same in both rows, so only the bridge makes the difference.
    const SRow rows[] = {{0x020501, 0, 0}, {0x020502, 1, 1}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_uiBridge);
        SimPci_Reset();
        SimKv5Board board(SFpgaBoard::Profile({{5, 0x40, true}}, row.m_uiBridge));
        LStatus status = LStatus_FAIL;
        std::string out;
        XContext* context = Build(board, status, out);
        ASSERT_EQ(LStatus_OK, status) << out;
        XDevFpga* fpga = static_cast<XDevFpga*>(context->GetXDevice(XDev::eTypeFpga, 0));
        ASSERT_NE(nullptr, fpga);
        XContextConstructKv5* construct =
            static_cast<XContextConstructKv5*>(XContext_GetConstructionBundle(*context)->poConstruct);
        // Neither 0 nor 1, so an output that GetA1OptSupport leaves unwritten cannot pass for an
        // answer.
        int port = -1;
        int bridge = -1;
        construct->GetA1OptSupport(*context, *fpga, port, bridge);
        EXPECT_EQ(row.m_iPort, port);
        EXPECT_EQ(row.m_iBridge, bridge);
        Destroy(context);
    }
}

// The device stage of the FPGA boards above: the firmware check, the order of
// the infrastructure builders and their refusals.
struct XContextConstructKv5DevicesTest : XContextConstructKv5Test
{
    // A subsystem whose built-in table has no maps or devices, so that the
    // description holds only the blocks the test writes.
    static SSimKv5BoardProfile OwnBlocks(SSimKv5BoardProfile profile)
    {
        // Replaces the id that Profile set. The profile comes in and goes out by value, so the
        // call can be wrapped around Profile directly.
        profile.m_usSubsystemId = 0x1234;
        return profile;
    }
    // Counts by asking for index 0, 1, 2 and so on until null, which is correct as long as the
    // device list has no gaps.
    static unsigned int DeviceCount(XContext& context)
    {
        unsigned int n = 0;
        while (context.GetXDevice(n) != nullptr)
            ++n;
        return n;
    }
    // Core build, then the device stage; its status, with its output in out.
    LStatus BuildBoth(SimKv5Board& board, XContext*& context, unsigned int& coreDevices, std::string& out)
    {
        LStatus status = LStatus_FAIL;
        context = Build(board, status, out);
        // A failed core build returns a code other than LStatus_FAIL, the value that tests expect
        // from a refused device stage, so the two cannot be confused. In this case out still holds
        // the output of the core build.
        if (status != LStatus_OK || context == nullptr)
            return LStatus_INVALID_PARAM;
        coreDevices = DeviceCount(*context);
        // A second capture, started after Build has closed its own. On return out holds the output
        // of the device stage alone, so the message counts in the tests leave out whatever the
        // core build printed.
        testing::internal::CaptureStdout();
        const LStatus devices = XContextDevicesCreate(*context, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
        out = testing::internal::GetCapturedStdout();
        return devices;
    }
};

TEST_F(XContextConstructKv5DevicesTest, FirmwareCheckComesBeforeAnyDevice)
{
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiVersion;
        const char* m_szMessage; // null: accepted
    };
    // The version is printed byte by byte in decimal: 0x010E99 is 0x01, 0x0E, 0x99 and so
    // 001-014-153. That obsolete version is numerically higher than the supported 0x010D35, so
    // acceptance is not a simple minimum. The wording of the messages, spelling included, is
    // matched as it is printed.
    const SRow rows[] = {
        {"listed as obsolete", 0x010E99,
         "ERROR : *** The FPGA firmware version 001-014-153 (Bridge 002-005-001) is flaged as obsolete, please update "
         "your FPGA firmware ***\n"},
        {"unknown", 0x010C02,
         "ERROR : *** The FPGA firmware version 001-012-002 (Bridge 002-005-001) is unknown, please update your FPGA "
         "firmware ***\n"},
        {"supported", 0x010D35, nullptr},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SimKv5Board board(OwnBlocks(SFpgaBoard::Profile({{5, 0x40, true}}, 0x020501, row.m_uiVersion)));
        XContext* context = nullptr;
        unsigned int core = 0;
        std::string out;
        const LStatus status = BuildBoth(board, context, core, out);
        ASSERT_NE(nullptr, context) << out;
        if (row.m_szMessage != nullptr)
        {
            // The core context exists even so, and has to be destroyed like any other.
            EXPECT_EQ(LStatus_FAIL, status);
            EXPECT_EQ(1u, Count(out, row.m_szMessage)) << out;
            // The device services are the factory's; the builders added nothing.
            EXPECT_EQ(nullptr, context->GetXDevice(XDev::eTypeIoAccess, 1));
        }
        else
        {
            EXPECT_EQ(LStatus_OK, status) << out;
            EXPECT_EQ(0u, Count(out, "ERROR : ***"));
            // The FPGA's own I/O expander beside the chip's pins.
            EXPECT_NE(nullptr, context->GetXDevice(XDev::eTypeIoAccess, 1));
        }
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5DevicesTest, InterruptLineOfEarlyBrisaInputFirmware)
{
    // Firmware up to 0x10CED names the line two ids below the stored one.
    struct SRow
    {
        uint32_t m_uiVersion;
        uint16_t m_usLineId; // the only interrupt line the description holds
        bool m_bBuilt;
    };
    // The FPGA element names id 20 in all rows. Firmware 0x010CED therefore looks for 20 - 2 = 18
    // and builds only when the description holds 18; firmware 0x010D35 looks for 20 itself. The
    // two refused rows hold the id that the other firmware would want.
    const SRow rows[] = {
        {0x010CED, SFpgaBoard::sc_usFirstInterruptId - 2, true},
        {0x010CED, SFpgaBoard::sc_usFirstInterruptId, false},
        {0x010D35, SFpgaBoard::sc_usFirstInterruptId, true},
        {0x010D35, SFpgaBoard::sc_usFirstInterruptId - 2, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << row.m_uiVersion << " line " << std::dec << row.m_usLineId);
        SimPci_Reset();
        const uint16_t line = row.m_usLineId;
        // The edit renames only the misc-IO entry and leaves the FPGA element's reference at 20,
        // so the row controls whether the looked-up id exists.
        SimKv5Board board(OwnBlocks(SFpgaBoard::Profile(
            {{5, 0x40, true}}, 0x020501, row.m_uiVersion,
            [line](SFpgaBoard::SDescription& d) { d.m_aoMiscIo[0].usId = line; })));
        XContext* context = nullptr;
        unsigned int core = 0;
        std::string out;
        const LStatus status = BuildBoth(board, context, core, out);
        ASSERT_NE(nullptr, context) << out;
        EXPECT_EQ(row.m_bBuilt ? LStatus_OK : LStatus_FAIL, status) << out;
        // The FPGA's own I/O expander is the visible result of its builder, so its absence shows
        // that the refusal came before it was registered.
        EXPECT_EQ(row.m_bBuilt, context->GetXDevice(XDev::eTypeIoAccess, 1) != nullptr);
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5DevicesTest, PortNumberZeroFailsBeforeAnyChannel)
{
    SimKv5Board board(OwnBlocks(SFpgaBoard::Profile({{5, 0x40, true}}, 0x020501, 0x010D35, [](SFpgaBoard::SDescription& d) {
        // Element 30 is the port that the map below refers to; it sits on bus 1 like the FPGA.
        d.m_aoDevices.push_back(SimPinsImage::DeviceI2c(30, 4, "Port", 1, 0xD2));
        // Element id 10 is the FPGA of slot 0, so the port has a valid owner and cannot be what
        // fails.
        d.m_aoDevices.back().usFpgaId = 10;
        tagPins10Maps map{};
        map.usKind = 5;
        // Joins the map to the port element added above.
        map.usDeviceId2 = 30;
        // The number under test. Port numbers in a map count from 1, so 0 has no port behind it;
        // the bridge port below is a valid 1, which leaves this field as the only cause of the
        // failure.
        map.ucFpgaPort = 0;
        map.ucBridgePort = 1;
        d.m_aoMaps.push_back(map);
    })));
    XContext* context = nullptr;
    unsigned int core = 0;
    std::string out;
    EXPECT_EQ(LStatus_FAIL, BuildBoth(board, context, core, out));
    ASSERT_NE(nullptr, context);
    // The failed assertion is reported on stdout and the run continues, so the build can still
    // return LStatus_FAIL to its caller.
    EXPECT_THAT(out, HasSubstr("Assertion failed"));
    // All four FPGA ports are empty, and below there is no bridge and no video input, so nothing
    // was left half built.
    for (unsigned int port = 0; port < 4; ++port)
        EXPECT_EQ(nullptr, context->GetFpgaPort(port));
    EXPECT_EQ(nullptr, context->GetXDevice(XDev::eTypeFpgaBrg, 0));
    EXPECT_EQ(0u, context->GetNbOfVideoIn());
    Destroy(context);
}

TEST_F(XContextConstructKv5DevicesTest, ExpanderLinesOfAPca6408)
{
    struct SRow
    {
        const char* m_szName;
        uint16_t m_usLine;
        uint16_t m_usOwner;
        bool m_bBuilt;
        bool m_bPin;
    };
    const SRow rows[] = {
        {"line 1 of the expander", 1, 40, true, true},
        {"line 0 fails", 0, 40, false, false},
        {"a line of another expander is not built here", 1, 41, true, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        const SRow copy = row;
        SSimKv5BoardProfile profile =
            OwnBlocks(SFpgaBoard::Profile({{5, 0x40, true}}, 0x020501, 0x010D35, [copy](SFpgaBoard::SDescription& d) {
                // The element has id 40, which is the owner that the first two rows name. Address
                // 0x42 is free because this board has a single FPGA, at 0x40.
                d.m_aoDevices.push_back(SimPinsImage::DeviceI2c(40, 22, "Expander", 1, 0x42));
                d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(45, 4, "EXP_LINE", copy.m_usLine, copy.m_usOwner));
            }));
        // Added after Profile has returned, next to the FPGA model that it attached to the same
        // bus. Returning the shared pointer keeps the expander model alive.
        profile.m_aoDevices.push_back({"I2C0", [](SimI2cBus& on) {
                                           auto model = std::make_shared<SimPca6408>();
                                           on.Attach(0x42, *model);
                                           return std::shared_ptr<void>(model);
                                       }});
        SimKv5Board board(profile);
        XContext* context = nullptr;
        unsigned int core = 0;
        std::string out;
        const LStatus status = BuildBoth(board, context, core, out);
        ASSERT_NE(nullptr, context) << out;
        EXPECT_EQ(row.m_bBuilt ? LStatus_OK : LStatus_FAIL, status) << out;
        // The pin is searched by the name in the description, which works only if the line was
        // actually built.
        EXPECT_EQ(row.m_bPin, context->GetIoPin(CMString("EXP_LINE")) != nullptr);
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5DevicesTest, SplitterWithItsPinsAndDdcBuses)
{
    struct SRow
    {
        const char* m_szName;
        // Id 52 is not in the description. A row that uses it makes exactly one of the two lookups
        // fail, and either failure refuses the whole splitter.
        uint16_t m_usResetId, m_usInterruptId; // misc-IO ids the element names
        bool m_bBuilt;
    };
    // Misc-IO 50 is the reset line (chip pin 40), 51 the interrupt line (chip pin 41).
    const SRow rows[] = {
        {"reset and interrupt lines", 50, 51, true},
        {"no interrupt line", 50, 52, false},
        {"no reset line", 52, 51, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        const SRow copy = row;
        SimKv5Board board(OwnBlocks(
            SFpgaBoard::Profile({{5, 0x40, true}}, 0x020501, 0x010D35,
                                [copy](SFpgaBoard::SDescription& d)
                                {
                                    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(50, 1, "SPLIT_RSTn", 40));
                                    d.m_aoMiscIo.push_back(SimPinsImage::MiscIo(51, 6, "SPLIT_INT", 41));
                                    // The element's name is also the stem of its bus names:
                                    // "SPLIT" gives "SPLIT_0" and "SPLIT_1".
                                    tagPins10DeviceI2c splitter = SimPinsImage::DeviceI2c(60, 15, "SPLIT", 1, 0x70);
                                    splitter.usMiscIoId = copy.m_usResetId;
                                    splitter.usMiscIoId2 = copy.m_usInterruptId;
                                    d.m_aoDevices.push_back(splitter);
                                })));
        XContext* context = nullptr;
        unsigned int core = 0;
        std::string out;
        const LStatus status = BuildBoth(board, context, core, out);
        ASSERT_NE(nullptr, context) << out;
        EXPECT_EQ(row.m_bBuilt ? LStatus_OK : LStatus_FAIL, status) << out;
        // A refused splitter must not be left in the device list.
        EXPECT_EQ(row.m_bBuilt, context->GetXDevice(XDev::eTypeSplitter, 0) != nullptr);
        // Its two DDC buses join the enumerable buses after the board's own.
        std::vector<std::string> names;
        for (unsigned int i = 0; i < context->GetI2cBusCount(); ++i)
            names.push_back(static_cast<const char*>(context->GetI2cBus(i)->GetName()));
        // The board's own bus is expected in every row, so a refused splitter must leave the
        // earlier buses as they were.
        std::vector<std::string> expected = {"H"};
        if (row.m_bBuilt)
        {
            expected.push_back("SPLIT_0");
            expected.push_back("SPLIT_1");
        }
        // Comparing whole vectors checks number, names and order at once.
        EXPECT_EQ(expected, names);
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5DevicesTest, OldBridgeUnderControllerInterrupts)
{
    struct SRow
    {
        uint32_t m_uiBridge;
        bool m_bRefused;
    };
    // The two sides of the limit: 002-002-000 is refused and 002-002-001, the first accepted
    // version, is not.
    const SRow rows[] = {{0x020200, true}, {0x020201, false}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << row.m_uiBridge);
        SimPci_Reset();
        SimKv5Board board(OwnBlocks(SFpgaBoard::Profile({{5, 0x40, true}}, row.m_uiBridge, 0x010D35)));
        // Management controller 1 present and handling the board's interrupts.
        board.m_oFlash.Load(XDevHmc::sc_uiBootAddress0, SimHmcFirmware::MakeBootData(0x0110, 0, 0x0000, 0, 0));
        // The flash and the register are set on the finished board but before Build, which reads
        // them. The two boot images differ only in their third argument, 0x0000 against 0x0002.
        board.m_oFlash.Load(XDevHmc::sc_uiBootAddress1, SimHmcFirmware::MakeBootData(0x0110, 0, 0x0002, 0, 0));
        board.m_oRegs.Poke(XDevHmc::sc_uiHST0_STRAPING0, 1u << 25);
        XContext* context = nullptr;
        unsigned int core = 0;
        std::string out;
        const LStatus status = BuildBoth(board, context, core, out);
        ASSERT_NE(nullptr, context) << out;
        // For the accepted row only the fixed part of the message is searched, so a count of 0
        // rules the message out for any version number it might print.
        const std::string first = row.m_uiBridge == 0x020200
                                      ? "ERROR : *** The FPGA firmware version 001-013-053 (Bridge 002-002-000) is not "
                                        "supporting A1 interruption,  please update your FPGA firmware ***\n"
                                      : "not supporting A1";
        const std::string second =
            "ERROR : ***  Bridge version lower than 002-002-001 does not support A1 interruption ***\n";
        EXPECT_EQ(row.m_bRefused ? LStatus_FAIL : LStatus_OK, status) << out;
        EXPECT_EQ(row.m_bRefused ? 1u : 0u, Count(out, first)) << out;
        EXPECT_EQ(row.m_bRefused ? 1u : 0u, Count(out, second)) << out;
        // As in the firmware check, the refusal must come before the FPGA's expander is
        // registered.
        EXPECT_EQ(!row.m_bRefused, context->GetXDevice(XDev::eTypeIoAccess, 1) != nullptr);
        Destroy(context);
    }
}
} // namespace

// The whole-board profiles: their built-in descriptions over the models.
namespace
{
struct XContextConstructKv5ProfileTest : XContextConstructKv5Test
{
    // Dereferences the bundle without a check, so use it only on a context that came from a
    // successful core build.
    static XContextConstructKv5& Construct(XContext& context)
    {
        return *static_cast<XContextConstructKv5*>(XContext_GetConstructionBundle(context)->poConstruct);
    }
};

TEST_F(XContextConstructKv5ProfileTest, BrisaInFindsBothFpgasAndTheirClients)
{
    SimKv5Board board(SSimKv5BoardProfile::BrisaIn());
    std::string out;
    XContext* context = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildOk(board, context, out));
    EXPECT_EQ(1u, Count(out, "Building core context using default Pins.\n"));
    for (unsigned int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // The index follows the order of detection, so index 0 and 1 are both Brisa input FPGAs
        // and index 2, checked after the loop, must not exist.
        XDevFpga* fpga = static_cast<XDevFpga*>(context->GetXDevice(XDev::eTypeFpga, i));
        ASSERT_NE(nullptr, fpga);
        EXPECT_TRUE(fpga->IsBrisaIn());
        XDev* client = context->GetXDevice(XDev::eTypeFpgaClient, i);
        ASSERT_NE(nullptr, client);
        EXPECT_EQ(client, static_cast<XDev*>(fpga->GetFpgaClient()));
    }
    EXPECT_EQ(nullptr, context->GetXDevice(XDev::eTypeFpga, 2));
    EXPECT_EQ(dynamic_cast<XIResetCtrl*>(context->GetXDevice(XDev::eTypeFpgaClient, 0)), context->m_poResetCtrl);
    // Its buses by name: the hardware masters, the software bus and the two
    // FPGA-side buses.
    std::vector<std::string> names;
    for (unsigned int i = 0; i < context->GetI2cBusCount(); ++i)
        names.push_back(static_cast<const char*>(context->GetI2cBus(i)->GetName()));
    // The order is part of the check: the FPGA-side buses come last, so code that addresses the
    // earlier buses by index is not disturbed by them.
    EXPECT_EQ((std::vector<std::string>{"KV5_I2C_HW_0", "KV5_I2C_HW_1", "PMBUS", "FPGA0_I2C", "FPGA1_I2C"}), names);
    EXPECT_TRUE(Construct(*context).IsCoreContextBuilt());
    Destroy(context);
}

// The connector names and map kinds of the image the board record keeps.
struct SStoredImage
{
    // In the order in which the image lists them. The two map vectors below are parallel: entry i
    // of each describes map i.
    std::vector<std::string> m_aoConnectors;
    std::vector<uint16_t> m_ausMapKinds;
    std::vector<uint8_t> m_aucMapPorts;

    static SStoredImage Of(XContext& context)
    {
        SStoredImage image;
        // Read from the board record and not from the construction object. A test can then compare
        // the two and see that the extended image reached both.
        const unsigned char* pins = context.m_poBoard->GetPinsData();
        const uint32_t size = context.m_poBoard->GetStoredPinsDataSize();
        tagPins10Connector connector{};
        // The helper returns false past the last element, which ends the loop. strnlen stops at
        // 32, so a name that fills its field without a terminator is still read within bounds.
        for (uint32_t i = 0; XPins10Helper::GetPinsConnector(pins, size, i, &connector); ++i)
            image.m_aoConnectors.push_back(std::string(connector.szName, strnlen(connector.szName, 32)));
        tagPins10Maps map{};
        for (uint32_t i = 0; XPins10Helper::GetPinsMap(pins, size, i, &map); ++i)
        {
            image.m_ausMapKinds.push_back(map.usKind);
            image.m_aucMapPorts.push_back(map.ucFpgaPort);
        }
        return image;
    }
};

TEST_F(XContextConstructKv5ProfileTest, CarrierModulesExtendTheStoredImage)
{
    const std::vector<std::string> hdmi = {"Add-in slot1 HDMI1", "Add-in slot1 HDMI2", "Add-in slot1 HDMI3",
                                           "Add-in slot1 HDMI4"};
    const std::vector<std::string> dp = {"Add-in slot1 DP1", "Add-in slot1 DP2", "Add-in slot1 DP3",
                                         "Add-in slot1 DP4"};
    // The virtual output is appended after the module's own connectors, and the expected vectors
    // keep that order.
    std::vector<std::string> hdmiAndVirtual = hdmi;
    hdmiAndVirtual.push_back("Virtual VideoOut connector");
    struct SRow
    {
        const char* m_szName;
        SSimKv5BoardProfile m_oProfile;
        bool m_bFpga;
        std::vector<std::string> m_aoConnectors;
        std::vector<uint16_t> m_ausMapKinds;
        std::vector<uint8_t> m_aucMapPorts;
    };
    // The With... calls start from this constant each time, so the rows do not pick up each
    // other's modules.
    const SSimKv5BoardProfile carrier = SSimKv5BoardProfile::Carrier();
    // Firmware 0xA0 and 0x9F are the two sides of the limit for the extension. At 0x9F the FPGA is
    // still found, but only the virtual output is added. With 0xA0 the image has nine maps: four
    // of kind 5, four of kind 8, all on port 4, then kind 18 on port 2. The DisplayPort output
    // module brings outputs of its own, so kind 18 is missing there.
    const SRow rows[] = {
        {"Pell HDMI input from firmware 0xA0: its extension, then the virtual output",
         carrier.WithPellHdmiIn(1, 0xA0),
         true,
         hdmiAndVirtual,
         {5, 5, 5, 5, 8, 8, 8, 8, 18},
         {4, 4, 4, 4, 4, 4, 4, 4, 2}},
        {"Pell HDMI input at firmware 0x9F: no extension",
         carrier.WithPellHdmiIn(1, 0x9F),
         true,
         {"Virtual VideoOut connector"},
         {18},
         {2}},
        {"Pell DisplayPort output: output maps, no virtual output",
         carrier.WithPellDPOut(1, 0x250),
         true,
         dp,
         {3, 3, 3, 3, 7, 7, 7, 7},
         {4, 4, 4, 4, 4, 4, 4, 4}},
        {"empty carrier: the virtual output alone", carrier, false, {"Virtual VideoOut connector"}, {18}, {2}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SimKv5Board board(row.m_oProfile);
        std::string out;
        XContext* context = nullptr;
        ASSERT_NO_FATAL_FAILURE(BuildOk(board, context, out));
        EXPECT_EQ(row.m_bFpga, context->GetXDevice(XDev::eTypeFpga, 0) != nullptr);
        const SStoredImage image = SStoredImage::Of(*context);
        EXPECT_EQ(row.m_aoConnectors, image.m_aoConnectors);
        EXPECT_EQ(row.m_ausMapKinds, image.m_ausMapKinds);
        EXPECT_EQ(row.m_aucMapPorts, image.m_aucMapPorts);
        // The construction object works on the same final image.
        EXPECT_EQ(context->m_poBoard->GetStoredPinsDataSize(), Construct(*context).GetPinsSize());
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5ProfileTest, DisplayPortOutputModuleAddsTheTessaro)
{
    // A description of the carrier whose own bus block has no "PMBUS".
    SimPinsImage noPmbus;
    noPmbus.AddHeader("SN9", (5318u << 16) | (2u << 8), "Carrier");
    std::vector<tagPins10I2cBus> buses;
    // Produces the bus ids 1 to 4 on consecutive pin pairs: master 0 gets pins 16 and 17, master 3
    // gets 22 and 23.
    for (uint16_t master = 0; master < 4; ++master)
    {
        tagPins10I2cBus bus{};
        bus.usId = static_cast<uint16_t>(master + 1);
        bus.usKind = 3;
        snprintf(bus.szName, sizeof(bus.szName), "KV5_I2C_HW_%u", static_cast<unsigned int>(master));
        bus.ucSclPin = static_cast<uint8_t>(16 + 2 * master);
        bus.ucSdaPin = static_cast<uint8_t>(17 + 2 * master);
        bus.usFreqKHz = 1000;
        buses.push_back(bus);
    }
    // Because the flash has a bus block of its own, that block is kept and the table's is not
    // taken over. This is what leaves the board without "PMBUS"; leaving the block out would bring
    // the table's bus back.
    noPmbus.AddArray(ePins10TagI2cBus, buses);
    noPmbus.AddEnd();
    SSimKv5BoardProfile withoutPmbus = SSimKv5BoardProfile::Carrier().WithPellDPOut(1, 0x250).WithTessaro();
    // Set after the modules were added, so this profile has the output module and an answering
    // Tessaro and lacks only the bus name.
    withoutPmbus.m_aucPins = noPmbus.Bytes();

    struct SRow
    {
        const char* m_szName;
        SSimKv5BoardProfile m_oProfile;
        bool m_bTessaro;
        // Whether a failed assertion is expected in the output.
        bool m_bReport;
    };
    const SSimKv5BoardProfile dpOut = SSimKv5BoardProfile::Carrier().WithPellDPOut(1, 0x250);
    // A missing bus is reported but does not stop the build, and a Tessaro that does not answer is
    // passed over in silence. The last row has one that would answer, and still none may be
    // registered, because the module is an input.
    const SRow rows[] = {
        {"answering Tessaro on PMBUS", dpOut.WithTessaro(), true, false},
        {"nothing at 0x8C", dpOut, false, false},
        {"no bus named PMBUS", withoutPmbus, false, true},
        {"HDMI input module: no Tessaro looked for",
         SSimKv5BoardProfile::Carrier().WithPellHdmiIn(1, 0xA0).WithTessaro(), false, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SimKv5Board board(row.m_oProfile);
        std::string out;
        XContext* context = nullptr;
        ASSERT_NO_FATAL_FAILURE(BuildOk(board, context, out));
        ASSERT_NE(nullptr, context->GetXDevice(XDev::eTypeFpga, 0));
        XDev* tessaro = context->GetXDevice(XDev::eTypeFpgaTessaro, 0);
        EXPECT_EQ(row.m_bTessaro, tessaro != nullptr);
        if (tessaro != nullptr)
        {
            // The numeric value of the type is fixed as well as its name, so inserting an
            // enumerator before it is noticed.
            EXPECT_EQ(26, static_cast<int>(tessaro->GetType()));
        }
        // Checked for rows with and without a Tessaro, so a normal absence may not print an
        // assertion either.
        EXPECT_EQ(row.m_bReport, out.find("Assertion failed") != std::string::npos) << out;
        EXPECT_TRUE(Construct(*context).IsCoreContextBuilt());
        Destroy(context);
    }
}

TEST_F(XContextConstructKv5ProfileTest, EmptyCarrierDropsItsSlots)
{
    SimKv5Board board(SSimKv5BoardProfile::Carrier());
    std::string out;
    XContext* context = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildOk(board, context, out));
    // The carrier's description announces slots, but with no module in them neither an FPGA nor a
    // client may remain. The missing message below shows that they count as optional.
    EXPECT_EQ(nullptr, context->GetXDevice(XDev::eTypeFpga, 0));
    EXPECT_EQ(nullptr, context->GetXDevice(XDev::eTypeFpgaClient, 0));
    EXPECT_EQ(0u, Count(out, "FAIL: Cannot detect FPGA\n"));
    EXPECT_TRUE(Construct(*context).IsCoreContextBuilt());
    Destroy(context);
}
} // namespace

// The device stage of the whole-board profiles, as far as the board
// infrastructure goes: the channel builders come after it.
namespace
{
struct XContextConstructKv5ProfileDevicesTest : XContextConstructKv5DevicesTest
{
    // Like DeviceCount, but for one type: it asks for number 0, 1, 2 of that type until null.
    static unsigned int CountOf(XContext& context, XDev::EType type)
    {
        unsigned int n = 0;
        while (context.GetXDevice(type, n) != nullptr)
            ++n;
        return n;
    }
};

TEST_F(XContextConstructKv5ProfileDevicesTest, MapsOnOnePortShareOneBridgeWithDensePorts)
{
    struct SRow
    {
        const char* m_szName;
        SSimKv5BoardProfile m_oProfile;
        unsigned int m_uiFpgaPorts; // chip FPGA ports
        unsigned int m_uiBridges;   // one per FPGA-port element
        unsigned int m_uiBridgePorts;
        unsigned int m_uiIoManagers; // one per chip FPGA port
    };
    // The input module puts eight maps on one port element, so they share one bridge of eight
    // ports. The Brisa input spreads four maps over four elements, which gives four bridges with
    // one port each. The number of bridges follows the port elements and not the maps.
    const SRow rows[] = {
        // Eight maps on port element 2 of slot 1 (chip port 4), bridge ports 1 to 8.
        {"Pell HDMI input in slot 1", SSimKv5BoardProfile::Carrier().WithPellHdmiIn(1, 0xA0), 1, 1, 8, 1},
        // Four maps, each on a port element of its own, bridge port 1.
        {"Brisa input", SSimKv5BoardProfile::BrisaIn(), 4, 4, 4, 4},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SimPci_Reset();
        SimKv5Board board(row.m_oProfile);
        XContext* context = nullptr;
        unsigned int core = 0;
        std::string out;
        // The returned status is not checked, because the device stage goes on past the
        // infrastructure that this test covers. The checks below look at what was built and at the
        // absence of refusal messages.
        BuildBoth(board, context, core, out);
        ASSERT_NE(nullptr, context) << out;
        EXPECT_EQ(0u, Count(out, "ERROR : ***")) << out;
        unsigned int ports = 0;
        // Tests every number and adds up the hits, since the ports in use need not start at 0: the
        // input module uses only chip port 4.
        for (unsigned int n = 0; n < 4; ++n)
            ports += context->GetFpgaPort(n) != nullptr ? 1 : 0;
        EXPECT_EQ(row.m_uiFpgaPorts, ports);
        EXPECT_EQ(row.m_uiBridges, CountOf(*context, XDev::eTypeFpgaBrg));
        EXPECT_EQ(row.m_uiBridgePorts, CountOf(*context, XDev::eTypeFpgaBrgPort));
        EXPECT_EQ(row.m_uiIoManagers, CountOf(*context, XDev::eTypeFpgaIoMngt));
        unsigned int bridgePorts = 0;
        for (unsigned int n = 0; n < row.m_uiBridges; ++n)
        {
            XDevFpgaBrg* bridge = static_cast<XDevFpgaBrg*>(context->GetXDevice(XDev::eTypeFpgaBrg, n));
            ASSERT_NE(nullptr, bridge);
            // Bridge ports count from 1 in the maps but from 0 here, so the maps' ports 1 to 8
            // must be found at 0 to 7. A gap would show as a null port or as a wrong index.
            for (unsigned int p = 0; p < bridge->GetBrgPortCount(); ++p)
            {
                SCOPED_TRACE(p);
                ASSERT_NE(nullptr, bridge->GetBrgPort(p));
                EXPECT_EQ(p, bridge->GetBrgPort(p)->GetPortIndex());
            }
            bridgePorts += bridge->GetBrgPortCount();
        }
        // The sum over the bridges must equal the number of port devices in the context, so no
        // port exists outside a bridge.
        EXPECT_EQ(row.m_uiBridgePorts, bridgePorts);
        Destroy(context);
    }
}

// Tap n of an I/O-delay manager is byte n of its port's calibration element:
// a Brisa input FPGA loads taps 9 and 8 (index 0x00, then 0x10). The built-in
// Brisa input table gives ports 1 and 2 the delay values 0x35, 0, 0, 0 and
// ports 3 and 4 the values 0x36, 0, 0, 0 (bytes 8 to 11).
TEST_F(XContextConstructKv5ProfileDevicesTest, IoDelayManagersLoadTheirPortsCalibrationBytes)
{
    SimPci_Reset();
    SimKv5Board board(SSimKv5BoardProfile::BrisaIn());
    XContext* context = nullptr;
    unsigned int core = 0;
    std::string out;
    BuildBoth(board, context, core, out);
    ASSERT_NE(nullptr, context) << out;
    ASSERT_EQ(4u, CountOf(*context, XDev::eTypeFpgaIoMngt));
    for (unsigned int n = 0; n < 4; ++n)
    {
        XDevFpgaIoMngt* manager = static_cast<XDevFpgaIoMngt*>(context->GetXDevice(XDev::eTypeFpgaIoMngt, n));
        ASSERT_NE(nullptr, manager);
        // Enabling comes before the check of the tap writes below, and all four managers are
        // enabled so that both endpoints of both FPGAs have been written.
        EXPECT_EQ(LStatus_OK, manager->Enable());
    }
    typedef SimFpgaDelayTaps::SValueWrite STapWrite;
    for (size_t fpga = 0; fpga < 2; ++fpga)
    {
        for (size_t endpoint = 0; endpoint < 2; ++endpoint)
        {
            SCOPED_TRACE(testing::Message() << "FPGA " << fpga << ", endpoint " << endpoint);
            // FPGA 0 serves ports 1 and 2, FPGA 1 serves ports 3 and 4, so the first delay value
            // is 0x35 or 0x36.
            const uint16_t byte8 = fpga == 0 ? 0x35 : 0x36;
            // Tap 9 takes byte 9, the second delay value, which is 0 and is written at index 0x00.
            // Tap 8 takes byte 8 and follows at 0x10. Whole vectors are compared, so an extra
            // write, a missing one or a changed order fails.
            EXPECT_EQ((std::vector<STapWrite>{{0x00, 0x00, 1}, {0x10, byte8, 1}}),
                      board.GetFpga(fpga)->GetDelayTaps(endpoint).GetValueWrites());
        }
    }
    Destroy(context);
}
} // namespace
