// The genlock engine of a Kv5 board: runs the outputs that may take part, kept
// in up to four groups, from one external pixel clock with their frame timing
// restarted at the same instant. The common timing reset comes from the
// Tessaro FPGA when the board has one, else from a pulse on the chip's
// GEN_MISCCTL5 (miscout4 and miscout6).
//
//   XDevGenlockKv5 genlock(services, tessaro);        // tessaro may be null
//   genlock.AddVideoOutInfo(fpgaPortIndex, &output, &fpga);
//   genlock.StartGenlock();                           // every enabled output of a common clock
//
// A start checks every output it takes for its CRTC requester, pixel clocks,
// chain-heading encoder and FPGA before it stops the first one, so a board
// missing one of them keeps all its outputs running.
//
// No lock: StartGenlock runs on the caller's thread and reprograms clocks and
// outputs that the output channels also drive; the caller keeps them apart.
// Outputs, FPGAs and the Tessaro FPGA are not owned.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMMap.h"
#include "LStatus.h"
#include "XDevGenlock.h"

class XServices;
class XDevFpga;
class XDevFpgaTessaro;
class XDevEncoder;

class XDevGenlockKv5 : public XDevGenlock
{
public:
    static constexpr unsigned int sc_uiGroupCount = 4;
    static constexpr unsigned int sc_uiFieldStartTimeoutMs = 100;
    // GEN_MISCCTL5 and its miscout4 and miscout6 fields.
    static constexpr unsigned int sc_uiRegGenMiscCtl5 = 0x2074;
    static constexpr uint32_t sc_uiMiscOut4 = 1u << 16;
    static constexpr uint32_t sc_uiMiscOut6 = 1u << 24;
    static constexpr unsigned int sc_uiResetPulseMs = 1;

    struct SGenlockInfo
    {
        XVideoOut* m_poVideoOut;
        XDevFpga* m_poFpga; // may be null
    };
    typedef CMArray<SGenlockInfo, const SGenlockInfo&> CInfoArray;

    XDevGenlockKv5(XServices& services, XDevFpgaTessaro* tessaro);
    ~XDevGenlockKv5() override;

    // -2 for a null output or a group above 3; -1 when the output is not valid
    // or already in the group; else 0.
    LStatus AddVideoOutInfo(unsigned int group, XVideoOut* output, XDevFpga* fpga);
    // The output under that index in the lowest group holding it, or null.
    XVideoOut* GetVideoOut(unsigned int outputIndex) const;
    // The enabled outputs of a group that can share pixelClockKHz (0: the
    // first output with an external clock sets it); 0, or -1 with ready empty.
    LStatus GetGenlockReadyIdx(unsigned int group, CInfoArray& ready, unsigned int& pixelClockKHz) const;
    // Puts every ready output on the common clock and restarts them together;
    // -1 with nothing touched when fewer than two outputs share a clock.
    LStatus StartGenlock();
    // Not supported: -10.
    LStatus SyncVideoOut(XVideoOut& output) override;

    XDevGenlockKv5(const XDevGenlockKv5&) = delete;
    XDevGenlockKv5& operator=(const XDevGenlockKv5&) = delete;

private:
    typedef CMMap<unsigned int, SGenlockInfo, unsigned int, const SGenlockInfo&> CGroupMap;

    // The first encoder of the output that has a next encoder, or null.
    static XDevEncoder* ChainHead(const XVideoOut& output);
    // True when the output has what the stop, route and restart steps use.
    static bool HasGenlockDevices(const SGenlockInfo& info);
    LStatus StopOutputs(const CInfoArray& list);
    LStatus RouteOutputs(const CInfoArray& list, unsigned int pixelClockKHz);
    LStatus SendCommonReset(const CInfoArray& list, unsigned int pixelClockKHz);
    LStatus RestartOutputs(const CInfoArray& list);

    XServices& m_roServices;
    XDevFpgaTessaro* m_poTessaro;
    CGroupMap m_aoGroups[sc_uiGroupCount];
};
