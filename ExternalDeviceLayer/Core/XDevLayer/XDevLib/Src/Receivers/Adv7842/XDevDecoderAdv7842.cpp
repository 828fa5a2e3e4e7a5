// The ADV7842 driver: construction, initialisation and reset, the decoder
// interface slots, the line-locked clock mode and the configuration
// operations beside the detection flow.
#include "XDevDecoderAdv7842.h"

#include <initializer_list>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7842Private.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// One write to a one-byte register. Tables of these are sent in array order, which matters where a
// register occurs more than once, as 0x9C does in SetEqualizer.
struct SRegWrite
{
    unsigned char m_ucReg;
    unsigned char m_ucValue;
};

// The array size is deduced, so a table can grow without a count to update. Writes made before a
// failing one stay in the chip.
template <size_t N> LStatus WriteTable(XI2cDevAuto& session, const SRegWrite (&table)[N])
{
    for (const SRegWrite& write : table)
        VLN_STEP(session.Write(write.m_ucReg, write.m_ucValue));
    return LStatus_OK;
}

// The HDMI receiver's equaliser and PLL settings; 0x00 = 0x33 selects port 3.
const SRegWrite sc_aoHdmiEqualizer[] = {
    {0xC1, 0xFF}, {0xC2, 0xFF}, {0xC3, 0xFF}, {0xC4, 0xFF}, {0xC5, 0x00}, {0xC6, 0x00}, {0xC0, 0xFF}, {0x0D, 0x34},
    {0x3D, 0x10}, {0x44, 0x85}, {0x46, 0x1F}, {0x60, 0x88}, {0x61, 0x88}, {0x6C, 0x18}, {0x57, 0xB6}, {0x58, 0x03},
    {0x67, 0x20}, {0x75, 0x10}, {0x85, 0x1F}, {0x87, 0x70}, {0x89, 0x04}, {0x8A, 0x1E}, {0x93, 0x04}, {0x94, 0x1E},
    {0x9D, 0x02}, {0x99, 0xA1}, {0x9B, 0x09}, {0xC9, 0x01}, {0x00, 0x33}, {0x01, 0x18},
};
// EnableInput sends this after Init has sent the equaliser table, and it replaces some of those
// values: 0x57 goes from 0xB6 to 0xA3, 0x58 from 0x03 to 0x07 and 0xC0 from 0xFF to 0x03.
const SRegWrite sc_aoHdmiInput[] = {
    {0xC0, 0x03}, {0x03, 0x98}, {0x10, 0xA5}, {0x45, 0x04}, {0x97, 0xC0}, {0x3D, 0x10}, {0x3E, 0x69}, {0x3F, 0x46},
    {0x4E, 0xFE}, {0x4F, 0x08}, {0x50, 0x00}, {0x57, 0xA3}, {0x58, 0x07}, {0x93, 0x03}, {0x5A, 0x80},
};
const SRegWrite sc_aoIoInput[] = {{0x15, 0x90}, {0x02, 0xF2}, {0x05, 0x28}, {0x19, 0x00}, {0x33, 0x00}};
// Sent near the end of EnableInput, so its values win over both HDMI tables above: 0x85, for
// instance, ends at 0x10 instead of 0x1F.
const SRegWrite sc_aoHdmiPort[] = {{0x84, 0x03}, {0x85, 0x10}, {0x86, 0x9B}, {0x89, 0x03},
                                   {0x9B, 0x03}, {0x93, 0x03}, {0x5A, 0x80}};

constexpr uint32_t sc_uiI = LVideo_VidParamFlag_INTERLACED;

} // namespace

