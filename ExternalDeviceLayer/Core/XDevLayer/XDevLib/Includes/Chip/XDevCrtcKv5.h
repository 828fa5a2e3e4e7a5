// Timing generator (CRTC) of one of the chip's four display pipelines. Turns a
// video timing and an active region into the CRTC registers and reads them
// back, programs the preload point, reports the current line and the position
// of the sync and blank edges, wakes callers on vertical blank and vertical
// sync (interrupt types 0 and 1, source = display index), busy-waits for a
// line, sets the border colour and pulses the soft video reset.
//
// Threads: the two callbacks run on the interrupt polling pass and only
// trigger their signals; everything else runs on the caller's thread without
// a lock. The CRTC keeps no frame count or interrupt status of its own (its
// line counter cannot tell a late call from one made some lines after its
// edge), so a wait begun after an Enable may be woken once by an interrupt a
// pass read before the Disable, up to a frame early.
//
//   XDevCrtcKv5 crtc(services, 0);
//   crtc.SetVidParam(vidParam);      // full-frame active region
//   crtc.Enable();                   // interrupts on; no register written
//   crtc.WaitForVSync(100);          // 0, LStatus_TIMEOUT or LStatus_CANCELED
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "OsServices.h"
#include "XDevCrtc.h"
#include "XInterruptHandler.h"
#include "XServices.h"

class XInterruptMgr;
class XRegAccess;

class XDevCrtcKv5 : public XDevCrtc
{
public:
    // Edges a signal count starts from.
    static constexpr ECountId sc_eCountFirst = static_cast<ECountId>(0); // first pixel or line
    static constexpr ECountId sc_eCountSyncStart = static_cast<ECountId>(1);
    static constexpr ECountId sc_eCountSyncEnd = static_cast<ECountId>(2);
    static constexpr ECountId sc_eCountBlankStart = static_cast<ECountId>(3);
    static constexpr ECountId sc_eCountBlankEnd = static_cast<ECountId>(4);
    static constexpr ECountId sc_eCountLast = static_cast<ECountId>(5); // total - 1

    static constexpr unsigned int sc_uiNbOfDisplays = 4;
    static constexpr unsigned int sc_uiDisplayStride = 0x400;

    // Register offsets of display 0.
    static constexpr unsigned int sc_uiCRTC0_CTL = 0x1240;
    static constexpr unsigned int sc_uiCRTC0_HBLANK = 0x1248;
    static constexpr unsigned int sc_uiCRTC0_HPARAM = 0x1250;
    static constexpr unsigned int sc_uiCRTC0_HSYNC = 0x1254;
    static constexpr unsigned int sc_uiCRTC0_INTERRUPT = 0x1258;
    static constexpr unsigned int sc_uiCRTC0_PRELOAD = 0x125C;
    static constexpr unsigned int sc_uiCRTC0_VBLANK = 0x1260;
    static constexpr unsigned int sc_uiCRTC0_VCOUNT = 0x1264;
    static constexpr unsigned int sc_uiCRTC0_VPARAM = 0x126C;
    static constexpr unsigned int sc_uiCRTC0_VSYNC = 0x1270;
    static constexpr unsigned int sc_uiCRTC0_VSYNCOFFSET = 0x1274;
    static constexpr unsigned int sc_uiCRTC0_VRESTARTLINE = 0x129C;
    static constexpr unsigned int sc_uiVMIX0_BORDERCOL = 0x130C;

    // Display-engine registers shared by the four displays.
    static constexpr unsigned int sc_uiDEM_PIX0CLKCTL = 0x2000; // + 4 n
    static constexpr unsigned int sc_uiDEM_CTL = 0x2010;
    static constexpr unsigned int sc_uiDEM_VIDCLKSEL = 0x2038;
    static constexpr unsigned int sc_uiDEM_VIDRSTCTL = 0x203C;

    // CRTC0_CTL fields.
    static constexpr uint32_t sc_uiCtlInterlaceEn = 1u << 0;
    static constexpr uint32_t sc_uiCtlHPreloadEn = 1u << 16;
    static constexpr uint32_t sc_uiCtlVPreloadEn = 1u << 17;
    static constexpr uint32_t sc_uiCtlVCountChgSel = 1u << 28;

    // Largest horizontal (pixels) and vertical (lines) CRTC values.
    static constexpr uint32_t sc_uiMaxHorizontal = 32768;
    static constexpr uint32_t sc_uiMaxVertical = 16384;

    // Soft video reset: the settle time of the reset pulse.
    static constexpr unsigned int sc_uiSoftResetPulseUs = 200;

