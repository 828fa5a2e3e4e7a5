// Sink detection, the DisplayPort and DVI/HDMI set-ups, link training and
// DPCD access of the DP501 driver. Callers hold the driver mutex.
#include <cstring>

#include "VlnAssert.h"
#include "XDevEncoderDP501.h"
#include "XDevEncoderDP501Private.h"
#include "XIoVirtPinDp.h"

namespace
{

// Reads of a status register in one poll; no delay between them.
constexpr int sc_iPollCount = 1000;
// AUX errors a capability wait recovers from before it gives up.
constexpr int sc_iMaxAuxRestarts = 3;
// Exclusive bound: the last valid address is 0x7FFFF.
constexpr uint32_t sc_uiDpcdEnd = 0x80000;

// Maps a lane count to a column of the pixel clock table: 1 gives 0, 2 gives 1, 4 gives 3, and
// larger counts share column 3. Zero would wrap to a huge index, so callers must rule it out
// first.
unsigned int LaneColumn(unsigned int lanes)
{
    return lanes > 4 ? 3 : lanes - 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Detection.

LStatus XDevEncoderDP501::DetectMonitorType(EDPMonitorType& type)
{
    // The type stays undetermined until the registers have been read, and GetMonitorType does not
    // cache that value.
    type = eMonitorUndetermined;
    RegDP_P1_STATUS3 status;
    VLN_STEP(Read(ePage1, status));
    if ((status.m_ucValue & 0x01) == 0)
    {
        type = eMonitorNone;
        // Detection also moves the virtual pin, but without Notify: only the interrupt handling
        // announces a change.
        m_poVirtPin->SetPinState(XIoPin::eStateLow);
        return LStatus_OK;
    }
    RegDP_P0_TOPCFG0 top;
    VLN_STEP(Read(ePage0, top));
    if ((top.m_ucValue & 0x04) != 0)
        type = eMonitorDp;
    else
    {
        RegDP_P0_CADETB_CTL cadet;
        VLN_STEP(Read(ePage0, cadet));
        type = (cadet.m_ucValue & 0x80) != 0 ? eMonitorDvi : eMonitorHdmi;
    }
    m_poVirtPin->SetPinState(XIoPin::eStateHigh);
    return LStatus_OK;
}

// Answers from the cache and goes to the chip only when it is empty. A result of no monitor is
// cached as well, so a new sink is noticed only after the cache has been invalidated, as the
// interrupt handling does on plug and unplug.
XDevEncoderDP501::EDPMonitorType XDevEncoderDP501::GetMonitorType()
{
    EDPMonitorType type = eMonitorUndetermined;
    if (m_oCachedInfo.GetMonitorType(type))
        return type;
    if (DetectMonitorType(type) < 0)
        return eMonitorUndetermined;
    if (type != eMonitorUndetermined)
        m_oCachedInfo.UpdateMonitorType(type);
    return type;
}

LStatus XDevEncoderDP501::DetectDongleType(EDPDongleType& type)
{
    type = eDongleUndetermined;
    if (GetMonitorType() != eMonitorDp)
    {
        type = eDongleNone;
        return LStatus_OK;
    }
    RegDPCD_REG_DOWNSTREAMPORT_PRESENT port;
    VLN_STEP(Read(ePage0, port));
    if ((port.m_ucValue & 0x01) == 0)
    {
        type = eDongleNone;
        return LStatus_OK;
    }
    static const EDPDongleType sc_aeByPort[4] = {eDongleDp, eDongleVga, eDongleDviHdmi, eDongleOther};
    // Bit 0 says that a downstream port is present and bits 1 and 2 give its kind. For example,
    // 0x05 has bit 0 set and (0x05 >> 1) & 0x03 = 2, which is eDongleDviHdmi.
    type = sc_aeByPort[(port.m_ucValue >> 1) & 0x03];
    return LStatus_OK;
}

XDevEncoderDP501::EDPDongleType XDevEncoderDP501::GetDongleType()
{
    EDPDongleType type = eDongleUndetermined;
    if (m_oCachedInfo.GetDongleType(type))
        return type;
    if (DetectDongleType(type) < 0)
        return eDongleUndetermined;
    if (type != eDongleUndetermined)
        m_oCachedInfo.UpdateDongleType(type);
    return type;
}

// Derives the cable from the monitor and dongle types alone, without a register read of its own,
// and refuses to guess while either is undetermined.
LStatus XDevEncoderDP501::DetectCableType(EDPCableType& type)
{
    const EDPMonitorType monitor = GetMonitorType();
    const EDPDongleType dongle = GetDongleType();
    if (!VLN_ASSERT(monitor != eMonitorUndetermined && dongle != eDongleUndetermined))
        return LStatus_FAIL;
    switch (monitor)
    {
    case eMonitorNone:
        type = eCableNone;
        break;
    case eMonitorDvi:
    case eMonitorHdmi:
        type = eCableTmds;
        break;
    case eMonitorDp:
        // Only VGA and DVI/HDMI dongles give a DisplayPort sink a cable type of its own; the rest
        // report eCableNone.
        type = dongle == eDongleVga ? eCableDpVga : (dongle == eDongleDviHdmi ? eCableDpDviHdmi : eCableNone);
        break;
    default:
        type = eCableUndetermined;
        break;
    }
    return LStatus_OK;
}

XDevEncoderDP501::EDPCableType XDevEncoderDP501::GetCableType()
{
    EDPCableType type = eCableUndetermined;
    if (m_oCachedInfo.GetCableType(type))
        return type;
    if (!VLN_ASSERT(DetectCableType(type) >= 0 && type != eCableUndetermined))
        return eCableUndetermined;
    m_oCachedInfo.UpdateCableType(type);
    return type;
}

LStatus XDevEncoderDP501::ComputeMaxPixClock()
{
    // The default is set first, so it holds for HDMI, for no or an undetermined monitor, and for a
    // sink that reports zero lanes.
    m_uiMaxPixClockKHz = sc_uiDefaultMaxPixClockKHz;
    const EDPMonitorType monitor = GetMonitorType();
    if (monitor == eMonitorDvi)
        m_uiMaxPixClockKHz = 165000;
    else if (monitor == eMonitorDp)
    {
        RegDPCD_REG_MAX_LANE_COUNT laneCount;
        VLN_STEP(Read(ePage0, laneCount));
        const unsigned int lanes = laneCount.m_ucValue & 0x0F;
        // Must come before LaneColumn, where zero lanes would index far outside the table.
        if (lanes == 0)
            return LStatus_OK;
        RegDPCD_REG_MAX_LINK_RATE rate;
        VLN_STEP(Read(ePage0, rate));
        // Row 0 is for link rate 0x06 and row 1 for any other. A sink reporting 0x06 with 2 lanes
        // uses entry [0][1]; one reporting 0x0A with 4 lanes uses [1][3].
        m_uiMaxPixClockKHz = sc_auiMaxPixClockTable[(rate.m_ucValue & 0x1F) == 0x06 ? 0 : 1][LaneColumn(lanes)];
    }
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Set-ups.

LStatus XDevEncoderDP501::ConfigurePhySettingForDPMode()
{
    // These values also serve the DVI/HDMI set-up, so a change here affects both modes.
    VLN_STEP(WriteReg(ePage2, RegDP_P2_SEL_PIO_LH::sc_uiSubAddress, 0x08));
    VLN_STEP(WriteReg(ePage2, RegDP_REG_P2_PHY_SETTING::sc_uiSubAddress, 0x04));
    VLN_STEP(WriteReg(ePage2, RegDP_P2_DLL_CONTROL::sc_uiSubAddress, 0x04));
    return LStatus_OK;
}

// Status bits are cleared by writing ones to them, so 0xFF drops every pending link interrupt at
// once.
LStatus XDevEncoderDP501::ClearAllInterrupt()
{
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_IRQ::sc_uiSubAddress, 0xFF));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_HPD2_IRQ_CTRL::sc_uiSubAddress, 0x33));
    return LStatus_OK;
}

