// Client notifications: the switch of the kinds the client wants, and one
// sender per kind. Every notification is a 72-byte record of type 58 sent
// with tag 0 through SendNotification, so it never shares the channel with
// another message's chunks.
#include <cstring>

#include "OsMemIntf.h"
#include "PAVOServer.h"

namespace
{
// Time limit handed to the device layer for each chunk sent.
const uint32_t sc_uiNotificationTimeoutMs = 10000;
const uint32_t sc_uiRecordSize = sizeof(PAVO_Attrib_Notification_Out);
} // namespace

// Stores the new set of wanted kinds and switches the detection event when the video detection bit
// changes. A repeated call with the same bit leaves the event alone. The new set stays in force
// even if the event call fails.
uint32_t PAVOServer::ActivateNotifications(uint32_t mask)
{
    // The exchange returns the old set in the same step, so of two concurrent calls each compares
    // with the set it really replaced.
    const uint32_t old = m_uiActiveNotifications.exchange(mask);
    const bool wasOn = (old & PAVO_NOTIFY_VIDEO_DETECTION) != 0;
    const bool isOn = (mask & PAVO_NOTIFY_VIDEO_DETECTION) != 0;
    if (isOn && !wasOn)
    {
        // The detection thread stops blocking on its event.
        if (!m_oOs.Event_Cancel(m_poDetectionEvent))
        {
            PAVO_LOG_ASSERT(PAVO_ERR_DETECTION_EVENT);
            return PAVO_ERR_DETECTION_EVENT;
        }
    }
    else if (!isOn && wasOn && m_poDetectionEvent != nullptr)
    {
        // The way back from the cancel above: the event is made usable again and then reset, so
        // that no earlier signal is left on it. The reset runs only if the activation worked.
        if (!m_oOs.Event_Activate(m_poDetectionEvent) || !m_oOs.Event_Reset(m_poDetectionEvent))
        {
            PAVO_LOG_ASSERT(PAVO_ERR_DETECTION_EVENT);
            return PAVO_ERR_DETECTION_EVENT;
        }
    }
    return PAVO_OK;
}

// Builds the one record layout shared by all kinds and sends it; what the four values mean depends
// on the kind. The call returns after the send, with the status of SendNotification.
uint32_t PAVOServer::SendNotificationRecord(LDEVICETHREAD_OBJECT* queue, uint32_t kind, uint64_t value1,
                                            uint64_t value2, uint32_t value3, uint32_t value4)
{
    // The head area in front of the record is part of the block because SendNotification writes
    // the message head there.
    void* block = OsMemIntf::Alloc(PAVO_HEAD_AREA + sc_uiRecordSize);
    if (block == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_MESSAGE_MEMORY);
        return PAVO_ERR_NO_MESSAGE_MEMORY;
    }
    memset(block, 0, PAVO_HEAD_AREA + sc_uiRecordSize);
    tagLClientServer_Notification* message = static_cast<tagLClientServer_Notification*>(block);
    PAVO_Attrib_Notification_Out* record = reinterpret_cast<PAVO_Attrib_Notification_Out*>(message->aucPayload);
    record->oBase.eType = PAVO_Notification;
    record->eKind = kind;
    record->ui64Value1 = value1;
    record->ui64Value2 = value2;
    record->uiValue3 = value3;
    record->uiValue4 = value4;
    // The size is that of the record alone, without the head area.
    const uint32_t status = SendNotification(message, queue, sc_uiNotificationTimeoutMs, sc_uiRecordSize, 0);
    // Freed whether or not the send worked, so nothing may keep a pointer to the message.
    OsMemIntf::Free(block);
    return status;
}

// A kind that the client has not asked for counts as success, so callers need not check the active
// set first.
uint32_t PAVOServer::FrameTransferredNotification(LDEVICETHREAD_OBJECT* queue, unsigned long frameBufferId,
                                                  unsigned long value)
{
    if ((m_uiActiveNotifications.load() & PAVO_NOTIFY_FRAME_TRANSFERRED) == 0)
        return PAVO_OK;
    return SendNotificationRecord(queue, PAVO_NOTIFY_FRAME_TRANSFERRED, frameBufferId, value, 1, 0);
}

// Reports count lost frames with their cause. CapturePass passes 0 as the target because frames
// skipped by the capture belong to the input and not to one target.
uint32_t PAVOServer::FrameDropNotification(LDEVICETHREAD_OBJECT* queue, unsigned long inputId,
                                           unsigned long targetId, unsigned int count, PAVO_CauseOfDrop cause)
{
    if ((m_uiActiveNotifications.load() & PAVO_NOTIFY_FRAME_DROPPED) == 0)
        return PAVO_OK;
    return SendNotificationRecord(queue, PAVO_NOTIFY_FRAME_DROPPED, inputId, targetId, count, cause);
}

uint32_t PAVOServer::ByteStreamEventNotification(LDEVICETHREAD_OBJECT* queue, uint32_t kind,
                                                 unsigned long byteStreamId, PAVO_ByteStreamEventStatus status)
{
    // A kind from another group is a caller's mistake and is reported even while that kind is
    // switched off, which is why this test precedes the one of the active set.
    if ((kind & PAVO_NOTIFY_BYTE_STREAM_MASK) == 0)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    if ((m_uiActiveNotifications.load() & kind) == 0)
        return PAVO_OK;
    return SendNotificationRecord(queue, kind, byteStreamId, status, 0, 0);
}

// Follows the same two steps as the byte stream events: refuse a kind outside the group, then stay
// silent unless the client wants it.
uint32_t PAVOServer::NetAdapterEventNotification(LDEVICETHREAD_OBJECT* queue, uint32_t kind, unsigned long value)
{
    if ((kind & PAVO_NOTIFY_NET_ADAPTER_MASK) == 0)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    if ((m_uiActiveNotifications.load() & kind) == 0)
        return PAVO_OK;
    return SendNotificationRecord(queue, kind, value, 0, 0, 0);
}

uint32_t PAVOServer::TransferRateEventNotification(LDEVICETHREAD_OBJECT* queue, unsigned long id, unsigned int rate)
{
    // A rate of zero is refused with an error and nothing is sent.
    if (rate == 0)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    // Sent whatever the active set.
    return SendNotificationRecord(queue, PAVO_NOTIFY_TRANSFER_RATE, id, rate, 0, 0);
}
