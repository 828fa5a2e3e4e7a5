/*
 * Shared helpers for capture devices: they register the supported pixel formats with a decoder,
 * move a pixel clock booking on the bridge from one rate to another, and hook up an interrupt pin.
 */
#include "XDevFpgaCaptureCommon.h"

#include <cstdint>

#include "XDevDecoder.h"
#include "XDevFpgaBrg.h"
#include "XInterruptMgr.h"

namespace
{

// Capture pixel formats, in their enumeration order.
constexpr uint32_t sc_auiPixelFormats[] = {
    0x34,       0x36,       0x39,       0x3D,       0x3B,       0x3F,       0x2000025,  0x35,
    0x38,       0x10002D09, 0x12002D09, 0x11002D09, 0x10004627, 0x12004627, 0x11004627, 0x200E0D0C,
    0x201A1819, 0x202C2B2A, 0x200B0A09, 0x220B0A09, 0x210B0A09, 0x20292827, 0x22292827, 0x21292827,
    0x3A,       0x10002E15, 0x12002E15, 0x11002E15, 0x20171615, 0x22171615, 0x21171615, 0x3C,
    0x10002F12, 0x12002F12, 0x11002F12, 0x20141312, 0x22141312, 0x21141312};

} // namespace

namespace XDevFpgaCaptureCommon
{

void AddPixelFormats(XIDecoderVideo& decoder)
{
    for (uint32_t code : sc_auiPixelFormats)
        decoder.AddSupportedPixelFormat(static_cast<tagLPixelFormat>(code));
}

void RebookPixelClock(XDevFpgaBrg& bridge, unsigned int& bookedKHz, unsigned int clockKHz)
{
    // The old booking is given back before the new one is requested, so the two never count
    // together. A value of 0 means nothing is booked, and it stays 0 if the request is refused.
    if (bookedKHz != 0)
        bridge.ReleasePixelClockKHz(bookedKHz);
    bookedKHz = 0;
    if (bridge.RequestPixelClockKHz(clockKHz) != 0)
        bookedKHz = clockKHz;
}

bool HookInterruptPin(XIoPin& pin, XInterruptMgr* manager, XIoPin::PFNInterruptCallBack callback, void* userData)
{
    // The handler must be attached before the pin is set up; on failure the callback and polarity
    // are not touched.
    if (manager == nullptr || pin.AddInterruptHandler(*manager) < 0)
        return false;
    pin.SetInterruptCallBack(callback, userData, 1);
    pin.SetInterruptPolarity(XIoPin::ePolarityActiveHigh);
    // Enabled last, when callback and polarity are already in place.
    pin.SetInterruptState(1);
    return true;
}

} // namespace XDevFpgaCaptureCommon
