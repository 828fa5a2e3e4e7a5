/*
 * Gives access to an EDID EEPROM behind a microcontroller that selects which memory segment the
 * bus reaches. A transfer first has the controller select a segment, then goes over the I2C bus at
 * the read address; the default segment is put back afterwards, except after an override write.
 * Plain reads and writes use segment 0 of the normal store, while the override calls pass a flag
 * through the same two helpers and open their own bus session. Other callers must open a session
 * before they write, because the count of open sessions is checked there.
 */
#include "XI2cEdidEepromMC.h"

#include <vector>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevEdidMicroController.h"
#include "XServices.h"
#include "XServicesCore.h"

// Services, controller and bus are kept as pointers and not owned, so they must outlive this
// object.
XI2cEdidEepromMC::XI2cEdidEepromMC(XServices& services, const CMString& name, XDevEdidMicroController& controller,
                                   unsigned int readAddress, XI2c& bus)
    : XDdcEdid(name, sc_uiMaxFrequencyHz), m_poServices(&services), m_poController(&controller),
      m_uiReadAddress(readAddress), m_poBus(&bus), m_iDdcOpenCount(0)
{
    if (IsValid())
        SetHpdOutIoPin(controller.GetHpdOutIo());
    else
        m_bIsValid = 0;
}

// The caller's frequency is ignored: the bus is opened at sc_uiMaxFrequencyHz. Only an exact
// LStatus_OK counts as an open session, and Close lowers the count on the same test, so the two
// stay paired.
LStatus XI2cEdidEepromMC::Open(unsigned int& session, unsigned int, unsigned int timeoutMs)
{
    const LStatus status = m_poBus->Open(session, sc_uiMaxFrequencyHz, timeoutMs);
    if (status == LStatus_OK)
        ++m_iDdcOpenCount;
    return status;
}

LStatus XI2cEdidEepromMC::Close(unsigned int session)
{
    const LStatus status = m_poBus->Close(session);
    if (status == LStatus_OK)
        LowerSessionCount(m_iDdcOpenCount);
    return status;
}

LStatus XI2cEdidEepromMC::Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                               unsigned int subAddress, unsigned char* data, unsigned int count)
{
    if (deviceAddress != sc_uiDdcDevice)
        return LStatus_FAIL;
    return ReadStore(session, subAddressSize, subAddress, data, count, 0);
}

// Selects segment 0 of the normal or the override store, reads, then restores the default segment.
LStatus XI2cEdidEepromMC::ReadStore(unsigned int session, unsigned int subAddressSize, unsigned int subAddress,
                                    unsigned char* data, unsigned int count, int overrideStore)
{
    LStatus status = m_poController->SetActiveSegment(0, overrideStore);
    if (LSUCCESS(status))
        status = m_poBus->Read(session, m_uiReadAddress, subAddressSize, subAddress, data, count);
    // Restored even when the selection or the read failed, so that later transfers start from the
    // default segment. The first error wins: a restore failure is reported only when the read
    // itself went well.
    const LStatus restore = m_poController->SetDefaultSegment();
    return LSUCCESS(status) && LFAILED(restore) ? restore : status;
}

LStatus XI2cEdidEepromMC::Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                                unsigned int subAddress, unsigned char const* data, unsigned int count)
{
    if (deviceAddress != sc_uiDdcDevice)
        return LStatus_FAIL;
    return WriteStore(session, subAddressSize, subAddress, data, count, 0, 0);
}

// Writes one segment in chunks of sc_uiWriteChunk bytes and needs an open session. An empty write
// returns before the controller is touched, so no segment is switched and no EDID reloaded. With
// one-byte sub-addresses, 0x10 bytes at 0xF0 are accepted and 0x11 bytes are refused.
LStatus XI2cEdidEepromMC::WriteStore(unsigned int session, unsigned int subAddressSize, unsigned int subAddress,
                                     unsigned char const* data, unsigned int count, unsigned int segment,
                                     int overrideStore)
{
    if (!VLN_ASSERT(m_iDdcOpenCount.load() > 0))
        return LStatus_FAIL;
    if (count == 0)
        return LStatus_OK;
    // Each chunk is written at its own sub-address: a range that a one-byte
    // sub-address cannot reach would wrap over its start.
    if (subAddressSize == 1 && (subAddress > 0xFF || count > 0x100 - subAddress))
        return LStatus_INVALID_PARAM;

    OsServices& os = *m_poServices->m_poServicesCore->m_poOs;
    LStatus status = m_poController->SetActiveSegment(segment, overrideStore);
    for (unsigned int done = 0; LSUCCESS(status) && done < count; done += sc_uiWriteChunk)
    {
        const unsigned int left = count - done;
        status = m_poBus->Write(session, m_uiReadAddress, subAddressSize, subAddress + done, data + done,
                                left < sc_uiWriteChunk ? left : sc_uiWriteChunk);
        // The wait follows each chunk, the last one included, so the EEPROM has had its write time
        // before the segment is switched or the EDID loaded.
        os.SleepMilliSeconds(sc_uiWriteWaitMs);
    }
    // An override write leaves its segment selected, and SetEdidOverride loads it afterwards. A
    // normal write goes back to the default segment even after a failure, but reloads the EDID
    // only when both the write and the restore succeeded.
    if (!overrideStore)
    {
        const LStatus restore = m_poController->SetDefaultSegment();
        if (LSUCCESS(status))
            status = LFAILED(restore) ? restore : m_poController->LoadEdid(-1);
    }
    return status;
}

