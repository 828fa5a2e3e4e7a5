// Board interface over the board's buses, pins and registers: I2C sessions on
// the enumerable buses with their line control, owner sessions on the
// enumerable IO pins, 32-bit register access, the tick reference and the
// list of board FPGAs.
#include <cstring>

#include "LBoard.h"
#include "LBaseBoardPmbus.h"
#include "LBoardBus.h"
#include "LDevices.h"
#include "VlnAssert.h"
#include "VlnPciIds.h"
#include "VlnTools.h"
#include "XContext.h"
#include "XCounterMgr.h"
#include "XDevEdidMicroController.h"
#include "XDevFpga.h"
#include "XHwAccess.h"
#include "XI2c.h"
#include "XIoPin.h"
#include "XTrace.h"
#include "XTracesMgr.h"

namespace
{
// Passed to the bus on each LBoard_OpenI2c, whose caller can't choose it: 20 seconds.
const unsigned int sc_uiI2cTimeoutMs = 20000;
// Names are copied without a size from the caller, so a buffer given to LBoard_GetI2cBusName or
// LBoard_GetIoName must hold 64 bytes.
const unsigned int sc_uiNameSize = 64;
// For I2C only opening and closing a session are traced here, not the transfers within it;
// register accesses are traced one by one.
const uint16_t sc_usTraceOpenI2c = 0x1301;
const uint16_t sc_usTraceCloseI2c = 0x1302;
const uint16_t sc_usTraceRegRead = 0x1303;
const uint16_t sc_usTraceRegWrite = 0x1304;

// The development-kit base board, whose own FPGA answers on the PMBUS.
const unsigned int sc_uiCfgSubsystem = 0x2C;
// Laid out like the dword at offset 0x2C of PCI configuration space: subsystem id in the upper
// half, subsystem vendor id in the lower.
const uint32_t sc_uiCarrierSubsystem = (0x0040u << 16) | VLN_PCI_VENDOR_ID;
const uint32_t sc_uiProbeFrequencyHz = 100000;
const uint32_t sc_uiBaseFpgaIdRegister = 0;
const uint32_t sc_uiBaseFpgaVersionRegister = 6;
const char sc_szBaseFpgaName[] = "FPGA Base";

// The EDID microcontroller: its signature at 0x2A, its build at 0x60.
const uint32_t sc_uiEdidMcAddress = 0x60;
const uint32_t sc_uiEdidMcSignatureRegister = 0x2A;
const uint32_t sc_uiEdidMcBuildRegister = 0x60;
const char sc_szEdidMcSignature[] = "VLN_EDID";
const char sc_szEdidMcName[] = "EDID MC:";

// Cuts long names and terminates the result: a name of 70 characters is copied up to 63 with the
// zero at index 63, one of 5 gets its zero at index 5. Bytes after the zero are not touched.
void CopyName(char* destination, const char* name)
{
    const size_t length = std::strlen(name);
    const size_t copied = length < sc_uiNameSize - 1 ? length : sc_uiNameSize - 1;
    std::memcpy(destination, name, copied);
    destination[copied] = '\0';
}

// The number of a board's enumerable elements of one kind (buses or pins).
template <typename TCount>
LStatus GetElementCount(LDEVICE_OBJECT* device, uint32_t* count, TCount countOf)
{
    // On a failure the count isn't written, so a caller that ignores the status should preset it.
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(count != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_INVALID_PARAM;
    *count = countOf(*context);
    return LStatus_OK;
}

// The name of a board's enumerable element of one kind, found by index; a
// null name only checks that the element exists.
template <typename TLookup>
LStatus GetElementName(LDEVICE_OBJECT* device, uint32_t index, char* name, TLookup lookup)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    const auto* element = lookup(static_cast<const XContext&>(*context), index);
    // An index without an element gives LStatus_NO_MORE_DATA, so a program can list the elements
    // by counting up until it sees that status.
    if (element == nullptr)
        return LStatus_NO_MORE_DATA;
    if (name != nullptr)
        CopyName(name, element->GetName());
    return LStatus_OK;
}

// Takes the finished operation's status, so failures are recorded too. A board without a trace
// manager skips the entry and the operation is unaffected.
void AddTrace(XContext& context, const XTrace& trace, LStatus status)
{
    if (context.m_poTracesMgr != nullptr)
        context.m_poTracesMgr->Add(trace, status);
}

// Missing configuration access or a failed read counts as no base board. The comparison comes last
// because the value means something only after a good read.
bool IsCarrier(XContext& context)
{
    XCfgAccess* config = context.m_poHwAccess != nullptr ? context.m_poHwAccess->m_poCfgAccess : nullptr;
    unsigned int subsystem = 0;
    return config != nullptr && config->Read(sc_uiCfgSubsystem, subsystem) >= 0 &&
           subsystem == sc_uiCarrierSubsystem;
}

// The downcast relies on the type asked for in the same call. A null result stays null through the
// cast, and that ends the loops over the FPGAs.
XDevFpga* GetFpga(XContext& context, unsigned int ordinal)
{
    return static_cast<XDevFpga*>(context.GetXDevice(XDev::eTypeFpga, ordinal));
}

// Stops at the first ordinal without a device, so an FPGA registered behind a gap would not be
// counted.
unsigned int CountFpgas(XContext& context)
{
    unsigned int count = 0;
    while (GetFpga(context, count) != nullptr)
        ++count;
    return count;
}

// A whole FPGA entry holding the caller's bytes up to its size (at most the
// whole record), zero after them; its size field is the caller's.
tagLBoard_FpgaInfo ScratchFpgaEntry(const tagLBoard_FpgaInfo& caller, uint32_t size)
{
    tagLBoard_FpgaInfo scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    // Reading stops at the caller's size because a program with a shorter record owns no bytes
    // beyond it.
    std::memcpy(&scratch, &caller, size < sizeof(scratch) ? size : sizeof(scratch));
    // Set separately because a size smaller than the field itself would have copied only part of
    // it.
    scratch.uiSize = size;
    return scratch;
}

// Copies an entry back into the caller's record after its size field, up
// to the caller's size (at most the whole record).
void CopyFpgaEntryBack(const tagLBoard_FpgaInfo& scratch, tagLBoard_FpgaInfo& caller, uint32_t size)
{
    const uint32_t end = size < sizeof(scratch) ? size : static_cast<uint32_t>(sizeof(scratch));
    const uint32_t offset = sizeof(scratch.uiSize);
    // Keeps the unsigned subtraction from wrapping: with a size of 2 and an offset of 4, end -
    // offset would be a huge length. A size that covers just the size field copies nothing.
    if (end > offset)
        std::memcpy(reinterpret_cast<uint8_t*>(&caller) + offset, reinterpret_cast<const uint8_t*>(&scratch) + offset,
                    end - offset);
}

// The base board's FPGA: id halves from register 0, version bytes from
// register 6, most significant byte first.
LStatus BuildBaseEntry(LDEVICE_OBJECT* device, XContext& context, tagLBoard_FpgaInfo& info)
{
    if (!IsCarrier(context))
        return LStatus_FAIL;
    const int bus = GetI2cBusByName(device, sc_szPmbus);
    if (bus < 0)
        return LStatus_FAIL;
    LHandleI2c* handle = nullptr;
    // The session opened here has to reach LBoard_CloseI2c below, so nothing between the two may
    // return early.
    if (LBoard_OpenI2c(device, static_cast<uint32_t>(bus), sc_uiProbeFrequencyHz, &handle) < 0 || handle == nullptr)
        return LStatus_FAIL;
    uint8_t bytes[4] = {};
    // The ids are optional: if this read fails they keep their earlier values and the entry can
    // still succeed on the version read.
    if (ReadTwice(handle, sc_uiBaseFpgaAddress, sc_uiBaseFpgaIdRegister, sizeof(bytes), bytes) >= 0)
    {
        // Bytes 12 34 56 78 (hex) give device id 0x1234 and vendor id 0x5678.
        info.uwDeviceId = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        info.uwVendorId = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    }
    const LStatus version = ReadTwice(handle, sc_uiBaseFpgaAddress, sc_uiBaseFpgaVersionRegister, sizeof(bytes), bytes);
    if (version >= 0)
    {
        // The whole record's size applies to the scratch entry only; CopyFpgaEntryBack leaves out
        // this field, so the caller's own size survives.
        info.uiSize = sizeof(tagLBoard_FpgaInfo);
        CopyName(info.szName, sc_szBaseFpgaName);
        info.uiI2cBusIndex = static_cast<uint32_t>(bus);
        info.uiI2cAddress = sc_uiBaseFpgaAddress;
        // Bytes 00 07 02 01 give version 1.2, build 7; the first byte is not used.
        info.ucFirmwareMajor = bytes[3];
        info.ucFirmwareMinor = bytes[2];
        info.uwFirmwareBuild = bytes[1];
    }
    const LStatus closed = LBoard_CloseI2c(handle);
    // A failed version read outranks the close status. With a good version, a failing close still
    // makes the entry fail although its fields are filled.
    return version < 0 ? version : closed;
}

// A bus of -1, meaning not found, is stored as 0xFFFFFFFF. The version parts are narrowed to the
// fields' widths, so callers pass values that fit.
void FillEdidMcEntry(tagLBoard_FpgaInfo& info, int bus, uint32_t major, uint32_t minor, uint32_t build)
{
    CopyName(info.szName, sc_szEdidMcName);
    info.uiI2cBusIndex = static_cast<uint32_t>(bus);
    info.uiI2cAddress = sc_uiEdidMcAddress;
    info.ucFirmwareMajor = static_cast<uint8_t>(major);
    info.ucFirmwareMinor = static_cast<uint8_t>(minor);
    info.uwFirmwareBuild = static_cast<uint16_t>(build);
}

// The board's EDID microcontroller, or the first bus whose device 0x60
// carries its signature. A controller that never answered its signature
// stays registered after the connector builder fell back to an EEPROM; it is
// no microcontroller to list.
LStatus BuildEdidMcEntry(LDEVICE_OBJECT* device, XContext& context, tagLBoard_FpgaInfo& info)
{
    XDevEdidMicroController* mc = nullptr;
    // Goes through the registered controllers in order and takes the first valid one; a null entry
    // ends the search and leads to the bus scan below.
    for (unsigned int n = 0; mc == nullptr; ++n)
    {
        XDev* registered = context.GetXDevice(XDev::eTypeEdidMicroController, n);
        if (registered == nullptr)
            break;
        if (registered->IsValid())
            mc = static_cast<XDevEdidMicroController*>(registered);
    }
    if (mc != nullptr)
    {
        const uint32_t build = mc->GetBuild();
        const int bus = mc->GetI2cBus() != nullptr ? GetI2cBusByName(device, mc->GetI2cBus()->GetName()) : -1;
        // The upper three bytes are major, minor and build, and the lowest is dropped: 0x01020300
        // becomes version 1.2, build 3.
        FillEdidMcEntry(info, bus, build >> 24, (build >> 16) & 0xFF, (build >> 8) & 0xFF);
        return LStatus_OK;
    }
    // Stays LStatus_FAIL while no bus shows the signature. If one does but its version read fails,
    // that read's status is kept and the remaining buses are still tried.
    LStatus status = LStatus_FAIL;
    const unsigned int count = context.GetI2cBusCount();
    for (unsigned int bus = 0; bus < count; ++bus)
    {
        LHandleI2c* handle = nullptr;
        // A bus that can't be opened is skipped and doesn't end the scan.
        if (LBoard_OpenI2c(device, bus, sc_uiProbeFrequencyHz, &handle) < 0 || handle == nullptr)
            continue;
        // Only two bytes are read, so the comparison below covers just the leading "VL" of the
        // signature.
        uint8_t signature[2] = {};
        const LStatus read = LBoard_ReadI2c(handle, sc_uiEdidMcAddress, 1, sc_uiEdidMcSignatureRegister,
                                            sizeof(signature), signature);
        if (read >= 0 && std::memcmp(signature, sc_szEdidMcSignature, sizeof(signature)) == 0)
        {
            uint8_t version[3] = {};
            status = LBoard_ReadI2c(handle, sc_uiEdidMcAddress, 1, sc_uiEdidMcBuildRegister, sizeof(version), version);
            if (status >= 0)
            {
                FillEdidMcEntry(info, static_cast<int>(bus), version[0], version[1], version[2]);
                LBoard_CloseI2c(handle);
                return LStatus_OK;
            }
        }
        // Reached on a mismatch and on a failed read, so the session is returned before the next
        // bus is opened.
        LBoard_CloseI2c(handle);
    }
    return status;
}

// The counter manager behind a board's tick reference: null without a
// context, or (reported) without a manager.
XCounterMgr* TickReference(LDEVICE_OBJECT* device)
{
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr || !VLN_ASSERT(context->m_poCounterMgr != nullptr))
        return nullptr;
    return context->m_poCounterMgr;
}