// Key (the STDI block length), then width, height, V rate, H rate, pixel
// clock, H front porch, sync, back porch, V front porch, sync, back porch, flags.
const XDevDecoderAdv7842::_ANALOG_VID_PARAM XDevDecoderAdv7842::m_ListAnalogVideoParam[33] = {
    {7274, {640, 480, 60, 31, 25175, 16, 96, 48, 10, 2, 33, 0, {0, 0}}},
    {6062, {640, 480, 72, 31, 25175, 16, 96, 48, 10, 2, 33, 0, {0, 0}}},
    {6098, {640, 480, 75, 37, 31500, 16, 64, 120, 1, 3, 16, 0, {0, 0}}},
    {5286, {640, 480, 85, 43, 36000, 56, 56, 80, 1, 3, 25, 0, {0, 0}}},
    {7271, {720, 480, 60, 31, 27000, 16, 62, 60, 9, 6, 30, 0, {0, 0}}},
    {7321, {720, 576, 50, 31, 27000, 12, 64, 68, 5, 5, 39, 0, {0, 0}}},
    {7382, {800, 600, 50, 31, 30750, 24, 72, 96, 3, 4, 14, 0, {0, 0}}},
    {6039, {800, 600, 60, 37, 40000, 40, 128, 88, 1, 4, 23, 0, {0, 0}}},
    {4857, {800, 600, 75, 46, 49500, 16, 80, 160, 1, 3, 21, 0, {0, 0}}},
    {4260, {800, 600, 85, 53, 56250, 32, 64, 152, 1, 3, 27, 0, {0, 0}}},
    {4741, {1024, 768, 60, 48, 65000, 24, 136, 160, 3, 6, 29, 0, {0, 0}}},
    {4064, {1024, 768, 70, 56, 75000, 24, 136, 144, 3, 6, 29, 0, {0, 0}}},
    {3795, {1024, 768, 75, 60, 78750, 16, 96, 176, 1, 3, 28, 0, {0, 0}}},
    {3327, {1024, 768, 85, 68, 94500, 48, 96, 208, 1, 3, 36, 0, {0, 0}}},
    {3571, {1280, 1024, 60, 64, 108000, 48, 112, 248, 1, 3, 38, 0, {0, 0}}},
    {2856, {1280, 1024, 75, 80, 135000, 16, 144, 248, 1, 3, 38, 0, {0, 0}}},
    {2496, {1280, 1024, 85, 91, 157500, 64, 160, 224, 1, 3, 44, 0, {0, 0}}},
    {4793, {1360, 1024, 60, 48, 84733, 72, 136, 208, 1, 3, 23, 0, {0, 0}}},
    {4086, {1400, 900, 60, 56, 106500, 80, 152, 232, 3, 6, 25, 0, {0, 0}}},
    {3046, {1600, 1200, 60, 75, 162000, 64, 192, 304, 1, 3, 46, 0, {0, 0}}},
    {3500, {1680, 1050, 60, 65, 146250, 104, 176, 280, 3, 6, 30, 0, {0, 0}}},
    {10183, {1280, 720, 30, 22, 74250, 260, 40, 1720, 5, 5, 20, 0, {0, 0}}},
    {6100, {1280, 720, 50, 37, 74250, 440, 40, 220, 5, 5, 20, 0, {0, 0}}},
    {5082, {1280, 720, 60, 45, 74250, 110, 40, 220, 5, 5, 20, 0, {0, 0}}},
    {5087, {1280, 720, 59, 45, 74250, 110, 40, 220, 5, 5, 20, 0, {0, 0}}},
    {3385, {1920, 1080, 60, 67, 148500, 88, 44, 148, 4, 5, 36, 0, {0, 0}}},
    {8139, {1920, 1080, 30, 67, 74176, 88, 44, 148, 4, 5, 36, sc_uiI, {0, 0}}},
    {8136, {1920, 1080, 25, 28, 74250, 528, 44, 148, 2, 5, 15, sc_uiI, {0, 0}}},
    {6779, {1920, 1080, 30, 34, 74250, 88, 44, 148, 2, 5, 15, sc_uiI, {0, 0}}},
    {4063, {1920, 1080, 50, 56, 141500, 112, 200, 312, 3, 5, 26, 0, {0, 0}}},
    {3698, {1920, 1200, 50, 55, 141500, 112, 200, 312, 3, 5, 26, 0, {0, 0}}},
    {3064, {1920, 1200, 60, 74, 154000, 48, 32, 80, 3, 6, 26, 0, {0, 0}}},
    {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}}},
};

