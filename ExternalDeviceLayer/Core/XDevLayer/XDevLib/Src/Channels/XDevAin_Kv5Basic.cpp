/*
 * Backs an FPGA input channel with one memory buffer id taken from the bridge. The two surface
 * descriptors of that id become the channel's slots, and SetDescriptor then writes planes to them
 * through the FPGA port. InitDescriptors releases whatever is held before it acquires, so running
 * it again does not keep the earlier id.
 */
#include "XDevAin_Kv5Basic.h"

#include "VlnAssert.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XFpgaPortKv5.h"

XDevAinKv5Basic::XDevAinKv5Basic(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                                 XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, PFNBufferCallback callback,
                                 void* context, PFNBufferAnswerCallback refused,
                                 PFNBufferAnswerCallback accepted)
    : XDevAin(services, fpga, port, brg, brgPort, ioMngt, callback, context, refused, accepted)
{
    if (!VLN_ASSERT(m_bIsValid))
        m_bIsValid = 0;
}

LStatus XDevAinKv5Basic::InitDescriptors()
{
    ReleaseDescriptors();
    unsigned int id = 0;
    if (!m_roBrg.AcquireMemBufId(1, id))
        return LStatus_OUT_OF_RESOURCES;
    m_uiMemBufId = id;
    m_uiMemBufIdCount = 1;
    XDevFpgaBrgPort::CDescriptorArray pair;
    // AssignSlots is given just the first index, so the pair has to be consecutive: 6 and 7 pass,
    // 6 and 8 are refused and the id goes back.
    if (!VLN_ASSERT(m_roBrgPort.GetSrfDescPair(id, pair) && pair.GetCount() == 2 &&
                    pair[1] == pair[0] + 1u) ||
        !AssignSlots(static_cast<uint32_t>(pair[0])))
    {
        ReleaseDescriptors();
        return LStatus_OUT_OF_RESOURCES;
    }
    return LStatus_OK;
}

LStatus XDevAinKv5Basic::ReleaseDescriptors()
{
    const bool released = XFpgaReleaseMemBufIds(m_roBrg, m_uiMemBufIdCount, m_uiMemBufId);
    ClearSlots();
    return VLN_ASSERT(released) ? LStatus_OK : LStatus_FAIL;
}

LStatus XDevAinKv5Basic::SetDescriptor(const XPlane* plane, unsigned int index)
{
    return m_roPort.SetPlane(index, plane);
}
