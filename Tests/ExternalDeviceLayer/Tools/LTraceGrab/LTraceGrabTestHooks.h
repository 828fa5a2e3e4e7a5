// Link-time stand-ins for the trace dump tool's tests: the C library's clock
// and the four forms of operator new are wrapped (linker options --wrap=time,
// --wrap=_Znwm, --wrap=_Znam, --wrap=_ZnwmRKSt9nothrow_t and
// --wrap=_ZnamRKSt9nothrow_t, see CMakeLists.txt); outside their use every
// call goes to the real function.
//
//   {
//       CLTraceGrabFixedClock clock(1709647620);   // time() answers this, local time is UTC
//       ...                                        // the dump's name: "LTraceGrab_2024_03_05_-_02_07PM.dat"
//   }                                              // the real clock and time zone again
//
//   LTraceGrabTest_FailAllocation(4096);      // the next allocation of 4096 bytes on this thread fails:
//   reader.DisplayTraceInfoFromFile(path);    // new (std::nothrow) gives null, plain new throws std::bad_alloc
//   EXPECT_EQ(0u, LTraceGrabTest_PendingAllocationFailures());   // ... and it was reached
//
// The clock is process-wide (one atomic value); an armed allocation failure
// belongs to the thread that armed it, so the boards' own threads never meet it.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// The nth allocation (1: the next) of exactly size bytes on the calling
// thread fails; the ones before it and every other size succeed.
void LTraceGrabTest_FailAllocation(size_t size, unsigned nth = 1);
// 1 while an armed failure has not been reached yet, else 0 (and disarms it).
unsigned LTraceGrabTest_PendingAllocationFailures();

// time() answers now (and stores it where asked) for the object's life; the
// local time zone is UTC meanwhile.
class CLTraceGrabFixedClock
{
public:
    explicit CLTraceGrabFixedClock(time_t now);
    ~CLTraceGrabFixedClock();

    CLTraceGrabFixedClock(const CLTraceGrabFixedClock&) = delete;
    CLTraceGrabFixedClock& operator=(const CLTraceGrabFixedClock&) = delete;

private:
    bool m_bHadZone;
    std::string m_oZone;
};
