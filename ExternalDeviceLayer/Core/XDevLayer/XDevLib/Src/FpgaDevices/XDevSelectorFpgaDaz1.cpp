/*
 * Routes a source by writing one code byte over I2C to the video or the audio selector register.
 * The constructor settles the register addresses and the code once, and SetSelector opens a
 * session on the owned I2C device and sends them. Without a valid type and index the code stays
 * sc_ucNoCode.
 */
#include "XDevSelectorFpgaDaz1.h"

#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XI2cDev.h"

XDevSelectorFpgaDaz1::XDevSelectorFpgaDaz1(unsigned int registerBase, XDevFpga& fpga, unsigned int i2cAddress,
                                           XI2c& bus, unsigned int index, const ESelectionType& type, int videoFlag)
    : m_roFpga(fpga), m_uiVideoReg(registerBase + 5), m_uiAudioReg(registerBase + 6), m_uiModeReg(registerBase + 7),
      m_poI2cDev(new XI2cDev(bus, i2cAddress, 2)), m_ucSelectorCode(sc_ucNoCode), m_bVideo(videoFlag)
{
    if (fpga.IsDaz1Dvo() && fpga.GetVersion() <= sc_uiLastOldRegVersion)
    {
        m_uiVideoReg = sc_uiRegOldVideo;
        m_uiAudioReg = sc_uiRegOldAudio;
    }
    const unsigned int kind = static_cast<unsigned int>(type);
    if (!VLN_ASSERT(kind >= 1 && kind <= 4 && index <= 3))
    {
        m_bIsValid = 0;
        return;
    }
    // Each type has four codes: type 2 with index 3 gives 4 * (2 - 1) + 3 = 7, and the full range
    // is 0 to 15.
    m_ucSelectorCode = static_cast<unsigned char>(4 * (kind - 1) + index);
}

XDevSelectorFpgaDaz1::~XDevSelectorFpgaDaz1()
{
    delete m_poI2cDev;
}

LStatus XDevSelectorFpgaDaz1::SetSelector()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    if (m_roFpga.IsDaz1FpgaPort() || (m_roFpga.IsDaz1Dvo() && m_roFpga.GetVersion() > sc_uiLastNoModeVersion))
        session.Write(m_uiModeReg, sc_ucMode); // not checked: the code write decides
    return session.Write(m_bVideo ? m_uiVideoReg : m_uiAudioReg, m_ucSelectorCode);
}
