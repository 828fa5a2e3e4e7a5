// The board's custom calls: one entry point for the service operations that
// have no function of their own. A table gives each code's input and output
// block sizes, checked with the blocks' presence before anything is done; the
// flash and DPCD transfers also check the caller's buffer and bounds (in 64
// bits) before any allocation or copy.
#include <cstring>
#include <memory>
#include <new>

#include "CMString.h"
#include "LBaseBoardPmbus.h"
#include "LBoard.h"
#include "LBoardBus.h"
#include "LDevices.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XDevCrtc.h"
#include "XDevDecoder.h"
#include "XDevEeprom.h"
#include "XDevEncoder.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaClient.h"
#include "XDevGenlockKv5.h"
#include "XDevHmc.h"
#include "XDevPixClock.h"
#include "XDevPmcMicroController.h"
#include "XDevReferenceCnt.h"
#include "XDevTachometer.h"
#include "XFpgaCalibratePhase.h"
#include "XFpgaPortKv5.h"
#include "XIPwrLedCtrl.h"
#include "XIResetCtrl.h"
#include "XTracesMgr.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

namespace
{
// The codes, each named after its operation.
enum ECustomCall : uint32_t
{
    // Callers pass these numbers as they are, so a value must not change. A new code needs a row
    // in sc_aoSizes, or CheckSizes refuses it, and a place in BindingOf if it must not be held to
    // the default device check.
    eCallBoardTemperature = 0,
    eCallFpgaTemperature = 1,
    eCallFlashRead = 2,
    eCallFanSpeed = 3,
    eCallFlashWrite = 4,
    eCallFlashErase = 5,
    eCallStatusText = 6,
    eCallDumpVideoInLog = 7,
    eCallGetTickPerIrq = 8,
    eCallGetCaptureSkipBufferCnt = 9,
    eCallStartGenlock = 10,
    eCallHmcReloadConfig = 11,
    eCallHmcPause = 12,
    eCallGetFineAdjustValues = 13,
    eCallFineAdjust = 14,
    eCallSendSoftVidReset = 15,
    eCallBaseFpgaStatus = 16,
    eCallSetPowerLedState = 17,
    eCallGetDipSwitchBoardId = 18,
    eCallResetOnLan = 19,
    eCallGetMsgLevel = 20,
    eCallSetMsgLevel = 21,
    eCallReadDpcd = 22,
    eCallGetDpcdDeviceSpecificInfo = 23,
    eCallCalculateFpgaPhase = 24,
    eCallGetWakeOnLanState = 25,
    eCallSetWakeOnLanState = 26,
    eCallGetPowerDownButtonEnableState = 27,
    eCallSetPowerDownButtonEnableState = 28,
    eCallGetAutoRestartBehaviorState = 29,
    eCallSetAutoRestartBehaviorState = 30,
    eCallGetBootState = 31,
    eCallSetBootState1 = 32,
    eCallSetBootState2 = 33,
    eCallSetBootState0 = 34,
    eCallClearBootState = 35,
    eCallRequestShutdown = 36,
    eCallGetLastShutdownResetCause = 37,
    eCallEcho = 4096,
};

// An input of any size and pointer, not read.
const uint32_t sc_uiIgnored = 0xFFFFFFFF;

// One row for each code. The sizes are exact byte counts, not minimums.
struct SCallSizes
{
    uint32_t m_uiCode;
    uint32_t m_uiInput; // 0: none; sc_uiIgnored: not read
    uint32_t m_uiOutput;
};

// The handlers read and write their blocks without checking lengths, so a row must cover what its
// handler touches. For example, 68 is a u32 plus a 64-byte name, 8192 is two text halves of 4096,
// and 24 is four words with a pointer at byte 16. Flash and DPCD reads have no output block
// because their data goes through a pointer inside the input block.
const SCallSizes sc_aoSizes[] = {
    {eCallBoardTemperature, sc_uiIgnored, 4},
    {eCallFpgaTemperature, 4, 68},
    {eCallFlashRead, 24, 0},
    {eCallFanSpeed, 4, 68},
    {eCallFlashWrite, 24, 0},
    {eCallFlashErase, 16, 0},
    {eCallStatusText, 0, 8192},
    {eCallDumpVideoInLog, 4, 0},
    {eCallGetTickPerIrq, 4, 4},
    {eCallGetCaptureSkipBufferCnt, 4, 8},
    {eCallStartGenlock, 0, 0},
    {eCallHmcReloadConfig, 4, 0},
    {eCallHmcPause, 8, 0},
    {eCallGetFineAdjustValues, 4, 12},
    {eCallFineAdjust, 8, 0},
    {eCallSendSoftVidReset, 4, 0},
    {eCallBaseFpgaStatus, 0, 8},
    {eCallSetPowerLedState, 12, 0},
    {eCallGetDipSwitchBoardId, 4, 1},
    {eCallResetOnLan, 4, 0},
    {eCallGetMsgLevel, 0, 12},
    {eCallSetMsgLevel, 12, 0},
    {eCallReadDpcd, sizeof(tagLBoard_CustomCall_ReadDpcdIn), 0},
    {eCallGetDpcdDeviceSpecificInfo, 4, sizeof(tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut)},
    {eCallCalculateFpgaPhase, 4, 10},
    {eCallGetWakeOnLanState, 0, 4},
    {eCallSetWakeOnLanState, 4, 0},
    {eCallGetPowerDownButtonEnableState, 0, 4},
    {eCallSetPowerDownButtonEnableState, 4, 0},
    {eCallGetAutoRestartBehaviorState, 0, 4},
    {eCallSetAutoRestartBehaviorState, 4, 0},
    {eCallGetBootState, 0, 4},
    {eCallSetBootState1, 0, 0},
    {eCallSetBootState2, 0, 0},
    {eCallSetBootState0, 0, 0},
    {eCallClearBootState, 0, 0},
    {eCallRequestShutdown, 0, 0},
    {eCallGetLastShutdownResetCause, 0, 4},
    {eCallEcho, 4, 4},
};

// The blocks of the call; sizes checked.
struct SBlocks
{
    // Either pointer may be null when the table gives that block a size of 0, and the input may
    // also be null for an ignored one. A handler must not touch such a block.
    const uint8_t* m_pucIn;
    uint8_t* m_pucOut;