// The order matters: old interrupts are cleared before the last write starts the capability read,
// so a capability-read bit seen afterwards belongs to this read and not to an earlier sink.
LStatus XDevEncoderDP501::ConfigureDP501forDPMode()
{
    VLN_STEP(WriteReg(ePage2, RegDP_REG_P2_PHY_DRIVING_STRENTH_0::sc_uiSubAddress, 0x18));
    VLN_STEP(WriteReg(ePage2, RegDP_REG_P2_PHY_DRIVING_STRENTH_3::sc_uiSubAddress, 0x06));
    VLN_STEP(ConfigurePhySettingForDPMode());
    VLN_STEP(WriteReg(ePage0, RegDP_P0_NVID_LL::sc_uiSubAddress, 0x00));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_NVID_LH::sc_uiSubAddress, 0x00));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_NVID_HL::sc_uiSubAddress, 0x0C));
    VLN_STEP(ClearAllInterrupt());
    // A reset pulse: the bits are raised and then released before the AUX and training registers
    // are set.
    VLN_STEP(WriteReg(ePage0, RegDP_P0_SWRST::sc_uiSubAddress, 0xF8));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_SWRST::sc_uiSubAddress, 0x00));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_AUX_RETRY_CTRL::sc_uiSubAddress, 0x74));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_TRAINING_CTL::sc_uiSubAddress, 0x0C));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_AUXCTRL1::sc_uiSubAddress, 0x20));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LANE_CNT::sc_uiSubAddress, 0x04));
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_TOPCFG0::sc_uiSubAddress, 0x00, 0x08));
    // The chip now reads the sink's capabilities into 0x51-0x55.
    m_iDpcdReadState = 1;
    return LStatus_OK;
}

