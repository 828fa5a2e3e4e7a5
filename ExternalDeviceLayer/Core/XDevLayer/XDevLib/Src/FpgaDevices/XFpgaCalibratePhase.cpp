/*
 * Finds the write phase and the read taps at which the FPGA ports pass their memory test, and has
 * the midpoints stored in flash. CalculateFpgaPhase drives it all: it creates one test buffer per
 * port, resolves the devices, sets up ports and bridges, then sweeps the phase for the ports
 * together and the taps port by port. The smaller functions program registers through XRegAccess
 * or judge one attempt. The order matters: the read sweep runs with the chosen write phase and
 * reads what the write sweep left in memory. Flash is touched only after both sweeps succeeded and
 * the buffers are gone.
 */
#include "XFpgaCalibratePhase.h"

#include <cstring>

#include "CMArray.h"
#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XContext.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevFpgaClient.h"
#include "XDevFpgaIoMngt.h"
#include "XFpgaFlashLumettaUHDInfo.h"
#include "XFpgaPort.h"
#include "XHwAccess.h"

constexpr uint32_t SFpgaCalibPattern::sc_auiWords[4];

namespace
{

constexpr unsigned int sc_uiWritePhaseCount = 112;
// With the step of 4 the sweep tries 0, 4, 8 and so on up to and including 508, which makes 128
// taps per port.
constexpr unsigned int sc_uiLastTap = 508;
constexpr unsigned int sc_uiTapStep = 4;
// A passing tap further than this above the last one starts a new run.
constexpr unsigned int sc_uiTapGap = 100;
constexpr unsigned short sc_usLinearLineBytes = 0x8000;

// The 16 MB test buffer is a one-plane video buffer: the buffer manager's
// linear slots are far smaller. 4096 x 1024 pixels of four bytes.
constexpr uint32_t sc_uiBufferWidth = 4096;
constexpr uint32_t sc_uiBufferHeight = 1024;
constexpr tagLPixelFormat sc_eBufferFormat = static_cast<tagLPixelFormat>(54);

typedef CMArray<unsigned int, unsigned int const&> CValueArray;

// What the calibration drives on one port.
struct SPort
{
    XBuffer* m_poBuffer;
    XFpgaPort* m_poFpgaPort;
    XDevFpgaBrg* m_poBridge;
    XDevFpgaBrgPort* m_poBridgePort;
    XDevFpgaIoMngt* m_poIoMngt;
};

LStatus Write(XRegAccess& regs, unsigned int offset, uint32_t value)
{
    return regs.Write(offset, static_cast<unsigned int>(value));
}

// Writes value to the register of each port (at stride); the first failure.
LStatus WriteEveryPort(XRegAccess& regs, unsigned int first, unsigned int stride, uint32_t value)
{
    LStatus status = LStatus_OK;
    // Covers sc_uiPortCount ports, not just those the board reports. After a failed write the
    // remaining ports keep their old value.
    for (unsigned int n = 0; n < SFpgaCalibRegs::sc_uiPortCount; ++n)
    {
        status = Write(regs, first + stride * n, value);
        if (status < 0)
            return status;
    }
    return status;
}

// The middle of a list of passing values, with its ends.
unsigned int Middle(const CValueArray& values, unsigned int& min, unsigned int& max)
{
    // The list must not be empty. The sweeps append in rising order, so the first and last entries
    // are the minimum and maximum.
    min = values[0];
    max = values[values.GetCount() - 1];
    // Only the ends count, and the half is rounded down: 30 to 71 gives 30 + 41 / 2 = 50.
    return min + (max - min) / 2;
}

// The buffer holds the test pattern, seen through a CPU mapping.
bool HoldsPattern(XBufferMgr& manager, XBuffer& buffer)
{
    unsigned char* cpu = nullptr;
    if (manager.BeginAccess(&buffer, 1, &cpu) < 0 || cpu == nullptr)
        return false;
    bool same = true;
    const unsigned char* record = cpu + SFpgaCalibPattern::sc_uiOffset;
    // A mismatch ends the loop instead of returning, so that EndAccess below still closes the
    // mapping.
    for (unsigned int i = 0; i < SFpgaCalibPattern::sc_uiRecords && same; ++i)
        same = std::memcmp(record + i * sizeof(SFpgaCalibPattern::sc_auiWords), SFpgaCalibPattern::sc_auiWords,
                           sizeof(SFpgaCalibPattern::sc_auiWords)) == 0;
    manager.EndAccess(&buffer);
    return same;
}

// Works on a partly filled array: slots that are still null are skipped, which is why the caller
// zeroes the array before creating buffers. Cleared pointers make a second call harmless.
void DestroyBuffers(XBufferMgr& manager, SPort* ports, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
    {
        if (ports[i].m_poBuffer != nullptr)
            manager.Destroy(ports[i].m_poBuffer);
        ports[i].m_poBuffer = nullptr;
    }
}

} // namespace

