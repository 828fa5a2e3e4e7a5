// The interrupt output of a simulated chip: the callback that drives the
// line the chip's interrupt pin is wired to, and the lock it is called
// under. A model keeps one, sets it from its SetInterruptOutput and updates
// it after every change that may move its level:
//
//   m_oOutput.Set(std::move(output), first);               // connect
//   m_oOutput.Update([this] { return IsInterruptAsserted(); });
//
// The level is read and delivered under the lock given first (the lock of
// the line it drives, e.g. the board's register file), so that two changes
// on two threads reach the output in their order, and never under the
// model's own locks, which the line's side may take in the other order. One
// mutex of its own guards the callback and that lock. A model on an I2C bus
// updates its output from its register hooks, under the device's lock: the
// bus then takes the line's lock first (its outer lock, SimI2cBus.h).
#pragma once

#include <functional>
#include <mutex>

class SimInterruptOutput
{
public:
    typedef std::function<void(bool asserted)> Callback;

    // Connects the callback (empty: none) and delivers the level now.
    void Set(Callback output, std::recursive_mutex* first, const std::function<bool()>& level);
    // Delivers the level `level` reads, when a callback is connected.
    void Update(const std::function<bool()>& level);

private:
    std::mutex m_oLock;
    Callback m_oOutput;
    std::recursive_mutex* m_poFirst = nullptr;
};
