// Runs one appliance program ("connmanctl", "systemctl", "ifconfig") directly
// with an argument list, never through a shell, and collects its standard
// output. A run is bounded: a program still running after the bound (30 s)
// is killed and the output it wrote so far is kept, so one hung tool cannot
// freeze the caller. The program is found, and the bound measured, through
// the appliance services (PavoAppliance.h), so tests run fake programs on
// their own clock.
//
//   const char* args[] = {"services"};
//   PavoText out;
//   if (!PavoProgram_Run("connmanctl", args, 1, out)) ...   // not started
//
// Called from any thread; a run shares nothing with another.
#pragma once

#include <cstdint>

#include "PavoText.h"

const uint32_t sc_uiPavoProgramBoundMs = 30000;

// True when the program was started (its output, complete or cut by the
// bound, appended to `output`); false when it could not be found or started.
bool PavoProgram_Run(const char* name, const char* const* arguments, uint32_t argumentCount, PavoText& output,
                     uint32_t boundMs = sc_uiPavoProgramBoundMs);
