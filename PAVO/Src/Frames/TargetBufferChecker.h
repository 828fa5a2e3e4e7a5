// Which frame targets have a client buffer queued, and so whether every
// target of an input can take the next frame. The target commands set a
// target's bit while its queue holds a buffer and record which targets
// belong to which input; the capture threads ask IsInputReady before they
// process a frame.
//
//   TargetBufferChecker checker(os);
//   if (!checker.Init()) ...
//   checker.AddTargetToInput(slot, index);
//   checker.SetTargetAvailability(index, true);
//   bool ready = checker.IsInputReady(slot);
//
// One spin lock guards both masks; it is the innermost lock of the server.
// Inputs are 0-255, targets 0-127; other values are ignored (not ready).
#pragma once

#include <cstdint>

#include "OsServices.h"

class TargetBufferChecker
{
public:
    static const uint32_t sc_uiInputs = 256;
    static const uint32_t sc_uiTargets = 128;

    explicit TargetBufferChecker(OsServices& os);
    // Creates the spin lock; false when it could not be made.
    bool Init();
    void Release();
    bool IsReady() const { return m_poLock != nullptr; }

    void AddTargetToInput(unsigned int input, unsigned int target);
    void RemoveTargetFromInput(unsigned int input, unsigned int target);
    void ClearInputTargets(unsigned int input);
    void SetTargetAvailability(unsigned int target, bool available);
    // True when every target of the input has a buffer (an input without
    // targets is ready).
    bool IsInputReady(unsigned int input) const;

    TargetBufferChecker(const TargetBufferChecker&) = delete;
    TargetBufferChecker& operator=(const TargetBufferChecker&) = delete;

private:
    // 128 bits as two words: bit t of word t / 64.
    struct Mask
    {
        uint64_t aui64Words[2];
    };

    OsServices& m_roOs;
    SHSpinLock* m_poLock;
    Mask m_oAvailable;
    Mask m_aoInputTargets[sc_uiInputs];
};
