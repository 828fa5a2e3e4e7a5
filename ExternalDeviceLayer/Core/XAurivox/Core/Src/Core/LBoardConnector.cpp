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
// A caller must put exactly this value in uiSize before LBoard_GetConnectorInfo fills its record;
// any other size is refused.
const uint32_t sc_uiConnectorInfoSize = sizeof(tagLBoard_ConnectorInfo);
// A bit of ucLinkFlags. When it is set, Resolve takes uiVideoOutIndex as the output the connector
// carries; when it is clear, that index is not looked at.
const uint32_t sc_uiFlagVideoOut = 1u << 1;
// A bit of ucDdcFlags, tested by Resolve only for callers that pass needInUse.
const uint32_t sc_uiUsageInUse = 1u << 0;
// The smallest buffer LBoard_GetEdid accepts, and the unit that LBoard_GetEdidOverride requires
// its buffer size to be a multiple of.
const uint32_t sc_uiEdidBlock = 128;
// What an input's DDC bus serves: the 256 bytes of a base EDID and its extension.
const uint32_t sc_uiInputEdidSize = 256;
// The EDID memory's DDC address in its 8-bit form, that is the 7-bit address 0x50 shifted left by
// one.
const unsigned int sc_uiEdidAddress = 0xA0;
// These two flags are set and cleared together: setting an override raises both, and deleting one
// leaves both up only if a monitor is present.
const uint32_t sc_uiEdidInForce = LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES;

// A connector, and the output it carries when its record says so.
struct SConnectorTarget
{
    // Not null once Resolve has returned LStatus_OK.
    XConnector* poConnector;
    XVideoOut* poOutput; // null for a connector without a video output
};

// The connector of an index, or null past the board's last.
XConnector* ConnectorAt(XBoard& board, uint32_t index)
{
    // Indexes start at 0, so with three connectors index 2 is the last and index 3 gives null. The
    // index is unsigned, which makes one comparison enough.
    return index < board.GetConnectorCount() ? board.GetConnector(index) : nullptr;
}

// The board of a device, or null after an assertion report.
XBoard* BoardOf(LDEVICE_OBJECT* device)
{
    XContext* context = LDevice_GetXContext(device);
    // The order matters: the second check dereferences the context that the first has just proved.
    // A missing context is reported here, whereas Resolve passes over it silently.
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poBoard != nullptr))
        return nullptr;
    return context->m_poBoard;
}

// Resolves a connector index: -1 without context (silent), board record,
// connector or carried output; -1 (silent) for a connector not in use when
// the function needs it.
LStatus Resolve(LDEVICE_OBJECT* device, uint32_t index, bool needInUse, SConnectorTarget& target)
{
    // The checks run from the outside in, each relying on the one before: context, board,
    // connector, use, then output. The target is written only after the connector has passed, so
    // callers must look at the status before they use it.
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    if (!VLN_ASSERT(context->m_poBoard != nullptr))
        return LStatus_FAIL;
    XConnector* connector = ConnectorAt(*context->m_poBoard, index);
    if (!VLN_ASSERT(connector != nullptr))
        return LStatus_FAIL;
    // The use bit is tested before the output is looked up, so an idle connector fails without any
    // assertion report about its output.
    if (needInUse && (connector->m_oInfo.ucDdcFlags & sc_uiUsageInUse) == 0)
        return LStatus_FAIL;
    target.poConnector = connector;
    // Null is the sign for a connector that carries no output, and ForConnector chooses its
    // callback by it.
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

// Resolves a connector index and runs onOutput on the video output it
// carries, else onConnector on the connector itself.
template <typename TOnOutput, typename TOnConnector>
LStatus ForConnector(LDEVICE_OBJECT* device, uint32_t index, bool needInUse, TOnOutput onOutput,
                     TOnConnector onConnector)
{
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, needInUse, target);
    if (status != LStatus_OK)
        return status;
    // Exactly one of the two callbacks runs, and its status goes back to the caller unchanged. A
    // connector that carries an output never reaches onConnector.
    return target.poOutput != nullptr ? onOutput(*target.poOutput) : onConnector(*target.poConnector);
}

// For the functions only a connector in use with a video output serves.
template <typename TOnOutput> LStatus ForOutput(LDEVICE_OBJECT* device, uint32_t index, TOnOutput onOutput)
{
    return ForConnector(device, index, true, onOutput,
                        [](XConnector&)
                        {
                            // A connector in use but without a video output is reported as a
                            // caller's mistake, unlike an idle one, which Resolve turns away
                            // silently.
                            VLN_ASSERT(false);
                            return LStatus_FAIL;
                        });
}

