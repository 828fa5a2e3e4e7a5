// Surface fetch of an output whose timing generator lives in a board FPGA:
// the FPGA's bridge reads the surface from board memory through one bridge
// port, one bridge stream per plane, over a chip FPGA port whose surface
// descriptors tell where each plane lies.
//
// Memory-buffer id m owns the descriptor slots 2m and 2m + 1; bank t (0 or 1)
// uses slot t of every pair, and the FPGA raises interrupt source 2n + t (n =
// the bridge port's index) for bank t. Every interrupt rebands the current
// bank with the kept buffer of its field, so a flip only has to replace the
// kept buffer; SetSurface bands at once unless the FPGA is about to read the
// bank (the late threshold), in which case the next interrupt does it. A
// flip's notification and its blocking wait end with the interrupt at which
// the surface is on screen: the next one, or for a surface left to the next
// interrupt the one after it.
//
//   XDevCrtcRequesterFpga req(services, fpga, port, brg, brgPort, ioMngt, core, hmc);
//   req.InitSurface(buffer, timing);     // ids, streams, both banks
//   req.Enable();
//   req.SetSurface(next, LVideoOut_FlipType_NEXT_FIELD_WAIT, 1);
//   req.Disable();                       // ids released
//
// The interrupt manager may make one call after an enable for an interrupt
// read before it. With time conversion and a bridge table the bridge stamps
// the bank that starts (entry s XOR 1) at every interrupt of source s: a call
// that finds that entry where the last call of its bank left it (or where
// the creation or the last Enable took it) bands nothing, counts no field or
// flip, delivers no notification and triggers no field signal. Without time
// conversion or without a table there is no stamp and the requester has no
// state that tells a late call from a real one: every call is a field start.
// A NEXT_FIELD_WAIT flip takes both banks' stamps when it is armed: only a
// call that finds another, a field started since, counts towards its
// notification.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "LApiTypes.h"
#include "OsServices.h"
#include "XBuffer.h"
#include "XCountersVid.h"
#include "XDevCoreInit.h"
#include "XDevCrtcRequester.h"
#include "XFlipNotification.h"
#include "XFpgaPortUser.h"
#include "XInterruptHandler.h"

class XServices;
class XDevFpga;
class XFpgaPortKv5;
class XDevFpgaBrg;
class XDevFpgaBrgPort;
class XDevFpgaIoMngt;
class XDevHmc;

class XDevCrtcRequesterFpga : public XDevCrtcRequester
{
public:
    // The two banks of descriptors: bank 0 shows the top field (and every
    // frame of progressive timing), bank 1 the bottom field.
    enum ESurfaceType : unsigned int
    {
        eSurfaceTypeTop = 0,
        eSurfaceTypeBottom = 1,
    };

    static constexpr unsigned int sc_uiNbOfBanks = 2;
    static constexpr unsigned int sc_uiMaxStreams = 3;
    static constexpr unsigned int sc_uiMaxBands = 3;
    static constexpr unsigned int sc_uiBandLineMultiple = 32;
    // 18 descriptor slots per port: sources 0 to 17.
    static constexpr unsigned int sc_uiMaxSource = 17;
    static constexpr unsigned int sc_uiFieldStartTimeoutMs = 1000;
    static constexpr unsigned int sc_uiMinBridgeVersion = 0x20000;

    XDevCrtcRequesterFpga(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                          XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, XDevCoreInit& coreInit, XDevHmc& hmc);
    ~XDevCrtcRequesterFpga() override;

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
    LStatus SetSubFieldMode(LVideo_SubfieldMode mode) override;
    LStatus ResetCounters();

    static unsigned int GetTimeStampIndexFromInterruptIndex(unsigned int index) { return index ^ 1u; }
    static unsigned int GetSurfaceTypeIndexFromInterruptIndex(unsigned int index) { return index & 1u; }
    // The buffer plane that bridge stream carries: the chroma planes are
    // swapped for the three-plane formats whose layout puts them the other
    // way round.
    static unsigned int AlternateModeSoft(tagLPixelFormat format, unsigned int stream);

