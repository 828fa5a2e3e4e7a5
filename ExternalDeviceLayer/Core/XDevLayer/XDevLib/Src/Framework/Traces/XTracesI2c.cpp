/*
 * Wraps an I2C bus so that each transfer is passed on to the real bus and then recorded with its
 * outcome. The caller gets the bus's own status back, whatever happens to the trace. The four
 * transfer methods share one recording step, which squeezes the session, wrapper number, addresses
 * and first data byte into a single record's three arguments.
 */
#include "XTracesI2c.h"

unsigned int XTracesI2c::m_uiNextDeviceId = 0;

// Both the bus and the manager are kept by pointer and used in later transfers, so they must
// outlive this wrapper. The number taken here tells wrappers apart in the trace.
XTracesI2c::XTracesI2c(XTracesMgr& tracesMgr, XI2c& bus)
    : XI2c(bus.GetName(), bus.GetMaxFreqInHz()), m_poI2c(&bus), m_uiDeviceId(m_uiNextDeviceId++),
      m_poTracesMgr(&tracesMgr)
{
}

void XTracesI2c::Record(unsigned short code, unsigned int session, unsigned int deviceAddress,
                        unsigned int subAddressSize, unsigned int subAddress, const unsigned char* data,
                        unsigned int count, LStatus status)
{
    // No byte to show for a null buffer or an empty transfer.
    const bool hasByte = data != nullptr && count != 0;
    // Session 3, wrapper 1 and address 0xA0 give 0x000301A0. The argument is stored in four bytes,
    // so just the low 16 bits of the session survive, and wrapper 256 shows as 0 again.
    const unsigned long first =
        (static_cast<unsigned long>(session) << 16) | ((m_uiDeviceId & 0xFFu) << 8) | (deviceAddress & 0xFFu);
    // Default for a sub-address size not handled below, such as 3: the character 'E' in place of a
    // number. Size 0 shows 'N'.
    XTrace::ArgFmt format2 = XTrace::eFmtChr8;
    unsigned long second = 'E';
    switch (subAddressSize)
    {
        case 0:
            second = 'N';
            break;
        case 1:
            format2 = XTrace::eFmtHex8;
            second = subAddress;
            break;
        case 2:
            format2 = XTrace::eFmtHex16;
            second = subAddress;
            break;
        case 4:
            format2 = XTrace::eFmtHex32;
            second = subAddress;
            break;
        default:
            break;
    }
    // The format tells a data byte 0x4E, stored as hex, from the 'N' that stands for no data.
    XTrace::ArgFmt format3 = hasByte ? XTrace::eFmtHex8 : XTrace::eFmtChr8;
    unsigned long third = hasByte ? data[0] : 'N';
    // The manager adds a second record when the status is not LStatus_OK. Its result is ignored,
    // so tracing cannot fail a transfer.
    m_poTracesMgr->Add(XTrace(code, XTrace::eFmtHex32, first, format2, second, format3, third), status);
}

LStatus XTracesI2c::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                          unsigned int subAddress, unsigned char const* data, unsigned int count)
{
    LStatus status = m_poI2c->Write(session, deviceAddress, subAddressSize, subAddress, data, count);
    Record(sc_usCodeWrite, session, deviceAddress, subAddressSize, subAddress, data, count, status);
    return status;
}

LStatus XTracesI2c::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                         unsigned int subAddress, unsigned char* data, unsigned int count)
{
    // The transfer must come before Record, which takes its data byte from the buffer the read
    // fills.
    LStatus status = m_poI2c->Read(session, deviceAddress, subAddressSize, subAddress, data, count);
    Record(sc_usCodeRead, session, deviceAddress, subAddressSize, subAddress, data, count, status);
    return status;
}

// Recorded like a plain write with a one-byte sub-address. Segment and segment address are left
// out, so equal offsets in different segments look alike in the trace.
LStatus XTracesI2c::WriteInSegment(unsigned int session, unsigned int segmentAddress, unsigned int segment,
                                   unsigned int deviceAddress, unsigned int offset, unsigned char const* data,
                                   unsigned int count)
{
    LStatus status = m_poI2c->WriteInSegment(session, segmentAddress, segment, deviceAddress, offset, data, count);
    Record(sc_usCodeWrite, session, deviceAddress, 1, offset, data, count, status);
    return status;
}

LStatus XTracesI2c::ReadInSegment(unsigned int session, unsigned int segmentAddress, unsigned int segment,
                                  unsigned int deviceAddress, unsigned int offset, unsigned char* data,
                                  unsigned int count)
{
    LStatus status = m_poI2c->ReadInSegment(session, segmentAddress, segment, deviceAddress, offset, data, count);
    Record(sc_usCodeRead, session, deviceAddress, 1, offset, data, count, status);
    return status;
}
