// Configuration-space functions built on csReadWrite, the bus scan, the
// capability walk, BAR sizing, the location record and the microsecond timer.

#include "VlnVxd.h"
#include "VlnVxdBackend.h"

#include <ctime>

namespace
{
const uint32_t sc_uiVendorIdOffset = 0x00;
const uint32_t sc_uiCommandStatusOffset = 0x04;
const uint32_t sc_uiHeaderDwordOffset = 0x0C;
const uint32_t sc_uiCapabilityPointerOffset = 0x34;
const uint32_t sc_uiStatusCapabilityList = 1u << 4;
// The header type is byte 0x0E, the third byte of the dword at 0x0C, so its top bit appears here
// as bit 23.
const uint32_t sc_uiMultiFunctionBit = 1u << 23;
const uint32_t sc_uiFirstCapabilityOffset = 0x40;
// The last dword of the 256-byte configuration space; an entry read from here still ends inside
// it.
const uint32_t sc_uiLastCapabilityOffset = 0xFC;
// 192 bytes of capability space hold at most 48 dword-aligned entries, so a
// longer walk can only be a loop.
const uint32_t sc_uiMaxCapabilitySteps = 48;

const uint32_t sc_uiCapabilityIdPowerManagement = 1;
const uint32_t sc_uiCapabilityIdAgp = 2;

const uint64_t sc_ui64MicroSecondsPerSecond = 1000000;
const long sc_lNanoSecondsPerSecond = 1000000000;
} // namespace

// Configuration space ---------------------------------------------------------

int csRead(uint64_t handle, uint32_t offset, void* buffer, uint32_t length)
{
    // The result is 1 even when no function answers, so callers see a failed read only as a buffer
    // of 0xFF bytes.
    return csReadWrite(handle, offset, buffer, length, 0);
}

int csWrite(uint64_t handle, uint32_t offset, const void* buffer, uint32_t length)
{
    // The primitive takes one buffer pointer for both directions; a write
    // never stores into it.
    return csReadWrite(handle, offset, const_cast<void*>(buffer), length, 1);
}

int csReadDword(uint64_t handle, uint32_t offset, uint32_t* value)
{
    return csRead(handle, offset, value, sizeof(*value));
}

int csReadWord(uint64_t handle, uint32_t offset, uint16_t* value)
{
    return csRead(handle, offset, value, sizeof(*value));
}

int csReadByte(uint64_t handle, uint32_t offset, uint8_t* value)
{
    return csRead(handle, offset, value, sizeof(*value));
}

int csWriteDword(uint64_t handle, uint32_t offset, uint32_t value)
{
    uint32_t uiValue = value;
    return csWrite(handle, offset, &uiValue, sizeof(uiValue));
}

int csWriteWord(uint64_t handle, uint32_t offset, uint16_t value)
{
    uint16_t uwValue = value;
    return csWrite(handle, offset, &uwValue, sizeof(uwValue));
}

int csWriteByte(uint64_t handle, uint32_t offset, uint8_t value)
{
    uint8_t ucValue = value;
    return csWrite(handle, offset, &ucValue, sizeof(ucValue));
}

// Scan and capabilities -------------------------------------------------------

// Reads the vendor id of one function; 0 and 0xFFFF mean no function.
static bool VlnVxdIsFunctionPresent(uint64_t handle)
{
    // Starting from 0xFFFF makes a read that stores nothing count as an absent function.
    uint16_t uwVendorId = 0xFFFF;
    csReadWord(handle, sc_uiVendorIdOffset, &uwVendorId);
    return uwVendorId != 0 && uwVendorId != 0xFFFF;
}

