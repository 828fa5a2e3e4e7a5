// The DP501 driver's hot-plug interrupt and the power preamble its virtual
// pin and DDC bus share.
#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevEncoderDP501.h"
#include "XDevEncoderDP501Private.h"
#include "XIoVirtPinDp.h"
#include "XVideoOut.h"

namespace
{

// Passes of one interrupt's handling; from the ninth on the status read at
// the end of a pass is written back, so that a stuck status ends.
constexpr int sc_iMaxPasses = 11;
// The counter is raised before it is compared, so passes 9, 10 and 11 write back the status they
// just read, and the loop then ends even if bits are still set.
constexpr int sc_iWriteBackAfter = 8;

} // namespace

// Entry point for the interrupt pin, with the driver object as context. It returns 1 even for a
// null context or when HandleInterrupt fails, so the caller learns nothing of the outcome.
int XDevEncoderDP501::ReceiveHpdInterrupt(void* context, XIoPin& pin, const XIoPin::EPinState& state)
{
    if (context != nullptr)
        static_cast<XDevEncoderDP501*>(context)->HandleInterrupt(pin, state);
    return 1;
}

// Callers hold the driver mutex. poweredHere becomes 1 only when this call did the powering, which
// tells the caller to run InitPowerOn next. A capability read still under way is waited for here,
// so that the caller does not use the chip in the middle of it.
LStatus XDevEncoderDP501::PowerPreamble(int& poweredHere)
{
    poweredHere = 0;
    if (!m_bPowered.load())
    {
        VLN_STEP(PowerEnable());
        poweredHere = 1;
    }
    if (!VLN_ASSERT(m_bPowered.load()))
        return LStatus_FAIL;
    if (m_iDpcdReadState == 1)
        VLN_STEP(WaitDPCDReadFinished());
    return LStatus_OK;
}

LStatus XDevEncoderDP501::HandleInterrupt(XIoPin& pin, const XIoPin::EPinState& state)
{
    // The whole handling runs under the driver mutex: callers never see the
    // chip half set up for a new sink, and the event is posted in order.
    DP501_LOCK(*this);
    if (!VLN_ASSERT(m_bPowered.load()))
        return LStatus_FAIL;
    // The interrupt line is active low, so a high level carries no request and the chip is left
    // untouched.
    if (state == XIoPin::eStateHigh)
        return LStatus_FAIL;
    VLN_ASSERT(&pin == m_poInterruptPin);

    XI2cDevAuto session(m_oPage0);
    RegDP_P0_AUXIRQ_CTRL control;
    RegDP_P0_LINK_IRQ irq;
    RegDP_P0_HPD2_IRQ_CTRL hpd2;
    VLN_STEP(session.Read(control));
    VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(control.m_ucValue)));
    VLN_STEP(session.Read(irq));
    VLN_STEP(session.Read(hpd2));
    if ((hpd2.m_ucValue & 0x03) != 0)
        VLN_STEP(session.Write(hpd2));

    for (int pass = 0; irq.m_ucValue != 0 && pass != sc_iMaxPasses;)
    {
        // All branches of a pass work on this one snapshot. Each writes back only its own bit, so
        // an event that arrives meanwhile is picked up by the read at the end of the pass.
        const uint8_t status = irq.m_ucValue;
        bool relink = false;
        // Unplug comes before plug: if both bits are set in one pass, the pin goes low, then high,
        // and ends up showing the new sink.
        if ((status & eDP501IrqUnplug) != 0)
        {
            m_oCachedInfo.Invalidate();
            if (m_poVideoOut != nullptr)
                m_poVideoOut->InvalidateInformation();
            // Notify reports the stored level, so the level has to be set first.
            m_poVirtPin->SetPinState(XIoPin::eStateLow);
            m_poVirtPin->Notify();
            VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(eDP501IrqUnplug)));
        }
        if ((status & eDP501IrqPlug) != 0)
        {
            m_oCachedInfo.Invalidate();
            m_poVirtPin->SetPinState(XIoPin::eStateHigh);
            if (m_poVirtPin->IsEventEnabled() && m_poVideoOut != nullptr)
                m_poVideoOut->InvalidateInformation();
            m_poVirtPin->Notify();
            const EDPMonitorType monitor = GetMonitorType();
            if (monitor == eMonitorDp)
            {
                VLN_STEP(PowerOnDP501());
                VLN_STEP(ConfigureDP501forDPMode());
                if ((control.m_ucValue & 0x01) != 0)
                {
                    // The wait itself consumes the capability-read bit, so the branch for that bit
                    // may never see it; relink is therefore requested here.
                    VLN_STEP(WaitDPCDReadFinished());
                    relink = true;
                }
            }
            else if (monitor == eMonitorDvi || monitor == eMonitorHdmi)
                VLN_STEP(ConfigureDP501ForDVIHDMIMode());
            if (m_poVideoOut != nullptr)
                m_poVideoOut->InvalidateInformation();
            VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(eDP501IrqPlug)));
        }
        if ((status & eDP501IrqAuxDone) != 0)
            VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(eDP501IrqAuxDone)));
        if ((status & eDP501IrqAuxError) != 0)
        {
            HandleTrainingError(); // result ignored: the link is examined again below
            VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(eDP501IrqAuxError)));
        }
        if ((status & eDP501IrqLinkStatus) != 0)
        {
            m_oCachedInfo.Invalidate();
            if (GetLinkStatus() != LStatus_OK)
                relink = true;
            if (m_poVideoOut != nullptr)
                m_poVideoOut->InvalidateInformation();
            VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(eDP501IrqLinkStatus)));
        }
        if ((status & eDP501IrqTrainingDone) != 0)
        {
            // Video is started only on a link that checks out; otherwise training is run again.
            if (GetLinkStatus() == LStatus_OK)
                VLN_STEP(InitVideoMode(m_oVidParam));
            else
                relink = true;
            VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(eDP501IrqTrainingDone)));
        }
        if ((status & eDP501IrqCapsRead) != 0)
        {
            if (m_poVideoOut != nullptr)
                m_poVideoOut->InvalidateInformation();
            VLN_STEP(session.Write(RegDP_P0_LINK_IRQ(eDP501IrqCapsRead)));
            relink = true;
        }
        // The branches only ask for a new link, so several causes in one pass lead to a single
        // training, after their bits have been written back.
        if (relink)
        {
            VLN_STEP(ResetDll());
            if (GetMonitorType() == eMonitorDp)
                PerformLinkTraining(m_oVidParam); // result ignored: the next interrupt tells
        }
        // The sink or its capabilities may have changed in this pass, so the pixel clock limit is
        // worked out again.
        VLN_STEP(ComputeMaxPixClock());

        ++pass;
        VLN_STEP(session.Read(hpd2));
        if ((hpd2.m_ucValue & 0x03) != 0)
            VLN_STEP(session.Write(hpd2));
        VLN_STEP(session.Write(control));
        VLN_STEP(session.Read(irq));
        if (pass > sc_iWriteBackAfter)
            VLN_STEP(session.Write(irq));
    }
    return LStatus_OK;
}
