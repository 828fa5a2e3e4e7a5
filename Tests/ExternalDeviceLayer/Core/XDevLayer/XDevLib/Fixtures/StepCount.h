// A count one or more threads raise at each step of their loops, and another
// thread waits on: the waiter goes on once the steps it needs are made,
// however the threads are scheduled. A stress test that asserts one thread
// acted between another's steps hands over through it, never through timing.
//
//   StepCount tries;
//   reader:   for (;;) { one try;  tries.Step(); }
//   producer: fill;  tries.WaitForANewStep(1);   // a whole try after the fill
#pragma once

#include <condition_variable>
#include <mutex>

class StepCount
{
public:
    void Step()
    {
        {
            std::lock_guard<std::mutex> lock(m_oLock);
            ++m_uiSteps;
        }
        m_oChanged.notify_all();
    }
    // Waits until more than `steps` steps are made.
    void WaitBeyond(unsigned int steps)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        m_oChanged.wait(lock, [&] { return m_uiSteps > steps; });
    }
    // Waits until a step begun after this call has ended, of `threads`
    // stepping threads: each may be inside a step begun before the call, so
    // the one after all of theirs is the first certain to have begun later.
    void WaitForANewStep(unsigned int threads)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        const unsigned int target = m_uiSteps + threads + 1;
        m_oChanged.wait(lock, [&] { return m_uiSteps >= target; });
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_oChanged;
    unsigned int m_uiSteps = 0;
};
