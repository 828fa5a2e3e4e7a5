// Capture engine of one FPGA-fed video input. The board FPGA's bridge writes
// the video, one bridge stream per plane, into board memory through the
// surface descriptors of a chip FPGA port. Each memory-buffer id m owns the
// descriptor slots 2m and 2m + 1; the engine keeps two banks, bank t using
// slot t of every pair, and the FPGA fills them in turn, raising interrupt
// source 2n + t (n: the bridge port) of type 10 + port index when bank t is
// full. Each plane is cut into bands of at most the stream's line limit, one
// id per band.
//
//   XDevVinKv5Basic vin(services, fpga, port, brg, brgPort, ioMngt, core, hmc,
//                       XVideoIn::DecoderCaptureHandler, channel,
//                       XVideoIn::CaptureRefusedHandler, XVideoIn::CaptureAcceptedHandler);
//   vin.InitSurface(first, timing);
//   vin.SetSurface(first, 0, 0, 0);         // LStatus_OK
//   vin.SetSurface(second, 0, 0, 0);        // LStatus_NO_MORE_DATA
//   vin.Start(0, 0);
//   ...                                      // interrupts hand filled buffers to the channel
//   vin.Stop();
//
// The interrupt manager may make one call after an enable for an interrupt
// read before it. With time conversion and a bridge table the bridge writes
// the source's time stamp with every bank it fills: a call that finds it
// where the last call left it (or where the creation or the last Start took
// it) counts no field and hands no bank to the channel. Without time
// conversion or without a table there is no stamp and the engine has no
// state that tells a late call from a real one: every call counts a field.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XBuffer.h"
#include "XCountersVid.h"
#include "XDevVin.h"
#include "XFpgaPortUser.h"

class OsServices;
class XServices;
class XDevFpga;
class XFpgaPortKv5;
class XDevFpgaBrg;
class XDevFpgaBrgPort;
class XDevFpgaIoMngt;
class XDevCoreInit;
class XDevHmc;
class XInterruptHandler;
struct SHSpinLock;

class XDevVinKv5Basic : public XDevVin
{
public:
    // The capture callback (the channel's capture handler): called once per
    // filled bank from the interrupt polling thread with the context, the
    // field counter, the time stamp and the top-field flag; returns the
    // buffer to fill next, or null to keep the bank's current buffer.
    typedef XBuffer const* (*PFNCaptureCallback)(void* context, uint64_t fieldCounter, uint64_t timeStamp, int top);
    // Called, with the same context, when the buffer the capture callback just
    // returned could not be programmed: the channel takes it back as not
    // filled, and the bank goes on filling the buffer that call reported.
    typedef void (*PFNCaptureRefusedCallback)(void* context, XBuffer const* refused);
    // Called, with the same context, once that buffer is programmed: the
    // channel may hand the filled one to the application from then on.
    typedef void (*PFNCaptureAcceptedCallback)(void* context, XBuffer const* accepted);

    enum ESurfaceType : unsigned int
    {
        eSurfaceTypeBank0 = 0,
        eSurfaceTypeBank1 = 1,
    };

    static constexpr unsigned int sc_uiNbBanks = 2;
    static constexpr unsigned int sc_uiMaxPlanes = 3;
    static constexpr unsigned int sc_uiMaxBands = 3;
    static constexpr unsigned int sc_uiBandLineMultiple = 32;
    static constexpr unsigned int sc_uiMinBridgeVersion = 0x20000;
    static constexpr uint64_t sc_uiCountsPerField = 16;

    XDevVinKv5Basic(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg, XDevFpgaBrgPort& brgPort,
                    XDevFpgaIoMngt& ioMngt, XDevCoreInit& coreInit, XDevHmc& hmc, PFNCaptureCallback callback,
                    void* context, PFNCaptureRefusedCallback refused = nullptr,
                    PFNCaptureAcceptedCallback accepted = nullptr);
    ~XDevVinKv5Basic() override;

