// Overlay plane of one of the Kv5 chip's four display pipelines: fetches a
// second surface, shows a rectangle of it unscaled over the primary picture
// through the display's video mixer, flips it field-synchronously and keeps
// field and flip counters.
//
// The field interrupt (type 2, source = display index) is shared with the
// display's primary surface fetch, and so is PRI0_FIELDCNT: the overlay never
// writes that register. Its field counter counts from a base of its own, and
// follows the register across a rewrite by the other engine, so that neither
// engine's counter reset makes the other's 64-bit counter jump.
//
// The field handler and its signal are enabled exactly while the overlay is
// visible. The field handler runs on the interrupt polling thread; every
// other operation runs on the caller's thread, one at a time (the video
// output's callers drive an output from one thread at a time). The spin lock
// guards what the field handler shares with the callers: the pending flip
// notification, the field count base, and the timing and active region,
// which UpdateVidParam and Reset write under it and the handler reads under
// it for the field parity (the callers' own reads need no lock: they never
// run beside those writes). Nothing else is taken under it.
//
// The interrupt manager may make one field call after an enable for a field
// read before it: a call that finds PRI0_FIELDCNT where the last call (or the
// counter reset, or the show that enabled the handler) left it counts
// nothing, delivers no flip notification and triggers no field signal. A
// NEXT_FIELD_WAIT flip takes the count when it is armed: only a call that
// finds another count, a field started since, delivers its notification.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "OsServices.h"
#include "XBuffer.h"
#include "XCountersVid.h"
#include "XCountersVidAccess.h"
#include "XDevOverlay.h"
#include "XFlipNotification.h"
#include "XInterruptHandler.h"
#include "XServices.h"

class XInterruptMgr;

class XDevOverlayKv5 : public XDevOverlay
{
public:
    static constexpr unsigned int sc_uiMaxDisplayIndex = 3;
    static constexpr unsigned int sc_uiFlipWaitMs = 1000;

    XDevOverlayKv5(XServices& services, unsigned int displayIndex);
    ~XDevOverlayKv5() override;

    LStatus Reset(int flag) override;
    LStatus EnableOverlayWithColorKey(const tagLVideoOut_Color1024& low, const tagLVideoOut_Color1024& high,
                                      const tagLRECT32& rect, const tagLPOS32& pos, const XBuffer& buffer,
                                      LVideoOut_OverlayColorKeyMode mode, int visible) override;
    LStatus EnableOverlayWithPixelAlphaBlending(const tagLRECT32& rect, const tagLPOS32& pos, const XBuffer& buffer,
                                                LVideoOut_OverlayAlphaMode mode, int visible) override;
    LStatus EnableOverlayWithConstantBlendingFactor(uint32_t factor, const tagLRECT32& rect, const tagLPOS32& pos,
                                                    const XBuffer& buffer, int visible) override;
    LStatus SetOverlayConstantBlendingFactor(uint32_t factor) override;
    LStatus DisableOverlay() override;
    LStatus SetOverlayRegions(const tagLRECT32& rect, const tagLPOS32& pos) override;
    LStatus GetOverlayRegions(tagLRECT32& rect, tagLPOS32& pos) const override;
    LStatus ShowOverlay() override;
    LStatus HideOverlay() override;
    LStatus SetBuffer(const XBuffer& buffer, int field, LVideoOut_FlipType flip) override;
    LStatus SetBuffer(const XBuffer& buffer, int field, LVideoOut_FlipType flip, uint32_t value,
                      volatile uint32_t* notification) override;
    LStatus UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& activeRegion) override;
    LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& topField) const override;
    LStatus GetFieldCounterLUID(uint64_t& luid) const override;
    LStatus WaitForFieldStart(unsigned int timeoutMs) const override;

    // Restarts the overlay's field counter from the current PRI0_FIELDCNT
    // (the register itself is left to the primary surface fetch) and clears
    // OVL0_FLIPCNT; stores and publishes an all-zero record.
    LStatus ResetCounters();
    // Read format code (= surface format code) of an overlay pixel format.
    LStatus GetSurfFormat(tagLPixelFormat format, uint32_t& code) const;

    static int32_t ReceiveFieldInterrupt(XInterruptHandler& handler);

    unsigned int GetDisplayIndex() const { return m_uiDisplayIndex; }
    int IsEnabled() const { return m_bIsEnabled; }
    int IsVisible() const { return m_bIsVisible; }

    XDevOverlayKv5(const XDevOverlayKv5&) = delete;
    XDevOverlayKv5& operator=(const XDevOverlayKv5&) = delete;

private:
    LStatus ValidateSrfAndPosition(const tagLRECT32& rect, const tagLPOS32& pos, const XBuffer& buffer) const;
    LStatus SetupSrfAndPosition(const tagLRECT32& rect, const tagLPOS32& pos, const XBuffer& buffer,
                                LVideoOut_FlipType flip);
    // The checks of SetBuffer that come before any register is written.
    LStatus CheckBuffer(const XBuffer& buffer) const;
    void ResetSrfAndPosition();
    LStatus SetVisibility(int visible);
    void DisableFieldHandler();
    // False, with nothing changed, when PRI0_FIELDCNT still holds the count
    // the last field call (or the counter reset) read.
    bool UpdateCountersOnField(uint32_t& fieldCnt);
    // Takes PRI0_FIELDCNT as the last count read, following a rewrite of it;
    // the spin lock is held.
    void TakeFieldCountLocked(uint32_t fieldCnt);
    bool IsInterlaced() const { return (m_oVidParam.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0; }
    unsigned int Reg(unsigned int display0Offset) const { return display0Offset + 0x400 * m_uiDisplayIndex; }
    unsigned int ReadReg(unsigned int display0Offset) const;
    void WriteReg(unsigned int display0Offset, unsigned int value);

    const unsigned int m_uiDisplayIndex;
    XServices& m_roServices;
    OsServices& m_roOs;
    XInterruptMgr* m_poInterruptMgr;
    SHSpinLock* m_poSpinLock;
    // Pending flip notification, guarded by the spin lock.
    XFlipNotification m_oFlipNotification;
    int32_t m_bIsEnabled;
    int32_t m_bIsVisible;
    int32_t m_bIsConstantBlending;
    XCountersVid m_oCounters;
    XBuffer m_oSurface;
    tagLRECT32 m_oRect;
    tagLPOS32 m_oPos;
    // Written under the spin lock (the field handler reads the timing).
    tagLRECT32 m_oRegion;
    tagLVideo_VidParam m_oVidParam;
    SHSignal* m_poFieldSignal;
    XInterruptHandler m_oFieldHandler;
    // Guarded by the spin lock: PRI0_FIELDCNT at the field counter's zero, and
    // the register as the last field interrupt read it.
    uint32_t m_uiFieldCntBase;
    uint32_t m_uiLastFieldCnt;
    // Board time of the field time stamps, seeded when the field handler is
    // switched on.
    XCountersVidAccess::CBoardTime m_oBoardTime;
};
