/*
 * Supplies the hardware and consumer ends of a capture path for tests. The descriptor reader
 * decodes slots from the register file and maps their addresses back to buffer lines. The pump,
 * once given its board, slots and table, marks a bank's memory, stamps it and raises its
 * interrupt, which Dispatch has the manager handle. The channel is what the capture callbacks
 * reach: it moves buffers through free, filling, ready and loaned lists and logs each call. Pump
 * and channel each guard their state with their own plain mutex.
 */
#include "SimFpgaCaptureHarness.h"

#include <algorithm>
#include <cstring>

#include "SimKv5Interrupts.h"
#include "SimRegFile.h"
#include "XInterruptMgr.h"

// ---------------------------------------------------------------------------
// SimFpgaDescriptors
// ---------------------------------------------------------------------------

SimFpgaDescriptors::SimFpgaDescriptors(SimRegFile& regs, unsigned int port) : m_roRegs(regs), m_uiPort(port) {}

// Decodes the three words of a slot at the time of the call, keeping no copy. A slot number
// outside the table gives a default descriptor.
SSimFpgaDescriptor SimFpgaDescriptors::Read(unsigned int slot) const
{
    SSimFpgaDescriptor descriptor;
    if (slot >= sc_uiSlotCount)
        return descriptor;
    const uint32_t base = SlotOffset(m_uiPort, slot);
    const uint32_t address = m_roRegs.Peek(base);
    const uint32_t control = m_roRegs.Peek(base + 4);
    const uint32_t param = m_roRegs.Peek(base + 8);
    // The low 28 bits count 4 KiB pages and the top four give the location: 0x10000123 means
    // address 0x123000, location 1.
    descriptor.m_uiAddress = static_cast<uint64_t>(address & 0x0FFFFFFF) << 12;
    descriptor.m_uiLocation = address >> 28;
    descriptor.m_uiPitch = control & 0xFFFF;
    // Control 0x30140780 splits into pitch 1920, format 10 and mode 3; bit 16 is not decoded.
    descriptor.m_uiFormat = (control >> 17) & 0x7FF;
    descriptor.m_uiMode = control >> 28;
    descriptor.m_uiLines = param >> 16;
    // All three words must be zero. A slot with address 0 but a control or param value is in use.
    descriptor.m_bBlank = address == 0 && control == 0 && param == 0;
    return descriptor;
}

SSimBandRef SimFpgaDescriptors::Locate(uint64_t address, const std::vector<const XBuffer*>& buffers)
{
    SSimBandRef ref;
    for (size_t b = 0; b < buffers.size(); ++b)
    {
        const XBuffer* buffer = buffers[b];
        if (buffer == nullptr)
            continue;
        for (uint32_t p = 0; p < buffer->m_uiPlaneCount && p < XBuffer::sc_uiMaxPlanes; ++p)
        {
            const XPlane& plane = buffer->m_aoPlanes[p];
            const uint64_t pitch = plane.m_uiPitchInBytes;
            // Guards the arithmetic below: a zero pitch would divide by zero, and a lower address
            // would wrap the unsigned offset.
            if (pitch == 0 || address < plane.m_uiAddress)
                continue;
            const uint64_t offset = address - plane.m_uiAddress;
            // Refuses an address inside a line or past the plane's last line.
            if (offset % pitch != 0 || offset / pitch >= plane.m_uiHeight)
                continue;
            ref.m_iBuffer = static_cast<int>(b);
            ref.m_uiPlane = p;
            ref.m_uiFirstLine = static_cast<uint32_t>(offset / pitch);
            return ref;
        }
    }
    return ref;
}

SSimBandRef SimFpgaDescriptors::Identify(unsigned int slot, const std::vector<const XBuffer*>& buffers) const
{
    const SSimFpgaDescriptor descriptor = Read(slot);
    if (descriptor.m_bBlank)
        return SSimBandRef();
    SSimBandRef ref = Locate(descriptor.m_uiAddress, buffers);
    // Locate knows nothing but the address, so the line count is added from the descriptor, and
    // just when a buffer was found.
    if (ref.m_iBuffer >= 0)
        ref.m_uiLines = descriptor.m_uiLines;
    return ref;
}

// ---------------------------------------------------------------------------
// SimFpgaInterruptPump
// ---------------------------------------------------------------------------

SimFpgaInterruptPump::SimFpgaInterruptPump(SimKv5Interrupts& chip, XInterruptMgr& manager, SimRegFile& regs,
                                           unsigned int kv5Port)
    : m_roChip(chip), m_roManager(manager), m_roRegs(regs), m_uiPort(kv5Port)
{
}

// The pump keeps the bare pointer, so the memory must stay valid while Fill or PeekBoard may use
// it. Null switches the marking off.
void SimFpgaInterruptPump::SetBoard(uint8_t* board, uint64_t size)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_pucBoard = board;
    m_uiBoardSize = size;
}

