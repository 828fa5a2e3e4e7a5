/*
 * Gives the FPGA audio requester two consecutive virtual stream descriptors, found from the bridge
 * port's master index, and sets their planes through the bridge. No memory buffer id is acquired,
 * so the base class passes on its own initial m_uiMemBufId of 0 when it sets up the linear
 * streams.
 */
#include "XDevAudioRequester_FpgaExtended.h"

#include "VlnAssert.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"

XDevAudioRequesterFpgaExtended::XDevAudioRequesterFpgaExtended(XServices& services, XDevFpga& fpga,
                                                               XFpgaPortKv5& port, XDevFpgaBrg& brg,
                                                               XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt,
                                                               PFNEventCallback callback, void* context)
    : XDevAudioRequesterFpga(services, fpga, port, brg, brgPort, ioMngt, callback, context)
{
    if (!VLN_ASSERT(m_bIsValid))
        m_bIsValid = 0;
}

LStatus XDevAudioRequesterFpgaExtended::InitDescriptors()
{
    unsigned int first = 0;
    const LStatus status = m_roBrg.GetVirtualStreamDescriptorIdx(m_roBrgPort.GetMasterIndex(), 0, first);
    if (!VLN_ASSERT(status >= 0))
        return status;
    m_auiDescriptorIndices[0] = first;
    // The lookup yields the first index alone and the second slot takes the next one: 10 gives
    // slots 10 and 11.
    m_auiDescriptorIndices[1] = first + 1;
    return LStatus_OK;
}

LStatus XDevAudioRequesterFpgaExtended::ReleaseDescriptors()
{
    for (uint32_t& index : m_auiDescriptorIndices)
        index = 0;
    return LStatus_OK;
}

LStatus XDevAudioRequesterFpgaExtended::SetDescriptor(const XPlane* plane, unsigned int index)
{
    return m_roBrg.SetVirtualStreamDescriptor(plane, index);
}
