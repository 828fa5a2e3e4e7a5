// A chip family's board-construction object. The board-context factory keeps
// one per family as a prototype, asks it whether a PCI function belongs to the
// family, and gives every board a clone of its own that builds the board's
// context in two stages: the core while the context is created, every other
// device once the device services exist. A clone carries all per-board
// construction state, so boards never share it.
//
// Not thread-safe: a clone is used by the thread that creates its board.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "XObject.h"

class XContext;

class XContextConstruct : public XObject
{
public:
    ~XContextConstruct() override {}

    // 0 full core, 1 core only (another driver runs the chip), negative on failure.
    virtual LStatus BuildCoreContext(XContext& context) = 0;
    // Every device, channel and connector after the core; LStatus.
    virtual LStatus BuildDevices(XContext& context) = 0;
    // Nonzero when the function with this device/vendor word (configuration
    // dword 0) and subsystem word (dword 0x2C) belongs to the family.
    virtual int IsSupported(uint32_t deviceVendor, uint32_t subsystem) = 0;
    // A new object for one board, owned by the caller; null when none could be made.
    virtual XContextConstruct* CreateClone() = 0;
};
