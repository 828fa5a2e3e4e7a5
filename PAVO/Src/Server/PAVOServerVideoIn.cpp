// Live video inputs: registration (the input's connector, handle, signal,
// capture buffers and capture thread), the detection results of the last
// signal refresh, the EDID of the input's own connector, and the detection
// thread that refreshes an input after a source change and tells the client.
#include <cstring>
#include <new>

#include "PAVOServer.h"
#include "PAVOServerShared.h"

namespace
{
// Connector types 32 to 44 set the connector-type flag of a registration.
const uint32_t sc_uiFlaggedTypeFirst = 32;
const uint32_t sc_uiFlaggedTypeLast = 44;
// GetVideoInputInfo writes this into a connector record's uiSize before it asks the device layer
// to fill the record.
const uint32_t sc_uiConnectorRecordSize = 100;
const uint32_t sc_uiSignalTypeHdmi = 16;
const uint32_t sc_uiSignalType48 = 48;
// The detection thread's wait for a busy capture: 10 ms steps, 100 of them.
const uint32_t sc_uiBusyStepMs = 10;
const uint32_t sc_uiBusySteps = 100;
// A detection round with no input to watch sleeps this long.
const uint32_t sc_uiEmptyRoundMs = 10;
// This is the wait for each input in turn, so a quiet round over four watched inputs takes up to
// about 4 ms before it starts again.
const uint32_t sc_uiEventWaitMs = 1;

// States 1, 2 and 3 count as busy; 0 and anything from 4 up do not. HandleSourceChange refreshes
// an input only outside the busy range.
bool IsCaptureBusy(uint32_t state)
{
    return state >= 1 && state <= 3;
}
} // namespace

// The null handle and the zero uiBuffersExist matter to a registration that fails early: its
// cleanup tests both to decide what there is to destroy or release. The connector index starts as
// sc_uiNoConnector, which the EDID commands refuse.
PAVOServer::VideoInInfo::VideoInInfo()
    : poHandle(nullptr), oConnector(), uiConnectorIndex(sc_uiNoConnector), uiSignalValid(0), uiBuffersExist(0),
      uiNewBuffers(0), uiFramePeriodUs(0), eSignalType(static_cast<LVideo_SignalType>(0)), iCapturable(0),
      iDetected(0), uiDetectedWidth(0), uiDetectedHeight(0), oDetectedTiming()
{
    // The same value UpdateSignalProperties puts back when there is no usable signal, so a new
    // record and one that lost its signal agree.
    oSource.uiColorSpace = 2;
}

// Turns a client's id into an index for m_aoInputs, for live and decoded inputs alike. Only the
// directory lock is involved, not the slot's own, so the input may be gone by the time the caller
// locks the slot. Callers therefore have to check poFrameInput again under poInputLock.
uint32_t PAVOServer::FindInputSlot(uint64_t id, uint32_t& slot)
{
    if (!FindInDirectory(m_poInputDirectoryLock, m_oInputDirectory, id, slot))
        return PAVO_ERR_INVALID;
    // The stored number is range-checked too, because callers index m_aoInputs with it directly.
    return slot < sc_uiInputSlots ? PAVO_OK : PAVO_ERR_INVALID;
}

// The caller holds the slot's poInputLock and has already refused decoded ids: the cast below is
// right only for a live input's record. An empty slot gives sc_uiNoConnector, the same answer as a
// live input for which no connector was found.
uint32_t PAVOServer::InputConnector(uint32_t slot) const
{
    // The EDID is the one of the connector that carries the input, which
    // need not have the input's number.
    const VideoInInfo* input = static_cast<const VideoInInfo*>(m_aoInputs[slot].poFrameInput);
    return input == nullptr ? sc_uiNoConnector : input->uiConnectorIndex;
}

