// The session handles of the board interface: an I2C session on one of the
// board's enumerable buses (LBoard_OpenI2c) and an owner session on one of its
// enumerable IO pins (LBoard_OpenIo). Each carries a kind tag of its own and
// joins the live set of the interface's handles, so a value that is no live
// handle of the kind is refused without a read:
//
//   LHandleI2c* i2c = nullptr;
//   if (LBoard_OpenI2c(device, 0, 100000, &i2c) == LStatus_OK) ...
//   LHandle_IsLive(i2c, LHandleI2c::sc_uiTag);   // true until LBoard_CloseI2c
//
// A handle holds its bus or pin session from the open to the close; the
// sessions of XI2c and XIoPin serialise other users meanwhile. A handle
// belongs to its board (LBoardHandle): one left open when the board is
// destroyed (the unload) has its session closed then and is freed, and its
// value is refused from then on. Not thread-safe: one handle is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "LAurivox.h"
#include "LManageHandle.h"

class XI2c;
class XIoPin;

const uint32_t sc_uiLHandleTagI2c = 0x2C1A0B5E;
const uint32_t sc_uiLHandleTagIo = 0x10B1A5E7;

class LHandleI2c : public LBoardHandle
{
public:
    static constexpr uint32_t sc_uiTag = sc_uiLHandleTagI2c;

    LHandleI2c(XI2c& bus, unsigned int session, LDEVICE_OBJECT* device, uint32_t busIndex)
        : LBoardHandle(sc_uiTag, device), m_poBus(&bus), m_uiSession(session), m_poDevice(device),
          m_uiBusIndex(busIndex)
    {
    }
    ~LHandleI2c() override {}

    XI2c* m_poBus;
    unsigned int m_uiSession; // non-zero
    LDEVICE_OBJECT* m_poDevice;
    uint32_t m_uiBusIndex; // the index given to LBoard_OpenI2c

protected:
    void EndWithBoard() override;
};

class LHandleIo : public LBoardHandle
{
public:
    static constexpr uint32_t sc_uiTag = sc_uiLHandleTagIo;

    LHandleIo(XIoPin& pin, unsigned int session, LDEVICE_OBJECT* device)
        : LBoardHandle(sc_uiTag, device), m_poPin(&pin), m_uiSession(session)
    {
    }
    ~LHandleIo() override {}

    XIoPin* m_poPin;
    unsigned int m_uiSession; // non-zero

protected:
    void EndWithBoard() override;
};

// Index of the first enumerable bus of the board whose name begins with the
// given text (bytes compared over the text's length); -1 when none, for a
// null board or name, or when the count cannot be read. The search stops at
// the first index whose name cannot be read.
int GetI2cBusByName(LDEVICE_OBJECT* device, const char* name);
