// Board interface over the connectors of a plain context: records, monitor
// information, EDIDs and overrides of outputs and inputs, hot-plug state and
// hot-plug queues, raw DDC transfers. Level changes are posted to the
// context's notification manager as the line drivers post them (source = the
// line, code = its level).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ContextDeviceFixture.h"
#include "EdidTestBuilder.h"
#include "LBoard.h"
#include "LHotPlugEventQueue.h"
#include "LVideoOut.h"
#include "SimEdidEeprom.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "XBoard.h"
#include "XConnector.h"
#include "XEventNotificationMgr.h"
#include "XI2cStdSw.h"

namespace
{
// An input's EDID store that records what the board functions hand it.
class RecordingOverride : public XEdidOverrideCtrl
{
public:
    // Answers a fixed 384, a size no EDID or buffer in these tests has, so a caller that sees 384
    // can only have got it from this control.
    LStatus GetEdidOverrideSize(unsigned int& size) override
    {
        size = 384;
        return LStatus_OK;
    }
    // Keeps the size asked for and writes just the first byte, as a mark that the caller's buffer
    // arrived here. The buffer must hold at least one byte; the rest of it stays as it was.
    LStatus GetEdidOverride(unsigned int size, unsigned char* data) override
    {
        m_uiGetSize = size;
        data[0] = 0x5A;
        return LStatus_OK;
    }
    // Counts instead of setting a flag, so a request forwarded twice would show.
    LStatus DeleteEdidOverride() override
    {
        ++m_iDeletes;
        return LStatus_OK;
    }
    // Keeps the size and the first byte, not the data or its pointer, so the caller's buffer may
    // go away afterwards. It must contain at least one byte.
    LStatus SetEdidOverride(unsigned int size, const unsigned char* data) override
    {
        m_uiSetSize = size;
        m_ucFirst = data[0];
        return LStatus_OK;
    }
    unsigned int m_uiGetSize = 0;
    unsigned int m_uiSetSize = 0;
    unsigned char m_ucFirst = 0;
    int m_iDeletes = 0;
};

// Builds an EDID of two 128-byte blocks, a base block and one extension. The tests rely on the
// total of 256 when they look for bytes written past the end of a larger buffer.
std::vector<unsigned char> Edid256()
{
    std::vector<unsigned char> edid = EdidTest_Base(1);
    std::vector<unsigned char> extension(128, 0);
    extension[0] = 0x02;
    extension[1] = 0x03;
    // An EDID block ends in a checksum over its other bytes, so the leading bytes are set before
    // the block is sealed.
    EdidTest_Seal(extension.data());
    edid.insert(edid.end(), extension.begin(), extension.end());
    return edid;
}

// Connectors of the fixture, in board order.
enum EConnector : uint32_t
{
    // The values are the positions at which SetUp adds the connectors. Reordering one side without
    // the other would point the tests at the wrong connector.
    eOutput = 0,       // video output 1, in use
    eInputDdc = 1,     // input with a DDC bus, in use
    eInputHotPlug = 2, // input with an active-low hot-plug line and an override control, in use
    eUnused = 3,       // input without anything, not in use
    eOutputUnused = 4, // video output 0, not in use
    // Doubles as the first index past the end, which the tests use as an unknown connector.
    eConnectorCount = 5,
};

struct LBoardConnectorTest : ContextDeviceFixture
{
    // The base SetUp runs first, because the context used below comes from it. The order of the
    // Add calls then fixes the connector numbers.
    void SetUp() override
    {
        ContextDeviceFixture::SetUp();
        XServicesCore& core = *m_poContext->m_poServicesCore;
        // Read as: link 2 for an output, usage 1 for in use, input index 0, output index 1. It has
        // neither pin, DDC bus nor override control, and a transfer piece size of 8.
        Add(Record("HDMI1 Output", 2, 1, 0, 1), core, nullptr, nullptr, nullptr, XIoPin::eStateHigh, 8);
        Add(Record("HDMI1 Input", 1, 1, 0, 0), core, nullptr, &m_oDdc, nullptr, XIoPin::eStateHigh, -1);
        // The one connector with a hot-plug line and an override control. Its active level is low,
        // so a low line means plugged.
        Add(Record("HDMI2 Input", 1, 1, 1, 0), core, &m_oHotPlug, nullptr, &m_oOverride, XIoPin::eStateLow, -1);
        Add(Record("Spare", 1, 0, 0, 0), core, nullptr, nullptr, nullptr, XIoPin::eStateHigh, -1);
        Add(Record("HDMI0 Output", 2, 0, 0, 0), core, nullptr, nullptr, nullptr, XIoPin::eStateHigh, 8);
    }

