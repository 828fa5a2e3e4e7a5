// Primary surface fetch of one Kv5 display (index 0 to 3): programs the
// surface format, address, pitch and source window of the display's primary
// plane, flips between surfaces, and keeps 64-bit field and flip counters
// from the display's field interrupt.
//
// The field counter register is shared with the overlay of the same display,
// so it is never written: a counter reset keeps the register value as the
// new origin instead.
//
// The field and flip callbacks run on the interrupt polling thread; every
// other operation runs on the caller's thread, one at a time. The spin lock
// guards the pending flip notification and the last PRI0_FIELDCNT and
// PRI0_FLIPCNT values the callbacks acted on, which the counter restart
// (Enable, ResetCounters, Reset) sets under it together with the registers
// it writes and reads. Nothing else is taken under it.
//
// The interrupt manager may make one call after an enable for an interrupt
// read before it. A field call that finds PRI0_FIELDCNT, or a flip call that
// finds PRI0_FLIPCNT, where the last call of its kind (or the counter
// restart) left it is late for an interrupt already handled: it counts
// nothing, delivers no flip notification and triggers no signal. A
// NEXT_FIELD_WAIT flip takes PRI0_FIELDCNT when it is armed: only a field
// call that finds another count, a field started since, delivers it.
#pragma once

#include <atomic>
#include <cstdint>

#include "LApiTypes.h"
#include "OsServices.h"
#include "XCountersVid.h"
#include "XCountersVidAccess.h"
#include "XDevCoreInit.h"
#include "XDevCrtcRequester.h"
#include "XFlipNotification.h"
#include "XInterruptHandler.h"
#include "XServices.h"

class XDevFpgaIoMngt;
class XInterruptMgr;
class XRegAccess;

class XDevCrtcRequesterKv5 : public XDevCrtcRequester
{
public:
    static constexpr unsigned int sc_uiNbOfDisplays = 4;
    static constexpr unsigned int sc_uiFieldStartTimeoutMs = 1000;

    XDevCrtcRequesterKv5(XServices& services, XDevCoreInit& coreInit, unsigned int displayIndex,
                         XDevFpgaIoMngt* ioMngt);
    ~XDevCrtcRequesterKv5() override;

    LStatus Reset(int flag) override;
    LStatus Validate(tagLPixelFormat format) const override;
    LStatus Validate(const tagLVideo_VidParam& vidParam) const override;
    LStatus ValidateSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam) const override;
    LStatus ValidateDisplay(const tagLRECT32& display, const tagLVideo_VidParam& vidParam) const override;
    LStatus InitSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam) override;
    LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field) override;
    LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field, unsigned int counter,
                       volatile unsigned int* notification) override;
    LStatus SetDisplay(const tagLRECT32& display) override;
    LStatus Enable() override;
    LStatus Disable() override;
    LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const override;
    LStatus GetFieldCounterLUID(uint64_t& luid) const override;
    LStatus WaitForFieldStart(unsigned int timeoutMs) const override;
    LStatus WaitForFlip(unsigned int timeoutMs) const override;
    virtual LStatus ResetCounters();

    // Register fields of one surface format.
    struct SSurfFormat
    {
        uint32_t uiFormat; // tagLPixelFormat code
        uint32_t uiReadFormat;
        uint32_t uiSurfFormat;
        uint32_t bIsYuv;
        uint32_t bIs422;
    };
    // false for a code outside the surface table.
    static bool GetSurfFormat(tagLPixelFormat format, SSurfFormat& out);
    // Mask an address of the format must satisfy; 0xFFFFFFFF with
    // LStatus_INVALID_PARAM for a format without one.
    static LStatus GetAddressAlignmentMask(tagLPixelFormat format, uint32_t& mask);

    static int32_t ReceiveFieldInterrupt(XInterruptHandler& handler);
    static int32_t ReceiveFlipInterrupt(XInterruptHandler& handler);

    XDevCrtcRequesterKv5(const XDevCrtcRequesterKv5&) = delete;
    XDevCrtcRequesterKv5& operator=(const XDevCrtcRequesterKv5&) = delete;

private:
    unsigned int Reg(unsigned int display0Offset) const { return display0Offset + 0x400 * m_uiDisplayIndex; }
    XRegAccess& Regs() const;
    // False, with nothing changed, when PRI0_FIELDCNT still holds the count
    // the last field call (or the counter restart) read.
    bool UpdateCountersOnField();
    // False when PRI0_FLIPCNT still holds the count the last flip call (or
    // the counter restart) left.
    bool TakeFlip();
    void EnableHandlers();
    void DisableHandlers();
    // Restarts both counters from zero: the flip counter register is cleared,
    // the field counter register's value becomes the origin; the new record's
    // time stamp is the reference count or 0.
    void RestartCounters(bool withTimeStamp);

    XServices& m_roServices;
    OsServices& m_roOs;
    XInterruptMgr* m_poInterruptMgr;
    XDevCoreInit& m_roCoreInit;
    XDevFpgaIoMngt* m_poIoMngt;
    SHSpinLock* m_poSpinLock;
    uint32_t m_uiLastPitch;
    tagLRECT32 m_oDisplay;
    tagLVideo_VidParam m_oVidParam;
    XCountersVid m_oCounters;
    SHSignal* m_poFieldSignal;
    SHSignal* m_poFlipSignal;
    XInterruptHandler m_oFieldHandler;
    XInterruptHandler m_oFlipHandler;
    // Pending flip notification, guarded by the spin lock.
    XFlipNotification m_oFlipNotification;
    // Value of the shared field counter register at the last counter restart.
    std::atomic<uint32_t> m_uiFieldCntOrigin;
    // Last PRI0_FIELDCNT and PRI0_FLIPCNT values acted on, guarded by the
    // spin lock.
    uint32_t m_uiLastFieldCnt;
    uint32_t m_uiLastFlipCnt;
    // Board time of the field time stamps, seeded by Enable.
    XCountersVidAccess::CBoardTime m_oBoardTime;
    bool m_bFieldHandlerAdded;
    bool m_bFlipHandlerAdded;
};
