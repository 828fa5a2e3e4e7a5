/*
 * Presents two flash parts behind one select pin as a single device. Each erase, read or write
 * asks Selected for the part the pin currently points to and forwards the call, or fails when
 * there is none.
 */
#include "SimMuxedFlash.h"

SimMuxedFlash::SimMuxedFlash(SimIoPin& pin, XDevEeprom& fpgaSide, XDevEeprom* otherSide)
    : m_roPin(pin), m_roFpgaSide(fpgaSide), m_poOtherSide(otherSide), m_bIdentifying(true), m_iRefused(0)
{
    // While the identifying flag is set, Selected picks the FPGA side whatever the pin says, so
    // detection does not depend on the pin's state.
    DetectEeprom();
    m_bIdentifying = false;
}

XDevEeprom* SimMuxedFlash::Selected()
{
    // The pin must be driven as an output and high; a pin left as input selects the other side. If
    // that side is absent, the attempt is counted and null makes the caller return LStatus_FAIL.
    const bool high =
        m_roPin.GetCurrentDirection() == XIoPin::eDirectionOutput && m_roPin.GetOutputLevel() == XIoPin::eStateHigh;
    if (m_bIdentifying || high)
        return &m_roFpgaSide;
    if (m_poOtherSide == nullptr)
        ++m_iRefused;
    return m_poOtherSide;
}

LStatus SimMuxedFlash::Erase(ECommonInst instruction, unsigned int address, unsigned int length)
{
    XDevEeprom* part = Selected();
    return part == nullptr ? LStatus_FAIL : part->Erase(instruction, address, length);
}

LStatus SimMuxedFlash::Read(unsigned char opcode, unsigned int addressBytes, unsigned int address,
                            unsigned char* buffer, unsigned int length)
{
    XDevEeprom* part = Selected();
    return part == nullptr ? LStatus_FAIL : part->Read(opcode, addressBytes, address, buffer, length);
}

LStatus SimMuxedFlash::Write(unsigned int addressBytes, unsigned int address, const unsigned char* data,
                             unsigned int length)
{
    XDevEeprom* part = Selected();
    return part == nullptr ? LStatus_FAIL : part->Write(addressBytes, address, data, length);
}