    // Reads the n-th 32-bit word, so n = 2 covers bytes 8 to 11. The copy through memcpy works for
    // a block at any alignment. There is no bounds check; the table's size must cover the word.
    uint32_t InU32(unsigned int n) const
    {
        uint32_t value = 0;
        std::memcpy(&value, m_pucIn + 4 * n, sizeof(value));
        return value;
    }
    // The counterpart of InU32, with the same word index and the same reliance on the table.
    void OutU32(unsigned int n, uint32_t value) const { std::memcpy(m_pucOut + 4 * n, &value, sizeof(value)); }
};

// Finds the code's row and compares both blocks with it. Nothing is read from the blocks here,
// only their sizes and whether they are present.
bool CheckSizes(uint32_t code, const void* input, uint32_t inputSize, const void* output, uint32_t outputSize)
{
    for (const SCallSizes& row : sc_aoSizes)
    {
        if (row.m_uiCode != code)
            continue;
        // With an expected size of 0 the pointer may be anything, but the size given must still be
        // 0. An ignored input skips both tests.
        if (row.m_uiInput != sc_uiIgnored && (inputSize != row.m_uiInput || (row.m_uiInput != 0 && input == nullptr)))
            return false;
        // The first row with the code decides the result, so a second row for the same code would
        // have no effect.
        return outputSize == row.m_uiOutput && (row.m_uiOutput == 0 || output != nullptr);
    }
    // A code without a row is refused here and never reaches Dispatch.
    return false;
}

// Includes the terminating zero, so a name keeps at most 63 characters.
const unsigned int sc_uiValueNameSize = 64;
const char sc_szInvalid[] = "Invalid";

// The value-and-name block: a u32, then a zero-terminated name of 64 bytes.
void SetName(uint8_t* block, const char* name)
{
    // The name starts after the leading u32, which this function leaves alone.
    char* destination = reinterpret_cast<char*>(block + 4);
    const size_t length = std::strlen(name);
    // A 70-character name is cut to its first 63, with the zero at position 63. A short name
    // leaves the bytes after its zero as they were.
    const size_t copied = length < sc_uiValueNameSize - 1 ? length : sc_uiValueNameSize - 1;
    std::memcpy(destination, name, copied);
    destination[copied] = '\0';
}

// The cast is unchecked, so the type constant must belong to T. A null from GetXDevice stays null,
// and the loops in StatusText rely on that to end at the first ordinal without a device.
template <class T> T* Device(XContext& context, XDev::EType type, unsigned int ordinal = 0)
{
    return static_cast<T*>(context.GetXDevice(type, ordinal));
}

// ---------------------------------------------------------------------------
// Temperatures
// ---------------------------------------------------------------------------

const uint32_t sc_uiPmbusFrequencyHz = 100000;
const uint32_t sc_uiSensorAddress = 0x90;
const uint32_t sc_uiBaseFpgaStatusRegister = 2;

// Sixteenths of a degree Celsius to hundredths of a kelvin.
uint32_t ToCentiKelvin(int64_t sixteenths)
{
    // One sixteenth of a degree is 6.25 hundredths, hence 625 / 100, and 27315 is 0 degrees
    // Celsius in hundredths of a kelvin. A reading of 400 (25 degrees) gives 2500 + 27315 = 29815,
    // and -8 (half a degree below zero) gives 27265. Multiplying before dividing keeps the
    // fraction until the end.
    return static_cast<uint32_t>(sixteenths * 625 / 100 + 27315);
}

// The sensor's two bytes: 13 bits when bit 0 of the second is set, else 12,
// two's complement in sixteenths of a degree.
int32_t SensorTemperature(uint8_t b0, uint8_t b1)
{
    // The sensor marks its longer format in the reading itself, so the width is chosen anew for
    // each reading.
    if ((b1 & 1) != 0)
    {
        // Eight bits come from the first byte and five from the second. The bytes 0x4B and 0x01
        // give 75 * 32 = 2400 sixteenths, which is 150 degrees.
        const int32_t raw = (b0 << 5) + (b1 >> 3);
        // The top bit of the first byte is the sign, and subtracting 2 to the power of the width
        // turns the unsigned value into the negative one.
        return (b0 & 0x80) != 0 ? raw - (1 << 13) : raw;
    }
    // Eight bits and four. The bytes 0x19 and 0x00 give 400, or 25 degrees; 0xE7 and 0x00 give
    // 3696 - 4096 = -400, or 25 degrees below zero.
    const int32_t raw = (b0 << 4) + (b1 >> 4);
    return (b0 & 0x80) != 0 ? raw - (1 << 12) : raw;
}

// Asks the management controller first and reads the board's own sensor over I2C only when that
// fails. The controller must exist in both cases, because the second path adds its temperature
// offset.
LStatus BoardTemperature(LDEVICE_OBJECT* device, const SBlocks& blocks)
{
    if (device == nullptr)
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_INVALID_PARAM;
    XDevHmc* hmc = Device<XDevHmc>(*context, XDev::eTypeHmc);
    if (!VLN_ASSERT(hmc != nullptr))
        return LStatus_INVALID_PARAM;
    uint32_t raw = 0;
    uint32_t unused1 = 0;
    uint32_t unused2 = 0;
    const LStatus managed = hmc->GetTemperatureLog(raw, unused1, unused2);
    if (managed >= 0)
    {
        // The raw value is made signed before it is widened to 64 bits; otherwise a temperature
        // below zero would become a huge positive number.
        blocks.OutU32(0, ToCentiKelvin(static_cast<int32_t>(raw)));
        return managed;
    }
    // The controller does not manage the temperature: the board's own sensor.
    const int bus = GetI2cBusByName(device, sc_szPmbus);
    // Without the bus there is no second source, so the controller's failure is what the caller
    // gets.
    if (bus < 0)
        return managed;
    LHandleI2c* handle = nullptr;
    const LStatus opened = LBoard_OpenI2c(device, static_cast<uint32_t>(bus), sc_uiPmbusFrequencyHz, &handle);
    // An open that succeeds but gives no handle is also a failure, since the reads below need one.
    if (opened < 0 || handle == nullptr)
        return opened < 0 ? opened : LStatus_FAIL;
    uint8_t bytes[2] = {};
    const LStatus read = ReadTwice(handle, sc_uiSensorAddress, 0, sizeof(bytes), bytes);
    if (read < 0)
    {
        // The handle is closed on this path too. The read's status is returned, and that of the
        // close is dropped.
        LBoard_CloseI2c(handle);
        return read;
    }
    // The offset is added in sixteenths of a degree, before the conversion, and the sum is made in
    // 64 bits so it cannot overflow.
    const int64_t t = static_cast<int64_t>(SensorTemperature(bytes[0], bytes[1])) + hmc->GetTemperatureOffset();
    blocks.OutU32(0, ToCentiKelvin(t));
    // The output is already written at this point, so a failing close gives an error status with
    // the temperature in place.
    return LBoard_CloseI2c(handle);
}

// Fills a value-and-name block for the FPGA whose ordinal is in the input. A caller can count up
// from 0 until LStatus_NO_MORE_DATA ends the list.
LStatus FpgaTemperature(XContext* context, const SBlocks& blocks)
{
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    // The whole block is cleared first, so the value is 0 on the early return and no old bytes
    // remain behind the name.
    std::memset(blocks.m_pucOut, 0, 68);
    XDevFpga* fpga = Device<XDevFpga>(*context, XDev::eTypeFpga, blocks.InU32(0));
    // An FPGA without a client is treated like a missing one, because the temperature is read
    // through the client.
    XDevFpgaClient* client = fpga != nullptr ? fpga->GetFpgaClient() : nullptr;
    if (client == nullptr)
    {
        SetName(blocks.m_pucOut, sc_szInvalid);
        return LStatus_NO_MORE_DATA;
    }
    // The name is stored before the read, so it is there even when the read fails.
    SetName(blocks.m_pucOut, fpga->GetName());
    // The read's bus traffic stays out of the trace ring.
    XTracesMgr* traces = context->m_poTracesMgr;
    // Tracing must be turned on again on every path, so no return may be put between this call and
    // EnableTrace.
    if (traces != nullptr)
        traces->DisableTrace();
    uint32_t value = 0;
    const LStatus status = client->ReadTemperature(value);
    if (traces != nullptr)
        traces->EnableTrace();
    // Written whatever the status; value starts at 0, so a read that fails without setting it
    // reports 0.
    blocks.OutU32(0, value);
    return status;
}

// Works like FpgaTemperature, with the tachometer's ordinal as input and LStatus_NO_MORE_DATA past
// the last one.
LStatus FanSpeed(XContext* context, const SBlocks& blocks)
{
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    XDevTachometer* tachometer = Device<XDevTachometer>(*context, XDev::eTypeTachometer, blocks.InU32(0));
    if (tachometer == nullptr)
    {
        SetName(blocks.m_pucOut, sc_szInvalid);
        return LStatus_NO_MORE_DATA;
    }
    // The name goes in before the speed is read, so a failed reading still tells which fan it was.
    SetName(blocks.m_pucOut, tachometer->GetName());
    uint32_t rpm = 0;
    const LStatus status = tachometer->GetRPM(rpm);
    blocks.OutU32(0, rpm);
    return status;
}

// Reads four bytes from the base FPGA over the PMBus and spreads them over two output words. A
// missing bus and a failed open both come back as LStatus_INVALID_PARAM, while a failed read keeps
// its own status.
LStatus BaseFpgaStatus(LDEVICE_OBJECT* device, const SBlocks& blocks)
{
    const int bus = GetI2cBusByName(device, sc_szPmbus);
    if (bus < 0)
        return LStatus_INVALID_PARAM;
    LHandleI2c* handle = nullptr;
    if (LBoard_OpenI2c(device, static_cast<uint32_t>(bus), sc_uiPmbusFrequencyHz, &handle) < 0 || handle == nullptr)
        return LStatus_INVALID_PARAM;
    uint8_t bytes[4] = {};
    const LStatus read = ReadTwice(handle, sc_uiBaseFpgaAddress, sc_uiBaseFpgaStatusRegister, sizeof(bytes), bytes);
    if (read < 0)
    {
        // The handle has to be closed before this early return, as on the normal path.
        LBoard_CloseI2c(handle);
        return read;
    }
    // The first byte is the high one: 0x12 followed by 0x34 gives 0x1234.
    blocks.OutU32(0, static_cast<uint32_t>(bytes[0]) << 8 | bytes[1]);
    blocks.OutU32(1, bytes[3]);
    return LBoard_CloseI2c(handle);
}

// ---------------------------------------------------------------------------
// Serial flash
// ---------------------------------------------------------------------------

// The transfer block of codes 2 and 4: index, address, count, reserved, pointer.
struct SFlashTransfer
{
    uint32_t m_uiIndex;
    uint32_t m_uiAddress;
    uint32_t m_uiCount;
    // A pointer in the caller's address space. It must be used only through CopyToUser and
    // CopyFromUser, never dereferenced here.
    uint8_t* m_pucBuffer;
};

SFlashTransfer ReadTransfer(const SBlocks& blocks)
{
    SFlashTransfer transfer = {blocks.InU32(0), blocks.InU32(1), blocks.InU32(2), nullptr};
    // The pointer lies at byte 16, after the reserved word at byte 12, and is copied out because
    // the block need not be aligned for it.
    std::memcpy(&transfer.m_pucBuffer, blocks.m_pucIn + 16, sizeof(transfer.m_pucBuffer));
    return transfer;
}

// The index-th flash when address + count lies inside it; null otherwise.
XDevEeprom* BoundedFlash(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t count)
{
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return nullptr;
    // The index comes straight from the caller; an ordinal without a flash gives null and ends in
    // the same refusal as a bad range.
    XDevEeprom* flash = Device<XDevEeprom>(*context, XDev::eTypeEeprom, index);
    unsigned int size = 0;
    if (flash == nullptr || flash->GetMemorySize(size) < 0)
        return nullptr;
    // The sum is made in 64 bits because it could wrap in 32: address 0xFFFFFFF0 with count 0x20
    // would become 0x10 and pass. A range ending exactly at the flash's size is allowed.
    if (static_cast<uint64_t>(address) + count > size)
        return nullptr;
    return flash;
}

// A flash read or write's request, its flash and a buffer of its size: LStatus_OK,
// or the status the request fails with.
LStatus PrepareTransfer(LDEVICE_OBJECT* device, const SBlocks& blocks, SFlashTransfer& t, XDevEeprom*& flash,
                        std::unique_ptr<uint8_t[]>& data)
{
    t = ReadTransfer(blocks);
    // A count of 0 is refused here, so the transfers always have at least one byte to move.
    if (t.m_pucBuffer == nullptr || t.m_uiCount == 0)
        return LStatus_INVALID_PARAM;
    // The range is checked before the allocation, which limits the buffer to the size of the flash
    // however large the count is.
    flash = BoundedFlash(device, t.m_uiIndex, t.m_uiAddress, t.m_uiCount);
    if (flash == nullptr)
        return LStatus_INVALID_PARAM;
    // The non-throwing form gives null on failure, which becomes a status instead of an exception
    // crossing the C entry point. The unique_ptr belongs to the caller of this function and frees
    // the buffer on each of its returns.
    data.reset(new (std::nothrow) uint8_t[t.m_uiCount]);
    if (data == nullptr)
        return LStatus_OUT_OF_MEMORY;
    return LStatus_OK;
}

LStatus FlashRead(LDEVICE_OBJECT* device, const SBlocks& blocks)
{
    SFlashTransfer t{};
    XDevEeprom* flash = nullptr;
    std::unique_ptr<uint8_t[]> data;
    const LStatus prepared = PrepareTransfer(device, blocks, t, flash, data);
    if (prepared != LStatus_OK)
        return prepared;
    // The flash is read into the driver's own buffer first, so a failed read copies nothing to the
    // caller.
    const LStatus status = flash->Read(t.m_uiAddress, data.get(), t.m_uiCount);
    if (status < 0)
        return status;
    // CopyToUser returns 0 on failure, the opposite of the LStatus convention.
    return OsServices::CopyToUser(data.get(), t.m_pucBuffer, t.m_uiCount) != 0 ? LStatus_OK : LStatus_FAIL;
}

LStatus FlashWrite(LDEVICE_OBJECT* device, const SBlocks& blocks)
{
    SFlashTransfer t{};
    XDevEeprom* flash = nullptr;
    std::unique_ptr<uint8_t[]> data;
    const LStatus prepared = PrepareTransfer(device, blocks, t, flash, data);
    if (prepared != LStatus_OK)
        return prepared;
    // All of the caller's bytes are fetched before the flash is touched, so a bad pointer cannot
    // leave a half-done write.
    if (OsServices::CopyFromUser(t.m_pucBuffer, data.get(), t.m_uiCount) == 0)
        return LStatus_FAIL;
    return flash->Write(t.m_uiAddress, data.get(), t.m_uiCount, 0);
}

// Lets only the four erase instructions through. The byte comes from the caller and is cast to
// ECommonInst later, so without this test another flash instruction could be sent as an erase.
bool IsEraseInstruction(uint8_t kind)
{
    return kind == XDevEeprom::eInstSectorErase4K || kind == XDevEeprom::eInstBlockErase32K ||
           kind == XDevEeprom::eInstBlockErase64K || kind == XDevEeprom::eInstChipErase;
}

LStatus FlashErase(LDEVICE_OBJECT* device, const SBlocks& blocks)
{
    // The instruction is the single byte at offset 12, after the index, address and count words.
    const uint8_t kind = blocks.m_pucIn[12];
    if (!IsEraseInstruction(kind))
        return LStatus_INVALID_PARAM;
    // The range must lie inside the flash for every kind of erase, the chip erase included. Unlike
    // the transfers, a count of 0 is not refused here.
    XDevEeprom* flash = BoundedFlash(device, blocks.InU32(0), blocks.InU32(1), blocks.InU32(2));
    if (flash == nullptr)
        return LStatus_INVALID_PARAM;
    return flash->Erase(static_cast<XDevEeprom::ECommonInst>(kind), blocks.InU32(1), blocks.InU32(2));
}

// ---------------------------------------------------------------------------
// Status text
// ---------------------------------------------------------------------------

const uint32_t sc_uiTextHalf = 4096;

// Stores a text in one 4096-byte half, cut to 4095 characters so that the zero always fits.
// Without the cut, a long state text would run past the end of the output block.
void StoreText(uint8_t* half, const CMString& text)
{
    const uint32_t length = static_cast<uint32_t>(text.GetLength());
    const uint32_t copied = length < sc_uiTextHalf - 1 ? length : sc_uiTextHalf - 1;
    std::memcpy(half, static_cast<const char*>(text), copied);
    half[copied] = '\0';
}

// Builds two texts: the versions go to the first half of the output and the states to the second.
// The states are stored first, so when a port is invalid the version half has not been written.
LStatus StatusText(XContext* context, const SBlocks& blocks)
{
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    uint8_t* versions = blocks.m_pucOut;
    uint8_t* states = blocks.m_pucOut + sc_uiTextHalf;
    CMString state;
    // Port numbers need not be consecutive, so the ports are looked up through this list of
    // indexes and not by counting.
    const CMArray<unsigned int, unsigned int const&> ports = context->GetFpgaPortIndex();
    for (int i = 0; i < ports.GetCount(); ++i)
    {
        // The dynamic cast gives null both for a missing port and for one of another kind, and the
        // check below treats the two alike.
        XFpgaPortKv5* port = dynamic_cast<XFpgaPortKv5*>(context->GetFpgaPort(ports[i]));
        if (!VLN_ASSERT(port != nullptr))
        {
            // The message replaces the states gathered so far, so the caller's text explains the
            // failure.
            StoreText(states, CMString("Invalid FPGA port"));
            return LStatus_FAIL;
        }
        state += port->GetState();
    }
    // There is no device count to ask for: the loop ends at the first ordinal for which Device
    // gives null. The decoder and FPGA loops below work the same way.
    for (unsigned int n = 0; XDevFpgaBrg* bridge = Device<XDevFpgaBrg>(*context, XDev::eTypeFpgaBrg, n); ++n)
        state += bridge->GetState();
    for (unsigned int n = 0; XDevDecoder* decoder = Device<XDevDecoder>(*context, XDev::eTypeDecoder, n); ++n)
        state += decoder->GetState();
    StoreText(states, state);

    CMString lines;
    // One line for each FPGA, in the form "name - [FPGA : version] - [Bridge : version]".
    for (unsigned int n = 0; XDevFpga* fpga = Device<XDevFpga>(*context, XDev::eTypeFpga, n); ++n)
    {
        lines += fpga->GetName();
        lines += " - [FPGA : ";
        lines += fpga->GetVersionStr();
        lines += "] - [Bridge : ";
        lines += fpga->GetBridgeVersionStr();
        lines += "]\n";
    }
    StoreText(versions, lines);
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Outputs and DPCD
// ---------------------------------------------------------------------------

// The first encoder of the output that reads DPCD address 0, else the last one
// with a video side (its failure comes back from the first real read).
XIEncoderVideo* DpcdEncoder(XVideoOut& output)
{
    XIEncoderVideo* last = nullptr;
    const XVideoOut::CEncoderArray& encoders = output.GetEncoders();
    for (int i = 0; i < encoders.GetCount(); ++i)
    {
        XIEncoderVideo* video = encoders[i] != nullptr ? encoders[i]->GetVideoInterface() : nullptr;
        last = video;
        unsigned char revision = 0;
        // Reading register 0 is the probe: an encoder that answers is taken at once and the later
        // ones are not tried.
        if (video != nullptr && video->ReadDpcdReg(0, revision) >= 0)
            return video;
    }
    return last;
}

// The DPCD encoder of the index-th output; null without that output.
XIEncoderVideo* DpcdEncoder(XContext& context, uint32_t index)
{
    // The index is the caller's, so the output may be missing; the callers of this overload report
    // the null.
    XVideoOut* output = context.GetVideoOut(index);
    return output != nullptr ? DpcdEncoder(*output) : nullptr;
}

// The 20-bit DPCD address space.
const uint64_t sc_ulDpcdSpace = 0x100000;

LStatus ReadDpcd(XContext* context, const SBlocks& blocks)
{
    tagLBoard_CustomCall_ReadDpcdIn in = {};
    // Copied to a local structure, since the input block may not be aligned for the pointer it
    // holds.
    std::memcpy(&in, blocks.m_pucIn, sizeof(in));
    const uint32_t address = in.uiAddress;
    const uint32_t count = in.uiSize;
    uint8_t* buffer = in.pucBuffer;
    // Address 0xFFFF0 with count 0x10 ends exactly at 0x100000 and passes; count 0x11 does not.
    // The sum is made in 64 bits so it cannot wrap. The limit also keeps the buffer allocated
    // below to one megabyte at most.
    if (static_cast<uint64_t>(address) + count > sc_ulDpcdSpace || (count != 0 && buffer == nullptr))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    // An empty read succeeds without looking for an encoder, and its buffer may be null.
    if (count == 0)
        return LStatus_OK;
    XIEncoderVideo* encoder = DpcdEncoder(*context, in.uiVideoOutIndex);
    if (!VLN_ASSERT(encoder != nullptr))
        return LStatus_FAIL;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[count]);
    if (data == nullptr)
        return LStatus_OUT_OF_MEMORY;
    // Registers are read one at a time. The first failure ends the call with that register's
    // status, and nothing has been copied to the caller by then.
    for (uint32_t i = 0; i < count; ++i)
    {
        unsigned char value = 0;
        const LStatus status = encoder->ReadDpcdReg(address + i, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        data[i] = value;
    }
    return OsServices::CopyToUser(data.get(), buffer, count) != 0 ? LStatus_OK : LStatus_FAIL;
}

// Offsets of the device-specific information block.
struct SDpcdInfo
{
    // The offsets come from the public structure, so the byte writes below follow its layout if it
    // changes.
    typedef tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut Out;
    static const unsigned int sc_uiRevisionMajor = offsetof(Out, ucDpcdMajorRevision);
    static const unsigned int sc_uiRevisionMinor = offsetof(Out, ucDpcdMinorRevision);
    static const unsigned int sc_uiOuiSupported = offsetof(Out, uiOuiSupported);
    static const unsigned int sc_uiFromSink = offsetof(Out, uiFromSink);
    static const unsigned int sc_uiOui = offsetof(Out, aucIeeeOui);
    static const unsigned int sc_uiIdentification = offsetof(Out, aucDeviceIdString);
    static const unsigned int sc_uiHardwareMajor = offsetof(Out, ucHardwareMajorRevision);
    static const unsigned int sc_uiHardwareMinor = offsetof(Out, ucHardwareMinorRevision);
    static const unsigned int sc_uiFirmwareMajor = offsetof(Out, ucFirmwareMajorRevision);
    static const unsigned int sc_uiFirmwareMinor = offsetof(Out, ucFirmwareMinorRevision);
};

const unsigned int sc_uiDpcdRevision = 0x000;
const unsigned int sc_uiDpcdDownstreamPortCount = 0x007;
// The sink and branch blocks have the same layout, so one loop body reads either of them from its
// base address.
const unsigned int sc_uiDpcdSinkBlock = 0x400;
const unsigned int sc_uiDpcdBranchBlock = 0x500;

// Reads the revision and the OUI support bit, then the identity of the device from the sink block,
// or from the branch block when the sink's looks empty. Bytes go directly into the output, so a
// failure midway leaves the fields read so far in place.
LStatus GetDpcdDeviceSpecificInfo(XContext* context, const SBlocks& blocks)
{
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    XIEncoderVideo* encoder = DpcdEncoder(*context, blocks.InU32(0));
    if (!VLN_ASSERT(encoder != nullptr))
        return LStatus_FAIL;
    uint8_t* out = blocks.m_pucOut;
    unsigned char value = 0;
    LStatus status = encoder->ReadDpcdReg(sc_uiDpcdRevision, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The major revision is in the high four bits and the minor in the low four: 0x14 means 1.4.
    out[SDpcdInfo::sc_uiRevisionMajor] = value >> 4;
    out[SDpcdInfo::sc_uiRevisionMinor] = value & 0xF;
    status = encoder->ReadDpcdReg(sc_uiDpcdDownstreamPortCount, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    const uint32_t ouiSupported = (value & 0x80) != 0 ? 1 : 0;
    // OutU32 counts in words, so the byte offset is divided by 4; the field must stay at a
    // multiple of 4 in the structure.
    blocks.OutU32(SDpcdInfo::sc_uiOuiSupported / 4, ouiSupported);

    const unsigned int bases[] = {sc_uiDpcdSinkBlock, sc_uiDpcdBranchBlock};
    // The order matters: the sink is tried first, and the branch values overwrite the sink's only
    // when the sink gave no identity.
    for (unsigned int base : bases)
    {
        // Starts afresh for each block and turns true once one of the tested bytes is not zero.
        bool identified = false;
        // (DPCD offset, output byte): OUI, identification, hardware and firmware revisions.
        const auto read = [&](unsigned int offset, unsigned char& byte) {
            // The status is kept in the outer variable, so a caller of this lambda that gets false
            // can return it.
            status = encoder->ReadDpcdReg(base + offset, byte);
            return VLN_ASSERT(status >= 0);
        };
        // The OUI is read only when the device claims to support it; otherwise its three output
        // bytes are left as the caller passed them.
        if (ouiSupported != 0)
            for (unsigned int i = 0; i < 3; ++i)
            {
                if (!read(i, out[SDpcdInfo::sc_uiOui + i]))
                    return status;
                identified = identified || out[SDpcdInfo::sc_uiOui + i] != 0;
            }
        // Six identification bytes follow the OUI at offset 3, so the hardware revision comes at
        // offset 9.
        for (unsigned int i = 0; i < 6; ++i)
        {
            if (!read(3 + i, out[SDpcdInfo::sc_uiIdentification + i]))
                return status;
            identified = identified || out[SDpcdInfo::sc_uiIdentification + i] != 0;
        }
        if (!read(9, value))
            return status;
        // Split like the DPCD revision: the high four bits are the major number and the low four
        // the minor.
        out[SDpcdInfo::sc_uiHardwareMajor] = value >> 4;
        out[SDpcdInfo::sc_uiHardwareMinor] = value & 0xF;
        identified = identified || value != 0;
        if (!read(10, out[SDpcdInfo::sc_uiFirmwareMajor]) || !read(11, out[SDpcdInfo::sc_uiFirmwareMinor]))
            return status;
        identified = identified || out[SDpcdInfo::sc_uiFirmwareMajor] != 0;
        // The branch block is the last one, so its values are accepted even when they are all
        // zero.
        if (identified || base == sc_uiDpcdBranchBlock)
        {
            // Written once a block has been chosen: 1 for the sink, 0 for the branch.
            blocks.OutU32(SDpcdInfo::sc_uiFromSink / 4, base == sc_uiDpcdSinkBlock ? 1 : 0);
            break;
        }
    }
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Capture and interrupt diagnostics, management controller, DIP switches
// ---------------------------------------------------------------------------

LStatus DumpVideoInLog(XContext* context, const SBlocks& blocks)
{
    // A null context and a missing input end in the same report and status, since this code has no
    // binding check in Dispatch.
    XVideoIn* input = context != nullptr ? context->GetVideoIn(blocks.InU32(0)) : nullptr;
    if (!VLN_ASSERT(input != nullptr))
        return LStatus_FAIL;
    return input->DumpCaptureLog();
}

// The input word selects the source: any value but 0 asks the context for its ticks, and 0 has the
// reference counter compute the interrupt time.
LStatus GetTickPerIrq(XContext& context, const SBlocks& blocks)
{
    unsigned int ticks = 0;
    // This status remains only when the reference counter is asked for and there is none; the
    // output word is then 0.
    LStatus status = LStatus_UNSUPPORTED;
    if (blocks.InU32(0) != 0)
        status = static_cast<LStatus>(context.GetTickPerIrq(ticks));
    else if (XDevReferenceCnt* counter = Device<XDevReferenceCnt>(context, XDev::eTypeRefCounter))
    {
        // The counter's result goes through a uint32_t of its own, and both sources then share the
        // one output word.
        uint32_t latency = 0;
        status = counter->ComputeIrqTime(latency);
        ticks = latency;
    }
    blocks.OutU32(0, ticks);
    return status;
}

LStatus GetCaptureSkipBufferCnt(XContext& context, const SBlocks& blocks)
{
    XVideoIn* input = context.GetVideoIn(blocks.InU32(0));
    if (!VLN_ASSERT(input != nullptr))
        return LStatus_FAIL;
    uint64_t count = 0;
    const LStatus status = input->GetSkipBufferCount(count);
    // The 64-bit count fills the 8-byte block whole, so it is copied as it is and not through
    // OutU32. It is written on failure too, starting from 0.
    std::memcpy(blocks.m_pucOut, &count, sizeof(count));
    return status;
}

// The management controller (reported when missing).
XDevHmc* ManagementController(XContext* context)
{
    // A null context also gives null, so callers test one pointer for both cases.
    XDevHmc* hmc = context != nullptr ? Device<XDevHmc>(*context, XDev::eTypeHmc) : nullptr;
    VLN_ASSERT(hmc != nullptr);
    return hmc;
}

LStatus HmcReloadConfig(XContext* context, const SBlocks& blocks)
{
    XDevHmc* hmc = ManagementController(context);
    return hmc != nullptr ? hmc->ReloadConfig(blocks.InU32(0)) : LStatus_FAIL;
}

LStatus HmcPause(XContext* context, const SBlocks& blocks)
{
    XDevHmc* hmc = ManagementController(context);
    // The first input word is passed on unsigned and the second as a signed value.
    return hmc != nullptr ? hmc->Pause(blocks.InU32(0), static_cast<int>(blocks.InU32(1))) : LStatus_FAIL;
}

LStatus GetDipSwitchBoardId(XContext* context, const SBlocks& blocks)
{
    // The lookup goes from context to FPGA to client, and null at any step ends in the one report
    // below.
    XDevFpga* fpga = context != nullptr ? Device<XDevFpga>(*context, XDev::eTypeFpga, blocks.InU32(0)) : nullptr;
    XDevFpgaClient* client = fpga != nullptr ? fpga->GetFpgaClient() : nullptr;
    if (!VLN_ASSERT(client != nullptr))
        return LStatus_FAIL;
    unsigned char value = 0;
    const LStatus status = client->GetDipSwitchValue(value);
    // This code has a one-byte output, so OutU32 would write past the end of the block.
    blocks.m_pucOut[0] = value;
    return status;
}

// ---------------------------------------------------------------------------
// Power-management microcontroller (codes 25 to 37 but 31)
// ---------------------------------------------------------------------------

LStatus PmcCall(XContext* context, uint32_t code, const SBlocks& blocks)
{
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    XDevPmcMicroController* pmc = Device<XDevPmcMicroController>(*context, XDev::eTypePmcMicroController);
    // A board without this controller is a normal case: it answers LStatus_UNSUPPORTED with no
    // assertion report.
    if (pmc == nullptr)
        return LStatus_UNSUPPORTED;
    // Both start at 0, so a getter that fails without setting its value still puts a defined 0 in
    // the output.
    int enable = 0;
    unsigned int state = 0;
    LStatus status = LStatus_OK;
    switch (code)
    {
    case eCallGetWakeOnLanState:
        // The output is cleared before the query and written again after it; the query's status is
        // returned either way.
        blocks.OutU32(0, 0);
        status = pmc->GetWakeOnLanState(enable);
        blocks.OutU32(0, static_cast<uint32_t>(enable));
        return status;
    case eCallSetWakeOnLanState: return pmc->SetWakeOnLanState(static_cast<int>(blocks.InU32(0)));
    case eCallGetPowerDownButtonEnableState:
        status = pmc->GetPowerDownButtonEnableState(enable);
        blocks.OutU32(0, static_cast<uint32_t>(enable));
        return status;
    case eCallSetPowerDownButtonEnableState: return pmc->SetPowerDownButtonEnableState(static_cast<int>(blocks.InU32(0)));
    case eCallGetAutoRestartBehaviorState:
        status = pmc->GetAutoRestartBehaviorState(state);
        blocks.OutU32(0, state);
        return status;
    case eCallSetAutoRestartBehaviorState: return pmc->SetAutoRestartBehaviorState(blocks.InU32(0));
    // The three boot-state codes carry the state in the code itself and have no input block, so
    // nothing may be read from blocks here.
    case eCallSetBootState1: return pmc->SetBootState(XIResetCtrl::eBootState1);
    case eCallSetBootState2: return pmc->SetBootState(XIResetCtrl::eBootState2);
    case eCallSetBootState0: return pmc->SetBootState(XIResetCtrl::eBootState0);
    case eCallClearBootState: return pmc->ClearBootState();
    case eCallRequestShutdown: return pmc->RequestShutdown();
    case eCallGetLastShutdownResetCause:
        status = pmc->GetLastShutdownResetCause(state);
        blocks.OutU32(0, state);
        return status;
    // Dispatch sends on every code it has no case for, so a code added to the table but to neither
    // switch ends here.
    default: return LStatus_INVALID_PARAM;
    }
}

// ---------------------------------------------------------------------------
// The codes
// ---------------------------------------------------------------------------

// What a code needs before it runs: a device handle (INVALID_PARAM without
// one), and for some the board's context behind it as well (FAIL, reported,
// without it). The others check what they need themselves.
enum EBinding
{
    // For these codes Dispatch checks nothing first, so the handler must cope with a missing
    // context itself.
    eBindingNone,
    eBindingDevice,
    eBindingContext,
};

EBinding BindingOf(uint32_t code)
{
    switch (code)
    {
    // These codes do not follow the common statuses or do not need a device. A missing device
    // gives LStatus_FAIL for the FPGA temperature, for instance, and the echo and message-level
    // codes work without one.
    case eCallBoardTemperature:
    case eCallFpgaTemperature:
    case eCallDumpVideoInLog:
    case eCallGetFineAdjustValues:
    case eCallFineAdjust:
    case eCallSendSoftVidReset:
    case eCallResetOnLan:
    case eCallGetMsgLevel:
    case eCallSetMsgLevel:
    case eCallEcho: return eBindingNone;
    // The handlers of these codes dereference the context without testing it, so moving one to
    // another group would need a test of its own.
    case eCallGetTickPerIrq:
    case eCallGetCaptureSkipBufferCnt:
    case eCallStartGenlock:
    case eCallCalculateFpgaPhase:
    case eCallGetBootState: return eBindingContext;
    // The remaining codes are held to the device check only; those that use the context test it
    // later.
    default: return eBindingDevice;
    }
}

// Checks what the code needs, then runs its handler. CheckSizes must have passed before, since the
// blocks are read here with no further test of length or presence.
LStatus Dispatch(LDEVICE_OBJECT* device, uint32_t code, const SBlocks& blocks)
{
    XContext* context = LDevice_GetXContext(device);
    const EBinding binding = BindingOf(code);
    if (binding != eBindingNone && device == nullptr)
        return LStatus_INVALID_PARAM;
    // A missing device has already been answered above, so this report means a device that has no
    // context.
    if (binding == eBindingContext && !VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    switch (code)
    {
    case eCallBoardTemperature: return BoardTemperature(device, blocks);
    case eCallFpgaTemperature:
        // Tested here because this code answers LStatus_FAIL for a null device, not the
        // LStatus_INVALID_PARAM of the common check.
        if (device == nullptr)
            return LStatus_FAIL;
        return FpgaTemperature(context, blocks);
    case eCallFlashRead:
    case eCallFlashWrite:
        return code == eCallFlashRead ? FlashRead(device, blocks) : FlashWrite(device, blocks);
    case eCallFanSpeed:
        return FanSpeed(context, blocks);
    case eCallFlashErase:
        return FlashErase(device, blocks);
    case eCallStatusText:
        return StatusText(context, blocks);
    case eCallDumpVideoInLog: return DumpVideoInLog(context, blocks);
    case eCallGetTickPerIrq: return GetTickPerIrq(*context, blocks);
    case eCallGetCaptureSkipBufferCnt: return GetCaptureSkipBufferCnt(*context, blocks);
    case eCallStartGenlock:
    {
        XDevGenlockKv5* genlock = Device<XDevGenlockKv5>(*context, XDev::eTypeGenlockEngine);
        if (genlock == nullptr)
        {
            OsServices::WriteMsg("WARNING: No genlock engine found!\n");
            return LStatus_FAIL;
        }
        return genlock->StartGenlock();
    }
    case eCallHmcReloadConfig: return HmcReloadConfig(context, blocks);
    case eCallHmcPause: return HmcPause(context, blocks);
    case eCallGetFineAdjustValues:
    case eCallFineAdjust:
    case eCallSendSoftVidReset:
    {
        // These three codes share the lookup of the output from the first input word, then part:
        // the reset needs the output's CRTC and the two others its pixel clock.
        XVideoOut* output = context != nullptr ? context->GetVideoOut(blocks.InU32(0)) : nullptr;
        if (!VLN_ASSERT(output != nullptr))
            return LStatus_INVALID_PARAM;
        if (code == eCallSendSoftVidReset)
        {
            XDevCrtc* crtc = output->GetCrtc();
            return VLN_ASSERT(crtc != nullptr) ? crtc->SendSoftVidReset() : LStatus_INVALID_PARAM;
        }
        XDevPixClock* clock = output->GetPixelClock();
        if (!VLN_ASSERT(clock != nullptr))
            return LStatus_INVALID_PARAM;
        if (code == eCallFineAdjust)
            return clock->FineAdjust(blocks.InU32(1));
        unsigned int values[3] = {};
        const LStatus status = clock->GetFineAdjustValues(values[0], values[1], values[2]);
        // All three values are written even when the query fails; they start at 0.
        for (unsigned int i = 0; i < 3; ++i)
            blocks.OutU32(i, values[i]);
        return status;
    }
    case eCallBaseFpgaStatus:
        return BaseFpgaStatus(device, blocks);
    case eCallSetPowerLedState:
    {
        const uint32_t colour = blocks.InU32(1);
        const uint32_t rate = blocks.InU32(2);
        // Both numbers are cast to enumerations below, so values above 3 are turned away first,
        // even before the context is looked at.
        if (colour > 3 || rate > 3)
            return LStatus_INVALID_PARAM;
        if (!VLN_ASSERT(context != nullptr))
            return LStatus_FAIL;
        XIPwrLedCtrl* led = context->GetPwrLedCtrl(blocks.InU32(0));
        // A board without this LED control answers LStatus_UNSUPPORTED with no report.
        if (led == nullptr)
            return LStatus_UNSUPPORTED;
        // The control's failure is the caller's to see.
        return led->SetPowerLedState(static_cast<XIPwrLedCtrl::ELedColor>(colour),
                                     static_cast<XIPwrLedCtrl::ELedBlinkRate>(rate));
    }
    case eCallGetDipSwitchBoardId: return GetDipSwitchBoardId(context, blocks);
    case eCallResetOnLan:
        if (!VLN_ASSERT(context != nullptr))
            return LStatus_INVALID_PARAM;
        // The reset control is optional, so its absence is not reported, unlike that of the
        // context.
        if (context->m_poResetCtrl == nullptr)
            return LStatus_UNSUPPORTED;
        return context->m_poResetCtrl->ResetOnLan(static_cast<int>(blocks.InU32(0)));
    case eCallGetMsgLevel:
    {
        // The levels pass through local integers because the output block may not be aligned for
        // direct writes.
        int levels[3] = {};
        OsServices::GetMsgLevel(&levels[0], &levels[1], &levels[2]);
        for (unsigned int i = 0; i < 3; ++i)
            blocks.OutU32(i, static_cast<uint32_t>(levels[i]));
        return LStatus_OK;
    }
    case eCallSetMsgLevel:
        OsServices::SetMsgLevel(static_cast<int>(blocks.InU32(0)), static_cast<int>(blocks.InU32(1)),
                                static_cast<int>(blocks.InU32(2)));
        return LStatus_OK;
    case eCallReadDpcd:
        return ReadDpcd(context, blocks);
    case eCallGetDpcdDeviceSpecificInfo:
        return GetDpcdDeviceSpecificInfo(context, blocks);
    case eCallCalculateFpgaPhase:
    {
        unsigned char writePhase = 0;
        uint16_t taps[4] = {};
        // The output block works in both directions here: its contents are passed to the
        // calculation as starting values and then replaced. The phase is byte 0 and the four
        // 16-bit taps are bytes 2 to 9, which makes the 10 bytes of the table; byte 1 is not
        // touched. The caller must therefore fill the block before the call.
        std::memcpy(&writePhase, blocks.m_pucOut, 1);
        std::memcpy(taps, blocks.m_pucOut + 2, sizeof(taps));
        const LStatus status = CalculateFpgaPhase(context, writePhase, taps[0], taps[1], taps[2], taps[3]);
        // Written back whatever the status, so the caller also sees what a failed calculation left
        // in the values.
        blocks.m_pucOut[0] = writePhase;
        std::memcpy(blocks.m_pucOut + 2, taps, sizeof(taps));
        return status;
    }
    case eCallGetBootState:
    {
        blocks.OutU32(0, 0);
        XIResetCtrl::EBootState state = XIResetCtrl::eBootStateNone;
        if (context->m_poResetCtrl == nullptr)
            return LStatus_UNSUPPORTED;
        const LStatus status = context->m_poResetCtrl->GetBootState(state);
        if (status < 0)
            return LStatus_UNSUPPORTED;
        blocks.OutU32(0, 1);
        return status;
    }
    // Gives the input word back unchanged without using the device, which lets a caller test the
    // path of a custom call alone.
    case eCallEcho: blocks.OutU32(0, blocks.InU32(0)); return LStatus_OK;
    default:
        return PmcCall(context, code, blocks);
    }
}
} // namespace

extern "C" LStatus LBoard_CustomCall(LDEVICE_OBJECT* device, uint32_t code, const void* input, uint32_t inputSize,
                                     void* output, uint32_t outputSize)
{
    // This must come before Dispatch: the handlers rely on it for the length and presence of their
    // blocks.
    if (!CheckSizes(code, input, inputSize, output, outputSize))
        return LStatus_INVALID_PARAM;
    // Only the pointers are wrapped, not the data, so the handlers work directly on the caller's
    // blocks. A handler that writes output before it reads its input would go wrong if a caller
    // passed one block for both.
    const SBlocks blocks = {static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output)};
    return Dispatch(device, code, blocks);
}
