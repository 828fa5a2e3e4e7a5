// Register access that records every access in the trace ring: each call is
// forwarded to the wrapped accessor first, then one record with the call's
// arguments (as they are after the call) goes to the recorder's Add with the
// access's status, and that status is returned unchanged.
//
//   access                        code    argument 1     argument 2      argument 3
//   Read  (offset, u32&)          0x1001  Hex16 offset   Hex32 value
//   Read  (offset, u8&)           0x1002  Hex16 offset   Hex8 value
//   Read  (offset, u8*, length)   0x1003  Hex16 offset   Hex8 length     Hex8 first byte
//   Write (offset, u32)           0x1004  Hex16 offset   Hex32 value
//   Write (offset, u8)            0x1005  Hex16 offset   Hex8 value
//   Write (offset, u8*, length)   0x1006  Hex16 offset   Hex8 length     Hex8 first byte
//
// The first byte of a block is recorded as 0 when there is none (null buffer
// or length 0).
#pragma once

#include "XHwAccess.h"
#include "XTracesMgr.h"

class XTracesReg : public XRegAccess
{
public:
    static constexpr unsigned short sc_usCodeRead32 = 0x1001;
    static constexpr unsigned short sc_usCodeRead8 = 0x1002;
    static constexpr unsigned short sc_usCodeReadBlock = 0x1003;
    static constexpr unsigned short sc_usCodeWrite32 = 0x1004;
    static constexpr unsigned short sc_usCodeWrite8 = 0x1005;
    static constexpr unsigned short sc_usCodeWriteBlock = 0x1006;

    XTracesReg(XTracesMgr& tracesMgr, XRegAccess& regAccess);

    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

private:
    XRegAccess* m_poRegAccess;
    XTracesMgr* m_poTracesMgr;
};
