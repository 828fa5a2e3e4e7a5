// Every whole board as the tools' simulated builds run it, through the
// function interface: load, initialise, on BrisaIn capture a plugged source,
// unload. A normal run writes no assertion report and no "(Error)" line but
// those a normal load prints: the blank serial flash's "Building core context
// using default Pins.".
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "LAurivox.h"
#include "LBoard.h"
#include "LBuffer.h"
#include "LVideoIn.h"
#include "SimSourceScript.h"

namespace
{
// The error lines of a normal load of a board whose serial flash holds no
// board description.
const char* const sc_aszNormalErrors[] = {
    "kv5: (Error) Building core context using default Pins.",
};

// The lines of `text` that report an assertion or an error a normal run
// does not print.
std::vector<std::string> UnexpectedErrors(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.find("Assertion failed") == std::string::npos && line.find("(Error)") == std::string::npos)
            continue;
        bool normal = false;
        for (const char* expected : sc_aszNormalErrors)
            normal = normal || line == expected;
        if (!normal)
            lines.push_back(line);
    }
    return lines;
}

// True when every line of the buffer's first plane holds the words of field
// `field`: word w of line l is (field & 0xFF) << 24 | (l & 0xFFF) << 12 | (w & 0xFFF).
bool HoldsField(LBUFFER_OBJECT* buffer, uint32_t field)
{
    tagLBuffer_PlaneInfo planes = {};
    uint8_t* address = nullptr;
    if (LBuffer_GetPlaneInfo(buffer, &planes) != LStatus_OK ||
        LBuffer_BeginAccess(buffer, 0, 1, &address) != LStatus_OK)
        return false;
    bool whole = address != nullptr;
    for (uint32_t line = 0; whole && line < planes.auiHeight[0]; ++line)
    {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(address + line * planes.auiPitchInBytes[0]);
        for (uint32_t w = 0; whole && w < planes.auiWidthInBytes[0] / 4; ++w)
            whole = words[w] == ((field & 0xFFu) << 24 | (line & 0xFFFu) << 12 | (w & 0xFFFu));
    }
    LBuffer_EndAccess(buffer);
    return whole;
}

struct AurivoxWholeBoardTest : AurivoxBoardFixture
{
    // HDMI1 of BrisaIn offered 1080p60: detected, captured for three frames
    // whose counters follow each other and whose pattern arrived whole.
    void CaptureOnHdmi1(SimKv5Board& board, LDEVICE_OBJECT* device)
    {
        std::vector<std::string> errors;
        const std::vector<SSimSourceEvent> events = SimSourceScript::Parse("0 plug HDMI1 1920x1080p60\n", errors);
        ASSERT_EQ(1u, events.size());
        SimSourceScript::Apply(board, events[0]);

        LHandleVideoIn* input = nullptr;
        ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(device, 0, LAccessMode_READWRITE, &input));
        int32_t capturable = 0;
        int32_t detected = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        ASSERT_EQ(LStatus_OK, LVideoIn_DetectSource(input, &capturable, &detected, &width, &height));
        ASSERT_EQ(1, detected);
        ASSERT_EQ(1920u, width);
        ASSERT_EQ(1080u, height);
        // A 32-bit RGB format among those the input captures that the CPU
        // can map (the buffer manager's surface formats).
        const tagLPixelFormat rgb32 = static_cast<tagLPixelFormat>(54);
        bool supported = false;
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        for (uint32_t n = 0; !supported && LVideoIn_EnumSupportedPixelFormat(input, n, &format) == LStatus_OK; ++n)
            supported = format == rgb32;
        ASSERT_TRUE(supported);
        ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(input, width, height, rgb32, 4));
        ASSERT_EQ(LStatus_OK, LVideoIn_StartCapture(input));
        uint64_t previous = 0;
        for (int frame = 0; frame < 3; ++frame)
        {
            SCOPED_TRACE(frame);
            LBUFFER_OBJECT* buffer = nullptr;
            uint64_t counter = 0;
            uint64_t stamp = 0;
            int32_t parity = 0;
            ASSERT_EQ(LStatus_OK, LVideoIn_GetNextBuffer(input, 1, 1000, &buffer, &counter, &stamp, &parity));
            if (frame != 0)
            {
                EXPECT_EQ(previous + 16, counter);
            }
            previous = counter;
            // The field counter counts 16 a field from the start of capture.
            EXPECT_TRUE(HoldsField(buffer, static_cast<uint32_t>(counter / 16)));
            EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseBuffer(input, buffer));
        }
        EXPECT_EQ(LStatus_OK, LVideoIn_StopCapture(input));
        EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(input));
        EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(input));
    }
};

TEST_F(AurivoxWholeBoardTest, LoadInitialiseCaptureAndUnloadWithoutErrors)
{
    const char* const boards[] = {"DefaultPins", "BrisaIn", "Carrier"};
    for (const char* name : boards)
    {
        SCOPED_TRACE(name);
        SSimKv5BoardProfile profile;
        ASSERT_TRUE(SSimKv5BoardProfile::Named(name, profile));
        SimKv5Board& board = AddBoard(profile);

        testing::internal::CaptureStdout();
        const LStatus load = Load();
        LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
        const LStatus init = device != nullptr ? LBoard_Initialize(device) : LStatus_FAIL;
        if (device != nullptr && std::string(name) == "BrisaIn")
            CaptureOnHdmi1(board, device);
        const LStatus unload = UnLoad();
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(LStatus_OK, load) << out;
        ASSERT_NE(nullptr, device) << out;
        EXPECT_EQ(LStatus_OK, init) << out;
        EXPECT_EQ(1, unload) << out; // one board unloaded
        EXPECT_EQ(std::vector<std::string>(), UnexpectedErrors(out)) << out;
        m_apoBoards.clear();
    }
}
} // namespace