    // Static, so that the DDC fixture further down can build its records with it too. Fields not
    // set here are zero, which also terminates the name as long as it is shorter than its field.
    static tagLBoard_ConnectorInfo Record(const char* name, uint8_t link, uint8_t usage, uint32_t input,
                                          uint32_t output)
    {
        tagLBoard_ConnectorInfo info{};
        // The size that LBoard_GetConnectorInfo insists on; 99 and 101 are refused in the record
        // test.
        info.uiSize = 100;
        info.uiKind = 43;
        strncpy(info.szName, name, sizeof(info.szName));
        info.ucLinkFlags = link;
        info.ucDdcFlags = usage;
        info.uiVideoInIndex = input;
        info.uiVideoOutIndex = output;
        return info;
    }
    void Add(const tagLBoard_ConnectorInfo& info, XServicesCore& core, XIoPin* pin, XI2c* ddc,
             XEdidOverrideCtrl* control, XIoPin::EPinState active, int chunk)
    {
        // The new connector is handed to the board and not deleted here. The assertion leaves just
        // this helper on failure, so SetUp would go on with the next connector.
        ASSERT_EQ(0,
                  m_poContext->m_poBoard->AddConnector(new XConnector(info, core, pin, ddc, control, active, chunk)));
    }
    // Output 1 is the one that the eOutput connector names in its record, so state set through
    // this reference is what the board functions report for that connector.
    XVideoOut& Output() { return *m_poContext->GetVideoOut(1); }
    LDEVICE_OBJECT* Device() { return m_poDevice.get(); }
    // Posts the event without touching the pin's own level. What a queue reports afterwards
    // therefore comes from the posted code, not from reading the line.
    void Post(XIoPin& pin, XIoPin::EPinState level)
    {
        m_poContext->m_poEventMgr->EventNotification(&pin, static_cast<unsigned int>(level));
    }

    SimIoPin m_oScl{m_oOs, "DDC_SCL"};
    SimIoPin m_oSda{m_oOs, "DDC_SDA"};
    // Built from the two line pins, so it has to be declared after them. No device is attached to
    // this bus.
    XI2cStdSw m_oDdc{m_oOs, m_oScl, m_oSda, "DDC", 100000};
    SimIoPin m_oHotPlug{m_oOs, "HDMI2_HPDn"};
    // A line that belongs to no connector, used to check that foreign events are ignored.
    SimIoPin m_oOther{m_oOs, "OTHER"};
    RecordingOverride m_oOverride;
};

TEST_F(LBoardConnectorTest, ConnectorCountAndRecords)
{
    uint32_t count = 0;
    EXPECT_EQ(LStatus_OK, LBoard_GetConnectorCount(Device(), &count));
    EXPECT_EQ(static_cast<uint32_t>(eConnectorCount), count);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetConnectorCount(nullptr, &count));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetConnectorCount(Device(), nullptr));

    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiSize;
        uint32_t m_uiIndex;
        LStatus m_eResult;
    };
    const SRow rows[] = {
        {"size 99", 99, eInputDdc, LStatus_INVALID_PARAM},
        {"size 101", 101, eInputDdc, LStatus_INVALID_PARAM},
        {"size 100", 100, eInputDdc, LStatus_OK},
        {"unknown connector", 100, eConnectorCount, LStatus_INVALID_PARAM},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        tagLBoard_ConnectorInfo info;
        // The pattern lets the refused rows prove that nothing was written: apart from the size
        // set below, the checked fields must still read 0xAB.
        memset(&info, 0xAB, sizeof(info));
        info.uiSize = row.m_uiSize;
        EXPECT_EQ(row.m_eResult, LBoard_GetConnectorInfo(Device(), row.m_uiIndex, &info));
        if (row.m_eResult == LStatus_OK)
        {
            // Compares the whole record with the board's own, its size field included.
            EXPECT_EQ(0, memcmp(&info, &m_poContext->m_poBoard->GetConnector(row.m_uiIndex)->m_oInfo, sizeof(info)));
            EXPECT_STREQ("HDMI1 Input", info.szName);
        }
        else
        {
            EXPECT_EQ(row.m_uiSize, info.uiSize);
            EXPECT_EQ(0xABABABABu, info.uiKind);
            EXPECT_EQ(0xAB, static_cast<unsigned char>(info.szName[0]));
        }
    }
}