// The map addresses are kept twice: in the XI2cDev members, which talk to the maps, and in
// m_aucMapAddresses, which MapAddress programs into the chip. The two must agree or a map will not
// answer. The array has its own order, cp first, and leaves out the IO map.
XDevDecoderAdv7842::XDevDecoderAdv7842(XServices& services, const XDevFpga& fpga, XI2c& bus,
                                       unsigned int frequencyHz, unsigned char io, unsigned char sdp,
                                       unsigned char sdpIo, unsigned char avlink, unsigned char cec,
                                       unsigned char infoFrame, unsigned char afe, unsigned char repeater,
                                       unsigned char edid, unsigned char hdmi, unsigned char cp, unsigned char vdp,
                                       XIoPinCtrl& power, XIoPin* interruptPin, int (*sourceChange)(void*),
                                       void* userData)
    : XDevDecoder(this, this, interruptPin), XIDecoderVideo(services, sourceChange, userData, interruptPin),
      XIDecoderAudio(Adv7842Os(services)), m_poServices(&services), m_poFpga(&fpga), m_poBus(&bus), m_oDetectedTiming(),
      m_oCompositeTiming(), m_oAnalogTiming(), m_oHdmiTiming(), m_oIo(bus, io, 1, frequencyHz),
      m_oCp(bus, cp, 1, frequencyHz), m_oSdp(bus, sdp, 1, frequencyHz), m_oSdpIo(bus, sdpIo, 1, frequencyHz),
      m_oVdp(bus, vdp, 1, frequencyHz), m_oAvLink(bus, avlink, 1, frequencyHz), m_oCec(bus, cec, 1, frequencyHz),
      m_oHdmi(bus, hdmi, 1, frequencyHz), m_oEdid(bus, edid, 1, frequencyHz),
      m_oRepeater(bus, repeater, 1, frequencyHz), m_oInfoFrame(bus, infoFrame, 1, frequencyHz),
      m_oAfe(bus, afe, 1, frequencyHz), m_aucMapAddresses{cp, sdp, sdpIo, vdp, avlink, cec, hdmi, edid, repeater,
                                                          infoFrame, afe},
      m_dTmdsClock(0), m_dPixelClockKHz(0), m_poPower(&power), m_uiColorDepth(0), m_uiChromaSubSampling(0),
      m_oAudioFormat(), m_oChannelStatus()
{
    // Twelve maps are listed. If eAdv7842MapCount grew without a new entry here, the rest of the
    // array would be null pointers.
    XI2cDev* maps[eAdv7842MapCount] = {&m_oIo,  &m_oCp,   &m_oSdp,      &m_oSdpIo,      &m_oVdp, &m_oAvLink,
                                       &m_oCec, &m_oHdmi, &m_oEdid, &m_oRepeater, &m_oInfoFrame, &m_oAfe};
    for (int i = 0; i < eAdv7842MapCount; ++i)
        m_apoMaps[i] = maps[i];
    if (!VLN_ASSERT(IsValid()))
        return;
    // Clearing the valid flag also keeps the destructor from removing an interrupt handler that
    // was not added.
    if (!VLN_ASSERT(BuildCommon() >= 0))
        m_bIsValid = 0;
}

LStatus XDevDecoderAdv7842::BuildCommon()
{
    XIoPin* line = XDevDecoder::m_poInterruptPin;
    // The interrupt line is optional: without one this whole block is skipped and the construction
    // still succeeds.
    if (line != nullptr)
    {
        if (!VLN_ASSERT(m_poServices->m_poInterruptMgr != nullptr) ||
            !VLN_ASSERT(LSUCCESS(line->AddInterruptHandler(*m_poServices->m_poInterruptMgr))))
            return LStatus_FAIL;
        // Deferred: the handler talks I2C, so it runs on the deferred-call thread.
        line->SetInterruptCallBack(ReceiveHdmiEventInterrupt, this, 1);
        // Matches PowerDisable, which passes eStateHigh as the asserted level when it calls the
        // handler itself.
        line->SetInterruptPolarity(XIoPin::ePolarityActiveHigh);
        // The chip is not powered yet: these writes may fail, and that is fine.
        EnableInterrupts(sc_uiInterruptMask);
        SetDecoderAbleToNotifiedAllKindofSignal();
    }
    m_oDetectedTiming = m_oCompositeTiming = m_oAnalogTiming = m_oHdmiTiming = tagLVideo_VidParam();
    // Both ends are included, which makes eleven formats.
    for (unsigned int format = 4; format <= 14; ++format)
        AddSupportedPixelFormat(static_cast<tagLPixelFormat>(format));
    AddSupportedPixelFormat(static_cast<tagLPixelFormat>(0x2000025));
    AddSupportedPixelFormat(static_cast<tagLPixelFormat>(0x2000024));
    for (unsigned int type : {16u, 48u, 1u, 3u})
        AddSupportedSignalType(static_cast<LVideo_SignalType>(type));
    // The row with key 0 ends the table and is not entered. The index holds pointers into the
    // static table, so nothing is freed. Keys have to stay unique: a second row with the same key
    // would replace the first.
    for (const _ANALOG_VID_PARAM* row = m_ListAnalogVideoParam; row->m_uiKey != 0; ++row)
        m_oAnalogModes[row->m_uiKey] = row;
    return LStatus_OK;
}

