// The stand-in controls between a remote client and a server process: the
// client's send, and their run in the server process on the channel's
// device (the queues are found by their tag).
#include "StandInControl.h"

#include <cstring>

#include "StandInQueues.h"

namespace
{
constexpr uint32_t kRefused = 0xFFFFFFFFu;
} // namespace

bool AurivoxStandIn_RemoteControl(AurivoxStandIn_RemoteClient* client, const AurivoxStandIn_Control& control)
{
    return AurivoxStandIn_RemoteSubmit(client, AURIVOX_STANDIN_CONTROL_CLIENT, control.uiOp, &control,
                                       sizeof(control));
}

void StandIn::RunControl(LDEVICE_OBJECT* device, const std::vector<uint8_t>& record,
                         const std::function<void(uint32_t, uint32_t)>& answer, const std::atomic<bool>& ending)
{
    AurivoxStandIn_Control c{};
    if (record.size() != sizeof(c))
    {
        answer(0, kRefused);
        return;
    }
    std::memcpy(&c, record.data(), sizeof(c));
    switch (c.uiOp)
    {
    case AurivoxStandIn_Control_HoldProducer:
        AurivoxStandIn_HoldProducer(device, c.uiInput, c.uiValue != 0);
        answer(c.uiOp, 0);
        return;
    case AurivoxStandIn_Control_ProduceFrames:
        answer(c.uiOp, AurivoxStandIn_ProduceFrames(device, c.uiInput, c.uiValue));
        return;
    case AurivoxStandIn_Control_PauseQueues:
        if (c.uiValue != 0)
        {
            answer(c.uiOp, StandIn::PauseQueuesTagged(c.acTag, true));
            return;
        }
        // The answer goes first: whatever the server sent while the queues
        // were paused reaches the client before it.
        answer(c.uiOp, StandIn::QueuesTagged(c.acTag));
        StandIn::PauseQueuesTagged(c.acTag, false);
        return;
    case AurivoxStandIn_Control_AwaitQueuedWork:
        answer(c.uiOp, StandIn::AwaitQueuedWork(c.acTag, c.uiValue, ending));
        return;
    default:
        answer(c.uiOp, kRefused);
        return;
    }
}