TEST_F(LBoardConnectorTest, MonitorInformationOfAnOutput)
{
    // Size 16 followed by flags, width and height: four 32-bit words that the rows below copy in
    // part or in full.
    tagLBoard_MonitorInfo kept = {16, 0x24, 1920, 1080};
    ASSERT_EQ(LStatus_OK, Output().SetMonitorInfo(kept));
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiIndex;
        uint32_t m_uiSize;
        LStatus m_eResult;
        // Bytes the call may fill, counted from the start of the structure and so including the
        // size word. 4 therefore means that no information word is copied.
        uint32_t m_uiCopied;
    };
    const SRow rows[] = {
        {"size 0", eOutput, 0, LStatus_INVALID_PARAM, 0},
        {"size 17", eOutput, 17, LStatus_INVALID_PARAM, 0},
        {"size 4", eOutput, 4, LStatus_OK, 4},
        {"size 8", eOutput, 8, LStatus_OK, 8},
        {"size 16", eOutput, 16, LStatus_OK, 16},
        {"input connector", eInputDdc, 16, LStatus_FAIL, 0},
        {"output not in use", eOutputUnused, 16, LStatus_FAIL, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        tagLBoard_MonitorInfo info = {row.m_uiSize, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
        EXPECT_EQ(row.m_eResult, LBoard_GetMonitorInfo(Device(), row.m_uiIndex, &info));
        EXPECT_EQ(row.m_uiSize, info.uiSize);
        const uint32_t words[3] = {info.uiFlags, info.uiMaxWidth, info.uiMaxHeight};
        const uint32_t expected[3] = {kept.uiFlags, kept.uiMaxWidth, kept.uiMaxHeight};
        // Word w ends at byte 4 * (w + 2) and starts at 4 * (w + 1). For a size of 8 the flags
        // start at 4, below 8, and are copied; the width starts at 8 and must keep its fill.
        for (unsigned int w = 0; w < 3; ++w)
            EXPECT_EQ(4 * (w + 1) < row.m_uiCopied ? expected[w] : 0xEEEEEEEEu, words[w]) << w;
    }
}

TEST_F(LBoardConnectorTest, EdidOfOutputsAndInputs)
{
    std::vector<unsigned char> buffer(512, 0xEE);
    // The size is judged before the EDID is looked for: 127 is invalid in itself, while 256 is
    // acceptable and fails because the output has no EDID yet.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetEdid(Device(), eOutput, 127, buffer.data()));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_GetEdid(Device(), eOutput, 256, buffer.data()));
    // A start value other than 0 shows that the call writes the 0 itself. The missing EDID is a
    // success with size 0 here, but UNSUPPORTED when its bytes are asked for.
    uint32_t size = 0xFFFF;
    EXPECT_EQ(LStatus_OK, LBoard_GetEdidSize(Device(), eOutput, &size));
    EXPECT_EQ(0u, size);

    const std::vector<unsigned char> edid = Edid256();
    ASSERT_EQ(LStatus_OK, Output().SetEdidPhysical(edid.data(), static_cast<unsigned int>(edid.size())));
    EXPECT_EQ(LStatus_OK, LBoard_GetEdidSize(Device(), eOutput, &size));
    EXPECT_EQ(256u, size);
    // A buffer larger than the EDID: the EDID's bytes, nothing past them.
    EXPECT_EQ(LStatus_OK, LBoard_GetEdid(Device(), eOutput, 512, buffer.data()));
    EXPECT_TRUE(std::equal(edid.begin(), edid.end(), buffer.begin()));
    for (size_t i = 256; i < buffer.size(); ++i)
        ASSERT_EQ(0xEE, buffer[i]) << i;

    // Inputs: the DDC bus decides, whatever is attached to it.
    EXPECT_EQ(LStatus_OK, LBoard_GetEdidSize(Device(), eInputDdc, &size));
    // The size is 256 although no EEPROM answers on this bus, so it does not come from reading
    // one.
    EXPECT_EQ(256u, size);
    // An input in use but without a DDC bus is UNSUPPORTED; one not in use, or an unknown index,
    // is FAIL.
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_GetEdidSize(Device(), eInputHotPlug, &size));
    EXPECT_EQ(LStatus_FAIL, LBoard_GetEdidSize(Device(), eUnused, &size));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_GetEdid(Device(), eInputHotPlug, 256, buffer.data()));
    EXPECT_EQ(LStatus_FAIL, LBoard_GetEdid(Device(), eConnectorCount, 256, buffer.data()));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_DdcReadData(Device(), eInputHotPlug, 0xA0, 0, 16, buffer.data()));
    // A null device gives FAIL from the DDC functions, not the INVALID_PARAM that the connector
    // count gives.
    EXPECT_EQ(LStatus_FAIL, LBoard_DdcReadData(nullptr, eInputHotPlug, 0xA0, 0, 16, buffer.data()));
    EXPECT_EQ(LStatus_FAIL, LBoard_DdcWriteData(Device(), eUnused, 0xA0, 0, 16, buffer.data()));
}

