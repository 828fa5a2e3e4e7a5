// The DDC view of one input's EDID in the EDID microcontroller (an I2C bus
// the connector reads and writes the EDID through, answering at 0xA0) and the
// store of an EDID override kept in the microcontroller's override segments.
//
//   XI2cEdidEepromMC ddc(services, "DDC_I2c0_0", mc, 0xA0, bus);
//   ddc.SetEdidOverride(256, edid);      // segments 0 and 1 written and loaded
//   ddc.GetEdidOverrideSize(size);       // 256
//
// A DDC write outside an override operation goes to the default EDID, which
// the port then loads (hot plug low for a second). Override operations need
// firmware build 0x02000000 or later (-1 otherwise).
//
// Thread-safe as far as the bus: the sessions on the microcontroller's bus
// serialise transfers. The override store and segment reach only the override
// operation's own reads and writes (passed down, never kept in the object), so
// another thread's transfer during an override reads and writes the port's
// default EDID.
#pragma once

#include <atomic>

#include "CMString.h"
#include "XDdcEdid.h"
#include "XEdidOverrideCtrl.h"

class XDevEdidMicroController;
class XServices;

class XI2cEdidEepromMC : public XDdcEdid, public XEdidOverrideCtrl
{
public:
    static constexpr unsigned int sc_uiMaxFrequencyHz = 100000;
    static constexpr unsigned int sc_uiDdcDevice = 0xA0;
    static constexpr unsigned int sc_uiWriteChunk = 256;
    static constexpr unsigned int sc_uiWriteWaitMs = 10;
    static constexpr unsigned int sc_uiOverrideOpenTimeoutMs = 1000;

    XI2cEdidEepromMC(XServices& services, const CMString& name, XDevEdidMicroController& controller,
                     unsigned int readAddress, XI2c& bus);
    ~XI2cEdidEepromMC() override {}

    // A session on the microcontroller's bus at 100000 Hz (frequency ignored).
    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;
    // Device 0xA0 only (-1 otherwise); the default EDID, or the override
    // segment during an override operation. Ends with the default segment
    // selected; a write outside an override also loads the default EDID.
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;

    // Size of the override: the area up to the first segment-long run of
    // 0x00/0xFF bytes, else the whole area (segment count x segment size).
    LStatus GetEdidOverrideSize(unsigned int& size) override;
    LStatus GetEdidOverride(unsigned int size, unsigned char* data) override;
    // The port serves its default EDID again.
    LStatus DeleteEdidOverride() override;
    // Writes size bytes segment by segment (the last with the bytes left),
    // loading each; -2 before any write for a size beyond the area or a
    // segment size beyond what a one-byte sub-address reaches (256).
    LStatus SetEdidOverride(unsigned int size, const unsigned char* data) override;
    // 0 when the firmware keeps overrides, else -1.
    LStatus IsEdidOverrideSupported() const;

    int GetDdcOpenCount() const { return m_iDdcOpenCount.load(); }

private:
    // The transfers of Read and Write on one store: the default EDID
    // (overrideStore 0) or an override segment.
    LStatus ReadStore(unsigned int session, unsigned int subAddressSize, unsigned int subAddress,
                      unsigned char* data, unsigned int count, int overrideStore);
    LStatus WriteStore(unsigned int session, unsigned int subAddressSize, unsigned int subAddress,
                       unsigned char const* data, unsigned int count, unsigned int segment, int overrideStore);

    XServices* m_poServices;
    XDevEdidMicroController* m_poController;
    unsigned int m_uiReadAddress;
    XI2c* m_poBus;
    // Sessions opened through this object.
    std::atomic<int> m_iDdcOpenCount;
};
