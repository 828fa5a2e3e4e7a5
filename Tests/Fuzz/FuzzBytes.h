// The input of a fuzz target read front to back: bytes, and zeros once the
// input is used up; Check aborts the run when an answer breaks what the
// target asserts. Plain C++ (clang and g++), no state outside the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

class CFuzzBytes
{
public:
    CFuzzBytes(const uint8_t* data, size_t size) : m_pucData(data), m_uiSize(size) {}

    bool Empty() const { return m_uiAt >= m_uiSize; }
    size_t Left() const { return Empty() ? 0 : m_uiSize - m_uiAt; }
    uint8_t Byte() { return Empty() ? 0 : m_pucData[m_uiAt++]; }
    uint16_t Word() // most significant byte first
    {
        const uint16_t high = Byte();
        return static_cast<uint16_t>((high << 8) | Byte());
    }
    uint32_t Dword()
    {
        const uint32_t high = Word();
        return (high << 16) | Word();
    }

private:
    const uint8_t* m_pucData;
    size_t m_uiSize;
    size_t m_uiAt = 0;
};

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace
