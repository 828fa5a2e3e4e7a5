// Connectors of the board: their records, the monitors and EDIDs behind
// them, EDID overrides and raw DDC transfers.
#include "LBoard.h"

#include "LDevices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XBoard.h"
#include "XContext.h"
#include "XVideoOut.h"

namespace
{
const uint32_t sc_uiConnectorInfoSize = sizeof(tagLBoard_ConnectorInfo);
const uint32_t sc_uiFlagVideoOut = 1u << 1;
const uint32_t sc_uiUsageInUse = 1u << 0;
const uint32_t sc_uiEdidBlock = 128;
// What an input's DDC bus serves: the 256 bytes of a base EDID and its extension.
const uint32_t sc_uiInputEdidSize = 256;
const unsigned int sc_uiEdidAddress = 0xA0;
const uint32_t sc_uiEdidInForce = LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES;

// A connector, and the output it carries when its record says so.
struct SConnectorTarget
{
    XConnector* poConnector;
    XVideoOut* poOutput; // null for a connector without a video output
};

// The connector of an index, or null past the board's last.
XConnector* ConnectorAt(XBoard& board, uint32_t index)
{
    return index < board.GetConnectorCount() ? board.GetConnector(index) : nullptr;
}

// The board of a device, or null after an assertion report.
XBoard* BoardOf(LDEVICE_OBJECT* device)
{
    XContext* context = LDevice_GetXContext(device);
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poBoard != nullptr))
        return nullptr;
    return context->m_poBoard;
}

// Resolves a connector index: -1 without context (silent), board record,
// connector or carried output; -1 (silent) for a connector not in use when
// the function needs it.
LStatus Resolve(LDEVICE_OBJECT* device, uint32_t index, bool needInUse, SConnectorTarget& target)
{
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    if (!VLN_ASSERT(context->m_poBoard != nullptr))
        return LStatus_FAIL;
    XConnector* connector = ConnectorAt(*context->m_poBoard, index);
    if (!VLN_ASSERT(connector != nullptr))
        return LStatus_FAIL;
    if (needInUse && (connector->m_oInfo.ucDdcFlags & sc_uiUsageInUse) == 0)
        return LStatus_FAIL;
    target.poConnector = connector;
    target.poOutput = nullptr;
    if ((connector->m_oInfo.ucLinkFlags & sc_uiFlagVideoOut) != 0)
    {
        const uint32_t output = connector->m_oInfo.uiVideoOutIndex;
        target.poOutput = output <= context->GetNbOfVideoOut() ? context->GetVideoOut(output) : nullptr;
        if (!VLN_ASSERT(target.poOutput != nullptr))
            return LStatus_FAIL;
    }
    return LStatus_OK;
}
} // namespace

extern "C" LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(count != nullptr))
        return LStatus_INVALID_PARAM;
    XBoard* board = BoardOf(device);
    if (board == nullptr)
        return LStatus_FAIL;
    *count = board->GetConnectorCount();
    return LStatus_OK;
}

extern "C" LStatus LBoard_GetConnectorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_ConnectorInfo* info)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(info != nullptr) ||
        !VLN_ASSERT(info->uiSize == sc_uiConnectorInfoSize))
        return LStatus_INVALID_PARAM;
    XBoard* board = BoardOf(device);
    if (board == nullptr)
        return LStatus_FAIL;
    const XConnector* connector = ConnectorAt(*board, index);
    if (!VLN_ASSERT(connector != nullptr))
        return LStatus_INVALID_PARAM;
    VlnTools_memcpy(info, &connector->m_oInfo, sc_uiConnectorInfoSize);
    return LStatus_OK;
}

extern "C" LStatus LBoard_DetectMonitor(LDEVICE_OBJECT* device, uint32_t index)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, true, target);
    if (status != LStatus_OK)
        return status;
    if (!VLN_ASSERT(target.poOutput != nullptr))
        return LStatus_FAIL;
    return target.poOutput->UpdateInformation(target.poOutput->GetSignalType());
}

extern "C" LStatus LBoard_DetectAllMonitors(LDEVICE_OBJECT* device)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    const unsigned int outputs = context->GetNbOfVideoOut();
    if (!VLN_ASSERT(outputs != 0))
        return LStatus_FAIL;
    LStatus status = LStatus_FAIL;
    for (unsigned int n = 0; n < outputs; ++n)
        status = LBoard_DetectMonitor(device, n);
    return status;
}

extern "C" LStatus LBoard_GetMonitorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_MonitorInfo* info)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(info != nullptr) || !VLN_ASSERT(info->uiSize >= 1) ||
        !VLN_ASSERT(info->uiSize <= sizeof(tagLBoard_MonitorInfo)))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, true, target);
    if (status != LStatus_OK)
        return status;
    if (!VLN_ASSERT(target.poOutput != nullptr))
        return LStatus_FAIL;
    const uint32_t size = info->uiSize;
    VlnTools_memcpy(info, &target.poOutput->GetMonitorInfo(), size);
    info->uiSize = size;
    return LStatus_OK;
}