XDevDecoderAdv7842::~XDevDecoderAdv7842()
{
    // An invalid object may have failed before or while adding its handler, so only a valid one
    // removes it.
    if (XDevDecoder::m_poInterruptPin != nullptr && IsValid())
        XDevDecoder::m_poInterruptPin->RemoveInterruptHandler();
}

// ---------------------------------------------------------------------------
// Initialisation

LStatus XDevDecoderAdv7842::Init()
{
    // The order matters. The power cycle loses the chip's register contents, so MapAddress has to
    // come before the first access to any map other than IO, and the settings in those maps follow
    // after it.
    VLN_STEP(PowerDisable());
    VLN_STEP(PowerEnable());
    VLN_STEP(MapAddress());
    VLN_STEP(SetPower(1));
    VLN_STEP(InitDecoderWithExternalMemDisconnect());
    LStatus result = EnableOutputPin();
    VLN_STEP(result);
    SetHdmiEqualizer();
    {
        XI2cDevAuto io(m_oIo);
        // Without the interrupt configuration the line stays off: a failure.
        VLN_STEP(Adv7842Modify<RegADV7842_IO_MAP_INT1_CONFIGURATION>(io, 0xFF, 0x10));
    }
    if (XDevDecoder::m_poInterruptPin != nullptr)
    {
        // PowerDisable switched the line off. It comes back on only here, with the chip
        // configured, so the handler does not run halfway through the set-up. A step that fails
        // earlier leaves the line off.
        result = XDevDecoder::m_poInterruptPin->SetInterruptState(1);
        VLN_STEP(result);
    }
    OsServices::WriteMsg("Adv7842 initialized\n");
    return result;
}

// Mode 0 only forgets the stored timings and does not touch the chip; any other mode runs the full
// Init. The timings are cleared even when Init fails, because they describe the state before the
// reset.
LStatus XDevDecoderAdv7842::Reset(int mode)
{
    const LStatus result = mode != 0 ? Init() : LStatus_OK;
    m_oDetectedTiming = m_oCompositeTiming = m_oAnalogTiming = m_oHdmiTiming = tagLVideo_VidParam();
    return result;
}

