// What the capture inputs whose stream passes through a board FPGA (the FPGA
// decoders and the FPGA DisplayPort input) do alike: the capture pixel formats
// they list, the way they book the capture pixel clock at the bridge and the
// way they hook their interrupt line.
//
//   XDevFpgaCaptureCommon::AddPixelFormats(*this);
//   XDevFpgaCaptureCommon::RebookPixelClock(bridge, m_uiRequestedPixelClockKHz, clockKHz);
#pragma once

#include "XIoPin.h"

class XIDecoderVideo;
class XDevFpgaBrg;
class XInterruptMgr;

namespace XDevFpgaCaptureCommon
{

// The planes field of the plane separator's register.
constexpr unsigned char sc_ucSeparatorPlanes = 0x30;

// Lists the capture pixel formats on the decoder, in their enumeration order.
void AddPixelFormats(XIDecoderVideo& decoder);

// Gives back a booking still held (bookedKHz not 0), then asks the bridge for
// clockKHz; bookedKHz ends as what the bridge granted (0 when refused), so the
// bridge's sum is always what its decoders hold.
void RebookPixelClock(XDevFpgaBrg& bridge, unsigned int& bookedKHz, unsigned int clockKHz);

// Registers the interrupt line with the manager, then has it call
// callback(userData), deferred, while the line is high, and enables it; false,
// with nothing set on the line, when there is no manager or it refuses the line.
bool HookInterruptPin(XIoPin& pin, XInterruptMgr* manager, XIoPin::PFNInterruptCallBack callback, void* userData);

} // namespace XDevFpgaCaptureCommon
