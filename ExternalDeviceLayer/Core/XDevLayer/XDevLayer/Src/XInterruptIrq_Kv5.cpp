// Kv5 interrupt types and sources as host interrupt groups and bits.
#include "XInterruptIrq_Kv5.h"

#include "VlnAssert.h"

// Each type owns a fixed run of bits in one group or, for video-in sources, a fixed bit in a group
// per index. Returns 0 only for an index out of its type's range, with group and bits untouched.
// An unmapped type returns 1, also with both untouched, so callers must preset them.
int XInterruptIrq_Kv5::XInterrupt2IrqInt(XInterruptHandler::EInterruptType type, unsigned int index, tagIntrType& group,
                                         unsigned int& bits)
{
    auto in = [index](unsigned int count) { return VLN_ASSERT(index < count); };
    switch (type)
    {
        case XInterruptHandler::eCrtcVDisplayEnd:
            if (!in(4))
                return 0;
            group = static_cast<tagIntrType>(1);
            bits = 1u << index;
            return 1;
        case XInterruptHandler::eCrtcVLine:
            if (!in(4))
                return 0;
            group = static_cast<tagIntrType>(1);
            // Shares group 1 with eCrtcVDisplayEnd, which holds bits 0-3, so lines take bits 4-7:
            // index 2 gives 1 << 6 = 0x40.
            bits = 1u << (index + 4);
            return 1;
        case XInterruptHandler::eCrtcField:
            if (!in(4))
                return 0;
            group = static_cast<tagIntrType>(0);
            bits = 1u << index;
            return 1;
        case XInterruptHandler::ePrimaryFlip:
            if (!in(4))
                return 0;
            group = static_cast<tagIntrType>(0);
            // Group 0 is split three ways: fields in bits 0-3, primary flips in 8-11, overlay
            // flips in 12-15. Index 1 here gives bit 9, 0x200.
            bits = 1u << (index + 8);
            return 1;
        case XInterruptHandler::eOverlayFlip:
            if (!in(4))
                return 0;
            group = static_cast<tagIntrType>(0);
            bits = 1u << (index + 12);
            return 1;
        case XInterruptHandler::eVideoInVSync:
            if (!in(4))
                return 0;
            // Here the index picks the group and the bit is fixed: index 2 gives group 9, bit 31.
            group = static_cast<tagIntrType>(7 + index);
            bits = 0x80000000u;
            return 1;
        case XInterruptHandler::eFpgaPort0Surface:
        case XInterruptHandler::eFpgaPort1Surface:
        case XInterruptHandler::eFpgaPort2Surface:
        case XInterruptHandler::eFpgaPort3Surface:
            if (!in(18))
                return 0;
            // The port is the distance from eFpgaPort0Surface, so the four enumerators must stay
            // consecutive and in port order. Port 2 with index 5 gives group 9, bits 0x20. These
            // groups are shared with eVideoInVSync; the limit of 18 keeps surfaces clear of its
            // bit 31.
            group = static_cast<tagIntrType>(7 + (type - XInterruptHandler::eFpgaPort0Surface));
            bits = 1u << index;
            return 1;
        case XInterruptHandler::eGpioGroup:
            if (!in(8))
                return 0;
            group = static_cast<tagIntrType>(2);
            bits = 1u << index;
            return 1;
        case XInterruptHandler::eSoftware:
            if (!in(24))
                return 0;
            group = static_cast<tagIntrType>(6);
            bits = 1u << index;
            return 1;
        default:
            // No host group: the caller's preset stays.
            return 1;
    }
}
