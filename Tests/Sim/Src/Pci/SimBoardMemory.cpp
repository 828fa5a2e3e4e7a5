// Simulated board memory behind the memory aperture.
#include "SimBoardMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SimRegFile.h"

namespace
{
// Descriptors count addresses in pages of this size, which also keeps the fixed mappings below
// aligned.
constexpr uint32_t sc_uiPage = 0x1000;
constexpr uint32_t sc_uiHostBlockStride = 0x6800;

// Passes a good mapping through and aborts on a failed one, so callers can use the result without
// a test.
void* Check(void* p, const char* what)
{
    if (p == MAP_FAILED)
    {
        std::perror(what);
        std::abort();
    }
    return p;
}
} // namespace

// Creates two memory files: one holds the board's contents, the other backs the parts of the
// aperture that no window covers. Using files lets the same board pages appear both in the
// permanent board mapping and inside the aperture. The aperture itself is not mapped until
// MapMemory.
SimBoardMemory::SimBoardMemory(uint64_t boardSize, uint32_t apertureSize, uint64_t physical)
    : m_uiBoardSize(boardSize), m_uiApertureSize(apertureSize), m_uiPhysical(physical), m_iFd(-1), m_iApertureFd(-1),
      m_pucBoard(nullptr), m_pucAperture(nullptr), m_pucRetired(nullptr), m_bMapped(false), m_iMapCount(0),
      m_iUnMapCount(0)
{
    m_iFd = memfd_create("sim-board-memory", 0);
    m_iApertureFd = memfd_create("sim-aperture", 0);
    if (m_iFd < 0 || ftruncate(m_iFd, static_cast<off_t>(boardSize)) != 0 || m_iApertureFd < 0 ||
        ftruncate(m_iApertureFd, static_cast<off_t>(apertureSize)) != 0)
    {
        std::perror("sim board memory");
        std::abort();
    }
    m_pucBoard = static_cast<uint8_t*>(
        Check(mmap(nullptr, boardSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_iFd, 0), "board mmap"));
}

SimBoardMemory::~SimBoardMemory()
{
    // Windows are mapped inside the aperture's own address range, so this one call removes them as
    // well.
    if (m_pucAperture != nullptr)
        munmap(m_pucAperture, m_uiApertureSize);
    if (m_pucRetired != nullptr)
        munmap(m_pucRetired, m_uiApertureSize);
    munmap(m_pucBoard, m_uiBoardSize);
    close(m_iApertureFd);
    close(m_iFd);
}

// Hooks the three registers of each 16-byte descriptor, so that a write to one of them evaluates
// the whole descriptor again. For host block 1 and descriptor 2 the base is 0x6800 + 0x20 =
// 0x6820, and the hooks sit at 0x6820, 0x6824 and 0x6828. The hooks keep a pointer to this object,
// which must outlive their use.
void SimBoardMemory::Attach(SimRegFile& regs, int hostBlock)
{
    if (hostBlock != 0 && hostBlock != 1)
        return;
    for (uint32_t d = 0; d < sc_uiDescriptors; ++d)
    {
        uint32_t base = static_cast<uint32_t>(hostBlock) * sc_uiHostBlockStride + d * 16;
        for (uint32_t reg = 0; reg < 12; reg += 4)
            regs.OnWrite(base + reg, [this, hostBlock, d](SimRegFile& r, uint32_t, uint32_t, uint32_t)
                         { Update(r, hostBlock, d); });
    }
}

// Puts the aperture's own pages back over a window. MAP_FIXED replaces the pages in place, so the
// aperture's address does not change for those who hold it.
void SimBoardMemory::Blank(const SWindow& window)
{
    if (m_pucAperture == nullptr)
        return;
    Check(mmap(m_pucAperture + window.m_uiApertureOffset, window.m_uiLength, PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_FIXED, m_iApertureFd, static_cast<off_t>(window.m_uiApertureOffset)),
          "aperture blank");
}

// Maps board pages over part of the aperture, so accesses through the aperture reach board memory
// directly. While the aperture is unmapped this does nothing; MapMemory shows the recorded windows
// later.
void SimBoardMemory::Show(const SWindow& window)
{
    if (m_pucAperture == nullptr)
        return;
    Check(mmap(m_pucAperture + window.m_uiApertureOffset, window.m_uiLength, PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_FIXED, m_iFd, static_cast<off_t>(window.m_uiBoardAddress)),
          "window mmap");
}

// Rebuilds one window from its registers. With pci 0x00110010, addr 0x20000100 and ctl 0, the
// window starts at 0x10000, is 0x2000 bytes long and shows board address 0x100000.
void SimBoardMemory::Update(SimRegFile& regs, int hostBlock, uint32_t descriptor)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    uint32_t base = static_cast<uint32_t>(hostBlock) * sc_uiHostBlockStride + descriptor * 16;
    uint32_t pci = regs.Peek(base);
    uint32_t addr = regs.Peek(base + 4);
    uint32_t ctl = regs.Peek(base + 8);

    SWindow& window = m_aaoWindows[hostBlock][descriptor];
    // The old window goes first, so each early return below leaves the descriptor without a
    // window.
    if (window.m_bActive)
    {
        Blank(window);
        window = SWindow{};
    }
    // A zero range register means no window, not a one-page window at offset 0.
    if (pci == 0 || ((addr >> 28) & 7) != 2)
        return;
    // Two control bits extend both ends of the range with address bits 28 and 29.
    uint64_t msb = static_cast<uint64_t>((ctl >> 26) & 3) << 28;
    uint64_t start = msb | (static_cast<uint64_t>(pci & 0xFFFF) << 12);
    uint64_t end = msb | (static_cast<uint64_t>(pci >> 16) << 12);
    uint64_t board = static_cast<uint64_t>(addr & 0x0FFFFFFF) << 12;
    if (end < start)
        return;
    // The end field names the last page included, so equal start and end fields give one page.
    uint64_t length = end - start + sc_uiPage;
    // A window outside the aperture or the board shows nothing here; the
    // part of a window past the end of the board stays blank.
    if (start + length > m_uiApertureSize || board >= m_uiBoardSize)
        return;
    if (length > m_uiBoardSize - board)
        length = m_uiBoardSize - board;
    window.m_bActive = true;
    window.m_uiApertureOffset = static_cast<uint32_t>(start);
    window.m_uiLength = static_cast<uint32_t>(length);
    window.m_uiBoardAddress = board;
    Show(window);
}

