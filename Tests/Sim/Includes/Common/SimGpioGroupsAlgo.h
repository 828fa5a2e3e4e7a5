// Chip interrupt algorithm stand-in for a board's general-purpose lines: seven
// groups of eight lines, every switch accepted, nothing decoded. A test that
// wires a line's driver to an interrupt manager over it raises a line's group
// itself, and the manager runs the line's handler (deferred ones on its
// deferred-call thread):
//
//   XInterruptMgr manager(os, new SimGpioGroupsAlgo);   // the manager owns it
//   line.AddInterruptHandler(manager);
//   manager.Enable();
//   line.SetInterruptState(1);
//   manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, lineNumber / 8);
#pragma once

#include "XInterruptAlgo.h"

class SimGpioGroupsAlgo : public XInterruptAlgo
{
public:
    int Init() override { return 0; }
    int HandleInterrupt() override { return 0; }
    int EnableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    int DisableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType type) override
    {
        return type == XInterruptHandler::eGpioGroup ? 7 : 0;
    }
};
