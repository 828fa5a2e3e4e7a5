/*
 * Identifies a serial memory part by its ID bytes, then reads and programs it with the opcodes,
 * address width and sizes chosen for that part. DetectEeprom has to succeed before Write accepts
 * data, because the constructor leaves the memory size at 0 and Write checks its range against it.
 * Read, Write and DetectEeprom each hold one optional mutex through XSequenceGuard, and call the
 * opcode-level and address-width overloads while they hold it. The info getters report what
 * detection stored.
 */
#include "XDevEeprom.h"

#include <cstdint>

#include "VlnAssert.h"
#include "VlnTools.h"

XDevEeprom::XDevEeprom()
    : XDev(eTypeEeprom), m_ucManufacturerId(0), m_ucDeviceId(0), m_uiAddressBytes(0), m_uiDensity(0), m_uiPageSize(0),
      m_uiMemorySize(0), m_ucReadOpcode(0x03), m_ucPageProgramOpcode(0x02), m_ucWriteEnableOpcode(0x06),
      m_ucSectorEraseOpcode(0x20), m_ucProtectionBits(0), m_bHasSecondStatusRegister(0), m_poSequenceOs(nullptr),
      m_poSequenceLock(nullptr)
{
}

XDevEeprom::~XDevEeprom()
{
    if (m_poSequenceLock != nullptr)
        m_poSequenceOs->Mutex_Destroy(m_poSequenceLock);
}

// Until CreateSequenceLock has succeeded there is nothing to acquire and the sequence simply runs.
// m_bAcquired records the outcome, so that the destructor releases only a mutex this guard really
// took.
XDevEeprom::XSequenceGuard::XSequenceGuard(const XDevEeprom& part)
    : m_roPart(part),
      m_bAcquired(part.m_poSequenceLock != nullptr && part.m_poSequenceOs->Mutex_Acquire(part.m_poSequenceLock, 0xFFFFFFFF))
{
}

XDevEeprom::XSequenceGuard::~XSequenceGuard()
{
    if (m_bAcquired)
        m_roPart.m_poSequenceOs->Mutex_Release(m_roPart.m_poSequenceLock);
}

int XDevEeprom::CreateSequenceLock(OsServices& os)
{
    // A repeated call keeps the first mutex, which a running sequence may hold.
    if (m_poSequenceLock != nullptr)
        return 1;
    SHMutex* mutex = nullptr;
    if (!os.Mutex_Create(mutex))
        return 0;
    // Stored together with the mutex: the guard and the destructor call through this pointer
    // whenever the lock is not null, so the OsServices object must outlive this one.
    m_poSequenceOs = &os;
    m_poSequenceLock = mutex;
    return 1;
}

unsigned int XDevEeprom::GetSectorSize() const
{
    // The 128-byte part yields 128, while a part of 0x800000 bytes, or one not detected yet (size
    // 0), yields sc_uiSectorSize.
    return (m_uiMemorySize != 0 && m_uiMemorySize < sc_uiSectorSize) ? m_uiMemorySize : sc_uiSectorSize;
}

LStatus XDevEeprom::Read(unsigned int address, unsigned char* buffer, unsigned int length)
{
    XSequenceGuard guard(*this);
    return Read(m_ucReadOpcode, m_uiAddressBytes, address, buffer, length);
}

// With keepSector set, each touched sector is read, patched in memory, erased if the part has an
// erase opcode, and programmed back whole, so bytes around the data survive. With keepSector 0 the
// data is programmed directly, without an erase.
LStatus XDevEeprom::Write(unsigned int address, const unsigned char* data, unsigned int length, int keepSector)
{
    if (!VLN_ASSERT(data != nullptr))
        return LStatus_INVALID_PARAM;
    // The read, erase and program of a sector run as one: another writer of
    // the same sector would otherwise program it from a stale copy.
    XSequenceGuard guard(*this);
    // Nothing may be written outside the part.
    if (!VLN_ASSERT(static_cast<uint64_t>(address) + length <= m_uiMemorySize))
        return LStatus_INVALID_PARAM;
    if (keepSector == 0)
        return Write(m_uiAddressBytes, address, data, length);
    // Past this point the loop runs at least once, so the returned status comes from a device
    // operation.
    if (length == 0)
        return LStatus_FAIL;

    // A part smaller than a sector (the 128-byte EEPROM) is one sector of
    // its own size; a part without a sector erase is programmed over.
    const unsigned int sectorSize = GetSectorSize();
    unsigned char* sectorData = new unsigned char[sectorSize];
    LStatus status = LStatus_OK;
    unsigned int done = 0;
    while (done < length)
    {
        // On the 128-byte part, address 100 with length 20 gives sector 0, offset 100 and a chunk
        // of 28, cut to 20. When the data crosses a sector boundary, the next round starts at
        // offset 0 of the following sector.
        const unsigned int position = address + done;
        const unsigned int sector = position - position % sectorSize;
        const unsigned int offset = position - sector;
        unsigned int chunk = sectorSize - offset;
        if (chunk > length - done)
            chunk = length - done;

        status = Read(m_ucReadOpcode, m_uiAddressBytes, sector, sectorData, sectorSize);
        if (!VLN_ASSERT(LSUCCESS(status)))
            break;
        VlnTools_memcpy(sectorData + offset, data + done, chunk);
        if (m_ucSectorEraseOpcode != 0)
        {
            status = Erase(static_cast<ECommonInst>(m_ucSectorEraseOpcode), sector, sectorSize);
            if (!VLN_ASSERT(LSUCCESS(status)))
                break;
        }
        status = Write(m_uiAddressBytes, sector, sectorData, sectorSize);
        if (!VLN_ASSERT(LSUCCESS(status)))
            break;
        done += chunk;
    }
    // Every break in the loop ends up here, so the buffer is freed on failure too; sectors
    // finished before the failure keep their new content.
    delete[] sectorData;
    return status;
}

