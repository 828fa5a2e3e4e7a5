// The source script's reader (the simulated BrisaIn board's VLN_SIM_SOURCE_SCRIPT):
// any bytes give events that name a connector of the board and a CEA timing
// (none for an unplug), in time order, each from a line of the text, and one
// report per other non-blank line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SimSourceScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    const std::vector<SSimSourceEvent> events = SimSourceScript::Parse(text, errors);
    uint64_t previous = 0;
    for (const SSimSourceEvent& event : events)
    {
        if (event.m_uiConnector < 1 || event.m_uiConnector > SimSourceScript::sc_uiConnectors ||
            event.m_ulAtMs < previous || event.m_uiLine == 0)
            abort();
        previous = event.m_ulAtMs;
        const bool timed = event.m_eKind != SSimSourceEvent::eUnplug;
        if (timed != (event.m_oTiming.uiHActive != 0 && event.m_oTiming.uiPixelClockKHz != 0))
            abort();
    }
    for (const std::string& error : errors)
        if (error.compare(0, 5, "line ") != 0)
            abort();
    return 0;
}
