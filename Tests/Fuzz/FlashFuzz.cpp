// Flash part detection from outside id bytes, and the byte reads and writes of
// the detected part (plain and sector-preserving), checked against a shadow
// copy of the part: every access stays inside the part, a sector-preserving
// write changes only its range, refused writes change nothing.
//
// Input: manufacturer id, device id, a flag byte (bit 0: the part answers
// instruction 0x15), then up to 8 operations of 7 bytes each: kind (0
// sector-preserving write, 1 plain write, 2 read), address (3 bytes, most
// significant first), length (2 bytes), data seed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OsServices.h"
#include "SimNorFlash.h"

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

uint32_t SectorSize(uint32_t memorySize)
{
    return memorySize < XDevEeprom::sc_uiSectorSize ? memorySize : XDevEeprom::sc_uiSectorSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Refused writes report a failed check: keep the output quiet.
    OsServices::SetMsgLevel(0, 0, 0);
    if (size < 3)
        return 0;
    const unsigned char manufacturer = data[0];
    const unsigned char device = data[1];
    const bool answers15 = (data[2] & 1) != 0;

    // Detection needs no contents: a probe of no size tells the part's size.
    SimNorFlash probe(0, manufacturer, device, answers15);
    const int known = probe.DetectEeprom();
    unsigned int memorySize = 0;
    const int sizeKnown = probe.GetMemorySize(memorySize) == 0;
    Check(known == sizeKnown);
    unsigned int pageSize = 0;
    Check(probe.GetPageSize(pageSize) == 0 && pageSize == 256);
    if (!known)
        return 0;
    Check(memorySize <= 0x1000000);
    // The small EEPROM found through 0x15 is byte-alterable and has no erase.
    const bool eeprom = probe.GetSectorEraseOpcode() == 0;
    Check(eeprom == (manufacturer == 0x1F && answers15));
    // The accesses run on parts up to 64 KB (the EEPROM, ST, SST, PMC, ISSI),
    // compared around each operation and whole at the end; the 8 and 16 MB parts, whose
    // writes follow the same rule, only through their detection.
    if (memorySize > 0x10000)
        return 0;

    SimNorFlash flash(memorySize, manufacturer, device, answers15, 256, eeprom);
    Check(flash.DetectEeprom() == 1);
    // A 251-byte pattern (prime, so no sector repeats another) over the part.
    uint8_t pattern[251];
    for (unsigned int i = 0; i < sizeof(pattern); ++i)
        pattern[i] = static_cast<uint8_t>(i * 13 + 7);
    std::vector<uint8_t> shadow(memorySize);
    for (size_t i = 0; i < shadow.size(); i += sizeof(pattern))
        std::memcpy(shadow.data() + i, pattern,
                    shadow.size() - i < sizeof(pattern) ? shadow.size() - i : sizeof(pattern));
    flash.Load(0, shadow);
    const uint32_t sector = SectorSize(memorySize);

    size_t at = 3;
    for (int op = 0; op < 8 && at + 7 <= size; ++op, at += 7)
    {
        const unsigned int kind = data[at] % 3;
        uint32_t address = static_cast<uint32_t>(data[at + 1]) << 16 | static_cast<uint32_t>(data[at + 2]) << 8 |
                           data[at + 3];
        // Mostly near the part's end and its sector boundaries; high bit: as given.
        if ((data[at + 1] & 0x80) == 0)
            address %= memorySize + 16;
        const uint32_t length = (static_cast<uint32_t>(data[at + 4]) << 8 | data[at + 5]) % 0x2100;
        std::vector<unsigned char> bytes(length + 1); // never a null pointer, even for 0 bytes
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(data[at + 6] + i * 31);
        const bool inside = static_cast<uint64_t>(address) + length <= memorySize;
        flash.ClearLog();

        if (kind == 2)
        {
            // The part's address counter wraps at its end.
            std::vector<unsigned char> read(length ? length : 1);
            const uint32_t from = address % memorySize;
            Check(flash.Read(from, read.data(), length) == LStatus_OK);
            for (uint32_t i = 0; i < length; ++i)
                Check(read[i] == shadow[(static_cast<uint64_t>(from) + i) % memorySize]);
            continue;
        }

        const int keep = kind == 0 ? 1 : 0;
        const LStatus status = flash.Write(address, bytes.data(), length, keep);
        if (!inside)
        {
            Check(status == LStatus_INVALID_PARAM);
            Check(flash.GetLog().empty());
        }
        else if (keep && length == 0)
        {
            Check(status == LStatus_FAIL);
            Check(flash.GetLog().empty());
        }
        else
        {
            Check(status == LStatus_OK);
            for (uint32_t i = 0; i < length; ++i)
            {
                uint8_t& cell = shadow[address + i];
                cell = (keep || eeprom) ? bytes[i] : static_cast<uint8_t>(cell & bytes[i]);
            }
            // Whole sectors of the part only, each read, erased (when the part
            // has an erase) and programmed once, in ascending order.
            if (keep)
            {
                const size_t perSector = eeprom ? 2 : 3;
                Check(flash.GetLog().size() % perSector == 0);
                uint32_t expected = address - address % sector;
                for (size_t i = 0; i < flash.GetLog().size(); ++i)
                {
                    const SSimFlashOp& access = flash.GetLog()[i];
                    Check(access.m_uiAddress == expected && access.m_uiLength == sector);
                    Check(static_cast<uint64_t>(access.m_uiAddress) + access.m_uiLength <= memorySize);
                    if (i % perSector == perSector - 1)
                        expected += sector;
                }
                Check(expected >= address + length);
            }
        }
        // The sectors around the operation, the neighbours included.
        if (memorySize != 0)
        {
            const uint64_t from = address < memorySize ? address - address % sector : memorySize;
            const uint64_t low = from >= sector ? from - sector : 0;
            uint64_t high = static_cast<uint64_t>(address) + length + 2 * static_cast<uint64_t>(sector);
            if (high > memorySize)
                high = memorySize;
            if (high > low)
                Check(std::memcmp(flash.GetContents().data() + low, shadow.data() + low, high - low) == 0);
        }
    }
    Check(flash.GetContents() == shadow);
    return 0;
}
