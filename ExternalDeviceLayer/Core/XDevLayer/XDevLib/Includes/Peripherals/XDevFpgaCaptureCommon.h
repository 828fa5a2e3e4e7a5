// What the capture inputs whose stream passes through a board FPGA (the FPGA
// decoders and the FPGA DisplayPort input) do alike: the capture pixel formats
// they list and the way they book the capture pixel clock at the bridge.
//
//   XDevFpgaCaptureCommon::AddPixelFormats(*this);
//   XDevFpgaCaptureCommon::RebookPixelClock(bridge, m_uiRequestedPixelClockKHz, clockKHz);
#pragma once

class XIDecoderVideo;
class XDevFpgaBrg;

namespace XDevFpgaCaptureCommon
{

// Lists the capture pixel formats on the decoder, in their enumeration order.
void AddPixelFormats(XIDecoderVideo& decoder);

// Gives back a booking still held (bookedKHz not 0), then asks the bridge for
// clockKHz; bookedKHz ends as what the bridge granted (0 when refused), so the
// bridge's sum is always what its decoders hold.
void RebookPixelClock(XDevFpgaBrg& bridge, unsigned int& bookedKHz, unsigned int clockKHz);

} // namespace XDevFpgaCaptureCommon
