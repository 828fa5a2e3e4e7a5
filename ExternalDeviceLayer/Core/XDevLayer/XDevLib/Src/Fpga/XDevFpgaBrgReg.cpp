/*
 * Changes selected bits of one bridge register by reading it, replacing the masked bits and
 * writing it back; a failed read leaves the register unwritten.
 */
#include "XDevFpgaBrgReg.h"

#include "VlnAssert.h"
#include "XI2cDev.h"

LStatus XDevFpgaBrgReg::Update(XI2cDevAuto& session, unsigned int reg, unsigned char mask, unsigned char value)
{
    unsigned char current = 0;
    LStatus status = session.Read(reg, current);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    // With 0x91 read, mask 0x0F and value 0x04, this writes 0x94.
    status = session.Write(reg, static_cast<unsigned char>((current & ~mask) | (value & mask)));
    VLN_ASSERT(status == LStatus_OK);
    return status;
}