TEST_F(LBoardConnectorTest, OverrideOfAnOutputAndItsMonitorFlags)
{
    std::vector<unsigned char> buffer(256, 0xEE);
    // 200 is not a multiple of the 128-byte EDID block and 0 holds no block; both are refused even
    // though there is no override to copy.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetEdidOverride(Device(), eOutput, 200, buffer.data()));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetEdidOverride(Device(), eOutput, 0, buffer.data()));
    // No override: 0 and the buffer as it was.
    EXPECT_EQ(LStatus_OK, LBoard_GetEdidOverride(Device(), eOutput, 256, buffer.data()));
    EXPECT_EQ(std::vector<unsigned char>(256, 0xEE), buffer);

    // Bits 0, 1 and 3, the ones that setting an override must turn on. Bit 2 is left out because
    // it depends on the row.
    const uint32_t flags013 =
        LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES | LBoard_MonitorInfoFlag_OVERRIDE;
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiFlagsBefore; // bit 2: the monitor's own EDID was read
        uint32_t m_uiFlagsAfterDelete;
    };
    // Deleting drops the override bit in both rows. The two mode bits survive only where bit 2
    // says that the monitor itself was read; otherwise the flags return to 0.
    const SRow rows[] = {
        {"monitor never read", 0, 0},
        {"monitor read", LBoard_MonitorInfoFlag_MONITOR_PRESENT,
         LBoard_MonitorInfoFlag_MONITOR_PRESENT | LBoard_MonitorInfoFlag_EDID_MODES |
             LBoard_MonitorInfoFlag_MONITOR_MODES},
    };
    const std::vector<unsigned char> edid = Edid256();
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Sets the flags afresh for each row, since the previous row's set and delete have changed
        // them.
        ASSERT_EQ(LStatus_OK, Output().SetMonitorInfo({16, row.m_uiFlagsBefore, 0, 0}));
        ASSERT_EQ(LStatus_OK, LBoard_SetEdidOverride(Device(), eOutput, 256, edid.data()));
        EXPECT_EQ(flags013, Output().GetMonitorInfo().uiFlags & flags013);
        uint32_t size = 0;
        EXPECT_EQ(LStatus_OK, LBoard_GetEdidOverrideSize(Device(), eOutput, &size));
        EXPECT_EQ(256u, size);
        std::vector<unsigned char> read(512, 0xEE);
        EXPECT_EQ(LStatus_OK, LBoard_GetEdidOverride(Device(), eOutput, 512, read.data()));
        EXPECT_TRUE(std::equal(edid.begin(), edid.end(), read.begin()));
        // The override ends at byte 255, so the first byte after it must keep the fill although
        // the buffer has 512.
        EXPECT_EQ(0xEE, read[256]);

        ASSERT_EQ(LStatus_OK, LBoard_DeleteEdidOverride(Device(), eOutput));
        EXPECT_EQ(row.m_uiFlagsAfterDelete, Output().GetMonitorInfo().uiFlags);
        EXPECT_EQ(LStatus_OK, LBoard_GetEdidOverrideSize(Device(), eOutput, &size));
        EXPECT_EQ(0u, size);
    }
    // The override functions do not look at the in-use bit.
    EXPECT_EQ(LStatus_OK, LBoard_SetEdidOverride(Device(), eOutputUnused, 256, edid.data()));
}

