// The video-output, video-input, audio-input and audio-output handlers over
// the recording fake: the registration lists, dispatch of every id, one
// table over every command (arguments in order, reply items in order), the
// failed calls and their initial values, the cursor shape, the capture
// buffers and the session records of the handles.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "IocFakeFixture.h"
#include "IocItems.h"
#include "IocLSession.h"
#include "MFCTypesTestSupport.h"

// The video-output family's receive handler of the mode validation.
namespace LVideoOutHandlers
{
// Declared by hand because the tests below take its address and call it directly. The signature
// has to match the handler's definition, or the test program does not link.
void LVideoOut_ValidateMode(IocInBuffer const& in, IocOutBuffer& out);
} // namespace LVideoOutHandlers

namespace IocChannelHandlersTests
{
using LVideoOutHandlers::LVideoOut_ValidateMode;

// Made-up values that are passed around and compared but not dereferenced by the tests. Each
// constant has its own value, so a handler that passes the wrong handle or buffer shows up as a
// mismatch in the recorded arguments.
const uint64_t sc_uiVideoOutHandle = 0x7E0000010000;
const uint64_t sc_uiVideoInHandle = 0x7E0000020000;
const uint64_t sc_uiAudioInHandle = 0x7E0000030000;
const uint64_t sc_uiAudioOutHandle = 0x7E0000040000;
const uint64_t sc_uiBuffer = 0x7E0000050000;
const uint64_t sc_uiVideoCapture = 0x7E0000060000;
const uint64_t sc_uiAudioCapture = 0x7E0000070000;
const uint64_t sc_uiReadOnlyAudioOut = 0x7E0000080000;
// HandOut does not add this one to the live objects, so a parameter that is checked against them
// refuses it before the interface call. Commands 2062 and 2315 do not check their second handle
// and pass such a value on.
const uint64_t sc_uiForged = 0x7E00000DEAD0;
const uint64_t sc_uiLoaned = 0x7E0000090000; // a capture buffer a next-buffer call hands out
// A marker for expected arguments, not a value that is sent: the address inside the reply is not
// known beforehand, so RunCases only checks that the argument is not null.
const uint64_t sc_uiArea = ~0ull;           // an address in the reply frame

// One command: its id, its function and its parameters in order, each one
// token: D device, H the family's handle, B a buffer object, V/A a video or
// audio capture buffer, iN a request value of N bytes passed by value, rN a
// request value of N bytes passed by address, oN an output of N bytes, xN a
// request record of N bytes passed in and replied, n a new handle, s the
// 64-byte name, c a loaned capture buffer (three reply items), z a u32 size
// followed by its reply area.
struct SCommand
{
    // The id decides more than the dispatch: FamilyHandle derives the handle for an H token from
    // the range it lies in.
    uint32_t uiId;
    const char* szFunction;
    // Null for a command whose request the tokens cannot describe. The table test skips such a
    // row, while the registration and dispatch tests still use its id and function.
    const char* szParams;
};

// The rows stand in registration order, because the registration test compares row i here with row
// i of the real list. A new command goes at the same position in both, and the count in that test
// changes with it.
const std::vector<SCommand> sc_aoVideoOutIoc = {
    {768, "LVideoOut_GetCount", "D o4"},
    {769, "LVideoOut_GetCaps", "D i4 x8"},
    {772, "LVideoOut_EnumSignalType", "H i4 o4"},
    {773, "LVideoOut_GetDefaultSignalType", "H o4"},
    {774, "LVideoOut_GetSignalType", "H o4"},
    {775, "LVideoOut_GetOptimalVideoParameters", "H i4 o56"},
    {776, "LVideoOut_EnumVideoParameters", "H i4 i4 o56"},
    {777, "LVideoOut_ValidateVideoParameters", "H i4 r56"},
    {778, "LVideoOut_GetVideoParameters", "H o56"},
    {779, "LVideoOut_Enable", "H i4 r56 B i4"},
    {780, "LVideoOut_Disable", "H"},
    {781, "LVideoOut_SetPowerState", "H i4"},
    {782, "LVideoOut_GetPowerState", "H o4"},
    {783, "LVideoOut_SetBufferOrigin", "H i4 i4"},
    {784, "LVideoOut_GetBufferOrigin", "H o4 o4"},
    {785, "LVideoOut_SetActiveRegion", "H r16"},
    {786, "LVideoOut_GetActiveRegion", "H o16"},
    {787, "LVideoOut_SetBorderColor", "H i4 i4"},
    {788, "LVideoOut_GetBorderColor", "H o4 o4"},
    {789, "LVideoOut_GetGammaRampInfo", "H o4 o4"},
    {792, "LVideoOut_WaitForVerticalBlank", "H i4"},
    {793, "LVideoOut_WaitForFieldStart", "H i4 o8 o8 o8 o4"},
    {794, "LVideoOut_GetCounters", "H o8 o8 o8 o4"},
    {795, "LVideoOut_GetFieldCounterLUID", "H o8"},
    {796, "LVideoOut_GetFieldScanLineNumber", "H o4 o4"},
    {800, "LVideoOut_SetBufferDelay", "H i8"},
    {801, "LVideoOut_SetDesiredNextFieldTickReference", "H i8"},
    {803, "LVideoOut_EnableOverlayWithColorKey", "H i4 i4 r16 r8 B i4 i4"},
    {804, "LVideoOut_EnableOverlayWithPixelAlphaBlending", "H r16 r8 B i4 i4"},
    {805, "LVideoOut_EnableOverlayWithConstantBlendingFactor", "H i4 r16 r8 B i4"},
    {806, "LVideoOut_GetOverlayInfo", "H o8"},
    {807, "LVideoOut_SetOverlayConstantBlendingFactor", "H i4"},
    {808, "LVideoOut_DisableOverlay", "H"},
    {809, "LVideoOut_SetOverlayRegions", "H r16 r8"},
    {810, "LVideoOut_GetOverlayRegions", "H o16 o8"},
    {811, "LVideoOut_ShowOverlay", "H"},
    {812, "LVideoOut_HideOverlay", "H"},
    {816, "LVideoOut_SetOverlayBuffer", "H B i4 i4"},
    {819, "LVideoOut_WaitForOverlayFieldStart", "H i4 o8 o8 o8 o4"},
    {820, "LVideoOut_GetOverlayCounters", "H o8 o8 o8 o4"},
    {821, "LVideoOut_GetOverlayFieldCounterLUID", "H o8"},
    {823, "LVideoOut_SetCursorPosition", "H i4 i4"},
    {824, "LVideoOut_GetCursorPosition", "H o4 o4"},
    {825, "LVideoOut_ShowCursor", "H"},
    {826, "LVideoOut_HideCursor", "H"},
    {827, "LVideoOut_GetCursorVisibility", "H o4"},
    {828, "LVideoOut_WaitForEvent", "H i4 o4"},
    {829, "LVideoOut_EnablePassthrough", "H i4"},
    {830, "LVideoOut_DisablePassthrough", "H i4"},
    {832, "LVideoOut_GetBufferAttributes", "H o4 o4 o4 o8"},
    {833, "LVideoOut_EnumPixelFormat", "H i4 o4"},
};
// 822 has its own table below.
const std::vector<SCommand> sc_aoVideoOutIocEx = {
    {770, "LVideoOut_GetHandle", "D i4 i4 n"},
    {771, "LVideoOut_ReleaseHandle", "H"},
    {797, "LVideoOut_SetBuffer", "H B i4 i4"},
    {822, "LVideoOut_SetCursorShape", nullptr},
    {831, "LVideoOut_GetDescription", "D i4 s"},
};
// Ids missing between the rows of this list and the next are either in the other list or real
// gaps: 1025 is in the next one, while 1041 and 1042 are in neither.
const std::vector<SCommand> sc_aoVideoInIoc = {
    {1024, "LVideoIn_GetCount", "D o4"},
    {1027, "LVideoIn_EnumSignalType", "H i4 o4"},
    {1028, "LVideoIn_GetDefaultSignalType", "H o4"},
    {1029, "LVideoIn_SetSignalType", "H i4"},
    {1030, "LVideoIn_GetSignalType", "H o4"},
    {1031, "LVideoIn_DetectSource", "H o4 o4 o4 o4"},
    {1032, "LVideoIn_GetDetectedVideoParameters", "H o56"},
    {1033, "LVideoIn_EnumSupportedPixelFormat", "H i4 o4"},
    {1036, "LVideoIn_GetBufferAttributes", "H o4 o4 o4 o4"},
    {1037, "LVideoIn_StartCapture", "H"},
    {1038, "LVideoIn_StopCapture", "H"},
    {1043, "LVideoIn_DiscardReadyBuffers", "H"},
    {1045, "LVideoIn_WaitForFieldStart", "H i4 o8 o8 o4"},
    {1046, "LVideoIn_GetLastFieldCounter", "H o8 o8 o4"},
    {1047, "LVideoIn_GetFieldCounterLUID", "H o8"},
    {1048, "LVideoIn_WaitForEvent", "H i4 o4"},
    {1049, "LVideoIn_GetControlInfo", "H i4 o16"},
    {1050, "LVideoIn_GetControlValues", "H i4 r4 o4"},
    {1051, "LVideoIn_SetControlValues", "H i4 r4 o4"},
    {1052, "LVideoIn_GetAviInfoFrameHeader", "H x12"},
    {1055, "LVideoIn_SetVideoParametersOverride", "H r56"},
    {1056, "LVideoIn_GetVideoParametersOverride", "H o56"},
};
// Registration order is not ascending here: 1040 stands before 1035. Sorting the rows by id would
// break the row-by-row comparison.
const std::vector<SCommand> sc_aoVideoInIocEx = {
    {1025, "LVideoIn_GetHandle", "D i4 i4 n"},
    {1026, "LVideoIn_ReleaseHandle", "H"},
    {1034, "LVideoIn_CreateBuffers", "H i4 i4 i4 i4"},
    {1040, "LVideoIn_ReleaseBuffer", "H V"},
    {1035, "LVideoIn_DestroyBuffers", "H"},
    {1039, "LVideoIn_GetNextBuffer", "H i4 i4 c o8 o8 o4"},
    {1044, "LVideoIn_GetCaptureState", "H o4 o4 o4 o4 o4"},
    {1053, "LVideoIn_GetAviInfoFrameRawData", "H z"},
    {1054, "LVideoIn_GetDescription", "D i4 s"},
};
// The loaned buffer goes back through 2065 in this list although it is lent by 2064 in the next
// one, so the capture tests depend on both lists being registered.
const std::vector<SCommand> sc_aoAudioInIoc = {
    {2048, "LAudioIn_GetCount", "D o4"},
    {2051, "LAudioIn_EnumSignalType", "H i4 o4"},
    {2052, "LAudioIn_GetDefaultSignalType", "H o4"},
    {2053, "LAudioIn_SetSignalType", "H i4"},
    {2054, "LAudioIn_GetSignalType", "H o4"},
    {2055, "LAudioIn_DetectSource", "H o4 o4"},
    {2057, "LAudioIn_EnumSupportedAudioFormat", "H i4 o4"},
    {2058, "LAudioIn_CreateBuffers", "H i4 i4 i4"},
    {2060, "LAudioIn_GetBufferAttributes", "H o4 o4 o4"},
    {2061, "LAudioIn_StartCapture", "H"},
    {2062, "LAudioIn_StartCaptureOnVideo", "H i8"},
    {2063, "LAudioIn_StopCapture", "H"},
    {2065, "LAudioIn_ReleaseBuffer", "H A"},
    {2068, "LAudioIn_DiscardReadyBuffers", "H"},
    {2069, "LAudioIn_GetCaptureState", "H o4 o4 o4 o4 o4"},
    {2070, "LAudioIn_WaitForBufferChange", "H i4 o8 o8"},
    {2071, "LAudioIn_GetLastBufferCounter", "H o8 o8"},
    {2072, "LAudioIn_GetCounterLUID", "H o8"},
    {2073, "LAudioIn_WaitForEvent", "H i4 o4"},
    {2074, "LAudioIn_GetControlInfo", "H i4 o16"},
    {2075, "LAudioIn_GetControlValues", "H i4 r4 o4"},
    {2076, "LAudioIn_SetControlValues", "H i4 r4 o4"},
    {2077, "LAudioIn_SetGainLevel", "H i4 r4"},
    {2078, "LAudioIn_GetGainLevel", "H i4 o4"},
    {2079, "LAudioIn_GetAudioInfoFrameHeader", "H o12"},
};
// As with the video inputs, the order is that of the registration and not of the ids: 2059 comes
// before 2056.
const std::vector<SCommand> sc_aoAudioInIocEx = {
    {2049, "LAudioIn_GetHandle", "D i4 i4 n"},
    {2050, "LAudioIn_ReleaseHandle", "H"},
    {2059, "LAudioIn_DestroyBuffers", "H"},
    {2056, "LAudioIn_GetDetectedAudioParameters", "H o40"},
    {2064, "LAudioIn_GetNextBuffer", "H i4 i4 c o4 o8 o8"},
    {2080, "LAudioIn_GetAudioInfoFrameRawData", "H z"},
};
// The ids run from 2304 to 2330 together with the two of the next list. 2317, 2318 and 2320 belong
// to neither and are tested as gaps.
const std::vector<SCommand> sc_aoAudioOutIoc = {
    {2304, "LAudioOut_GetCount", "D o4"},
    {2307, "LAudioOut_EnumSignalType", "H i4 o4"},
    {2308, "LAudioOut_GetDefaultSignalType", "H o4"},
    {2309, "LAudioOut_SetSignalType", "H i4"},
    {2310, "LAudioOut_GetSignalType", "H o4"},
    {2311, "LAudioOut_EnumSupportedAudioFormat", "H i4 o4"},
    {2312, "LAudioOut_SetBufferAttributes", "H i4 i4"},
    {2313, "LAudioOut_GetBufferAttributes", "H o4 o4"},
    {2314, "LAudioOut_StartPlayback", "H"},
    {2315, "LAudioOut_StartPlaybackOnVideo", "H i8"},
    {2316, "LAudioOut_StopPlayback", "H"},
    {2319, "LAudioOut_SetBuffer", "H B i4 i4"},
    {2321, "LAudioOut_GetPlaybackState", "H o4"},
    {2322, "LAudioOut_WaitForBufferChange", "H i4 o8 o8"},
    {2323, "LAudioOut_GetLastBufferCounter", "H o8 o8"},
    {2324, "LAudioOut_GetCounterLUID", "H o8"},
    {2325, "LAudioOut_WaitForEvent", "H i4 o4"},
    {2326, "LAudioOut_GetControlInfo", "H i4 o16"},
    {2327, "LAudioOut_GetControlValues", "H i4 r4 o4"},
    {2328, "LAudioOut_SetControlValues", "H i4 r4 o4"},
    {2329, "LAudioOut_SetGainLevel", "H i4 r4"},
    {2330, "LAudioOut_GetGainLevel", "H i4 o4"},
};
// The two commands that create and release a handle. They change the live objects and the
// session's records, which SessionRecordsOfTheHandles follows step by step.
const std::vector<SCommand> sc_aoAudioOutIocEx = {
    {2305, "LAudioOut_GetHandle", "D i4 i4 n"},
    {2306, "LAudioOut_ReleaseHandle", "H"},
};

std::vector<SCommand> AllCommands()
{
    // Joins the eight lists into one of 51 + 5 + 22 + 9 + 25 + 6 + 22 + 2 = 142 commands. A ninth
    // list has to be added here too, or the dispatch and argument tests pass over it silently.
    std::vector<SCommand> all;
    for (const auto* list : {&sc_aoVideoOutIoc, &sc_aoVideoOutIocEx, &sc_aoVideoInIoc, &sc_aoVideoInIocEx,
                             &sc_aoAudioInIoc, &sc_aoAudioInIocEx, &sc_aoAudioOutIoc, &sc_aoAudioOutIocEx})
        all.insert(all.end(), list->begin(), list->end());
    return all;
}

uint64_t FamilyHandle(uint32_t id)
{
    // The family follows from the id's range: below 1024 video output, 1024 to 2047 video input,
    // 2048 to 2303 audio input, and from 2304 audio output. It works for ids without a command
    // too: gap 1041 gets the video-input handle and gap 2317 the audio-output one.
    return id < 1024 ? sc_uiVideoOutHandle
                     : id < 2048 ? sc_uiVideoInHandle : id < 2304 ? sc_uiAudioInHandle : sc_uiAudioOutHandle;
}

CBytes Pattern(size_t n, uint8_t seed)
{
    // Byte i is seed + 7 * i, cut to 8 bits: Pattern(4, 0x30) gives 30 37 3E 45. As 7 is odd, no
    // value repeats within 256 bytes, so shifted or swapped bytes are noticed in a comparison.
    CBytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    return bytes;
}

uint64_t Bits(const CBytes& bytes)
{
    // Starting from zero extends a short item: the 4 bytes 30 37 3E 45 become 0x453E3730 on a
    // little-endian machine, with the upper half 0. Of an item longer than 8 bytes only the first
    // 8 count.
    uint64_t v = 0;
    std::memcpy(&v, bytes.data(), bytes.size() < 8 ? bytes.size() : 8);
    return v;
}

CBytes Cat(std::vector<CBytes> parts)
{
    // Joins the bytes with nothing between them, so the result is sent as one item. U32(4)
    // followed by four single bytes makes one record of 8 bytes, not two items.
    CBytes all;
    for (const CBytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The capture inputs: the ids of their next-buffer and give-back commands,
// the input's handle, the two functions and the kind of the buffers lent.
struct SCaptureFamily
{
    // The next-buffer command takes the handle, a count and a wait time. The give-back takes the
    // handle and the buffer value.
    uint32_t uiNext;
    uint32_t uiRelease;
    uint64_t uiHandle;
    const char* szNext;
    const char* szRelease;
    // The kind under which a lent value has to appear in the live objects, so that the buffer
    // commands and the matching give-back accept it.
    IocLSession::EHandleType eKind;
};
// Both inputs go through the same tests. This relies on their next-buffer functions taking the
// address for the buffer as argument 3, which is where Lend scripts the value.
const SCaptureFamily sc_aoCaptureFamilies[] = {
    {1039, 1040, sc_uiVideoInHandle, "LVideoIn_GetNextBuffer", "LVideoIn_ReleaseBuffer",
     IocLSession::eVideoCaptureBuffer},
    {2064, 2065, sc_uiAudioInHandle, "LAudioIn_GetNextBuffer", "LAudioIn_ReleaseBuffer",
     IocLSession::eAudioCaptureBuffer},
};

struct IocChannelHandlersTest : IocFakeFixture
{
    void SetUp() override
    {
        // The base prepares the fake first. HandOut then begins by emptying the live objects, so
        // what the base may have left there does not reach a test.
        IocFakeFixture::SetUp();
        HandOut();
    }
    // The values earlier replies handed out.
    static void HandOut()
    {
        // Clearing first makes the result independent of what an earlier case added or released.
        // The function is static because RunCases, which is outside the fixture, calls it for each
        // of its cases.
        IocLiveObjects::Clear();
        // Each value is entered under its own kind, and the kind matters as much as the value: the
        // video-input handle is live, yet command 774 of the video outputs refuses it.
        IocLiveObjects::Add(Value(sc_uiVideoOutHandle), IocLSession::eVideoOut);
        IocLiveObjects::Add(Value(sc_uiVideoInHandle), IocLSession::eVideoIn);
        IocLiveObjects::Add(Value(sc_uiAudioInHandle), IocLSession::eAudioIn);
        IocLiveObjects::Add(Value(sc_uiAudioOutHandle), IocLSession::eAudioOut);
        // Entered like the other audio output, since the live objects hold nothing about read-only
        // access. The refusal for this handle comes from the answer scripted for the function.
        IocLiveObjects::Add(Value(sc_uiReadOnlyAudioOut), IocLSession::eAudioOut);
        IocLiveObjects::Add(Value(sc_uiBuffer), IocLSession::eBuffer);
        IocLiveObjects::Add(Value(sc_uiVideoCapture), IocLSession::eVideoCaptureBuffer);
        IocLiveObjects::Add(Value(sc_uiAudioCapture), IocLSession::eAudioCaptureBuffer);
    }
    // A loan of value from f's input (one buffer, no wait): the reply's
    // status.
    static LStatus Lend(const SCaptureFamily& f, uint64_t value)
    {
        // Argument 3 is the address for the buffer, after the handle, the count and the wait time.
        // Writing value there makes the fake lend exactly this buffer instead of one it makes up.
        FakeInterface::Script(f.szNext, LStatus_OK, {{3, U64(value)}});
        // No session is needed: a loan enters the live objects but no session's records, as
        // NextBuffersAreHandedOutAsCaptureBuffers shows.
        return Status(Send(nullptr, Request(f.uiNext, {U64(f.uiHandle), U32(1), U32(0)})));
    }
    // From a fresh start: value lent by f's input and live, and the answer
    // the give-back's function will give.
    static void LendForAGiveBack(const SCaptureFamily& f, uint64_t value, LStatus answer)
    {
        FakeInterface::Reset();
        // Also drops value if an earlier row left it live, so the loan below is what makes it live
        // again.
        HandOut();
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE, so that they do not go on without a loan.
        ASSERT_EQ(LStatus_OK, Lend(f, value));
        ASSERT_TRUE(IocLiveObjects::Contains(Value(value), IocLiveObjects::sc_uiAnyBuffer));
        // Scripted last, after the reset and the loan, so the answer is waiting for the next
        // give-back and nothing in the preparation uses it up.
        FakeInterface::Script(f.szRelease, answer);
    }
    // The give-back of value to f's input: the reply's status.
    static LStatus GiveBack(const SCaptureFamily& f, uint64_t value)
    {
        // Sends the real command, so the check of the value against the live objects runs before
        // the function does. A result of LStatus_INVALID_PARAM may therefore come from that check
        // with no call made; the tests count the calls to tell the two apart.
        return Status(Send(nullptr, Request(f.uiRelease, {U64(f.uiHandle), U64(value)})));
    }
    static std::vector<std::string> Tokens(const char* params)
    {
        // Splits at white space: "H i4 o4" gives "H", "i4" and "o4". The pointer must not be null,
        // which is why the table test skips a row without parameters before it gets here.
        std::vector<std::string> tokens;
        std::istringstream in(params);
        for (std::string token; in >> token;)
            tokens.push_back(token);
        return tokens;
    }
};

// Compares the eight registration lists with the tables above, row by row, and collects the
// handlers of all lists in one set to find one that is registered twice.
TEST_F(IocChannelHandlersTest, RegistrationListsInOrder)
{
    struct SList
    {
        const char* szName;
        // A reference to the list the program registers from, so the test looks at the live table
        // and not at a copy of it.
        const SIocCommandList& roList;
        const std::vector<SCommand>& raoExpected;
    };
    const SList lists[] = {
        {"LVideoOutRegisterIoc", g_sLVideoOutIoc, sc_aoVideoOutIoc},
        {"LVideoOutRegisterIocEx", g_sLVideoOutIocEx, sc_aoVideoOutIocEx},
        {"LVideoInRegisterIoc", g_sLVideoInIoc, sc_aoVideoInIoc},
        {"LVideoInRegisterIocEx", g_sLVideoInIocEx, sc_aoVideoInIocEx},
        {"LAudioInRegisterIoc", g_sLAudioInIoc, sc_aoAudioInIoc},
        {"LAudioInRegisterIocEx", g_sLAudioInIocEx, sc_aoAudioInIocEx},
        {"LAudioOutRegisterIoc", g_sLAudioOutIoc, sc_aoAudioOutIoc},
        {"LAudioOutRegisterIocEx", g_sLAudioOutIocEx, sc_aoAudioOutIocEx},
    };
    // Written out apart from the tables on purpose: a command dropped from both the real list and
    // the table above would still agree, but not with these numbers.
    const uint32_t counts[] = {51, 5, 22, 9, 25, 6, 22, 2};
    // Shared by all lists, so a handler that appears under two ids is found even when the ids
    // belong to different families.
    std::set<IocMgr::PFN_IocHandler> handlers;
    unsigned index = 0;
    for (const SList& list : lists)
    {
        SCOPED_TRACE(list.szName);
        EXPECT_EQ(counts[index++], list.roList.m_uiCount);
        // An ASSERT, because the loop below indexes the expected rows by the real list's count and
        // would read past their end if the sizes differed.
        ASSERT_EQ(list.raoExpected.size(), list.roList.m_uiCount);
        for (uint32_t i = 0; i < list.roList.m_uiCount; ++i)
        {
            EXPECT_EQ(list.raoExpected[i].uiId, list.roList.m_psRows[i].m_uiId) << "row " << i;
            // insert reports false in second when the handler is already in the set, that is, when
            // an earlier row of this or a previous list had the same one.
            EXPECT_TRUE(handlers.insert(list.roList.m_psRows[i].m_pfnHandler).second) << "row " << i;
        }
    }
    // Each handler under one id, the mode validation under none.
    EXPECT_EQ(142u, handlers.size());
    // The cast gives the function the pointer type the set holds. A count of 0 shows that none of
    // the eight lists offers it to a sender.
    EXPECT_EQ(0u, handlers.count(static_cast<IocMgr::PFN_IocHandler>(LVideoOut_ValidateMode)));
}

// Sends each command with an empty request and expects exactly one call, to the function of its
// table row. Then it sends the unused ids inside the families' ranges, which must not reach the
// interface at all.
TEST_F(IocChannelHandlersTest, EveryIdReachesItsFunctionOnceAndTheGapsNone)
{
    // The number for the whole dispatcher, not only for these families: 142 come from the eight
    // lists here, the other 63 from elsewhere. It changes when any family gains or loses a
    // command.
    EXPECT_EQ(205u, IocMgr::ms_poInstance->GetCommandCount());
    for (const SCommand& command : AllCommands())
    {
        SCOPED_TRACE(command.uiId);
        FakeInterface::Reset();
        // Even without items the handlers go on to their function: a missing handle counts as
        // null, and null is passed on for the function to judge. The missing items cause reports,
        // which are not counted here.
        Send(nullptr, Request(command.uiId, {}), 1024);
        auto calls = FakeInterface::Calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(command.szFunction, calls[0].m_oName);
    }
    // These are all the holes in the four ranges. For example, 768 to 833 are 66 ids, of which 51
    // + 5 = 56 have a command, which leaves the 10 gaps from 790 to 818.
    for (uint32_t gap : {790u, 791u, 798u, 799u, 802u, 813u, 814u, 815u, 817u, 818u, 1041u, 1042u, 2066u, 2067u,
                         2317u, 2318u, 2320u})
    {
        SCOPED_TRACE(gap);
        FakeInterface::Reset();
        int reports = 0;
        // The handle is a live one of the right family, so the refusal can only be due to the id.
        CBytes reply = Send(nullptr, Request(gap, {Ptr(Value(FamilyHandle(gap)))}), 256, &reports);
        // One report and a reply holding nothing but the status: the sender gets an answer for an
        // unknown id, not a frame left as it was.
        EXPECT_EQ(1, reports);
        EXPECT_EQ(LStatus_UNSUPPORTED, Status(reply));
        EXPECT_TRUE(Items(reply).empty());
        EXPECT_TRUE(FakeInterface::Calls().empty());
    }
}

// First sends ids from 0 up to 0xBFF to show that none leads to the mode validation, then calls
// the handler directly to test how it reads its items.
TEST_F(IocChannelHandlersTest, NoIdReachesTheModeValidation)
{
    FakeInterface::Reset();
    // The bound of 0xC00 is 3072, well past 2330, the highest id in the tables, so ids on both
    // sides of the four families are tried as well.
    for (uint32_t id = 0; id < 0xC00; ++id)
    {
        CBytes reply(256, 0);
        CBytes request = Request(id, {});
        // Keeps the reports of about three thousand requests out of the test log. gtest allows one
        // capture of the output at a time, so each one has to be ended before the next round
        // starts.
        testing::internal::CaptureStdout();
        LIoReceive(nullptr, request.data(), 1024, reply.data(), 256);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_TRUE(FakeInterface::Calls("LVideoOut_ValidateMode").empty());

    // Called directly: without its record item it passes {2, 0, 0, 0}.
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 1280;
    struct SCase
    {
        const char* szName;
        std::vector<CBytes> aoItems;
        CBytes aucRecord;
        int iReports;
    };
    // Differs from the initial record in format, width and height, so the two cases below cannot
    // pass with each other's record.
    const tagLBuffer_VideoAttributes sent = {LBuffer_Type_VIDEO, tagLPixelFormat(7), 640, 480};
    const tagLBuffer_VideoAttributes initial = {LBuffer_Type_VIDEO, tagLPixelFormat(0), 0, 0};
    // The second case sends 12 bytes where the record takes 16. The handler must not use part of
    // it: the function gets the whole initial record, and the call still takes place with the
    // handle intact.
    const std::vector<SCase> cases = {
        {"the whole request", {U64(sc_uiVideoOutHandle), Le(sent), U32(3), Le(timing)}, Le(sent), 0},
        {"a record item of 12 bytes", {U64(sc_uiVideoOutHandle), CBytes(12, 9), U32(3), Le(timing)}, Le(initial), 4},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        FakeInterface::Reset();
        // The id in the frame is 0 because nothing dispatches on it here; the handler is called by
        // its name below.
        CBytes request = Request(0, c.aoItems);
        CBytes reply(256, 0);
        int reports = Reports(
            [&]
            {
                // The same two buffers a dispatched handler works on: one reads the items of the
                // request, the other writes into reply. Both end with the lambda, before the reply
                // is examined.
                IocInBuffer in(IocBuffer::eInitAttach, request.data(), 1024, nullptr);
                IocOutBuffer out(IocBuffer::eInitNew, reply.data(), 256);
                LVideoOut_ValidateMode(in, out);
            });
        EXPECT_EQ(c.iReports, reports);
        auto calls = FakeInterface::Calls("LVideoOut_ValidateMode");
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(sc_uiVideoOutHandle, calls[0].m_auiArgs[0]);
        // The record is argument 1 and passed by address, so the comparison uses the bytes the
        // fake copied during the call, not the address.
        EXPECT_EQ(c.aucRecord, calls[0].m_aaucBytes[1]);
        EXPECT_EQ(LStatus_OK, Status(reply));
        EXPECT_TRUE(Items(reply).empty());
    }
}

// Every command of the four families with a request built from its items:
// the fake sees the arguments in order, the reply carries its items in
// order.
TEST_F(IocChannelHandlersTest, EveryCommandPassesItsItemsInOrder)
{
    // D tokens need the address of the real device object, because a device value is checked like
    // a handle: command 1054 refuses a forged one without a call.
    const uint64_t device = reinterpret_cast<uintptr_t>(Device());
    for (const SCommand& command : AllCommands())
    {
        if (command.szParams == nullptr)
            continue;
        SCOPED_TRACE(command.szFunction);
        FakeInterface::Reset();
        // Needed for each command, not once per test: the release commands such as 771 and the
        // give-back 1040 take their value out of the live objects, and the following commands of
        // the family would then be refused.
        HandOut();
        std::vector<CBytes> request;
        std::vector<CBytes> reply;
        // The three containers are keyed by the function's argument index, which is not the item's
        // index: an output has an argument but no request item.
        std::map<unsigned, uint64_t> args;       // by value
        std::set<unsigned> narrow;               // 4-byte values
        std::map<unsigned, CBytes> pointed;      // by address
        FakeInterface::COutputs outputs;
        // Counts the function's parameters. It runs apart from the items, since one token can
        // stand for several of either: c is one parameter with three reply items, z two parameters
        // with one reply item.
        unsigned arg = 0;
        uint8_t seed = 0x10;
        for (const std::string& token : Tokens(command.szParams))
        {
            // Gives each token its own bytes: 0x30 for the first, then 0x50, 0x70 and so on, back
            // at 0x30 with the ninth. The longest row, 803, has eight tokens, so no two items of a
            // command start alike and a swap is noticed.
            seed = static_cast<uint8_t>(seed + 0x20);
            const char kind = token[0];
            // The digits after the letter are the size in bytes: "o56" gives 56. A letter alone
            // gives 0, and the branches for such letters do not use n.
            const size_t n = token.size() > 1 ? std::stoul(token.substr(1)) : 0;
            if (kind == 'D' || kind == 'H' || kind == 'B' || kind == 'V' || kind == 'A')
            {
                // These values have to be live ones of the right kind, so they come from the
                // constants HandOut entered rather than from a pattern. A patterned handle would
                // be refused before the call.
                uint64_t v = kind == 'D'   ? device
                             : kind == 'H' ? FamilyHandle(command.uiId)
                             : kind == 'B' ? sc_uiBuffer
                             : kind == 'V' ? sc_uiVideoCapture
                                           : sc_uiAudioCapture;
                request.push_back(U64(v));
                args[arg] = v;
            }
            else if (kind == 'i')
            {
                request.push_back(Pattern(n, seed));
                // As the second token of a row, i4 has seed 0x50: the bytes 50 57 5E 65 are sent
                // and 0x655E5750 is expected on a little-endian machine.
                args[arg] = Bits(request.back());
                // The fake records arguments as 64 bits. For a 4-byte parameter only the lower
                // half is compared later, so these arguments are remembered.
                if (n == 4)
                    narrow.insert(arg);
            }
            else if (kind == 'r')
            {
                request.push_back(Pattern(n, seed));
                // The function gets an address for this item, so the bytes behind it are what is
                // compared, not the argument itself.
                pointed[arg] = request.back();
            }
            else if (kind == 'o' || kind == 's')
            {
                // Both kinds are written by the function and come back as one item. The name is
                // always the full 64 bytes, not cut at a zero byte.
                CBytes bytes = Pattern(kind == 's' ? 64 : n, seed);
                outputs[arg] = bytes;
                reply.push_back(bytes);
            }
            else if (kind == 'x')
            {
                request.push_back(Pattern(n, seed));
                pointed[arg] = request.back();
                // The function answers with a different pattern than it was sent, because the
                // record goes both ways. A handler that replied the request's bytes instead of the
                // function's would otherwise go unnoticed.
                CBytes bytes = Pattern(n, static_cast<uint8_t>(seed + 1));
                outputs[arg] = bytes;
                reply.push_back(bytes);
            }
            else if (kind == 'n')
            {
                // A value that is not among the live objects yet, as a newly created handle would
                // be.
                outputs[arg] = U64(0x7E00000A0000);
                reply.push_back(U64(0x7E00000A0000));
            }
            else if (kind == 'c')
            {
                // The function itself returns only the buffer's value. The other two reply items
                // come from data the fake keeps for that buffer, set here, so the test also shows
                // that the handler looks them up and in which order it replies them.
                outputs[arg] = U64(sc_uiLoaned);
                FakeInterface::SetBufferData(sc_uiLoaned, 0x1234567890ull, 0xFEDCBA98ull);
                reply.push_back(U64(sc_uiLoaned));
                reply.push_back(U64(0x1234567890ull));
                reply.push_back(U64(0xFEDCBA98ull));
            }
            else if (kind == 'z')
            {
                request.push_back(U32(24));
                args[arg] = 24;
                // The token covers two parameters, the size by value and then the address of the
                // area, so the index moves once here and once more at the end of the loop.
                ++arg;
                CBytes bytes = Pattern(24, seed);
                outputs[arg] = bytes;
                reply.push_back(bytes);
            }
            // After the last token arg equals the number of parameters the function should have
            // been called with. That is checked below before any argument is read.
            ++arg;
        }
        FakeInterface::Script(command.szFunction, LStatus_OK, outputs);
        int reports = 0;
        CBytes frame = Send(nullptr, Request(command.uiId, request), 1024, &reports);
        EXPECT_EQ(0, reports);
        EXPECT_EQ(LStatus_OK, Status(frame));
        // Comparing the whole vectors covers the number, the order and the length of the reply
        // items in one step.
        EXPECT_EQ(reply, Items(frame));
        auto calls = FakeInterface::Calls();
        ASSERT_EQ(1u, calls.size());
        ASSERT_EQ(command.szFunction, calls[0].m_oName);
        // Stops here when the number of arguments is wrong, since the loops below index the
        // recorded arguments without a check of their own.
        ASSERT_EQ(arg, calls[0].m_auiArgs.size());
        // Masks the upper half of the 4-byte parameters: the recorded 64 bits are not guaranteed
        // to hold anything defined there. Handles and 8-byte values are compared in full.
        for (const auto& a : args)
            EXPECT_EQ(a.second, narrow.count(a.first) != 0 ? calls[0].m_auiArgs[a.first] & 0xFFFFFFFF
                                                           : calls[0].m_auiArgs[a.first])
                << "argument " << a.first;
        for (const auto& p : pointed)
            EXPECT_EQ(p.second, calls[0].m_aaucBytes[p.first]) << "argument " << p.first;
        // The address of an output lies in memory of the handler's choosing and cannot be
        // predicted. That it was usable is already shown by the reply carrying the scripted bytes.
        for (const auto& o : outputs)
            EXPECT_NE(0u, calls[0].m_auiArgs[o.first]) << "output " << o.first;
    }
}

// One answer given to the fake in advance: the status the function returns and the bytes it
// writes, keyed by argument index. An output left out stays as the handler set it, which makes the
// initial values visible.
struct SScript
{
    const char* szFunction;
    LStatus eStatus;
    FakeInterface::COutputs oOutputs;
};

// One request with its expected outcome. The items are sent as they stand, so a case can leave
// some out or give one the wrong size to see what the handler puts in its place.
struct SCase
{
    const char* szName;
    uint32_t uiId;
    std::vector<CBytes> aoItems;
    // Includes the frame's own 28-byte head, so a small value leaves the handler too little room
    // for its items.
    uint32_t uiReplySize;
    std::vector<SScript> aoScripts;
    LStatus eStatus;
    std::vector<CBytes> aoReplyItems;
    // A case without a call shows that the handler refused the request itself; one with a call
    // shows that the function decided the outcome.
    const char* szCall;                 // null: no call
    std::map<unsigned, uint64_t> oArgs; // argument index -> value (sc_uiArea: the first reply item)
    int iReports;
};

// Runs each case from the same fresh state. It is a free function, so a failed ASSERT ends the
// remaining cases but returns to the test normally.
void RunCases(const std::vector<SCase>& cases)
{
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        FakeInterface::Reset();
        IocChannelHandlersTest::HandOut();
        // A function without a script answers LStatus_OK: the 797 case with a capture buffer has
        // none and expects that status.
        for (const SScript& s : c.aoScripts)
            FakeInterface::Script(s.szFunction, s.eStatus, s.oOutputs);
        int reports = 0;
        // No session takes part, so these cases cover the reply and the call but not the records a
        // session keeps.
        CBytes reply = Send(nullptr, Request(c.uiId, c.aoItems), c.uiReplySize, &reports);
        EXPECT_EQ(c.iReports, reports);
        EXPECT_EQ(c.eStatus, Status(reply));
        EXPECT_EQ(c.aoReplyItems, Items(reply));
        auto calls = FakeInterface::Calls();
        // Nothing at all may have been called, not merely not this function, so a refused request
        // has no effect on the interface.
        if (c.szCall == nullptr)
        {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.szCall, calls[0].m_oName);
        for (const auto& a : c.oArgs)
        {
            // The index comes from the case and could lie beyond the arguments of the function
            // that was called, so it is checked before it is used.
            ASSERT_LT(a.first, calls[0].m_auiArgs.size());
            // The marker stands for an address that differs from run to run; anything but null is
            // accepted for it.
            if (a.second == sc_uiArea)
                EXPECT_NE(0u, calls[0].m_auiArgs[a.first]) << "argument " << a.first;
            else
                EXPECT_EQ(a.second, calls[0].m_auiArgs[a.first]) << "argument " << a.first;
        }
    }
}

TEST_F(IocChannelHandlersTest, FailedCallsReplyTheInitialValues)
{
    const uint64_t d = reinterpret_cast<uintptr_t>(Device());
    // What a reply carries for an enumeration the function did not write, and also what a function
    // receives when the request lacks such an item: 2309 without its signal type passes
    // 0x7FFFFFFF.
    const CBytes enumInitial = U32(0x7FFFFFFF);
    // The same role for pixel formats, which start from a different value than other enumerations.
    // Audio formats use 0x7FFFFFFF, as the 2057 case shows.
    const CBytes formatInitial = U32(0xFFFFFFFF);
    // One item of 8 bytes that starts with the size 4. When the function refuses the record
    // unchanged, the same 8 bytes have to come back.
    const CBytes caps4 = Cat({U32(4), CBytes{1, 2, 3, 4}});
    // Items carry a 4-byte head. In the 1054 case of 28 + 60 bytes, 60 are left for a name that
    // takes 4 + 64 = 68: the function is still called, but the reply has no item and one report is
    // made. An item of the wrong size is not consumed: in the last case the 4-byte item does not
    // fit the 8-byte handle, which becomes 0, and the next parameter then reads that same item as
    // 1.
    const std::vector<SCase> cases = {
        {"774 a foreign handle", 774, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {enumInitial}, nullptr, {}, 1},
        {"782 a foreign handle", 782, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {enumInitial}, nullptr, {}, 1},
        {"1030 a foreign handle", 1030, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {enumInitial}, nullptr, {},
         1},
        {"2054 a foreign handle", 2054, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {enumInitial}, nullptr, {},
         1},
        {"2310 a foreign handle", 2310, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {enumInitial}, nullptr, {},
         1},
        {"2321 a foreign handle", 2321, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {enumInitial}, nullptr, {},
         1},
        {"774 a handle of another family", 774, {U64(sc_uiVideoInHandle)}, 256, {}, LStatus_INVALID_PARAM,
         {enumInitial}, nullptr, {}, 1},
        {"774 a null handle reaches the function", 774, {U64(0)}, 256,
         {{"LVideoOut_GetSignalType", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {enumInitial},
         "LVideoOut_GetSignalType", {{0, 0}}, 0},
        {"833 past the last format: -4 and 0", 833, {U64(sc_uiVideoOutHandle), U32(9)}, 256,
         {{"LVideoOut_EnumPixelFormat", LStatus_NO_MORE_DATA, {{2, U32(0)}}}}, LStatus_NO_MORE_DATA, {U32(0)},
         "LVideoOut_EnumPixelFormat", {{1, 9}}, 0},
        {"833 a foreign handle: -2 and 0xFFFFFFFF", 833, {U64(sc_uiForged), U32(0)}, 256, {}, LStatus_INVALID_PARAM,
         {formatInitial}, nullptr, {}, 1},
        {"1033 not set: 0xFFFFFFFF", 1033, {U64(sc_uiVideoInHandle), U32(0)}, 256,
         {{"LVideoIn_EnumSupportedPixelFormat", LStatus_NO_MORE_DATA, {}}}, LStatus_NO_MORE_DATA, {formatInitial},
         "LVideoIn_EnumSupportedPixelFormat", {}, 0},
        {"2057 not set: 0x7FFFFFFF", 2057, {U64(sc_uiAudioInHandle), U32(0)}, 256,
         {{"LAudioIn_EnumSupportedAudioFormat", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {enumInitial},
         "LAudioIn_EnumSupportedAudioFormat", {}, 0},
        {"832 a buffer of another kind", 832, {U64(sc_uiVideoOutHandle)}, 256,
         {{"LVideoOut_GetBufferAttributes", LStatus_FAIL, {}}}, LStatus_FAIL,
         {formatInitial, U32(0), U32(0), U64(0)}, "LVideoOut_GetBufferAttributes", {}, 0},
        {"2313 failing", 2313, {U64(sc_uiAudioOutHandle)}, 256, {{"LAudioOut_GetBufferAttributes", LStatus_FAIL, {}}},
         LStatus_FAIL, {enumInitial, U32(0)}, "LAudioOut_GetBufferAttributes", {}, 0},
        {"789 unsupported", 789, {U64(sc_uiVideoOutHandle)}, 256,
         {{"LVideoOut_GetGammaRampInfo", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {U32(0), U32(0)},
         "LVideoOut_GetGammaRampInfo", {}, 0},
        {"800 unsupported", 800, {U64(sc_uiVideoOutHandle), U64(5)}, 256,
         {{"LVideoOut_SetBufferDelay", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {}, "LVideoOut_SetBufferDelay",
         {{1, 5}}, 0},
        {"819 unsupported", 819, {U64(sc_uiVideoOutHandle), U32(10)}, 256,
         {{"LVideoOut_WaitForOverlayFieldStart", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED,
         {U64(0), U64(0), U64(0), U32(0)}, "LVideoOut_WaitForOverlayFieldStart", {{1, 10}}, 0},
        {"806 unsupported", 806, {U64(sc_uiVideoOutHandle)}, 256,
         {{"LVideoOut_GetOverlayInfo", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {U64(0)},
         "LVideoOut_GetOverlayInfo", {}, 0},
        {"1049 unsupported", 1049, {U64(sc_uiVideoInHandle), U32(1)}, 256,
         {{"LVideoIn_GetControlInfo", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {CBytes(16, 0)},
         "LVideoIn_GetControlInfo", {}, 0},
        {"2074 unsupported", 2074, {U64(sc_uiAudioInHandle), U32(1)}, 256,
         {{"LAudioIn_GetControlInfo", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {CBytes(16, 0)},
         "LAudioIn_GetControlInfo", {}, 0},
        {"2326 unsupported", 2326, {U64(sc_uiAudioOutHandle), U32(1)}, 256,
         {{"LAudioOut_GetControlInfo", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {CBytes(16, 0)},
         "LAudioOut_GetControlInfo", {}, 0},
        {"2070 unsupported", 2070, {U64(sc_uiAudioInHandle), U32(100)}, 256,
         {{"LAudioIn_WaitForBufferChange", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {U64(0), U64(0)},
         "LAudioIn_WaitForBufferChange", {}, 0},
        {"769 size field 4: -2 and the request's bytes", 769, {U64(d), U32(0), caps4}, 256,
         {{"LVideoOut_GetCaps", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {caps4}, "LVideoOut_GetCaps",
         {{0, d}, {1, 0}}, 0},
        {"776 one past the last timing", 776, {U64(sc_uiVideoOutHandle), U32(1), U32(12)}, 256,
         {{"LVideoOut_EnumVideoParameters", LStatus_NO_MORE_DATA, {}}}, LStatus_NO_MORE_DATA, {CBytes(56, 0)},
         "LVideoOut_EnumVideoParameters", {{1, 1}, {2, 12}}, 0},
        {"779 without its power-state item", 779,
         {U64(sc_uiVideoOutHandle), U32(1), CBytes(56, 0), U64(sc_uiBuffer)}, 256, {}, LStatus_OK, {},
         "LVideoOut_Enable", {{1, 1}, {3, sc_uiBuffer}, {4, 0x7FFFFFFF}}, 1},
        {"793 timing out", 793, {U64(sc_uiVideoOutHandle), U32(0)}, 256,
         {{"LVideoOut_WaitForFieldStart", LStatus_TIMEOUT, {}}}, LStatus_TIMEOUT, {U64(0), U64(0), U64(0), U32(0)},
         "LVideoOut_WaitForFieldStart", {}, 0},
        {"828 timing out", 828, {U64(sc_uiVideoOutHandle), U32(0)}, 256,
         {{"LVideoOut_WaitForEvent", LStatus_TIMEOUT, {}}}, LStatus_TIMEOUT, {enumInitial}, "LVideoOut_WaitForEvent",
         {}, 0},
        {"1034 without its format item", 1034, {U64(sc_uiVideoInHandle), U32(640), U32(480)}, 256, {}, LStatus_OK, {},
         "LVideoIn_CreateBuffers", {{1, 640}, {2, 480}, {3, 0xFFFFFFFF}, {4, 0}}, 2},
        {"2058 without its format item", 2058, {U64(sc_uiAudioInHandle)}, 256, {}, LStatus_OK, {},
         "LAudioIn_CreateBuffers", {{1, 0x7FFFFFFF}, {2, 0}, {3, 0}}, 3},
        {"2309 without its signal-type item", 2309, {U64(sc_uiAudioOutHandle)}, 256, {}, LStatus_OK, {},
         "LAudioOut_SetSignalType", {{1, 0x7FFFFFFF}}, 1},
        {"1029 without its signal-type item", 1029, {U64(sc_uiVideoInHandle)}, 256, {}, LStatus_OK, {},
         "LVideoIn_SetSignalType", {{1, 0x7FFFFFFF}}, 1},
        {"1039 timing out: six items", 1039, {U64(sc_uiVideoInHandle), U32(1), U32(0)}, 256,
         {{"LVideoIn_GetNextBuffer", LStatus_TIMEOUT, {}}}, LStatus_TIMEOUT,
         {U64(0), U64(0), U64(0), U64(0), U64(0), U32(0)}, "LVideoIn_GetNextBuffer", {{1, 1}, {2, 0}}, 0},
        {"2064 timing out: six items", 2064, {U64(sc_uiAudioInHandle), U32(1), U32(0)}, 256,
         {{"LAudioIn_GetNextBuffer", LStatus_TIMEOUT, {}}}, LStatus_TIMEOUT,
         {U64(0), U64(0), U64(0), U32(0), U64(0), U64(0)}, "LAudioIn_GetNextBuffer", {{1, 1}, {2, 0}}, 0},
        {"1052 a foreign handle: -2 and the request's bytes", 1052, {U64(sc_uiForged), Pattern(12, 3)}, 256, {},
         LStatus_INVALID_PARAM, {Pattern(12, 3)}, nullptr, {}, 1},
        {"1053 a size above the room: -2, no item", 1053, {U64(sc_uiVideoInHandle), U32(1000)}, 256,
         {{"LVideoIn_GetAviInfoFrameRawData", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {},
         "LVideoIn_GetAviInfoFrameRawData", {{1, 1000}, {2, 0}}, 0},
        {"2080 a size above the room: -2, no item", 2080, {U64(sc_uiAudioInHandle), U32(1000)}, 256,
         {{"LAudioIn_GetAudioInfoFrameRawData", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {},
         "LAudioIn_GetAudioInfoFrameRawData", {{1, 1000}, {2, 0}}, 0},
        {"2080 size 0: an empty area", 2080, {U64(sc_uiAudioInHandle), U32(0)}, 256,
         {{"LAudioIn_GetAudioInfoFrameRawData", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {CBytes{}},
         "LAudioIn_GetAudioInfoFrameRawData", {{1, 0}, {2, sc_uiArea}}, 0},
        {"831 past the last output: 64 zero bytes", 831, {U64(d), U32(4)}, 256,
         {{"LVideoOut_GetDescription", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {CBytes(64, 0)},
         "LVideoOut_GetDescription", {{1, 4}}, 0},
        {"1054 past the last input: 64 zero bytes", 1054, {U64(d), U32(4)}, 256,
         {{"LVideoIn_GetDescription", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {CBytes(64, 0)},
         "LVideoIn_GetDescription", {{1, 4}}, 0},
        {"1054 a reply without room for the name", 1054, {U64(d), U32(0)}, 28 + 60, {}, LStatus_OK, {},
         "LVideoIn_GetDescription", {}, 1},
        {"1054 a forged device", 1054, {U64(sc_uiForged), U32(0)}, 256, {}, LStatus_INVALID_PARAM, {CBytes(64, 0)},
         nullptr, {}, 1},
        {"2319 on a read-only handle", 2319, {U64(sc_uiReadOnlyAudioOut), U64(sc_uiBuffer), U32(0), U32(1)}, 256,
         {{"LAudioOut_SetBuffer", LStatus_ACCESS_DENIED, {}}}, LStatus_ACCESS_DENIED, {}, "LAudioOut_SetBuffer",
         {{0, sc_uiReadOnlyAudioOut}, {1, sc_uiBuffer}, {2, 0}, {3, 1}}, 0},
        {"2319 with buffer 0 reaches the function", 2319, {U64(sc_uiReadOnlyAudioOut), U64(0), U32(0), U32(1)}, 256,
         {{"LAudioOut_SetBuffer", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {}, "LAudioOut_SetBuffer",
         {{1, 0}}, 0},
        {"2319 a capture buffer is shown too", 2319, {U64(sc_uiAudioOutHandle), U64(sc_uiAudioCapture), U32(0), U32(0)},
         256, {}, LStatus_OK, {}, "LAudioOut_SetBuffer", {{1, sc_uiAudioCapture}}, 0},
        {"797 a capture buffer is shown", 797, {U64(sc_uiVideoOutHandle), U64(sc_uiVideoCapture), U32(1), U32(2)}, 256,
         {}, LStatus_OK, {}, "LVideoOut_SetBuffer", {{1, sc_uiVideoCapture}, {2, 1}, {3, 2}}, 0},
        {"797 a forged buffer: no call", 797, {U64(sc_uiVideoOutHandle), U64(sc_uiForged), U32(1), U32(2)}, 256, {},
         LStatus_INVALID_PARAM, {}, nullptr, {}, 1},
        {"1040 a buffer the input did not loan: no call", 1040, {U64(sc_uiVideoInHandle), U64(sc_uiBuffer)}, 256, {},
         LStatus_INVALID_PARAM, {}, nullptr, {}, 1},
        {"2065 a video capture buffer: no call", 2065, {U64(sc_uiAudioInHandle), U64(sc_uiVideoCapture)}, 256, {},
         LStatus_INVALID_PARAM, {}, nullptr, {}, 1},
        {"2062 the second handle passed through", 2062, {U64(sc_uiAudioInHandle), U64(sc_uiForged)}, 256,
         {{"LAudioIn_StartCaptureOnVideo", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {},
         "LAudioIn_StartCaptureOnVideo", {{1, sc_uiForged}}, 0},
        {"2315 the second handle passed through", 2315, {U64(sc_uiAudioOutHandle), U64(sc_uiVideoInHandle)}, 256,
         {{"LAudioOut_StartPlaybackOnVideo", LStatus_UNSUPPORTED, {}}}, LStatus_UNSUPPORTED, {},
         "LAudioOut_StartPlaybackOnVideo", {{1, sc_uiVideoInHandle}}, 0},
        {"a handle item of 4 bytes shifts the inputs", 772, {U32(1), U32(2)}, 256, {}, LStatus_OK, {enumInitial},
         "LVideoOut_EnumSignalType", {{0, 0}, {1, 1}}, 2},
    };
    RunCases(cases);
}

// Checks that the pixel item is large enough for the shape before the function sees its address.
// Too small an item, or none for a shape that needs one, is answered with LStatus_UNSUPPORTED and
// no call.
TEST_F(IocChannelHandlersTest, CursorShapeChecksItsPixelItem)
{
    struct SCursorCase
    {
        const char* szName;
        uint32_t auiValues[5]; // width, height, pitch, hot spot x, y
        // Sending no item and sending an empty one are different requests, hence a flag beside the
        // byte count.
        bool bPixelItem;
        uint32_t uiPixelBytes;
        bool bCalled;
        int iReports;
    };
    // The rows agree with a need of pitch * (height - 1) + width pixels of 4 bytes, where pitch 0
    // stands for the width. Pitch 33 needs 33 * 31 + 32 = 1055 pixels or 4220 bytes, so 4096 are
    // too few; 64 x 1 needs 256 whatever the pitch. The huge rows guard against 32-bit arithmetic:
    // 0x40000000 * 4 would wrap to 0, and 2 x 2 with pitch 0x80000000 would wrap to 8 and seem to
    // fit into 16 bytes.
    const SCursorCase cases[] = {
        {"32 x 32 with 4096 bytes", {32, 32, 32, 3, 4}, true, 4096, true, 0},
        {"32 x 32 with pitch 0", {32, 32, 0, 0, 0}, true, 4096, true, 0},
        {"32 x 32 with 4092 bytes", {32, 32, 32, 0, 0}, true, 4092, false, 1},
        {"0 x 0 without an item: a null pixel address", {0, 0, 0, 0, 0}, false, 0, true, 0},
        {"0x40000000 x 1 with an empty item", {0x40000000, 1, 0, 0, 0}, true, 0, false, 1},
        {"0x40000000 x 4 without an item", {0x40000000, 4, 0, 0, 0}, false, 0, false, 1},
        {"32 x 32 with pitch 33", {32, 32, 33, 0, 0}, true, 4096, false, 1},
        {"64 x 1 with pitch 4096: one line only", {64, 1, 4096, 0, 0}, true, 256, true, 0},
        {"2 x 2 with pitch 0x80000000", {2, 2, 0x80000000u, 0, 0}, true, 16, false, 1},
    };
    for (const SCursorCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        FakeInterface::Reset();
        std::vector<CBytes> items = {U64(sc_uiVideoOutHandle)};
        for (uint32_t v : c.auiValues)
            items.push_back(U32(v));
        if (c.bPixelItem)
            items.push_back(Pattern(c.uiPixelBytes, 1));
        int reports = 0;
        // The request gets 8192 bytes, since the 4096 bytes of pixels and the other items exceed
        // the 1024 used elsewhere.
        CBytes reply = Send(nullptr, Request(822, items, 8192), 256, &reports);
        EXPECT_EQ(c.iReports, reports);
        EXPECT_TRUE(Items(reply).empty());
        auto calls = FakeInterface::Calls("LVideoOut_SetCursorShape");
        if (!c.bCalled)
        {
            EXPECT_EQ(LStatus_UNSUPPORTED, Status(reply));
            EXPECT_TRUE(calls.empty());
            continue;
        }
        EXPECT_EQ(LStatus_OK, Status(reply));
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(sc_uiVideoOutHandle, calls[0].m_auiArgs[0]);
        tagLVideoOut_CursorShape shape = {};
        // The size has to match before the recorded bytes are copied into the structure, or the
        // copy would read past them.
        ASSERT_EQ(sizeof(shape), calls[0].m_aaucBytes[1].size());
        std::memcpy(&shape, calls[0].m_aaucBytes[1].data(), sizeof(shape));
        EXPECT_EQ(c.auiValues[0], shape.uiWidth);
        EXPECT_EQ(c.auiValues[1], shape.uiHeight);
        // The pitch arrives as it was sent. A 0 stays 0 and is not replaced by the width that the
        // size check uses for it.
        EXPECT_EQ(c.auiValues[2], shape.uiPitch);
        EXPECT_EQ(c.auiValues[3], shape.uiHotSpotX);
        EXPECT_EQ(c.auiValues[4], shape.uiHotSpotY);
        // Only compared with null: the request was a temporary that ended with the Send statement,
        // so the pixels must not be read through this pointer any more.
        EXPECT_EQ(c.bPixelItem, shape.puiPixels != nullptr);
    }
}

// Items lie at any alignment: the cursor's pixels reach the function as
// aligned 32-bit words whatever the frame's address or its read offset, and
// a frame whose pixel item is aligned is served in place.
TEST_F(IocChannelHandlersTest, CursorShapeIsServedAtAnyAlignment)
{
    struct SAlignCase
    {
        const char* szName;
        size_t uiFrameShift;  // the frame starts this many bytes past an aligned address
        uint32_t uiReadOffset; // bytes of the data area before the first item
        // Whether the function should get the address of the pixels inside the frame, or that of
        // an aligned copy.
        bool bInPlace;
    };
    // The pixels start 84 bytes after the frame's start plus the read offset. As 84 is a multiple
    // of 4, they are aligned exactly when shift + offset is one: 1 + 3 = 4 is served in place, 1 +
    // 1 = 2 is not.
    const SAlignCase cases[] = {
        {"an aligned frame", 0, 0, true},
        {"a frame at an odd address", 1, 0, false},
        {"a frame 2 bytes past an aligned address", 2, 0, false},
        {"read offset 2", 0, 2, false},
        {"read offset 1 in a frame at an odd address", 1, 1, false},
        {"read offset 3 in a frame at an odd address: aligned again", 1, 3, true},
    };
    const uint32_t width = 4;
    const uint32_t height = 3;
    const CBytes pixels = Pattern(width * height * 4, 9);
    // The pixel bytes as words in the machine's own order, the way the hook below reads them, so
    // the comparison holds on any byte order.
    std::vector<uint32_t> expected(width * height);
    std::memcpy(expected.data(), pixels.data(), pixels.size());
    for (const SAlignCase& c : cases)
    {
        SCOPED_TRACE(c.szName);
        FakeInterface::Reset();
        CBytes frame = Request(822, {U64(sc_uiVideoOutHandle), U32(width), U32(height), U32(width), U32(1), U32(2),
                                     pixels},
                               1024);
        // Items after a gap of read-offset bytes, as a sender that consumed
        // them would leave the frame.
        frame.insert(frame.begin() + 28, c.uiReadOffset, 0xEE);
        // The insertion made the frame up to 3 bytes longer. Cutting it back loses only unused
        // bytes, since the head, the items and the gap take at most 135 of the 1024.
        frame.resize(1024);
        // The count at offset 20 covers the data area from its beginning, so it has to grow by the
        // gap. Otherwise the last bytes of the pixel item would lie outside the written data.
        const uint32_t written = Field(frame, 20) + c.uiReadOffset;
        std::memcpy(frame.data() + 20, &written, 4);
        // The read offset at 24 tells the receiver where the first item begins. Without it the
        // 0xEE filler would be taken for an item's head.
        std::memcpy(frame.data() + 24, &c.uiReadOffset, 4);
        // The alignment makes the frame shift exact, because the start is then a known multiple of
        // 8. The 8 spare bytes keep a shifted frame of 1024 bytes inside the array.
        alignas(8) uint8_t store[1024 + 8];
        uint8_t* at = store + c.uiFrameShift;
        std::memcpy(at, frame.data(), frame.size());

        // Filled from inside the call, because an aligned copy made by the handler need not exist
        // any longer once the function has returned.
        std::vector<uint32_t> seen;
        uintptr_t address = 0;
        FakeInterface::DuringNextCall("LVideoOut_SetCursorShape",
                                      [&]
                                      {
                                          // The call is already recorded when the hook runs, so
                                          // its own arguments can be read here.
                                          auto calls = FakeInterface::Calls("LVideoOut_SetCursorShape");
                                          // A failed ASSERT leaves only this lambda. seen then
                                          // stays empty and the comparison after the call fails
                                          // too.
                                          ASSERT_EQ(1u, calls.size());
                                          tagLVideoOut_CursorShape shape = {};
                                          ASSERT_EQ(sizeof(shape), calls[0].m_aaucBytes[1].size());
                                          std::memcpy(&shape, calls[0].m_aaucBytes[1].data(), sizeof(shape));
                                          address = reinterpret_cast<uintptr_t>(shape.puiPixels);
                                          // Checked before the words are read: reading a uint32_t
                                          // through a misaligned pointer is undefined behaviour.
                                          EXPECT_EQ(0u, address % alignof(uint32_t));
                                          // Read as the cursor reads them: 32-bit words.
                                          for (uint32_t i = 0; i < width * height; ++i)
                                              seen.push_back(shape.puiPixels[i]);
                                      });
        CBytes reply(256, 0xCD);
        // Calls the entry point directly, since the test depends on the frame lying at exactly
        // this address.
        LIoReceive(nullptr, at, 1024, reply.data(), 256);
        EXPECT_EQ(LStatus_OK, Status(reply));
        EXPECT_EQ(expected, seen);
        // Where the pixels lie in the frame: 28 bytes of head, the gap, the handle item of 4 + 8 =
        // 12 bytes, five values of 4 + 4 = 8 each, and the 4-byte head of the pixel item itself.
        const uintptr_t item = reinterpret_cast<uintptr_t>(at) + 28 + c.uiReadOffset + 12 + 5 * 8 + 4;
        // Compares in both directions: an aligned item must not be copied needlessly, and a
        // misaligned one must not be handed out as it lies.
        EXPECT_EQ(c.bInPlace, address == item);
    }
}

// Follows a loan through its life: it becomes live under the capture kind, a buffer command
// accepts it, and once the device layer has forgotten it the give-back is refused.
TEST_F(IocChannelHandlersTest, NextBuffersAreHandedOutAsCaptureBuffers)
{
    for (const SCaptureFamily& f : sc_aoCaptureFamilies)
    {
        SCOPED_TRACE(f.szNext);
        FakeInterface::Reset();
        HandOut();
        // The fake hands out a new value: not live before the reply.
        IocLSession* session = nullptr;
        ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
        CBytes reply = Send(session, Request(f.uiNext, {U64(f.uiHandle), U32(1), U32(100)}));
        ASSERT_EQ(LStatus_OK, Status(reply));
        auto items = Items(reply);
        // The buffer, its two data values and three counters. All six are present in a failing
        // reply too, as the time-out cases above show.
        ASSERT_EQ(6u, items.size());
        uint64_t buffer = Handle(items[0]);
        ASSERT_NE(0u, buffer);
        EXPECT_EQ(U64(0), items[1]); // no LUID, no external data set for it
        EXPECT_EQ(U64(0), items[2]);
        // Asks for this family's kind alone. A value entered under the other capture kind would
        // not count here and could be given back to the wrong input.
        EXPECT_TRUE(IocLiveObjects::Contains(Value(buffer), IocLiveObjects::Bit(f.eKind)));
        // With no room for entries the call just returns the number of records. A recorded loan
        // would be released by the session's close although it belongs to the input.
        EXPECT_EQ(0u, session->GetHandles(nullptr, 0)); // the input owns it
        // The buffer commands accept it (the release: see the next test).
        reply = Send(session, Request(530, {U64(buffer)}));
        // The command got through to its function, so the value was accepted as a live buffer.
        EXPECT_EQ(1u, FakeInterface::Calls("LBuffer_GetPlaneInfo").size());
        // The device layer's removal takes it out.
        IocLiveObjects_Forget(Value(buffer));
        // The request is the same as a valid give-back; only the missing live entry makes the
        // difference, and it stops the request before the input's function.
        reply = Send(session, Request(f.uiRelease, {U64(f.uiHandle), U64(buffer)}));
        EXPECT_EQ(LStatus_INVALID_PARAM, Status(reply));
        EXPECT_TRUE(FakeInterface::Calls(f.szRelease).empty());
        EXPECT_EQ(LStatus_OK, LIoClose(session));
    }
}

// A loan whose value the live objects cannot take (memory ran out for their
// table) is answered -6 with no value and goes back to its input at once, so
// the input does not keep a buffer on loan to nobody.
TEST_F(IocChannelHandlersTest, ALoanThatCannotBeLiveGoesBackToItsInput)
{
    // Lends more and more values without giving any back, so the table of live objects has to grow
    // until it cannot.
    for (const SCaptureFamily& f : sc_aoCaptureFamilies)
    {
        SCOPED_TRACE(f.szNext);
        FakeInterface::Reset();
        HandOut();
        uint64_t refused = 0;
        {
            // The block limits the failing allocations to the loans. The checks after it run with
            // memory available again.
            CCountingAllocator allocator;
            allocator.FailFrom(256);
            // The limit only keeps the loop from running forever. If no loan is refused by then,
            // refused is still 0 and the ASSERT after the block fails.
            for (uint64_t i = 0; i < 100000 && refused == 0; ++i)
            {
                // Values 0x10000 apart, starting above all fixed ones of this file, so each loan
                // is a new entry and none replaces another.
                const uint64_t value = 0x7E0000100000 + (i << 16);
                FakeInterface::Script(f.szNext, LStatus_OK, {{3, U64(value)}});
                const CBytes reply = Send(nullptr, Request(f.uiNext, {U64(f.uiHandle), U32(1), U32(0)}));
                if (Status(reply) == LStatus_OK)
                    continue;
                // The function itself succeeded, as scripted. The status replied is that of the
                // failed entry, not the function's.
                EXPECT_EQ(LStatus_OUT_OF_MEMORY, Status(reply));
                EXPECT_EQ(0u, Handle(Items(reply)[0]));
                refused = value;
            }
        }
        ASSERT_NE(0u, refused);
        const auto given = FakeInterface::Calls(f.szRelease);
        // Exactly one: the successful loans stay out, and the refused one must go back once, since
        // its value never reached the sender, who could not return it.
        ASSERT_EQ(1u, given.size());
        EXPECT_EQ(f.uiHandle, given[0].m_auiArgs[0]);
        EXPECT_EQ(refused, given[0].m_auiArgs[1]);
        EXPECT_FALSE(IocLiveObjects::Contains(Value(refused), IocLiveObjects::sc_uiAnyBuffer));
        // Drops the many loans of this round before the next input starts.
        IocLiveObjects::Clear();
    }
}

// A capture buffer given back is released: its value leaves the live
// objects with the check of the give-back, so a second give-back or a buffer
// command on it is refused with -2 and no call, until a later loan hands it
// out anew. A give-back that fails leaves it live, unless the buffer went
// while the call ran.
TEST_F(IocChannelHandlersTest, GivenBackCaptureBuffersAreReleased)
{
    // What happens to the same value between the moment the give-back withdrew it and the moment
    // its function returns.
    enum EInFlight
    {
        eNothing,      // nothing else happens while the give-back runs
        eSecond,       // a second give-back of the same value
        eBufferCommand, // a buffer command on the value
        eForget,       // the device layer destroys the buffer
    };
    struct SRow
    {
        const char* szName;
        LStatus eStatus; // the give-back's answer
        EInFlight eInFlight;
        // True only where the give-back fails and the buffer still exists. In the last row it
        // fails too, but the value must not be put back, as it would name a destroyed buffer.
        bool bLiveAfter;
    };
    const SRow rows[] = {
        {"a give-back that succeeds", LStatus_OK, eNothing, false},
        {"a give-back that fails (read-only handle)", LStatus_ACCESS_DENIED, eNothing, true},
        {"a give-back that fails (not on loan)", LStatus_FAIL, eNothing, true},
        {"a second give-back while the first runs", LStatus_OK, eSecond, false},
        {"a buffer command while the give-back runs", LStatus_OK, eBufferCommand, false},
        {"a failed give-back while the buffer goes", LStatus_FAIL, eForget, false},
    };
    const uint64_t value = 0x7E00000E0000;
    // A request sent from inside a call (the outer Send captures the reports).
    auto inner = [](CBytes request)
    {
        // Does not use Send: that captures the output for its reports, and gtest does not allow a
        // second capture inside the first.
        CBytes reply(256, 0xCD);
        LIoReceive(nullptr, request.data(), static_cast<uint32_t>(request.size()), reply.data(), 256);
        return Status(reply);
    };
    for (const SCaptureFamily& f : sc_aoCaptureFamilies)
    {
        for (const SRow& r : rows)
        {
            SCOPED_TRACE(std::string(f.szRelease) + ": " + r.szName);
            // Stops the test if the loan could not be set up; the checks below would otherwise
            // fail for an unrelated reason.
            ASSERT_NO_FATAL_FAILURE(LendForAGiveBack(f, value, r.eStatus));
            // Starts as OK, so the LStatus_INVALID_PARAM expected below can only come from the
            // request sent inside the call.
            LStatus during = LStatus_OK;
            // The hook runs inside the function's call, so the request it sends is handled while
            // the outer give-back is still unfinished. The value has to be withdrawn before the
            // call for that request to be refused.
            FakeInterface::DuringNextCall(f.szRelease,
                                          [&]
                                          {
                                              if (r.eInFlight == eSecond)
                                                  during = inner(Request(f.uiRelease, {U64(f.uiHandle), U64(value)}));
                                              else if (r.eInFlight == eBufferCommand)
                                                  during = inner(Request(530, {U64(value)}));
                                              else if (r.eInFlight == eForget)
                                                  IocLiveObjects_Forget(Value(value));
                                          });
            EXPECT_EQ(r.eStatus, GiveBack(f, value));
            if (r.eInFlight == eSecond || r.eInFlight == eBufferCommand)
            {
                EXPECT_EQ(LStatus_INVALID_PARAM, during);
            }
            // Counts the first give-back alone: the second one of the same value was turned away
            // before its function.
            EXPECT_EQ(1u, FakeInterface::Calls(f.szRelease).size());
            EXPECT_TRUE(FakeInterface::Calls("LBuffer_GetPlaneInfo").empty());
            EXPECT_EQ(r.bLiveAfter, IocLiveObjects::Contains(Value(value), IocLiveObjects::sc_uiAnyBuffer));

            // Afterwards: a buffer command and a give-back reach their
            // functions exactly while the value is live.
            Send(nullptr, Request(530, {U64(value)}));
            EXPECT_EQ(r.bLiveAfter ? 1u : 0u, FakeInterface::Calls("LBuffer_GetPlaneInfo").size());
            // Nothing is scripted any more, so a give-back that reaches the function succeeds.
            // After a failed first one the value is live and the count rises to 2; after a
            // successful one it is refused and the count stays at 1.
            LStatus again = GiveBack(f, value);
            EXPECT_EQ(r.bLiveAfter ? LStatus_OK : LStatus_INVALID_PARAM, again);
            EXPECT_EQ(r.bLiveAfter ? 2u : 1u, FakeInterface::Calls(f.szRelease).size());

            // A later loan of the same buffer hands the value out anew.
            ASSERT_EQ(LStatus_OK, Lend(f, value));
            // Shows that a withdrawn value is not barred for good: the new loan makes it live and
            // it can be given back as before.
            EXPECT_EQ(LStatus_OK, GiveBack(f, value));
            EXPECT_FALSE(IocLiveObjects::Contains(Value(value), IocLiveObjects::sc_uiAnyBuffer));
        }
    }
}

// A give-back while memory has run out: the withdrawal of its value takes
// no allocation, so a give-back that fails leaves the value live and one
// that succeeds takes it out, exactly as with memory to spare.
TEST_F(IocChannelHandlersTest, GiveBacksWhileMemoryHasRunOut)
{
    struct SRow
    {
        const char* szName;
        LStatus eStatus; // the give-back's answer
        // Follows the status alone here, since nothing else touches the buffer during the call.
        bool bLiveAfter;
    };
    const SRow rows[] = {
        {"a give-back that fails (read-only handle)", LStatus_ACCESS_DENIED, true},
        {"a give-back that fails (not on loan)", LStatus_FAIL, true},
        {"a give-back that succeeds", LStatus_OK, false},
    };
    const uint64_t value = 0x7E00000F0000;
    for (const SCaptureFamily& f : sc_aoCaptureFamilies)
    {
        for (const SRow& r : rows)
        {
            SCOPED_TRACE(std::string(f.szRelease) + ": " + r.szName);
            ASSERT_NO_FATAL_FAILURE(LendForAGiveBack(f, value, r.eStatus));
            {
                CCountingAllocator allocator;
                // Set after the loan is in place, so the failing allocations meet the give-back
                // and not its preparation.
                allocator.FailFrom(1);
                // The failing row is the critical one: if putting the value back needed memory, it
                // would be lost here and the buffer would stay on loan with nobody able to return
                // it.
                EXPECT_EQ(r.eStatus, GiveBack(f, value));
            }
            EXPECT_EQ(1u, FakeInterface::Calls(f.szRelease).size());
            EXPECT_EQ(r.bLiveAfter, IocLiveObjects::Contains(Value(value), IocLiveObjects::sc_uiAnyBuffer));

            // The right give-back afterwards returns the loan exactly while
            // the value is live.
            LStatus again = GiveBack(f, value);
            EXPECT_EQ(r.bLiveAfter ? LStatus_OK : LStatus_INVALID_PARAM, again);
            EXPECT_EQ(r.bLiveAfter ? 2u : 1u, FakeInterface::Calls(f.szRelease).size());
            // Holds for each row: the value left either with the first give-back or with the
            // second.
            EXPECT_FALSE(IocLiveObjects::Contains(Value(value), IocLiveObjects::sc_uiAnyBuffer));
        }
    }
}

// Follows one session's records for each family through a failed open, a value returned twice, a
// failing release and the close. The steps build on each other, as the release count at the end
// includes the earlier one.
TEST_F(IocChannelHandlersTest, SessionRecordsOfTheHandles)
{
    struct SFamily
    {
        uint32_t uiGet;
        uint32_t uiRelease;
        const char* szGet;
        const char* szRelease;
        IocLSession::EHandleType eType;
    };
    const SFamily families[] = {
        {770, 771, "LVideoOut_GetHandle", "LVideoOut_ReleaseHandle", IocLSession::eVideoOut},
        {1025, 1026, "LVideoIn_GetHandle", "LVideoIn_ReleaseHandle", IocLSession::eVideoIn},
        {2049, 2050, "LAudioIn_GetHandle", "LAudioIn_ReleaseHandle", IocLSession::eAudioIn},
        {2305, 2306, "LAudioOut_GetHandle", "LAudioOut_ReleaseHandle", IocLSession::eAudioOut},
    };
    const uint64_t d = reinterpret_cast<uintptr_t>(Device());
    for (const SFamily& f : families)
    {
        SCOPED_TRACE(f.szGet);
        FakeInterface::Reset();
        IocLiveObjects::Clear();
        IocLSession* session = nullptr;
        ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
        // Room for four entries, while at most two are recorded at a time, so a count below is not
        // limited by the array.
        IocLSession::HandleAndType entries[4] = {};

        // A failing open: a zero handle, nothing recorded.
        FakeInterface::Script(f.szGet, LStatus_INVALID_PARAM);
        // Index 9 is passed on unchecked; it is the scripted status that makes the open fail.
        CBytes reply = Send(session, Request(f.uiGet, {U64(d), U32(9), U32(1)}));
        EXPECT_EQ(LStatus_INVALID_PARAM, Status(reply));
        EXPECT_EQ(std::vector<CBytes>{U64(0)}, Items(reply));
        EXPECT_EQ(0u, session->GetHandles(entries, 4));
        auto gets = FakeInterface::Calls(f.szGet);
        ASSERT_EQ(1u, gets.size());
        EXPECT_EQ(9u, gets[0].m_auiArgs[1]);
        EXPECT_EQ(1u, gets[0].m_auiArgs[2]);

        // One value returned twice is recorded once; a failed open that
        // still returned a value records it (the status is not consulted).
        const uint64_t a = 0x7E00000B0000;
        // The two scripts answer in the order they were given: the first open succeeds and the
        // second fails, both with the value a.
        FakeInterface::Script(f.szGet, LStatus_OK, {{3, U64(a)}});
        FakeInterface::Script(f.szGet, LStatus_FAIL, {{3, U64(a)}});
        EXPECT_EQ(U64(a), Items(Send(session, Request(f.uiGet, {U64(d), U32(0), U32(1)})))[0]);
        EXPECT_EQ(U64(a), Items(Send(session, Request(f.uiGet, {U64(d), U32(0), U32(1)})))[0]);
        // One record for two opens, so the close would release the value once and not twice.
        ASSERT_EQ(1u, session->GetHandles(entries, 4));
        EXPECT_EQ(Value(a), entries[0].m_pvHandle);
        EXPECT_EQ(f.eType, entries[0].m_eType);

        // A release removes the record even when it fails.
        FakeInterface::Script(f.szRelease, LStatus_FAIL);
        reply = Send(session, Request(f.uiRelease, {U64(a)}));
        EXPECT_EQ(LStatus_FAIL, Status(reply));
        EXPECT_TRUE(Items(reply).empty());
        EXPECT_EQ(0u, session->GetHandles(entries, 4));
        // The value is gone from the live objects as well, not just from the session, so a
        // repeated release of it would be refused before the call.
        EXPECT_FALSE(IocLiveObjects::Contains(Value(a), IocLiveObjects::Bit(f.eType)));

        // Closing releases what is left, newest first.
        const uint64_t b = 0x7E00000C0000;
        const uint64_t c = 0x7E00000D0000;
        FakeInterface::Script(f.szGet, LStatus_OK, {{3, U64(b)}});
        FakeInterface::Script(f.szGet, LStatus_OK, {{3, U64(c)}});
        Send(session, Request(f.uiGet, {U64(d), U32(0), U32(1)}));
        Send(session, Request(f.uiGet, {U64(d), U32(1), U32(1)}));
        // Two different values make two records, in contrast to the repeated value above.
        EXPECT_EQ(2u, session->GetHandles(entries, 4));
        EXPECT_EQ(LStatus_OK, LIoClose(session));
        auto releases = FakeInterface::Calls(f.szRelease);
        // The failed release of a, which is entry 0, and the two made by the close. That a is not
        // released again shows its record was really gone.
        ASSERT_EQ(3u, releases.size());
        // c was opened after b and is released first.
        EXPECT_EQ(c, releases[1].m_auiArgs[0]);
        EXPECT_EQ(b, releases[2].m_auiArgs[0]);
    }
}

} // namespace IocChannelHandlersTests
