// Simulated board memory seen through the chip's memory aperture.
//
// Board memory is a large sparse region (a memfd, only touched pages use
// memory). The aperture is an XMemAccess over its own region; while a host
// surface descriptor of the register file is programmed (its PCI, ADDR and
// CTL registers hold a window with srfloc LOCAL), the aperture pages of that
// window are the board pages from srfbase on, so bytes written through a
// buffer's CPU pointer land in board memory at the buffer's address. A
// descriptor written back to zero gives the window back its own (blank)
// pages. Tiled surfaces are shown linearly.
//
// The aperture is really mapped and unmapped, like "/dev/mem": MapMemory maps
// it at a new address, UnMapMemory takes the mapping away; as the PCI
// resource's aperture does, each map while mapped is one more user of the
// same mapping, and only the last user's unmap takes it away. Its pages then
// stay inaccessible until the next MapMemory, so a CPU pointer kept across an
// unmap faults instead of reaching memory. The aperture's own pages and the windows outlive mappings.
//
//   SimRegFile regs;
//   SimBoardMemory board(0x40000000, 0x8000000); // 1 GB of board memory, 128 MB aperture
//   board.Attach(regs, 0);                       // follow host interface 0's descriptors
//   ... board.GetBoard() + address reads what the CPU wrote ...
#pragma once

#include <cstdint>
#include <mutex>

#include "XHwAccess.h"

class SimRegFile;

class SimBoardMemory : public XMemAccess
{
public:
    static constexpr uint32_t sc_uiDescriptors = 3;

    SimBoardMemory(uint64_t boardSize, uint32_t apertureSize, uint64_t physical = 0xE0000000ull);
    ~SimBoardMemory() override;

    // Follows the descriptors of a host interface (0 or 1) in the register
    // file; a board attached to both shows the windows of either.
    void Attach(SimRegFile& regs, int hostBlock);

    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

    unsigned char* GetMappedMemory() override;
    uint64_t GetPhysMemory() const override { return m_uiPhysical; }
    uint32_t GetSize() const override { return m_uiApertureSize; }
    int MapMemory() override;
    int UnMapMemory() override;

    // Board memory, always readable and writable by the test.
    uint8_t* GetBoard() { return m_pucBoard; }
    uint64_t GetBoardSize() const { return m_uiBoardSize; }
    // Board address shown at an aperture offset, or -1 when no window covers it.
    int64_t GetBoardAddressOf(uint32_t apertureOffset) const;
    int GetMapCount() const { return m_iMapCount; }
    int GetUnMapCount() const { return m_iUnMapCount; }
    bool IsMapped() const { return m_bMapped; }

    SimBoardMemory(const SimBoardMemory&) = delete;
    SimBoardMemory& operator=(const SimBoardMemory&) = delete;

private:
    struct SWindow
    {
        bool m_bActive = false;
        uint32_t m_uiApertureOffset = 0;
        uint32_t m_uiLength = 0;
        uint64_t m_uiBoardAddress = 0;
    };
    void Update(SimRegFile& regs, int hostBlock, uint32_t descriptor);
    void Blank(const SWindow& window);
    void Show(const SWindow& window);
    bool InRange(uint32_t offset, uint32_t length) const;

    const uint64_t m_uiBoardSize;
    const uint32_t m_uiApertureSize;
    const uint64_t m_uiPhysical;
    int m_iFd;
    int m_iApertureFd; // the aperture's own pages
    uint8_t* m_pucBoard;
    uint8_t* m_pucAperture; // the current mapping, null while unmapped
    uint8_t* m_pucRetired;  // the last mapping taken away, kept inaccessible
    bool m_bMapped;
    int m_iUsers = 0; // maps not yet unmapped, while mapped
    int m_iMapCount;
    int m_iUnMapCount;
    mutable std::recursive_mutex m_oLock;
    SWindow m_aaoWindows[2][sc_uiDescriptors]; // per host interface
};
