// Simulated twin of the hardware-access allocation: for the PCI function of
// an installed SimKv5Board, the real PCI-resource access whose register
// accessor is the board's register file (with the revision the layer chose)
// and whose memory accessor is its board memory; configuration access and
// link retraining stay the real ones. Every other function gets the plain object.
#include "XHwAccessAlloc.h"

#include "SimKv5Board.h"
#include "XHwAccess_PciResource.h"

namespace
{
class SimBoardHwAccess : public XHwAccessPciResource
{
public:
    SimBoardHwAccess(OsServices& os, const tagPciResourceInfo& info, uint32_t revision, SimKv5Board& board)
        : XHwAccessPciResource(os, info, revision)
    {
        board.m_oRegs.m_uiRevision = revision;
        m_poRegAccess = &board.m_oRegs;
        m_poMemAccess = &board.m_oMemory;
    }
};
} // namespace

XHwAccess* XHwAccessAlloc_Create(OsServices& os, const tagPciResourceInfo& info, uint32_t revision)
{
    SimKv5Board* board = SimKv5Board::Find(info.ulUserData);
    if (board != nullptr)
        return new SimBoardHwAccess(os, info, revision, *board);
    return new XHwAccessPciResource(os, info, revision);
}