// For the EDID override functions: the output's own override, else the
// connector's override control; missing for a connector without one.
template <typename TOnOutput, typename TOnOverride>
LStatus ForOverride(LDEVICE_OBJECT* device, uint32_t index, LStatus missing, TOnOutput onOutput, TOnOverride onOverride)
{
    // needInUse is false here, so an override can be set, read or deleted on a connector that is
    // not in use.
    return ForConnector(device, index, false, onOutput,
                        [&](XConnector& connector) -> LStatus
                        {
                            // This is tested only when there is no video output; an output handles
                            // its override itself and does not need the control.
                            if (connector.m_poEdidOverride == nullptr)
                                return missing;
                            return onOverride(*connector.m_poEdidOverride);
                        });
}

// A raw DDC transfer on a connector in use, output or input alike.
template <typename TTransfer> LStatus DdcTransfer(LDEVICE_OBJECT* device, uint32_t index, TTransfer transfer)
{
    SConnectorTarget target{};
    const LStatus status = Resolve(device, index, true, target);
    if (status != LStatus_OK)
        return status;
    // The connector does the transfer even when it carries an output, which is why this does not
    // go through ForConnector. Resolve still checks that output, so a connector whose record names
    // a missing one fails before any transfer.
    return transfer(*target.poConnector);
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
    // The pointer is tested before uiSize is read through it, so the order of these checks must
    // stay.
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(info != nullptr) ||
        !VLN_ASSERT(info->uiSize == sc_uiConnectorInfoSize))
        return LStatus_INVALID_PARAM;
    XBoard* board = BoardOf(device);
    if (board == nullptr)
        return LStatus_FAIL;
    // An index past the last connector gives LStatus_INVALID_PARAM here, while the functions built
    // on Resolve answer LStatus_FAIL for it.
    const XConnector* connector = ConnectorAt(*board, index);
    if (!VLN_ASSERT(connector != nullptr))
        return LStatus_INVALID_PARAM;
    // The whole record is copied, uiSize included, so the caller's own value there is replaced by
    // the stored one.
    VlnTools_memcpy(info, &connector->m_oInfo, sc_uiConnectorInfoSize);
    return LStatus_OK;
}

extern "C" LStatus LBoard_DetectMonitor(LDEVICE_OBJECT* device, uint32_t index)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    // The output's present signal type is handed back to it, so the update is asked for without
    // choosing another type.
    return ForOutput(device, index, [](XVideoOut& output) { return output.UpdateInformation(output.GetSignalType()); });
}

extern "C" LStatus LBoard_DetectAllMonitors(LDEVICE_OBJECT* device)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    const unsigned int outputs = context->GetNbOfVideoOut();
    // A context with no outputs is reported and fails, since there would be nothing to detect.
    if (!VLN_ASSERT(outputs != 0))
        return LStatus_FAIL;
    LStatus status = LStatus_FAIL;
    for (unsigned int n = 0; n < outputs; ++n)
        status = LBoard_DetectMonitor(device, n);
    return status;
}

extern "C" LStatus LBoard_GetMonitorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_MonitorInfo* info)
{
    // uiSize may be smaller than the full record: a caller built with a shorter one gets just the
    // leading part. A larger value is refused because the copy would read past the output's
    // record.
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(info != nullptr) || !VLN_ASSERT(info->uiSize >= 1) ||
        !VLN_ASSERT(info->uiSize <= sizeof(tagLBoard_MonitorInfo)))
        return LStatus_INVALID_PARAM;
    return ForOutput(device, index,
                     [info](XVideoOut& output)
                     {
                         // The size is kept aside because the copy overwrites uiSize with the
                         // output's own value; it is put back afterwards so the caller sees the
                         // size it asked for.
                         const uint32_t size = info->uiSize;
                         VlnTools_memcpy(info, &output.GetMonitorInfo(), size);
                         info->uiSize = size;
                         return LStatus_OK;
                     });
}

extern "C" LStatus LBoard_GetEdidSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(size != nullptr))
        return LStatus_INVALID_PARAM;
    // For an output the size is that of the EDID it holds, which can be 0. For an input it is the
    // fixed size its bus serves, and no transfer is made to find it.
    return ForConnector(
        device, index, true,
        [size](XVideoOut& output)
        {
            *size = output.GetMonitorEdid().GetSize();
            return LStatus_OK;
        },
        [size](XConnector& connector)
        {
            // Without a DDC bus there is nothing to read an EDID from, so the size is left
            // unwritten.
            if (connector.m_poDdcBus == nullptr)
                return LStatus_UNSUPPORTED;
            *size = sc_uiInputEdidSize;
            return LStatus_OK;
        });
}

extern "C" LStatus LBoard_GetEdid(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(size >= sc_uiEdidBlock))
        return LStatus_INVALID_PARAM;
    return ForConnector(
        device, index, true,
        [size, data](XVideoOut& output)
        {
            // The smaller of the two sizes is copied. With a 256-byte EDID, a 128-byte buffer gets
            // the first block and a 512-byte buffer gets 256 bytes.
            const CEdid& edid = output.GetMonitorEdid();
            if (edid.GetSize() == 0)
                return LStatus_UNSUPPORTED;
            // A buffer larger than the EDID gets the EDID's bytes and nothing past them.
            edid.GetEdidBuffer(size < edid.GetSize() ? size : edid.GetSize(), data);
            return LStatus_OK;
        },
        [size, data](XConnector& connector) { return connector.DdcReadData(sc_uiEdidAddress, 0, size, data); });
}

