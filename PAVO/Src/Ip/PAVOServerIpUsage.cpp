// Command 65: the share of the board's decoding bandwidth the decoded
// streams use, and a reachability probe of one stream address.
#include <cstring>

#include "PAVOIpRecords.h"

namespace
{
// 3840 x 2160 pixels x 4 bytes x 60 frames per second.
const double sc_dFullLoad = 1990656000.0;
const size_t sc_uiAddressEnd = 2060 - 8;
} // namespace

// The work runs in two steps: the load is summed slot by slot under each slot's lock, then the
// address is probed after the loop, outside those lock scopes.
uint32_t PAVOServer::GetBoardIpResourceUsage(PAVO_Attrib_GetBoardIpResourceUsage_In* in,
                                             PAVO_Attrib_GetBoardIpResourceUsage_Out* out)
{
    LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64StreamId) : 0ull);
    if (!IsValidRequest(in, PAVO_GetBoardIpResourceUsage, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    // The address must end inside its field.
    if (std::memchr(in->acAddress, '\0', sc_uiAddressEnd) == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    // 64-bit: a few 4K streams already pass 32 bits of bytes per second.
    uint64_t sum = 0;
    for (uint32_t index = 0; index < sc_uiPerKindSlots; ++index)
    {
        // Decoded streams occupy the second block of sc_uiPerKindSlots inputs, while their thread
        // records are counted from 0, so both indices must move together.
        InputStreamInfo& slot = m_aoInputs[sc_uiPerKindSlots + index];
        AutoMutex input(*this, slot.poInputLock);
        input.Lock();
        const uint64_t id = m_aoDelayBufferThreads[index].uiId;
        DelayBufferInfo* delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
        if (id == 0 || (id & PAVO_DECODED_INPUT_BIT) == 0 || delay == nullptr)
            continue;
        // A format that reports 0 pixels per unit is skipped, as the next step divides by this
        // number.
        const uint32_t perUnit = LPixelFormat_GetNbPixelsPerColorUnit(delay->oSource.eCaptureFormat, 0);
        if (perUnit == 0)
            continue;
        const uint64_t bytesPerPixel = (LPixelFormat_GetBpp(delay->oSource.eCaptureFormat, 0) / perUnit) / 8;
        // The rate is rounded to whole frames: 60000/1001 gives 59.94, plus 0.5 and cut is 60. In
        // any other state, or with a zero denominator, the stream adds nothing to the sum.
        const uint64_t fps = delay->uiFrameRateState == 2 && delay->uiFrameRateDenominator != 0
                                 ? static_cast<uint64_t>(static_cast<double>(delay->uiFrameRateNumerator) /
                                                             delay->uiFrameRateDenominator +
                                                         0.5)
                                 : 0;
        // The cast on the first factor makes the whole product 64-bit. 1920 x 1080 at 2 bytes and
        // 60 frames adds 248832000.
        sum += static_cast<uint64_t>(delay->oSource.uiVisibleWidth) * delay->oSource.uiVisibleHeight * bytesPerPixel * fps;
    }
    // The load is in rounded thousandths of the full load: 248832000 gives 125. It is not capped,
    // so streams beyond the full load report more than 1000.
    const uint32_t load = static_cast<uint32_t>(static_cast<double>(sum) / sc_dFullLoad * 1000.0 + 0.5);
    char address[PAVO_ADDRESS_SIZE + 4];
    std::memcpy(address, in->acAddress, sizeof(in->acAddress));
    tagLNetStreamer_Private* receiver = nullptr;
    const uint64_t number = in->ui64StreamId & 0x1FFFFFFFFFFFFFull;
    const int multicast = in->uiMulticastFirst != 0 ? 1 : 0;
    uint32_t reachable = 0;
    // The mode the client asked for is tried first, then the opposite one. The second call runs
    // only if the first fails, so at most one receiver has to be destroyed.
    if (CreateLNetStreamer(address, number, 1, 1, 0, &receiver, multicast, 1, nullptr, -1) == 0 ||
        CreateLNetStreamer(address, number, 1, 1, 0, &receiver, multicast == 0 ? 1 : 0, 1, nullptr, -1) == 0)
    {
        reachable = 1;
        LNetStreamer_Destroy(receiver);
    }
    if (out != nullptr)
    {
        out->uiReachable = reachable;
        out->uiLoad = load;
    }
    // An unreachable address is still a successful command; only uiReachable tells the client.
    return EndCommand(false, __func__, __LINE__, PAVO_OK, PAVO_OK);
}
