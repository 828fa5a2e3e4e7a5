#include "XDdcEdidBufferFpga.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevEeprom.h"
#include "XServicesCore.h"

namespace
{
constexpr unsigned int sc_uiInfinite = 0xFFFFFFFF;
constexpr unsigned int sc_uiRegNumberSize = 2;
// The buffer offset is written in one 2-byte transfer, low byte first.
constexpr unsigned int sc_uiOffsetSize = 2;
} // namespace

XDdcEdidBufferFpga::XDdcEdidBufferFpga(XServicesCore& services, const CMString& name, XI2c& bus,
                                       unsigned int i2cAddress, unsigned int registerBase, unsigned int bufferIndex,
                                       XDevEeprom& flash, unsigned int flashOffset, unsigned int edidSize)
    : XDdcEdid(name, sc_uiMaxFrequencyHz), m_poServicesCore(&services), m_poOs(services.m_poOs),
      m_uiOffsetReg(registerBase + sc_uiRegOffset), m_uiDataReg(registerBase + sc_uiRegData),
      m_uiControlReg(registerBase + sc_uiRegControl), m_uiBufferIndex(bufferIndex),
      m_oI2cDev(bus, i2cAddress, sc_uiRegNumberSize), m_poFlash(&flash), m_uiFlashOffset(flashOffset),
      m_uiEdidSize(edidSize), m_poSessionMutex(nullptr), m_uiSessionId(0), m_ulOwnerThreadId(0)
{
    if (!VLN_ASSERT(edidSize <= sc_uiMaxEdidSize))
    {
        // Nothing of the flash or the buffer is reachable through an invalid object.
        m_uiEdidSize = 0;
        m_bIsValid = 0;
        return;
    }
    if (!VLN_ASSERT(m_poOs != nullptr && m_poOs->Mutex_Create(m_poSessionMutex) != 0))
    {
        m_poSessionMutex = nullptr;
        m_bIsValid = 0;
    }
}

XDdcEdidBufferFpga::~XDdcEdidBufferFpga()
{
    if (m_poSessionMutex != nullptr)
        m_poOs->Mutex_Destroy(m_poSessionMutex);
}

// ---------------------------------------------------------------------------
// DDC session

LStatus XDdcEdidBufferFpga::Open(unsigned int& session, unsigned int, unsigned int timeoutMs)
{
    if (m_poSessionMutex == nullptr)
        return LStatus_FAIL;
    const uint64_t self = OsServices::GetCurrentThreadId();
    {
        OsMutexGuard guard(*m_poOs, m_poSessionMutex, sc_uiInfinite);
        if (m_iOpenCount > 0 && OsServices::IsThreadIdEqual(m_ulOwnerThreadId, self))
        {
            ++m_iOpenCount;
            session = m_uiSessionId;
            return LStatus_OK;
        }
    }

    const uint64_t deadline = OsServices::GetTimeInMs() + static_cast<uint64_t>(timeoutMs);
    for (;;)
    {
        {
            OsMutexGuard guard(*m_poOs, m_poSessionMutex, sc_uiInfinite);
            if (m_iOpenCount == 0)
            {
                // 0 stands for no session.
                unsigned int id = 0;
                while (id == 0)
                    id = OsServices::GetRandom();
                m_uiSessionId = id;
                m_ulOwnerThreadId = self;
                m_iOpenCount = 1;
                session = id;
                return LStatus_OK;
            }
        }
        if (OsServices::GetTimeInMs() >= deadline)
            return LStatus_FAIL;
        m_poOs->SleepMilliSeconds(0);
    }
}

LStatus XDdcEdidBufferFpga::Close(unsigned int session)
{
    if (m_poSessionMutex == nullptr)
        return LStatus_FAIL;
    OsMutexGuard guard(*m_poOs, m_poSessionMutex, sc_uiInfinite);
    LStatus status = LStatus_FAIL;
    if (session != m_uiSessionId)
    {
        OsServices::WriteErrorMsg("XDdcEdidBufferFpga:%s | Expected ID = 0x%08X | Received ID = 0x%08X \n", "Close",
                                  m_uiSessionId, session);
    }
    else if (m_iOpenCount > 0)
    {
        --m_iOpenCount;
        status = LStatus_OK;
    }
    if (m_iOpenCount == 0)
    {
        m_uiSessionId = 0;
        m_ulOwnerThreadId = 0;
    }
    return status;
}

int XDdcEdidBufferFpga::IsSessionOpen()
{
    if (m_poSessionMutex == nullptr)
        return 0;
    OsMutexGuard guard(*m_poOs, m_poSessionMutex, sc_uiInfinite);
    return m_iOpenCount > 0 ? 1 : 0;
}

int XDdcEdidBufferFpga::IsInsideEdid(unsigned int offset, unsigned int length) const
{
    return static_cast<uint64_t>(offset) + length <= m_uiEdidSize ? 1 : 0;
}

// ---------------------------------------------------------------------------
// DDC access to the persistent EDID

