/*
 * Simulates a DisplayPort transmitter with three register pages and a gate to the monitor's EDID.
 * Hooks on the pages start capability reads, AUX transfers and link training, whose results go to
 * registers, the DPCD map and the interrupt status. Tests choose the sink and script errors,
 * delays and stuck bits, then inspect the recorded accesses and attempts. The lock of page 0
 * guards the model state, a separate mutex guards the access log, and interrupts raised by the
 * test reach the line only after the page lock is released.
 */
#include "SimDP501.h"

#include <mutex>

namespace
{

typedef std::lock_guard<std::recursive_mutex> Guard;

} // namespace

SimDP501::SimDP501(OsServices& os, uint32_t edidSize)
    : m_oIrqPin(os, "DP501_INT"), m_oMonitor(edidSize), m_oGate(*this)
{
    for (int i = 0; i < 3; ++i)
        m_aoPages[i].Bind(*this, i);
    InstallHooks();
}

void SimDP501::Attach(SimI2cBus& bus, uint8_t page0, uint8_t page1, uint8_t page2)
{
    bus.Attach(page0, m_aoPages[0]);
    bus.Attach(page1, m_aoPages[1]);
    bus.Attach(page2, m_aoPages[2]);
    // 0xA0 is the usual 8-bit EDID address; the gate decides for each transfer whether the monitor
    // is reachable.
    bus.Attach(0xA0, m_oGate);
}

// ---------------------------------------------------------------------------
// Register behaviour.

void SimDP501::InstallHooks()
{
    CPage& p0 = m_aoPages[0];
    // Bit 2 reports a DisplayPort sink and cannot be written. Bit 3 requests the capabilities:
    // DPCD bytes 1 to 5 are copied to 0x51 to 0x55 at once, but completion is announced later,
    // through reads of 0x76.
    p0.OnWriteReg(0x00, [this, &p0](uint32_t, uint8_t value) {
        const bool dp = m_eSink == eSinkDp;
        p0.Poke(0x00, static_cast<uint8_t>((value & ~0x04) | (dp ? 0x04 : 0x00)));
        if (dp && (value & 0x08) != 0)
        {
            for (uint32_t i = 1; i <= 5; ++i)
                p0.Poke(0x50 + i, m_oDpcd[i]);
            m_bCapsPending = true;
            m_iCapsReads = 0;
        }
    });
    p0.OnReadReg(0x00, [this](uint32_t, uint8_t stored) {
        return static_cast<uint8_t>((stored & ~0x04) | (m_eSink == eSinkDp ? 0x04 : 0x00));
    });
    p0.OnReadReg(0x0C, [this](uint32_t, uint8_t stored) {
        return static_cast<uint8_t>((stored & ~0x80) | (m_eSink == eSinkDvi ? 0x80 : 0x00));
    });
    // Writing 1 clears a bit: status 0x42 with 0x40 written leaves 0x02. Stuck bits come straight
    // back, as if their cause persisted.
    p0.OnWriteReg(0x76, [this](uint32_t, uint8_t value) {
        m_ucIrq = static_cast<uint8_t>((m_ucIrq & ~value) | m_ucStuckIrq);
        UpdateLine();
    });
    // Time is simulated by counting reads. With the done read at 3, two polls show no completion
    // and the third sets bit 0; scripted reads on the way add the error bit 0x08.
    p0.OnReadReg(0x76, [this](uint32_t, uint8_t) {
        if (m_bCapsPending)
        {
            ++m_iCapsReads;
            if (m_oCapsErrorReads.count(m_iCapsReads) != 0)
                m_ucIrq |= 0x08;
            if (m_iCapsReads == m_iCapsDoneRead)
            {
                m_ucIrq |= 0x01;
                m_bCapsPending = false;
            }
        }
        return m_ucIrq;
    });
    p0.OnWriteReg(0x78, [this](uint32_t, uint8_t value) {
        // The low two bits clear when written as 1, while the rest is ordinary storage: 0x03 with
        // 0x31 written becomes 0x32, plus any stuck bits.
        m_ucHpd2 = static_cast<uint8_t>((value & ~0x03) | (m_ucHpd2 & 0x03 & ~value) | m_ucStuckHpd2);
    });
    p0.OnReadReg(0x78, [this](uint32_t, uint8_t) { return m_ucHpd2; });
    p0.OnWriteReg(0x81, [this](uint32_t, uint8_t value) { m_aucAuxWrite.push_back(value); });
    // Each read takes one byte from the AUX reply queue; an empty queue gives 0.
    p0.OnReadReg(0x82, [this](uint32_t, uint8_t) {
        uint8_t value = 0;
        if (!m_aucAuxRead.empty())
        {
            value = m_aucAuxRead.front();
            m_aucAuxRead.pop_front();
        }
        return value;
    });
    p0.OnWriteReg(0x83, [this](uint32_t, uint8_t value) {
        if ((value & 0x01) != 0)
            RunAux();
    });
    p0.OnWriteReg(0x5F, [this](uint32_t, uint8_t value) {
        // Training starts when the low two bits go from 0 to non-zero, so the driver must write
        // them back to 0 before it can try again.
        const bool start = (m_ucTrainingCtl & 0x03) == 0 && (value & 0x03) != 0;
        m_ucTrainingCtl = value;
        if (start)
            StartTraining();
    });
    // This hook belongs to page 1, whose lock does not cover m_eSink, hence the atomic copy of the
    // sink's presence.
    m_aoPages[1].OnReadReg(0x7C, [this](uint32_t, uint8_t stored) {
        return static_cast<uint8_t>((stored & ~0x01) | (m_bAttachedSink.load() ? 0x01 : 0x00));
    });
}

