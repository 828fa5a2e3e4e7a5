/*
 * Backs an FPGA input channel with virtual stream descriptors of the bridge, looked up by the
 * bridge port's master index, so no memory buffer id is acquired. The slots are assigned from the
 * first descriptor index, and planes are set through the bridge instead of the port.
 */
#include "XDevAin_Kv5Extended.h"

#include "VlnAssert.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"

XDevAinKv5Extended::XDevAinKv5Extended(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                                       XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, PFNBufferCallback callback,
                                       void* context, PFNBufferAnswerCallback refused,
                                       PFNBufferAnswerCallback accepted)
    : XDevAin(services, fpga, port, brg, brgPort, ioMngt, callback, context, refused, accepted)
{
    if (!VLN_ASSERT(m_bIsValid))
        m_bIsValid = 0;
}

LStatus XDevAinKv5Extended::InitDescriptors()
{
    unsigned int first = 0;
    const LStatus status = m_roBrg.GetVirtualStreamDescriptorIdx(m_roBrgPort.GetMasterIndex(), 0, first);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (!VLN_ASSERT(AssignSlots(first)))
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevAinKv5Extended::ReleaseDescriptors()
{
    // Nothing was acquired in InitDescriptors, so forgetting the slot indices is the whole
    // release.
    ClearSlots();
    return LStatus_OK;
}

LStatus XDevAinKv5Extended::SetDescriptor(const XPlane* plane, unsigned int index)
{
    return m_roBrg.SetVirtualStreamDescriptor(plane, index);
}