LStatus XDdcEdidBufferFpga::CheckDdcAccess(unsigned int deviceAddress, unsigned int subAddress, const void* data,
                                           unsigned int count)
{
    if (deviceAddress != sc_uiDdcAddress)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(IsSessionOpen()) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(count != 0))
        return LStatus_INVALID_PARAM;
    // The rest of the flash (the other buffer's copy, anything below) stays out of reach.
    if (!VLN_ASSERT(IsInsideEdid(subAddress, count)))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDdcEdidBufferFpga::Write(unsigned int, unsigned int deviceAddress, unsigned int, unsigned int subAddress,
                                  unsigned char const* data, unsigned int count)
{
    const LStatus status = CheckDdcAccess(deviceAddress, subAddress, data, count);
    if (status != LStatus_OK)
        return status;
    return m_poFlash->Write(m_uiFlashOffset + subAddress, data, count, 1);
}

LStatus XDdcEdidBufferFpga::Read(unsigned int, unsigned int deviceAddress, unsigned int, unsigned int subAddress,
                                 unsigned char* data, unsigned int count)
{
    const LStatus status = CheckDdcAccess(deviceAddress, subAddress, data, count);
    if (status != LStatus_OK)
        return status;
    return m_poFlash->Read(m_uiFlashOffset + subAddress, data, count);
}

// ---------------------------------------------------------------------------
// The served buffer

LStatus XDdcEdidBufferFpga::GetEdidOverrideSize(unsigned int& size)
{
    size = m_uiEdidSize;
    return LStatus_OK;
}

LStatus XDdcEdidBufferFpga::GetEdidOverride(unsigned int length, unsigned char* data)
{
    if (!VLN_ASSERT(length == 0 || data != nullptr) || !VLN_ASSERT(IsInsideEdid(0, length)))
        return LStatus_INVALID_PARAM;

    XI2cDevAuto session(m_oI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    if (!VLN_ASSERT(LSUCCESS(session.Write(m_uiControlReg, static_cast<unsigned char>(1u << (m_uiBufferIndex + 3))))))
        return LStatus_FAIL;
    for (unsigned int i = 0; i < length; ++i)
    {
        if (!VLN_ASSERT(LSUCCESS(session.WriteValue(m_uiOffsetReg, i, sc_uiOffsetSize))) ||
            !VLN_ASSERT(LSUCCESS(session.Read(m_uiDataReg, data[i]))))
            return LStatus_FAIL;
    }
    if (!VLN_ASSERT(LSUCCESS(session.Write(m_uiControlReg, 0))))
        return LStatus_FAIL;
    return LStatus_OK;
}

void XDdcEdidBufferFpga::DriveHotPlug(XIoPin::EPinState state)
{
    const LStatus status = SetHpdOut(state);
    // No line attached is an ordinary configuration.
    if (status != LStatus_UNSUPPORTED)
        VLN_ASSERT(LSUCCESS(status));
}

LStatus XDdcEdidBufferFpga::SetEdidOverride(unsigned int length, const unsigned char* data)
{
    if (!VLN_ASSERT(length == 0 || data != nullptr) || !VLN_ASSERT(IsInsideEdid(0, length)))
        return LStatus_INVALID_PARAM;

    DriveHotPlug(XIoPin::eStateLow);
    LStatus status = LStatus_OK;
    {
        XI2cDevAuto session(m_oI2cDev);
        if (!session.IsOpened())
            status = LStatus_FAIL;
        else if (!VLN_ASSERT(
                     LSUCCESS(session.Write(m_uiControlReg, static_cast<unsigned char>(1u << (m_uiBufferIndex + 1))))))
            status = LStatus_FAIL;
        for (unsigned int i = 0; LSUCCESS(status) && i < length; ++i)
        {
            if (!VLN_ASSERT(LSUCCESS(session.WriteValue(m_uiOffsetReg, i, sc_uiOffsetSize))) ||
                !VLN_ASSERT(LSUCCESS(session.Write(m_uiDataReg, data[i]))))
                status = LStatus_FAIL;
        }
        if (LSUCCESS(status) && !VLN_ASSERT(LSUCCESS(session.Write(m_uiControlReg, 0))))
            status = LStatus_FAIL;
    }
    // The source must never be left without hot-plug: a failed write raises
    // the line at once.
    if (LSUCCESS(status))
        m_poOs->SleepMilliSeconds(sc_uiHotPlugLowMs);
    DriveHotPlug(XIoPin::eStateHigh);
    return status;
}

LStatus XDdcEdidBufferFpga::DeleteEdidOverride()
{
    return LoadEdid();
}

LStatus XDdcEdidBufferFpga::LoadEdid()
{
    unsigned char edid[sc_uiMaxEdidSize];
    if (!VLN_ASSERT(LSUCCESS(m_poFlash->Read(m_uiFlashOffset, edid, m_uiEdidSize))))
        return LStatus_FAIL;
    if (!VLN_ASSERT(LSUCCESS(SetEdidOverride(m_uiEdidSize, edid))))
        return LStatus_FAIL;
    return LStatus_OK;
}