// Only releases the pin, once no status bit is left; RaiseIrq is what pulls it low.
void SimDP501::UpdateLine()
{
    if (m_ucIrq == 0)
        m_oIrqPin.SetInputLevelQuietly(XIoPin::eStateHigh);
    m_oOutput.Update([this] { return IsLineAsserted(); });
}

bool SimDP501::IsLineAsserted()
{
    Guard lock(m_aoPages[0].Lock());
    return m_ucIrq != 0;
}

void SimDP501::SetInterruptOutput(SimInterruptOutput::Callback output, std::recursive_mutex* first)
{
    m_oOutput.Set(std::move(output), first, [this] { return IsLineAsserted(); });
}

// Carries out the AUX transaction set up in registers 0x7D to 0x80. Bytes 0x02, 0x01, 0x90, 0x05
// mean address 0x00102, command 9 (read) and 6 bytes, since the count is stored minus one. The
// data for a write must already have been queued through 0x81.
void SimDP501::RunAux()
{
    CPage& p0 = m_aoPages[0];
    const uint32_t address =
        p0.Peek(0x7D) | (uint32_t(p0.Peek(0x7E)) << 8) | (uint32_t(p0.Peek(0x7F) & 0x0F) << 16);
    const uint8_t command = static_cast<uint8_t>(p0.Peek(0x7F) >> 4);
    const unsigned int count = p0.Peek(0x80) + 1u;
    m_aoAux.push_back({address, command, count});
    m_aucAuxRead.clear();
    // The request stays in the transaction log, but neither reply status nor interrupt follows, so
    // the driver has to run into its timeout.
    if (m_bAuxNoReply)
    {
        m_aucAuxWrite.clear();
        return;
    }
    // The error code occupies bits 5-7, and a non-zero code suppresses the transfer: error 2 gives
    // status 0x40.
    uint8_t status = static_cast<uint8_t>(m_ucAuxError << 5);
    if (m_ucAuxError == 0 && command == 9)
    {
        // A shortened reply: 6 bytes requested and short by 2 returns 4, and the status says 4.
        // Asking for a larger shortfall than the count returns none.
        const unsigned int sent = count > m_uiAuxShortBy ? count - m_uiAuxShortBy : 0;
        for (unsigned int i = 0; i < sent; ++i)
            m_aucAuxRead.push_back(m_oDpcd[address + i]);
        status = static_cast<uint8_t>(sent & 0x1F);
    }
    else if (m_ucAuxError == 0 && command == 8)
    {
        // Stops at the end of the queue if fewer bytes were supplied than the count asks for.
        for (unsigned int i = 0; i < count && !m_aucAuxWrite.empty(); ++i)
        {
            m_oDpcd[address + i] = m_aucAuxWrite.front();
            m_aucAuxWrite.pop_front();
        }
    }
    // Leftover bytes are dropped so they cannot slip into the next write.
    m_aucAuxWrite.clear();
    p0.Poke(0x84, status);
    m_ucIrq |= 0x20;
}

