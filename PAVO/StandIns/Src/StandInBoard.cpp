// The stand-in board: library load and unload over the boards described, the
// board record, connector records, EDIDs and their overrides per connector,
// and the custom calls 0 (board temperature) and 1 (FPGA temperature and
// name). Statuses and size rules are those of the board functions of the
// device layer. The board-side call log and the calls failing on request of
// the server tests are kept here too, under their own mutex. The client
// memory of the boards described is mapped from its files while loaded.
#include "StandInBoard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StandInHandles.h"

namespace StandIn
{
const char* const kDeviceKind = "device";
} // namespace StandIn

namespace
{
constexpr uint32_t kEdidBlock = 128;
constexpr uint32_t kEdidStore = 256;

std::mutex g_oLoadLock;
std::vector<AurivoxStandIn_Board> g_oDescribed;
std::vector<CAurivoxDevice*> g_oDevices;
bool g_bLoaded = false;

// Client memory mapped at load, by bus address: its mapping and size.
std::vector<std::pair<uint64_t, std::pair<void*, uint64_t>>> g_oClientMaps;

void UnmapClientMemory()
{
    for (const auto& m : g_oClientMaps)
    {
        AurivoxStandIn_UnmapBus(m.first);
        ::munmap(m.second.first, m.second.second);
    }
    g_oClientMaps.clear();
}

// Maps every client-memory range of the boards on the bus; on a file that
// cannot be mapped whole, nothing stays mapped and the message names it.
bool MapClientMemory(const std::vector<AurivoxStandIn_Board>& boards, std::string* error)
{
    for (const AurivoxStandIn_Board& b : boards)
    {
        for (const AurivoxStandIn_ClientMemory& m : b.oClientMemory)
        {
            const int fd = ::open(m.oPath.c_str(), O_RDWR | O_CLOEXEC);
            struct stat status{};
            void* memory = MAP_FAILED;
            if (fd >= 0 && ::fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) >= m.ui64Size)
            {
                memory = ::mmap(nullptr, m.ui64Size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            }
            if (fd >= 0)
            {
                ::close(fd);
            }
            if (memory == MAP_FAILED)
            {
                UnmapClientMemory();
                *error = "client memory " + m.oPath + " cannot be mapped";
                return false;
            }
            AurivoxStandIn_MapBus(m.ui64Bus, memory, m.ui64Size);
            g_oClientMaps.push_back({m.ui64Bus, {memory, m.ui64Size}});
        }
    }
    return true;
}

// The board-side call log and the calls asked to fail, under their own mutex.
std::mutex g_oCallLock;
std::vector<std::string> g_oCalls;
std::set<std::string> g_oFailing;

bool Valid(LDEVICE_OBJECT* device, const char* call)
{
    return device != nullptr && StandIn::CheckHandle(device, StandIn::kDeviceKind, call);
}

const AurivoxStandIn_Connector* Connector(LDEVICE_OBJECT* device, uint32_t index)
{
    return index < device->m_oBoard.oConnectors.size() ? &device->m_oBoard.oConnectors[index] : nullptr;
}

bool IsOutput(const AurivoxStandIn_Connector& c)
{
    return (c.oInfo.ucLinkFlags & 0x2) != 0;
}

// What the input connector serves on its DDC bus: the override, else the
// store; empty when it serves nothing.
const std::vector<uint8_t>& Served(LDEVICE_OBJECT* device, uint32_t index)
{
    const std::vector<uint8_t>& override = device->m_oOverrides[index];
    return override.empty() ? device->m_oBoard.oConnectors[index].oEdid : override;
}

// Copies what the source has into size bytes, zero beyond it.
void CopyOut(const std::vector<uint8_t>& source, uint32_t size, uint8_t* data)
{
    const size_t n = std::min<size_t>(size, source.size());
    std::memcpy(data, source.data(), n);
    std::memset(data + n, 0, size - n);
}

// Reads the whole file into text, but never more than the limit: the path
// may name a device or a fifo that never ends ("/dev/zero", a writer that
// keeps writing), which is refused once a byte past the limit has come.
bool ReadBounded(const char* path, std::string* text, std::string* fault)
{
    // A blocking open of a fifo waits for a writer that may never come.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        *fault = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    constexpr size_t kLimit = AURIVOX_STANDIN_BOARD_LIMIT;
    char chunk[65536];
    bool read = true;
    struct stat status{};
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode))
    {
        // Without blocking, an end at once means no writer has it open; a
        // writer that has sent nothing yet answers EAGAIN.
        const ssize_t got = ::read(fd, chunk, std::min(sizeof(chunk), kLimit + 1));
        if (got == 0)
        {
            ::close(fd);
            *fault = "is a fifo with no writer";
            return false;
        }
        if (got > 0)
        {
            text->append(chunk, static_cast<size_t>(got));
        }
        else if (errno != EAGAIN)
        {
            *fault = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    // From here on the reads wait for the writer.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
    {
        *fault = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    while (text->size() <= kLimit)
    {
        const size_t room = std::min(sizeof(chunk), kLimit + 1 - text->size());
        // A signal the program catches without restarting calls (its stop
        // signals) ends the read: the description is refused.
        const ssize_t got = ::read(fd, chunk, room);
        if (got < 0)
        {
            *fault = std::string("cannot be read: ") + std::strerror(errno);
            read = false;
            break;
        }
        if (got == 0)
        {
            break;
        }
        text->append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    if (read && text->size() > kLimit)
    {
        *fault = "is longer than " + std::to_string(kLimit) + " bytes";
        read = false;
    }
    return read;
}

// Reads the board description file the variable names; false with its
// fault when it cannot serve as one.
bool ReadDescription(const char* path, std::vector<AurivoxStandIn_Board>* boards, std::string* fault)
{
    struct stat status{};
    if (::stat(path, &status) != 0)
    {
        *fault = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode))
    {
        *fault = "is a directory";
        return false;
    }
    std::string text;
    if (!ReadBounded(path, &text, fault))
    {
        return false;
    }
    if (!AurivoxStandIn_ParseBoards(text, boards, fault))
    {
        return false;
    }
    if (boards->empty())
    {
        *fault = "describes no board";
        return false;
    }
    return true;
}

// A description the user named that cannot serve is no misuse of the
// library: the file and its fault go to standard error, and the load answers
// a failure with no board.
LStatus RefuseDescription(const char* path, const std::string& fault)
{
    std::fprintf(stderr, "%s: board description %s: %s; no board\n", AURIVOX_STANDIN_BOARD_VARIABLE, path,
                 fault.c_str());
    return LStatus_FAIL;
}

LStatus LoadBoards()
{
    std::lock_guard<std::mutex> lock(g_oLoadLock);
    if (g_bLoaded)
    {
        return LStatus_FAIL;
    }
    std::vector<AurivoxStandIn_Board> boards = g_oDescribed;
    const char* path = std::getenv(AURIVOX_STANDIN_BOARD_VARIABLE);
    // An empty value names no file, as when the variable is unset.
    const bool described = path != nullptr && path[0] != '\0';
    if (described)
    {
        std::string fault;
        boards.clear();
        if (!ReadDescription(path, &boards, &fault))
        {
            return RefuseDescription(path, fault);
        }
    }
    else if (boards.empty())
    {
        // Nothing names a board: said in words, so that a server run by hand
        // that ends at once tells why.
        std::fprintf(stderr, "%s: not set; no board\n", AURIVOX_STANDIN_BOARD_VARIABLE);
    }
    std::string error;
    if (!MapClientMemory(boards, &error))
    {
        if (described)
        {
            return RefuseDescription(path, error);
        }
        StandIn::ReportMisuse(error);
        return LStatus_FAIL;
    }
    for (const AurivoxStandIn_Board& b : boards)
    {
        auto* device = new CAurivoxDevice;
        device->m_oBoard = b;
        device->m_oBoard.oInfo.uiSize = sizeof(tagLBoard_Info);
        for (AurivoxStandIn_Connector& c : device->m_oBoard.oConnectors)
        {
            c.oInfo.uiSize = sizeof(tagLBoard_ConnectorInfo);
        }
        device->m_oOverrides.resize(b.oConnectors.size());
        StandIn::CreateVideoInputs(*device);
        StandIn::AddHandle(device, StandIn::kDeviceKind);
        g_oDevices.push_back(device);
    }
    g_bLoaded = true;
    return LStatus_OK;
}
} // namespace

LStatus Aurivox_Load(void)
{
    StandIn::RecordBoardCall("Aurivox_Load");
    return LoadBoards();
}

LStatus Aurivox_LoadLite(void)
{
    return LoadBoards();
}

LStatus Aurivox_UnLoad(void)
{
    StandIn::RecordBoardCall("Aurivox_UnLoad");
    std::lock_guard<std::mutex> lock(g_oLoadLock);
    for (CAurivoxDevice* device : g_oDevices)
    {
        StandIn::RemoveHandle(device, StandIn::kDeviceKind, "Aurivox_UnLoad");
        StandIn::DestroyVideoInputs(*device);
        delete device;
    }
    g_oDevices.clear();
    UnmapClientMemory();
    g_bLoaded = false;
    return static_cast<LStatus>(1);
}

uint32_t Aurivox_GetDeviceCount(void)
{
    std::lock_guard<std::mutex> lock(g_oLoadLock);
    return static_cast<uint32_t>(g_oDevices.size());
}

LDEVICE_OBJECT* Aurivox_GetDevice(uint32_t index)
{
    StandIn::RecordBoardCall("Aurivox_GetDevice " + std::to_string(index));
    std::lock_guard<std::mutex> lock(g_oLoadLock);
    return index < g_oDevices.size() ? g_oDevices[index] : nullptr;
}

int32_t Aurivox_GetDeviceState(LDEVICE_OBJECT* device)
{
    return Valid(device, "Aurivox_GetDeviceState") ? 0 : 0x7FFFFFFF;
}

LStatus LBoard_GetBoardInformation(LDEVICE_OBJECT* device, tagLBoard_Info* info)
{
    if (!Valid(device, "LBoard_GetBoardInformation") || info == nullptr || info->uiSize == 0 ||
        info->uiSize > sizeof(tagLBoard_Info))
    {
        return LStatus_INVALID_PARAM;
    }
    const uint32_t size = info->uiSize;
    std::lock_guard<std::mutex> lock(device->m_oLock);
    std::memcpy(info, &device->m_oBoard.oInfo, size);
    info->uiSize = size;
    return LStatus_OK;
}

LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    StandIn::RecordBoardCall("LBoard_GetConnectorCount");
    if (!Valid(device, "LBoard_GetConnectorCount"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (count == nullptr || StandIn::ShouldFail("LBoard_GetConnectorCount"))
    {
        return LStatus_FAIL;
    }
    *count = static_cast<uint32_t>(device->m_oBoard.oConnectors.size());
    return LStatus_OK;
}

LStatus LBoard_GetConnectorInfo(LDEVICE_OBJECT* device, uint32_t connector, tagLBoard_ConnectorInfo* info)
{
    if (!Valid(device, "LBoard_GetConnectorInfo"))
    {
        return LStatus_FAIL;
    }
    if (info == nullptr || info->uiSize != sizeof(tagLBoard_ConnectorInfo))
    {
        return LStatus_INVALID_PARAM;
    }
    const AurivoxStandIn_Connector* c = Connector(device, connector);
    if (c == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    *info = c->oInfo;
    info->uiSize = sizeof(tagLBoard_ConnectorInfo);
    return LStatus_OK;
}

LStatus LBoard_GetEdid(LDEVICE_OBJECT* device, uint32_t connector, uint32_t size, uint8_t* data)
{
    if (size < kEdidBlock || data == nullptr || !Valid(device, "LBoard_GetEdid"))
    {
        return LStatus_INVALID_PARAM;
    }
    const AurivoxStandIn_Connector* c = Connector(device, connector);
    if (c == nullptr)
    {
        return LStatus_FAIL;
    }
    std::lock_guard<std::mutex> lock(device->m_oLock);
    if (IsOutput(*c))
    {
        if (c->oEdid.empty())
        {
            return LStatus_UNSUPPORTED;
        }
        CopyOut(c->oEdid, size, data);
        return LStatus_OK;
    }
    // A DDC read of an input: nothing answers without a store; the store's
    // address wraps past its end.
    const std::vector<uint8_t>& served = Served(device, connector);
    if (served.empty())
    {
        return LStatus_FAIL;
    }
    for (uint32_t i = 0; i < size; ++i)
    {
        data[i] = served[i % served.size()];
    }
    return LStatus_OK;
}

LStatus LBoard_GetEdidSize(LDEVICE_OBJECT* device, uint32_t connector, uint32_t* size)
{
    if (size == nullptr || !Valid(device, "LBoard_GetEdidSize"))
    {
        return LStatus_INVALID_PARAM;
    }
    const AurivoxStandIn_Connector* c = Connector(device, connector);
    if (c == nullptr)
    {
        return LStatus_FAIL;
    }
    if (IsOutput(*c))
    {
        *size = static_cast<uint32_t>(c->oEdid.size());
        return LStatus_OK;
    }
    if (c->oEdid.empty())
    {
        return LStatus_UNSUPPORTED;
    }
    *size = kEdidStore;
    return LStatus_OK;
}

LStatus LBoard_GetEdidOverride(LDEVICE_OBJECT* device, uint32_t connector, uint32_t size, uint8_t* data)
{
    if (size < kEdidBlock || size % kEdidBlock != 0 || data == nullptr || !Valid(device, "LBoard_GetEdidOverride"))
    {
        return LStatus_INVALID_PARAM;
    }
    const AurivoxStandIn_Connector* c = Connector(device, connector);
    if (c == nullptr)
    {
        return LStatus_FAIL;
    }
    if (!IsOutput(*c) && !c->bOverrideControl)
    {
        return LStatus_UNSUPPORTED;
    }
    std::lock_guard<std::mutex> lock(device->m_oLock);
    const std::vector<uint8_t>& override = device->m_oOverrides[connector];
    if (override.empty())
    {
        return LStatus_FAIL;
    }
    CopyOut(override, size, data);
    return LStatus_OK;
}

LStatus LBoard_GetEdidOverrideSize(LDEVICE_OBJECT* device, uint32_t connector, uint32_t* size)
{
    if (size == nullptr || !Valid(device, "LBoard_GetEdidOverrideSize"))
    {
        return LStatus_INVALID_PARAM;
    }
    const AurivoxStandIn_Connector* c = Connector(device, connector);
    if (c == nullptr || (!IsOutput(*c) && !c->bOverrideControl))
    {
        return LStatus_FAIL;
    }
    std::lock_guard<std::mutex> lock(device->m_oLock);
    *size = static_cast<uint32_t>(device->m_oOverrides[connector].size());
    return LStatus_OK;
}

LStatus LBoard_SetEdidOverride(LDEVICE_OBJECT* device, uint32_t connector, uint32_t size, const uint8_t* data)
{
    if (data == nullptr || !Valid(device, "LBoard_SetEdidOverride"))
    {
        return LStatus_INVALID_PARAM;
    }
    const AurivoxStandIn_Connector* c = Connector(device, connector);
    if (c == nullptr)
    {
        return LStatus_FAIL;
    }
    if (!IsOutput(*c) && !c->bOverrideControl)
    {
        return LStatus_UNSUPPORTED;
    }
    // Whole EDID blocks only; an input's store holds two.
    if (size == 0 || size % kEdidBlock != 0 || (!IsOutput(*c) && size > kEdidStore))
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(device->m_oLock);
    device->m_oOverrides[connector].assign(data, data + size);
    return LStatus_OK;
}

LStatus LBoard_DeleteEdidOverride(LDEVICE_OBJECT* device, uint32_t connector)
{
    if (!Valid(device, "LBoard_DeleteEdidOverride"))
    {
        return LStatus_INVALID_PARAM;
    }
    const AurivoxStandIn_Connector* c = Connector(device, connector);
    if (c == nullptr)
    {
        return LStatus_FAIL;
    }
    if (!IsOutput(*c) && !c->bOverrideControl)
    {
        return LStatus_UNSUPPORTED;
    }
    std::lock_guard<std::mutex> lock(device->m_oLock);
    device->m_oOverrides[connector].clear();
    return LStatus_OK;
}

LStatus LBoard_CustomCall(LDEVICE_OBJECT* device, uint32_t code, const void* input, uint32_t inputSize,
                          void* output, uint32_t outputSize)
{
    if (!Valid(device, "LBoard_CustomCall"))
    {
        return LStatus_FAIL;
    }
    if (code == 0)
    {
        if (output == nullptr || outputSize < 4)
        {
            return LStatus_INVALID_PARAM;
        }
        if (device->m_oBoard.iTemperature < 0)
        {
            return static_cast<LStatus>(device->m_oBoard.iTemperature);
        }
        const uint32_t t = static_cast<uint32_t>(device->m_oBoard.iTemperature);
        std::memcpy(output, &t, 4);
        return LStatus_OK;
    }
    if (code == 1)
    {
        constexpr uint32_t kOut = 68;
        if (input == nullptr || inputSize < 4 || output == nullptr || outputSize < kOut)
        {
            return LStatus_INVALID_PARAM;
        }
        uint32_t number = 0;
        std::memcpy(&number, input, 4);
        auto* out = static_cast<uint8_t*>(output);
        std::memset(out, 0, kOut);
        const auto& fpgas = device->m_oBoard.oFpgas;
        if (number >= fpgas.size() || !fpgas[number].bMonitor)
        {
            std::memcpy(out + 4, "Invalid", 7);
            return LStatus_NO_MORE_DATA;
        }
        std::memcpy(out, &fpgas[number].uiTemperature, 4);
        std::memcpy(out + 4, fpgas[number].oName.data(), std::min<size_t>(63, fpgas[number].oName.size()));
        return LStatus_OK;
    }
    return LStatus_UNSUPPORTED;
}

tagLVideo_VidParam AurivoxStandIn_Timing1080p60()
{
    tagLVideo_VidParam t{};
    t.uiHActive = 1920;
    t.uiVActive = 1080;
    t.uiVRateHz = 60;
    t.uiHRateKHz = 67;
    t.uiPixelClockKHz = 148500;
    t.uiHFrontPorch = 88;
    t.uiHSync = 44;
    t.uiHBackPorch = 148;
    t.uiVFrontPorch = 4;
    t.uiVSync = 5;
    t.uiVBackPorch = 36;
    t.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE |
                LVideo_VidParamFlag_YUV | (LVideo_ColorSpace_YUV_BT709 << LVideo_VidParamFlag_COLOR_SPACE_SHIFT) |
                (LVideo_ChromaSubSampling_422 << LVideo_VidParamFlag_CHROMA_SHIFT);
    return t;
}

AurivoxStandIn_Board AurivoxStandIn_DefaultBoard()
{
    AurivoxStandIn_Board b;
    b.oInfo.usPciDeviceId = 0x0550;
    std::strcpy(b.oInfo.szProductName, "Stand-in board");
    std::strcpy(b.oInfo.szSerialNumber, "SI000001");
    AurivoxStandIn_Connector in;
    in.oInfo.uiKind = 43;
    std::strcpy(in.oInfo.szName, "HDMI In 0");
    in.oInfo.ucLinkFlags = 0x1;
    in.oInfo.ucDdcFlags = 0x1;
    in.oInfo.uiVideoInIndex = 0;
    in.oEdid.assign(kEdidStore, 0);
    const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(in.oEdid.data(), header, sizeof(header));
    in.bOverrideControl = true;
    AurivoxStandIn_Connector out;
    out.oInfo.uiKind = 43;
    std::strcpy(out.oInfo.szName, "HDMI Out 0");
    out.oInfo.ucLinkFlags = 0x2;
    out.oInfo.ucDdcFlags = 0x1;
    out.oInfo.uiVideoOutIndex = 0;
    b.oConnectors = {in, out};
    AurivoxStandIn_VideoInput v;
    v.oName = "HDMI In 0";
    v.oSource.bPresent = true;
    v.oSource.oTiming = AurivoxStandIn_Timing1080p60();
    b.oVideoInputs = {v};
    b.oFpgas = {{"Stand-in FPGA", 32315, true}};
    return b;
}

void AurivoxStandIn_SetBoards(const std::vector<AurivoxStandIn_Board>& boards)
{
    std::lock_guard<std::mutex> lock(g_oLoadLock);
    g_oDescribed = boards;
}

void AurivoxStandIn_SetBoardCount(uint32_t count)
{
    AurivoxStandIn_SetBoards(std::vector<AurivoxStandIn_Board>(count, AurivoxStandIn_DefaultBoard()));
}

std::vector<std::string> AurivoxStandIn_BoardCalls()
{
    std::lock_guard<std::mutex> lock(g_oCallLock);
    return g_oCalls;
}

void AurivoxStandIn_ClearBoardCalls()
{
    std::lock_guard<std::mutex> lock(g_oCallLock);
    g_oCalls.clear();
}

void AurivoxStandIn_FailCall(const char* call, bool fail)
{
    std::lock_guard<std::mutex> lock(g_oCallLock);
    if (fail)
    {
        g_oFailing.insert(call);
    }
    else
    {
        g_oFailing.erase(call);
    }
}

bool StandIn::ShouldFail(const char* call)
{
    std::lock_guard<std::mutex> lock(g_oCallLock);
    return g_oFailing.count(call) != 0;
}

void StandIn::RecordBoardCall(const std::string& call)
{
    std::lock_guard<std::mutex> lock(g_oCallLock);
    g_oCalls.push_back(call);
}