// Polls until the chip reports the capability read as finished, then clears the bit and
// m_iDpcdReadState. On failure the state stays 1, so the next PowerPreamble waits again. With
// three restarts and up to 1000 reads in each run, the wait ends after 4000 status reads at most.
LStatus XDevEncoderDP501::WaitDPCDReadFinished()
{
    // The count of reads starts again after each AUX error, a bounded number
    // of times: a sink that keeps failing ends the wait.
    int restarts = 0;
    int count = 0;
    for (;;)
    {
        RegDP_P0_LINK_IRQ irq;
        if (!VLN_ASSERT(Read(ePage0, irq) >= 0))
            return LStatus_FAIL;
        // The error is tested before success, so if both bits are set the AUX channel is reset
        // first and the capability bit is looked at on the next read.
        if ((irq.m_ucValue & eDP501IrqAuxError) != 0)
        {
            // Three errors are recovered from; the fourth ends the wait.
            if (restarts == sc_iMaxAuxRestarts)
                return LStatus_FAIL;
            ++restarts;
            if (!VLN_ASSERT(PulseAuxReset() >= 0) ||
                !VLN_ASSERT(WriteReg(ePage0, RegDP_P0_LINK_IRQ::sc_uiSubAddress, eDP501IrqAuxError) >= 0))
                return LStatus_FAIL;
            count = 0;
            continue;
        }
        ++count;
        if ((irq.m_ucValue & eDP501IrqCapsRead) != 0)
        {
            if (!VLN_ASSERT(WriteReg(ePage0, RegDP_P0_LINK_IRQ::sc_uiSubAddress, eDP501IrqCapsRead) >= 0))
                return LStatus_FAIL;
            m_iDpcdReadState = 0;
            return LStatus_OK;
        }
        if (count >= sc_iPollCount)
            return LStatus_FAIL;
    }
}

// Raises and releases bit 7 by read-modify-write, so the other reset bits keep their values.
LStatus XDevEncoderDP501::PulseAuxReset()
{
    XI2cDevAuto session(m_oPage0);
    RegDP_P0_SWRST reset;
    VLN_STEP(session.Read(reset));
    reset.m_ucValue |= 0x80;
    VLN_STEP(session.Write(reset));
    reset.m_ucValue &= ~0x80;
    VLN_STEP(session.Write(reset));
    return LStatus_OK;
}

// Pulses bit 0 and keeps the rest: the 0x04 written by ConfigurePhySettingForDPMode goes to 0x05
// and back to 0x04.
LStatus XDevEncoderDP501::ResetDll()
{
    XI2cDevAuto session(m_oPage2);
    RegDP_P2_DLL_CONTROL dll;
    VLN_STEP(session.Read(dll));
    dll.m_ucValue |= 0x01;
    VLN_STEP(session.Write(dll));
    dll.m_ucValue &= ~0x01;
    VLN_STEP(session.Write(dll));
    return LStatus_OK;
}