// Decides a training attempt at once from the requested rate and lane count, the sink's DPCD
// limits and the scripted attempt number. Failed attempts are counted and recorded like good ones.
void SimDP501::StartTraining()
{
    CPage& p0 = m_aoPages[0];
    ++m_iTrainAttempts;
    const uint8_t rate = p0.Peek(0x5D);
    const unsigned int lanes = p0.Peek(0x5E) & 0x1F;
    m_aucTrainedRates.push_back(rate);
    const bool lanesOk = lanes == 1 || lanes == 2 || lanes == 4;
    // 0x06 is 1.62 Gbps per lane and 0x0A is 2.7 Gbps; the faster rate needs a sink that
    // advertises it.
    const bool rateOk = rate == 0x06 || (rate == 0x0A && m_oDpcd[1] == 0x0A);
    // With success set at 2 the first attempt fails and the second can pass. Zero or less makes
    // every attempt fail. Four lanes on a two-lane sink fail in any case.
    const bool good = m_iTrainSuccessAt > 0 && m_iTrainAttempts >= m_iTrainSuccessAt && lanesOk && rateOk &&
                      lanes <= (m_oDpcd[2] & 0x0Fu);
    if (good)
    {
        p0.Poke(0x8D, 0x40);
        // One nibble of 7 per trained lane: one lane gives 0x07, 0x00, two give 0x77, 0x00 and
        // four give 0x77, 0x77.
        p0.Poke(0x63, lanes == 1 ? 0x07 : 0x77);
        p0.Poke(0x64, lanes == 4 ? 0x77 : 0x00);
        p0.Poke(0x65, 0x01);
        m_oDpcd[0x100] = rate;
        m_oDpcd[0x101] = static_cast<uint8_t>(lanes);
    }
    else
    {
        p0.Poke(0x8D, 0x10);
        p0.Poke(0x63, 0x00);
        p0.Poke(0x64, 0x00);
        p0.Poke(0x65, 0x00);
    }
    // The result registers are filled even when the done interrupt is withheld, so a driver that
    // only waits for the interrupt sees nothing happen.
    if (!m_bTrainNoDone)
        m_ucIrq |= 0x02;
}

// ---------------------------------------------------------------------------
// Test side.

void SimDP501::SetSink(ESink sink, uint8_t maxRate, uint8_t lanes, uint8_t downstreamPort)
{
    Guard lock(m_aoPages[0].Lock());
    m_eSink = sink;
    m_bAttachedSink = sink != eSinkNone;
    m_oDpcd[0] = 0x12;
    m_oDpcd[1] = sink == eSinkDp ? maxRate : 0;
    m_oDpcd[2] = sink == eSinkDp ? lanes : 0;
    m_oDpcd[5] = sink == eSinkDp ? downstreamPort : 0;
}

void SimDP501::Plug(ESink sink, uint8_t maxRate, uint8_t lanes, uint8_t downstreamPort)
{
    // The sink is in place before the interrupt, so a handler that runs at once already sees it.
    SetSink(sink, maxRate, lanes, downstreamPort);
    RaiseIrq(0x40);
}

void SimDP501::Unplug()
{
    SetSink(eSinkNone);
    RaiseIrq(0x10);
}

void SimDP501::RaiseIrq(uint8_t bits)
{
    {
        Guard lock(m_aoPages[0].Lock());
        m_ucIrq |= bits;
    }
    // Outside the model's lock: the handler the line runs uses the bus.
    m_oIrqPin.SetInputLevel(XIoPin::eStateLow);
    m_oOutput.Update([this] { return IsLineAsserted(); });
}

// Takes effect at the driver's next write to 0x76, whereas SetStuckHpd2 also sets its bits
// immediately.
void SimDP501::SetStuckIrq(uint8_t bits)
{
    Guard lock(m_aoPages[0].Lock());
    m_ucStuckIrq = bits;
}

void SimDP501::SetStuckHpd2(uint8_t bits)
{
    Guard lock(m_aoPages[0].Lock());
    m_ucStuckHpd2 = bits;
    m_ucHpd2 |= bits;
}

void SimDP501::SetTrainingSuccessAt(int attempt)
{
    Guard lock(m_aoPages[0].Lock());
    m_iTrainSuccessAt = attempt;
}

void SimDP501::SetTrainingNoDone(bool noDone)
{
    Guard lock(m_aoPages[0].Lock());
    m_bTrainNoDone = noDone;
}

int SimDP501::GetTrainingAttempts() const
{
    // Lock() is not const, so the const getters cast the page to take the same lock as the hooks.
    Guard lock(const_cast<CPage&>(m_aoPages[0]).Lock());
    return m_iTrainAttempts;
}

void SimDP501::ResetTrainingAttempts()
{
    Guard lock(m_aoPages[0].Lock());
    m_iTrainAttempts = 0;
    m_aucTrainedRates.clear();
}

std::vector<uint8_t> SimDP501::GetTrainedRates() const
{
    Guard lock(const_cast<CPage&>(m_aoPages[0]).Lock());
    return m_aucTrainedRates;
}

// Reads of 0x76 are numbered from 1, counted anew from each capability request.
void SimDP501::SetCapsReadScript(const std::set<int>& auxErrorReads, int doneRead)
{
    Guard lock(m_aoPages[0].Lock());
    m_oCapsErrorReads = auxErrorReads;
    m_iCapsDoneRead = doneRead;
}

void SimDP501::SetAuxReply(uint8_t errorBits, unsigned int shortBy)
{
    Guard lock(m_aoPages[0].Lock());
    m_ucAuxError = errorBits & 0x07;
    m_uiAuxShortBy = shortBy;
}