extern "C" LStatus LBoard_GetEdidSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(size != nullptr))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, true, target);
    if (status != LStatus_OK)
        return status;
    if (target.poOutput != nullptr)
    {
        *size = target.poOutput->GetMonitorEdid().GetSize();
        return LStatus_OK;
    }
    if (target.poConnector->m_poDdcBus == nullptr)
        return LStatus_UNSUPPORTED;
    *size = sc_uiInputEdidSize;
    return LStatus_OK;
}

extern "C" LStatus LBoard_GetEdid(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(size >= sc_uiEdidBlock))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, true, target);
    if (status != LStatus_OK)
        return status;
    if (target.poOutput != nullptr)
    {
        const CEdid& edid = target.poOutput->GetMonitorEdid();
        if (edid.GetSize() == 0)
            return LStatus_UNSUPPORTED;
        // A buffer larger than the EDID gets the EDID's bytes and nothing past them.
        edid.GetEdidBuffer(size < edid.GetSize() ? size : edid.GetSize(), data);
        return LStatus_OK;
    }
    return target.poConnector->DdcReadData(sc_uiEdidAddress, 0, size, data);
}

extern "C" LStatus LBoard_SetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, const uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, false, target);
    if (status != LStatus_OK)
        return status;
    if (target.poOutput != nullptr)
    {
        XVideoOut& output = *target.poOutput;
        if (output.SetEdidOverride(data, size) < 0)
            return LStatus_FAIL;
        tagLBoard_MonitorInfo monitor = output.GetMonitorInfo();
        monitor.uiFlags |= sc_uiEdidInForce | LBoard_MonitorInfoFlag_OVERRIDE;
        return output.SetMonitorInfo(monitor);
    }
    if (target.poConnector->m_poEdidOverride == nullptr)
        return LStatus_UNSUPPORTED;
    return target.poConnector->m_poEdidOverride->SetEdidOverride(size, data);
}

extern "C" LStatus LBoard_DeleteEdidOverride(LDEVICE_OBJECT* device, uint32_t index)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, false, target);
    if (status != LStatus_OK)
        return status;
    if (target.poOutput != nullptr)
    {
        XVideoOut& output = *target.poOutput;
        const LStatus deleted = output.DeleteEdidOverride();
        if (deleted < 0)
            return deleted;
        // The monitor's own EDID, when one was read, is in force again.
        tagLBoard_MonitorInfo monitor = output.GetMonitorInfo();
        monitor.uiFlags &= ~(sc_uiEdidInForce | LBoard_MonitorInfoFlag_OVERRIDE);
        if ((monitor.uiFlags & LBoard_MonitorInfoFlag_MONITOR_PRESENT) != 0)
            monitor.uiFlags |= sc_uiEdidInForce;
        return output.SetMonitorInfo(monitor);
    }
    if (target.poConnector->m_poEdidOverride == nullptr)
        return LStatus_UNSUPPORTED;
    return target.poConnector->m_poEdidOverride->DeleteEdidOverride();
}

extern "C" LStatus LBoard_GetEdidOverrideSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(size != nullptr))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, false, target);
    if (status != LStatus_OK)
        return status;
    if (target.poOutput != nullptr)
    {
        *size = target.poOutput->GetOverrideEdid().GetSize();
        return LStatus_OK;
    }
    if (target.poConnector->m_poEdidOverride == nullptr)
        return LStatus_FAIL;
    unsigned int bytes = 0;
    const LStatus read = target.poConnector->m_poEdidOverride->GetEdidOverrideSize(bytes);
    if (read >= 0)
        *size = bytes;
    return read;
}

extern "C" LStatus LBoard_GetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(size >= sc_uiEdidBlock) ||
        !VLN_ASSERT(size % sc_uiEdidBlock == 0))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, false, target);
    if (status != LStatus_OK)
        return status;
    if (target.poOutput != nullptr)
    {
        const CEdid& edid = target.poOutput->GetOverrideEdid();
        if (edid.GetSize() != 0)
            edid.GetEdidBuffer(size < edid.GetSize() ? size : edid.GetSize(), data);
        return LStatus_OK;
    }
    if (target.poConnector->m_poEdidOverride == nullptr)
        return LStatus_UNSUPPORTED;
    return target.poConnector->m_poEdidOverride->GetEdidOverride(size, data);
}

extern "C" LStatus LBoard_DdcReadData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset,
                                      uint32_t size, uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    if (!VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, true, target);
    if (status != LStatus_OK)
        return status;
    return target.poConnector->DdcReadData(address, offset, size, data);
}

extern "C" LStatus LBoard_DdcWriteData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset,
                                       uint32_t size, const uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    if (!VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, true, target);
    if (status != LStatus_OK)
        return status;
    // A write only reads the caller's bytes.
    return target.poConnector->DdcWriteData(address, offset, size, const_cast<uint8_t*>(data));
}
