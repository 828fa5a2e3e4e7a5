// H.264 decoder stand-in: scripted decode answers, a script of pictures
// drawn from a fixed pool of buffers per decoder, stream information records
// and scripted failures of the give-back and tear-down calls. One mutex
// guards every decoder; its condition wakes picture waits and hand-offs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "AurivoxStandIn.h"
#include "StandInBuffers.h"
#include "StandInHandles.h"

namespace
{
// Passed to AddHandle, RemoveHandle and CheckHandle alike, so that a handle is added, looked up
// and removed under one and the same kind.
const char* const kDecoderKind = "H.264 decoder";
// Bounds the pictures one decoder can have lent at once: with 16 out, a scripted picture that
// needs a buffer gets -3 until one is given back.
const uint32_t sc_uiPoolSize = 16;
// Serves twice: as a failure count that TakeFailure does not count down, and as the starting wait
// cap, where std::min then leaves the caller's timeout as it is.
const uint32_t sc_uiAlways = 0xFFFFFFFFu;
} // namespace

// Tests fill the scripts and failure counts, and the LH264D_ calls use them up and log what they
// were given. Once the decoder is in g_oDecoders its fields are used under g_oDecoderLock, except
// in the last steps of LH264D_Destroy.
struct LH264D_OBJECT
{
    tagLH264D_Param oParam{};
    std::deque<AurivoxStandIn_DecodeAnswer> oAnswers;
    std::vector<AurivoxStandIn_DecodeCall> oCalls;
    std::deque<AurivoxStandIn_PictureScript> oPictures;
    std::deque<uint64_t> oTimes; // times of decoded requests not yet shown
    AurivoxStandIn_StreamFormat oFormat;
    AurivoxStandIn_StreamTiming oTiming;
    // Pool buffers: distinct addresses the server only passes around, or,
    // once the test asks, video buffers of the stream format.
    uint8_t aucPool[sc_uiPoolSize];
    // Set when LH264D_GetNextPicture hands a slot out and cleared by LH264D_ReleasePicture; the
    // lowest free slot is lent first.
    bool abLent[sc_uiPoolSize] = {};
    LDEVICE_OBJECT* poDevice = nullptr;
    bool bIntoBuffers = false;
    // Made when a slot is first lent with bIntoBuffers set, then reused for later pictures in that
    // slot; LH264D_Destroy drops the references.
    LBUFFER_OBJECT* apoBuffers[sc_uiPoolSize] = {};
    // Raised before each fill, so the first picture decoded into a buffer carries the pattern of
    // frame 1.
    uint32_t uiPicturesMade = 0;
    // Stays 0 until a decode succeeds, and becomes 0 again after a decode with no input queue.
    uint64_t ui64LastTag = 0;
    uint32_t uiFailRelease = 0;
    uint32_t uiFailEndStream = 0;
    uint32_t uiFailDestroy = 0;
    bool bEnded = false;
    uint32_t uiPictureWaiters = 0; // threads inside LH264D_GetNextPicture's wait
    // Counted by Live for calls on a live decoder, also when the call then fails for another
    // argument or by script.
    std::map<std::string, uint32_t> oCallCounts;
};