LStatus XDevEncoderDP501::ConfigureDP501ForDVIHDMIMode()
{
    VLN_STEP(ConfigurePhySettingForDPMode());
    VLN_STEP(ClearAllInterrupt());
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LANE_CNT::sc_uiSubAddress, 0x84));
    {
        XI2cDevAuto session(m_oPage0);
        RegDP_P0_TOPCFG0 top;
        VLN_STEP(session.Read(top));
        // The DisplayPort set-up leaves bit 3 set. Raising and then clearing it here ends with it
        // off, whichever mode was active before.
        top.m_ucValue |= 0x08;
        VLN_STEP(session.Write(top));
        top.m_ucValue &= ~0x08;
        VLN_STEP(session.Write(top));
    }
    // Bit 3 of the TMDS control separates HDMI from DVI, so it is cleared for a DVI sink that
    // follows an HDMI one.
    const uint8_t hdmi = GetMonitorType() == eMonitorHdmi ? 0x08 : 0x00;
    VLN_STEP(ModifyReg(ePage1, RegDP_REG_P1_RGTMDSCTL::sc_uiSubAddress, 0x08, hdmi));
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// The DisplayPort link.

LStatus XDevEncoderDP501::PerformLinkTraining(const tagLVideo_VidParam& vidParam)
{
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LANE_MAP::sc_uiSubAddress, 0xE4));
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_LANE_POL::sc_uiSubAddress, 0x0F, 0x00));
    RegDP_P0_DOWNSPREAD_CTL downspread(GetDongleType() == eDongleVga ? 0x00 : 0x10);
    VLN_STEP(Write(ePage0, downspread));
    RegDPCD_REG_MAX_LANE_COUNT laneCount;
    VLN_STEP(Read(ePage0, laneCount));
    const unsigned int lanes = laneCount.m_ucValue & 0x0F;
    // Without lanes there is nothing to train, and LaneColumn below needs at least one.
    if (lanes == 0)
        return LStatus_FAIL;
    // The rate follows the timing being applied at every training: 2.7 Gb/s
    // when the sink offers it and 1.62 Gb/s on these lanes is too slow.
    RegDPCD_REG_MAX_LINK_RATE maxRate;
    VLN_STEP(Read(ePage0, maxRate));
    // Row 0 holds the limits for rate 0x06, as in ComputeMaxPixClock. A pixel clock exactly at the
    // limit still uses the lower rate.
    const uint8_t rate = (maxRate.m_ucValue & 0x1F) == 0x0A &&
                                 sc_auiMaxPixClockTable[0][LaneColumn(lanes)] < vidParam.uiPixelClockKHz
                             ? 0x0A
                             : 0x06;
    VLN_STEP(ModifyRegWhenChanged(ePage0, RegDP_P0_LANE_CNT::sc_uiSubAddress, 0x00, 0x80));
    // Each attempt writes the whole set-up again. A poll that runs out, a wrong debug state, a bad
    // link or a rate mismatch at the sink all lead to the next attempt, and the third failure ends
    // in LStatus_FAIL.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_BW::sc_uiSubAddress, rate));
        // Bit 7 is kept set beside the lane count: 4 lanes are written as 0x84.
        VLN_STEP(WriteReg(ePage0, RegDP_P0_LANE_CNT::sc_uiSubAddress, static_cast<uint8_t>(lanes | 0x80)));
        VLN_STEP(WriteReg(ePage0, RegDP_P0_QUALTEST_CTL::sc_uiSubAddress, 0x00));
        // A done bit left from an earlier training would end the poll below at once, so it is
        // cleared before the start.
        VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_IRQ::sc_uiSubAddress, eDP501IrqTrainingDone));
        VLN_STEP(ModifyRegWhenChanged(ePage0, RegDP_P0_LINK_STATE_CTRL::sc_uiSubAddress, 0x80, 0x00));
        {
            XI2cDevAuto session(m_oPage0);
            RegDP_P0_TRAINING_CTL training;
            VLN_STEP(session.Read(training));
            // The start bit is written as 0 and then as 1, so training starts on a fresh change
            // even if the bit was still set.
            training.m_ucValue &= ~0x03;
            VLN_STEP(session.Write(training));
            training.m_ucValue |= 0x01;
            VLN_STEP(session.Write(training));
        }
        bool done = false;
        for (int i = 0; i < sc_iPollCount && !done; ++i)
        {
            RegDP_P0_LINK_IRQ irq;
            VLN_STEP(Read(ePage0, irq));
            done = (irq.m_ucValue & eDP501IrqTrainingDone) != 0;
        }
        if (!done)
            continue;
        VLN_STEP(WriteReg(ePage0, RegDP_REG_P0_SETUP_DEBUG::sc_uiSubAddress, 0x04));
        RegDP_REG_P0_DEBUG_0 debug;
        VLN_STEP(Read(ePage0, debug));
        VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_IRQ::sc_uiSubAddress, eDP501IrqTrainingDone));
        // Bits 4 to 6 must read exactly 4: 0x4F passes and 0x50 does not. The lane status is then
        // checked as well, since the done bit only says that training ended.
        if ((debug.m_ucValue & 0x70) != 0x40 || GetLinkStatus() != LStatus_OK)
            continue;
        uint8_t linkRate = 0;
        // Reads back one byte from the sink itself (command 9 is a read) to confirm that it runs
        // at the rate that was set.
        VLN_STEP(DPCDAccess(RegDPCD_REG_LINK_BW_SET, 1, 9, &linkRate));
        if (linkRate == rate)
        {
            m_iDpcdReadState = 0;
            return LStatus_OK;
        }
    }
    return LStatus_FAIL;
}

