// One physical connector of the board: its description, and what the board
// functions need to serve it (hot-plug line, DDC bus with chunked, retried
// transfers, EDID-override control). Owns none of the objects it points to.
#pragma once

#include "LApiTypes.h"
#include "LStatus.h"
#include "XEdidOverrideCtrl.h"
#include "XI2c.h"
#include "XIoPin.h"
#include "XObject.h"

class XServicesCore;

class XConnector : public XObject
{
public:
    static constexpr int sc_iDdcAttempts = 4;
    static constexpr unsigned int sc_uiDdcTimeoutMs = 20000;
    // E-DDC segment pointer (8-bit address): selects the 256-byte segment of
    // the EDID that the accesses at 0xA0 later in the same transaction reach;
    // every STOP puts it back to 0.
    static constexpr unsigned int sc_uiDdcSegmentAddress = 0x60;
    // The last register position a one-byte segment and a one-byte offset reach.
    static constexpr unsigned int sc_uiDdcLastPosition = 0xFFFF;

    XConnector(const tagLBoard_ConnectorInfo& info, XServicesCore& services, XIoPin* hotPlug, XI2c* ddcBus,
               XEdidOverrideCtrl* edidOverride, XIoPin::EPinState activeState, int chunkSize);
    ~XConnector() override {}

    // count bytes from register offset of the device (8-bit address) into
    // data[0..count). A piece at offsets of 256 and above writes the segment
    // pointer in the same transaction (XI2c::ReadInSegment, WriteInSegment),
    // so a bus that cannot join them fails it with -10. A range reaching past
    // position 0xFFFF (a segment above 0xFF) is refused with -2 before any
    // transfer. 0 or more on success; the last error after four attempts; -10
    // without a DDC bus.
    LStatus DdcReadData(unsigned int deviceAddress, unsigned int offset, unsigned int count, unsigned char* data);
    LStatus DdcWriteData(unsigned int deviceAddress, unsigned int offset, unsigned int count, unsigned char* data);

    tagLBoard_ConnectorInfo m_oInfo;
    XServicesCore* m_poServicesCore;
    XIoPin* m_poHotPlug;
    XI2c* m_poDdcBus;
    XEdidOverrideCtrl* m_poEdidOverride;
    XIoPin::EPinState m_eHotPlugActiveState;
    int m_iDdcChunkSize;

    XConnector(const XConnector&) = delete;
    XConnector& operator=(const XConnector&) = delete;

private:
    LStatus DdcTransfer(bool write, unsigned int deviceAddress, unsigned int offset, unsigned int count,
                        unsigned char* data);
};
