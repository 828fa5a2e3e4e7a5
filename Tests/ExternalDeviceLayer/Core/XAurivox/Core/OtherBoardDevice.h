// A second board for the interface tests: a device object over a context of
// its own (no channels), and buffer objects of that board over copies of
// buffers a test gives. The board outlives nothing of the first board's: a
// test makes it after its fixture and drops it first.
//
//   OtherBoardDevice other;
//   CLBuffer* foreign = other.BufferObject(*Linear(1));  // a live object of board 1
//   LAudioOut_SetBuffer(handle, foreign, 0, 0);          // refused: another board's
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "OsServices.h"
#include "SimHwAccess.h"
#include "SimRegFile.h"
#include "XBuffer.h"
#include "XContext.h"

struct OtherBoardDevice
{
    OtherBoardDevice() { EXPECT_TRUE(m_oDevice.IsValid()); }
    ~OtherBoardDevice()
    {
        for (CLBuffer* object : m_apoObjects)
            object->UnRef();
    }

    // A live buffer object of this board over a copy of buffer (the object
    // does not own it).
    CLBuffer* BufferObject(const XBuffer& buffer)
    {
        m_apoBuffers.emplace_back(new XBuffer);
        *m_apoBuffers.back() = buffer;
        CLBuffer* object = new CLBuffer(&m_oDevice, m_apoBuffers.back().get(), 0);
        EXPECT_TRUE(object->IsValid());
        m_apoObjects.push_back(object);
        return object;
    }

    OsServices m_oOs{nullptr};
    SimRegFile m_oRegs;
    XContext m_oContext{&m_oOs, new SimHwAccess(&m_oRegs)};
    CAurivoxDevice m_oDevice{&m_oContext};
    std::vector<std::unique_ptr<XBuffer>> m_apoBuffers;
    std::vector<CLBuffer*> m_apoObjects;
};
