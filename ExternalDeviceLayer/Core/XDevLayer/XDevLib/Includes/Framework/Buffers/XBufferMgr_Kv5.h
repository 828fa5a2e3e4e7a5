// The Kv5 chip's buffer manager: three CPU windows of 32 MB inside the memory
// aperture (at 32, 64 and 96 MB), each shown onto one plane through a host
// surface descriptor. Every descriptor register written is kept in a shadow
// that Reset writes back after the chip's core is initialised again.
//
// Lock order: the slot lock of the base, then this manager's own lock.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMMap.h"
#include "XBufferMgr_Simple.h"

class XBufferMgr_Kv5 : public XBufferMgr_Simple
{
public:
    struct XCpuApertureInfo
    {
        uint32_t m_uiWindowBase;
        int32_t m_bInUse;
        uint32_t m_uiDescriptor;
    };

    static constexpr uint32_t sc_uiSysEco = 0x26FC;
    static constexpr uint32_t sc_uiChipInitialized = 0x80000000;
    static constexpr uint32_t sc_uiHostBlockStride = 0x6800;
    static constexpr uint32_t sc_uiWindowSize = 0x2000000;

    XBufferMgr_Kv5(XHwAccess& hwAccess, OsServices& os, int systemProcessorOnPrimaryBus);
    ~XBufferMgr_Kv5() override;

    LStatus Reset() override;
    LStatus EnableSurfaceDescriptor(uint32_t pitch, uint32_t height, uint32_t pitchInBytes, uint64_t deviceAddress,
                                    tagLPixelFormat format, uint32_t& descriptor, uint32_t& windowOffset) override;
    // Frees the descriptor's CPU window in every case. While the chip is not
    // initialised its registers cannot be written: the zeros go only into the
    // shadow (the next Reset writes them), and the call reports it and
    // returns -1.
    LStatus DisableSurfaceDescriptor(uint32_t descriptor) override;

    // 1 with the chip's surface format of a pixel format, 0 when it has none.
    int GetSurfFormat(tagLPixelFormat format, uint32_t& surfaceFormat) const;

    int32_t GetHostBlock() const { return m_iHostBlock; }

private:
    bool IsChipInitialized() const;
    // Writes a descriptor register (when writeChip) and records the value.
    void WriteShadowed(uint32_t offset, uint32_t value, bool writeChip = true);

    int32_t m_iHostBlock;
    CMArray<XCpuApertureInfo> m_daoApertures;
    OsServices& m_roKv5Os;
    SHSpinLock* m_poKv5Lock;
    CMMap<unsigned int, unsigned int, unsigned int const&, unsigned int const&> m_oShadow;
};
