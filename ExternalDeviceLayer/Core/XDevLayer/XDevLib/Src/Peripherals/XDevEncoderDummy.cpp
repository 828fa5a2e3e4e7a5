#include "XDevEncoderDummy.h"

XDevEncoderDummy::XDevEncoderDummy()
{
    m_poVideoInterface = this;
    // The first signal type is the default of an output whose first encoder
    // this is.
    static const uint32_t sc_auiSignalTypes[] = {1, 48, 32, 2};
    for (uint32_t type : sc_auiSignalTypes)
        AddSupportedSignalType(static_cast<LVideo_SignalType>(type));
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_444);
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_422);
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_420);
    AddSupportedColorDepth(LVideo_ColorDepth_8);
    AddSupportedColorDepth(LVideo_ColorDepth_10);
    AddSupportedColorDepth(LVideo_ColorDepth_12);
    AddSupportedColorDepth(LVideo_ColorDepth_16);
}
