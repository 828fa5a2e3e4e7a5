/*
 * Gives the FPGA audio requester its descriptors from one memory buffer id of the bridge: the id's
 * descriptor pair fills the two playback slots, and planes go to them through the FPGA port. The
 * base class calls InitDescriptors from Init and ReleaseDescriptors from Disable.
 */
#include "XDevAudioRequester_FpgaBasic.h"

#include "VlnAssert.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XFpgaPortKv5.h"

XDevAudioRequesterFpgaBasic::XDevAudioRequesterFpgaBasic(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port,
                                                         XDevFpgaBrg& brg, XDevFpgaBrgPort& brgPort,
                                                         XDevFpgaIoMngt& ioMngt, PFNEventCallback callback,
                                                         void* context)
    : XDevAudioRequesterFpga(services, fpga, port, brg, brgPort, ioMngt, callback, context)
{
    if (!VLN_ASSERT(m_bIsValid))
        m_bIsValid = 0;
}

LStatus XDevAudioRequesterFpgaBasic::InitDescriptors()
{
    // An Init repeated without a Disable would otherwise overwrite the id still held.
    ReleaseDescriptors();
    unsigned int id = 0;
    if (!m_roBrg.AcquireMemBufId(1, id))
        return LStatus_OUT_OF_RESOURCES;
    // Stored before the pair is checked, because ReleaseDescriptors on the failure path reads the
    // id and its count from these members.
    m_uiMemBufId = id;
    m_uiMemBufIdCount = 1;
    XDevFpgaBrgPort::CDescriptorArray pair;
    if (!VLN_ASSERT(m_roBrgPort.GetSrfDescPair(id, pair) && pair.GetCount() == 2))
    {
        ReleaseDescriptors();
        return LStatus_OUT_OF_RESOURCES;
    }
    for (unsigned int i = 0; i < sc_uiNbSlots; ++i)
        m_auiDescriptorIndices[i] = static_cast<uint32_t>(pair[static_cast<int>(i)]);
    return LStatus_OK;
}

LStatus XDevAudioRequesterFpgaBasic::ReleaseDescriptors()
{
    // The indices are zeroed whether or not the bridge took the id back; the status carries the
    // failure.
    const bool released = XFpgaReleaseMemBufIds(m_roBrg, m_uiMemBufIdCount, m_uiMemBufId);
    for (uint32_t& index : m_auiDescriptorIndices)
        index = 0;
    return VLN_ASSERT(released) ? LStatus_OK : LStatus_FAIL;
}

LStatus XDevAudioRequesterFpgaBasic::SetDescriptor(const XPlane* plane, unsigned int index)
{
    return m_roPort.SetPlane(index, plane);
}
