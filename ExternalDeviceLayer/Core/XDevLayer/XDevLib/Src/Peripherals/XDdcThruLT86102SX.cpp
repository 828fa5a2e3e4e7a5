/*
 * Offers the DDC master inside an LT86102SX splitter as an I2C bus that can read a display's EDID
 * and nothing else. A caller opens a session first and passes it to Read, which checks it, takes
 * the splitter's DDC mutex and sets the master up. Read then fetches the data in fixed-size chunks
 * through ReadChunk, which issues a read command, polls the chip's status and empties its FIFO.
 * Splitter calls return a status, and the first failure ends the transfer.
 */
#include "XDdcThruLT86102SX.h"

#include <cstring>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevSplitterLT86102SX.h"

// m_oSession is built from m_roOs, so m_roOs has to be declared before it in the class. A session
// object that is not valid marks the whole bus invalid.
XDdcThruLT86102SX::XDdcThruLT86102SX(const CMString& name, unsigned int maxFrequencyHz, unsigned int index,
                                     XDevSplitterLT86102SX& splitter)
    : XI2c(name, maxFrequencyHz), m_roSplitter(splitter), m_roOs(splitter.GetOs()), m_uiIndex(index),
      m_oSession(&m_roOs, "XDdcThruLT86102SX::")
{
    if (!m_oSession.IsValid())
        m_bIsValid = 0;
}

XDdcThruLT86102SX::~XDdcThruLT86102SX() {}

LStatus XDdcThruLT86102SX::Open(unsigned int& session, unsigned int, unsigned int timeoutMs)
{
    return m_oSession.Open(session, timeoutMs);
}

LStatus XDdcThruLT86102SX::Close(unsigned int session)
{
    return m_oSession.Close(session);
}

LStatus XDdcThruLT86102SX::Write(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char const*,
                                 unsigned int)
{
    return LStatus_UNSUPPORTED;
}

LStatus XDdcThruLT86102SX::Sleep(unsigned int ms)
{
    // SleepMilliSeconds reports success as non-zero, which is turned into an LStatus here so that
    // waits can be chained with the register steps.
    return VLN_ASSERT(m_roOs.SleepMilliSeconds(ms) != 0) ? LStatus_OK : LStatus_FAIL;
}

// Each step runs only if the one before it succeeded, so the status returned is that of the first
// failure.
LStatus XDdcThruLT86102SX::SetUpMaster()
{
    LStatus status = m_roSplitter.TxDdcReset(2);
    if (LSUCCESS(status))
        status = m_roSplitter.AccsPerCmd(2);
    if (LSUCCESS(status))
        status = m_roSplitter.TxDdcDevAddrSet(static_cast<unsigned char>(sc_uiEdidDevice));
    // This length must stay equal to the byte count ReadChunk takes from the FIFO; both use
    // sc_uiChunkSize.
    if (LSUCCESS(status))
        status = m_roSplitter.AccessNumberSet(static_cast<unsigned char>(sc_uiChunkSize));
    if (LSUCCESS(status))
        status = m_roSplitter.TxDdcMasterSelectEdid(m_uiIndex == 0 ? XDevSplitterLT86102SX::eDdcMasterSel3
                                                                   : XDevSplitterLT86102SX::eDdcMasterSel1);
    if (LSUCCESS(status))
        status = m_roSplitter.TxDdcReset(2);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// chunk must have room for sc_uiChunkSize bytes. It is zeroed first, so a return before the final
// FIFO read leaves zeros in it.
LStatus XDdcThruLT86102SX::ReadChunk(unsigned char offset, unsigned char* chunk)
{
    std::memset(chunk, 0, sc_uiChunkSize);
    LStatus status = Sleep(sc_uiCommandWaitMs);
    if (LSUCCESS(status))
        status = m_roSplitter.TxDdcOffAddrSet(offset);
    if (LSUCCESS(status))
        status = m_roSplitter.AccessCmdSet(XDevSplitterLT86102SX::eRegAccsCmdRead);
    if (LSUCCESS(status))
        status = Sleep(sc_uiCommandWaitMs);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;

    unsigned char ddcStatus = m_roSplitter.TxDdcStatus();
    unsigned char fifoStatus = m_roSplitter.TxDdcFifoStatus();
    // The first look needs both registers to show ready, which is stricter than the test inside
    // the retry loop.
    bool ready = fifoStatus == sc_ucFifoReady && ddcStatus == sc_ucStatusReady;
    // A master that has not answered is flushed and asked again; a retry
    // takes either sign of readiness.
    for (unsigned int retry = 0; !ready && retry < sc_uiMaxRetries; ++retry)
    {
        status = Sleep(sc_uiRetryWaitMs);
        if (LSUCCESS(status))
        {
            unsigned char discard[sc_uiChunkSize];
            status = m_roSplitter.ReadDdcFifo(discard, sc_uiChunkSize);
        }
        if (LSUCCESS(status))
            status = m_roSplitter.AccessCmdSet(XDevSplitterLT86102SX::eRegAccsCmdRead);
        if (LSUCCESS(status))
            status = Sleep(sc_uiRetryWaitMs);
        // A failed transfer or sleep returns at once; retries are spent only on a master that is
        // not ready yet.
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
        ddcStatus = m_roSplitter.TxDdcStatus();
        fifoStatus = m_roSplitter.TxDdcFifoStatus();
        ready = fifoStatus == sc_ucFifoReady || ddcStatus == sc_ucStatusReady;
    }
    if (!VLN_ASSERT(ready))
        return LStatus_FAIL;
    return m_roSplitter.ReadDdcFifo(chunk, sc_uiChunkSize);
}

LStatus XDdcThruLT86102SX::Read(unsigned int session, unsigned int deviceAddress, unsigned int, unsigned int subAddress,
                                unsigned char* data, unsigned int count)
{
    if (deviceAddress != sc_uiEdidDevice)
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_oSession.GetOpenCount() > 0) || !VLN_ASSERT(data != nullptr) || !VLN_ASSERT(count != 0))
        return LStatus_FAIL;
    // The chip's DDC master serves whoever holds the session, on its thread.
    if (!VLN_ASSERT(m_oSession.IsHeldBy(session)))
        return LStatus_FAIL;

    // The mutex is held from set-up to the last chunk, so another user of it cannot change the
    // master's settings between chunks.
    OsMutexGuard guard(m_roOs, m_roSplitter.GetDdcMutex(), OsServices::sc_uiWaitForever);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_FAIL;

    LStatus status = SetUpMaster();
    if (LFAILED(status))
        return status;
    // Rounds up so that a partial chunk is still read: if a chunk were 32 bytes, a count of 40
    // would give (40 + 31) / 32 = 2.
    const unsigned int chunks = (count + sc_uiChunkSize - 1) / sc_uiChunkSize;
    for (unsigned int i = 0; i < chunks; ++i)
    {
        unsigned char chunk[sc_uiChunkSize];
        // The offset wraps within 256 bytes: 0xF0 plus 0x20 becomes 0x10.
        const unsigned char offset = static_cast<unsigned char>((subAddress + sc_uiChunkSize * i) & 0xFF);
        status = ReadChunk(offset, chunk);
        if (LFAILED(status))
            return status;
        // The last chunk is read whole, but only the bytes still wanted are copied, so data is not
        // written past count.
        const unsigned int left = count - sc_uiChunkSize * i;
        std::memcpy(data + sc_uiChunkSize * i, chunk, left < sc_uiChunkSize ? left : sc_uiChunkSize);
    }
    return status;
}
