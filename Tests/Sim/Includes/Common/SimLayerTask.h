// A task run on a thread of the layer's own (an OsServices CPU thread), so
// that virtual time counts it: the clock jumps only once the task waits too.
//
//   SimClock clock(SimClock::eVirtualTime);
//   {
//       SimLayerTask raise(os, [&] { RaiseTheInterrupt(); });
//       EXPECT_EQ(LStatus_OK, WaitForTheInterrupt(60000));   // woken by the task
//   }                                                        // joined here
//
// By default the task begins with a 1 ms sleep, which cannot end before the
// test's thread waits too: the task runs once the test's thread is in its
// wait. eAtOnce starts it without that sleep.
#pragma once

#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "OsServices.h"

class SimLayerTask
{
public:
    enum EStart
    {
        eOnceTheTestWaits,
        eAtOnce
    };

    SimLayerTask(OsServices& os, std::function<void()> task, EStart start = eOnceTheTestWaits)
        : m_poOs(&os), m_oTask(std::move(task)), m_bAtOnce(start == eAtOnce)
    {
        EXPECT_EQ(1, m_poOs->CpuThread_Create(&SimLayerTask::Entry, this, m_poThread));
    }
    ~SimLayerTask() { Join(); }
    void Join()
    {
        if (m_poThread == nullptr)
            return;
        m_poOs->CpuThread_Join(m_poThread);
        m_poOs->CpuThread_Destroy(m_poThread);
        m_poThread = nullptr;
    }

    SimLayerTask(const SimLayerTask&) = delete;
    SimLayerTask& operator=(const SimLayerTask&) = delete;

private:
    static unsigned Entry(void* self)
    {
        SimLayerTask* task = static_cast<SimLayerTask*>(self);
        if (!task->m_bAtOnce)
            task->m_poOs->SleepMilliSeconds(1);
        task->m_oTask();
        return 0;
    }

    OsServices* m_poOs;
    std::function<void()> m_oTask;
    bool m_bAtOnce;
    SHCpuThread* m_poThread = nullptr;
};
