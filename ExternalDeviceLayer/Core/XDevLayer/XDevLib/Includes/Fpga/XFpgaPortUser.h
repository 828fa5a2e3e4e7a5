// One user of a chip FPGA port and of the FPGA's I/O delay manager. Both count
// their enables, so a user that enables twice without disabling keeps the
// port (or the delays) on for ever; this holds at most one enable of each and
// gives back exactly what it holds.
//
//   XFpgaPortUser user(port, ioMngt);
//   user.EnableIoMngt();   // once per surface set-up
//   user.EnablePort();     // once per start
//   user.Release();        // on stop: both given back
#pragma once

#include <cstdint>

#include "LStatus.h"

class XFpgaPortKv5;
class XDevFpgaIoMngt;
class XDevFpgaBrg;
class XDevFpga;
class XServices;
class XInterruptMgr;
class XInterruptHandler;

// Gives back the run of memory-buffer ids a bridge user holds and zeroes its
// count and first id. The bridge refuses a run that holds its table's id:
// the other ids of that run then go back one by one. False when refused.
bool XFpgaReleaseMemBufIds(XDevFpgaBrg& brg, uint32_t& count, uint32_t& first);

// Whether the bridge stamps the buffers its ports finish or start: the FPGA
// converts its time and the bridge's table is mapped. Without either there
// is no stamp to tell a late call from a real one.
bool XFpgaHasBufferStamps(const XDevFpga& fpga, const XDevFpgaBrg& brg);

// The time stamp of a buffer the bridge port just finished or started: entry
// `index` of the bridge's time-stamp table converted to reference time when
// the bridge stamps buffers, else the reference counter now.
uint64_t XFpgaBufferTimeStamp(XServices& services, XDevFpga& fpga, XDevFpgaBrg& brg, unsigned int index);

// Whether an interrupt call of a bridge source has a buffer event behind it.
// When the bridge stamps buffers it writes entry `index` of its time-stamp
// table with each buffer it finishes or starts, so a call that finds the
// entry still holding `last` (the stamp the previous call acted on, or the
// one taken at the start) is late for an event already handled: false,
// nothing to do. A new stamp is stored in `last`: true. Without stamps every
// call is taken as an event (true). The caller guards `last`.
bool XFpgaIsNewBufferEvent(XDevFpga& fpga, XDevFpgaBrg& brg, unsigned int index, uint64_t& last);

// Takes entry `index` as the last stamp acted on, so that a call made later
// for a buffer event from before is late. Every creation, start and enable of
// a bridge engine takes it, with the source's handler off and under the lock
// that guards `last`: a call read before a stop, or by an engine before this
// one over the same bridge, then finds the entry unchanged. Without stamps
// `last` is 0 and unused.
void XFpgaTakeLastBufferStamp(const XDevFpga& fpga, const XDevFpgaBrg& brg, unsigned int index, uint64_t& last);

// Takes an FPGA engine's interrupt handler down: disabled (the manager waits
// for a running callback), then removed. True when the manager no longer
// lists it: only then may the caller free it and its context; a handler the
// manager still lists (it refuses removal while enabled) must outlive them.
bool XFpgaTakeDownHandler(XInterruptMgr* manager, XInterruptHandler* handler);

class XFpgaPortUser
{
public:
    XFpgaPortUser(XFpgaPortKv5& port, XDevFpgaIoMngt& ioMngt);

    // Enables the port once; already held: LStatus_OK without a new enable.
    LStatus EnablePort();
    // Counts this user with the delay manager once; already held: LStatus_OK.
    LStatus EnableIoMngt();
    // Gives back the enables held; every one is tried, the first failure returned.
    LStatus Release();
    // The port's reset cleared its enable count: the enable held is gone.
    void ForgetPort() { m_bPortHeld = 0; }

    bool IsPortHeld() const { return m_bPortHeld != 0; }
    bool IsIoMngtHeld() const { return m_bIoMngtHeld != 0; }

    XFpgaPortUser(const XFpgaPortUser&) = delete;
    XFpgaPortUser& operator=(const XFpgaPortUser&) = delete;

private:
    XFpgaPortKv5& m_roPort;
    XDevFpgaIoMngt& m_roIoMngt;
    int32_t m_bPortHeld;
    int32_t m_bIoMngtHeld;
};
