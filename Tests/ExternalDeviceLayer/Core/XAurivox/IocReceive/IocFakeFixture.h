// The IOC layer over the recording fake of the interface: the command table
// made for each test, a clean fake and no object handed out.
#pragma once

#include <gtest/gtest.h>

#include "FakeInterface.h"
#include "IocInterface.h"
#include "IocFrames.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"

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
