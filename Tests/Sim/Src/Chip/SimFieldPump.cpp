/*
 * Drives a capture handler one field at a time, as an interrupt would, and records what happened.
 * Each field advances the scripted decoder, calls the handler and gives the buffer it returns back
 * to the decoder's queue, unless a pending refusal sends it to the refused callback instead.
 */
#include "SimFieldPump.h"

#include <algorithm>

#include "SimScriptedDecoder.h"

SimFieldPump::SimFieldPump(SimScriptedDecoder& decoder, PFNCapture handler, void* channel, PFNRefused refused,
                           PFNAccepted accepted)
    : m_roDecoder(decoder), m_pfnHandler(handler), m_pvChannel(channel), m_pfnRefused(refused),
      m_pfnAccepted(accepted)
{
}

// The lock is held across the handler and both callbacks, so none of them may call back into this
// pump on the same thread.
const XBuffer* SimFieldPump::Field()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    SField field = {};
    m_roDecoder.AdvanceField(field.m_uiCounter, field.m_uiTimeStamp, field.m_iParity);
    // The queue is read before the handler runs, because Replace changes it and the front buffer
    // is the one this field filled.
    const std::vector<const XBuffer*> queue = m_roDecoder.GetQueue();
    field.m_poFilled = queue.empty() ? nullptr : queue.front();
    field.m_poReturned = m_pfnHandler(m_pvChannel, field.m_uiCounter, field.m_uiTimeStamp, field.m_iParity);
    if (field.m_poReturned != nullptr)
    {
        // Only fields that return a buffer use up a refusal: after RefuseNext(2), a field
        // returning null leaves the count at 2.
        if (m_uiRefuse != 0)
        {
            --m_uiRefuse;
            field.m_bRefused = true;
            if (m_pfnRefused != nullptr)
                m_pfnRefused(m_pvChannel, field.m_poReturned);
            // The slot keeps its buffer and fills it again in its turn.
            if (field.m_poFilled != nullptr)
                m_roDecoder.Replace(field.m_poFilled);
        }
        else
        {
            m_roDecoder.Replace(field.m_poReturned);
            if (m_pfnAccepted != nullptr)
                m_pfnAccepted(m_pvChannel, field.m_poReturned);
        }
    }
    m_aoFields.push_back(field);
    return field.m_poReturned;
}

void SimFieldPump::Fields(unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        Field();
}

void SimFieldPump::RefuseNext(unsigned int count)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Replaces what is left of an earlier count; it does not add to it.
    m_uiRefuse = count;
}

bool SimFieldPump::IsBeingWritten(const XBuffer* buffer) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const std::vector<const XBuffer*> queue = m_roDecoder.GetQueue();
    return std::find(queue.begin(), queue.end(), buffer) != queue.end();
}

std::vector<SimFieldPump::SField> SimFieldPump::GetFields() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoFields;
}