// Each port's sc_uiGenCtl register is written twice. The first value lacks bit 0x40, and the last
// write adds it once the registers in between are set, so that write has to stay at the end. Its
// status is the one returned.
LStatus InitKv5FpgaPort(XHwAccess& hwAccess)
{
    if (!VLN_ASSERT(hwAccess.m_poRegAccess != nullptr))
        return LStatus_FAIL;
    XRegAccess& regs = *hwAccess.m_poRegAccess;
    LStatus status = WriteEveryPort(regs, SFpgaCalibRegs::sc_uiGenCtl, SFpgaCalibRegs::sc_uiPortStride, 0x00240001);
    if (status < 0)
        return status;
    status = WriteEveryPort(regs, SFpgaCalibRegs::sc_uiVinCtl2, SFpgaCalibRegs::sc_uiVinStride, 0x2800);
    if (status < 0)
        return status;
    // The pads are set up as far as they go; the ports' enable decides.
    Write(regs, SFpgaCalibRegs::sc_uiDeminCtl, 0xC0C0C0C0);
    Write(regs, SFpgaCalibRegs::sc_uiZqncr0, 0x53C79830);
    Write(regs, SFpgaCalibRegs::sc_uiDvoPinCtl1, 0);
    Write(regs, SFpgaCalibRegs::sc_uiDvoPinCtl2, 0xF0);
    return WriteEveryPort(regs, SFpgaCalibRegs::sc_uiGenCtl, SFpgaCalibRegs::sc_uiPortStride, 0x00240041);
}

// Points one port at the memory it is to use. The control and parameter registers are written
// before the address, and the first failing write ends the sequence.
LStatus InitSrfAddress(XHwAccess& hwAccess, unsigned char port, uint64_t address)
{
    if (!VLN_ASSERT(port < SFpgaCalibRegs::sc_uiPortCount))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(hwAccess.m_poRegAccess != nullptr))
        return LStatus_FAIL;
    XRegAccess& regs = *hwAccess.m_poRegAccess;
    const unsigned int at = SFpgaCalibRegs::sc_uiPortStride * port;
    LStatus status = Write(regs, SFpgaCalibRegs::sc_uiSrf0Ctl + at, 0x30140000);
    if (status < 0)
        return status;
    status = Write(regs, SFpgaCalibRegs::sc_uiSrf0Param + at, 0);
    if (status < 0)
        return status;
    // The register takes the address in 4 KB units: 0x12345000 becomes 0x12345, and with the bit
    // on top 0x20012345. The low 12 bits are dropped, so the buffer must start on a 4 KB boundary,
    // and bits from 40 up do not fit.
    return Write(regs, SFpgaCalibRegs::sc_uiSrf0Addr + at,
                 static_cast<uint32_t>((address >> 12) & 0x0FFFFFFF) | 0x20000000);
}

