#include "XConnector.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XServicesCore.h"

XConnector::XConnector(const tagLBoard_ConnectorInfo& info, XServicesCore& services, XIoPin* hotPlug, XI2c* ddcBus,
                       XEdidOverrideCtrl* edidOverride, XIoPin::EPinState activeState, int chunkSize)
    : m_poServicesCore(&services), m_poHotPlug(hotPlug), m_poDdcBus(ddcBus), m_poEdidOverride(edidOverride),
      m_eHotPlugActiveState(activeState), m_iDdcChunkSize(chunkSize)
{
    VlnTools_memcpy(&m_oInfo, &info, sizeof(m_oInfo));
}

LStatus XConnector::DdcReadData(unsigned int deviceAddress, unsigned int offset, unsigned int count,
                                unsigned char* data)
{
    return DdcTransfer(false, deviceAddress, offset, count, data);
}

LStatus XConnector::DdcWriteData(unsigned int deviceAddress, unsigned int offset, unsigned int count,
                                 unsigned char* data)
{
    return DdcTransfer(true, deviceAddress, offset, count, data);
}

LStatus XConnector::DdcTransfer(bool write, unsigned int deviceAddress, unsigned int offset, unsigned int count,
                                unsigned char* data)
{
    if (!VLN_ASSERT(m_poDdcBus != nullptr))
        return LStatus_UNSUPPORTED;
    // The segment pointer is one byte: a piece beyond position 0xFFFF would
    // reach a segment the pointer cannot carry (0x100 goes out as 0). Such a
    // range, or one whose end wraps past 32 bits, is refused before any
    // transfer.
    if (!VLN_ASSERT(count == 0 || (offset <= sc_uiDdcLastPosition && count - 1 <= sc_uiDdcLastPosition - offset)))
        return LStatus_INVALID_PARAM;
    OsServices* os = m_poServicesCore != nullptr ? m_poServicesCore->m_poOs : nullptr;

    LStatus status = LStatus_OK;
    for (int attempt = 0; attempt < sc_iDdcAttempts; ++attempt)
    {
        const unsigned int chunk = m_iDdcChunkSize == -1 ? count : static_cast<unsigned int>(m_iDdcChunkSize);
        if (chunk == 0 && count != 0)
            return LStatus_INVALID_PARAM;
        unsigned int position = offset;
        unsigned int remaining = count;
        status = LStatus_OK;
        bool yieldFailed = false;
        while (position < offset + count)
        {
            // A piece never crosses a 256-byte segment: the register number is
            // one byte, and the segment above 0 is selected first.
            unsigned int length = chunk < remaining ? chunk : remaining;
            const unsigned int segment = position >> 8;
            if (length > 256 - (position & 0xFF))
                length = 256 - (position & 0xFF);

            unsigned int session = 0;
            status = m_poDdcBus->Open(session, m_poDdcBus->GetMaxFreqInHz(), sc_uiDdcTimeoutMs);
            if (LSUCCESS(status))
            {
                unsigned char* bytes = data + (position - offset);
                const unsigned int at = position & 0xFF;
                // The sink's segment pointer is back to 0 at every STOP: the
                // segment goes in the same transaction as the transfer.
                if (segment != 0)
                    status = write ? m_poDdcBus->WriteInSegment(session, sc_uiDdcSegmentAddress, segment, deviceAddress,
                                                                at, bytes, length)
                                   : m_poDdcBus->ReadInSegment(session, sc_uiDdcSegmentAddress, segment, deviceAddress,
                                                               at, bytes, length);
                else
                    status = write ? m_poDdcBus->Write(session, deviceAddress, 1, at, bytes, length)
                                   : m_poDdcBus->Read(session, deviceAddress, 1, at, bytes, length);
                m_poDdcBus->Close(session);
            }
            if (os != nullptr && !VLN_ASSERT(os->SleepMilliSeconds(0) != 0))
            {
                yieldFailed = true;
                break;
            }
            position += length;
            remaining -= length;
            if (LFAILED(status))
                break;
        }
        if (yieldFailed)
            return status;
        if (LSUCCESS(status))
            return write ? LStatus_OK : status;
    }
    return status;
}