LStatus XDevDecoderAdv7842::PowerDisable()
{
    XIoPin* line = XDevDecoder::m_poInterruptPin;
    // Remembers whether the line was on, for the failure path. Without a line it stays 0, which
    // also keeps that path from using the null pointer.
    int lineOn = 0;
    if (line != nullptr)
    {
        line->GetInterruptState(lineOn);
        // Switched off first, so that a line changing level as the supply falls raises no event.
        // On success it stays off, and Init switches it on again.
        line->SetInterruptState(0);
    }
    const LStatus status = m_poPower->Disable();
    if (!VLN_ASSERT(status >= 0))
    {
        // The chip stays powered as it was: so does its interrupt line.
        if (lineOn != 0)
        {
            VLN_ASSERT(line->SetInterruptState(1) >= 0);
            // The chip keeps its line asserted until its status is cleared,
            // and the host's pin interrupt fires on an edge: what it latched
            // while the line was off is served here, through the gate the
            // dispatch takes, or no later event would reach the driver.
            ReceiveHdmiEventInterrupt(this, *line, XIoPin::eStateHigh);
        }
        return status;
    }
    // Lets the supply fall for 10 ms before PowerEnable can raise it again. A wait that does not
    // complete counts as a failure, since the chip might not have been reset.
    if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(10)))
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::PowerEnable()
{
    VLN_STEP(m_poPower->Enable());
    // The chip gets 5 ms after power-up before MapAddress makes the first register access.
    if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(5)))
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::MapAddress()
{
    // Address registers in member order of m_aucMapAddresses.
    const unsigned char registers[11] = {0xFD, 0xF1, 0xF2, 0xFE, 0xF3, 0xF4, 0xFB, 0xFA, 0xF9, 0xF5, 0xF8};
    // Written in the chip's register order.
    const int order[11] = {1, 2, 4, 5, 9, 10, 8, 7, 6, 0, 3};
    // Only the IO map is used here, because the others cannot be reached until their addresses are
    // written. The first pass takes index 1 and writes the sdp address to 0xF1; the last takes
    // index 3 and writes the vdp address to 0xFE.
    XI2cDevAuto io(m_oIo);
    for (int index : order)
        VLN_STEP(io.Write(registers[index], m_aucMapAddresses[index]));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::SetPower(int)
{
    // Every call powers the blocks up.
    {
        XI2cDevAuto io(m_oIo);
        VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_0C>(0x00)));
    }
    XI2cDevAuto cec(m_oCec);
    VLN_STEP(cec.Write(XRegAdv7842<RegADV7842_CEC_MAP_REG0X2A>(0x3E)));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::InitDecoderWithExternalMemDisconnect()
{
    // Both sessions are held together because the writes alternate between the two maps.
    XI2cDevAuto sdpIo(m_oSdpIo);
    XI2cDevAuto sdp(m_oSdp);
    VLN_STEP(sdpIo.Write(XRegAdv7842<RegADV7842_SDP_IO_MAP_MEMORY_PAD_CONTROL>(0x10)));
    // The second argument is the mask of bits to keep, the third the bits to set. Keeping 0xFA
    // clears bits 0 and 2 and leaves the others alone.
    VLN_STEP(Adv7842Modify<RegADV7842_SDP_MAP_3D_ENABLES>(sdp, static_cast<unsigned char>(~0x05), 0));
    VLN_STEP(sdpIo.Write(0x39, 0x40));
    VLN_STEP(Adv7842Modify<RegADV7842_SDP_MAP_VIDEO_ENHANCEMENTS>(sdp, static_cast<unsigned char>(~0x10), 0));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::EnableOutputPin()
{
    XI2cDevAuto io(m_oIo);
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_15>(0x10)));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_05>(0x08)));
    // Holds until FreeRun replaces it with 0xA1 for mode 63 or 0xA7 for the other modes.
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_06>(0xB2)));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::SetHdmiEqualizer()
{
    XI2cDevAuto hdmi(m_oHdmi);
    // Leaves port 3 selected; EnableInput later changes the selection to ePort2.
    return WriteTable(hdmi, sc_aoHdmiEqualizer);
}

LStatus XDevDecoderAdv7842::SetDecoderAbleToNotifiedAllKindofSignal()
{
    XI2cDevAuto io(m_oIo);
    return io.Write(XRegAdv7842<RegADV7842_IO_MAP_PRIMARYMODE>(0x00));
}

// Sets the line-locked clock to full or half rate. A non-zero keep leaves register 0xCF as it
// stands, and since IsInterleaveMode tests that register too, half rate set with keep is reported
// as interleaved only if 0xCF already holds 0x03.
LStatus XDevDecoderAdv7842::SetLlcFrequency(ELlcFreq mode, int keep)
{
    if (!VLN_ASSERT(mode == eLlcFull || mode == eLlcHalf))
        return LStatus_INVALID_PARAM;
    const bool half = mode == eLlcHalf;
    XI2cDevAuto hdmi(m_oHdmi);
    XI2cDevAuto infoFrame(m_oInfoFrame);
    XI2cDevAuto io(m_oIo);
    VLN_STEP(hdmi.Write(XRegAdv7842<RegADV7842_HDMI_MAP_DEEPCOLOR_FIFO_DEBUG_1>(half ? 0x00 : 0x08)));
    // The FIFO setting gets 1 ms to take effect before the clock registers change.
    if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(1)))
        return LStatus_FAIL;
    VLN_STEP(infoFrame.Write(0xC3, half ? 0x80 : 0x00));
    if (keep == 0)
        VLN_STEP(infoFrame.Write(0xCF, half ? 0x03 : 0x00));
    VLN_STEP(io.Write(0xDD, half ? 0xA0 : 0x00));
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Configuration