// Writes the clear registers, which lie 4 bytes apart, then takes sc_uiDeminCtl through two values
// in a fixed order. Both sweeps call it before each calibration command, so that an attempt does
// not start from the state of the previous one.
LStatus ResetDeminClt(XHwAccess& hwAccess)
{
    if (!VLN_ASSERT(hwAccess.m_poRegAccess != nullptr))
        return LStatus_FAIL;
    XRegAccess& regs = *hwAccess.m_poRegAccess;
    LStatus status = WriteEveryPort(regs, SFpgaCalibRegs::sc_uiDeminIClear, 4, 0x3FFFF);
    if (status < 0)
        return status;
    unsigned int value = 0;
    status = Write(regs, SFpgaCalibRegs::sc_uiDeminCtl, 0xD0D0D0D0);
    if (status < 0)
        return status;
    // The value read back is not used. The read only has to succeed, and it stands between the two
    // writes to the same register.
    status = regs.Read(SFpgaCalibRegs::sc_uiDeminCtl, value);
    if (status < 0)
        return status;
    status = Write(regs, SFpgaCalibRegs::sc_uiDeminCtl, 0xE0E0E0E0);
    if (status < 0)
        return status;
    for (int i = 0; i < 2; ++i)
    {
        status = regs.Read(SFpgaCalibRegs::sc_uiDeminCtl, value);
        if (status < 0)
            return status;
    }
    return LStatus_OK;
}

// Only an exact match with the idle value is a pass. A failed register read comes back as its own
// status, and the sweeps, which compare with LStatus_OK, count it as a failed attempt too.
LStatus GetKV5FpgaStatus(XHwAccess& hwAccess, unsigned int port)
{
    if (!VLN_ASSERT(port < SFpgaCalibRegs::sc_uiPortCount))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(hwAccess.m_poRegAccess != nullptr))
        return LStatus_FAIL;
    unsigned int value = 0;
    const LStatus status =
        hwAccess.m_poRegAccess->Read(SFpgaCalibRegs::sc_uiStatus + SFpgaCalibRegs::sc_uiPortStride * port, value);
    if (status < 0)
        return status;
    return value == SFpgaCalibRegs::sc_uiStatusIdle ? LStatus_OK : LStatus_FAIL;
}

