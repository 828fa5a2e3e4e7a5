// IpKvm input FPGA clients (F0 and F1): the flash and the two EDID buffers
// built at construction, their names and flash places, construction
// failures, and the reset order with the stored EDIDs loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "XDdcEdidBufferFpga.h"
#include "XDevEeprom_Fpga.h"
#include "XDevFpgaClientPerBoard.h"

namespace XDevFpgaClient_IpKvmInF0Tests
{

// Builds the F0 and F1 clients on a simulated board and follows the stored EDIDs from flash to the
// served buffers. Construction finds the flash and creates the buffers, and a failure on the way
// leaves an invalid client with the later parts absent. Reset then works in a fixed order, and a
// failed phase step keeps it from reaching the EDIDs and the LED. Flash contents, phase and faults
// must therefore be set before the call that meets them. The EDID test bytes are seed + 7 * i cut
// to 8 bits, so the 256 bytes of one block all differ and a shifted copy shows.
std::vector<uint8_t> Edid(uint8_t seed)
{
    std::vector<uint8_t> edid(256);
    for (size_t i = 0; i < edid.size(); ++i)
        edid[i] = static_cast<uint8_t>(seed + i * 7);
    return edid;
}

// The cast is not checked at run time, so the client must really be of this class or derived from
// it. Both kinds, F0 and F1, go through here.
XDevFpgaClientIpKvmInF0& IpKvm(std::unique_ptr<XDevFpgaClient>& client)
{
    return static_cast<XDevFpgaClientIpKvmInF0&>(*client);
}

TEST(XDevFpgaClientIpKvmInF0Test, BuildsTheFlashAndTwoEdidBuffersAtTheEndOfIt)
{
    for (EClient kind : {eIpKvmInF0, eIpKvmInF1})
    {
        SCOPED_TRACE(ClientName(kind));
        FpgaClientLayoutBoard board(LayoutOf(kind));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind);
        ASSERT_TRUE(client->IsValid());
        // A clean construction prints no report; its output was kept by the board.
        EXPECT_EQ(0, CountReports(board.m_strConstructionOut));
        ASSERT_NE(nullptr, IpKvm(client).GetFlash());

        for (unsigned int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            XDdcEdidBufferFpga* buffer = IpKvm(client).GetEdidBuffer(i);
            ASSERT_NE(nullptr, buffer);
            EXPECT_STREQ(("I2cFpga0_EdidBuffer" + std::to_string(i)).c_str(),
                         static_cast<const char*>(buffer->GetName()));
            EXPECT_EQ(i, buffer->GetBufferIndex());
            // Buffers are laid out downwards from the end of the flash: index 0 starts at size -
            // 256, index 1 at size - 512.
            EXPECT_EQ(sc_uiFlashSize - 256 * (i + 1), buffer->GetFlashOffset());
            EXPECT_EQ(256u, buffer->GetEdidSize());

            XDdcEdid* ddc = nullptr;
            XEdidOverrideCtrl* override = nullptr;
            client->GetDdcEdid(i, ddc, override);
            // Both interface pointers must lead to the same buffer object. The casts matter
            // because two base classes of one object can have different addresses.
            EXPECT_EQ(static_cast<XDdcEdid*>(buffer), ddc);
            EXPECT_EQ(static_cast<XEdidOverrideCtrl*>(buffer), override);
        }
        XDdcEdid* ddc = nullptr;
        XEdidOverrideCtrl* override = nullptr;
        client->GetDdcEdid(2, ddc, override);
        EXPECT_EQ(nullptr, ddc);
        EXPECT_EQ(nullptr, override);
        EXPECT_EQ(nullptr, IpKvm(client).GetEdidBuffer(2));
    }
}

// Used as a printf format, this bus name would make %s and %d fetch missing arguments and %n write
// through one. The buffer name must carry the text unchanged.
TEST(XDevFpgaClientIpKvmInF0Test, BusNameIsTextNotAFormat)
{
    FpgaClientLayoutBoard board(SimFpgaClientRegs::IpKvmIn());
    SimI2c bus(board.m_oBus, "Bus%s%n%d");
    std::unique_ptr<XDevFpgaClient> client(
        new XDevFpgaClientIpKvmInF0(board.m_oHmcBoard.core, bus, sc_ucClientAddress, 0));
    ASSERT_TRUE(client->IsValid());
    EXPECT_STREQ("Bus%s%n%d_EdidBuffer1", static_cast<const char*>(IpKvm(client).GetEdidBuffer(1)->GetName()));
}

