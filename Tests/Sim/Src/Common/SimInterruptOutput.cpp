/*
 * Hands a line's level to a registered callback. Callback and outer mutex are copied under
 * m_oLock, which is released before the outer mutex is taken, so this code does not nest the two.
 */
#include "SimInterruptOutput.h"

void SimInterruptOutput::Set(Callback output, std::recursive_mutex* first, const std::function<bool()>& level)
{
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_oOutput = std::move(output);
        m_poFirst = first;
    }
    Update(level);
}

void SimInterruptOutput::Update(const std::function<bool()>& level)
{
    Callback output;
    std::recursive_mutex* first = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        output = m_oOutput;
        first = m_poFirst;
    }
    if (!output)
        return;
    std::unique_lock<std::recursive_mutex> guard;
    if (first != nullptr)
        guard = std::unique_lock<std::recursive_mutex>(*first);
    // The level is read under the outer mutex, so it cannot go stale before delivery.
    output(level());
}