// Outputs are set as soon as their value is found, so they may have changed even when the call
// fails. A tap of a port the board does not have keeps the caller's value and is still handed on
// to the flash record, so the caller must initialise it.
LStatus CalculateFpgaPhase(XContext* context, unsigned char& writePhase, uint16_t& readTap0, uint16_t& readTap1,
                           uint16_t& readTap2, uint16_t& readTap3)
{
    if (!VLN_ASSERT(context != nullptr && context->m_poBoard != nullptr && context->m_poBufferMgr != nullptr))
        return LStatus_FAIL;
    OsServices::WriteMsg("Start calibrate Fpga\n");
    XBufferMgr& manager = *context->m_poBufferMgr;
    const unsigned int count = context->GetFpgaPortCount();
    // The count is also the bound for the fixed arrays below, so a larger one must not get past
    // this point.
    if (count == 0 || !VLN_ASSERT(count <= SFpgaCalibRegs::sc_uiPortCount))
        return LStatus_FAIL;

    SPort ports[SFpgaCalibRegs::sc_uiPortCount] = {};
    for (unsigned int i = 0; i < count; ++i)
    {
        ports[i].m_poBuffer = manager.CreateAsVideo(sc_uiBufferWidth, sc_uiBufferHeight, sc_eBufferFormat, nullptr);
        if (!VLN_ASSERT(ports[i].m_poBuffer != nullptr))
        {
            DestroyBuffers(manager, ports, count);
            return LStatus_FAIL;
        }
    }

    XDevFpga* fpga = static_cast<XDevFpga*>(context->GetXDevice(XDev::eTypeFpga, 0));
    XDevFpgaClient* client = fpga != nullptr ? fpga->GetFpgaClient() : nullptr;
    bool complete = client != nullptr && context->m_poHwAccess != nullptr;
    // All devices are looked up before the first one is used, so giving up here has only the
    // buffers to undo. The loop stops at the first port with a missing device.
    for (unsigned int i = 0; i < count && complete; ++i)
    {
        SPort& port = ports[i];
        port.m_poFpgaPort = context->GetFpgaPort(i);
        port.m_poBridge = static_cast<XDevFpgaBrg*>(context->GetXDevice(XDev::eTypeFpgaBrg, i));
        port.m_poBridgePort = static_cast<XDevFpgaBrgPort*>(context->GetXDevice(XDev::eTypeFpgaBrgPort, i));
        port.m_poIoMngt = static_cast<XDevFpgaIoMngt*>(context->GetXDevice(XDev::eTypeFpgaIoMngt, i));
        complete = port.m_poFpgaPort != nullptr && port.m_poBridge != nullptr && port.m_poBridgePort != nullptr &&
                   port.m_poIoMngt != nullptr;
    }
    if (!VLN_ASSERT(complete))
    {
        DestroyBuffers(manager, ports, count);
        return LStatus_FAIL;
    }
    XHwAccess& hw = *context->m_poHwAccess;

    // The bridges are all reset before the first port is configured.
    for (unsigned int i = 0; i < count; ++i)
        ports[i].m_poBridge->Reset(0);
    // Every stream of a port goes through memory-buffer id 0.
    const unsigned char streamIds[XBuffer::sc_uiMaxPlanes] = {};
    for (unsigned int i = 0; i < count; ++i)
    {
        SPort& port = ports[i];
        port.m_poFpgaPort->Configure();
        port.m_poIoMngt->Enable();
        // For the write sweep each port gets its own buffer, so the ports can run at the same time
        // and be checked separately.
        InitSrfAddress(hw, static_cast<unsigned char>(i), port.m_poBuffer->m_aoPlanes[0].m_uiAddress);
        port.m_poBridgePort->InitLinearStreams(*port.m_poBuffer, streamIds, sc_usLinearLineBytes);
        port.m_poBridge->Enable();
    }
    InitKv5FpgaPort(hw);

    // Write phase: the FPGA writes the pattern into every port's buffer.
    CValueArray writePhases;
    // A sweep whose list could not grow would calibrate on part of it: then
    // nothing goes to flash.
    bool refused = false;
    for (unsigned int phase = 0; phase < sc_uiWritePhaseCount; ++phase)
    {
        ResetDeminClt(hw);
        // The phase is set through a single client for the whole FPGA, so one value has to suit
        // all the ports in use. That is why the ports are started together and a phase passes only
        // if none of them fails.
        client->WritePhase(static_cast<unsigned char>(phase));
        for (unsigned int i = 0; i < count; ++i)
        {
            ports[i].m_poFpgaPort->Enable(0);
            ports[i].m_poBridge->SendIoCalibCmd(1);
        }
        bool pass = true;
        // The port states are checked first. The buffers are mapped and compared only when each
        // port has reported idle.
        for (unsigned int i = 0; i < count && pass; ++i)
            pass = GetKV5FpgaStatus(hw, i) == LStatus_OK;
        for (unsigned int i = 0; i < count && pass; ++i)
            pass = HoldsPattern(manager, *ports[i].m_poBuffer);
        if (pass && !CMArray_TryAdd(writePhases, phase))
            refused = true;
        // Runs after a failed phase as well, because the next round enables the ports again.
        for (unsigned int i = 0; i < count; ++i)
            ports[i].m_poFpgaPort->Disable();
    }
    // The sweep leaves the client at its last phase, 111, so the midpoint has to be written back
    // before the read sweep relies on it. With no passing phase the read sweep still runs, and the
    // call fails further down.
    if (writePhases.GetCount() > 0)
    {
        unsigned int min = 0;
        unsigned int max = 0;
        const unsigned int value = Middle(writePhases, min, max);
        client->WritePhase(static_cast<unsigned char>(value));
        writePhase = static_cast<unsigned char>(value);
        OsServices::WriteMsg("End write calibrate Fpga: Min:%d Max:%d Value:%d\n", static_cast<int>(min),
                             static_cast<int>(max), static_cast<int>(value));
    }

    // Read taps: the FPGA reads the pattern from port 0's buffer.
    OsServices::WriteMsg("Start Read calibrate Fpga\n");
    // Each port has its own list because its tap is set through its own IO management device, so
    // the ports may end up with different taps.
    CValueArray readTaps[SFpgaCalibRegs::sc_uiPortCount];
    for (unsigned int k = 0; k < count; ++k)
    {
        SPort& port = ports[k];
        // The port is moved from its own buffer to that of port 0, so that the ports read the same
        // data.
        InitSrfAddress(hw, static_cast<unsigned char>(k), ports[0].m_poBuffer->m_aoPlanes[0].m_uiAddress);
        port.m_poFpgaPort->Configure();
        CValueArray& taps = readTaps[k];
        for (unsigned int tap = 0; tap <= sc_uiLastTap; tap += sc_uiTapStep)
        {
            // Each tap is a full cycle: bridge and port are enabled, the state is cleared, the tap
            // is set, and only then is the read command sent. Both are disabled again below
            // whether or not the tap passed.
            port.m_poBridge->Enable();
            port.m_poFpgaPort->Enable(0);
            ResetDeminClt(hw);
            port.m_poIoMngt->WriteTapVal(tap);
            port.m_poBridge->SendIoCalibCmd(0);
            // Two signs are needed for a pass: the port is idle again and the bridge reports its
            // read command as good.
            if (GetKV5FpgaStatus(hw, k) == LStatus_OK && port.m_poBridge->GetIoCalibReadCmdStatus() == LStatus_OK)
            {
                // Only the last run of passing taps counts.
                if (taps.GetCount() > 0 && tap > taps[taps.GetCount() - 1] + sc_uiTapGap)
                    taps.RemoveAll();
                // With 40 as the last entry, a pass at 140 is appended to the run, while a pass at
                // 144 has emptied the list first and becomes its new minimum.
                if (!CMArray_TryAdd(taps, tap))
                    refused = true;
            }
            port.m_poFpgaPort->Disable();
            port.m_poBridge->Disable(0);
        }
    }

    // Every port must have found its tap, and the write sweep its phase,
    // before anything goes to flash.
    bool missing = writePhases.GetCount() == 0 || !VLN_ASSERT(!refused);
    LStatus tapStatus = LStatus_OK;
    // Maps the port index to its output. Since count may reach sc_uiPortCount, that constant must
    // not exceed the number of entries here.
    uint16_t* results[] = {&readTap0, &readTap1, &readTap2, &readTap3};
    for (unsigned int k = 0; k < count; ++k)
    {
        // A port without a passing tap marks the whole calibration as failed, but the others are
        // still set and logged.
        if (readTaps[k].GetCount() == 0)
        {
            missing = true;
            continue;
        }
        unsigned int min = 0;
        unsigned int max = 0;
        const unsigned int value = Middle(readTaps[k], min, max);
        // The sweep left the port at its last tap, 508, so the chosen one has to be written again.
        // Of several failing writes the first status is kept.
        const LStatus status = ports[k].m_poIoMngt->WriteTapVal(value);
        if (status < 0 && tapStatus == LStatus_OK)
            tapStatus = status;
        *results[k] = static_cast<uint16_t>(value);
        OsServices::WriteMsg("End calibrate Fpga port %d Read : Min:%d Max:%d Value:%d\n", static_cast<int>(k),
                             static_cast<int>(min), static_cast<int>(max), static_cast<int>(value));
    }
    // A missing result outranks a failed tap write, whose own status is returned only when each
    // sweep found a value.
    const LStatus result = missing ? LStatus_FAIL : tapStatus;

    // Success and failure both pass through here, so the ports are shut down and the buffers freed
    // before the result is looked at.
    for (unsigned int i = 0; i < count; ++i)
    {
        ports[i].m_poIoMngt->Disable();
        ports[i].m_poBridge->Disable(0);
    }
    DestroyBuffers(manager, ports, count);

    if (result != LStatus_OK)
        return result;
    // The flash status becomes the final result: found values that could not be stored count as a
    // failure.
    return WriteFlashLumettaUHDInfo(context, writePhase, readTap0, readTap1, readTap2, readTap3);
}