void SimDP501::SetAuxNoReply(bool noReply)
{
    Guard lock(m_aoPages[0].Lock());
    m_bAuxNoReply = noReply;
}

std::vector<SimDP501::SAuxTransaction> SimDP501::GetAuxTransactions() const
{
    Guard lock(const_cast<CPage&>(m_aoPages[0]).Lock());
    return m_aoAux;
}

uint8_t SimDP501::GetDpcd(uint32_t address) const
{
    Guard lock(const_cast<CPage&>(m_aoPages[0]).Lock());
    // Looked up with find, since operator[] would add an entry; an address that was not set reads
    // as 0.
    auto it = m_oDpcd.find(address);
    return it == m_oDpcd.end() ? 0 : it->second;
}

void SimDP501::SetDpcd(uint32_t address, uint8_t value)
{
    Guard lock(m_aoPages[0].Lock());
    m_oDpcd[address] = value;
}

// The EDID path is open only while bit 0 of 0x0A and bit 1 of 0x00 are both clear.
bool SimDP501::IsPassThroughOpen() const
{
    const SimI2cRegDevice& p0 = m_aoPages[0];
    return (p0.Peek(0x0A) & 0x01) == 0 && (p0.Peek(0x00) & 0x02) == 0;
}

uint8_t SimDP501::GetIrqStatus() const
{
    Guard lock(const_cast<CPage&>(m_aoPages[0]).Lock());
    return m_ucIrq;
}

void SimDP501::Log(int page, uint8_t reg, bool write, uint8_t value)
{
    // The log has its own mutex because the pages and the gate all write to it, each page while
    // holding its own lock.
    std::lock_guard<std::mutex> lock(m_oLogLock);
    m_aoLog.push_back({page, reg, write, value, std::this_thread::get_id()});
}

std::vector<SimDP501::SAccess> SimDP501::GetLog() const
{
    std::lock_guard<std::mutex> lock(m_oLogLock);
    return m_aoLog;
}

void SimDP501::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLogLock);
    m_aoLog.clear();
}

std::vector<uint8_t> SimDP501::Writes(int page, uint8_t reg) const
{
    std::vector<uint8_t> values;
    for (const SAccess& access : GetLog())
        if (access.m_iPage == page && access.m_ucReg == reg && access.m_bWrite)
            values.push_back(access.m_ucValue);
    return values;
}

// ---------------------------------------------------------------------------
// Pages and the monitor gate.

bool SimDP501::CPage::OnStart(bool read)
{
    Guard lock(m_oDevLock);
    if (!read)
        m_uiIndex = 0;
    return SimI2cRegDevice::OnStart(read);
}

// Keeps a pointer of its own, in step with the transfer, so that each data byte is logged with its
// register: 0x7D, 0x02, 0x01 logs 0x02 at 0x7D and 0x01 at 0x7E. The first byte only sets the
// pointer and is not logged.
bool SimDP501::CPage::OnWrite(uint8_t byte)
{
    Guard lock(m_oDevLock);
    if (m_uiIndex++ == 0)
        m_ucPointer = byte;
    else
        m_poOwner->Log(m_iPage, m_ucPointer++, true, byte);
    return SimI2cRegDevice::OnWrite(byte);
}

uint8_t SimDP501::CPage::OnRead()
{
    Guard lock(m_oDevLock);
    const uint8_t value = SimI2cRegDevice::OnRead();
    m_poOwner->Log(m_iPage, m_ucPointer++, false, value);
    return value;
}

// The decision holds until the next start or stop, and the monitor sees the start only if the path
// is open and a sink is attached.
bool SimDP501::CMonitorGate::OnStart(bool read)
{
    // The monitor's EDID lies behind the sink: without one nothing answers.
    m_bOpen = m_roOwner.IsPassThroughOpen() && m_roOwner.m_bAttachedSink.load() && m_roOwner.m_oMonitor.OnStart(read);
    return m_bOpen;
}

bool SimDP501::CMonitorGate::OnWrite(uint8_t byte)
{
    if (!m_bOpen)
        return false;
    m_roOwner.Log(sc_iMonitorPage, 0, true, byte);
    return m_roOwner.m_oMonitor.OnWrite(byte);
}

uint8_t SimDP501::CMonitorGate::OnRead()
{
    // A closed gate reads as 0xFF, like an undriven bus, and the attempt is still logged.
    const uint8_t value = m_bOpen ? m_roOwner.m_oMonitor.OnRead() : 0xFF;
    m_roOwner.Log(sc_iMonitorPage, 0, false, value);
    return value;
}

void SimDP501::CMonitorGate::OnStop()
{
    // The monitor gets a stop only for a transfer it accepted.
    if (m_bOpen)
        m_roOwner.m_oMonitor.OnStop();
    m_bOpen = false;
}
