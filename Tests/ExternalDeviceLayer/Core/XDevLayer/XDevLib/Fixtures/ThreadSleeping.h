// Whether another thread of this process is asleep in the kernel (blocked on
// a lock or a wait), for tests that must know a thread has reached a lock the
// code under test holds before they let the holder go on:
//
//   const long tid = syscall(SYS_gettid);          // on the thread, published
//   while (!done && !IsThreadSleeping(tid)) std::this_thread::yield();
//
// Read from /proc/self/task/<tid>/stat (state field 'S').
#pragma once

#include <fstream>
#include <string>

inline bool IsThreadSleeping(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}