TEST_F(LBoardConnectorTest, OverrideOfAnInputGoesToItsControl)
{
    std::vector<unsigned char> buffer(256, 0x11);
    EXPECT_EQ(LStatus_OK, LBoard_SetEdidOverride(Device(), eInputHotPlug, 256, buffer.data()));
    EXPECT_EQ(256u, m_oOverride.m_uiSetSize);
    EXPECT_EQ(0x11, m_oOverride.m_ucFirst);
    uint32_t size = 0;
    EXPECT_EQ(LStatus_OK, LBoard_GetEdidOverrideSize(Device(), eInputHotPlug, &size));
    EXPECT_EQ(384u, size);
    EXPECT_EQ(LStatus_OK, LBoard_GetEdidOverride(Device(), eInputHotPlug, 128, buffer.data()));
    // The control receives the size the caller asked for, 128, not the 384 it reports as its own.
    EXPECT_EQ(128u, m_oOverride.m_uiGetSize);
    EXPECT_EQ(0x5A, buffer[0]);
    EXPECT_EQ(LStatus_OK, LBoard_DeleteEdidOverride(Device(), eInputHotPlug));
    EXPECT_EQ(1, m_oOverride.m_iDeletes);

    // Without a control.
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_SetEdidOverride(Device(), eInputDdc, 256, buffer.data()));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_DeleteEdidOverride(Device(), eInputDdc));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_GetEdidOverride(Device(), eInputDdc, 256, buffer.data()));
    // The size query answers FAIL for an input without a control, where the other three override
    // functions answer UNSUPPORTED.
    EXPECT_EQ(LStatus_FAIL, LBoard_GetEdidOverrideSize(Device(), eInputDdc, &size));
}

TEST_F(LBoardConnectorTest, HotPlugStateByTheActiveLevel)
{
    struct SRow
    {
        XIoPin::EPinState m_eLevel;
        uint32_t m_uiPlugged;
    };
    const SRow rows[] = {{XIoPin::eStateLow, 1}, {XIoPin::eStateHigh, 0}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_eLevel);
        // The state query reads the pin's present level, so no event is posted here; low must give
        // 1 and high 0 on this active-low line.
        m_oHotPlug.SetInputLevelQuietly(row.m_eLevel);
        uint32_t plugged = 7;
        EXPECT_EQ(LStatus_OK, LBoard_GetHotPlugState(Device(), eInputHotPlug, &plugged));
        EXPECT_EQ(row.m_uiPlugged, plugged);
    }
    uint32_t plugged = 7;
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_GetHotPlugState(Device(), eInputDdc, &plugged));
    // A refused query leaves the caller's variable alone.
    EXPECT_EQ(7u, plugged);
}

