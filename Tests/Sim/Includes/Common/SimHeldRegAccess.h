// A register window over another one, with a hold point: after Arm, the first
// 32-bit read of one register returns its value only once the test opens the
// hold. The read itself is made (and the file's lock released) before the
// hold, so other threads reach the registers meanwhile: a read-modify-write
// is held between its read and its write.
//
//   SimRegFile regs;
//   SimHeldRegAccess held(regs);         // drivers get held, not regs
//   held.Arm(0x6C4);
//   std::thread first([&] { ...; });     // its read of 0x6C4 waits
//   held.WaitEntered();
//   ...                                  // the second thread's accesses
//   held.Open();
//
// Thread-safe; every other access goes straight to the window underneath.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "XHwAccess.h"

class SimHeldRegAccess : public XRegAccess
{
public:
    explicit SimHeldRegAccess(XRegAccess& regs) : XRegAccess(regs.m_uiRevision), m_roRegs(regs) {}

    void Arm(uint32_t offset)
    {
        m_uiOffset = offset;
        m_bOpen = false;
        m_bEntered = false;
        m_bArmed = true;
    }
    void WaitEntered() const
    {
        while (!m_bEntered.load())
            std::this_thread::yield();
    }
    bool IsEntered() const { return m_bEntered.load(); }
    void Open() { m_bOpen = true; }

    LStatus Read(unsigned int offset, unsigned int& value) const override
    {
        const LStatus status = m_roRegs.Read(offset, value);
        bool armed = true;
        if (offset == m_uiOffset.load() && m_bArmed.compare_exchange_strong(armed, false))
        {
            m_bEntered = true;
            while (!m_bOpen.load())
                std::this_thread::yield();
        }
        return status;
    }
    LStatus Read(unsigned int offset, unsigned char& value) const override { return m_roRegs.Read(offset, value); }
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override
    {
        return m_roRegs.Read(offset, buffer, length);
    }
    LStatus Write(unsigned int offset, unsigned int value) override { return m_roRegs.Write(offset, value); }
    LStatus Write(unsigned int offset, unsigned char value) override { return m_roRegs.Write(offset, value); }
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override
    {
        return m_roRegs.Write(offset, buffer, length);
    }

private:
    XRegAccess& m_roRegs;
    std::atomic<uint32_t> m_uiOffset{0};
    std::atomic<bool> m_bOpen{false};
    mutable std::atomic<bool> m_bArmed{false};
    mutable std::atomic<bool> m_bEntered{false};
};