namespace
{
std::mutex g_oDecoderLock;
// Shared by all decoders and by several kinds of wait, so it is signalled with notify_all and each
// waiter checks its own condition again.
std::condition_variable g_oDecoderChanged;
std::vector<LH264D_OBJECT*> g_oDecoders;
uint32_t g_uiPictureWaitCapMs = sc_uiAlways;

// Takes one scripted failure; true when the call fails.
bool TakeFailure(uint32_t& count)
{
    // A count of 2 fails two calls and then lets the third through; sc_uiAlways keeps failing
    // until a test sets another count.
    if (count == 0)
        return false;
    if (count != sc_uiAlways)
        --count;
    return true;
}

// Gate of the LH264D_ calls on an existing decoder; the caller holds g_oDecoderLock, since the
// call count changes here. The test's own queries use CheckHandle directly and so leave the counts
// alone.
LH264D_OBJECT* Live(LH264D_OBJECT* decoder, const char* call)
{
    if (!StandIn::CheckHandle(decoder, kDecoderKind, call))
        return nullptr;
    ++decoder->oCallCounts[call];
    return decoder;
}

// Compares addresses without reading the decoder, so a wait may still ask about one that was freed
// while it slept. The caller holds g_oDecoderLock.
bool IsAlive(const LH264D_OBJECT* decoder)
{
    for (const LH264D_OBJECT* live : g_oDecoders)
    {
        if (live == decoder)
            return true;
    }
    return false;
}

// The address a picture of pool slot `slot` carries.
uint64_t PoolBuffer(LH264D_OBJECT& decoder, uint32_t slot)
{
    // A slot gets its buffer only while it is not lent, so the address a lent picture carries
    // cannot change before LH264D_ReleasePicture looks for it.
    if (decoder.apoBuffers[slot] != nullptr)
        return reinterpret_cast<uint64_t>(decoder.apoBuffers[slot]);
    return reinterpret_cast<uint64_t>(&decoder.aucPool[slot]);
}

uint32_t Lent(const LH264D_OBJECT& decoder)
{
    uint32_t count = 0;
    for (bool lent : decoder.abLent)
        count += lent ? 1u : 0u;
    return count;
}
} // namespace

int32_t LH264D_Create(LDEVICE_OBJECT* device, const tagLH264D_Param* param, LH264D_OBJECT** decoder)
{
    if (device == nullptr || param == nullptr || decoder == nullptr)
        return LStatus_INVALID_PARAM;
    // Asked before g_oDecoderLock is taken; a scripted failure leaves *decoder untouched and
    // allocates nothing.
    if (StandIn::ShouldFail("LH264D_Create"))
        return LStatus_FAIL;
    LH264D_OBJECT* made = new LH264D_OBJECT;
    made->oParam = *param;
    made->poDevice = device;
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    // The handle and the list entry are added under one lock, so the two records of live decoders
    // change together.
    StandIn::AddHandle(made, kDecoderKind);
    g_oDecoders.push_back(made);
    *decoder = made;
    return LStatus_OK;
}

int32_t LH264D_Destroy(LH264D_OBJECT* decoder)
{
    std::unique_lock<std::mutex> lock(g_oDecoderLock);
    if (Live(decoder, "LH264D_Destroy") == nullptr)
        return LStatus_INVALID_PARAM;
    // A scripted failure returns before anything is taken apart: the decoder stays alive and
    // destroy can be called again.
    if (TakeFailure(decoder->uiFailDestroy))
        return LStatus_FAIL;
    if (Lent(*decoder) != 0)
        StandIn::ReportMisuse("LH264D_Destroy: " + std::to_string(Lent(*decoder)) + " pictures not given back");
    StandIn::RemoveHandle(decoder, kDecoderKind, "LH264D_Destroy");
    // Leaving the list makes IsAlive false, which ends the test's waits on this decoder once they
    // are woken below.
    for (size_t i = 0; i < g_oDecoders.size(); ++i)
    {
        if (g_oDecoders[i] == decoder)
        {
            g_oDecoders.erase(g_oDecoders.begin() + static_cast<long>(i));
            break;
        }
    }
    // Set before the wake-up, so that LH264D_GetNextPicture leaves its loop and returns -3 instead
    // of sleeping again.
    decoder->bEnded = true;
    g_oDecoderChanged.notify_all();
    // The picture waits the end woke still read the decoder as they leave: it
    // is freed only once the last of them has.
    g_oDecoderChanged.wait(lock, [decoder] { return decoder->uiPictureWaiters == 0; });
    // No picture wait uses the decoder any more, so the buffers are let go and the object deleted
    // without holding the lock.
    lock.unlock();
    for (LBUFFER_OBJECT* buffer : decoder->apoBuffers)
    {
        if (buffer != nullptr)
            LBuffer_UnRef(buffer);
    }
    delete decoder;
    return LStatus_OK;
}

