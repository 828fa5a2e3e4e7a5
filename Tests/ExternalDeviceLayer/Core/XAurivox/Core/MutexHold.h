// A hold point at a std::mutex, for tests that drive a race against a call
// that takes it. The executable is linked with -Wl,--wrap=pthread_mutex_lock
// (XAurivoxCoreTests is), so every lock of a std::mutex passes here first. A
// hold names one mutex; on the thread that made the hold, before its first
// lock of that mutex, the hook runs once, the mutex not held, and the lock
// goes on when the hook returns:
//
//   MutexHold hold(manager->GetBufferSetLock(), [&] { ... let another thread on ... });
//   LVideoIn_GetHandle(...);   // the hook runs before the open takes the lock
//   hold.HasRun();
//
// OpenDuringChange (below) drives an open of a capture handle against a
// change of the input's buffer set held at one of its spin-lock sections.
//
// A hold is made, used and dropped on one thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "SpinLockHold.h"

class MutexHold
{
public:
    MutexHold(std::mutex& mutex, std::function<void()> hook)
        : m_pvMutex(mutex.native_handle()), m_oThread(std::this_thread::get_id()), m_oHook(std::move(hook))
    {
        Current().store(this);
    }
    ~MutexHold() { Current().store(nullptr); }
    bool HasRun() const { return m_bRun; }

    // Called by the wrapped lock.
    static void Before(void* mutex)
    {
        MutexHold* hold = Current().load();
        if (hold == nullptr || hold->m_pvMutex != mutex || hold->m_oThread != std::this_thread::get_id() ||
            hold->m_bRun)
            return;
        hold->m_bRun = true;
        hold->m_oHook();
    }

    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    static std::atomic<MutexHold*>& Current()
    {
        static std::atomic<MutexHold*> s_oCurrent(nullptr);
        return s_oCurrent;
    }

    void* m_pvMutex;
    std::thread::id m_oThread;
    std::function<void()> m_oHook;
    bool m_bRun = false; // touched only by the hold's thread
};

extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
// Weak: every test file that includes this header may define it.
extern "C" __attribute__((weak, used)) int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    MutexHold::Before(mutex);
    return __real_pthread_mutex_lock(mutex);
}

// One interleaving of an open against a change of an input's buffer set:
// change runs on a thread of its own and is held before its acquisition
// number skip + 1 of the input's spin lock (a step of freeing the old set,
// making the new one or building the objects over it); open runs on another
// thread meanwhile. The change goes on when the open is about to take the
// buffer-set lock, or once the open has returned without taking it. False
// when the change made fewer acquisitions and ran whole (the table's end).
// A hand-over not made within the bound is a failure of the test.
template <class CHANGE, class OPEN>
bool OpenDuringChange(SHSpinLock* inputLock, std::mutex& setLock, unsigned int skip, CHANGE change, OPEN open)
{
    const auto bound = std::chrono::seconds(30);
    std::promise<bool> held; // true: held; false: ran whole
    std::promise<void> go;
    std::atomic<bool> gone(false);
    auto letGo = [&]
    {
        if (!gone.exchange(true))
            go.set_value();
    };
    std::future<void> goes = go.get_future();
    std::thread changer(
        [&]
        {
            SpinLockHold hold(inputLock, skip,
                              [&]
                              {
                                  held.set_value(true);
                                  EXPECT_EQ(std::future_status::ready, goes.wait_for(bound));
                              });
            change();
            if (!hold.HasRun())
                held.set_value(false);
        });
    std::future<bool> isHeld = held.get_future();
    const bool wasHeld = isHeld.wait_for(bound) == std::future_status::ready && isHeld.get();
    if (wasHeld)
    {
        std::thread opener(
            [&]
            {
                MutexHold hold(setLock, letGo);
                open();
            });
        opener.join();
    }
    letGo();
    changer.join();
    return wasHeld;
}