// Succeeds only if the sink reports bit 0 of its status and every lane in use is trained. Failed
// reads count as a bad link, so callers that train again on failure need no separate error path.
LStatus XDevEncoderDP501::GetLinkStatus()
{
    RegDPCD_REG_SINK_STATUS sink;
    if (!VLN_ASSERT(Read(ePage0, sink) >= 0))
        return LStatus_FAIL;
    if ((sink.m_ucValue & 0x01) == 0)
        return LStatus_FAIL;
    RegDP_P0_LANE_CNT laneCount;
    RegDPCD_REG_LANE0_1_STATUS lanes01;
    RegDPCD_REG_LANE2_3_STATUS lanes23;
    if (!VLN_ASSERT(Read(ePage0, laneCount) >= 0) || !VLN_ASSERT(Read(ePage0, lanes01) >= 0))
        return LStatus_FAIL;
    // The mask drops bit 7, which training sets beside the count: 0x82 is 2 lanes.
    switch (laneCount.m_ucValue & 0x1F)
    {
    case 1:
        // Each lane has a nibble whose low three bits are clock recovery, equalization and symbol
        // lock. One lane needs 0x07, two need 0x77, and four need 0x77 in both registers.
        return (lanes01.m_ucValue & 0x07) == 0x07 ? LStatus_OK : LStatus_FAIL;
    case 2:
        return (lanes01.m_ucValue & 0x77) == 0x77 ? LStatus_OK : LStatus_FAIL;
    case 4:
        if (!VLN_ASSERT(Read(ePage0, lanes23) >= 0))
            return LStatus_FAIL;
        return (lanes01.m_ucValue & 0x77) == 0x77 && (lanes23.m_ucValue & 0x77) == 0x77 ? LStatus_OK : LStatus_FAIL;
    // Counts such as 0 or 3 are no valid link and are reported as failure.
    default:
        VLN_ASSERT(!"lane count");
        return LStatus_FAIL;
    }
}

// Resets the chip's AUX side after an error. The transmitter is powered off around the reset only
// if it was on, and is then powered on again, so the power state is the same afterwards.
LStatus XDevEncoderDP501::HandleTrainingError()
{
    RegDP_REG_P0_AUX_STATUS aux;
    VLN_STEP(Read(ePage0, aux));
    if ((aux.m_ucValue & 0x1C) == 0)
        return LStatus_OK;
    const bool on = static_cast<uint32_t>(m_ePowerState) == 1;
    if (on)
        VLN_STEP(PowerOffDP501());
    // The low two status bits choose the pulse; every entry has bit 7, the one PulseAuxReset uses,
    // plus one more. A status of 0x06 has an error bit set and index 2, so 0xA0 is written.
    static const uint8_t sc_aucPulse[4] = {0x88, 0xC0, 0xA0, 0x90};
    VLN_STEP(WriteReg(ePage0, RegDP_P0_SWRST::sc_uiSubAddress, sc_aucPulse[aux.m_ucValue & 0x03]));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_SWRST::sc_uiSubAddress, 0x00));
    if (on)
        VLN_STEP(PowerOnDP501());
    return LStatus_OK;
}