TEST(XDevFpgaClientIpKvmInF0Test, WithoutAKnownFlashTheClientIsInvalid)
{
    FpgaClientLayoutBoard board(SimFpgaClientRegs::IpKvmIn());
    SimSpiNorFlash unknown(sc_uiFlashSize, 0x00, 0x00);
    // The second bridge sits on the same FPGA model and brings in the flash with the unknown ID.
    // It has to exist before MakeClient, since the flash is identified during construction.
    SimFpgaSpiBridge bridge(board.m_oFpgaModel, unknown);
    std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eIpKvmInF0);
    EXPECT_FALSE(client->IsValid());
    EXPECT_GE(CountReports(board.m_strConstructionOut), 1);
    // The flash object stays with the client, which deletes it.
    EXPECT_NE(nullptr, IpKvm(client).GetFlash());
    EXPECT_EQ(nullptr, IpKvm(client).GetEdidBuffer(0));
    EXPECT_EQ(0u, client->GetDdcEdidCount());
}

TEST(XDevFpgaClientIpKvmInF0Test, BootOrLedFailureStopsBeforeTheFlash)
{
    // Transfers count from 0, so these are the first two of construction. Unlike the case of an
    // unknown flash, the flash object is not even created.
    for (int failAt : {0, 1})
    {
        SCOPED_TRACE(failAt);
        FpgaClientLayoutBoard board(SimFpgaClientRegs::IpKvmIn());
        board.m_oFaulty.FailTransfer(failAt);
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eIpKvmInF0, 0, &board.m_oFaulty);
        EXPECT_FALSE(client->IsValid());
        EXPECT_EQ(nullptr, IpKvm(client).GetFlash());
    }
}

TEST(XDevFpgaClientIpKvmInF0Test, ResetOrderControlPhaseEdidsThenLed)
{
    for (EClient kind : {eIpKvmInF0, eIpKvmInF1})
    {
        SCOPED_TRACE(ClientName(kind));
        FpgaClientLayoutBoard board(LayoutOf(kind));
        board.m_oFlash.Load(sc_uiFlashSize - 256, Edid(1));
        board.m_oFlash.Load(sc_uiFlashSize - 512, Edid(2));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind, 10);
        // The client was built for phase 10, so starting from 3 gives Reset a distance to close.
        board.m_oRegs.SetPhase(3);
        board.m_oRegs.SetLed(0x00);

        EXPECT_EQ(LStatus_OK, client->Reset(1));
        EXPECT_EQ(Edid(1), board.m_oEdidBuffers.Dump(0));
        EXPECT_EQ(Edid(2), board.m_oEdidBuffers.Dump(1));

        // Register order on the bus, the flash bridge left out and repeats folded.
        std::vector<unsigned int> order;
        for (const SBusWrite& write : board.BusWrites())
        {
            // The four registers 0x4120 to 0x4123 count as one. Bridge registers are skipped
            // before the comparison with the last entry, so 0x4120, 0x4101, 0x4122 still folds
            // into a single 0x4120.
            const unsigned int reg = write.m_uiReg >= 0x4120 && write.m_uiReg <= 0x4123 ? 0x4120 : write.m_uiReg;
            if (reg >= 0x4100 && reg <= 0x4102)
                continue;
            if (order.empty() || order.back() != reg)
                order.push_back(reg);
        }
        const std::vector<unsigned int> expected = {0x4019, 0x4013, 0x401D, 0x4120, 0x4005};
        EXPECT_EQ(expected, order);
        EXPECT_EQ(std::vector<uint8_t>{0x55}, board.m_oRegs.GetWrites(0x4005));
    }
}

TEST(XDevFpgaClientIpKvmInF0Test, PhaseThatDoesNotConvergeSkipsEdidsAndLed)
{
    FpgaClientLayoutBoard board(SimFpgaClientRegs::IpKvmIn());
    board.m_oFlash.Load(sc_uiFlashSize - 256, Edid(1));
    std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eIpKvmInF0, 10);
    board.m_oRegs.SetPhase(3);
    // The phase status stays at 3 whatever is written, so the target 10 cannot be reached.
    board.m_oRegs.SetPhaseSticks(true);
    // Construction already used the flash through the bridge. Clearing here makes an empty list
    // mean that Reset did not read the stored EDIDs.
    board.m_oSpiBridge.ClearLog();

    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, client->Reset(1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(board.m_oSpiBridge.GetTransfers().empty());
    EXPECT_TRUE(board.m_oEdidBuffers.GetControlWrites().empty());
    EXPECT_TRUE(board.m_oRegs.GetWrites(0x4005).empty());
}


} // namespace XDevFpgaClient_IpKvmInF0Tests
