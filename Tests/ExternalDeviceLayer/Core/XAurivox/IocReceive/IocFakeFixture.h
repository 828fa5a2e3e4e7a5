// The IOC layer over the recording fake of the interface: the command table
// made for each test, a clean fake and no object handed out.
#pragma once

#include <gtest/gtest.h>

#include "FakeInterface.h"
#include "IocInterface.h"
#include "IocFrames.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"

// How a value made through a session is released.
enum EReleaser
{
    eSameSession,  // a closing command through the session that made it
    eOtherSession, // a closing command through another session
    eCloseMaker,   // LIoClose of the session that made it
    eGiveBack,     // the loan of a capture buffer given back
};

struct IocFakeFixture : testing::Test
{
    void SetUp() override
    {
        FakeInterface::Reset();
        IocLiveObjects::Clear();
        LIoRegisterLBufferAccessForUm(nullptr, nullptr);
        IocMgr::Init();
    }
    void TearDown() override
    {
        IocMgr::CleanUp();
        LIoRegisterLBufferAccessForUm(nullptr, nullptr);
    }

    static CBytes Run(IocLSession* session, const CBytes& request)
    {
        CBytes reply(256, 0);
        LIoReceive(session, const_cast<uint8_t*>(request.data()), static_cast<uint32_t>(request.size()),
                   reply.data(), static_cast<uint32_t>(reply.size()));
        return reply;
    }
    // A value made through `maker` closed by `close` through it or `other`,
    // or by closing `maker` (then null): answered LStatus_OK.
    static void Close(EReleaser by, IocLSession*& maker, IocLSession* other, const CBytes& close)
    {
        switch (by)
        {
        case eSameSession:
            EXPECT_EQ(LStatus_OK, Status(Run(maker, close)));
            break;
        case eOtherSession:
            EXPECT_EQ(LStatus_OK, Status(Run(other, close)));
            break;
        case eCloseMaker:
            EXPECT_EQ(LStatus_OK, LIoClose(maker));
            maker = nullptr;
            break;
        case eGiveBack:
            ADD_FAILURE() << "a give-back is no closing";
            break;
        }
    }

    static LDEVICE_OBJECT* Device() { return FakeInterface::Device(0); }
    static void* Value(uint64_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }
    static uint64_t Handle(const CBytes& item)
    {
        uint64_t v = 0;
        if (item.size() == 8)
            std::memcpy(&v, item.data(), 8);
        return v;
    }
};