// Probes every bus and device number in ascending order and calls back for each function found. A
// nonzero callback result ends the scan with 1; a scan that runs to the end returns 0.
int pciScanBus(PFN_PciScanCallback callback, void* user)
{
    for (uint32_t uiBus = 0; uiBus < 256; ++uiBus)
    {
        for (uint32_t uiDevice = 0; uiDevice < 32; ++uiDevice)
        {
            uint32_t uiFunctionCount = 1;
            // The limit can grow from 1 to 8 while the loop runs. When function 0 is absent it
            // stays 1, so functions 1 to 7 of that device are not probed.
            for (uint32_t uiFunction = 0; uiFunction < uiFunctionCount; ++uiFunction)
            {
                uint64_t ui64Handle = VlnPciHandle(uiBus, uiDevice, uiFunction);
                if (!VlnVxdIsFunctionPresent(ui64Handle))
                    continue;

                uint32_t uiHeaderDword = 0;
                csReadDword(ui64Handle, sc_uiHeaderDwordOffset, &uiHeaderDword);
                if (uiFunction == 0 && (uiHeaderDword & sc_uiMultiFunctionBit) != 0)
                    uiFunctionCount = 8;

                if (callback(ui64Handle, user) != 0)
                    return 1;
            }
        }
    }
    return 0;
}

int pciScan(PFN_PciScanCallback callback, void* user)
{
    return pciScanBus(callback, user);
}

// Follows the linked list of capabilities and returns 1 at the first entry with this id. On 0, the
// caller's offset is left unwritten.
int pciFindCapability(uint64_t handle, uint32_t* offset, uint8_t id)
{
    uint32_t uiCommandStatus = 0;
    csReadDword(handle, sc_uiCommandStatusOffset, &uiCommandStatus);
    // Status is the upper half of the dword at 0x04, hence the shift before testing the list bit.
    if (((uiCommandStatus >> 16) & sc_uiStatusCapabilityList) == 0)
        return 0;

    uint8_t ucPointer = 0;
    csReadByte(handle, sc_uiCapabilityPointerOffset, &ucPointer);
    // The two low pointer bits are reserved, so they are cleared to keep each entry read
    // dword-aligned.
    uint32_t uiPointer = ucPointer & ~3u;

    for (uint32_t uiStep = 0; uiStep < sc_uiMaxCapabilitySteps; ++uiStep)
    {
        // A next pointer of 0 ends the list and is caught here, as is any pointer into the
        // standard header.
        if (uiPointer < sc_uiFirstCapabilityOffset || uiPointer > sc_uiLastCapabilityOffset)
            return 0;

        uint32_t uiEntry = 0;
        csReadDword(handle, uiPointer, &uiEntry);
        if ((uiEntry & 0xFF) == id)
        {
            *offset = uiPointer;
            return 1;
        }
        // The id is in byte 0 and the next pointer in byte 1: an entry of 0x00035001 has id 1 and
        // continues at 0x50.
        uiPointer = ((uiEntry >> 8) & 0xFF) & ~3u;
    }
    return 0;
}

int pciFindPMCapability(uint64_t handle, uint32_t* offset)
{
    return pciFindCapability(handle, offset, sc_uiCapabilityIdPowerManagement);
}

int pciFindAGPCapability(uint64_t handle, uint32_t* offset)
{
    return pciFindCapability(handle, offset, sc_uiCapabilityIdAgp);
}

// Sizes a memory BAR by writing all ones and reading back which address bits stick. With
// 0xE0000008 saved and 0xFFF00008 read back, base is 0xE0000000 and mask 0xFFF00000, which means 1
// MB (~mask + 1). The low four bits are flags and are dropped from both.
int pciGetTermbase(uint64_t handle, uint32_t offset, uint32_t* base, uint32_t* mask)
{
    uint32_t uiSaved = 0;
    uint32_t uiReadBack = 0;
    csReadDword(handle, offset, &uiSaved);
    csWriteDword(handle, offset, 0xFFFFFFFF);
    csReadDword(handle, offset, &uiReadBack);
    // Puts the original address back, flags included. Until then the BAR does not hold its real
    // address, so nothing may use the region during the sizing.
    csWriteDword(handle, offset, uiSaved);
    *base = uiSaved & ~0xFu;
    *mask = uiReadBack & ~0xFu;
    return 1;
}