    // Busy wait on the line counter: give up after this many unchanged
    // readings in a row, or after this many readings in all.
    static constexpr unsigned int sc_uiMaxUnchangedReads = 2000;
    static constexpr unsigned int sc_uiMaxReads = 2000000;

    // The CRTC's own view of a timing, in pixels and lines counted from the
    // active region's left edge and top line; vertical values are per field
    // for an interlaced timing.
    struct SCrtcParam
    {
        uint32_t uiHTotal;
        uint32_t uiHDisplayEnd;
        uint32_t uiHBlankStart;
        uint32_t uiHBlankEnd;
        uint32_t uiHSyncStart;
        uint32_t uiHSyncEnd;
        uint32_t uiVTotal;
        uint32_t uiVDisplayEnd;
        uint32_t uiVBlankStart;
        uint32_t uiVBlankEnd;
        uint32_t uiVSyncStart;
        uint32_t uiVSyncEnd;
        uint32_t uiInterlaced; // 0 or 1
    };

    XDevCrtcKv5(XServices& services, unsigned int index);
    ~XDevCrtcKv5() override;

    LStatus Reset(int mode) override;
    LStatus Enable() override;
    LStatus Disable() override;
    LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam) const override;
    LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) const override;
    LStatus SetVidParam(const tagLVideo_VidParam& vidParam) override;
    LStatus SetVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) override;
    LStatus GetVidParam(tagLVideo_VidParam& vidParam) const override;
    LStatus ValidateActiveRegion(const tagLRECT32& active) const override;
    LStatus SetActiveRegion(const tagLRECT32& active) override;
    LStatus GetActiveRegion(tagLRECT32& active) const override;
    LStatus ReadVidParamFromHardware(tagLVideo_VidParam& vidParam) const override;
    LStatus ReadVidParamFromHardware(tagLVideo_VidParam& vidParam, tagLRECT32& active) const override;
    LStatus EnablePreload(ECountId hEdge, int hOffset, ECountId vEdge, int vOffset) override;
    LStatus DisablePreload() override;
    LStatus WaitForVerticalBlank(unsigned int timeoutMs) const override;
    LStatus WaitForVSync(unsigned int timeoutMs) const override;
    LStatus ActiveWaitForVertical(ECountId vEdge, int offset) override;
    LStatus SendSoftVidReset() override;
    LStatus GetVCount(unsigned int& line) const override;
    LStatus GetBorderColor(tagLVideoOut_Color1024& color, int& forced) const override;
    LStatus SetBorderColor(const tagLVideoOut_Color1024& color, int forced) override;
    unsigned int GetIndex() const override { return m_uiIndex; }

    // Position of an edge plus an offset, wrapped into the line (pixels) or
    // into the field (lines).
    unsigned int GetHSignalCount(ECountId edge, int offset) const;
    unsigned int GetVSignalCount(ECountId edge, int offset) const;

    // Every timing is acceptable as such; the pair with a region is what
    // ValidateVidParam checks.
    bool IsValidVidParam(const tagLVideo_VidParam&) const { return true; }

    LStatus ConvertVidParamToCrtcParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active,
                                       SCrtcParam& crtcParam) const;
    static bool IsValidCrtcParam(const SCrtcParam& crtcParam);

    static int32_t OnVerticalBlank(XInterruptHandler& handler);
    static int32_t OnVSync(XInterruptHandler& handler);

    XDevCrtcKv5(const XDevCrtcKv5&) = delete;
    XDevCrtcKv5& operator=(const XDevCrtcKv5&) = delete;

private:
    LStatus ApplyVidParm(const tagLVideo_VidParam& vidParam, const tagLRECT32& active);
    LStatus WaitOn(const XInterruptHandler& handler, SHSignal* signal, unsigned int timeoutMs) const;
    // The SCrtcParam in the registers (every field + 1).
    void ReadCrtcParam(SCrtcParam& crtcParam) const;
    XRegAccess& Regs() const;
    unsigned int Reg(unsigned int display0Offset) const { return display0Offset + sc_uiDisplayStride * m_uiIndex; }

    XServices* m_poServices;
    OsServices* m_poOs;
    XInterruptMgr* m_poInterruptMgr;
    unsigned int m_uiIndex;
    tagLVideo_VidParam m_oVidParam;
    tagLRECT32 m_oActiveRegion;
    SHSignal* m_poVBlankSignal;
    SHSignal* m_poVSyncSignal;
    XInterruptHandler m_oVBlankHandler;
    XInterruptHandler m_oVSyncHandler;
    // The handlers that the manager accepted, to be removed at destruction.
    int m_bVBlankAdded;
    int m_bVSyncAdded;
};