// The context of a board whose registers can be reached: null without a
// context, or (reported) without register access.
XContext* RegisterContext(LDEVICE_OBJECT* device)
{
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return nullptr;
    // Callers dereference both pointers without a test of their own, so this check must cover the
    // whole chain.
    if (!VLN_ASSERT(context->m_poHwAccess != nullptr && context->m_poHwAccess->m_poRegAccess != nullptr))
        return nullptr;
    return context;
}

// The context of a board handle for the FPGA list (reported when missing).
XContext* FpgaListContext(LDEVICE_OBJECT* device)
{
    XContext* context = LDevice_GetXContext(device);
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poServicesCore != nullptr))
        return nullptr;
    return context;
}
} // namespace

// Gives an index in the numbering LBoard_OpenI2c uses, or -1 for null arguments, no match or a bus
// whose name can't be read. Test for a negative result before using it as an unsigned index.
int GetI2cBusByName(LDEVICE_OBJECT* device, const char* name)
{
    uint32_t count = 0;
    if (device == nullptr || name == nullptr || LBoard_GetI2cBusCount(device, &count) < 0)
        return -1;
    const size_t length = std::strlen(name);
    for (uint32_t index = 0; index < count; ++index)
    {
        char busName[sc_uiNameSize] = {};
        if (LBoard_GetI2cBusName(device, index, busName) < 0)
            return -1;
        if (std::strncmp(busName, name, length) == 0)
            return static_cast<int>(index);
    }
    return -1;
}