int XDevEeprom::DetectEeprom()
{
    XSequenceGuard guard(*this);
    m_ucProtectionBits = 0x9C;
    // Set before any probe, so a page size other than 0 does not show that a part was recognised.
    m_uiPageSize = 256;

    unsigned char ids[2] = {0, 0};
    // First probe: opcode 0x15 without address bytes. Its answer counts only for manufacturer
    // 0x1F; otherwise the second probe overwrites both IDs.
    if (LSUCCESS(Read(0x15, 0, 0, ids, 2)))
    {
        m_ucManufacturerId = ids[0];
        m_ucDeviceId = ids[1];
        if (m_ucManufacturerId == 0x1F)
        {
            m_uiAddressBytes = 0;
            // Density is in bits and memory size in bytes: 1024 / 8 = 128.
            m_uiDensity = 1024;
            m_uiMemorySize = 128;
            m_ucProtectionBits = 0x8C;
            // A byte-alterable EEPROM: it has no erase instruction.
            m_ucSectorEraseOpcode = 0;
            return 1;
        }
    }

    if (LFAILED(Read(0x90, 3, 0, ids, 2)))
        return 0;
    m_ucManufacturerId = ids[0];
    m_ucDeviceId = ids[1];

    // The manufacturer is the low byte: IDs 0xBF and 0x49 give 0x49BF.
    const unsigned int value = m_ucManufacturerId | (static_cast<unsigned int>(m_ucDeviceId) << 8);
    if (value == 0x49BF)
    {
        m_uiDensity = 0x20000;
        m_uiMemorySize = 0x4000;
        // This part replaces the constructor's program opcode 0x02 and write-enable opcode 0x06.
        m_ucPageProgramOpcode = 0xAF;
        m_ucWriteEnableOpcode = 0x50;
        m_ucProtectionBits = 0x8C;
    }
    else if (m_ucManufacturerId == 0x10 || value == 0x7C9D)
    {
        m_uiDensity = 0x20000;
        m_uiMemorySize = 0x4000;
        m_ucProtectionBits = 0x8C;
    }
    else if (value == 0x16EF)
    {
        m_uiDensity = 0x4000000;
        m_uiMemorySize = 0x800000;
        m_bHasSecondStatusRegister = 1;
    }
    else if (value == 0x17EF)
    {
        m_uiDensity = 0x8000000;
        m_uiMemorySize = 0x1000000;
    }
    else if (value == 0x119D)
    {
        m_uiDensity = 0x40000;
        m_uiMemorySize = 0x8000;
    }
    else if (value == 0x129D)
    {
        m_uiDensity = 0x80000;
        m_uiMemorySize = 0x10000;
    }
    else
    {
        // An unknown part keeps its ID bytes, but its sizes and address width are left as they
        // were.
        return 0;
    }
    m_uiAddressBytes = 3;
    return 1;
}

int XDevEeprom::GetVendorDeviceName(EInfoType type, char* buffer, unsigned int size) const
{
    if (buffer == nullptr || size == 0)
        return 0;
    // From here on the buffer holds a terminated string on every path.
    buffer[0] = '\0';
    const char* name = nullptr;
    if (type == eInfoVendorName)
    {
        switch (m_ucManufacturerId)
        {
            case 0x10:
                name = "STMicro / SGS Thomson";
                break;
            case 0x1F:
                name = "ATMEL";
                break;
            case 0x9D:
                name = m_ucDeviceId == 0x7C ? "Programmable Metallization Cell" : "Integrated Silicon Solution";
                break;
            case 0xBF:
                name = "Silicon Storage Technolog";
                break;
            case 0xEF:
                name = "Winbond Electronics Corp America";
                break;
            default:
                break;
        }
    }
    else if (type == eInfoDeviceName)
    {
        // The name is chosen by device ID alone. An ID without a case here, such as 0x17, which
        // detection accepts, ends as "UNKNOWN" with -1.
        switch (m_ucDeviceId)
        {
            case 0x11:
                name = "ISSI_IS25WD020";
                break;
            case 0x12:
                name = "ISSI_IS25WD040";
                break;
            case 0x16:
                name = "WB_W25Q64FV";
                break;
            case 0x49:
                name = "SST_T25VF010";
                break;
            case 0x7C:
                name = "PMC_25LV010";
                break;
            default:
                break;
        }
    }
    if (name == nullptr)
    {
        VlnTools_strcpy_s(buffer, size, "UNKNOWN");
        return -1;
    }
    VlnTools_strcpy_s(buffer, size, name);
    return 0;
}

int XDevEeprom::GetMemorySize(unsigned int& bytes) const
{
    bytes = m_uiMemorySize;
    // Size 0 means no part has been recognised; the output is written even then.
    return m_uiMemorySize == 0 ? -1 : 0;
}

int XDevEeprom::GetChipDensity(unsigned int& bits) const
{
    bits = m_uiDensity;
    return m_uiDensity == 0 ? -1 : 0;
}

int XDevEeprom::GetPageSize(unsigned int& bytes) const
{
    bytes = m_uiPageSize;
    return m_uiPageSize == 0 ? -1 : 0;
}