    LStatus Reset(int flag) override;
    unsigned int GetMinBuffer() override { return 2; }
    LStatus InitSurface(XBuffer const* buffer, tagLVideo_VidParam const& timing) override;
    LStatus SetSurface(XBuffer const* buffer, int arg1, int arg2, unsigned int arg3) override;
    LStatus ValidateVideoParameters(tagLVideo_VidParam const& timing) override;
    LStatus Start(int arg1, unsigned int arg2) override;
    LStatus Stop() override;
    LStatus ResetCounters() override;
    LStatus GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& topField) override;
    LStatus GetFieldCounterLUID(uint64_t& luid) override;
    LStatus SetSubFieldMode(LVideo_SubfieldMode mode) override;

    // The interrupt callback of both banks; always 0.
    static int32_t ReceiveFpgaVInInterrupt(XInterruptHandler& handler);

    // The buffer plane that bridge stream `stream` writes for a pixel format:
    // the fifteen swapped three-plane formats exchange planes 1 and 2.
    static unsigned int AlternateModeSoft(tagLPixelFormat format, unsigned int stream);

    // Ids held (one consecutive run) and the descriptor slots of a bank's plane.
    unsigned int GetMemBufIdCount() const { return m_uiMemBufIdCount; }
    unsigned int GetFirstMemBufId() const { return m_uiFirstMemBufId; }
    CMArray<unsigned int> const& GetSlots(ESurfaceType bank, unsigned int plane) const
    {
        return m_aoBanks[bank].m_adauiSlots[plane];
    }
    unsigned int GetSurfacesProgrammed() const { return m_uiSurfacesProgrammed; }
    LVideo_SubfieldMode GetSubFieldMode() const { return m_eSubFieldMode; }

    XDevVinKv5Basic(const XDevVinKv5Basic&) = delete;
    XDevVinKv5Basic& operator=(const XDevVinKv5Basic&) = delete;

private:
    struct SBank
    {
        XInterruptHandler* m_poHandler;
        CMArray<unsigned int> m_adauiSlots[sc_uiMaxPlanes];
    };

    LStatus SetSurface(ESurfaceType bank, XBuffer const* buffer);
    // Cuts a plane into the bands a bank is programmed with: bands of the
    // line limit of its pitch; false when it cannot be cut.
    static bool CutPlane(const XPlane& plane, XPlane (&bands)[sc_uiMaxBands], unsigned int& count);
    void UpdateCounters(unsigned int source, ESurfaceType bank, XCountersVid::SCounterData& record);
    // Takes each bank's current table entry as its last stamp (handlers off).
    void TakeLastStamps();
    void ClearSurfaceTypeData();
    bool ReleaseIds();
    void OnInterrupt(XInterruptHandler& handler);
    void SetTiming(tagLVideo_VidParam const* timing);
    bool IsInterlaced();

    XServices& m_roServices;
    OsServices& m_roOs;
    XDevFpga& m_roFpga;
    XFpgaPortKv5& m_roPort;
    XDevFpgaBrg& m_roBrg;
    XDevFpgaBrgPort& m_roBrgPort;
    [[maybe_unused]] XDevFpgaIoMngt& m_roIoMngt;
    XDevCoreInit& m_roCoreInit;
    XDevHmc& m_roHmc;

    SBank m_aoBanks[sc_uiNbBanks];
    CMArray<unsigned char> m_adaucMemBufIds[sc_uiMaxPlanes];
    XCountersVid m_oCounters;
    PFNCaptureCallback m_pfnCapture;
    void* m_pvContext;
    PFNCaptureRefusedCallback m_pfnRefused;
    PFNCaptureAcceptedCallback m_pfnAccepted;

    uint8_t m_ucIntMask;
    uint32_t m_uiMemBufIdCount;
    uint32_t m_uiFirstMemBufId;
    uint32_t m_uiPlaneCount;
    // Set by the caller's thread and by the interrupt thread.
    std::atomic<uint32_t> m_uiPortStatusLatch;
    // Guards the timing copy, which the interrupt reads, and the time stamp
    // of each bank's source the last interrupt call acted on.
    SHSpinLock* m_poTimingLock;
    tagLVideo_VidParam m_oTiming;
    uint64_t m_auiLastStamp[sc_uiNbBanks] = {0, 0};
    int32_t m_bSubFieldSupported;
    LVideo_SubfieldMode m_eSubFieldMode;
    uint32_t m_uiSurfacesProgrammed;
    // This engine holds one enable of the chip port (Start) and one user of
    // the delay taps (InitSurface) until Stop.
    XFpgaPortUser m_oPortUser;
    // The bands last written to each bank's slots (the port keeps pointers to them).
    XPlane m_aaaoBands[sc_uiNbBanks][sc_uiMaxPlanes][sc_uiMaxBands];
};
