// Board interface over the board's context.
#include "LBoard.h"

#include <cstddef>

#include "LDevices.h"
#include "VlnAssert.h"
#include "XBoard.h"
#include "XContext.h"
#include "XHwAccess.h"

namespace
{
// PCIe link control and status dword of the configuration space: link speed
// in bits 16-19, negotiated width in bits 20-25.
const unsigned int sc_uiLinkStatusOffset = 0x70;
} // namespace

// The hardware call's result is cast to LStatus unchanged, so its codes reach the caller as they
// are.
extern "C" LStatus LBoard_Initialize(LDEVICE_OBJECT* device)
{
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_INVALID_PARAM;
    return static_cast<LStatus>(context->InitializeHardware());
}

extern "C" LStatus LBoard_GetBoardInformation(LDEVICE_OBJECT* device, tagLBoard_Info* info)
{
    if (device == nullptr || info == nullptr)
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (!VLN_ASSERT(context != nullptr && context->m_poBoard != nullptr))
        return LStatus_INVALID_PARAM;
    LStatus status = context->m_poBoard->GetBoardInfo(*info);
    if (status < 0)
        return status;
    XCfgAccess* config = context->m_poHwAccess != nullptr ? context->m_poHwAccess->m_poCfgAccess : nullptr;
    // Without configuration space access the board information still counts as a success; the link
    // fields then keep what GetBoardInfo left in them.
    if (config == nullptr)
        return status;
    unsigned int link = 0;
    // One read gives both link fields. A value of 0x00830000 holds width 8 in bits 20-25 and speed
    // code 3 in bits 16-19, a x8 link at 8 GT/s.
    status = config->Read(sc_uiLinkStatusOffset, link);
    if (status < 0)
        return status;
    // Only what the caller's size takes.
    if (info->uiSize >= offsetof(tagLBoard_Info, usPCIeLinkWidth) + sizeof(info->usPCIeLinkWidth))
        info->usPCIeLinkWidth = static_cast<uint16_t>((link >> 20) & 0x3F);
    // Each field is tested by its own end offset, so a shorter record can receive one and not the
    // other.
    if (info->uiSize >= offsetof(tagLBoard_Info, usPCIeLinkSpeed) + sizeof(info->usPCIeLinkSpeed))
        info->usPCIeLinkSpeed = static_cast<uint16_t>((link >> 16) & 0xF);
    return LStatus_OK;
}
