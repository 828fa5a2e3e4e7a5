// Interrupt algorithm of the Kv5 chip when the host decodes the chip's
// interrupt registers itself. The enable registers and the summary status
// exist once per host interface (the second one 0x5F80 above the primary);
// the pending-status and clear registers are common to both.
#pragma once

#include <cstdint>

#include "XInterruptAlgo.h"

class XHwAccess;
class XRegAccess;

class XInterruptAlgo_Kv5 : public XInterruptAlgo
{
public:
    // Register offsets of the primary host interface.
    static constexpr uint32_t sc_uiSecondInterfaceOffset = 0x5F80;
    static constexpr uint32_t sc_uiPCI_DEMIEN = 0x6C0;
    static constexpr uint32_t sc_uiPCI_DEM2IEN = 0x6C4;
    static constexpr uint32_t sc_uiPCI_MISCIEN = 0x6C8;
    static constexpr uint32_t sc_uiPCI_ARMAIEN = 0x6CC;
    static constexpr uint32_t sc_uiPCI_GPUVPIEN = 0x6D0;
    static constexpr uint32_t sc_uiPCI_VCIEN = 0x6D4;
    static constexpr uint32_t sc_uiPCI_GENIEN = 0x6D8;
    static constexpr uint32_t sc_uiPCI_SOFTIEN = 0x6DC;
    static constexpr uint32_t sc_uiPCI_DEMIN0IEN = 0x6E0; // + 4 n for input n
    static constexpr uint32_t sc_uiPCI_ISTATUS = 0x6FC;
    static constexpr uint32_t sc_uiGEN_DEMISTATUS = 0x700;
    static constexpr uint32_t sc_uiGEN_DEM2ISTATUS = 0x704;
    static constexpr uint32_t sc_uiGEN_MISCISTATUS = 0x708;
    static constexpr uint32_t sc_uiGEN_ARMAISTATUS = 0x70C;
    static constexpr uint32_t sc_uiGEN_GPUVPISTATUS = 0x710;
    static constexpr uint32_t sc_uiGEN_VCISTATUS = 0x714;
    static constexpr uint32_t sc_uiGEN_GENISTATUS = 0x718;
    static constexpr uint32_t sc_uiGEN_SOFTISTATUS = 0x71C;
    static constexpr uint32_t sc_uiGEN_DEMIN0ISTATUS = 0x720;
    static constexpr uint32_t sc_uiGEN_DEMICLEAR = 0x740;
    static constexpr uint32_t sc_uiGEN_DEM2ICLEAR = 0x744;
    static constexpr uint32_t sc_uiGEN_MISCICLEAR = 0x748;
    static constexpr uint32_t sc_uiGEN_ARMAICLEAR = 0x74C;
    static constexpr uint32_t sc_uiGEN_GPUVPICLEAR = 0x750;
    static constexpr uint32_t sc_uiGEN_VCICLEAR = 0x754;
    static constexpr uint32_t sc_uiGEN_GENICLEAR = 0x758;
    static constexpr uint32_t sc_uiGEN_SOFTICLEAR = 0x75C;
    static constexpr uint32_t sc_uiGEN_DEMIN0ICLEAR = 0x760;
    static constexpr uint32_t sc_uiGEN_SOFTISET = 0x77C;

    // primaryInterface nonzero: the host sits on the chip's primary interface.
    XInterruptAlgo_Kv5(XHwAccess& hwAccess, int primaryInterface);
    ~XInterruptAlgo_Kv5() override {}

    int Init() override;
    int HandleInterrupt() override;
    int EnableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) override;
    int DisableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) override;
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType type) override;

    uint32_t GetInterfaceOffset() const { return m_uiInterfaceOffset; }

    // Takes the pending sources of one decoded group: reads the group's enable
    // register (interface offset included) and its pending status, and clears
    // exactly the bits that are both set and among the decoded ones (one write
    // to the write-1-to-clear register, also when nothing is to clear). The
    // bits are cleared before their handlers run, so an edge raised while a
    // handler runs stays pending for the next pass. Returns the bits taken.
    static uint32_t TakePending(XRegAccess& regs, uint32_t enableOffset, uint32_t statusOffset, uint32_t clearOffset,
                                uint32_t decodedBits);

    // Registers and bit meanings of one decoded group.
    struct SGroup;

private:
    int SetEnableBit(XInterruptHandler::EInterruptType type, unsigned int source, bool on);
    void DecodeGroup(const SGroup& group);
    void AcknowledgeGroup(uint32_t statusOffset, uint32_t clearOffset);

    uint32_t m_uiInterfaceOffset;
    XHwAccess* m_poHwAccess;
};
