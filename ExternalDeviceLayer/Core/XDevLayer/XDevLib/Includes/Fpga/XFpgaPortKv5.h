// The Kv5 chip's FPGA port: writes the surface descriptors of its 18 slots,
// configures the chip pads the port shares with the DVO output and the
// video-input block of the same number, and enables the port by reference
// count for its users (capture, playback, audio).
#pragma once

#include "CMString.h"
#include "XFpgaPort.h"

class OsServices;
class XServices;
struct SHSpinLock;
class XRegAccess;
struct SHMutex;

class XFpgaPortKv5 : public XFpgaPort
{
public:
    enum EIoPortProtocolSelection : unsigned int
    {
        eIoPortProtocolSelection_NONE = 0,
        eIoPortProtocolSelection_1 = 1,
        eIoPortProtocolSelection_2 = 2,
        eIoPortProtocolSelection_FPGA = 3,
    };

    static constexpr int sc_iSlotCount = 18;
    static constexpr unsigned int sc_uiNbPorts = 4;
    static constexpr unsigned int sc_uiMutexTimeoutMs = 5000;

    XFpgaPortKv5(XServices& services, unsigned int portIndex, EIoPortProtocolSelection protocol, int waitProtocol,
                 unsigned int clockDelay);
    ~XFpgaPortKv5() override;

    LStatus Configure() override;
    LStatus Enable(int enable) override;
    LStatus Disable() override;
    LStatus Reset() override;
    LStatus ComputeDescriptor(XPlane const* plane, tagXFpgaPort_SurfaceDescriptorRawData* descriptor) const override;
    LStatus SetDescriptor(unsigned int slot, tagXFpgaPort_SurfaceDescriptorRawData const* descriptor) override;
    LStatus GetDescriptor(unsigned int slot, tagXFpgaPort_SurfaceDescriptorRawData* descriptor) const override;
    unsigned int GetPortIndex() const override;
    unsigned int GetInterruptType() const override;
    LStatus ClearPortStatus() override;
    int IsStatusOk() const override;
    virtual LStatus UnConfigure();

    LStatus ForceDisable();
    LStatus ForceUnConfigure();
    CMString GetState();
    void DisplayStatus();

    int IsConfigured() const { return m_bIsConfigured; }
    EIoPortProtocolSelection GetProtocol() const { return m_eProtocol; }
    int GetEnableCount() const { return m_iEnableCount; }

    XFpgaPortKv5(const XFpgaPortKv5&) = delete;
    XFpgaPortKv5& operator=(const XFpgaPortKv5&) = delete;

private:
    LStatus ConfigureLocked();
    // Read-modify-write of a register shared by the four ports: value = (value & keep) | set.
    LStatus UpdateShared(unsigned int offset, unsigned int keep, unsigned int set);
    LStatus Update(unsigned int offset, unsigned int keep, unsigned int set);
    // The context's lock over the registers that several ports share.
    SHSpinLock* SharedLock();
    bool IsPortIndexValid() const;

    XServices& m_roServices;
    OsServices& m_roOs;
    XRegAccess& m_roTracedRegs;
    XRegAccess& m_roRegs;
    SHMutex* m_poMutex;
    EIoPortProtocolSelection m_eProtocol;
    int m_bWaitProtocol;
    unsigned int m_uiClockDelay;
    unsigned int m_uiInterruptType;
    int m_bIsConfigured;
    int m_iEnableCount;
    CMString m_oState;
};
