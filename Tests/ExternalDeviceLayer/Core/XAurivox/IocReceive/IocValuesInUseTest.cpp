// A value named by a request stays alive until that request leaves: a
// request is held inside its interface call on a value (a hook of the fake)
// while another thread releases the value by each way there is. A release
// answers at once, a give-back once its call is made; new uses of the value
// answer -2 without a call, and the value's releasing function runs only
// when the held request has left, and once. Every wait is bounded; no step
// waits on time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "IocFakeFixture.h"
#include "IocLSession.h"
#include "MutexHold.h"

namespace
{
// A bound for hand-overs that never elapses on a working build.
const std::chrono::seconds sc_oBound(60);

struct SRow
{
    const char* m_szName;
    EReleaser m_eBy;
    uint32_t m_uiGetHandle;  // the command that makes the input's handle
    uint32_t m_uiNext;       // its loan command (give-backs)
    uint32_t m_uiUse;        // the request held inside its call
    const char* m_szUse;     // ... and its function
    uint32_t m_uiRelease;    // the closing or give-back command
    const char* m_szRelease; // the releasing function
};

// The commands and functions of one kind of input.
struct SInput
{
    uint32_t m_uiGetHandle;   // makes the input's handle
    uint32_t m_uiNext;        // loans a capture buffer
    uint32_t m_uiState;       // reads the capture state
    const char* m_szState;    // ... through this function
    uint32_t m_uiClose;       // releases the handle
    const char* m_szClose;    // ... through this function
    uint32_t m_uiGiveBack;    // gives a loaned buffer back
    const char* m_szGiveBack; // ... through this function
};

const SInput sc_oVideoIn = {1025, 1039, 1044, "LVideoIn_GetCaptureState",
                            1026, "LVideoIn_ReleaseHandle", 1040, "LVideoIn_ReleaseBuffer"};
const SInput sc_oAudioIn = {2049, 2064, 2069, "LAudioIn_GetCaptureState",
                            2050, "LAudioIn_ReleaseHandle", 2065, "LAudioIn_ReleaseBuffer"};

// The input's handle released (by a closing command, or with the session
// that made it: no command) while its capture state is read.
SRow Closing(const char* name, EReleaser by, const SInput& input)
{
    return {name, by, input.m_uiGetHandle, 0, input.m_uiState, input.m_szState,
            by == eCloseMaker ? 0u : input.m_uiClose, input.m_szClose};
}

// A loaned buffer given back while the use named reaches it.
SRow GivingBack(const char* name, const SInput& input, uint32_t use, const char* function)
{
    return {name, eGiveBack, input.m_uiGetHandle, input.m_uiNext, use, function, input.m_uiGiveBack,
            input.m_szGiveBack};
}

const SRow sc_aoRows[] = {
    Closing("1026 through the same session", eSameSession, sc_oVideoIn),
    Closing("1026 through another session", eOtherSession, sc_oVideoIn),
    Closing("2050 through another session", eOtherSession, sc_oAudioIn),
    Closing("the close of the recording session", eCloseMaker, sc_oVideoIn),
    GivingBack("1040 while 530 reads the buffer", sc_oVideoIn, 530, "LBuffer_GetPlaneInfo"),
    GivingBack("2065 while 577 writes the buffer", sc_oAudioIn, 577, "LXBuffer_AssociateExternalData"),
};

struct IocValuesInUseTest : IocFakeFixture
{
    // The request of the row's use on the value.
    static CBytes Use(const SRow& row, uint64_t value)
    {
        if (row.m_uiUse == 577)
            return Request(577, {Ptr(Device()), U64(value), U64(0x5A)});
        return Request(row.m_uiUse, {U64(value)});
    }
};

TEST_F(IocValuesInUseTest, AReleaseRunsWhenTheLastRequestUsingTheValueLeft)
{
    for (const SRow& row : sc_aoRows)
    {
        SCOPED_TRACE(row.m_szName);
        FakeInterface::Reset();
        IocLiveObjects::Clear();
        IocLSession* maker = nullptr;
        IocLSession* other = nullptr;
        ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &maker));
        ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &other));
        const CBytes made =
            Run(maker, Request(row.m_uiGetHandle, {Ptr(Device()), U32(0), U32(LAccessMode_READWRITE_EXCLUSIVE)}));
        ASSERT_EQ(LStatus_OK, Status(made));
        const uint64_t handle = Handle(Items(made)[0]);
        ASSERT_NE(0u, handle);
        uint64_t value = handle;
        if (row.m_eBy == eGiveBack)
        {
            const uint64_t buffer = 0x7D0000000040ull;
            FakeInterface::Script(row.m_uiNext == 1039 ? "LVideoIn_GetNextBuffer" : "LAudioIn_GetNextBuffer",
                                  LStatus_OK, {{3, U64(buffer)}});
            ASSERT_EQ(LStatus_OK, Status(Run(maker, Request(row.m_uiNext, {U64(handle), U32(1), U32(0)}))));
            value = buffer;
        }
        IocLSession* user = row.m_eBy == eSameSession || row.m_eBy == eOtherSession ? maker : other;

        // The use, held inside its call until the test lets it leave.
        std::promise<void> inside;
        std::promise<void> leave;
        std::shared_future<void> mayLeave = leave.get_future().share();
        FakeInterface::DuringNextCall(row.m_szUse,
                                      [&]
                                      {
                                          inside.set_value();
                                          EXPECT_EQ(std::future_status::ready, mayLeave.wait_for(sc_oBound));
                                      });
        CBytes used;
        std::thread using_([&] { used = Run(user, Use(row, value)); });
        if (inside.get_future().wait_for(sc_oBound) != std::future_status::ready)
        {
            leave.set_value();
            using_.join();
            FAIL() << "the use never reached its call";
        }

        // The release, while the use is inside its call: answered at once,
        // nothing released yet; a give-back waits for the use to leave.
        std::promise<void> atWait;
        CBytes given;
        std::thread giving;
        switch (row.m_eBy)
        {
        case eSameSession:
        case eOtherSession:
        case eCloseMaker:
            Close(row.m_eBy, maker, other, Request(row.m_uiRelease, {U64(handle)}));
            break;
        case eGiveBack:
            giving = std::thread(
                [&]
                {
                    MutexHold hold(IocLiveObjects::GiveBackLock(), [&] { atWait.set_value(); });
                    given = Run(maker, Request(row.m_uiRelease, {U64(handle), U64(value)}));
                });
            EXPECT_EQ(std::future_status::ready, atWait.get_future().wait_for(sc_oBound));
            break;
        }
        EXPECT_TRUE(FakeInterface::Calls(row.m_szRelease).empty());
        // Taken: a new use answers -2 without a call.
        EXPECT_EQ(LStatus_INVALID_PARAM, Status(Run(other, Use(row, value))));
        EXPECT_EQ(1u, FakeInterface::Calls(row.m_szUse).size());
        EXPECT_TRUE(FakeInterface::Calls(row.m_szRelease).empty());

        // The use leaves: the release runs then, once, on the value.
        leave.set_value();
        using_.join();
        EXPECT_EQ(LStatus_OK, Status(used));
        if (giving.joinable())
        {
            giving.join();
            EXPECT_EQ(LStatus_OK, Status(given));
        }
        const auto released = FakeInterface::Calls(row.m_szRelease);
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(handle, released[0].m_auiArgs[0]);
        if (row.m_eBy == eGiveBack)
        {
            EXPECT_EQ(value, released[0].m_auiArgs[1]);
        }
        // A given-back buffer stays out; a released handle is gone from
        // every session.
        EXPECT_FALSE(IocLiveObjects::Contains(Value(value), ~0u));
        if (maker != nullptr)
        {
            EXPECT_EQ(LStatus_OK, LIoClose(maker));
        }
        EXPECT_EQ(LStatus_OK, LIoClose(other));
        EXPECT_EQ(1u, FakeInterface::Calls(row.m_szRelease).size());
    }
}