// Works in three steps: log the call and take an answer under the lock, submit to the input queue
// without it, then store the tag under it again.
int32_t LH264D_DecodeNALBlob(LH264D_OBJECT* decoder, const tagLH264D_DecodeRequest* request, uint32_t* consumed)
{
    LDEVICETHREAD_OBJECT* queue = nullptr;
    int32_t status = 0;
    {
        std::lock_guard<std::mutex> lock(g_oDecoderLock);
        if (Live(decoder, "LH264D_DecodeNALBlob") == nullptr || request == nullptr || consumed == nullptr)
            return LStatus_INVALID_PARAM;
        // Logged before the answer is looked up, so decodes that fail by script are in the log
        // too.
        decoder->oCalls.push_back({request->ui64Data, request->ui64Time, request->uiOffset, request->uiSize});
        AurivoxStandIn_DecodeAnswer answer;
        // One answer is used per call; with none left, the default-constructed answer applies.
        if (!decoder->oAnswers.empty())
        {
            answer = decoder->oAnswers.front();
            decoder->oAnswers.pop_front();
        }
        // Success consumes the whole request. A failure reports the scripted amount capped at the
        // request: 500 scripted for 300 bytes gives 300.
        status = answer.iStatus;
        *consumed = status >= 0 ? request->uiSize : std::min(answer.uiConsumed, request->uiSize);
        // A failed decode adds no picture time and submits no work, so the last submission tag
        // keeps its earlier value.
        if (status < 0)
            return status;
        const uint64_t time = request->ui64Time; // the record is packed: no reference to it
        decoder->oTimes.push_back(time);
        queue = reinterpret_cast<LDEVICETHREAD_OBJECT*>(decoder->oParam.ui64InputQueue);
    }
    // The decoder's read of the data is work on its input queue.
    const uint64_t tag = queue != nullptr ? AurivoxStandIn_SubmitWork(queue, [] {}) : 0;
    // The lock was free during the submission, so the decoder may have been destroyed meanwhile
    // and is checked again. CheckHandle rather than Live keeps the call from being counted twice.
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (StandIn::CheckHandle(decoder, kDecoderKind, "LH264D_DecodeNALBlob"))
        decoder->ui64LastTag = tag;
    return status;
}

// Gives the tag stored by the latest successful decode with the input queue from the creation
// parameters, so a caller can wait for the decoder's read of its data.
int32_t LH264D_GetDTInputLastSubmissionTag(LH264D_OBJECT* decoder, uint64_t* tag, LDEVICETHREAD_OBJECT** queue)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (Live(decoder, "LH264D_GetDTInputLastSubmissionTag") == nullptr || tag == nullptr || queue == nullptr)
        return LStatus_INVALID_PARAM;
    *tag = decoder->ui64LastTag;
    *queue = reinterpret_cast<LDEVICETHREAD_OBJECT*>(decoder->oParam.ui64InputQueue);
    return LStatus_OK;
}

