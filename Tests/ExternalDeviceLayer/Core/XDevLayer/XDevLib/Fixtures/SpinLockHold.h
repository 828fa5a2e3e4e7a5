// Hold points at a spin lock, for tests that drive a race between two lock
// sections of one call, and a thread whose hand-overs a race detector does
// not take for synchronisation.
//
// SpinLockHold: the executable is linked with
// -Wl,--wrap=_Z24OsServices_SpinLock_LockPv (XDevLibChannelsTests is), so every
// acquisition of a spin lock of the flat layer passes here first. A hold
// names one lock; on the thread that made the hold, before its acquisition
// number skip + 1 of that lock (counted from the hold), the hook runs once,
// the lock not held, and the call goes on when the hook returns:
//
//   SpinLockHold hold(channel.GetSpinLock(), 1, [&] { ... another thread's loan ... });
//   channel.DestroyBuffers();   // the hook runs before its second lock section, if it has one
//   hold.HasRun();
//
// UnsyncedThread: runs a function on its own thread when Run is called, and
// Run returns when it has returned; the two threads meet only through
// relaxed atomics, so ThreadSanitizer still reports a plain value one writes
// and the other reads unless a lock of the code under test orders them.
//
// A hold and an UnsyncedThread are made, used and dropped on one thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

struct SHSpinLock;

class SpinLockHold
{
public:
    SpinLockHold(SHSpinLock* lock, unsigned int skip, std::function<void()> hook)
        : m_pvLock(lock), m_oThread(std::this_thread::get_id()), m_uiSkip(skip), m_oHook(std::move(hook))
    {
        Current().store(this);
    }
    ~SpinLockHold() { Current().store(nullptr); }
    bool HasRun() const { return m_bRun; }

    // Called by the wrapped acquisition.
    static void Before(void* lock)
    {
        SpinLockHold* hold = Current().load();
        if (hold == nullptr || hold->m_pvLock != lock || hold->m_oThread != std::this_thread::get_id() ||
            hold->m_bRun)
            return;
        if (hold->m_uiSkip != 0)
        {
            --hold->m_uiSkip;
            return;
        }
        hold->m_bRun = true;
        hold->m_oHook();
    }

    SpinLockHold(const SpinLockHold&) = delete;
    SpinLockHold& operator=(const SpinLockHold&) = delete;

private:
    static std::atomic<SpinLockHold*>& Current()
    {
        static std::atomic<SpinLockHold*> s_oCurrent(nullptr);
        return s_oCurrent;
    }

    void* m_pvLock;
    std::thread::id m_oThread;
    unsigned int m_uiSkip;
    std::function<void()> m_oHook;
    bool m_bRun = false; // touched only by the hold's thread
};

// The flat function has C++ linkage: the wrap names its mangled symbol,
// _Z24OsServices_SpinLock_LockPv.
extern "C" int __real__Z24OsServices_SpinLock_LockPv(void* handle);
// Weak: every test file that includes this header may define it.
extern "C" __attribute__((weak, used)) int __wrap__Z24OsServices_SpinLock_LockPv(void* handle)
{
    SpinLockHold::Before(handle);
    return __real__Z24OsServices_SpinLock_LockPv(handle);
}

// Runs call on this thread and other on a thread of its own: other first,
// or at call's acquisition number skip + 1 of lock (SpinLockHold), or after
// call when it makes no such acquisition. The result of call.
template <typename F> auto RunAgainstAnotherThread(SHSpinLock* lock, bool otherFirst, unsigned int skip,
                                                   const std::function<void()>& other, F call) -> decltype(call())
{
    auto onItsThread = [&] { std::thread(other).join(); };
    if (otherFirst)
    {
        onItsThread();
        return call();
    }
    SpinLockHold hold(lock, skip, onItsThread);
    auto result = call();
    if (!hold.HasRun())
        onItsThread();
    return result;
}

class UnsyncedThread
{
public:
    explicit UnsyncedThread(std::function<void()> function)
        : m_oFunction(std::move(function)), m_oThread(
                                                [this]
                                                {
                                                    while (m_iStep.load(std::memory_order_relaxed) == 0)
                                                        std::this_thread::yield();
                                                    m_oFunction();
                                                    m_iStep.store(2, std::memory_order_relaxed);
                                                })
    {
    }
    ~UnsyncedThread()
    {
        if (m_iStep.load(std::memory_order_relaxed) == 0)
            Run();
        m_oThread.join();
    }
    // Runs the function on the thread, once, and waits for its end.
    void Run()
    {
        m_iStep.store(1, std::memory_order_relaxed);
        while (m_iStep.load(std::memory_order_relaxed) != 2)
            std::this_thread::yield();
    }

    UnsyncedThread(const UnsyncedThread&) = delete;
    UnsyncedThread& operator=(const UnsyncedThread&) = delete;

private:
    std::function<void()> m_oFunction;
    std::atomic<int> m_iStep{0};
    std::thread m_oThread;
};
