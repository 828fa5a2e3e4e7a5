// One EDID buffer inside a board FPGA, which serves it to the source on the
// input's DDC lines, with its persistent copy at the end of the FPGA's serial
// flash. Two faces:
// - the connector's DDC channel (XDdcEdid): its only device, 0xA0, reads and
//   writes the persistent copy in flash; the served buffer is not touched;
// - the connector's EDID-override control (XEdidOverrideCtrl): an override is
//   written into the served buffer with a hot-plug cycle (low, 1 s, high) and
//   is lost at the next LoadEdid; deleting it serves the persistent copy again.
//
//   XDdcEdidBufferFpga edid(services, "I2cFpga0_EdidBuffer0", bus, 0x64, 0x4120, 0, flash, flashSize - 256, 256);
//   edid.SetHpdOutIoPin(&hpd);
//   edid.LoadEdid();                     // the persistent EDID is served
//
// Buffer registers (2-byte register numbers on the FPGA's address), from the
// register base: base + 0/1 the 16-bit byte offset (one write, low byte first),
// base + 2 the data byte at the offset, base + 3 the access control (bit
// index + 1 opens the buffer for writing, bit index + 3 for reading, 0 closes).
//
// Accesses beyond the EDID size, by DDC offset or by override length, are
// refused with LStatus_INVALID_PARAM.
#pragma once

#include <cstdint>

#include "CMString.h"
#include "LStatus.h"
#include "XDdcEdid.h"
#include "XEdidOverrideCtrl.h"
#include "XI2cDev.h"
#include "XI2cOwnerSession.h"

class OsServices;
class XDevEeprom;
class XServicesCore;

class XDdcEdidBufferFpga : public XDdcEdid, public XEdidOverrideCtrl
{
public:
    // Register-number size of the FPGA's I2C map.
    static constexpr unsigned int sc_uiRegNumberSize = 2;
    // The one DDC device address answered (8-bit form).
    static constexpr unsigned int sc_uiDdcAddress = 0xA0;
    static constexpr unsigned int sc_uiMaxEdidSize = 256;
    static constexpr unsigned int sc_uiMaxFrequencyHz = 100000;
    // How long the hot-plug output stays low while the served EDID changes.
    static constexpr unsigned int sc_uiHotPlugLowMs = 1000;

    // Register offsets from the register base.
    static constexpr unsigned int sc_uiRegOffset = 0;
    static constexpr unsigned int sc_uiRegData = 2;
    static constexpr unsigned int sc_uiRegControl = 3;

    // edidSize above 256 leaves the object invalid.
    XDdcEdidBufferFpga(XServicesCore& services, const CMString& name, XI2c& bus, unsigned int i2cAddress,
                       unsigned int registerBase, unsigned int bufferIndex, XDevEeprom& flash, unsigned int flashOffset,
                       unsigned int edidSize);
    ~XDdcEdidBufferFpga() override;

    // DDC session: re-entered by its owner thread (same id); another thread
    // waits up to timeoutMs and gets -1 then (a free session is taken even
    // with a 0 ms time-out). The frequency is not used.
    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    // One level of the session; -1 for a wrong id or a session not open.
    LStatus Close(unsigned int session) override;
    // DDC access to the persistent EDID: -10 for a device other than 0xA0;
    // -2 without an open session, for a null pointer, length 0, or a range
    // beyond the EDID size; else the flash operation's result. A write keeps
    // the rest of each flash sector.
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;

    // The EDID size; 0.
    LStatus GetEdidOverrideSize(unsigned int& size) override;
    // Reads length bytes of the served buffer: 0, -1 on a register failure,
    // -2 for a null pointer or a length beyond the EDID size.
    LStatus GetEdidOverride(unsigned int length, unsigned char* data) override;
    // Serves the persistent copy again (LoadEdid).
    LStatus DeleteEdidOverride() override;
    // Writes length bytes into the served buffer while the hot-plug output is
    // low, then holds it low 1 s and raises it: 0, -1 on a register failure
    // (the output is raised at once), -2 for a null pointer or a length beyond
    // the EDID size (nothing touched).
    LStatus SetEdidOverride(unsigned int length, const unsigned char* data) override;

    // Copies the persistent EDID from flash into the served buffer; 0 or -1.
    LStatus LoadEdid();

    unsigned int GetBufferIndex() const { return m_uiBufferIndex; }
    unsigned int GetFlashOffset() const { return m_uiFlashOffset; }
    unsigned int GetEdidSize() const { return m_uiEdidSize; }
    unsigned int GetSessionId() const { return m_oSession.GetSessionId(); }

    XDdcEdidBufferFpga(const XDdcEdidBufferFpga&) = delete;
    XDdcEdidBufferFpga& operator=(const XDdcEdidBufferFpga&) = delete;

private:
    // 1 when [offset, offset + length) lies inside the EDID.
    int IsInsideEdid(unsigned int offset, unsigned int length) const;
    // The checks of a DDC read or write: the EDID's address, an open session,
    // data and a range inside the EDID.
    LStatus CheckDdcAccess(unsigned int deviceAddress, unsigned int subAddress, const void* data, unsigned int count);
    // Drives the hot-plug output; a missing line is accepted, other failures reported.
    void DriveHotPlug(XIoPin::EPinState state);

    [[maybe_unused]] XServicesCore* m_poServicesCore;
    OsServices* m_poOs;
    const unsigned int m_uiOffsetReg;
    const unsigned int m_uiDataReg;
    const unsigned int m_uiControlReg;
    const unsigned int m_uiBufferIndex;
    XI2cDev m_oI2cDev;
    XDevEeprom* m_poFlash;
    const unsigned int m_uiFlashOffset;
    unsigned int m_uiEdidSize;

    // DDC session; m_iOpenCount (XI2c) is its count.
    XI2cOwnerSession m_oSession;
};
