// The PCI capability walks over what a function's configuration space holds:
// the library's search for a capability by id (pciFindCapability, with its
// power-management and AGP forms) and the hardware access's walk of the
// upstream bridge's list to the PCI Express capability for a link retrain.
// The input is the bridge's configuration space; every walk must end, find
// only an entry that carries the id, and write at most the link control.
//
// Input: the capability id searched for, then the first 256 bytes of the
// bridge's configuration space (missing bytes are 0); the vendor and device
// ids stay those of a present function.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzBytes.h"
#include "OsServices.h"
#include "PciResourceInfo.h"
#include "SimPci.h"
#include "VlnVxd.h"
#include "XHwAccess_PciResource.h"

namespace
{

const uint64_t sc_ulChip = 0x0300;   // bus 3, device 0
const uint64_t sc_ulBridge = 0x0008; // bus 0, device 1

// A found capability is a dword-aligned entry of the list area carrying the id.
void CheckFound(int found, uint32_t offset, uint8_t id)
{
    Check(found == 0 || found == 1);
    if (found == 0)
        return;
    Check(offset >= 0x40 && offset <= 0xFC && (offset & 3) == 0);
    uint8_t entry = 0;
    csReadByte(sc_ulBridge, offset, &entry);
    Check(entry == id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OsServices::SetMsgLevel(0, 0, 0);
    CFuzzBytes in(data, size);
    const uint8_t id = in.Byte();
    SimPci_Reset();
    SimPciFunction bridge(0x8086, 0x1234);
    bridge.SetBridge(0, 3, 3);
    for (uint32_t offset = 4; offset < 0x100; ++offset)
        bridge.SetByte(offset, in.Byte());
    SimPci_AddFunction(sc_ulBridge, bridge);
    SimPci_AddFunction(sc_ulChip, SimPciFunction(0x1234, 0x0550));

    // Each search runs before its offset is read: the order in which a call's
    // arguments are evaluated is unspecified.
    uint32_t offset = 0xFFFFFFFF;
    int found = pciFindCapability(sc_ulBridge, &offset, id);
    CheckFound(found, offset, id);
    offset = 0xFFFFFFFF;
    found = pciFindPMCapability(sc_ulBridge, &offset);
    CheckFound(found, offset, 0x01);
    offset = 0xFFFFFFFF;
    found = pciFindAGPCapability(sc_ulBridge, &offset);
    CheckFound(found, offset, 0x02);

    {
        OsServices os(nullptr);
        std::vector<unsigned char> registers(0x1000, 0);
        tagPciResourceInfo info = {};
        info.ulUserData = sc_ulChip;
        info.pfnReadByte = CfgReadByte;
        info.pfnReadDword = CfgReadDword;
        info.pfnWriteByte = CfgWriteByte;
        info.pfnWriteDword = CfgWriteDword;
        info.pucRegisters = registers.data();
        info.uiRegistersSize = static_cast<unsigned int>(registers.size());
        info.ulBridgeUserData = sc_ulBridge;
        XHwAccessPciResource hw(os, info, 0);
        SimPci_ClearAccessLog();
        const LStatus status = hw.RetrainLink();
        const std::vector<SSimPciAccess> writes = SimPci_GetWriteLog();
        // Only the link control of a PCI Express entry found in the list.
        Check(writes.size() <= 1);
        if (status == LStatus_OK)
        {
            Check(writes.size() == 1 && writes[0].m_ui64Handle == sc_ulBridge && writes[0].m_uiLength == 4);
            const uint32_t capability = writes[0].m_uiOffset - 0x10;
            Check(capability >= 0x40 && capability <= 0xFC);
            Check(bridge.GetByte(capability) == 0x10);
        }
        for (const SSimPciAccess& access : SimPci_GetAccessLog())
            Check(access.m_ui64Handle == sc_ulBridge);
    }
    SimPci_Reset();
    return 0;
}
