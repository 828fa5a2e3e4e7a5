// The hand-off of a capture channel (video or audio input): for a filled
// field or buffer, the channel's capture handler makes the filled buffer the
// application's and returns the buffer the engine is to fill next. The
// hand-off stays open until the engine answers that it wrote the returned
// buffer into its slot or bank (accepted) or could not (refused: the slot
// goes on filling the buffer it just filled, so the hand-off is undone).
// While it is open neither of its two buffers is lent and the readers are not
// woken: a lent buffer is never one the hardware may write again. An engine
// that does not answer leaves it open until the next fill or the stop, which
// close it as accepted.
//
//   m_oHandOff.Open(filled, next);           // handler, under the spin lock
//   ... the engine writes next into the slot, then answers ...
//   if (m_oHandOff.IsAnswerFor(buffer))      // accepted or refused
//   m_oHandOff.Close();
//
// Not thread-safe: the channel's buffer spin lock guards it, with the records.
#pragma once

#include <cstdint>

#include "CMArray.h"

class XBuffer;

template <class Record> class XCaptureHandOff
{
public:
    // The next buffer's record is kept as it was, for a refusal to put it back.
    void Open(Record* filled, Record* next, const Record& nextBefore)
    {
        m_poFilled = filled;
        m_poNext = next;
        m_oNextBefore = nextBefore;
    }
    void Close()
    {
        m_poFilled = nullptr;
        m_poNext = nullptr;
    }
    bool IsOpen() const { return m_poFilled != nullptr; }
    bool Holds(const Record* record) const
    {
        return record != nullptr && (record == m_poFilled || record == m_poNext);
    }
    // The engine's answer names the buffer this open hand-off returned.
    bool IsAnswerFor(const XBuffer* returned) const
    {
        return m_poNext != nullptr && returned != nullptr && m_poNext->m_poBuffer == returned;
    }
    Record* GetFilled() const { return m_poFilled; }
    Record* GetNext() const { return m_poNext; }
    const Record& GetNextBefore() const { return m_oNextBefore; }

private:
    Record* m_poFilled = nullptr;
    Record* m_poNext = nullptr;
    Record m_oNextBefore = {};
};

// Puts a free record before every other free one (`isFree` tells them): it
// takes the oldest free counter, each free record after it the counter of the
// next one, and the newest a new counter (`sequence` raised by `step`), so
// that every free counter stays the fill its buffer is written in when the
// buffers are handed out in turn. Without another free record it takes a new
// counter, as any record made free. Under the channel's spin lock.
template <class Record, class IsFree>
void XCapturePutFirstInLine(const CMArray<Record*>& records, Record& record, uint64_t Record::*counter,
                            IsFree isFree, uint64_t& sequence, uint64_t step)
{
    Record* last = &record;
    bool first = true;
    uint64_t taken = 0; // the old counter of the record found last
    for (;;)
    {
        Record* next = nullptr;
        for (int i = 0; i < records.GetCount(); ++i)
        {
            Record* other = records[i];
            if (other == &record || !isFree(*other) || (!first && other->*counter <= taken))
                continue;
            if (next == nullptr || other->*counter < next->*counter)
                next = other;
        }
        if (next == nullptr)
            break;
        taken = next->*counter;
        first = false;
        last->*counter = taken;
        last = next;
    }
    sequence += step;
    last->*counter = sequence;
}