TEST_F(LBoardConnectorTest, HotPlugQueueArguments)
{
    const uint32_t list[] = {eInputHotPlug};
    LHandleHotPlug* queue = nullptr;
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CreateHotPlugEventQueue(Device(), 0, list, &queue));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CreateHotPlugEventQueue(Device(), 1, nullptr, &queue));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CreateHotPlugEventQueue(Device(), 1, list, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CreateHotPlugEventQueue(nullptr, 1, list, &queue));
    // The first entry is valid and the second is not. One unknown connector refuses the whole
    // list, and the checks below show that no half-built queue stays behind.
    const uint32_t unknown[] = {eInputHotPlug, eConnectorCount};
    EXPECT_EQ(LStatus_FAIL, LBoard_CreateHotPlugEventQueue(Device(), 2, unknown, &queue));
    EXPECT_EQ(nullptr, queue);
    EXPECT_EQ(0, m_poContext->m_poEventMgr->GetQueueCount());

    // Values that are not a live queue: another kind of handle, a queue destroyed.
    LHandleVideoOut* output = nullptr;
    ASSERT_EQ(LStatus_OK, LVideoOut_GetHandle(Device(), 0, LAccessMode_READONLY, &output));
    uint32_t index = 9;
    uint32_t plugged = 9;
    EXPECT_EQ(LStatus_INVALID_PARAM,
              LBoard_WaitForHotPlugEvent(reinterpret_cast<LHandleHotPlug*>(output), 0, &index, &plugged));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_DestroyHotPlugEventQueue(reinterpret_cast<LHandleHotPlug*>(output)));
    EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(output));
    // Created and destroyed so that the variable keeps the value of a dead queue; waiting on it
    // and destroying it again must both be refused.
    ASSERT_EQ(LStatus_OK, LBoard_CreateHotPlugEventQueue(Device(), 1, list, &queue));
    ASSERT_EQ(LStatus_OK, LBoard_DestroyHotPlugEventQueue(queue));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_WaitForHotPlugEvent(queue, 0, &index, &plugged));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_DestroyHotPlugEventQueue(queue));
    EXPECT_EQ(9u, index);
    EXPECT_EQ(9u, plugged);
}

TEST_F(LBoardConnectorTest, ConnectorWithoutLineNeverFires)
{
    const uint32_t list[] = {eInputDdc};
    LHandleHotPlug* queue = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_CreateHotPlugEventQueue(Device(), 1, list, &queue));
    ASSERT_NE(nullptr, queue);
    // One event from another connector's line and one from a line of no connector. Neither may
    // reach a queue whose only connector has no line.
    Post(m_oHotPlug, XIoPin::eStateLow);
    Post(m_oOther, XIoPin::eStateHigh);
    uint32_t index = 9;
    uint32_t plugged = 9;
    EXPECT_EQ(LStatus_TIMEOUT, LBoard_WaitForHotPlugEvent(queue, 0, &index, &plugged));
    EXPECT_EQ(9u, index);
    EXPECT_EQ(LStatus_OK, LBoard_DestroyHotPlugEventQueue(queue));
}

