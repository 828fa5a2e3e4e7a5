// Flat layer: handle sizes, threads, spin locks, time, output and memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "OsServicesClient.h"

namespace
{

// Exercises the flat calls directly, without a fixture. Tests that need a handle allocate a block
// of the size the layer reports, create the object in it, use it, and destroy it, expecting 1 for
// success and 0 for refusal. The sizes are pinned in bytes, so a change to what a handle holds has
// to be repeated here. The thread tests share StoreArgument, which leaves its traces in the
// caller's int and in a global that is read after the join.
TEST(OsClientHandleSizeTest, MatchesTheHandleContents)
{
    EXPECT_EQ(8u, OsServices_CpuThread_GetHandleSize());
    EXPECT_EQ(4u, OsServices_SpinLock_GetHandleSize());
    EXPECT_EQ(40u, OsServices_Mutex_GetHandleSize());
    EXPECT_EQ(96u, OsServices_Event_GetHandleSize());
    EXPECT_EQ(96u, OsServices_Signal_GetHandleSize());
    EXPECT_EQ(4u, OsServices_StackTrace_GetHandleSize());
}

// Written by the routine on its own thread and read by the test once Join has returned.
std::atomic<uint64_t> g_uiRoutineThread(0);

// The argument must point to an int that outlives the thread; 42 in it proves that the routine
// ran.
unsigned StoreArgument(void* arg)
{
    g_uiRoutineThread = OsServices_GetCurrentThreadId();
    *static_cast<int*>(arg) = 42;
    return 7;
}

TEST(OsClientCpuThreadTest, RunsRoutineWithArgumentAndJoins)
{
    std::unique_ptr<uint8_t[]> handle(new uint8_t[OsServices_CpuThread_GetHandleSize()]);
    int value = 0;
    // The thread writes to value, so Join has to come before value is read or goes out of scope.
    ASSERT_EQ(1, OsServices_CpuThread_Create(StoreArgument, &value, handle.get()));
    EXPECT_EQ(1, OsServices_CpuThread_Join(handle.get()));
    EXPECT_EQ(1, OsServices_CpuThread_Destroy(handle.get()));
    EXPECT_EQ(42, value);
    // Fails if the routine ran on the calling thread instead of a new one.
    EXPECT_EQ(0, OsServices_IsThreadIdEqual(g_uiRoutineThread, OsServices_GetCurrentThreadId()));
    EXPECT_EQ(1, OsServices_IsThreadIdEqual(OsServices_GetCurrentThreadId(), OsServices_GetCurrentThreadId()));
}

TEST(OsClientCpuThreadTest, NullRoutineOrHandleIsRefused)
{
    std::unique_ptr<uint8_t[]> handle(new uint8_t[OsServices_CpuThread_GetHandleSize()]);
    // The non-zero fill proves that zeros found below were written by the refused Create.
    memset(handle.get(), 0xAB, OsServices_CpuThread_GetHandleSize());
    int value = 0;
    EXPECT_EQ(0, OsServices_CpuThread_Create(nullptr, &value, handle.get()));
    for (unsigned i = 0; i < OsServices_CpuThread_GetHandleSize(); ++i)
        EXPECT_EQ(0, handle[i]) << i;
    EXPECT_EQ(0, OsServices_CpuThread_Create(StoreArgument, &value, nullptr));
    EXPECT_EQ(0, OsServices_CpuThread_Join(nullptr));
    // StoreArgument would have left 42 here.
    EXPECT_EQ(0, value);
}

TEST(OsClientSpinLockTest, LocksAndUnlocks)
{
    std::unique_ptr<uint8_t[]> handle(new uint8_t[OsServices_SpinLock_GetHandleSize()]);
    ASSERT_EQ(1, OsServices_SpinLock_Create(handle.get()));
    EXPECT_EQ(1, OsServices_SpinLock_Lock(handle.get()));
    EXPECT_EQ(1, OsServices_SpinLock_Unlock(handle.get()));
    EXPECT_EQ(1, OsServices_SpinLock_Destroy(handle.get()));

    EXPECT_EQ(0, OsServices_SpinLock_Create(nullptr));
    EXPECT_EQ(0, OsServices_SpinLock_Lock(nullptr));
    EXPECT_EQ(0, OsServices_SpinLock_Unlock(nullptr));
    EXPECT_EQ(0, OsServices_SpinLock_Destroy(nullptr));
}

TEST(OsClientTimeTest, RawTimeIsTheRealTimeClock)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Widened before multiplying to keep 64 bits: 2 s and 5 ns give 2000000005.
    uint64_t expected = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    uint64_t actual = OsServices_GetRawTimeInNs();
    // The layer's clock is read second, so it may be later but not earlier, and by less than one
    // second.
    EXPECT_GE(actual, expected);
    EXPECT_LT(actual - expected, 1000000000ull);
}

TEST(OsClientTimeTest, SleepWaitsTheGivenMilliseconds)
{
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, OsServices_SleepMilliSeconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(1, OsServices_WaitMicroSeconds(0));
}

// WriteMsg takes a va_list, which only a variadic function can build, hence this wrapper.
int WriteFormatted(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = OsServices_WriteMsg(format, arguments);
    va_end(arguments);
    return result;
}

TEST(OsClientOutputTest, WriteMsgAndStackTraceGoToStandardOutput)
{
    testing::internal::CaptureStdout();
    int written = WriteFormatted("%s-%d|", "ab", 12);
    OsServices_StackTrace_Print(nullptr);
    OsServices_StackTrace_Dump();
    fflush(stdout);
    std::string output = testing::internal::GetCapturedStdout();
    // "ab-12|" has six characters; the terminator is not counted.
    EXPECT_EQ(6, written);
    EXPECT_EQ("ab-12|Print stack not supported in this configuration\n"
              "Print stack not supported in this configuration\n",
              output);
    EXPECT_EQ(1, OsServices_StackTrace_Create(nullptr));
    EXPECT_EQ(1, OsServices_StackTrace_Save(nullptr));
    EXPECT_EQ(1, OsServices_StackTrace_Destroy(nullptr));
}

TEST(OsClientMemoryTest, CopiesAndAllocates)
{
    const char source[] = "abcdef";
    char destination[8] = {};
    // Copies no terminator; the zero-filled destination ends the string after "abc".
    EXPECT_EQ(1, OsServices_CopyFromUser(source, destination, 3));
    EXPECT_STREQ("abc", destination);
    // Four bytes are "def" and its terminator, filling positions 3 to 6 of 8.
    EXPECT_EQ(1, OsServices_CopyToUser(source + 3, destination + 3, 4));
    EXPECT_STREQ("abcdef", destination);

    void* memory = OsServices_PagedMemory_Alloc(64);
    ASSERT_NE(nullptr, memory);
    memset(memory, 1, 64);
    OsServices_PagedMemory_Free(memory);

    // A recognisable address, to show that the refused allocation leaves the caller's pointer
    // alone.
    void* untouched = &memory;
    EXPECT_EQ(0, OsServices_NonPagedMemory_Alloc(4096, &untouched));
    EXPECT_EQ(static_cast<void*>(&memory), untouched);
    EXPECT_EQ(0u, OsServices_NonPagedMemory_GetPhysicalAddress(untouched));
}

} // namespace
