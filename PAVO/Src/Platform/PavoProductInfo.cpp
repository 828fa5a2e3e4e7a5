// The product-information block and the maintenance reboot; see
// PavoProductInfo.h.
#include "PavoProductInfo.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "PavoAppliance.h"

namespace
{

// Packs the lines of two text files into one checksummed block and hands it to a server channel,
// and separately leaves a marker file before starting a reboot. InitSharedMemory builds the block
// on its stack first, then creates the channel if none is kept, then fills it. The channel pointer
// is the one piece of state, and it lasts until DestroyChannel.
const char* const sc_pcFirstFile = "/etc/device/info1.gg";
const char* const sc_pcSecondFile = "/rw/firmware/info3.gg";
const char* const sc_pcMarker = "/rw/boot/mm";
const uint8_t sc_aucHeader[8] = {'Q', 'R', 'T', 0x00, '.', 'A', 0x00, 0x09};
const uint32_t sc_uiRecordHead = 3;
// The last offset a record's text may reach, leaving room for "TT" and the
// checksum.
const uint32_t sc_uiRecordsEnd = 4093;
// fgets with this size reads at most 254 characters at a time.
const int sc_iPieceSize = 255;

// A path that cannot be resolved and a file that cannot be opened both give null; the caller
// closes the file otherwise.
FILE* OpenFile(const char* absolutePath)
{
    char path[sc_uiPathSize];
    if (PavoAppliance_ResolvePath(absolutePath, path, sizeof(path)) == 0)
        return nullptr;
    return fopen(path, "r");
}

// Appends one record per line that still fits; a line that does not is
// skipped and later shorter ones are still taken.
void AddLines(FILE* file, uint8_t* block, uint32_t& offset)
{
    char line[sc_iPieceSize];
    // A line longer than 254 characters arrives in pieces, and each piece becomes a record of its
    // own.
    while (fgets(line, sc_iPieceSize, file) != nullptr)
    {
        size_t length = strlen(line);
        if (length != 0 && line[length - 1] == '\n')
            line[--length] = '\0';
        char* equals = strchr(line, '=');
        if (equals != nullptr)
            *equals = ':';
        // The NUL counts: "AB=1" gives a length of 5 and takes 8 bytes of the block with its head.
        uint32_t recordLength = static_cast<uint32_t>(length) + 1;
        // The length has to fit its single byte. A record may end exactly at 4093; "TT" and the
        // checksum then fill the block to 4096.
        if (recordLength > 255 || offset + sc_uiRecordHead + recordLength > sc_uiRecordsEnd)
            continue;
        block[offset] = 0x01;
        block[offset + 1] = 0x80;
        block[offset + 2] = static_cast<uint8_t>(recordLength);
        memcpy(block + offset + sc_uiRecordHead, line, recordLength);
        offset += sc_uiRecordHead + recordLength;
    }
}

} // namespace

bool PavoProductInfo::BuildBlock(uint8_t (&block)[sc_uiBlockSize], uint32_t& size)
{
    FILE* first = OpenFile(sc_pcFirstFile);
    if (first == nullptr)
        return false;
    memset(block, 0, sizeof(block));
    memcpy(block, sc_aucHeader, sizeof(sc_aucHeader));
    uint32_t offset = sizeof(sc_aucHeader);
    AddLines(first, block, offset);
    fclose(first);
    if (FILE* second = OpenFile(sc_pcSecondFile))
    {
        AddLines(second, block, offset);
        fclose(second);
    }
    block[offset++] = 'T';
    block[offset++] = 'T';
    uint8_t sum = 0;
    for (uint32_t i = 0; i < offset; ++i)
        sum = static_cast<uint8_t>(sum + block[i]);
    // A sum of 0x30 gives 0xD0, and a sum of 0 gives 0x100, which the cast turns into 0.
    block[offset++] = static_cast<uint8_t>(0x100u - sum);
    size = offset;
    return true;
}

uint32_t PavoProductInfo::InitSharedMemory(LDEVICE_OBJECT* device)
{
    uint8_t block[sc_uiBlockSize];
    uint32_t size = 0;
    if (!BuildBlock(block, size))
        return 0xFFFFFFFFu;
    if (m_poChannel == nullptr)
    {
        tagLServer_Config config = {{1, 0, 0, 0}};
        LSERVER_OBJECT* channel = nullptr;
        int32_t status = LServer_Create(device, &config, &channel);
        if (status < 0)
            return static_cast<uint32_t>(status);
        // Kept only after a successful creation, so a failed call can be repeated; later calls
        // refill this same channel.
        m_poChannel = channel;
    }
    return static_cast<uint32_t>(LServer_FillSharedMemoryProductInfo(m_poChannel, block, size));
}

// The destructor does not release the channel, so this has to be called before the object goes.
// The pointer is cleared whatever the status, which makes a second call return 0.
int32_t PavoProductInfo::DestroyChannel()
{
    if (m_poChannel == nullptr)
        return 0;
    int32_t status = LServer_Destroy(m_poChannel);
    m_poChannel = nullptr;
    return status;
}

bool PavoMaintenance_Reboot()
{
    char path[sc_uiPathSize];
    if (PavoAppliance_ResolvePath(sc_pcMarker, path, sizeof(path)) == 0)
        return false;
    int marker = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (marker < 0)
        return false;
    close(marker);
    return PavoAppliance_StartReboot();
}