    static int32_t ReceiveFpgaVOutInterrupt(XInterruptHandler& handler);

    XDevCrtcRequesterFpga(const XDevCrtcRequesterFpga&) = delete;
    XDevCrtcRequesterFpga& operator=(const XDevCrtcRequesterFpga&) = delete;

private:
    typedef CMArray<unsigned int, unsigned int> CSlotArray;
    typedef CMArray<unsigned char, unsigned char> CIdArray;

    struct SBank
    {
        XInterruptHandler* m_poHandler;
        bool m_bHandlerAdded;
        CSlotArray m_adauiSlots[sc_uiMaxStreams];
        // The planes last written to the bank's slots; the port keeps
        // pointers to them.
        XPlane m_aaoBands[sc_uiMaxStreams][sc_uiMaxBands];
    };

    int32_t HandleFpgaVOutInterrupt(unsigned int source);
    // Writes the buffer's planes, cut into bands, into the bank's slots; the
    // bank lock is held.
    LStatus SetPlane(const XBuffer& buffer, const tagLRECT32& window, unsigned int bank);
    void UpdateCounters(unsigned int timeStampIndex, uint32_t flips, uint32_t topField);
    // Takes each bank's current table entry as its last stamp (handlers off).
    void TakeLastStamps();
    // The flip notification's field mark: the sum of both banks' stamps, or
    // none without stamps.
    uint64_t FieldMark() const;
    LStatus ComputeLateThreshold(const tagLVideo_VidParam& vidParam, unsigned int planeCount);
    // Gives the held ids back; false when the bridge refused the run.
    bool ReleaseIds();
    void ClearDescriptorLists();
    bool IsInterlaced() const { return (m_oVidParam.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0; }
    bool IsRunning() const { return m_bIsRunning.load() != 0; }
    // Prints the status of the chip port and of the bridge port when it
    // turned bad since the last look.
    void CheckPortStatus();
    // Keeps and bands the surface of a flip read against record; sets
    // leftToInterrupt when the banding is left to the next interrupt.
    LStatus ProgramSurface(const XBuffer& surface, int field, const XCountersVid::SCounterData& record,
                           bool& leftToInterrupt);

    XServices& m_roServices;
    XDevFpga& m_roFpga;
    XFpgaPortKv5& m_roPort;
    XDevFpgaBrg& m_roBrg;
    XDevFpgaBrgPort& m_roBrgPort;
    [[maybe_unused]] XDevFpgaIoMngt& m_roIoMngt;
    XDevCoreInit& m_roCoreInit;
    XDevHmc& m_roHmc;
    OsServices& m_roOs;

    SHSpinLock* m_poNotificationLock;
    XCountersVid m_oCounters;
    SBank m_aoBanks[sc_uiNbOfBanks];
    CIdArray m_adaucMemBufIds[sc_uiMaxStreams];

    // Pending flip notification, guarded by the notification lock.
    XFlipNotification m_oFlipNotification;

    // Guarded by the bank lock.
    uint32_t m_uiCurrentBank;
    // The bridge time stamp each bank's last interrupt call acted on.
    uint64_t m_auiLastStamp[sc_uiNbOfBanks] = {0, 0};
    uint32_t m_uiFlipsSinceInterrupt; // times 16
    XBuffer m_oTopBuffer;
    XBuffer m_oBottomBuffer;

    tagLVideo_VidParam m_oVidParam;
    tagLRECT32 m_oDisplay;
    uint32_t m_uiMemBufIdCount;
    uint32_t m_uiFirstMemBufId;
    uint8_t m_ucIntMask;
    std::atomic<uint32_t> m_bIsRunning;
    SHSignal* m_poFieldSignal;
    SHSpinLock* m_poBankLock;
    uint32_t m_uiLateThreshold;
    uint32_t m_bPortStatusBad;
    uint32_t m_bBrgPortStatusBad;
    uint32_t m_bSubFieldSupported;
    LVideo_SubfieldMode m_eSubFieldMode;
    // One enable of the chip port (Enable) and one user of the delay taps
    // (InitSurface), held until Disable.
    XFpgaPortUser m_oPortUser;
};
