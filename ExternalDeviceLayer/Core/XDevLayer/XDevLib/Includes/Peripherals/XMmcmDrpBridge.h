// The register bridge through which an FPGA exposes an MMCM's dynamic
// reconfiguration port (DRP) on its I2C slave: a status register with a
// ready bit, data and mask registers (low byte first) and a command register
// whose write starts the access (bits 0-6 the DRP address, bit 7 set for a
// read). A write makes the MMCM register (current AND mask) OR data. The
// DisplayPort input's FPGA and the output FPGA's MMCM pixel clock place it at
// different offsets.
//
//   XMmcmDrpBridge drp(&i2cDev, os, {base + 97, 0x04, base + 104, base + 106, base + 108, false});
//   drp.DrpWrite(0x28, 0xFFFF, 0xFFFF);
//
// Not thread-safe by itself: each access opens its own session on the
// device, and the bus serialises them.
#pragma once

#include "LStatus.h"

class OsServices;
class XI2cDev;

class XMmcmDrpBridge
{
public:
    struct SLayout
    {
        unsigned int m_uiStatus;
        unsigned char m_ucReadyBit;
        unsigned int m_uiData;
        unsigned int m_uiMask;
        unsigned int m_uiCommand;
        // A read fetches (and drops) the mask registers before the data.
        bool m_bReadSkipsMask;
    };

    // The DRP not ready within this time fails the access.
    static constexpr unsigned int sc_uiIdleLimitMs = 19;

    // A null device fails every access.
    XMmcmDrpBridge(XI2cDev* device, OsServices& os, const SLayout& layout);

    // 1 when the DRP reports ready in time, 0 after the limit or a failed read.
    int WaitForDrpIdle();
    // Status of the last register write; -1 when the DRP never became ready.
    LStatus DrpWrite(unsigned char address, unsigned short mask, unsigned short data);
    LStatus DrpRead(unsigned char address, unsigned short& value);

private:
    XI2cDev* m_poDevice;
    OsServices& m_roOs;
    const SLayout m_oLayout;
};