void SimFpgaInterruptPump::SetBankSlots(unsigned int brgPort, unsigned int bank, const std::vector<unsigned int>& slots)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_oBankSlots[Source(brgPort, bank)] = slots;
}

// No size is passed, so the table must reach past 512 + 8 * source for each source in use, plus
// the stamp's 8 bytes. Null switches stamping off.
void SimFpgaInterruptPump::SetBridgeTable(uint8_t* table)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_pucTable = table;
}

// With first 1000 and step 40 the fills are stamped 1000, 1040, 1080.
void SimFpgaInterruptPump::SetTimeStamps(uint64_t first, uint64_t step)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_uiNextTime = first;
    m_uiTimeStep = step;
}

void SimFpgaInterruptPump::SetStampsTheStartedSlot(bool started)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bStampsStartedSlot = started;
}

void SimFpgaInterruptPump::OnFill(FillHook hook)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_oFillHook = std::move(hook);
}

void SimFpgaInterruptPump::Fill(unsigned int brgPort, unsigned int bank)
{
    FillHook hook;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Copied under the lock and called without it: the mutex is not recursive, so a hook that
        // calls one of the setters would otherwise block itself. Settings it changes apply to this
        // same fill.
        hook = m_oFillHook;
    }
    if (hook)
        hook(brgPort, bank);

    std::lock_guard<std::mutex> guard(m_oLock);
    const uint32_t source = Source(brgPort, bank);
    // The count rises with each fill, even if no board or slots are set, so the marker tells which
    // fill wrote it.
    const uint32_t marker = Marker(++m_uiFills);
    auto slots = m_oBankSlots.find(source);
    if (m_pucBoard != nullptr && slots != m_oBankSlots.end())
    {
        SimFpgaDescriptors descriptors(m_roRegs, m_uiPort);
        for (unsigned int slot : slots->second)
        {
            // Read afresh here, so the marker lands where the slot points now and not where it
            // pointed when the slots were set.
            const SSimFpgaDescriptor d = descriptors.Read(slot);
            if (d.m_bBlank || d.m_uiAddress + 4 > m_uiBoardSize)
                continue;
            std::memcpy(m_pucBoard + d.m_uiAddress, &marker, 4);
        }
    }
    // The clock advances with or without a table, which keeps GetLastTimeStamp usable when none is
    // set.
    m_uiLastTime = m_uiNextTime;
    m_uiNextTime += m_uiTimeStep;
    if (m_pucTable != nullptr)
    {
        // Flipping the lowest bit picks the other bank of the pair: source 2 stamps entry 3, at
        // byte 536.
        const uint32_t entry = m_bStampsStartedSlot ? (source ^ 1u) : source;
        uint8_t* at = m_pucTable + 512 + 8 * entry;
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<uint8_t>(m_uiLastTime >> (8 * i));
    }
}

bool SimFpgaInterruptPump::Raise(unsigned int brgPort, unsigned int bank)
{
    uint32_t group = 0;
    uint32_t bit = 0;
    // Asked first so that a source the chip doesn't know uses up neither a fill nor a time stamp.
    if (!SimKv5Interrupts::Locate(Type(m_uiPort), Source(brgPort, bank), group, bit))
        return false;
    // Marker and stamp must be in memory before the interrupt is raised, as its handler may read
    // them at once.
    Fill(brgPort, bank);
    return m_roChip.Raise(Type(m_uiPort), Source(brgPort, bank));
}

int SimFpgaInterruptPump::Dispatch()
{
    return m_roManager.OnInterrupt();
}

// Raises and handles in the calling thread. True means the interrupt was raised; what Dispatch
// returned is dropped.
bool SimFpgaInterruptPump::Fire(unsigned int brgPort, unsigned int bank)
{
    if (!Raise(brgPort, bank))
        return false;
    Dispatch();
    return true;
}

uint32_t SimFpgaInterruptPump::GetFills() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_uiFills;
}

uint64_t SimFpgaInterruptPump::GetLastTimeStamp() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_uiLastTime;
}

// Gives 0 without a board or past its end, which can't be told from a stored zero.
uint32_t SimFpgaInterruptPump::PeekBoard(uint64_t address) const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    uint32_t value = 0;
    if (m_pucBoard != nullptr && address + 4 <= m_uiBoardSize)
        std::memcpy(&value, m_pucBoard + address, 4);
    return value;
}

// ---------------------------------------------------------------------------
// SimCaptureChannel
// ---------------------------------------------------------------------------

SimCaptureChannel::SimCaptureChannel(const std::vector<const XBuffer*>& buffers) : m_apoFree(buffers) {}

// Plain-function entry for a callback: the untyped pointer must be that of a SimCaptureChannel.
// Null gives no buffer.
const XBuffer* SimCaptureChannel::CaptureHandler(void* channel, uint64_t fieldCounter, uint64_t timeStamp, int top)
{
    if (channel == nullptr)
        return nullptr;
    return static_cast<SimCaptureChannel*>(channel)->Capture(fieldCounter, timeStamp, top);
}