TEST_F(LBoardConnectorTest, LevelChangesGiveConnectorAndPlugged)
{
    // The firing connector is second in the list but number 2 on the board, so an answer giving
    // the list position, 1, would be caught.
    const uint32_t list[] = {eInputDdc, eInputHotPlug};
    LHandleHotPlug* queue = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_CreateHotPlugEventQueue(Device(), 2, list, &queue));
    int enabled = 0;
    ASSERT_EQ(LStatus_OK, m_oHotPlug.GetInterruptState(enabled));
    // Creating the queue must have switched the line's interrupt on; the test itself never enables
    // it.
    EXPECT_EQ(1, enabled);

    struct SRow
    {
        XIoPin::EPinState m_eLevel;
        uint32_t m_uiPlugged; // the line is active low
    };
    const SRow rows[] = {{XIoPin::eStateLow, 1}, {XIoPin::eStateHigh, 0}, {XIoPin::eStateLow, 1}};
    // All three changes are posted before the first wait, so the queue has to store them and
    // return them in order, including the repeated low level.
    for (const SRow& row : rows)
        Post(m_oHotPlug, row.m_eLevel);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_eLevel);
        uint32_t index = 9;
        uint32_t plugged = 9;
        ASSERT_EQ(LStatus_OK, LBoard_WaitForHotPlugEvent(queue, 0, &index, &plugged));
        EXPECT_EQ(static_cast<uint32_t>(eInputHotPlug), index);
        EXPECT_EQ(row.m_uiPlugged, plugged);
    }
    uint32_t index = 9;
    uint32_t plugged = 9;
    // A fourth wait finds nothing: each change gave exactly one event.
    EXPECT_EQ(LStatus_TIMEOUT, LBoard_WaitForHotPlugEvent(queue, 0, &index, &plugged));

    EXPECT_EQ(LStatus_OK, LBoard_DestroyHotPlugEventQueue(queue));
    EXPECT_EQ(0, m_poContext->m_poEventMgr->GetQueueCount());
    // The line's interrupt stays on.
    ASSERT_EQ(LStatus_OK, m_oHotPlug.GetInterruptState(enabled));
    EXPECT_EQ(1, enabled);
}

TEST_F(LBoardConnectorTest, DestroyWakesTheWaiter)
{
    const uint32_t list[] = {eInputHotPlug};
    LHandleHotPlug* queue = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_CreateHotPlugEventQueue(Device(), 1, list, &queue));
    // Taken from the handle while it is live, and used just until the destroy call below.
    LHotPlugEventQueue* events = queue->m_oObject;
    LStatus waited = LStatus_OK;
    uint32_t index = 9;
    uint32_t plugged = 9;
    // The wait has no time limit and no event is posted, so destroying the queue is what must end
    // it. The variables are captured by reference and stay in scope until the join.
    std::thread waiter([&] { waited = LBoard_WaitForHotPlugEvent(queue, 0xFFFFFFFFu, &index, &plugged); });
    // The waiter holds the queue once it is inside its wait.
    while (events->GetUserCount() < 2)
        std::this_thread::yield();
    EXPECT_EQ(LStatus_OK, LBoard_DestroyHotPlugEventQueue(queue));
    // Joined before the results are read, since the waiter writes them without any other
    // synchronisation.
    waiter.join();
    EXPECT_EQ(LStatus_CANCELED, waited);
    EXPECT_EQ(9u, index);
    EXPECT_EQ(0, m_poContext->m_poEventMgr->GetQueueCount());
}

// Two inputs whose DDC bus reaches a monitor's E-DDC EEPROM of 256 segments,
// the most a one-byte segment pointer selects: one moves a transfer at once,
// the other in pieces of 8 bytes.
struct LBoardDdcTest : ContextDeviceFixture
{
    // Connector numbers, which follow the order of the piece sizes in the SetUp loop: -1 first,
    // then 8.
    static constexpr uint32_t sc_uiWhole = 0;
    static constexpr uint32_t sc_uiChunked = 1;

    void SetUp() override
    {
        ContextDeviceFixture::SetUp();
        // The sink is put on the simulated bus that m_oDdc drives, so both connectors reach the
        // same EEPROM and see each other's writes.
        m_oSink.Attach(m_oBus);
        XServicesCore& core = *m_poContext->m_poServicesCore;
        for (int chunk : {-1, 8})
        {
            tagLBoard_ConnectorInfo info = LBoardConnectorTest::Record("HDMI Input", 1, 1, 0, 0);
            ASSERT_EQ(0, m_poContext->m_poBoard->AddConnector(
                             new XConnector(info, core, nullptr, &m_oDdc, nullptr, XIoPin::eStateHigh, chunk)));
        }
    }
    LDEVICE_OBJECT* Device() { return m_poDevice.get(); }

    SimI2cBus m_oBus;
    // Refers to the bus and so is declared after it.
    SimI2c m_oDdc{m_oBus, "DDC", 100000};
    // 256 segments of 256 bytes make 0x10000 bytes, the positions 0 to 0xFFFF.
    SimEdidEeprom m_oSink{0x10000};
};