int32_t LH264D_GetNextPicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_oDecoderLock);
    if (Live(decoder, "LH264D_GetNextPicture") == nullptr || picture == nullptr)
        return LStatus_INVALID_PARAM;
    // The wait is the outside library's own bound; no test relies on its length.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(timeoutMs, g_uiPictureWaitCapMs));
    // The deadline is a fixed point in time, so wake-ups meant for others do not lengthen the
    // wait. A timeout of 5000 with a cap of 20 waits at most about 20 ms.
    while (!decoder->bEnded && decoder->oPictures.empty())
    {
        ++decoder->uiPictureWaiters;
        // Lets AurivoxStandIn_WaitForPictureWaiters see the raised count; the mutex is released
        // only once this thread is in its wait.
        g_oDecoderChanged.notify_all();
        const std::cv_status woken = g_oDecoderChanged.wait_until(lock, deadline);
        --decoder->uiPictureWaiters;
        g_oDecoderChanged.notify_all(); // a destroy may wait for the last waiter to leave
        if (woken == std::cv_status::timeout)
            break;
    }
    // Looks at the queue again after a timeout, so a picture that arrived just at the deadline is
    // still delivered.
    if (decoder->bEnded || decoder->oPictures.empty())
        return -3;
    // Copied, because the queue entry is popped before the last fields are used.
    AurivoxStandIn_PictureScript script = decoder->oPictures.front();
    // A scripted failure uses up its entry but leaves the picture record, the pool and the decoded
    // times as they were.
    if (script.iStatus < 0)
    {
        decoder->oPictures.pop_front();
        g_oDecoderChanged.notify_all();
        return script.iStatus;
    }
    std::memset(picture, 0, sizeof(*picture));
    // Without bBuffer the address stays 0 from the memset and no slot is lent.
    if (script.bBuffer)
    {
        uint32_t slot = 0;
        while (slot < sc_uiPoolSize && decoder->abLent[slot])
            ++slot;
        // The script entry is still queued here, so the same picture comes out on a later call
        // once a slot has been given back.
        if (slot == sc_uiPoolSize)
            return -3; // pool drained: nothing can be decoded into
        if (decoder->bIntoBuffers)
        {
            const AurivoxStandIn_StreamFormat& f = decoder->oFormat;
            // Created once per slot, with the stream format of that moment; a format set later
            // does not change buffers that exist already.
            if (decoder->apoBuffers[slot] == nullptr &&
                LBuffer_CreateVideo(decoder->poDevice, f.eFormat, f.uiWidth, f.uiHeight, &decoder->apoBuffers[slot]) !=
                    LStatus_OK)
            {
                // Null again, so that the next attempt tries to create the buffer anew; the script
                // entry stays queued as well.
                decoder->apoBuffers[slot] = nullptr;
                StandIn::ReportMisuse("LH264D_GetNextPicture: no video buffer of the stream format");
                return -3;
            }
            StandIn::FillPattern(decoder->apoBuffers[slot], ++decoder->uiPicturesMade);
        }
        // Marked only after the buffer is ready, so the failure returns above leave no slot lent.
        decoder->abLent[slot] = true;
        picture->ui64Buffer = PoolBuffer(*decoder, slot);
    }
    decoder->oPictures.pop_front();
    uint64_t time = script.ui64Time;
    // Each delivered picture uses up one decoded time even when it brings its own. After decodes
    // at 100 and 200, a picture set to 150 shows 150 and drops 100, and the next unset one shows
    // 200.
    if (!decoder->oTimes.empty())
    {
        if (!script.bTimeSet)
            time = decoder->oTimes.front();
        decoder->oTimes.pop_front();
    }
    picture->uiPictureFlags = script.uiPictureFlags;
    picture->ui64Time = time;
    picture->uiInfoFlags = script.uiInfoFlags;
    picture->uiChangeFlags = script.uiChangeFlags;
    // Wakes AurivoxStandIn_WaitPicturesTaken, which may have been waiting for this last entry.
    g_oDecoderChanged.notify_all();
    return script.iStatus;
}

int32_t LH264D_ReleasePicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (Live(decoder, "LH264D_ReleasePicture") == nullptr || picture == nullptr)
        return LStatus_INVALID_PARAM;
    // The slot stays lent after a scripted failure, so the caller can give the picture back again
    // and AurivoxStandIn_PicturesLent still counts it.
    if (TakeFailure(decoder->uiFailRelease))
        return -11;
    for (uint32_t slot = 0; slot < sc_uiPoolSize; ++slot)
    {
        if (picture->ui64Buffer == PoolBuffer(*decoder, slot))
        {
            // Giving the same picture back twice ends up in the misuse report below.
            if (!decoder->abLent[slot])
                break;
            decoder->abLent[slot] = false;
            return LStatus_OK;
        }
    }
    StandIn::ReportMisuse("LH264D_ReleasePicture: a picture that is not lent");
    return LStatus_INVALID_PARAM;
}