// Refreshes the record in three steps: source detection, signal type, then the full timing, which
// is asked for only when a source is both detected and capturable. It takes no lock itself.
// Registration runs it on a record not yet installed in its slot, and HandleSourceChange on a
// private copy, so the device-layer calls hold up nobody. Any field added to what it writes must
// also be added to the copy-back in HandleSourceChange.
uint32_t PAVOServer::UpdateSignalProperties(VideoInInfo* input)
{
    const uint32_t id = LowId(input->ui64InputId);
    int32_t capturable = 0;
    int32_t detected = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    LStatus status = LVideoIn_DetectSource(input->poHandle, &capturable, &detected, &width, &height);
    // Logged before the status is tested, so a failing call leaves its values in the log as well.
    OsServices::SysLog("VideoIn[%u] LVideoIn_DetectSource<%d>: Capturable=%d, Detected=%d, W=%u, H=%u\n", id,
                       static_cast<int>(status), capturable, detected, width, height);
    if (status != LStatus_OK)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    input->iCapturable = capturable;
    input->iDetected = detected;
    input->uiDetectedWidth = width;
    input->uiDetectedHeight = height;

    LVideo_SignalType type = static_cast<LVideo_SignalType>(0);
    status = LVideoIn_GetSignalType(input->poHandle, &type);
    OsServices::SysLog("VideoIn[%u] LVideoIn_GetSignalType<%d>: eSignalType=%d\n", id, static_cast<int>(status),
                       static_cast<int>(type));
    if (status != LStatus_OK)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    input->eSignalType = type;

    tagLVideo_VidParam timing;
    memset(&timing, 0, sizeof(timing));
    // Cleared first, so that both a missing signal and a reported rate of 0 end with a period of
    // 0, meaning unknown. Otherwise 1000000 / rate in whole microseconds: 60 Hz gives 16666, 30 Hz
    // gives 33333.
    input->uiFramePeriodUs = 0;
    if (detected != 0 && capturable != 0)
    {
        status = LVideoIn_GetDetectedVideoParameters(input->poHandle, &timing);
        OsServices::SysLog("VideoIn[%u] LVideoIn_GetDetectedVideoParameters<%d>: Interlaced=%d HAct=%u, VAct=%u, "
                           "Fmt=%s, ColSpace=0x%x\n",
                           id, static_cast<int>(status), static_cast<int>(timing.uiFlags & 1u), timing.uiHActive,
                           timing.uiVActive, (timing.uiFlags & (1u << 4)) != 0 ? "YUV" : "RGB",
                           (timing.uiFlags >> 5) & 0xFu);
        if (status != LStatus_OK)
        {
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
            return PAVO_ERR_DEVICE_LAYER;
        }
        input->oDetectedTiming = timing;
        // Bit 0 of the flags is the interlaced mark, bit 4 tells YUV from RGB, and bits 5 to 8
        // hold the colour space. Flags of 0x31 thus mean interlaced, YUV and colour space 1.
        input->oSource.uiInterlaced = timing.uiFlags & 1u;
        input->oSource.uiVisibleWidth = timing.uiHActive;
        input->oSource.uiVisibleHeight = timing.uiVActive;
        input->oSource.uiFullWidth = timing.uiHActive;
        input->oSource.uiFullHeight = timing.uiVActive;
        input->oSource.eCaptureFormat = GetCapturePixelFormat(timing);
        input->uiSignalValid = 1;
        input->oSource.uiColorSpace = (timing.uiFlags >> 5) & 0xFu;
        // A rate of 0 leaves the period unknown rather than dividing by it.
        if (timing.uiVRateHz != 0)
            input->uiFramePeriodUs = 1000000u / timing.uiVRateHz;
    }
    else
    {
        // Without a usable source the picture description is emptied along with the valid mark, so
        // no size from an earlier signal stays in oSource.
        input->uiSignalValid = 0;
        input->oSource.uiInterlaced = 0;
        input->oSource.uiVisibleWidth = 0;
        input->oSource.uiVisibleHeight = 0;
        input->oSource.uiFullWidth = 0;
        input->oSource.uiFullHeight = 0;
        input->oSource.eCaptureFormat = static_cast<tagLPixelFormat>(0);
        input->oSource.uiColorSpace = 2;
    }
    return PAVO_OK;
}