extern "C" LStatus LBoard_SetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, const uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    return ForOverride(
        device, index, LStatus_UNSUPPORTED,
        [size, data](XVideoOut& output)
        {
            // The override is stored before the flags change, so a failure here leaves the monitor
            // record as it was. The output's own error code is replaced by LStatus_FAIL, whereas
            // the control's status below is returned as it is.
            if (output.SetEdidOverride(data, size) < 0)
                return LStatus_FAIL;
            // The record is changed in a local copy and given back through SetMonitorInfo; the
            // other fields and flags are kept.
            tagLBoard_MonitorInfo monitor = output.GetMonitorInfo();
            monitor.uiFlags |= sc_uiEdidInForce | LBoard_MonitorInfoFlag_OVERRIDE;
            return output.SetMonitorInfo(monitor);
        },
        [size, data](XEdidOverrideCtrl& control) { return control.SetEdidOverride(size, data); });
}

extern "C" LStatus LBoard_DeleteEdidOverride(LDEVICE_OBJECT* device, uint32_t index)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    return ForOverride(
        device, index, LStatus_UNSUPPORTED,
        [](XVideoOut& output)
        {
            // A failed delete returns at once, so the record goes on showing the override.
            const LStatus deleted = output.DeleteEdidOverride();
            if (deleted < 0)
                return deleted;
            // The monitor's own EDID, when one was read, is in force again.
            tagLBoard_MonitorInfo monitor = output.GetMonitorInfo();
            // The EDID flags are cleared first because the override may have been their only
            // reason; they are raised again below only for a monitor that is present.
            monitor.uiFlags &= ~(sc_uiEdidInForce | LBoard_MonitorInfoFlag_OVERRIDE);
            if ((monitor.uiFlags & LBoard_MonitorInfoFlag_MONITOR_PRESENT) != 0)
                monitor.uiFlags |= sc_uiEdidInForce;
            return output.SetMonitorInfo(monitor);
        },
        [](XEdidOverrideCtrl& control) { return control.DeleteEdidOverride(); });
}

extern "C" LStatus LBoard_GetEdidOverrideSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(size != nullptr))
        return LStatus_INVALID_PARAM;
    // A connector without an override control gives LStatus_FAIL here, where the other override
    // functions give LStatus_UNSUPPORTED.
    return ForOverride(
        device, index, LStatus_FAIL,
        [size](XVideoOut& output)
        {
            *size = output.GetOverrideEdid().GetSize();
            return LStatus_OK;
        },
        [size](XEdidOverrideCtrl& control)
        {
            // The control writes to a local variable, so the caller's size changes only when the
            // query succeeds.
            unsigned int bytes = 0;
            const LStatus read = control.GetEdidOverrideSize(bytes);
            if (read >= 0)
                *size = bytes;
            return read;
        });
}

extern "C" LStatus LBoard_GetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data)
{
    // Only whole blocks are accepted: 128 and 256 pass, 200 does not.
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(size >= sc_uiEdidBlock) ||
        !VLN_ASSERT(size % sc_uiEdidBlock == 0))
        return LStatus_INVALID_PARAM;
    return ForOverride(
        device, index, LStatus_UNSUPPORTED,
        [size, data](XVideoOut& output)
        {
            const CEdid& edid = output.GetOverrideEdid();
            // With no override stored, the caller's buffer stays untouched and the call still
            // succeeds; LBoard_GetEdidOverrideSize reports 0 in that case.
            if (edid.GetSize() != 0)
                edid.GetEdidBuffer(size < edid.GetSize() ? size : edid.GetSize(), data);
            return LStatus_OK;
        },
        [size, data](XEdidOverrideCtrl& control) { return control.GetEdidOverride(size, data); });
}

extern "C" LStatus LBoard_DdcReadData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset,
                                      uint32_t size, uint8_t* data)
{
    // A null device gives LStatus_FAIL and null data LStatus_INVALID_PARAM. The device is tested
    // first, so it decides the status when both are null.
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    if (!VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    return DdcTransfer(device, index,
                       [=](XConnector& connector) { return connector.DdcReadData(address, offset, size, data); });
}

extern "C" LStatus LBoard_DdcWriteData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset,
                                       uint32_t size, const uint8_t* data)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    if (!VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    // A write only reads the caller's bytes.
    return DdcTransfer(device, index,
                       [=](XConnector& connector)
                       { return connector.DdcWriteData(address, offset, size, const_cast<uint8_t*>(data)); });
}
