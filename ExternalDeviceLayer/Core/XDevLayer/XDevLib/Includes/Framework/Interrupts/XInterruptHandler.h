// One interrupt registration: the record a driver fills in (callback, user
// object, type, source, deferred flag), embeds in itself or allocates, and
// offers to the context's XInterruptMgr. The driver keeps ownership; it removes
// the record from the manager before freeing it.
#pragma once

#include <atomic>
#include <cstdint>

class XInterruptMgr;

class XInterruptHandler
{
public:
    // The 17 interrupt types; each has its sources numbered from 0, their number
    // fixed by the chip's interrupt algorithm.
    enum EInterruptType : int32_t
    {
        eCrtcVDisplayEnd = 0,   // end of the vertical display of CRTC n
        eCrtcVLine = 1,         // vertical line of CRTC n
        eCrtcField = 2,         // field of CRTC n
        ePrimaryFlip = 3,       // flip of primary plane n
        eOverlayFlip = 4,       // flip of overlay plane n
        eSfe1PrimaryFlip = 5,   // surface-fetch engine 1, primary plane n
        eSfe2PrimaryFlip = 6,   // surface-fetch engine 2, primary plane n
        eSfe1OverlayFlip = 7,   // surface-fetch engine 1, overlay plane n
        eSfe2OverlayFlip = 8,   // surface-fetch engine 2, overlay plane n
        eVideoInVSync = 9,      // vertical sync of video input n
        eFpgaPort0Surface = 10, // surface n of FPGA port 0
        eFpgaPort1Surface = 11,
        eFpgaPort2Surface = 12,
        eFpgaPort3Surface = 13,
        eGpioGroup = 14,    // general-purpose pin group n
        eDisplaySense = 15, // display sense line n
        eSoftware = 16,     // chip software interrupt n
    };

    static constexpr int sc_iNbOfTypes = 17;
    // At most this many deferred runs are owed to one handler.
    static constexpr int32_t sc_iMaxPending = 4;

    typedef int32_t (*PFNCallback)(XInterruptHandler& handler);

    XInterruptHandler()
        : m_pfnCallback(nullptr), m_pvUserObject(nullptr), m_eType(eCrtcVDisplayEnd), m_uiSource(0), m_bIsDeferred(0),
          m_uiHostRegistration(0), m_bIsEnabled(0), m_iPendingCount(0), m_poInterruptMgr(nullptr), m_iRunningCount(0),
          m_iDeferredRunningCount(0)
    {
    }

    XInterruptHandler(PFNCallback callback, void* user, EInterruptType type, uint32_t source, int32_t deferred)
        : m_pfnCallback(callback), m_pvUserObject(user), m_eType(type), m_uiSource(source), m_bIsDeferred(deferred),
          m_uiHostRegistration(0), m_bIsEnabled(0), m_iPendingCount(0), m_poInterruptMgr(nullptr), m_iRunningCount(0),
          m_iDeferredRunningCount(0)
    {
    }

    XInterruptHandler(const XInterruptHandler&) = delete;
    XInterruptHandler& operator=(const XInterruptHandler&) = delete;

    // Filled in by the owner.
    PFNCallback m_pfnCallback; // may be null
    void* m_pvUserObject;
    EInterruptType m_eType;
    uint32_t m_uiSource;
    int32_t m_bIsDeferred; // nonzero: the callback runs on the deferred-call thread

    // Kept by the manager.
    uint64_t m_uiHostRegistration;        // used only by a manager over a host interrupt interface
    std::atomic<int32_t> m_bIsEnabled;    // set by EnableHandler, cleared by DisableHandler
    std::atomic<int32_t> m_iPendingCount; // deferred runs owed (the one in progress too), 0 to 4
    XInterruptMgr* m_poInterruptMgr;      // the manager the record was last offered to
    // Calls of the handler in progress, each counted before it looks at the
    // enabled flag, so that DisableHandler can wait until none runs: the
    // dispatches (on the pass's thread, or a host's delivery) and the runs of
    // the deferred-call thread.
    std::atomic<int32_t> m_iRunningCount;
    std::atomic<int32_t> m_iDeferredRunningCount;
};
