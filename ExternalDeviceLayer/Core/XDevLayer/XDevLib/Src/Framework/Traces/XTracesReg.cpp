/*
 * Wraps another register accessor so that accesses made through it are also logged: the call goes
 * to the wrapped object first, then a trace entry with the offset, the data and the resulting
 * status goes to the trace manager. The caller gets the wrapped accessor's status unchanged, and
 * failed accesses are traced too. Both objects are held by pointer and not owned, so they must
 * outlive this one.
 */
#include "XTracesReg.h"

namespace
{

// Null and empty buffers give 0, so a block trace never reads past the caller's data; in the trace
// that looks the same as a first byte of 0.
inline unsigned long FirstByte(const unsigned char* buffer, unsigned int length)
{
    return buffer != nullptr && length != 0 ? buffer[0] : 0;
}

} // namespace

XTracesReg::XTracesReg(XTracesMgr& tracesMgr, XRegAccess& regAccess)
    : XRegAccess(regAccess.m_uiRevision), m_poRegAccess(&regAccess), m_poTracesMgr(&tracesMgr)
{
}

LStatus XTracesReg::Read(unsigned int offset, unsigned int& value) const
{
    // The read has to come before the trace, because it fills the value being logged.
    LStatus status = m_poRegAccess->Read(offset, value);
    m_poTracesMgr->Add(XTrace(sc_usCodeRead32, XTrace::eFmtHex16, offset, XTrace::eFmtHex32, value), status);
    return status;
}

LStatus XTracesReg::Read(unsigned int offset, unsigned char& value) const
{
    LStatus status = m_poRegAccess->Read(offset, value);
    m_poTracesMgr->Add(XTrace(sc_usCodeRead8, XTrace::eFmtHex16, offset, XTrace::eFmtHex8, value), status);
    return status;
}

LStatus XTracesReg::Read(unsigned int offset, unsigned char* buffer, unsigned int length) const
{
    LStatus status = m_poRegAccess->Read(offset, buffer, length);
    m_poTracesMgr->Add(XTrace(sc_usCodeReadBlock, XTrace::eFmtHex16, offset, XTrace::eFmtHex8, length, XTrace::eFmtHex8,
                              FirstByte(buffer, length)),
                       status);
    return status;
}

LStatus XTracesReg::Write(unsigned int offset, unsigned int value)
{
    LStatus status = m_poRegAccess->Write(offset, value);
    m_poTracesMgr->Add(XTrace(sc_usCodeWrite32, XTrace::eFmtHex16, offset, XTrace::eFmtHex32, value), status);
    return status;
}

LStatus XTracesReg::Write(unsigned int offset, unsigned char value)
{
    LStatus status = m_poRegAccess->Write(offset, value);
    m_poTracesMgr->Add(XTrace(sc_usCodeWrite8, XTrace::eFmtHex16, offset, XTrace::eFmtHex8, value), status);
    return status;
}

LStatus XTracesReg::Write(unsigned int offset, unsigned char const* buffer, unsigned int length)
{
    LStatus status = m_poRegAccess->Write(offset, buffer, length);
    m_poTracesMgr->Add(XTrace(sc_usCodeWriteBlock, XTrace::eFmtHex16, offset, XTrace::eFmtHex8, length,
                              XTrace::eFmtHex8, FirstByte(buffer, length)),
                       status);
    return status;
}