extern "C" LStatus LBoard_GetTickReferenceFrequency(LDEVICE_OBJECT* device, uint32_t* frequency)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(frequency != nullptr))
        return LStatus_INVALID_PARAM;
    XCounterMgr* counters = TickReference(device);
    if (counters == nullptr)
        return LStatus_INVALID_PARAM;
    return counters->GetReferenceFreq(*frequency);
}

extern "C" LStatus LBoard_GetTickReferenceCounter(LDEVICE_OBJECT* device, uint64_t* counter)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(counter != nullptr))
        return LStatus_INVALID_PARAM;
    XCounterMgr* counters = TickReference(device);
    if (counters == nullptr)
        return LStatus_INVALID_PARAM;
    return counters->GetReferenceCnt(*counter);
}

extern "C" LStatus LBoard_SetTickReferenceCounter(LDEVICE_OBJECT*, uint64_t)
{
    return LStatus_UNSUPPORTED;
}

extern "C" LStatus LBoard_GetI2cBusCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    // The lambda is all that separates this from LBoard_GetIoCount; the argument checks are
    // shared.
    return GetElementCount(device, count, [](const XContext& context) { return context.GetI2cBusCount(); });
}

extern "C" LStatus LBoard_GetI2cBusName(LDEVICE_OBJECT* device, uint32_t index, char* name)
{
    return GetElementName(device, index, name,
                          [](const XContext& context, uint32_t n) { return context.GetI2cBus(n); });
}