void SimCaptureChannel::RefusedHandler(void* channel, const XBuffer* refused)
{
    if (channel != nullptr)
        static_cast<SimCaptureChannel*>(channel)->Refused(refused);
}

// The longest-filling buffer becomes ready and another takes its place at the end of the queue.
// With A and B filling and C free, the call readies A, returns C and leaves B, C filling.
const XBuffer* SimCaptureChannel::Capture(uint64_t fieldCounter, uint64_t timeStamp, int top)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    SCall call = {fieldCounter, timeStamp, top, nullptr, nullptr};
    // While stopped the call is logged but no buffer moves, so those filling stay where they are.
    if (!m_bCapturing)
    {
        m_aoCalls.push_back(call);
        return nullptr;
    }
    if (!m_apoFilling.empty())
    {
        call.m_poReadied = m_apoFilling.front();
        m_apoFilling.erase(m_apoFilling.begin());
        m_aoReady.push_back({call.m_poReadied, fieldCounter, timeStamp, top});
    }
    const XBuffer* next = nullptr;
    if (!m_apoFree.empty())
    {
        next = m_apoFree.front();
        m_apoFree.erase(m_apoFree.begin());
    }
    else if (!m_aoReady.empty())
    {
        // With nothing free the oldest ready buffer is taken back unseen and counted as a skip. It
        // can be the very one made ready above.
        next = m_aoReady.front().m_poBuffer;
        m_aoReady.erase(m_aoReady.begin());
        ++m_iSkips;
    }
    if (next != nullptr)
        m_apoFilling.push_back(next);
    call.m_poReturned = next;
    m_aoCalls.push_back(call);
    return next;
}

// Takes back the last Capture. After the example there, refusing C puts C at the front of the free
// list and A into its place, so B, A are filling and A is no longer ready.
void SimCaptureChannel::Refused(const XBuffer* refused)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    ++m_iRefusals;
    auto at = std::find(m_apoFilling.begin(), m_apoFilling.end(), refused);
    if (at == m_apoFilling.end())
        return;
    // The place is noted before the erase so the readied buffer can take over the same turn in the
    // bank order.
    const size_t position = static_cast<size_t>(at - m_apoFilling.begin());
    m_apoFilling.erase(at);
    m_apoFree.insert(m_apoFree.begin(), refused);
    // The bank still fills what the last call made ready.
    const XBuffer* readied = m_aoCalls.empty() ? nullptr : m_aoCalls.back().m_poReadied;
    if (readied == nullptr)
        return;
    auto ready = std::find_if(m_aoReady.begin(), m_aoReady.end(),
                              [readied](const SReady& r) { return r.m_poBuffer == readied; });
    if (ready != m_aoReady.end())
        m_aoReady.erase(ready);
    m_apoFilling.insert(m_apoFilling.begin() + static_cast<std::ptrdiff_t>(position), readied);
}

void SimCaptureChannel::SetCapturing(bool capturing)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bCapturing = capturing;
}

// Queues a buffer for filling without a Capture call, so nothing is logged or made ready, and the
// capturing flag is not consulted.
const XBuffer* SimCaptureChannel::TakeForEngine()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_apoFree.empty())
        return nullptr;
    const XBuffer* buffer = m_apoFree.front();
    m_apoFree.erase(m_apoFree.begin());
    m_apoFilling.push_back(buffer);
    return buffer;
}

// Hands out the oldest ready buffer. While on loan it is out of Capture's reach, so its content
// can be looked at until GiveBack.
const XBuffer* SimCaptureChannel::Loan()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_aoReady.empty())
        return nullptr;
    const XBuffer* buffer = m_aoReady.front().m_poBuffer;
    m_aoReady.erase(m_aoReady.begin());
    m_apoLoaned.push_back(buffer);
    return buffer;
}

void SimCaptureChannel::GiveBack(const XBuffer* buffer)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto at = std::find(m_apoLoaned.begin(), m_apoLoaned.end(), buffer);
    // A buffer that is not on loan, or is given back twice, is ignored and can't enter the free
    // list a second time.
    if (at == m_apoLoaned.end())
        return;
    m_apoLoaned.erase(at);
    m_apoFree.push_back(buffer);
}

// This getter and those for the other lists return copies made under the lock, so later moves
// don't disturb the caller.
std::vector<const XBuffer*> SimCaptureChannel::GetFree() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_apoFree;
}

std::vector<const XBuffer*> SimCaptureChannel::GetFilling() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_apoFilling;
}

std::vector<SimCaptureChannel::SReady> SimCaptureChannel::GetReady() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_aoReady;
}

std::vector<const XBuffer*> SimCaptureChannel::GetLoaned() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_apoLoaned;
}

std::vector<SimCaptureChannel::SCall> SimCaptureChannel::GetCalls() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_aoCalls;
}

int SimCaptureChannel::GetSkips() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_iSkips;
}

// Also counts refusals of buffers that were not filling.
int SimCaptureChannel::GetRefusals() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_iRefusals;
}