LStatus XDevDecoderAdv7842::SetActivePort(EPort port)
{
    if (!VLN_ASSERT(port == ePort2 || port == ePort3))
        return LStatus_INVALID_PARAM;
    XI2cDevAuto hdmi(m_oHdmi);
    // The whole register is replaced, so all bits above the lowest two become zero. EnableInput
    // therefore has to set bit 7 after this call, not before.
    return hdmi.Write(XRegAdv7842<RegADV7842_HDMI_MAP_HDMI_REGISTER_00H>(static_cast<unsigned char>(port & 3)));
}

LStatus XDevDecoderAdv7842::SetClockTerm(int enable, EPort port)
{
    if (!VLN_ASSERT(port == ePort2 || port == ePort3))
        return LStatus_INVALID_PARAM;
    XI2cDevAuto hdmi(m_oHdmi);
    // Bit 7 is cleared whichever port is given and whether the call enables or disables.
    VLN_STEP(Adv7842Modify<RegADV7842_HDMI_MAP_HDMI_REGISTER_01H>(hdmi, 0x7F, 0));
    // Termination is on when the port's bit is clear. Enabling ePort2 keeps 0xDF and sets nothing;
    // disabling it sets 0x20. The other port's bit is not changed.
    const unsigned char bit = port == ePort2 ? 0x20 : 0x40;
    VLN_STEP(
        Adv7842Modify<RegADV7842_HDMI_MAP_HDMI_REGISTER_01H>(hdmi, static_cast<unsigned char>(~bit), enable ? 0 : bit));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::SetHPD(EHpdState state)
{
    if (!VLN_ASSERT(state >= 0 && state <= 2))
        return LStatus_INVALID_PARAM;
    XI2cDevAuto hdmi(m_oHdmi);
    XI2cDevAuto io(m_oIo);
    VLN_STEP(Adv7842Modify<RegADV7842_HDMI_MAP_REG0X69>(hdmi, 0xFF, 0x01));
    // States 1 and 2 have the same effect here: both write 0x30, and only state 0 writes 0x10.
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_HPA_REG1>(state == 0 ? 0x10 : 0x30)));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::SetOutputFormat(EOutputFormat format)
{
    XI2cDevAuto io(m_oIo);
    return io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_03>(static_cast<unsigned char>(format)));
}

LStatus XDevDecoderAdv7842::SetDriveStrength(double clockKHz, unsigned char halved)
{
    // The strength follows the clock that actually leaves the pins. A clock of 125000 kHz with
    // halved set counts as 62500, which picks 0x2A and writes 0x6A; without halving it picks 0x3F
    // and writes 0x7F.
    if (halved != 0)
        clockKHz /= 2;
    const unsigned char code = clockKHz < 50000 ? 0x15 : clockKHz < 100000 ? 0x2A : 0x3F;
    XI2cDevAuto io(m_oIo);
    return io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_14>(static_cast<unsigned char>((code & 0x3F) | 0x40)));
}

