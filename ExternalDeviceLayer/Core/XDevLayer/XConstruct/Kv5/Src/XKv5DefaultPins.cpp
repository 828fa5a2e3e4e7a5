/*
 * Picks the built-in pins table that suits a board and hands out its image, its size or a filled
 * copy. On the base path a subsystem word goes through ChooseTable to Kv5BuiltInPinsImage; content
 * and size make the same choice, so they agree when given the same word and pcb. The extension
 * path goes by the FPGA's kind: the caller asks for the size, provides a buffer of exactly that
 * size and has it filled. No state is kept between calls.
 */
#include "XKv5DefaultPins.h"

#include <cstring>

#include "Kv5BuiltInPins.h"
#include "VlnAssert.h"
#include "VlnPciIds.h"
#include "XDevFpga.h"

namespace
{

// Puts the device part in the upper 16 bits and the vendor in the lower 16, the layout ChooseTable
// takes apart again: 0x00C2 becomes 0x00C2 followed by the vendor's four hex digits.
constexpr uint32_t Word(uint32_t subsysId)
{
    return subsysId << 16 | VLN_PCI_VENDOR_ID;
}

// This list and the cases in ChooseTable are separate: 0x1234 is listed but has no case, so it
// gets the default table, while 0x4000 has a case and is not listed.
const uint32_t msc_aeSupportedSubSysId[] = {
    Word(0x0080), Word(0x00C0), Word(0x00C1), Word(0x00C2), Word(0x0100), Word(0x0101), Word(0x00C3), Word(0x00C5),
    Word(0x0201), Word(0x0200), Word(0x0300), Word(0x0301), Word(0x1234), Word(0x0040), 0xFFFFFFFFu,
};

// Pell kinds count only from these firmware versions on.
constexpr unsigned int sc_uiPellHdmiInMinVersion = 0xA0;
constexpr unsigned int sc_uiPellDPOutMinVersion = 0x250;

// The table of a subsystem word; null for the one word without table.
const SKv5PinsTable* ChooseTable(uint32_t subsysId, uint32_t const* pcb)
{
    if ((subsysId & 0xFFFF) == VLN_PCI_VENDOR_ID)
    {
        switch (subsysId >> 16)
        {
        case 0x0040:
            return &Kv5CmPins::msc_oPins;
        case 0x0080:
            return &Daz1Pins::msc_oPins;
        case 0x00C0:
        case 0x00C1:
        case 0x00C3:
        case 0x00C5:
            return &BrisaInPins::msc_oPins;
        case 0x00C2:
            return &Ostrel2Pins::msc_oPins;
        case 0x0100:
        case 0x0101:
            return &BrisaOutPins::msc_oPins;
        case 0x0200:
            // Bits 8 to 15 of the pcb word select the table: 0x0012 gives 0 and the Rev0 table,
            // 0x0112 gives 1 and the regular one. Without a pcb word the regular table is taken.
            if (pcb != nullptr && ((*pcb >> 8) & 0xFF) == 0)
                return &Ostrel40QuadRev0Pins::msc_oPins;
            return &Ostrel40QuadPins::msc_oPins;
        case 0x0201:
            return nullptr;
        case 0x0300:
            return &Nexor3QuadTxPins::msc_oPins;
        case 0x0301:
            return &Nexor3DualTxPins::msc_oPins;
        case 0x4000:
            return &LumettaUHDPins::msc_oPins;
        case 0x9000:
        case 0x9001:
        case 0x9002:
        case 0x9003:
            return &Q31Pins::msc_oPins;
        default:
            break;
        }
    }
    // A word of another vendor is never one of these boards.
    return &DefaultPins::msc_oPins;
}

// The first kind that holds wins. Firmware versions are not tested here but in
// FillExtensionPinsContent, so a nonzero size does not by itself mean that filling will succeed.
const SKv5PinsTable* ExtensionTable(XDevFpga const& fpga)
{
    if (fpga.IsLumettaUHD())
        return &LumettaUHDPins::msc_oPins;
    if (fpga.IsDaz1FpgaPort())
        return &Daz1Pins::msc_oFpgaPinsFpgaPort;
    if (fpga.IsDaz1Dvo())
        return &Daz1Pins::msc_oFpgaPinsDvo;
    if (fpga.IsPellDPOut())
        return &PellDPOutPins::msc_oPins;
    if (fpga.IsPellHdmiIn())
        return &PellHdmiInPins::msc_oPins;
    return nullptr;
}

} // namespace