extern "C" LStatus LBoard_OpenI2c(LDEVICE_OBJECT* device, uint32_t index, uint32_t frequency, LHandleI2c** handle)
{
    // A null output opens nothing: the session would have no owner.
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(handle != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_INVALID_PARAM;
    XI2c* bus = context->GetI2cBus(index);
    if (bus == nullptr)
        return LStatus_NO_MORE_DATA;
    unsigned int session = 0;
    const LStatus status = bus->Open(session, frequency, sc_uiI2cTimeoutMs);
    // Session 0 means the bus gave none. The caller's handle isn't written then, which is why the
    // probes above preset theirs to null and test it as well as the status.
    if (session == 0)
        return status;
    LHandleI2c* made = new LHandleI2c(*bus, session, device, index);
    // A handle that didn't become live is of no use to the caller, so both the object and the
    // session are given back here; otherwise the session would stay open without an owner.
    if (!made->IsLive())
    {
        delete made;
        bus->Close(session);
        return LStatus_OUT_OF_MEMORY;
    }
    *handle = made;
    AddTrace(*context, XTrace(sc_usTraceOpenI2c, XTrace::eFmtDec32, index, XTrace::eFmtDec32, frequency), status);
    return status;
}

extern "C" LStatus LBoard_CloseI2c(LHandleI2c* handle)
{
    if (!LHandle_IsLive(handle, LHandleI2c::sc_uiTag) || handle->m_poBus == nullptr)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(handle->m_poDevice != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(handle->m_poDevice);
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_INVALID_PARAM;
    // The order matters: the session and the bus index are read from the handle, so it is deleted
    // last. It goes even if the bus reports a failed close, so the caller must not use it again or
    // retry.
    const LStatus status = handle->m_poBus->Close(handle->m_uiSession);
    AddTrace(*context, XTrace(sc_usTraceCloseI2c, XTrace::eFmtDec32, handle->m_uiBusIndex), status);
    delete handle;
    return status;
}

// Ends the session without its owner's call. Unlike LBoard_CloseI2c it adds no trace and doesn't
// delete the object.
void LHandleI2c::EndWithBoard()
{
    Withdraw();
    // The close happens inside the assertion's argument, so VLN_ASSERT has to evaluate it in every
    // build or the session would stay open.
    VLN_ASSERT(m_poBus->Close(m_uiSession) >= 0);
}

extern "C" LStatus LBoard_ReadI2c(LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg,
                                  uint32_t size, uint8_t* data)
{
    // The register number is a 32-bit value, so at most 4 bytes of it can be sent. The size of the
    // transfer itself isn't checked here.
    if (!LHandle_IsLive(handle, LHandleI2c::sc_uiTag) || registerSize > 4 || data == nullptr)
        return LStatus_INVALID_PARAM;
    return handle->m_poBus->Read(handle->m_uiSession, address, registerSize, reg, data, size);
}

extern "C" LStatus LBoard_WriteI2c(LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg,
                                   uint32_t size, const uint8_t* data)
{
    // The same limits as for a read, but here a bad argument is also reported through the
    // assertion.
    if (!VLN_ASSERT(LHandle_IsLive(handle, LHandleI2c::sc_uiTag)) || !VLN_ASSERT(registerSize <= 4) ||
        !VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    return handle->m_poBus->Write(handle->m_uiSession, address, registerSize, reg, data, size);
}

extern "C" LStatus LBoard_ScheduleWriteI2c(LHandleI2c*, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*)
{
    return LStatus_UNSUPPORTED;
}

namespace
{
// One line of an open bus: its pin session, then a read or a drive.
typedef unsigned int (XI2c::*PFN_LineSession)(unsigned int);
typedef LStatus (XI2c::*PFN_GetLine)(unsigned int, XIoPin::EPinState&);
typedef LStatus (XI2c::*PFN_SetLine)(unsigned int, XIoPin::EPinState);

// Member pointers let SCL and SDA share one body. On failure the state is set to 0, the same as a
// low line, so only the status tells the two apart.
LStatus GetLine(LHandleI2c* handle, uint32_t* state, PFN_LineSession lineSession, PFN_GetLine get)
{
    if (!LHandle_IsLive(handle, LHandleI2c::sc_uiTag) || state == nullptr)
        return LStatus_INVALID_PARAM;
    XI2c& bus = *handle->m_poBus;
    XIoPin::EPinState level = XIoPin::eStateLow;
    // The bus session is first turned into the line's own pin session, since the pin calls don't
    // take the bus session.
    const LStatus status = (bus.*get)((bus.*lineSession)(handle->m_uiSession), level);
    *state = status >= 0 && level == XIoPin::eStateHigh ? 1 : 0;
    return status;
}

LStatus SetLine(LHandleI2c* handle, uint32_t state, PFN_LineSession lineSession, PFN_SetLine set)
{
    if (!LHandle_IsLive(handle, LHandleI2c::sc_uiTag))
        return LStatus_INVALID_PARAM;
    XI2c& bus = *handle->m_poBus;
    // Any nonzero state drives high, so 1 and 5 do the same.
    return (bus.*set)((bus.*lineSession)(handle->m_uiSession), state != 0 ? XIoPin::eStateHigh : XIoPin::eStateLow);
}
} // namespace

extern "C" LStatus LBoard_GetSclState(LHandleI2c* handle, uint32_t* state)
{
    // Both member pointers must name the same line; pairing the SCL session with an SDA call would
    // compile just as well.
    return GetLine(handle, state, &XI2c::GetSclSessionId, &XI2c::GetSclState);
}

extern "C" LStatus LBoard_SetSclState(LHandleI2c* handle, uint32_t state)
{
    return SetLine(handle, state, &XI2c::GetSclSessionId, &XI2c::SetSclState);
}

extern "C" LStatus LBoard_GetSdaState(LHandleI2c* handle, uint32_t* state)
{
    return GetLine(handle, state, &XI2c::GetSdaSessionId, &XI2c::GetSdaState);
}

extern "C" LStatus LBoard_SetSdaState(LHandleI2c* handle, uint32_t state)
{
    return SetLine(handle, state, &XI2c::GetSdaSessionId, &XI2c::SetSdaState);
}

extern "C" LStatus LBoard_GetIoCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    return GetElementCount(device, count, [](const XContext& context) { return context.GetIoPinCount(); });
}

extern "C" LStatus LBoard_GetIoName(LDEVICE_OBJECT* device, uint32_t index, char* name)
{
    return GetElementName(device, index, name,
                          [](const XContext& context, uint32_t n) { return context.GetIoPin(n); });
}

extern "C" LStatus LBoard_OpenIo(LDEVICE_OBJECT* device, uint32_t index, LHandleIo** handle)
{
    // A null output acquires nothing: the pin would stay owned for good.
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(handle != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (context == nullptr)
        return LStatus_INVALID_PARAM;
    XIoPin* pin = context->GetIoPin(index);
    if (pin == nullptr)
        return LStatus_NO_MORE_DATA;
    unsigned int session = 0;
    // Asks for the pin with no time limit, so the call can block while another owner has it. A
    // refusal gives the same status as an index without a pin.
    if (!pin->AcquireIOPin(session, XIoPin::sc_uiInfinite) || session == 0)
        return LStatus_NO_MORE_DATA;
    LHandleIo* made = new LHandleIo(*pin, session, device);
    // As with an I2C session, the pin goes back at once if the handle didn't become live, since
    // nobody could release it later.
    if (!made->IsLive())
    {
        delete made;
        pin->ReleaseIOPin(session);
        return LStatus_OUT_OF_MEMORY;
    }
    *handle = made;
    return LStatus_OK;
}

extern "C" LStatus LBoard_CloseIo(LHandleIo* handle)
{
    if (!LHandle_IsLive(handle, LHandleIo::sc_uiTag))
        return LStatus_INVALID_PARAM;
    // A failed release returns before the delete, so the handle stays usable and the close can be
    // tried again, unlike LBoard_CloseI2c.
    if (!handle->m_poPin->ReleaseIOPin(handle->m_uiSession))
        return LStatus_INVALID_PARAM;
    delete handle;
    return LStatus_OK;
}

void LHandleIo::EndWithBoard()
{
    // The handle is withdrawn before its pin is released, in the same order as for an I2C session,
    // and the object isn't deleted here either.
    Withdraw();
    VLN_ASSERT(m_poPin->ReleaseIOPin(m_uiSession) != 0);
}

extern "C" LStatus LBoard_GetIoState(LHandleIo* handle, uint32_t* state)
{
    if (!LHandle_IsLive(handle, LHandleIo::sc_uiTag) || state == nullptr)
        return LStatus_INVALID_PARAM;
    XIoPin::EPinState level = XIoPin::eStateHigh;
    const LStatus status = handle->m_poPin->GetState(handle->m_uiSession, level);
    // A failed read reports high, whatever GetState left in the level. The bus line calls report 0
    // in that case, so don't carry one convention over to the other.
    if (status < 0)
        level = XIoPin::eStateHigh;
    *state = level == XIoPin::eStateHigh ? 1 : 0;
    return status;
}

extern "C" LStatus LBoard_SetIoState(LHandleIo* handle, uint32_t state)
{
    if (!LHandle_IsLive(handle, LHandleIo::sc_uiTag))
        return LStatus_INVALID_PARAM;
    return handle->m_poPin->SetState(handle->m_uiSession, state != 0 ? XIoPin::eStateHigh : XIoPin::eStateLow);
}

extern "C" LStatus LBoard_ScheduleSetIoState(LHandleIo*, uint32_t)
{
    return LStatus_UNSUPPORTED;
}

extern "C" LStatus LBoard_RegRead(LDEVICE_OBJECT* device, uint32_t offset, uint32_t* value)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(value != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = RegisterContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    // Starts at 0 so that a failed read which sets nothing still gives the trace and the caller a
    // defined value.
    unsigned int read = 0;
    const LStatus status = context->m_poHwAccess->m_poRegAccess->Read(offset, read);
    AddTrace(*context, XTrace(sc_usTraceRegRead, XTrace::eFmtHex32, offset, XTrace::eFmtHex32, read), status);
    *value = read;
    return status;
}

extern "C" LStatus LBoard_RegWrite(LDEVICE_OBJECT* device, uint32_t offset, uint32_t value)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = RegisterContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    const LStatus status = context->m_poHwAccess->m_poRegAccess->Write(offset, value);
    // Traced after the write so that the entry can carry its status; a failed write is recorded
    // with the value that was meant for the register.
    AddTrace(*context, XTrace(sc_usTraceRegWrite, XTrace::eFmtHex32, offset, XTrace::eFmtHex32, value), status);
    return status;
}

// Adds up the registered FPGAs, the base board's entry and the EDID microcontroller. One FPGA on
// another bus than the PMBUS, on a base board with a microcontroller, gives 3.
extern "C" LStatus LBoard_GetFpgaCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(count != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = FpgaListContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    const unsigned int fpgas = CountFpgas(*context);
    uint32_t total = fpgas;
    if (IsCarrier(*context))
    {
        // The base entry counts unless a registered FPGA already sits on the PMBUS.
        bool onPmbus = false;
        for (unsigned int i = 0; i < fpgas; ++i)
            onPmbus = onPmbus || std::strcmp(GetFpga(*context, i)->GetI2cBus().GetName(), sc_szPmbus) == 0;
        if (!onPmbus)
            ++total;
    }
    tagLBoard_FpgaInfo scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    scratch.uiSize = sizeof(scratch);
    // The entry is built only to learn whether it exists. Without a valid registered controller
    // this opens and probes the I2C buses, so counting causes bus traffic.
    if (BuildEdidMcEntry(device, *context, scratch) == LStatus_OK)
        ++total;
    *count = total;
    return LStatus_OK;
}

// Positions run through the registered FPGAs, then the base board if there is one, then the EDID
// microcontroller. With two FPGAs the base board is index 2 and the microcontroller 3; without a
// base board the microcontroller is 2.
extern "C" LStatus LBoard_GetFpgaInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_FpgaInfo* info)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(info != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = FpgaListContext(device);
    if (context == nullptr)
        return LStatus_FAIL;
    // Every entry is built into a whole record and copied back up to the
    // size the caller gave: no byte past it is written.
    const uint32_t size = info->uiSize;
    tagLBoard_FpgaInfo scratch = ScratchFpgaEntry(*info, size);
    uint32_t position = 0;
    for (unsigned int i = 0; XDevFpga* fpga = GetFpga(*context, i); ++i, ++position)
    {
        // If the FPGA at the wanted index can't give its information, the loop runs on and
        // position ends up past the index, so the call fails and no other entry takes its place.
        if (position == index && fpga->GetFpgaInfo(scratch) == LStatus_OK)
        {
            // If no bus carries the name, the -1 is stored as 0xFFFFFFFF and the call still
            // succeeds.
            scratch.uiI2cBusIndex = static_cast<uint32_t>(GetI2cBusByName(device, fpga->GetI2cBus().GetName()));
            CopyFpgaEntryBack(scratch, *info, size);
            return LStatus_OK;
        }
    }
    if (IsCarrier(*context))
    {
        if (position == index)
        {
            const LStatus status = BuildBaseEntry(device, *context, scratch);
            CopyFpgaEntryBack(scratch, *info, size);
            if (status == LStatus_OK)
                return LStatus_OK;
        }
        // Also reached when the base entry failed. Position is then one past the index, so the
        // last test can't pass the microcontroller off as the base board.
        ++position;
    }
    const LStatus status = BuildEdidMcEntry(device, *context, scratch);
    CopyFpgaEntryBack(scratch, *info, size);
    // The copy above runs even when this returns a failure, so the record's contents count only
    // with LStatus_OK.
    return position == index && status == LStatus_OK ? LStatus_OK : LStatus_FAIL;
}