// Registers live input n, or reports the existing registration if there is one. The steps build on
// each other: claim the thread record, open the handle, read the signal, install the completion
// list, list and install the input, make the buffers, start the capture thread. Once the record is
// claimed, a failure skips the remaining steps through status and falls into one common cleanup,
// while code keeps what EndCommand is to log.
uint32_t PAVOServer::GetVideoInputInfo(PAVO_Attrib_GetVideoInputInfo_In* in, PAVO_Attrib_GetVideoInputInfo_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(%u, %u, 0x%016llx)\n", __func__, in->uiArgument, in->uiVideoInput,
                        static_cast<unsigned long long>(in->ui64InputId));
    if (!IsValidRequest(in, PAVO_GetVideoInputInfo, out) || in->uiVideoInput >= sc_uiPerKindSlots)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    const uint32_t n = in->uiVideoInput;
    const uint64_t id = in->ui64InputId;

    // The connector carrying input n gives the flag and the record.
    uint32_t connectors = 0;
    if (LBoard_GetConnectorCount(m_poDevice, &connectors) != LStatus_OK)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_DEVICE_LAYER, sc_uiCodeIsStatus);
    tagLBoard_ConnectorInfo connector;
    memset(&connector, 0, sizeof(connector));
    // Finding no connector is not an error: the input is registered with this value and a flag of
    // 0, and only the EDID commands refuse it later.
    uint32_t connectorIndex = sc_uiNoConnector;
    uint32_t flag = 0;
    for (uint32_t i = 0; i < connectors; ++i)
    {
        tagLBoard_ConnectorInfo info;
        memset(&info, 0, sizeof(info));
        info.uiSize = sc_uiConnectorRecordSize;
        if (LBoard_GetConnectorInfo(m_poDevice, i, &info) != LStatus_OK)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_DEVICE_LAYER, sc_uiCodeIsStatus);
        // The video input number counts only when bit 0 of the link flags is set, and the first
        // match wins. The connector's index is kept separately because it can differ from n:
        // connector 3 may carry input 1.
        if ((info.ucLinkFlags & 1u) != 0 && info.uiVideoInIndex == n)
        {
            connector = info;
            connectorIndex = i;
            // Both ends of the range are included: kinds 32 and 44 give 1, kinds 31 and 45 give 0.
            flag = info.uiKind >= sc_uiFlaggedTypeFirst && info.uiKind <= sc_uiFlaggedTypeLast ? 1 : 0;
            break;
        }
    }

    ThreadRecord& thread = m_aoVideoInThreads[n];
    // A nonzero id marks the input as registered. A repeated request succeeds and is answered with
    // the id already in use, not the one it brought, and nothing is created a second time.
    if (thread.uiId != 0)
    {
        if (out != nullptr)
        {
            out->ui64InputId = thread.uiId;
            out->uiConnectorTypeFlag = flag;
        }
        return EndCommand(false, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
    }
    // An id that is no live-input id, or one another input already holds,
    // would leave an input no command finds: refused before anything is made.
    {
        AutoMutex directory(*this, m_poInputDirectoryLock);
        directory.Lock();
        if ((id & PAVO_INPUT_ID_BIT) == 0 || (id & PAVO_DECODED_INPUT_BIT) != 0 ||
            m_oInputDirectory.Find(id) != nullptr)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    }

    // The check above refused every id without PAVO_INPUT_ID_BIT, so this one cannot be 0 and
    // cannot be mistaken for an unregistered input. The cleanup sets it back to 0.
    thread.uiId = id;
    InputStreamInfo& slot = m_aoInputs[n];
    VideoInInfo* input = new (std::nothrow) VideoInInfo();
    VlnSimpleList* completion = nullptr;
    // These two marks tell the cleanup how far the registration got, so it takes back only what
    // this call put into the directory and the slot.
    bool listed = false;
    bool installed = false;
    uint32_t status = PAVO_OK;
    uint32_t code = sc_uiCodeIsStatus;
    if (input == nullptr)
    {
        status = PAVO_ERR_NO_OBJECT_MEMORY;
    }
    else
    {
        input->ui64InputId = id;
        input->oConnector = connector;
        input->uiConnectorIndex = connectorIndex;
        // Read-write access, on a handle of its own: the detection thread watches through separate
        // read-only handles.
        if (LVideoIn_GetHandle(m_poDevice, n, LAccessMode_READWRITE, &input->poHandle) != LStatus_OK)
        {
            input->poHandle = nullptr;
            status = PAVO_ERR_DEVICE_LAYER;
        }
    }
    if (status == PAVO_OK)
    {
        status = UpdateSignalProperties(input);
        // From here a failure is logged with code 1. The allocation and thread failures further
        // down set the code back to sc_uiCodeIsStatus.
        code = 1;
    }
    if (status == PAVO_OK)
    {
        completion = new (std::nothrow) VlnSimpleList();
        if (completion == nullptr)
        {
            status = PAVO_ERR_NO_OBJECT_MEMORY;
            code = sc_uiCodeIsStatus;
        }
        else
        {
            AutoMutex lock(*this, slot.poCompletionLock);
            lock.Lock();
            // An unregistered input should have no list left in its slot. If one is found it is
            // logged, emptied and deleted before the new one takes its place, all under the
            // completion lock.
            if (slot.poCompletionList != nullptr)
            {
                PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
                slot.poCompletionList->DeleteAll();
                delete slot.poCompletionList;
            }
            slot.poCompletionList = completion;
        }
    }
    if (status == PAVO_OK)
    {
        {
            AutoMutex directory(*this, m_poInputDirectoryLock);
            directory.Lock();
            listed = m_oInputDirectory.Insert(id, n);
        }
        AutoMutex lock(*this, slot.poInputLock);
        lock.Lock();
        // As with the completion list, a leftover input is logged and replaced under the slot's
        // lock. From the assignment on, the slot refers to this record, so the cleanup must detach
        // it before deleting it.
        if (slot.poFrameInput != nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
            delete slot.poFrameInput;
        }
        slot.poFrameInput = input;
        installed = true;
    }
    if (status == PAVO_OK)
    {
        const uint32_t result = UpdateLVideoInBuffers(slot);
        if (result != PAVO_OK)
        {
            const int32_t value = static_cast<int32_t>(result);
            // The result may be a negated error code, and the client gets its magnitude:
            // 0xFFFFFFFB reads as -5 and becomes 5, while a plain 5 stays 5.
            status = static_cast<uint32_t>(value < 0 ? -value : value);
            code = 1;
        }
    }
    // The capture thread starts last, when the record, completion list and buffers are in place.
    // As nothing after it can fail, the cleanup below never has a running capture thread to deal
    // with.
    if (status == PAVO_OK && !StartThread(&PAVOServer::VideoInCapture, n, thread.poThread))
    {
        thread.poThread = nullptr;
        status = PAVO_ERR_NO_THREAD;
        code = sc_uiCodeIsStatus;
    }
    if (status != PAVO_OK)
    {
        // Everything this registration made goes: the input stays unregistered.
        if (listed)
        {
            // The entry leaves the directory first, so that no new command finds the id while the
            // rest is taken apart.
            AutoMutex directory(*this, m_poInputDirectoryLock);
            directory.Lock();
            m_oInputDirectory.Remove(m_oInputDirectory.Find(id));
        }
        if (installed)
        {
            AutoMutex lock(*this, slot.poInputLock);
            lock.Lock();
            // Detached under the lock before the record is deleted further down; commands that
            // reach the slot from now on see null and refuse.
            slot.poFrameInput = nullptr;
        }
        if (completion != nullptr)
        {
            AutoMutex lock(*this, slot.poCompletionLock);
            lock.Lock();
            if (slot.poCompletionList == completion)
                slot.poCompletionList = nullptr;
            completion->DeleteAll();
            delete completion;
        }
        if (input != nullptr)
        {
            // The buffers belong to the handle and go before it is released. Both tests also cover
            // a registration that failed before either existed.
            if (input->uiBuffersExist != 0)
                LVideoIn_DestroyBuffers(input->poHandle);
            if (input->poHandle != nullptr)
                LVideoIn_ReleaseHandle(input->poHandle);
        }
        m_oTargetBufferChecker.ClearInputTargets(n);
        delete input;
        thread.uiId = 0;
        return EndCommand(false, __func__, __LINE__, status, code);
    }
    if (out != nullptr)
    {
        out->ui64InputId = id;
        out->uiConnectorTypeFlag = flag;
    }
    return EndCommand(false, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
}

// Answers from the results stored by the last refresh and asks the device layer nothing for a live
// input. The slot stays locked throughout, so HandleSourceChange cannot write its new results back
// halfway through the reply.
uint32_t PAVOServer::GetVideoDetectionResults(PAVO_Attrib_GetVideoDetectionResults_In* in,
                                              PAVO_Attrib_GetVideoDetectionResults_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__, static_cast<unsigned long long>(in->ui64InputId));
    if (!IsValidRequest(in, PAVO_GetVideoDetectionResults, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    uint32_t n = 0;
    if (FindInputSlot(in->ui64InputId, n) != PAVO_OK)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    InputStreamInfo& slot = m_aoInputs[n];
    AutoMutex lock(*this, slot.poInputLock);
    lock.Lock();
    // The input may have gone between the directory lookup and the lock.
    if (slot.poFrameInput == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    // A decoded stream reports the picture format its decoder described.
    if ((in->ui64InputId & PAVO_DECODED_INPUT_BIT) != 0)
        return EndCommand(false, __func__, __LINE__, DecodedDetectionResults(slot, lock, out), sc_uiCodeIsStatus);
    const VideoInInfo& input = *static_cast<const VideoInInfo*>(slot.poFrameInput);
    if (out != nullptr)
    {
        out->uiSignalPresent = input.uiSignalValid == 1 ? 1 : 0;
        // Signal type 16 is reported as 1, type 48 as 2 and every other type as 0.
        out->uiSignalKind = input.eSignalType == sc_uiSignalTypeHdmi ? 1 : input.eSignalType == sc_uiSignalType48 ? 2 : 0;
        if (input.iCapturable != 0)
        {
            const tagLVideo_VidParam& timing = input.oDetectedTiming;
            // The order of these words is the layout the client reads from auiTiming. Eleven words
            // of four bytes make 44 bytes, which the array in the reply must be able to hold.
            const uint32_t words[11] = {timing.uiHActive,     timing.uiVActive,     timing.uiVRateHz,
                                        timing.uiHRateKHz,    timing.uiPixelClockKHz, timing.uiHFrontPorch,
                                        timing.uiHSync,       timing.uiHBackPorch,  timing.uiVFrontPorch,
                                        timing.uiVSync,       timing.uiVBackPorch};
            memcpy(out->auiTiming, words, sizeof(words));
            // Scan is 0 without bit 0, 1 with bit 0 alone and 2 with bits 0 and 1. Bits 2 and 3
            // are then added unchanged: flags of 7 give 2 | 4 = 6, while flags of 2 give 0.
            uint32_t scan = 0;
            if ((timing.uiFlags & 1u) != 0)
                scan = (timing.uiFlags & 2u) != 0 ? 2 : 1;
            out->uiTimingFlags = scan | (timing.uiFlags & 0xCu);
            out->uiColourModel = (timing.uiFlags & (1u << 4)) != 0 ? 2 : 1;
            out->uiInterlaced = timing.uiFlags & 1u;
            out->ePixelFormat = TranslatePixelFormat_AurivoxToPAVO(GetCapturePixelFormat(timing), 1);
        }
    }
    return EndCommand(false, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
}

uint32_t PAVOServer::OverrideVideoTimings(PAVO_Attrib_Base_In*, PAVO_Attrib_OverrideVideoTimings_Out*)
{
    return PAVO_ERR_DEVICE_LAYER;
}

uint32_t PAVOServer::OverrideVideoTimingsCommand(PAVO_Attrib_Base_In* record, uint32_t,
                                                 PAVO_Attrib_Base_Out* reply)
{
    // Refused whatever the record, even one of the wrong length.
    return OverrideVideoTimings(record, reinterpret_cast<PAVO_Attrib_OverrideVideoTimings_Out*>(reply));
}

// Reads the override if one of suitable size is set, otherwise the connector's EDID. Decoded ids
// are refused before the lookup because InputConnector treats the slot's record as a live input's.
uint32_t PAVOServer::GetInputEdid(PAVO_Attrib_GetInputEdid_In* in, PAVO_Attrib_GetInputEdid_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__, static_cast<unsigned long long>(in->ui64InputId));
    if (!IsValidRequest(in, PAVO_GetInputEdid, out) || (in->ui64InputId & PAVO_DECODED_INPUT_BIT) != 0)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    uint32_t n = 0;
    if (FindInputSlot(in->ui64InputId, n) != PAVO_OK)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    AutoMutex lock(*this, m_aoInputs[n].poInputLock);
    lock.Lock();
    // Without a reply record the command only confirms that the id is known; no EDID is read.
    if (out == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
    const uint32_t connector = InputConnector(n);
    if (connector == sc_uiNoConnector)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    uint32_t size = 0;
    LStatus status = LStatus_FAIL;
    // A 256-byte override is read through the connector's EDID.
    if (LBoard_GetEdidOverrideSize(m_poDevice, connector, &size) == LStatus_OK && size >= 1 && size <= 255)
    {
        status = LBoard_GetEdidOverride(m_poDevice, connector, size, out->aucEdid);
    }
    else
    {
        // The override query may have left a size here, such as 256, that does not belong to the
        // EDID read next.
        size = 0;
        if (LBoard_GetEdidSize(m_poDevice, connector, &size) != LStatus_OK)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_DEVICE_LAYER, sc_uiCodeIsStatus);
        // Checked before the read, since the next call is told to deliver this many bytes into the
        // reply's fixed area.
        if (size > PAVO_EDID_AREA)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_OVERGROWN, sc_uiCodeIsStatus);
        status = LBoard_GetEdid(m_poDevice, connector, size, out->aucEdid);
    }
    if (status != LStatus_OK)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_DEVICE_LAYER, sc_uiCodeIsStatus);
    // Set only once the bytes have been read, so a failed read leaves the reply's size untouched.
    out->uiEdidSize = size;
    return EndCommand(false, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
}

uint32_t PAVOServer::SetInputEdid(PAVO_Attrib_SetInputEdid_In* in, PAVO_Attrib_SetInputEdid_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__, static_cast<unsigned long long>(in->ui64InputId));
    // A removal ignores the bytes and their size.
    if (!IsValidRequest(in, PAVO_SetInputEdid, out) || (in->ui64InputId & PAVO_DECODED_INPUT_BIT) != 0 ||
        (in->uiDelete == 0 && in->uiEdidSize > PAVO_EDID_AREA))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    uint32_t n = 0;
    if (FindInputSlot(in->ui64InputId, n) != PAVO_OK)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    AutoMutex lock(*this, m_aoInputs[n].poInputLock);
    lock.Lock();
    const uint32_t connector = InputConnector(n);
    if (connector == sc_uiNoConnector)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    // The size was limited to PAVO_EDID_AREA above for a set, so the call stays within the
    // request's own bytes; a delete passes neither bytes nor size.
    const LStatus status = in->uiDelete != 0
                               ? LBoard_DeleteEdidOverride(m_poDevice, connector)
                               : LBoard_SetEdidOverride(m_poDevice, connector, in->uiEdidSize, in->aucEdid);
    return EndCommand(false, __func__, __LINE__, status == LStatus_OK ? PAVO_OK : PAVO_ERR_DEVICE_LAYER,
                      sc_uiCodeIsStatus);
}

// Refreshes input n after its source changed and returns whether the change is dealt with. False
// means capture stayed busy for 100 sleeps of 10 ms, about one second, and the caller has to try
// again. An input that is not registered counts as dealt with, and no client is told.
bool PAVOServer::HandleSourceChange(uint32_t n)
{
    InputStreamInfo& slot = m_aoInputs[n];
    // The record's fields are shared with the target commands and the
    // capture start: read and written under both of the source's locks.
    InputLocks lock(*this, slot);
    lock.Lock();
    VideoInInfo* input = static_cast<VideoInInfo*>(slot.poFrameInput);
    for (uint32_t waits = 0; input != nullptr && IsCaptureBusy(input->uiCaptureState.load());)
    {
        // The locks are released for the sleep so that capture can leave its busy state. The input
        // may be removed meanwhile, so the pointer is read again after locking; a null ends the
        // loop.
        lock.Unlock();
        m_oOs.SleepMilliSeconds(sc_uiBusyStepMs);
        lock.Lock();
        input = static_cast<VideoInInfo*>(slot.poFrameInput);
        // The change is kept for the next round rather than dropped.
        if (++waits >= sc_uiBusySteps && input != nullptr && IsCaptureBusy(input->uiCaptureState.load()))
            return false;
    }
    if (input != nullptr)
    {
        // The device-layer calls run on a copy, so capture never waits on them.
        input->uiNewBuffers = 0;
        VideoInInfo copy(*input);
        lock.Unlock();
        UpdateSignalProperties(&copy);
        lock.Lock();
        // Read again because the slot was unlocked during the device-layer calls and may have been
        // emptied.
        input = static_cast<VideoInInfo*>(slot.poFrameInput);
        if (input != nullptr)
        {
            // Only the fields UpdateSignalProperties writes are copied back. Assigning the whole
            // record would undo changes made to its other fields, such as the capture state, while
            // the locks were open.
            input->eSignalType = copy.eSignalType;
            input->iCapturable = copy.iCapturable;
            input->iDetected = copy.iDetected;
            input->uiDetectedWidth = copy.uiDetectedWidth;
            input->uiDetectedHeight = copy.uiDetectedHeight;
            input->oDetectedTiming = copy.oDetectedTiming;
            input->uiFramePeriodUs = copy.uiFramePeriodUs;
            input->oSource = copy.oSource;
            input->uiSignalValid = copy.uiSignalValid;
        }
    }
    lock.Unlock();
    // Called with both locks released, as GetVideoInputInfo also does, and before the
    // notification, so a client that reacts by asking for the detection results finds the
    // refreshed ones.
    UpdateLVideoInBuffers(slot);
    const uint64_t id = m_aoVideoInThreads[n].uiId;
    if ((m_uiActiveNotifications.load() & PAVO_NOTIFY_VIDEO_DETECTION) != 0 && id != 0)
        SendNotificationRecord(m_poMainDeviceThread, PAVO_NOTIFY_VIDEO_DETECTION, id, 0, 0, 0);
    return true;
}

// The index into handles and pending is also the input number given to HandleSourceChange, so gaps
// must stay as null entries. One busy input can hold the round up for about a second.
void PAVOServer::WatchDetectionRound(LHandleVideoIn** handles, uint32_t count, bool* pending)
{
    uint32_t watched = 0;
    for (uint32_t n = 0; n < count && !IsStopping(); ++n)
    {
        if (handles[n] == nullptr)
            continue;
        ++watched;
        // A pending input skips the wait: its event was already received in an earlier round, and
        // no second one need follow. A timeout or another event moves on to the next input.
        if (!pending[n])
        {
            uint32_t event = 0;
            if (LVideoIn_WaitForEvent(handles[n], sc_uiEventWaitMs, &event) != LStatus_OK ||
                event != LVideoIn_Event_SOURCE_CHANGED)
                continue;
        }
        pending[n] = !HandleSourceChange(n);
    }
    // With the gate open and nothing to wait on, the round would spin.
    if (watched == 0)
        m_oOs.SleepMilliSeconds(sc_uiEmptyRoundMs);
}

// Fills the array before the detection thread starts. The count is cut to the array's size, and an
// input whose handle cannot be opened keeps a null entry, which WatchDetectionRound passes over.
void PAVOServer::TakeDetectionHandles()
{
    uint32_t count = 0;
    if (LVideoIn_GetCount(m_poDevice, &count) != LStatus_OK)
        PAVO_LOG_ASSERT(PAVO_ERR_DEVICE_LAYER);
    if (count > sc_uiPerKindSlots)
        count = sc_uiPerKindSlots;
    for (uint32_t n = 0; n < count; ++n)
    {
        if (LVideoIn_GetHandle(m_poDevice, n, LAccessMode_READONLY, &m_apoDetectionHandles[n]) != LStatus_OK)
        {
            m_apoDetectionHandles[n] = nullptr;
            PAVO_LOG_ASSERT(PAVO_ERR_DEVICE_LAYER);
        }
    }
    m_uiDetectionHandles = count;
}

// Must run after the detection thread has been joined, because that thread uses the handles
// without a lock. Cleared entries and a count of 0 make a second call do nothing.
void PAVOServer::ReleaseDetectionHandles()
{
    for (uint32_t n = 0; n < m_uiDetectionHandles; ++n)
    {
        if (m_apoDetectionHandles[n] != nullptr)
            LVideoIn_ReleaseHandle(m_apoDetectionHandles[n]);
        m_apoDetectionHandles[n] = nullptr;
    }
    m_uiDetectionHandles = 0;
}

unsigned PAVOServer::MonitorDetectionEvents(void* argument)
{
    char name[] = "aMonitorEvents";
    OsServices::CpuThread_SetName(name);
    if (argument != nullptr)
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
    // The handles were taken before this thread started and go after its
    // join: a change posted before it first runs waits on them.
    bool pending[sc_uiPerKindSlots] = {};
    while (!IsStopping())
    {
        // The gate: cancelled while detection notifications are on.
        m_oOs.Event_Wait(m_poDetectionEvent, 0xFFFFFFFFu);
        // Tested again because the wait has no time limit and the stop may have come during it.
        if (IsStopping())
            break;
        WatchDetectionRound(m_apoDetectionHandles, m_uiDetectionHandles, pending);
    }
    return 0;
}