const unsigned char* XKv5DefaultPins::GetPinsContent(uint32_t subsysId, uint32_t const* pcb)
{
    const SKv5PinsTable* table = ChooseTable(subsysId, pcb);
    return table != nullptr ? Kv5BuiltInPinsImage(*table, nullptr) : nullptr;
}

uint32_t XKv5DefaultPins::GetDefaultPinsSize(uint32_t subsysId, uint32_t const* pcb)
{
    const SKv5PinsTable* table = ChooseTable(subsysId, pcb);
    uint32_t size = 0;
    if (table != nullptr)
        Kv5BuiltInPinsImage(*table, &size);
    return size;
}

// No capacity is passed, so the buffer must hold the full count of 15 words, closing 0xFFFFFFFF
// included; a call with null returns that count first.
uint32_t XKv5DefaultPins::GetSupportedSubsysIds(uint32_t* out)
{
    constexpr uint32_t count = sizeof(msc_aeSupportedSubSysId) / sizeof(msc_aeSupportedSubSysId[0]);
    if (out != nullptr)
        std::memcpy(out, msc_aeSupportedSubSysId, sizeof(msc_aeSupportedSubSysId));
    return count;
}

uint32_t XKv5DefaultPins::GetExtensionPinsSize(XDevFpga const& fpga, tagPins10DeviceI2c const&)
{
    const SKv5PinsTable* table = ExtensionTable(fpga);
    uint32_t size = 0;
    if (table != nullptr)
        Kv5BuiltInPinsImage(*table, &size);
    return size;
}

int XKv5DefaultPins::FillExtensionPinsContent(XDevFpga const& fpga, tagPins10DeviceI2c const& element, uint32_t size,
                                              unsigned char* buffer)
{
    struct SKind
    {
        bool bHolds;
        const SKv5PinsTable* poTable;
        bool bPell;
    };
    const SKind kinds[] = {
        {fpga.IsPellHdmiIn() && fpga.GetVersion() >= sc_uiPellHdmiInMinVersion, &PellHdmiInPins::msc_oPins, true},
        {fpga.IsPellDPOut() && fpga.GetVersion() >= sc_uiPellDPOutMinVersion, &PellDPOutPins::msc_oPins, true},
        {fpga.IsDaz1Dvo(), &Daz1Pins::msc_oFpgaPinsDvo, false},
        {fpga.IsDaz1FpgaPort(), &Daz1Pins::msc_oFpgaPinsFpgaPort, false},
        {fpga.IsLumettaUHD(), &LumettaUHDPins::msc_oPins, false},
    };
    for (const SKind& kind : kinds)
    {
        if (!kind.bHolds)
            continue;
        uint32_t tableSize = 0;
        const unsigned char* image = Kv5BuiltInPinsImage(*kind.poTable, &tableSize);
        // The first kind that holds decides: a null buffer or a size other than the table's ends
        // the call with 0, and later kinds are not tried.
        if (!VLN_ASSERT(buffer != nullptr && image != nullptr && size == tableSize))
            return 0;
        std::memcpy(buffer, image, tableSize);
        // The shared table stays unchanged: Pell data is adjusted in the caller's copy, and the
        // result of that adjustment is returned.
        if (kind.bPell)
            return Kv5CmPins::AdjustExtParFile(element, size, buffer);
        return 1;
    }
    return 0;
}
