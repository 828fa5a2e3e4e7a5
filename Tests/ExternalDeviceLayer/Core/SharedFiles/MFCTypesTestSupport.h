// Helpers of the container and string tests: a counting allocation hook and
// capture of the assertion reports written on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "CMAllocator.h"

// Installs itself as the containers' allocation hook for its lifetime and
// counts every allocation; can be told to fail one, or every one from a size
// on (the live sets' tables allocate 16 slots or more at once, the other
// containers of a few handles far less).
class CCountingAllocator : public CMAllocator
{
public:
    CCountingAllocator() : m_poPrevious(m_poGlobalAllocator) { m_poGlobalAllocator = this; }
    ~CCountingAllocator() { m_poGlobalAllocator = m_poPrevious; }

    void* Alloc(unsigned long size) override
    {
        if (m_iFailIn > 0 && --m_iFailIn == 0)
            return nullptr;
        if (m_ulFailFrom != 0 && size >= m_ulFailFrom)
        {
            ++m_iFailed;
            return nullptr;
        }
        ++m_iAllocs;
        m_aulSizes.push_back(size);
        return CMAllocator::Alloc(size);
    }

    void Free(const void* pointer) override
    {
        if (pointer != nullptr)
            ++m_iFrees;
        CMAllocator::Free(pointer);
    }

    int Live() const { return m_iAllocs - m_iFrees; }
    // The n-th allocation from now (1 = the next) returns null.
    void FailIn(int n) { m_iFailIn = n; }
    // Every allocation of at least bytes returns null (0: none).
    void FailFrom(unsigned long bytes) { m_ulFailFrom = bytes; }

    int m_iAllocs = 0;
    int m_iFailed = 0; // by FailFrom
    int m_iFrees = 0;
    std::vector<unsigned long> m_aulSizes;

private:
    CMAllocator* m_poPrevious;
    int m_iFailIn = 0;
    unsigned long m_ulFailFrom = 0;
};

inline std::string CaptureStdout(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Number of assertion reports in the text, each of the exact form
// "kv5: (Error) <file>(<line>) Assertion failed\n" with a file name among the
// given ones; -1 when the text holds anything else.
inline int CountReportsAmong(const std::string& text, const std::vector<std::string>& files)
{
    std::string alternatives;
    for (const std::string& file : files)
    {
        if (!alternatives.empty())
            alternatives += "|";
        alternatives += std::regex_replace(file, std::regex(R"([.])"), R"(\.)");
    }
    std::regex one("kv5: \\(Error\\) (" + alternatives + ")\\([0-9]+\\) Assertion failed\n");
    if (!std::regex_replace(text, one, "").empty())
        return -1;
    int count = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), one), end; it != end; ++it)
        ++count;
    return count;
}

inline int CountReports(const std::string& text, const std::string& file)
{
    return CountReportsAmong(text, std::vector<std::string>{file});
}
