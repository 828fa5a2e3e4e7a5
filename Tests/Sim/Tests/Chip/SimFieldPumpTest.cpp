// The field pump: one field advances the decoder's counter, calls the handler
// with it and turns the decoder's queue (the returned buffer in place of the
// filled one), or hands a refused buffer back and keeps the filled one for
// its turn.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimFieldPump.h"
#include "SimScriptedDecoder.h"
#include "XBuffer.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// Runs a field pump against a scripted decoder and checks which buffer ends up where. SHandler is
// the user object for both callbacks: Handle records the counter and returns the buffer a case has
// chosen, and Refused records what the pump hands back. The decoder starts with two queued
// buffers, and its queue is carried from one case to the next.
struct SHandler
{
    const XBuffer* m_poAnswer = nullptr;
    std::vector<uint64_t> m_auiCounters;
    std::vector<const XBuffer*> m_apoRefused;
};

const XBuffer* Handle(void* user, uint64_t counter, uint64_t, int)
{
    SHandler* handler = static_cast<SHandler*>(user);
    handler->m_auiCounters.push_back(counter);
    return handler->m_poAnswer;
}

void Refused(void* user, const XBuffer* refused)
{
    static_cast<SHandler*>(user)->m_apoRefused.push_back(refused);
}

TEST(SimFieldPumpTest, FieldsTurnTheQueueOrHandBackRefusals)
{
    OsServices os(nullptr);
    XServicesCore core(nullptr, &os, nullptr, nullptr, nullptr, nullptr);
    XServices services(&core, nullptr, nullptr, nullptr);
    SimScriptedDecoder decoder(services);
    SHandler handler;
    SimFieldPump pump(decoder, Handle, &handler, Refused);
    XBuffer a, b, c;
    tagLVideo_VidParam timing = {};
    decoder.InitSurface(&a, timing);
    decoder.SetSurface(&a, 1, 1);
    decoder.SetSurface(&b, 1, 1);
    // The first field reports 48, which is this base plus one step of 16; later fields add 16
    // again.
    decoder.SetCounterBase(32);
    decoder.ResetCounters();

    struct SCase
    {
        const char* name;
        const XBuffer* answer;
        bool refuse;
        std::vector<const XBuffer*> queue;
    };
    const SCase cases[] = {
        {"no buffer: the queue stays", nullptr, false, {&a, &b}},
        {"a buffer replaces the filled one", &c, false, {&b, &c}},
        {"refused: handed back, the filled buffer kept for its turn", &a, true, {&c, &b}},
    };
    // The order of the rows matters. The first field leaves {a, b}; the second fills a and queues
    // c, giving {b, c}; the third fills b, has a refused, and moves b behind c.
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        handler.m_poAnswer = row.answer;
        pump.RefuseNext(row.refuse ? 1 : 0);
        EXPECT_EQ(row.answer, pump.Field());
        EXPECT_EQ(row.queue, decoder.GetQueue());
        EXPECT_EQ(row.refuse, pump.GetFields().back().m_bRefused);
    }
    EXPECT_EQ((std::vector<uint64_t>{48, 64, 80}), handler.m_auiCounters);
    EXPECT_EQ((std::vector<const XBuffer*>{&a}), handler.m_apoRefused);
    EXPECT_EQ(&a, pump.GetFields()[1].m_poFilled);
    EXPECT_EQ(&b, pump.GetFields()[2].m_poFilled);
    // After the last row c heads the queue, so it is the buffer being written.
    EXPECT_TRUE(pump.IsBeingWritten(&c));
    EXPECT_FALSE(pump.IsBeingWritten(&a));
}

} // namespace