LStatus XI2cEdidEepromMC::IsEdidOverrideSupported() const
{
    return m_poController->IsOverrideBuild() ? LStatus_OK : LStatus_FAIL;
}

LStatus XI2cEdidEepromMC::GetEdidOverride(unsigned int size, unsigned char* data)
{
    if (LFAILED(IsEdidOverrideSupported()))
        return LStatus_FAIL;
    unsigned int session = 0;
    LStatus status = Open(session, sc_uiMaxFrequencyHz, sc_uiOverrideOpenTimeoutMs);
    const bool opened = status == LStatus_OK;
    // Segment 0 of the override store; the segments after it read as one area.
    if (opened)
        status = ReadStore(session, 1, 0, data, size, 1);
    if (opened)
        Close(session);
    return LFAILED(status) ? status : LStatus_OK;
}

// The length is not stored anywhere, so it is found by reading the whole override area and looking
// for blank bytes.
LStatus XI2cEdidEepromMC::GetEdidOverrideSize(unsigned int& size)
{
    if (LFAILED(IsEdidOverrideSupported()))
        return LStatus_FAIL;
    const unsigned int segmentSize = m_poController->GetSegmentSize();
    const unsigned int area = m_poController->GetSegmentCount() * segmentSize;
    if (area == 0)
    {
        size = 0;
        return LStatus_OK;
    }
    std::vector<unsigned char> bytes(area, 0);
    const LStatus status = GetEdidOverride(area, bytes.data());
    if (LFAILED(status))
        return status;

    // The override ends where a segment-long run of blank bytes begins, also
    // when that run fills the last segment; without such a run it fills the area.
    unsigned int run = 0;
    // With two segments of 256 bytes and the last non-blank byte at index 255, the run reaches 256
    // at scanned = 512 and the size is 512 - 256 = 256. A fully blank store gives 0.
    for (unsigned int scanned = 1; scanned <= area; ++scanned)
    {
        const unsigned char byte = bytes[scanned - 1];
        run = byte == 0x00 || byte == 0xFF ? run + 1 : 0;
        if (run == segmentSize)
        {
            size = scanned - segmentSize;
            return LStatus_OK;
        }
    }
    size = area;
    return LStatus_OK;
}

// Splits the data over consecutive override segments. With 256-byte segments, 300 bytes give (300
// + 255) / 256 = 2 segments, holding 256 and 44 bytes. A size of 0 still makes one pass, in which
// WriteStore writes nothing and segment 0 is loaded.
LStatus XI2cEdidEepromMC::SetEdidOverride(unsigned int size, const unsigned char* data)
{
    if (LFAILED(IsEdidOverrideSupported()))
        return LStatus_FAIL;
    const unsigned int segmentSize = m_poController->GetSegmentSize();
    if (!VLN_ASSERT(segmentSize != 0))
        return LStatus_FAIL;
    // The store holds segment count x segment size bytes: more is refused
    // before anything is written.
    if (!VLN_ASSERT(size <= m_poController->GetSegmentCount() * segmentSize))
        return LStatus_INVALID_PARAM;
    // A segment is written from sub-address 0 with one-byte sub-addresses: a
    // segment size beyond 256 cannot be stored.
    if (!VLN_ASSERT(segmentSize <= 0x100))
        return LStatus_INVALID_PARAM;

    // Whole segments, then one with the bytes left.
    const unsigned int segments = size < segmentSize ? 1 : (size + segmentSize - 1) / segmentSize;
    LStatus status = LStatus_OK;
    unsigned int session = 0;
    bool opened = false;
    for (unsigned int i = 0; i < segments && LSUCCESS(status); ++i)
    {
        status = Open(session, sc_uiMaxFrequencyHz, sc_uiOverrideOpenTimeoutMs);
        if (!VLN_ASSERT(status == LStatus_OK))
            break;
        opened = true;
        const unsigned int left = size - i * segmentSize;
        status = WriteStore(session, 1, 0, data + i * segmentSize, left < segmentSize ? left : segmentSize, i, 1);
        if (!VLN_ASSERT(LSUCCESS(status)))
            break;
        // The session is closed before LoadEdid and opened again for the next segment. The opened
        // flag follows this, so the Close after the loop runs only when a write failed with the
        // session still open.
        status = Close(session);
        opened = false;
        if (!VLN_ASSERT(LSUCCESS(status)))
            break;
        status = m_poController->LoadEdid(static_cast<int>(i));
        VLN_ASSERT(LSUCCESS(status));
    }
    if (opened)
        Close(session);
    return LFAILED(status) ? status : LStatus_OK;
}

LStatus XI2cEdidEepromMC::DeleteEdidOverride()
{
    if (LFAILED(IsEdidOverrideSupported()))
        return LStatus_FAIL;
    LStatus status = m_poController->SetDefaultSegment();
    if (LSUCCESS(status))
        status = m_poController->LoadEdid(-1);
    return LFAILED(status) ? status : LStatus_OK;
}