// The first word of the record selects what is asked for: 0 is the format, 4 the timing, and
// another value leaves the record untouched.
int32_t LH264D_GetStreamInfo(LH264D_OBJECT* decoder, void* record)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (Live(decoder, "LH264D_GetStreamInfo") == nullptr || record == nullptr)
        return LStatus_INVALID_PARAM;
    // Words not set below go back to the caller as 0. The record is read and written with memcpy,
    // so it needs no particular alignment.
    uint32_t words[16] = {};
    std::memcpy(words, record, sizeof(uint32_t));
    if (words[0] == 0)
    {
        const AurivoxStandIn_StreamFormat& f = decoder->oFormat;
        words[3] = f.uiWidth;
        words[4] = f.uiHeight;
        words[6] = static_cast<uint32_t>(f.eFormat);
        words[7] = f.uiFieldMode;
        words[8] = f.uiFlags;
        for (uint32_t i = 0; i < 4; ++i)
            words[9 + i] = f.auiCrop[i];
        // Writes 13 words, 52 bytes, so the caller's record must be at least that large; the
        // timing answer needs 14 words, 56 bytes.
        std::memcpy(record, words, 13 * sizeof(uint32_t));
        return LStatus_OK;
    }
    if (words[0] == 4)
    {
        const AurivoxStandIn_StreamTiming& t = decoder->oTiming;
        words[1] = t.bPresent ? 0x40u : 0u;
        words[12] = t.uiUnitsPerTick;
        words[13] = t.uiTimeScale;
        std::memcpy(record, words, 14 * sizeof(uint32_t));
        return LStatus_OK;
    }
    return LStatus_INVALID_PARAM;
}

// Only answers: it does not set bEnded, so queued pictures can still be fetched and picture waits
// go on.
int32_t LH264D_EndStream(LH264D_OBJECT* decoder)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (Live(decoder, "LH264D_EndStream") == nullptr)
        return LStatus_INVALID_PARAM;
    if (TakeFailure(decoder->uiFailEndStream))
        return -11;
    return LStatus_OK;
}

// The list is a copy, but the decoders in it are not kept alive by it.
std::vector<LH264D_OBJECT*> AurivoxStandIn_Decoders()
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    return g_oDecoders;
}

tagLH264D_Param AurivoxStandIn_DecoderParam(LH264D_OBJECT* decoder)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    return StandIn::CheckHandle(decoder, kDecoderKind, "DecoderParam") ? decoder->oParam : tagLH264D_Param{};
}

// Adds behind answers not yet used; each decode that passes its argument checks takes one from the
// front.
void AurivoxStandIn_ScriptDecode(LH264D_OBJECT* decoder, const std::vector<AurivoxStandIn_DecodeAnswer>& answers)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (IsAlive(decoder))
        decoder->oAnswers.insert(decoder->oAnswers.end(), answers.begin(), answers.end());
}

std::vector<AurivoxStandIn_DecodeCall> AurivoxStandIn_DecodeCalls(LH264D_OBJECT* decoder)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    return StandIn::CheckHandle(decoder, kDecoderKind, "DecodeCalls") ? decoder->oCalls
                                                                      : std::vector<AurivoxStandIn_DecodeCall>();
}

void AurivoxStandIn_QueuePicture(LH264D_OBJECT* decoder, const AurivoxStandIn_PictureScript& picture)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (IsAlive(decoder))
        decoder->oPictures.push_back(picture);
    // Wakes picture waits, which take the entry in the order it was queued.
    g_oDecoderChanged.notify_all();
}

