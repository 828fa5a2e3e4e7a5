/*
 * Gives capture devices shared helpers for listing pixel formats, booking bridge pixel clock and
 * hooking an interrupt pin.
 */
#include "XDevFpgaCaptureCommon.h"

#include <cstdint>

#include "XDevDecoder.h"
#include "XDevFpgaBrg.h"
#include "XFpgaPixelFormats.h"
#include "XInterruptMgr.h"

namespace XDevFpgaCaptureCommon
{

void AddPixelFormats(XIDecoderVideo& decoder)
{
    for (uint32_t code : XFpgaPixelFormats::sc_auiFormats)
        decoder.AddSupportedPixelFormat(static_cast<tagLPixelFormat>(code));
}

void RebookPixelClock(XDevFpgaBrg& bridge, unsigned int& bookedKHz, unsigned int clockKHz)
{
    if (bookedKHz != 0)
        bridge.ReleasePixelClockKHz(bookedKHz);
    // Zeroed before the request, so a refused one leaves no booking for the next call to release
    // twice.
    bookedKHz = 0;
    if (bridge.RequestPixelClockKHz(clockKHz) != 0)
        bookedKHz = clockKHz;
}

bool HookInterruptPin(XIoPin& pin, XInterruptMgr* manager, XIoPin::PFNInterruptCallBack callback, void* userData)
{
    if (manager == nullptr || pin.AddInterruptHandler(*manager) < 0)
        return false;
    pin.SetInterruptCallBack(callback, userData, 1);
    pin.SetInterruptPolarity(XIoPin::ePolarityActiveHigh);
    // Enabled last, once callback and polarity are in place.
    pin.SetInterruptState(1);
    return true;
}

} // namespace XDevFpgaCaptureCommon