// A segment above 0xFF does not fit the one-byte segment pointer (segment
// 0x100 would go out as 0): a range reaching position 0x10000 or beyond is
// refused before any transfer, and nothing of the sink is read or written.
// Ranges up to 0xFFFF are served.
TEST_F(LBoardDdcTest, RangesPastTheLastSegmentAreRefusedBeforeAnyTransfer)
{
    struct SRow
    {
        const char* m_pszCase;
        bool m_bWrite;
        // The limit applies to offset plus count. 0xFFF8 + 16 is 0x10008 and is refused; 0xFFF0 +
        // 16 is exactly 0x10000, so its last byte is at 0xFFFF and it is served.
        uint32_t m_uiOffset;
        uint32_t m_uiCount;
        LStatus m_eResult;
    } const rows[] = {
        {"read at 0x10000", false, 0x10000, 16, LStatus_INVALID_PARAM},
        {"read across 0x10000", false, 0xFFF8, 16, LStatus_INVALID_PARAM},
        {"read at 0x1FF00", false, 0x1FF00, 256, LStatus_INVALID_PARAM},
        {"write at 0x10010", true, 0x10010, 2, LStatus_INVALID_PARAM},
        {"write across 0x10000", true, 0xFFFF, 2, LStatus_INVALID_PARAM},
        {"read up to 0xFFFF", false, 0xFFF0, 16, LStatus_OK},
        {"write up to 0xFFFF", true, 0xFFFE, 2, LStatus_OK},
    };
    for (uint32_t connector : {sc_uiWhole, sc_uiChunked})
        for (const SRow& row : rows)
        {
            SCOPED_TRACE(testing::Message() << row.m_pszCase << ", connector " << connector);
            const std::vector<uint8_t> before = m_oSink.Contents();
            // Empties the log so that a refused row can demand that it stays empty, whatever the
            // rows before it transferred.
            m_oBus.ClearLog();
            std::vector<uint8_t> data(row.m_uiCount, 0xEE);
            // Written bytes differ by connector: 0x5A, 0x5B for the first and 0x6A, 0x6B for the
            // second. Bytes left by the first connector's write therefore cannot make the second
            // one's pass.
            for (uint32_t i = 0; i < row.m_uiCount; ++i)
                if (row.m_bWrite)
                    data[i] = static_cast<uint8_t>(0x5A + i + 0x10 * connector);
            const LStatus status =
                row.m_bWrite
                    ? LBoard_DdcWriteData(Device(), connector, 0xA0, row.m_uiOffset, row.m_uiCount, data.data())
                    : LBoard_DdcReadData(Device(), connector, 0xA0, row.m_uiOffset, row.m_uiCount, data.data());
            if (row.m_eResult != LStatus_OK)
            {
                EXPECT_EQ(row.m_eResult, status);
                // A refusal must come before the first bus activity; a range that crosses the
                // limit may not be served up to it.
                EXPECT_TRUE(m_oBus.GetLog().empty());
                EXPECT_EQ(before, m_oSink.Contents());
                if (!row.m_bWrite)
                {
                    EXPECT_EQ(std::vector<uint8_t>(row.m_uiCount, 0xEE), data);
                }
                continue;
            }
            // Success may be a positive status here, so just the sign is checked.
            EXPECT_GE(status, 0);
            // The sink's byte at offset + k is data[k], in its last segment.
            const std::vector<uint8_t> sink(m_oSink.Contents().begin() + row.m_uiOffset,
                                            m_oSink.Contents().begin() + row.m_uiOffset + row.m_uiCount);
            EXPECT_EQ(sink, data);
            EXPECT_FALSE(m_oSink.GetSegmentWrites().empty());
            // The served ranges start at 0xFFF0 and 0xFFFE, and either offset divided by 256 gives
            // segment 0xFF.
            EXPECT_EQ(0xFF, m_oSink.GetSegmentWrites().back());
        }
}
} // namespace