LStatus XDevDecoderAdv7842::SetEqualizer(double tmdsClock)
{
    XI2cDevAuto hdmi(m_oHdmi);
    VLN_STEP(hdmi.Write(0x86, 0x9B));
    VLN_STEP(hdmi.Write(0x9B, 0x03));
    // A clock of exactly 27000 still takes the lower setting.
    if (tmdsClock > 27000)
    {
        // Register 0x9C steps through 0x80, 0xC0 and back to 0x00, so these entries must keep
        // their order and must not be merged into one write.
        const SRegWrite high[] = {{0x85, 0x10}, {0x9C, 0x80}, {0x9C, 0xC0}, {0x9C, 0x00}};
        return WriteTable(hdmi, high);
    }
    VLN_STEP(hdmi.Write(0x85, 0x11));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::SoftReset()
{
    XI2cDevAuto io(m_oIo);
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_FF>(0x80)));
    // The chip gets 200 ms to come out of reset before it is addressed again. The write that
    // follows is the same power-up value that SetPower uses.
    if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(200)))
        return LStatus_FAIL;
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_0C>(0x00)));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::EnableDdcAccessToEdid(int enable, EPort port)
{
    if (!VLN_ASSERT(port == ePort2 || port == ePort3))
        return LStatus_INVALID_PARAM;
    // Each port has its own bit, so the other port's access stays as it is. Enabling ePort2 keeps
    // 0xFB and sets 0x04.
    const unsigned char bit = port == ePort2 ? 0x04 : 0x08;
    XI2cDevAuto repeater(m_oRepeater);
    VLN_STEP(
        Adv7842Modify<RegADV7842_REPEATER_MAP_REG0X77>(repeater, static_cast<unsigned char>(~bit), enable ? bit : 0));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::DisableInput()
{
    // As the chip's history has it: powers the blocks up.
    return SetPower(0);
}

LStatus XDevDecoderAdv7842::FreeRun(EFreeRunMode mode)
{
    // This clock only serves to choose the drive strength at the end. Modes 7, 16 to 31, 42 to 62
    // and those above 63 are refused before any register is written. Mode 12, for example, gives
    // 75000 and so a drive register of 0x6A.
    double clockKHz = 0;
    if (mode <= 3 || (mode >= 8 && mode <= 11))
        clockKHz = 25000;
    else if (mode == 4 || (mode >= 12 && mode <= 15) || (mode >= 32 && mode <= 35))
        clockKHz = 75000;
    else if (mode == 5 || mode == 6 || (mode >= 36 && mode <= 41) || mode == 63)
        clockKHz = 125000;
    else
    {
        VLN_ASSERT(!"free-run mode");
        return LStatus_FAIL;
    }
    {
        // The block ends these sessions before the helpers below open their own on the IO map.
        XI2cDevAuto io(m_oIo);
        XI2cDevAuto cp(m_oCp);
        VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_PRIMARYMODE>(0x06)));
        // Mode 63 is not a standard of its own: it is sent as 2. The other accepted modes are at
        // most 41, so the mask leaves them unchanged.
        VLN_STEP(io.Write(
            XRegAdv7842<RegADV7842_IO_MAP_VIDEO_STANDARD>(static_cast<unsigned char>(mode == 63 ? 2 : mode & 0x3F))));
        VLN_STEP(cp.Write(XRegAdv7842<RegADV7842_CP_MAP_CLMP_POS_CNTRL_4>(0x01)));
        VLN_STEP(cp.Write(XRegAdv7842<RegADV7842_CP_MAP_FR_COLOR_SEL_1>(0x12)));
        VLN_STEP(io.Write(0xBF, 0x00));
        VLN_STEP(cp.Write(0xBA, mode == 63 ? 0x00 : 0x01));
        VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_06>(mode == 63 ? 0xA1 : 0xA7)));
    }
    // Mode 63 is the one mode that runs the clock at half rate, with its own output format. Its
    // drive strength is chosen for 62500 kHz, half of the 125000 passed in.
    if (mode == 63)
    {
        VLN_STEP(SetOutputFormat(0x60));
        VLN_STEP(SetLlcFrequency(eLlcHalf, 0));
        VLN_STEP(SetDriveStrength(125000, 1));
        return LStatus_OK;
    }
    VLN_STEP(SetOutputFormat(0x40));
    VLN_STEP(SetLlcFrequency(eLlcFull, 0));
    VLN_STEP(SetDriveStrength(clockKHz, 0));
    return LStatus_OK;
}