// Fills four bytes: device and function, bus, then two zeros. Handle 0x0219 (bus 2, device 3,
// function 1) gives 0x19, 0x02, 0, 0.
int pciGetLocation(uint64_t handle, uint8_t* location)
{
    location[0] = static_cast<uint8_t>(handle & 0xFF);
    location[1] = static_cast<uint8_t>((handle >> 8) & 0xFF);
    location[2] = 0;
    location[3] = 0;
    return 1;
}

// Physical memory -------------------------------------------------------------

void* memMapEx(uint32_t physical, uint32_t size, uint32_t kind)
{
    return memMap64(physical, size, kind);
}

void* memMap(uint32_t physical, uint32_t size)
{
    static const uint32_t sc_auiKinds[] = {0, 1, 6};
    // The first kind that maps wins, and null is returned only after all three fail. A backend
    // that ignores the kind simply gets the same request again.
    for (uint32_t uiKind : sc_auiKinds)
    {
        void* pvAddress = memMapEx(physical, size, uiKind);
        if (pvAddress != nullptr)
            return pvAddress;
    }
    return nullptr;
}

// Timer -----------------------------------------------------------------------

static bool VlnVxdPrivateLinuxTimer_Now(timespec* now)
{
    // The monotonic clock does not jump when the system time is set, so waits and counter
    // differences stay valid.
    return clock_gettime(CLOCK_MONOTONIC, now) == 0;
}

// Busy wait: the callers need microsecond waits that a sleep cannot give.
static int VlnVxdPrivateLinuxTimer_Delay(uint32_t us)
{
    timespec oNow;
    if (!VlnVxdPrivateLinuxTimer_Now(&oNow))
        return 1;

    timespec oDeadline = oNow;
    oDeadline.tv_sec += static_cast<time_t>(us / sc_ui64MicroSecondsPerSecond);
    oDeadline.tv_nsec += static_cast<long>(us % sc_ui64MicroSecondsPerSecond) * 1000;
    // Both parts are below one second, so a single carry is enough. With 700000000 ns now and a
    // wait of 2500000 us, the sum is 1200000000 ns, which becomes 3 s and 200000000 ns past the
    // current second.
    if (oDeadline.tv_nsec >= sc_lNanoSecondsPerSecond)
    {
        oDeadline.tv_sec += 1;
        oDeadline.tv_nsec -= sc_lNanoSecondsPerSecond;
    }

    // Seconds decide first and nanoseconds only break a tie. A wait of 0 never enters the loop,
    // and a clock failure inside it ends the wait early.
    while (oNow.tv_sec < oDeadline.tv_sec || (oNow.tv_sec == oDeadline.tv_sec && oNow.tv_nsec < oDeadline.tv_nsec))
    {
        if (!VlnVxdPrivateLinuxTimer_Now(&oNow))
            break;
    }
    return 1;
}

// Converts the clock to whole microseconds, rounding down: 12 s and 345678901 ns give 12345678. On
// a clock failure it returns 0 and leaves the counter unwritten.
static int VlnVxdPrivateLinuxTimer_Counter(uint64_t* counter)
{
    timespec oNow;
    if (!VlnVxdPrivateLinuxTimer_Now(&oNow))
        return 0;
    *counter =
        static_cast<uint64_t>(oNow.tv_sec) * sc_ui64MicroSecondsPerSecond + static_cast<uint64_t>(oNow.tv_nsec) / 1000;
    return 1;
}

// Must match the unit of the counter, since callers divide a counter difference by this to get
// seconds.
static int VlnVxdPrivateLinuxTimer_Frequency(uint64_t* frequency)
{
    *frequency = sc_ui64MicroSecondsPerSecond;
    return 1;
}

// The clock needs no setup, so the other timer functions work without this call.
int tmInit()
{
    return 1;
}

int tmDelay(uint32_t us)
{
    return VlnVxdPrivateLinuxTimer_Delay(us);
}

int tmCounter(uint64_t* counter)
{
    return VlnVxdPrivateLinuxTimer_Counter(counter);
}

int tmFrequency(uint64_t* frequency)
{
    return VlnVxdPrivateLinuxTimer_Frequency(frequency);
}