TEST_F(IocValuesInUseTest, AGiveBackLeftToABufferUserKeepsItsInputHandle)
{
    // A give-back waits for a request reading its buffer; meanwhile the
    // input's handle is released through another session. The handle stays
    // alive for the waiting give-back: when the reader leaves, the buffer
    // goes back to the input first, then the handle is released, each once.
    IocLSession* maker = nullptr;
    IocLSession* other = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &maker));
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &other));
    const CBytes made = Run(maker, Request(1025, {Ptr(Device()), U32(0), U32(LAccessMode_READWRITE)}));
    const uint64_t handle = Handle(Items(made)[0]);
    const uint64_t buffer = 0x7D0000000080ull;
    FakeInterface::Script("LVideoIn_GetNextBuffer", LStatus_OK, {{3, U64(buffer)}});
    ASSERT_EQ(LStatus_OK, Status(Run(maker, Request(1039, {U64(handle), U32(1), U32(0)}))));

    std::promise<void> inside;
    std::promise<void> leave;
    std::shared_future<void> mayLeave = leave.get_future().share();
    FakeInterface::DuringNextCall("LBuffer_GetPlaneInfo",
                                  [&]
                                  {
                                      inside.set_value();
                                      EXPECT_EQ(std::future_status::ready, mayLeave.wait_for(sc_oBound));
                                  });
    std::thread reader([&] { Run(other, Request(530, {U64(buffer)})); });
    if (inside.get_future().wait_for(sc_oBound) != std::future_status::ready)
    {
        leave.set_value();
        reader.join();
        FAIL() << "the reader never reached its call";
    }
    std::promise<void> atWait;
    CBytes given;
    std::thread giving(
        [&]
        {
            MutexHold hold(IocLiveObjects::GiveBackLock(), [&] { atWait.set_value(); });
            given = Run(maker, Request(1040, {U64(handle), U64(buffer)}));
        });
    EXPECT_EQ(std::future_status::ready, atWait.get_future().wait_for(sc_oBound));
    EXPECT_EQ(LStatus_OK, Status(Run(other, Request(1026, {U64(handle)}))));
    EXPECT_TRUE(FakeInterface::Calls("LVideoIn_ReleaseBuffer").empty());
    EXPECT_TRUE(FakeInterface::Calls("LVideoIn_ReleaseHandle").empty());
    // Both taken: a new use of either answers -2 without a call.
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Run(other, Request(1044, {U64(handle)}))));
    EXPECT_TRUE(FakeInterface::Calls("LVideoIn_GetCaptureState").empty());

    leave.set_value();
    reader.join();
    giving.join();
    EXPECT_EQ(LStatus_OK, Status(given));
    std::vector<std::string> order;
    for (const auto& call : FakeInterface::Calls())
        if (call.m_oName == "LVideoIn_ReleaseBuffer" || call.m_oName == "LVideoIn_ReleaseHandle")
            order.push_back(call.m_oName);
    EXPECT_EQ((std::vector<std::string>{"LVideoIn_ReleaseBuffer", "LVideoIn_ReleaseHandle"}), order);
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
    EXPECT_EQ(LStatus_OK, LIoClose(maker));
    EXPECT_EQ(LStatus_OK, LIoClose(other));
    EXPECT_EQ(1u, FakeInterface::Calls("LVideoIn_ReleaseHandle").size());
}
} // namespace