// Runs one AUX transfer: address, command and length are set, write data is loaded, the transfer
// is started and its done bit polled. Command 8 writes from data and 9 reads into it. Callers hold
// the driver mutex, as the steps share registers.
LStatus XDevEncoderDP501::DPCDAccess(uint32_t address, uint8_t length, uint8_t command, uint8_t* data)
{
    // Nothing lies past the DPCD's last address, and an empty transfer would
    // be sent as 256 bytes: both are refused before any access.
    if (address >= sc_uiDpcdEnd || length == 0 || data == nullptr)
        return LStatus_INVALID_PARAM;
    // Shortens a transfer that would run past the end: address 0x7FFF8 with length 16 becomes 8
    // bytes.
    if (length + address > sc_uiDpcdEnd)
        length = static_cast<uint8_t>((sc_uiDpcdEnd - address) & 0xFF);
    // One call moves 16 bytes at most; a longer request is cut, so callers must split it
    // themselves.
    const unsigned int count = length > 16 ? 16 : length;
    VLN_STEP(WriteReg(ePage0, RegDP_P0_DPCD_ADDR_1::sc_uiSubAddress, static_cast<uint8_t>(address & 0xFF)));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_DPCD_ADDR_2::sc_uiSubAddress, static_cast<uint8_t>((address >> 8) & 0xFF)));
    // The command shares a register with address bits 16 to 19: reading 0x12345 writes 0x45, 0x23
    // and 0x91.
    VLN_STEP(WriteReg(ePage0, RegDP_P0_DPCD_ADDR_3::sc_uiSubAddress,
                      static_cast<uint8_t>((command << 4) | ((address >> 16) & 0x0F))));
    // The register holds the count less one, so 16 bytes are written as 0x0F.
    VLN_STEP(WriteReg(ePage0, RegDP_P0_DPCD_LENGTH::sc_uiSubAddress, static_cast<uint8_t>(count - 1)));
    if (command == 8)
        for (unsigned int i = 0; i < count; ++i)
            VLN_STEP(WriteReg(ePage0, RegDP_P0_DPCD_WDATA::sc_uiSubAddress, data[i]));
    // An old done bit must go before the start, or the poll would take it for this transfer's end.
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_IRQ::sc_uiSubAddress, eDP501IrqAuxDone));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_DPCD_CTL::sc_uiSubAddress, 0x01));
    bool done = false;
    for (int i = 0; i < sc_iPollCount && !done; ++i)
    {
        RegDP_P0_LINK_IRQ irq;
        VLN_STEP(Read(ePage0, irq));
        done = (irq.m_ucValue & eDP501IrqAuxDone) != 0;
    }
    if (!VLN_ASSERT(done))
        return LStatus_FAIL;
    RegDP_P0_DPCD_STATUS status;
    VLN_STEP(Read(ePage0, status));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_IRQ::sc_uiSubAddress, eDP501IrqAuxDone));
    // The top three bits report errors, and the low five give the number of bytes transferred.
    if ((status.m_ucValue & 0xE0) != 0)
        return LStatus_FAIL;
    if (command == 8)
        return LStatus_OK;
    // A read that returned fewer bytes than asked for fails before data is touched.
    if (!VLN_ASSERT(command == 9) || !VLN_ASSERT((status.m_ucValue & 0x1F) == count))
        return LStatus_FAIL;
    std::memset(data, 0, count);
    // The same register is read each time and hands out the next byte.
    for (unsigned int i = 0; i < count; ++i)
        VLN_STEP(ReadReg(ePage0, RegDP_P0_DPCD_RDATA::sc_uiSubAddress, data[i]));
    return LStatus_OK;
}

// Takes the mutex that DPCDAccess expects its caller to hold, and reads a single byte.
LStatus XDevEncoderDP501::ReadDpcdReg(unsigned int address, unsigned char& value)
{
    DP501_LOCK(*this);
    return DPCDAccess(address, 1, 9, &value);
}