uint32_t AurivoxStandIn_QueuedPictures(LH264D_OBJECT* decoder)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    return StandIn::CheckHandle(decoder, kDecoderKind, "QueuedPictures")
               ? static_cast<uint32_t>(decoder->oPictures.size())
               : 0;
}

// Has no time limit: it returns when the last entry, failures included, has been taken, or when
// the decoder is destroyed.
void AurivoxStandIn_WaitPicturesTaken(LH264D_OBJECT* decoder)
{
    std::unique_lock<std::mutex> lock(g_oDecoderLock);
    g_oDecoderChanged.wait(lock, [&] { return !IsAlive(decoder) || decoder->oPictures.empty(); });
}

void AurivoxStandIn_WaitForPictureWaiters(LH264D_OBJECT* decoder, uint32_t count)
{
    std::unique_lock<std::mutex> lock(g_oDecoderLock);
    // Met when at least that many threads are inside the wait at the same moment, so a test can
    // queue a picture or destroy the decoder knowing they are asleep.
    g_oDecoderChanged.wait(lock, [&] { return !IsAlive(decoder) || decoder->uiPictureWaiters >= count; });
}

void AurivoxStandIn_SetStreamFormat(LH264D_OBJECT* decoder, const AurivoxStandIn_StreamFormat& format)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (StandIn::CheckHandle(decoder, kDecoderKind, "SetStreamFormat"))
        decoder->oFormat = format;
}

void AurivoxStandIn_SetStreamTiming(LH264D_OBJECT* decoder, const AurivoxStandIn_StreamTiming& timing)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (StandIn::CheckHandle(decoder, kDecoderKind, "SetStreamTiming"))
        decoder->oTiming = timing;
}

uint32_t AurivoxStandIn_PicturesLent(LH264D_OBJECT* decoder)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    return StandIn::CheckHandle(decoder, kDecoderKind, "PicturesLent") ? Lent(*decoder) : 0;
}

// Sums over g_oDecoders, so pictures a destroyed decoder had not got back no longer count.
uint32_t AurivoxStandIn_AllPicturesLent()
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    uint32_t count = 0;
    for (LH264D_OBJECT* decoder : g_oDecoders)
        count += Lent(*decoder);
    return count;
}

// Replaces the remaining count rather than adding to it; 0 cancels failures not yet used.
void AurivoxStandIn_FailRelease(LH264D_OBJECT* decoder, uint32_t count)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (StandIn::CheckHandle(decoder, kDecoderKind, "FailRelease"))
        decoder->uiFailRelease = count;
}

void AurivoxStandIn_FailEndStream(LH264D_OBJECT* decoder, uint32_t count)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (StandIn::CheckHandle(decoder, kDecoderKind, "FailEndStream"))
        decoder->uiFailEndStream = count;
}

void AurivoxStandIn_FailDestroy(LH264D_OBJECT* decoder, uint32_t count)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (StandIn::CheckHandle(decoder, kDecoderKind, "FailDestroy"))
        decoder->uiFailDestroy = count;
}

uint32_t AurivoxStandIn_DecoderCallCount(LH264D_OBJECT* decoder, const char* call)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (!StandIn::CheckHandle(decoder, kDecoderKind, "DecoderCallCount"))
        return 0;
    // Looked up with find, so that asking about a call that was never made adds no entry.
    auto found = decoder->oCallCounts.find(call);
    return found == decoder->oCallCounts.end() ? 0u : found->second;
}

// Takes effect from the next lent slot on and is not switched back; pictures already lent keep
// their addresses.
void AurivoxStandIn_DecodeIntoBuffers(LH264D_OBJECT* decoder)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    if (IsAlive(decoder))
        decoder->bIntoBuffers = true;
}

// Counts for waits that start afterwards; one already running keeps the deadline it worked out.
void AurivoxStandIn_CapPictureWait(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(g_oDecoderLock);
    g_uiPictureWaitCapMs = ms;
}