// Brings up the HDMI path from input settings to a selected port, and expects Init to have mapped
// the addresses already. The steps build on each other: later tables and calls overwrite registers
// set by earlier ones, so moving one changes the final values. A step that fails leaves the
// earlier ones in effect.
LStatus XDevDecoderAdv7842::EnableInput()
{
    {
        XI2cDevAuto cp(m_oCp);
        VLN_STEP(cp.Write(XRegAdv7842<RegADV7842_CP_MAP_CLMP_CNTRL_1>(0x00)));
        XI2cDevAuto hdmi(m_oHdmi);
        VLN_STEP(WriteTable(hdmi, sc_aoHdmiInput));
    }
    VLN_STEP(SetPower(1));
    VLN_STEP(SetHPD(1));
    {
        XI2cDevAuto io(m_oIo);
        VLN_STEP(WriteTable(io, sc_aoIoInput));
    }
    // Puts the output into half-rate mode with keep at 0, so 0xC3, 0xCF and 0xDD end up with the
    // three values that IsInterleaveMode looks for.
    VLN_STEP(FreeRun(63));
    {
        XI2cDevAuto infoFrame(m_oInfoFrame);
        VLN_STEP(infoFrame.Write(XRegAdv7842<RegADV7842_DPLL_MAP_MCLKFS>(0x01)));
        XI2cDevAuto hdmi(m_oHdmi);
        VLN_STEP(hdmi.Write(XRegAdv7842<RegADV7842_HDMI_MAP_HDMI_REGISTER_00H>(0x00)));
    }
    VLN_STEP(SetActivePort(ePort2));
    VLN_STEP(SetClockTerm(1, ePort2));
    XI2cDevAuto hdmi(m_oHdmi);
    VLN_STEP(WriteTable(hdmi, sc_aoHdmiPort));
    // Keeps every bit and adds bit 7 to the port number that SetActivePort wrote.
    VLN_STEP(Adv7842Modify<RegADV7842_HDMI_MAP_HDMI_REGISTER_00H>(hdmi, 0xFF, 0x80));
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Decoder interface slots

LStatus XDevDecoderAdv7842::ValidateVideoParameters(const tagLVideo_VidParam& timing) const
{
    // The limits themselves are accepted. A 3840 by 2160 timing at 297000 kHz passes, while the
    // same size at 594000 kHz is refused.
    if (timing.uiHActive > 4200 || timing.uiVActive > 2160 || timing.uiPixelClockKHz > 300000)
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7842::GetDetectedVideoParameters(tagLVideo_VidParam& timing) const
{
    // Returns the stored timing without asking the chip. After construction or Reset it is a
    // cleared timing, and the status is still LStatus_OK, so success does not mean that a signal
    // is present.
    timing = m_oDetectedTiming;
    return LStatus_OK;
}

bool XDevDecoderAdv7842::IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const
{
    // As an unsigned number a negative value becomes very large, so the single comparison refuses
    // values on both sides of 0 to 2.
    const unsigned int code = static_cast<unsigned int>(chroma);
    return code <= 2;
}

LStatus XDevDecoderAdv7842::SetInterleaveMode(int enable, int keep)
{
    // Interleaved output is the half-rate clock mode, so the on and off states are those that
    // SetLlcFrequency writes.
    return SetLlcFrequency(enable != 0 ? eLlcHalf : eLlcFull, keep);
}

int XDevDecoderAdv7842::IsInterleaveMode()
{
    unsigned char c3 = 0, cf = 0, dd = 0;
    XI2cDevAuto infoFrame(m_oInfoFrame);
    XI2cDevAuto io(m_oIo);
    // A failed read is reported as not interleaved, and the caller cannot tell it from a real off
    // state.
    if (!VLN_ASSERT(infoFrame.Read(0xC3, c3) >= 0) || !VLN_ASSERT(infoFrame.Read(0xCF, cf) >= 0) ||
        !VLN_ASSERT(io.Read(0xDD, dd) >= 0))
        return 0;
    // All three registers must hold their half-rate values, so a partly completed switch counts as
    // off. Full rate writes 0x00 to them.
    return c3 == 0x80 && cf == 0x03 && dd == 0xA0 ? 1 : 0;
}

LStatus XDevDecoderAdv7842::ValidateAudio(LAudio_SignalType) const
{
    // No audio signal type is listed: every type is refused.
    VLN_ASSERT(!"audio signal type");
    return LStatus_INVALID_PARAM;
}

LStatus XDevDecoderAdv7842::GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const
{
    // A copy of the stored format, with no access to the chip.
    descriptor = m_oAudioFormat;
    return LStatus_OK;
}