// Translates an aperture offset through the recorded windows, which works even while the aperture
// is unmapped. The first active match in host block and descriptor order wins; -1 means that no
// window covers the offset.
int64_t SimBoardMemory::GetBoardAddressOf(uint32_t apertureOffset) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    for (const auto& windows : m_aaoWindows)
    {
        for (const SWindow& window : windows)
        {
            if (window.m_bActive && apertureOffset >= window.m_uiApertureOffset &&
                apertureOffset - window.m_uiApertureOffset < window.m_uiLength)
                return static_cast<int64_t>(window.m_uiBoardAddress + (apertureOffset - window.m_uiApertureOffset));
        }
    }
    return -1;
}

// The offset is tested before the subtraction, so neither side can wrap: offset 0xFFFFFFFC with
// length 8 is refused, although their 32-bit sum is 4. Requiring m_bMapped also keeps the
// accessors off a null aperture pointer.
bool SimBoardMemory::InRange(uint32_t offset, uint32_t length) const
{
    return m_bMapped && length != 0 && offset < m_uiApertureSize && length <= m_uiApertureSize - offset;
}

LStatus SimBoardMemory::Read(unsigned int offset, unsigned int& value) const
{
    if (!InRange(offset, 4))
        return LStatus_INVALID_PARAM;
    // Copying bytes allows an unaligned offset; the value is in host byte order.
    std::memcpy(&value, m_pucAperture + offset, 4);
    return LStatus_OK;
}

LStatus SimBoardMemory::Read(unsigned int offset, unsigned char& value) const
{
    if (!InRange(offset, 1))
        return LStatus_INVALID_PARAM;
    value = m_pucAperture[offset];
    return LStatus_OK;
}

LStatus SimBoardMemory::Read(unsigned int offset, unsigned char* buffer, unsigned int length) const
{
    if (buffer == nullptr || !InRange(offset, length))
        return LStatus_INVALID_PARAM;
    std::memcpy(buffer, m_pucAperture + offset, length);
    return LStatus_OK;
}

LStatus SimBoardMemory::Write(unsigned int offset, unsigned int value)
{
    if (!InRange(offset, 4))
        return LStatus_INVALID_PARAM;
    std::memcpy(m_pucAperture + offset, &value, 4);
    return LStatus_OK;
}

LStatus SimBoardMemory::Write(unsigned int offset, unsigned char value)
{
    if (!InRange(offset, 1))
        return LStatus_INVALID_PARAM;
    m_pucAperture[offset] = value;
    return LStatus_OK;
}

LStatus SimBoardMemory::Write(unsigned int offset, unsigned char const* buffer, unsigned int length)
{
    if (buffer == nullptr || !InRange(offset, length))
        return LStatus_INVALID_PARAM;
    std::memcpy(m_pucAperture + offset, buffer, length);
    return LStatus_OK;
}

// The pointer holds until the last user unmaps; a later mapping has a different address, so fetch
// it again then.
unsigned char* SimBoardMemory::GetMappedMemory()
{
    return m_bMapped ? m_pucAperture : nullptr;
}

// Counts users: the first call builds the aperture, and nested calls only add a user. m_iMapCount
// counts every call, nested or not.
int SimBoardMemory::MapMemory()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    ++m_iMapCount;
    if (m_bMapped)
    {
        ++m_iUsers;
        return 1;
    }
    // A new address: the retired mapping still holds the old one.
    m_pucAperture = static_cast<uint8_t*>(
        Check(mmap(nullptr, m_uiApertureSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_iApertureFd, 0), "aperture mmap"));
    // Windows programmed while the aperture was unmapped were only recorded, so they are put in
    // place now. Show needs m_pucAperture to be set already.
    for (const auto& windows : m_aaoWindows)
    {
        for (const SWindow& window : windows)
        {
            if (window.m_bActive)
                Show(window);
        }
    }
    if (m_pucRetired != nullptr)
    {
        munmap(m_pucRetired, m_uiApertureSize);
        m_pucRetired = nullptr;
    }
    m_bMapped = true;
    m_iUsers = 1;
    return 1;
}

int SimBoardMemory::UnMapMemory()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    ++m_iUnMapCount;
    // The user count drops only while mapped, so a surplus unmap cannot push it below zero.
    if (!m_bMapped || --m_iUsers > 0)
        return 1;
    // The pages become inaccessible, and the address stays reserved so that
    // the next mapping lands elsewhere.
    if (m_pucRetired != nullptr)
        munmap(m_pucRetired, m_uiApertureSize);
    // One fixed mapping covers the whole aperture, so the windows inside it vanish too. Their
    // contents survive in the memory files and return with the next MapMemory.
    Check(mmap(m_pucAperture, m_uiApertureSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1,
               0),
          "aperture unmap");
    m_pucRetired = m_pucAperture;
    m_pucAperture = nullptr;
    m_bMapped = false;
    return 1;
}
