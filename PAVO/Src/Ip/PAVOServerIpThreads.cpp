// The three threads of an IP byte stream: the receive thread (connection,
// media to the decoder, rate, loss and recovery), the decoded-picture thread
// (pictures into the delay buffer, stream information) and the delay-buffer
// thread (paced delivery of the pictures), with the receiver's creation and
// its event callback. All waits and times go through the server's clock.
#include <atomic>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <new>

#include "PAVOIpRecords.h"
#include "PAVOServerShared.h"

namespace
{
// Slots of the delay ring. Read and write indices run modulo this number, and equal indices mean
// an empty ring.
const uint32_t sc_uiRing = PAVO_DELAY_RING;
// The fill the pacing steers towards, in pictures. It is also the number of pictures that must
// arrive after a flush before delivery resumes, and the level at which the ring drops its oldest
// picture while no buffers are queued.
const uint32_t sc_uiPrefill = 5;
// Cap on the pictures behind the measured rate, so that the rate follows the recent stream rather
// than its whole life. At 50 pictures a second, 3000 pictures cover the last 60 seconds.
const uint32_t sc_uiMaxCountedPictures = 3000;
const uint32_t sc_uiRecoveryIdlePollMs = 100;
// The farthest a paced picture is due after the pacing's base: 2^53 µs
// (about 285 years), a whole number in a double.
const double sc_dMaxPacedUs = 9007199254740992.0;
// Used when the address has no '.' or begins with one, so that no group can be built from it.
const char sc_acDefaultGroup[] = "225.0.0.1";

// Decode errors of every receive thread together.
std::atomic<uint32_t> s_uiDecodeErrors(0);

const char* ModeName(uint32_t multicast)
{
    return multicast != 0 ? "multicast" : "unicast";
}

// Cuts the id down to its lower bits for thread names and log lines. Events are sent with the full
// id.
uint64_t StreamNumber(uint64_t id)
{
    return id & 0x1FFFFFFFFFFFFFull;
}

// The multicast group of an address: "225" and the address from its first
// '.' up to the first ':' or '/', while it stays below 16 characters.
void MulticastGroup(const char* address, char (&group)[16])
{
    const char* dot = std::strchr(address, '.');
    if (dot == nullptr || dot == address)
    {
        std::strcpy(group, sc_acDefaultGroup);
        return;
    }
    std::strcpy(group, "225");
    size_t length = 3;
    for (const char* c = dot; *c != '\0' && *c != ':' && *c != '/' && length + 1 < sizeof(group); ++c)
        group[length++] = *c;
    group[length] = '\0';
}
} // namespace

// Creates the receiver, retrying until it succeeds, the limit is reached or the stream's thread is
// told to stop. The mode decides what limit means: in mode 0 it is a time in milliseconds, in mode
// 1 a number of attempts. PAVO_OK alone doesn't prove that there is a receiver, since a stop
// request also returns it. Callers therefore set *receiver to null beforehand and test it
// afterwards.
uint32_t PAVOServer::CreateLNetStreamer(char* address, unsigned long id, unsigned int limit, int mode,
                                        unsigned int delay, tagLNetStreamer_Private** receiver, int multicast,
                                        int checkNetwork, unsigned int* port, int index)
{
    (void)id;
    if (index > 127)
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
    if (checkNetwork == 1 && GetNetworkStatus() == 0)
        return PAVO_ERR_NO_CONNECTION;
    // Declared outside the multicast branch because the settings keep a pointer to it, which has
    // to stay valid through the attempts of the loop below.
    char group[16];
    tagLNetStreamer_Settings settings{};
    settings.auiWords[0] = 1;
    settings.auiWords[1] = 1;
    settings.auiWords[2] = 1;
    settings.ucWord12 = 1;
    settings.ui64Device = reinterpret_cast<uint64_t>(m_poDevice);
    settings.uiWord24 = 8;
    settings.uiWord28 = 0x2CE008;
    // The 0x10 bit follows the requested mode: 0x10818 for multicast, 0x10808 for unicast.
    settings.uiFlags = 0x808u | (multicast != 0 ? 0x10u : 0u) | 0x10000u;
    settings.ui64Address = reinterpret_cast<uint64_t>(address);
    settings.uiAddressLength = static_cast<uint32_t>(strnlen(address, PAVO_ADDRESS_SIZE));
    if (multicast != 0)
    {
        MulticastGroup(address, group);
        settings.ui64Multicast = reinterpret_cast<uint64_t>(group);
        settings.uiMulticastLength = static_cast<uint32_t>(std::strlen(group));
    }
    settings.ui64Callback = reinterpret_cast<uint64_t>(&PAVOServer::LNetStreamer_EventCallback);
    // LNetStreamer_EventCallback casts this context back to PAVOServer*, so it has to be the
    // server itself.
    settings.ui64Context = reinterpret_cast<uint64_t>(this);
    settings.uiWord212 = 1000;
    const uint64_t startMs = OsServices::GetTimeInMs();
    for (uint32_t attempt = 1;; ++attempt)
    {
        // Tested before the attempt, so a limit of 3 allows attempts 1, 2 and 3 and returns when
        // the counter reaches 4. A limit of 0 makes no attempt, and sc_uiUnlimited switches the
        // test off.
        if (mode == 1 && limit != sc_uiUnlimited && attempt > limit)
            return PAVO_ERR_NO_CONNECTION;
        if (mode == 1)
            OsServices::SysLog("%s - Connection attempt #%u.\n", "CreateLNetStreamer", attempt);
        if (LNetStreamer_Create(&settings, receiver) >= 0)
            break;
        // A stop asked for before or during the wait makes no further attempt.
        if (!WaitAfterFailedAttempt(delay, index))
            return PAVO_OK;
        // Tested after a failed attempt and its wait, so mode 0 tries at least once even with a
        // limit of 0.
        if (mode == 0 && OsServices::GetTimeInMs() - startMs >= limit)
            return PAVO_ERR_NO_CONNECTION;
    }
    // The port is an extra. When a step here fails, *port keeps its old value and the call still
    // succeeds, because the receiver itself exists.
    if (port != nullptr)
    {
        uint32_t length = 0;
        // The port is read as 4 bytes at offset 52, so a configuration shorter than 56 bytes can't
        // hold it.
        if (LNetStreamer_GetConfigLength(*receiver, 1, &length) >= 0 && length >= 56)
        {
            uint8_t* buffer = new (std::nothrow) uint8_t[length]();
            if (buffer != nullptr)
            {
                const uint32_t one = 1;
                std::memcpy(buffer, &one, sizeof(one));
                if (LNetStreamer_GetConfig(*receiver, buffer, length) >= 0)
                    std::memcpy(port, buffer + 52, sizeof(*port));
                delete[] buffer;
            }
        }
    }
    return PAVO_OK;
}

// Sleeps between two attempts in short steps, so that a stop request is noticed within about one
// step instead of after the whole delay. Returns false once a stop has been requested, which ends
// the attempts in CreateLNetStreamer.
bool PAVOServer::WaitAfterFailedAttempt(uint32_t ms, int index)
{
    auto Stopped = [&]()
    {
        // The range test comes before the array access. An index outside the table, such as a
        // negative one, means there is no thread to watch, and the wait then runs its full length.
        return index >= 0 && index < static_cast<int>(sc_uiPerKindSlots) &&
               m_aoByteStreamThreads[index].uiStopRequest.load() != 0;
    };
    // A wait of 0 ms still yields once, as the sleep it stands for.
    uint32_t left = ms;
    do
    {
        if (Stopped())
            return false;
        // The step is never larger than what is left, so the subtraction below ends at exactly 0
        // and can't wrap.
        const uint32_t step = left < sc_uiAttemptWaitStepMs ? left : sc_uiAttemptWaitStepMs;
        m_oOs.SleepMilliSeconds(step);
        left -= step;
    } while (left != 0);
    // Catches a stop that came in during the last step.
    return !Stopped();
}

// Called by the receiver with the server as context. Types 1 and 2 are just logged. Type 3, a
// frame skip, looks up the stream that owns the receiver and raises two flags in its queue state:
// the receive thread picks up the first, the decoded-picture thread the second.
int32_t PAVOServer::LNetStreamer_EventCallback(void* context, tagLNetStreamer_Private* receiver,
                                               LNetStreamer_EventType* event)
{
    PAVOServer* server = static_cast<PAVOServer*>(context);
    // A null event becomes type 0 and is logged as invalid.
    const uint32_t type = event != nullptr ? *event : 0;
    if (type == 1)
        OsServices::SysLog("LNetStreamer %p event: starting.\n", static_cast<void*>(receiver));
    else if (type == 2)
        OsServices::SysLog("LNetStreamer %p event: stopping.\n", static_cast<void*>(receiver));
    else if (type != 3)
        OsServices::SysLog("LNetStreamer %p event: INVALID EVENT TYPE!!!!\n", static_cast<void*>(receiver));
    if (type != 3 || server == nullptr)
        return 0;
    OsServices::SysLog("LNetStreamer %p event: frame skip!!!!\n", static_cast<void*>(receiver));
    for (uint32_t i = 0; i < sc_uiPerKindSlots; ++i)
    {
        // Byte streams occupy the second block of m_aoInputs, while the queue and thread tables
        // count from 0. The same stream is therefore sc_uiPerKindSlots + i here and i below.
        InputStreamInfo& slot = server->m_aoInputs[sc_uiPerKindSlots + i];
        AutoMutex stream(*server, slot.poSlotLock);
        stream.Lock();
        // Compared under the slot lock. The receive thread clears poReceiver under the same lock
        // before it destroys a receiver, so one that is on its way out finds no match.
        if (slot.poByteStream != nullptr && slot.poByteStream->poReceiver == receiver)
        {
            ByteStreamQueueState& queue = server->m_aoByteStreamQueues[i];
            server->LockSpin(queue.poLock);
            // The two flags live for different times. The receive thread clears uiWord0 right
            // after its next fetch. uiWord1 stays up until a marked picture has come out of the
            // decoder, and freezes the rate measurement until then.
            queue.uiWord0 = 1; // skip pending
            queue.uiWord1 = 1; // skip resync
            server->m_oOs.SpinLock_Unlock(queue.poLock);
            break;
        }
    }
    return 0;
}

// Switches the decoded-picture thread under the decoder-output lock. With 0 it idles, with 1 it
// fetches pictures, and with 2, set after a lost connection, it drains the decoder and then asks
// for a flush. Without an output side the call does nothing.
void PAVOServer::SetOutputState(uint32_t slot, uint32_t state)
{
    AutoMutex output(*this, m_aoInputs[slot].poDecoderOutputLock);
    output.Lock();
    if (m_aoInputs[slot].poOutputSide != nullptr)
        m_aoInputs[slot].poOutputSide->uiOutputState = state;
}

// ---------------------------------------------------------------------------
// Receive thread

// The marks of a pass in the thread profile, which is null while profiling is off.
namespace
{
void Progress(PAVOThreadProfile* profile, uint32_t bit)
{
    if (profile != nullptr)
        profile->Progress(bit);
}
void Failure(PAVOThreadProfile* profile, uint32_t bit)
{
    if (profile != nullptr)
        profile->Failure(bit);
}
} // namespace

// Gives back the media the ring still holds, once the decoder read it.
// After a lost connection each record's steps are marked in the thread
// profile (failure bits 14 to 19).
void PAVOServer::ReleaseHeldMedia(IpStreamCaptureState& state, bool lostConnection)
{
    // For an ordinary release the profile is null, which turns the Failure calls below into
    // no-ops.
    PAVOThreadProfile* profile = lostConnection ? state.poProfile : nullptr;
    for (tagLNetStreamer_Media& media : state.aoMedia)
    {
        Failure(profile, 14);
        if (media.ui64Queue != 0)
        {
            Failure(profile, 15);
            // The decoder may still be reading the media after the decode call has returned. This
            // waits without a time limit for the submission that used it, because releasing
            // earlier would hand back memory in use.
            const int32_t waited =
                LDeviceThread_WaitCompletionTag(reinterpret_cast<LDEVICETHREAD_OBJECT*>(media.ui64Queue), ~0ull,
                                                media.ui64SubmissionTag, 0xFFFFFFFFu);
            if (waited < 0)
                Failure(profile, waited == LStatus_TIMEOUT ? 16 : 17);
        }
        media.ui64Queue = 0;
        // Media goes back through the receiver it came from, so this function has to run before
        // that receiver is destroyed and state.poReceiver is cleared. Clearing ui64Data makes a
        // second call find nothing to release.
        if (media.ui64Data != 0 && state.poReceiver != nullptr)
        {
            Failure(profile, 18);
            if (LNetStreamer_ReleaseMedia(state.poReceiver, &media) < 0)
                Failure(profile, 19);
        }
        media.ui64Data = 0;
    }
}

// Body of the receive thread; the argument carries the stream's index, not a pointer. It runs
// IpStreamCapturePass until a stop request or until the state becomes 8. A stop simply returns the
// media and ends the thread, whereas in state 8 the thread takes its own stream down.
unsigned PAVOServer::IpByteStreamCapture(void* argument)
{
    IpStreamCaptureState* state = new (std::nothrow) IpStreamCaptureState();
    if (state == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_OBJECT_MEMORY);
        return 0;
    }
    state->uiIndex = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    ThreadRecord& record = m_aoByteStreamThreads[state->uiIndex];
    state->ui64Id = record.uiId;
    char name[16];
    std::snprintf(name, sizeof(name), "aIpStreamIn%u", static_cast<uint32_t>(StreamNumber(state->ui64Id)));
    OsServices::CpuThread_SetName(name);
    // uiNext runs one entry ahead of uiCurrent, and both move together at the end of
    // IpStreamReceive.
    state->uiNext = 1;
    state->ui64LastDataUs = OsServices::GetTimeInUs();
    PAVOThreadProfile profile(g_oIpStreamProfileKind, state->ui64Id);
    for (;;)
    {
        // Read on each pass, so that profiling can be switched while the thread runs.
        state->poProfile = m_oDebugFlags.uiThreadProfiling != 0 ? &profile : nullptr;
        if (state->poProfile != nullptr)
            profile.BeginPass(OsServices::GetTimeInMs());
        if (record.uiStopRequest.load() != 0 && state->uiState != 8)
            break;
        if (state->uiState == 8)
        {
            ReleaseHeldMedia(*state);
            // Copied out because the state is deleted before the tear-down that still needs the
            // id.
            const uint64_t id = state->ui64Id;
            delete state;
            // The tear-down stops the delay-buffer thread too; one that
            // fails leaves the stream whole for command 35.
            DisconnectIpByteStream(id, 0);
            return 0;
        }
        IpStreamCapturePass(*state);
    }
    ReleaseHeldMedia(*state);
    delete state;
    return 0;
}

// Marks the stream as given up and tells the client why. The tear-down itself follows in
// IpByteStreamCapture on its next round, so the event goes out before the stream disappears.
void PAVOServer::IpStreamGiveUp(IpStreamCaptureState& state, uint32_t kind, uint32_t status)
{
    state.uiState = 8;
    if (SendByteStreamEvent(kind, state.ui64Id, status) != PAVO_OK)
        PAVO_LOG_ERROR(PAVO_ERR_SEND);
}

// One step of the stream's state machine. State 0 connects in the preferred mode and 4 in the
// other one. States 1, 5 and 7 have a receiver but no data yet, reached from 0, 4 and recovery in
// that order. State 2 receives data, 3 has had data accepted by the decoder, 6 has lost its
// connection and 8 has given up.
void PAVOServer::IpStreamCapturePass(IpStreamCaptureState& state)
{
    InputStreamInfo& slot = m_aoInputs[sc_uiPerKindSlots + state.uiIndex];
    Progress(state.poProfile, 0);
    {
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        if (slot.poByteStream == nullptr)
        {
            Failure(state.poProfile, 0);
            // Unlocked before the sleep, so that the thread that fills or clears the slot isn't
            // held up.
            stream.Unlock();
            m_oOs.SleepMilliSeconds(1);
            return;
        }
        // The rest of the pass works on this copy without the lock. A changed setting, such as
        // recovery switched on, takes effect on the next pass.
        state.oCopy = *slot.poByteStream;
    }
    Progress(state.poProfile, 1);
    // Reset so that a pass that just connects isn't judged by the status of an earlier fetch.
    state.iLastStatus = 0;
    if (state.uiState == 0 || state.uiState == 4 || (state.uiState == 6 && state.oCopy.uiRecoveryEnable == 1))
        IpStreamConnect(state);
    else if (state.uiState == 6)
    {
        // Recovery off after a lost connection: the client disconnects the
        // stream or switches recovery on; until then a slow poll.
        if (!state.bRecoveryIdleLogged)
            PAVO_LOG_ASSERT(PAVO_ERR_INTERNAL);
        state.bRecoveryIdleLogged = true;
        m_oOs.SleepMilliSeconds(sc_uiRecoveryIdlePollMs);
        return;
    }
    // A connect that succeeded above has already moved the state to 1, 5 or 7, so the first fetch
    // happens in the same pass.
    if (state.uiState == 1 || state.uiState == 2 || state.uiState == 3 || state.uiState == 5 || state.uiState == 7)
    {
        Progress(state.poProfile, 7);
        IpStreamReceive(state);
    }
    // Empty media returns from IpStreamReceive with status -1 and no sleep of its own, so this is
    // its pause; without it such media would make the thread spin.
    if (state.uiState == 8 || (state.iLastStatus < 0 && state.iLastStatus != -3))
        m_oOs.SleepMilliSeconds(1);
}

// Makes a receiver for states 0, 4 and 6 and hands it to IpStreamStoreReceiver. State 0 tries the
// preferred mode, and a failure there merely leads to state 4, which tries the other mode on the
// next pass. A failure in state 4 or 6 is final and gives the stream up.
void PAVOServer::IpStreamConnect(IpStreamCaptureState& state)
{
    char address[PAVO_ADDRESS_SIZE];
    std::memcpy(address, state.oCopy.acAddress, sizeof(address));
    // Forces a terminator, whatever the field held, because the address is used as a string from
    // here on.
    address[PAVO_ADDRESS_SIZE - 1] = '\0';
    const uint32_t first = state.oCopy.uiMulticastFirst == 1 ? 1u : 0u;
    const uint32_t other = first == 1 ? 0u : 1u;
    // Has to be null before the attempts: the tests below tell success from a stop by this
    // pointer.
    state.poReceiver = nullptr;
    uint32_t result = 0;
    Progress(state.poProfile, 2);
    Progress(state.poProfile, state.uiState == 6 ? 4 : 3);
    // A failed attempt: 15 when no receiver connected in time.
    auto failed = [&] { Failure(state.poProfile, result == PAVO_ERR_NO_CONNECTION ? 2 : 3); };
    // The attempts ended by the thread's stop request: no receiver, and no
    // failure to report; the stop ends the thread at the top of its next pass.
    auto stopped = [&]
    {
        return result == PAVO_OK && state.poReceiver == nullptr && state.uiIndex < sc_uiPerKindSlots &&
               m_aoByteStreamThreads[state.uiIndex].uiStopRequest.load() != 0;
    };
    if (state.uiState == 0)
    {
        // Taken before the attempt, so connecting and waiting for the first data share one
        // timeout. With a timeout of 5000 ms and 2000 ms spent connecting, 3000 ms remain for the
        // data.
        state.ui64ConnectMs = OsServices::GetTimeInMs();
        // Remembered for the events sent later from IpStreamStoreReceiver and IpStreamReceive.
        // State 4 belongs to the same connection and keeps the value.
        state.uiEventKind = PAVO_BYTE_STREAM_CONNECTION;
        result = CreateLNetStreamer(address, state.ui64Id, state.oCopy.uiConnectionTimeout, 0, 1, &state.poReceiver,
                                    static_cast<int>(first), 1, &state.uiPort, static_cast<int>(state.uiIndex));
        if (stopped())
            return;
        if (result != 0 || state.poReceiver == nullptr)
        {
            failed();
            state.uiState = 4;
            return;
        }
    }
    else if (state.uiState == 4)
    {
        state.ui64ConnectMs = OsServices::GetTimeInMs();
        result = CreateLNetStreamer(address, state.ui64Id, state.oCopy.uiConnectionTimeout, 0, 1, &state.poReceiver,
                                    static_cast<int>(other), 1, &state.uiPort, static_cast<int>(state.uiIndex));
        if (stopped())
            return;
        if (result != 0 || state.poReceiver == nullptr)
        {
            failed();
            OsServices::SysLog("Connection in %s and in %s failed for ByteStrID 0x%016lx (%s).\n", ModeName(first),
                               ModeName(other), static_cast<unsigned long>(StreamNumber(state.ui64Id)), address);
            IpStreamGiveUp(state, PAVO_BYTE_STREAM_CONNECTION,
                           result == PAVO_ERR_NO_CONNECTION ? PAVO_BYTE_STREAM_FAILED_CONNECTION
                                                            : PAVO_BYTE_STREAM_FAILED);
            return;
        }
    }
    else
    {
        state.uiEventKind = PAVO_BYTE_STREAM_RECOVERY;
        // Recovery counts attempts instead of time and uses the mode that last delivered data. The
        // network check is off: with it, a network that is still down would end the recovery
        // before its first attempt.
        result = CreateLNetStreamer(address, state.ui64Id, state.oCopy.uiAttemptCount, 1, state.oCopy.uiAttemptDelay,
                                    &state.poReceiver, static_cast<int>(state.uiLastGoodMode), 0, &state.uiPort,
                                    static_cast<int>(state.uiIndex));
        // Taken after the attempts, unlike in states 0 and 4. A recovery may retry for long, and
        // the time allowed for its first data should start when the receiver exists.
        state.ui64ConnectMs = OsServices::GetTimeInMs();
        if (stopped())
            return;
        if (result != 0 || state.poReceiver == nullptr)
        {
            failed();
            OsServices::SysLog("Connection in %s and in %s failed for ByteStrID 0x%016lx (%s).\n",
                               ModeName(state.uiLastGoodMode == 1 ? 0 : 1), ModeName(state.uiLastGoodMode),
                               static_cast<unsigned long>(StreamNumber(state.ui64Id)), address);
            IpStreamGiveUp(state, PAVO_BYTE_STREAM_RECOVERY,
                           result == PAVO_ERR_NO_CONNECTION ? PAVO_BYTE_STREAM_FAILED_CONNECTION
                                                            : PAVO_BYTE_STREAM_FAILED);
            return;
        }
    }
    Progress(state.poProfile, 5);
    IpStreamStoreReceiver(state);
}

// Publishes the new receiver in the shared stream record, where the event callback looks for it,
// and moves the state on: 0 to 1, 4 to 5, 6 to 7. If the record has gone, the receiver is
// destroyed and the state stays as it was.
void PAVOServer::IpStreamStoreReceiver(IpStreamCaptureState& state)
{
    InputStreamInfo& slot = m_aoInputs[sc_uiPerKindSlots + state.uiIndex];
    bool stored = false;
    {
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        if (slot.poByteStream != nullptr)
        {
            slot.poByteStream->poReceiver = state.poReceiver;
            stored = true;
        }
    }
    if (!stored)
    {
        // The stream is being torn down: the receiver made just now goes again.
        Failure(state.poProfile, 1);
        LNetStreamer_Destroy(state.poReceiver);
        state.poReceiver = nullptr;
        if (SendByteStreamEvent(state.uiEventKind, state.ui64Id, PAVO_BYTE_STREAM_FAILED) != PAVO_OK)
        {
            Failure(state.poProfile, 4);
            PAVO_LOG_ERROR(PAVO_ERR_SEND);
        }
        return;
    }
    Progress(state.poProfile, 6);
    state.uiState = state.uiState == 0 ? 1u : state.uiState == 4 ? 5u : 7u;
}

// Fetches one piece of media and passes it to the decoder. A failed fetch is judged by the state:
// in 2 and 3 a long silence means a lost connection, in 1, 5 and 7 the first data may be late.
// Fetched media stays in the ring until the decoder has read it. The ring moves on at the end, so
// an early return uses the same entry again on the next fetch.
void PAVOServer::IpStreamReceive(IpStreamCaptureState& state)
{
    const uint32_t slotIndex = sc_uiPerKindSlots + state.uiIndex;
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    const uint64_t inputId = state.oCopy.ui64InputId;
    if ((inputId & PAVO_DECODED_INPUT_BIT) == 0)
        PAVO_LOG_ASSERT(PAVO_ERR_NO_INPUT);
    if (inputId == 0)
    {
        Failure(state.poProfile, 5);
        return;
    }
    Progress(state.poProfile, 8);
    LH264D_OBJECT* decoder = nullptr;
    {
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        if (slot.poReceiveSide == nullptr)
            return;
        decoder = slot.poReceiveSide->poDecoder;
    }
    Progress(state.poProfile, 9);
    tagLNetStreamer_Media& current = state.aoMedia[state.uiCurrent];
    current.uiWord0 = 1;
    state.iLastStatus = LNetStreamer_GetMedia(state.poReceiver, &current);
    // The idle poll further down spaces its fetches from this moment.
    const uint64_t fetchUs = OsServices::GetTimeInUs();
    {
        ByteStreamQueueState& queue = m_aoByteStreamQueues[state.uiIndex];
        LockSpin(queue.poLock);
        const bool skip = queue.uiWord0 == 1;
        if (skip)
        {
            queue.uiWord0 = 0;
            // The 32nd decode request from here on carries the skip mark. Another skip during the
            // countdown starts it again at 32, so the two share one mark.
            state.uiSkipCountdown = 32;
        }
        m_oOs.SpinLock_Unlock(queue.poLock);
        // A skip is reported as a dropped frame just while buffers are queued for this input.
        if (skip && slot.uiBuffersQueued.load() != 0)
            FrameDropNotification(m_poMainDeviceThread, inputId, 0, 1, PAVO_DROP_BYTE_STREAM_INPUT);
    }
    const uint32_t first = state.oCopy.uiMulticastFirst == 1 ? 1u : 0u;
    const uint32_t other = first == 1 ? 0u : 1u;
    const unsigned long number = static_cast<unsigned long>(StreamNumber(state.ui64Id));
    if (state.iLastStatus < 0)
    {
        const uint64_t nowUs = OsServices::GetTimeInUs();
        if (state.uiState == 2 || state.uiState == 3)
        {
            Failure(state.poProfile, 12);
            // The delay is in milliseconds and the clock in microseconds, so 5000 becomes 5000000.
            // The cast comes first because the product of two 32-bit values would wrap from about
            // 4295 seconds on. With sc_uiUnlimited the silence may last forever.
            if (state.oCopy.uiStartDelay == sc_uiUnlimited ||
                nowUs - state.ui64LastDataUs < static_cast<uint64_t>(state.oCopy.uiStartDelay) * 1000u)
            {
                m_oOs.SleepMilliSeconds(1);
                return;
            }
            uint32_t sent = 0;
            // Both cases end in state 6. The setting decides here which event the client gets, and
            // in the later passes whether a reconnect is tried.
            if (state.oCopy.uiRecoveryEnable == 1)
            {
                OsServices::SysLog("IpByteStream 0x%016llx goes into recovery mode.\n",
                                   static_cast<unsigned long long>(StreamNumber(state.ui64Id)));
                sent = SendByteStreamEvent(PAVO_BYTE_STREAM_RECOVERY, state.ui64Id, PAVO_BYTE_STREAM_RECOVERING);
            }
            else
            {
                OsServices::SysLog("IpByteStream 0x%016llx connection lost.\n",
                                   static_cast<unsigned long long>(StreamNumber(state.ui64Id)));
                sent = SendByteStreamEvent(PAVO_BYTE_STREAM_CONNECTION_LOST, state.ui64Id, PAVO_BYTE_STREAM_LOST);
            }
            Failure(state.poProfile, 13);
            if (sent != PAVO_OK)
            {
                Failure(state.poProfile, 4);
                PAVO_LOG_ERROR(PAVO_ERR_SEND);
            }
            // Must come before the receiver is destroyed, since the media is released through it.
            ReleaseHeldMedia(state, true);
            tagLNetStreamer_Private* receiver = nullptr;
            {
                AutoMutex stream(*this, slot.poSlotLock);
                stream.Lock();
                // Detached under the lock first, so that the callback no longer finds this
                // receiver while it is being destroyed. The comparison leaves a pointer alone that
                // isn't this thread's.
                if (slot.poByteStream != nullptr && slot.poByteStream->poReceiver == state.poReceiver)
                    slot.poByteStream->poReceiver = nullptr;
                receiver = state.poReceiver;
            }
            // Destroyed without the stream lock, which its callback thread takes.
            Failure(state.poProfile, 20);
            if (LNetStreamer_Destroy(receiver) < 0)
                Failure(state.poProfile, 21);
            state.poReceiver = nullptr;
            // Lets the decoded-picture thread drain what the decoder still holds. When nothing
            // more comes, it requests a flush of the delay buffer.
            SetOutputState(slotIndex, 2);
            state.uiState = 6;
            return;
        }
        // States 1, 5, 7: connected, waiting for the first data.
        if (OsServices::GetTimeInMs() >= state.ui64ConnectMs + state.oCopy.uiConnectionTimeout)
        {
            {
                AutoMutex stream(*this, slot.poSlotLock);
                stream.Lock();
                if (slot.poByteStream != nullptr && slot.poByteStream->poReceiver == state.poReceiver)
                    slot.poByteStream->poReceiver = nullptr;
            }
            ReleaseHeldMedia(state);
            Failure(state.poProfile, 22);
            if (LNetStreamer_Destroy(state.poReceiver) < 0)
                Failure(state.poProfile, 23);
            state.poReceiver = nullptr;
            OsServices::SysLog("Connection established, but not getting data for ByteStrID 0x%016lx\n", number);
            // The preferred mode connected but brought no data, so the other mode gets its turn
            // before the client hears of a failure.
            if (state.uiState == 1)
            {
                state.uiState = 4;
                return;
            }
            if (state.uiState == 5)
                OsServices::SysLog("Connection in %s and in %s failed for ByteStrID 0x%016lx (%s).\n", ModeName(first),
                                   ModeName(other), number, state.oCopy.acAddress);
            else
                OsServices::SysLog("Recovery in %s failed for ByteStrID 0x%016lx (%s).\n",
                                   ModeName(state.uiLastGoodMode), number, state.oCopy.acAddress);
            IpStreamGiveUp(state, state.uiEventKind, PAVO_BYTE_STREAM_FAILED_CONNECTION);
            m_oOs.SleepMilliSeconds(1);
            return;
        }
        const uint64_t dueUs = fetchUs + 30000u;
        const uint64_t nowAfter = OsServices::GetTimeInUs();
        // Spaces the fetches about 30 ms apart, counted from the last one and rounded up to whole
        // milliseconds: 12400 µs left gives a sleep of 13 ms. If the 30 ms have already passed, it
        // still sleeps 1 ms.
        m_oOs.SleepMilliSeconds(nowAfter < dueUs ? static_cast<uint32_t>((dueUs - nowAfter + 999) / 1000) : 1);
        return;
    }
    // Media.
    Progress(state.poProfile, 10);
    // First data after a connect. Success is reported here rather than when the receiver was
    // created, because a receiver may exist without anything arriving.
    if (state.uiState == 1 || state.uiState == 5 || state.uiState == 7)
    {
        if (state.uiState == 1)
        {
            OsServices::SysLog("Connection in %s success for ByteStrID 0x%016lx on port %u (%s).\n", ModeName(first),
                               number, state.uiPort, state.oCopy.acAddress);
            // A later recovery reconnects in this mode. State 7 leaves the value alone, since it
            // has just used it.
            state.uiLastGoodMode = first;
        }
        else if (state.uiState == 5)
        {
            OsServices::SysLog(
                "Connection in %s failed but reverting to %s succeeded for ByteStrID 0x%016lx on port %u (%s).\n",
                ModeName(first), ModeName(other), number, state.uiPort, state.oCopy.acAddress);
            state.uiLastGoodMode = other;
        }
        else
        {
            OsServices::SysLog("Recovery in %s success for ByteStrID 0x%016lx on port %u (%s).\n",
                               ModeName(state.uiLastGoodMode), number, state.uiPort, state.oCopy.acAddress);
        }
        state.uiState = 2;
        if (SendByteStreamEvent(state.uiEventKind, state.ui64Id, PAVO_BYTE_STREAM_CONNECTED) != PAVO_OK)
        {
            Failure(state.poProfile, 4);
            PAVO_LOG_ERROR(PAVO_ERR_SEND);
        }
    }
    const uint64_t nowUs = OsServices::GetTimeInUs();
    // Set before the size is checked, so empty media also counts as a sign of life and holds off
    // the lost-connection test.
    state.ui64LastDataUs = nowUs;
    if (current.uiSize == 0)
    {
        Failure(state.poProfile, 11);
        if (LNetStreamer_ReleaseMedia(state.poReceiver, &current) < 0)
            Failure(state.poProfile, 6);
        current.ui64Data = 0;
        state.iLastStatus = -1;
        return;
    }
    Progress(state.poProfile, 11);
    state.ui64RateBytes += current.uiSize;
    if (nowUs - state.ui64RateStartUs > 1000000u)
    {
        Progress(state.poProfile, 12);
        // The first time round there is no start yet, so this pass opens the measuring window
        // without storing a rate.
        if (state.ui64RateStartUs != 0)
        {
            const uint64_t seconds = (nowUs - state.ui64RateStartUs) / 1000000u;
            AutoMutex stream(*this, slot.poSlotLock);
            stream.Lock();
            if (slot.poByteStream != nullptr)
                Progress(state.poProfile, 13);
            if (slot.poByteStream != nullptr && seconds != 0)
            {
                // Bytes divided by 125 are kilobits, as 8 / 1000 = 1 / 125. 1250000 bytes in one
                // second give 10000 kbit/s.
                slot.poByteStream->uiReceiveRate = static_cast<uint32_t>((state.ui64RateBytes / 125u) / seconds);
                Progress(state.poProfile, 14);
            }
        }
        state.ui64RateBytes = 0;
        state.ui64RateStartUs = nowUs;
    }
    tagLNetStreamer_Media& next = state.aoMedia[state.uiNext];
    // The next fetch writes into this entry, so its old media must be finished with and released
    // first. The wait is short. If the decoder hasn't caught up, the media just fetched is dropped
    // instead, and this entry keeps its queue and tag for another wait on the next pass.
    if (next.ui64Queue != 0)
    {
        Progress(state.poProfile, 15);
        const int32_t waited = LDeviceThread_WaitCompletionTag(reinterpret_cast<LDEVICETHREAD_OBJECT*>(next.ui64Queue),
                                                               ~0ull, next.ui64SubmissionTag, 10);
        if (waited < 0)
        {
            Failure(state.poProfile, waited == LStatus_TIMEOUT ? 9 : 10);
            if (LNetStreamer_ReleaseMedia(state.poReceiver, &current) < 0)
                Failure(state.poProfile, 6);
            current.ui64Data = 0;
            FrameDropNotification(m_poMainDeviceThread, inputId, 0, 1, PAVO_DROP_BYTE_STREAM_INPUT);
            return;
        }
        // Cleared once the wait has succeeded, so that ReleaseHeldMedia doesn't wait for the same
        // submission again.
        next.ui64Queue = 0;
    }
    if (next.ui64Data != 0)
    {
        Progress(state.poProfile, 16);
        if (LNetStreamer_ReleaseMedia(state.poReceiver, &next) < 0)
            Failure(state.poProfile, 6);
        next.ui64Data = 0;
    }
    tagLH264D_DecodeRequest request{};
    request.ui64Data = current.ui64Data;
    request.ui64Time = current.uiTime;
    request.uiOffset = current.uiOffset;
    request.uiSize = current.uiSize;
    // Marks the request that ends a skip countdown by setting bit 63 of its time.
    // DecoderOutputPass finds the bit on the picture that comes out and removes it before the time
    // is used.
    if (state.uiSkipCountdown != 0 && --state.uiSkipCountdown == 0)
    {
        ByteStreamQueueState& queue = m_aoByteStreamQueues[state.uiIndex];
        LockSpin(queue.poLock);
        // Counted before the decode call, so that the marked picture can't come out ahead of its
        // count. The counter allows for more than one mark on its way through the decoder.
        ++queue.uiCount;
        m_oOs.SpinLock_Unlock(queue.poLock);
        request.ui64Time |= 1ull << 63;
    }
    Progress(state.poProfile, 17);
    uint32_t consumed = 0;
    int32_t answer = LH264D_DecodeNALBlob(decoder, &request, &consumed);
    Progress(state.poProfile, 18);
    // These two answers mean that just part of the data was taken. With 1000 bytes offered and 600
    // consumed, the next call offers the 400 left, starting 600 further on. The pause gives the
    // decoder time to free room.
    while ((answer == -11 || answer == -103) && request.uiSize > consumed)
    {
        Failure(state.poProfile, 7);
        request.uiOffset += consumed;
        request.uiSize -= consumed;
        m_oOs.SleepMilliSeconds(1);
        consumed = 0;
        answer = LH264D_DecodeNALBlob(decoder, &request, &consumed);
    }
    if (answer >= 0)
        Progress(state.poProfile, 19);
    if (answer >= 0 && answer != 103)
        Progress(state.poProfile, 20);
    // The first accepted data, an answer of 103 not counting, opens the output side: the
    // decoded-picture thread starts to fetch once its state is 1. After a recovery the state is
    // back at 2, so the same step reopens it.
    if (answer >= 0 && answer != 103 && state.uiState == 2)
    {
        SetOutputState(slotIndex, 1);
        state.uiState = 3;
    }
    else if (answer < 0 && answer != -11 && answer != -103)
    {
        Failure(state.poProfile, 8);
        OsServices::SysLog("%s[0x%016llx] - ERROR! LH264D_DecodeNALBlob returned LStatus %d. Closing the stream.\n",
                           "IpByteStreamCapture", static_cast<unsigned long long>(state.ui64Id), answer);
        // Answer -7 ends the stream. Other errors are logged, and reception goes on with the next
        // media.
        if (answer == -7)
            state.uiState = 8;
        // fetch_add returns the count before this error, so the extra line appears for errors 1,
        // 1001, 2001 and so on, counted over the receive threads together.
        const uint32_t count = s_uiDecodeErrors.fetch_add(1);
        if (count % 1000 == 0)
            OsServices::SysLog("%s[0x%016llx] - ERROR! LH264D_DecodeNALBlob returned LStatus %d, count=%d.\n",
                               "IpByteStreamCapture", static_cast<unsigned long long>(state.ui64Id), answer,
                               static_cast<int>(count + 1));
    }
    uint64_t tag = 0;
    LDEVICETHREAD_OBJECT* queue = nullptr;
    // Records which decoder submission reads this media. Both the wait before the entry is reused
    // and ReleaseHeldMedia rely on the pair.
    if (LH264D_GetDTInputLastSubmissionTag(decoder, &tag, &queue) >= 0)
    {
        current.ui64SubmissionTag = tag;
        current.ui64Queue = reinterpret_cast<uint64_t>(queue);
        Progress(state.poProfile, 21);
    }
    // Moves the ring on, for example from 6 and 7 to 7 and 0. Media put in entry 0 is therefore
    // released when entry 7 is the current one.
    state.uiCurrent = state.uiNext;
    state.uiNext = (state.uiNext + 1) % 8;
}

// ---------------------------------------------------------------------------
// Decoded-picture thread

unsigned PAVOServer::DecoderOutputCapture(void* argument)
{
    DecoderOutputState state{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)), 0, nullptr};
    ThreadRecord& record = m_aoDecoderOutputThreads[state.uiIndex];
    if ((record.uiId & PAVO_DECODED_INPUT_BIT) == 0)
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
    char name[16];
    std::snprintf(name, sizeof(name), "aDecoderOut%u", static_cast<uint32_t>(record.uiId));
    OsServices::CpuThread_SetName(name);
    PAVOThreadProfile profile(g_oDecoderProfileKind, record.uiId);
    for (;;)
    {
        state.poProfile = m_oDebugFlags.uiThreadProfiling != 0 ? &profile : nullptr;
        if (state.poProfile != nullptr)
            profile.BeginPass(OsServices::GetTimeInMs());
        if (record.uiStopRequest.load() != 0 || !DecoderOutputPass(state))
            break;
    }
    return 0;
}

// Takes one picture from the decoder and stores it in the delay ring, which DelayBufferPass
// empties. On the way it sorts out unusable pictures, updates the stream description and measures
// the rate. A picture that isn't stored has to be given back on each of those paths, or the
// decoder runs out of buffers.
bool PAVOServer::DecoderOutputPass(DecoderOutputState& state)
{
    const uint32_t slotIndex = sc_uiPerKindSlots + state.uiIndex;
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    ThreadRecord& record = m_aoDecoderOutputThreads[state.uiIndex];
    const uint64_t inputId = record.uiId;
    PAVOThreadProfile* const profile = state.poProfile;
    Progress(profile, 0);
    // Works on a copy, so that the long wait for a picture runs without the output lock and
    // SetOutputState isn't blocked meanwhile.
    DecoderOutInfo copy{};
    {
        AutoMutex output(*this, slot.poDecoderOutputLock);
        output.Lock();
        if (slot.poOutputSide != nullptr)
            copy = *slot.poOutputSide;
        else
            copy.poOutputQueue = nullptr;
        if (slot.poOutputSide == nullptr)
        {
            Failure(profile, 15);
            output.Unlock();
            m_oOs.SleepMilliSeconds(10);
            return true;
        }
    }
    Progress(profile, 1);
    if (copy.poDecoder == nullptr)
        return true;
    if (copy.uiOutputState == 0)
    {
        m_oOs.SleepMilliSeconds(10);
        return true;
    }
    Progress(profile, 2);
    // Read once, so that the drop rules and the notifications of this pass agree with each other.
    const bool buffersQueued = slot.uiBuffersQueued.load() != 0;
    tagLH264D_PictureInfo picture{};
    const int32_t answer = LH264D_GetNextPicture(copy.poDecoder, &picture, 1000);
    if (answer < 0)
    {
        if (answer == -3)
        {
            Failure(profile, 8);
            Failure(profile, copy.uiOutputState == 1 ? 9 : copy.uiOutputState == 2 ? 10 : 11);
            // In state 2 the answer -3 is taken as the end of the drain after a lost connection.
            // Output goes idle, and the delay-buffer thread is asked to flush. In state 1 the same
            // answer just means no picture yet.
            if (copy.uiOutputState == 2)
            {
                SetOutputState(slotIndex, 0);
                AutoMutex input(*this, slot.poInputLock);
                input.Lock();
                if (slot.poFrameInput != nullptr)
                    static_cast<DelayBufferInfo*>(slot.poFrameInput)->uiFlushRequest = 1;
            }
            else if (copy.uiOutputState != 1)
                PAVO_LOG_ASSERT(PAVO_ERR_DECODER_STATE);
        }
        else if (answer == -105)
        {
            Failure(profile, 13);
            SetOutputState(slotIndex, 0);
        }
        else if (answer == -101)
            Failure(profile, 12);
        else
        {
            Failure(profile, 14);
            PAVO_LOG_ASSERT(PAVO_ERR_DEVICE_LAYER);
        }
        return true;
    }
    Progress(profile, 3);
    const uint64_t nowUs = OsServices::GetTimeInUs();
    bool skip = false;
    if (picture.uiPictureFlags != 0)
    {
        Progress(profile, 4);
        if ((picture.uiPictureFlags & 0x8u) != 0)
            OsServices::SysLog("Input 0x%016llx: Corrupted data has been detected within the encoded byte stream.\n",
                               static_cast<unsigned long long>(inputId));
        // Bit 0x20 reports a loss but doesn't discard this picture.
        if ((picture.uiPictureFlags & 0x20u) != 0 && buffersQueued)
        {
            if (FrameDropNotification(m_poMainDeviceThread, inputId, 0, 1, PAVO_DROP_DECODER_OUTPUT) != PAVO_OK)
                Failure(profile, 7);
        }
        // Bits 0x01, 0x02, 0x04 and 0x10 discard the picture. Flags of 0x28, for example, log the
        // corruption, may notify a drop, and still let the picture through.
        skip = (picture.uiPictureFlags & 0x17u) != 0;
    }
    if (skip)
    {
        // A picture not stored still goes back, so that the pool never drains.
        if (picture.ui64Buffer != 0)
            ReleaseDecodedPicture(copy.poDecoder, &picture);
        return true;
    }
    Progress(profile, 5);
    ++state.ui64PictureCount;
    // Called before the input lock is taken below, because the function takes that lock itself.
    ParsePictureInfoFlags(&picture, &copy, inputId, slotIndex, state.ui64PictureCount);
    {
        AutoMutex input(*this, slot.poInputLock);
        input.Lock();
        DelayBufferInfo* delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
        if (delay == nullptr)
        {
            input.Unlock();
            if (picture.ui64Buffer != 0)
                ReleaseDecodedPicture(copy.poDecoder, &picture);
            return true;
        }
        Progress(profile, 6);
        // Rate measurement at the decoder's output.
        if (delay->ui64MeasureStart == 0)
            delay->ui64MeasureStart = nowUs;
        else
        {
            // Keeps the window at its cap by moving the start forward by the time the surplus
            // pictures took. With 3001 pictures at 50 a second, the start moves 20000 µs and the
            // count returns to 3000.
            if (delay->ui64MeasuredPictures > sc_uiMaxCountedPictures && delay->dMeasuredRate > 0.0)
            {
                delay->ui64MeasureStart += static_cast<uint64_t>(
                    static_cast<double>(delay->ui64MeasuredPictures - sc_uiMaxCountedPictures) * 1000000.0 /
                    delay->dMeasuredRate);
                delay->ui64MeasuredPictures = sc_uiMaxCountedPictures;
            }
            ByteStreamQueueState& queue = m_aoByteStreamQueues[state.uiIndex];
            LockSpin(queue.poLock);
            const double seconds = static_cast<double>(nowUs - delay->ui64MeasureStart) / 1000000.0;
            if (queue.uiWord1 != 1)
            {
                if (seconds > 0.0)
                    delay->dMeasuredRate = static_cast<double>(delay->ui64MeasuredPictures + 1) / seconds;
                ++delay->ui64MeasuredPictures;
            }
            else
            {
                // The marked picture shows that the decoder has passed the skip. Once no mark is
                // outstanding, measuring resumes with the next picture.
                if ((picture.ui64Time >> 63) != 0 && queue.uiCount != 0 && --queue.uiCount == 0)
                    queue.uiWord1 = 0;
                // During a skip the pictures don't reflect the true rate, so the rate is frozen
                // and the count is set to what it would have given: 2 seconds at 50 a second make
                // 100. Measuring can then go on without a dent from the gap.
                delay->ui64MeasuredPictures = static_cast<uint64_t>(seconds * delay->dMeasuredRate + 0.5);
            }
            m_oOs.SpinLock_Unlock(queue.poLock);
        }
        // Until ParsePictureInfoFlags has stored a size, the picture can't be described to the
        // targets and goes straight back.
        if (delay->oSource.uiFullWidth == 0 || delay->oSource.uiFullHeight == 0)
        {
            Failure(profile, 1);
            input.Unlock();
            if (picture.ui64Buffer != 0)
                ReleaseProfiledPicture(copy.poDecoder, &picture, profile, 2);
            return true;
        }
        // The ring size is added first because the indices are unsigned and the write index may
        // have wrapped. A write index of 2 and a read index two below the ring's end give a fill
        // of 4.
        const uint32_t fill = (delay->uiWriteIndex + sc_uiRing - delay->uiReadIndex) % sc_uiRing;
        // With buffers queued, the ring may fill until two slots are left. Without them nobody is
        // taking pictures, so the fill is held at the prefill level, and a target that joins later
        // gets recent pictures.
        const bool full = buffersQueued ? (delay->uiWriteIndex + 2) % sc_uiRing == delay->uiReadIndex
                                        : fill >= sc_uiPrefill;
        if (full)
        {
            Failure(profile, 4);
            // The oldest picture gives way and the new one is still stored, so the ring follows
            // the live stream.
            DelayPicture& oldest = delay->aoPictures[delay->uiReadIndex];
            if (oldest.oInfo.ui64Buffer != 0)
                ReleaseProfiledPicture(copy.poDecoder, &oldest.oInfo, profile, 5);
            // A zero ui64Buffer is the sign of an empty slot, which the delay-buffer thread and
            // the flush test for.
            std::memset(&oldest, 0, sizeof(oldest));
            delay->uiReadIndex = (delay->uiReadIndex + 1) % sc_uiRing;
            if (buffersQueued &&
                FrameDropNotification(m_poMainDeviceThread, inputId, 0, 1, PAVO_DROP_TARGETS_NOT_READY) != PAVO_OK)
                Failure(profile, 7);
        }
        else
            Progress(profile, 7);
        DelayPicture& entry = delay->aoPictures[delay->uiWriteIndex];
        entry.oInfo = picture;
        // Removes the skip mark from bit 63, which would otherwise turn the time into a huge
        // number for the pacing.
        entry.ui64TimeMs = picture.ui64Time & ~(1ull << 63);
        // Delivery in DelayBufferPass stays off until this has counted down to 0.
        if (delay->uiPrefillCount != 0)
            --delay->uiPrefillCount;
        delay->uiWriteIndex = (delay->uiWriteIndex + 1) % sc_uiRing;
        Progress(profile, 8);
    }
    if (copy.uiOutputState == 0)
        m_oOs.SleepMilliSeconds(10);
    return true;
}

// Takes over what the decoder reports about the stream: size and format when change bit 0x1 is
// set, the frame rate with bit 0x2, both just under info bit 0x4. Once both are known it announces
// the transfer rate, and a description that replaces an earlier one raises a picture-information
// event. The decoder is queried before the input lock is taken. The slot lock is taken inside the
// input lock, an order that code needing both has to keep.
uint32_t PAVOServer::ParsePictureInfoFlags(tagLH264D_PictureInfo* picture, const DecoderOutInfo* output,
                                           unsigned long inputId, unsigned int slotIndex, unsigned long pictureCount)
{
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    bool stored = false;
    bool changed = false;
    if ((picture->uiInfoFlags & 0x4u) != 0)
    {
        if ((picture->uiChangeFlags & 0x1u) != 0)
        {
            // The first word selects what the decoder describes: 0 here for the picture, 4 further
            // down for the timing.
            uint32_t info[32] = {0};
            if (LH264D_GetStreamInfo(output->poDecoder, info) >= 0)
            {
                AutoMutex input(*this, slot.poInputLock);
                input.Lock();
                DelayBufferInfo* delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
                if (delay != nullptr)
                {
                    const tagLPixelFormat format = static_cast<tagLPixelFormat>(info[6]);
                    delay->oSource.eCaptureFormat = format;
                    delay->oSource.uiFullWidth = delay->oSource.uiVisibleWidth = info[3];
                    delay->oSource.uiFullHeight = delay->oSource.uiVisibleHeight = info[4];
                    // The value is 3 for family 2 below HD size and 2 in the other cases.
                    delay->oSource.uiColorSpace = GetPixelFormatFamily(format) == 2 && !IsSizeHD(info[3], info[4]) ? 3 : 2;
                    delay->oSource.uiInterlaced = info[7] == 1 ? 1 : 0;
                    OsServices::SysLog("%s[0x%016llx] - Stream pixel format: %u (0x%08x)\n", "ParsePictureInfoFlags",
                                       static_cast<unsigned long long>(inputId), info[6], info[6]);
                    if ((info[8] & 0x1u) != 0)
                    {
                        if (info[9] != 0)
                            PAVO_LOG_ASSERT(PAVO_ERR_INTERNAL);
                        if (info[10] != 0)
                            PAVO_LOG_ASSERT(PAVO_ERR_INTERNAL);
                        // Crop values come in units that depend on the pixel format. If the height
                        // factor is 2, a value of 4 removes 8 lines, and 1088 become 1080. The
                        // 64-bit product can't wrap, so an oversized value is caught by the
                        // comparison below.
                        const uint64_t cropWidth =
                            static_cast<uint64_t>(info[11]) * GetWidthScaleFactorFromPixelFormat(format);
                        const uint64_t cropHeight =
                            static_cast<uint64_t>(info[12]) * GetHeightScaleFactorFromPixelFormat(format);
                        // A crop larger than the picture is ignored.
                        if (cropWidth < delay->oSource.uiVisibleWidth && cropHeight < delay->oSource.uiVisibleHeight)
                        {
                            delay->oSource.uiVisibleWidth -= static_cast<uint32_t>(cropWidth);
                            delay->oSource.uiVisibleHeight -= static_cast<uint32_t>(cropHeight);
                        }
                        else
                            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
                    }
                    OsServices::SysLog("%s[0x%016llx] - Stream picture size: Frame (%u x %u), Buffer (%u x %u)\n",
                                       "ParsePictureInfoFlags", static_cast<unsigned long long>(inputId),
                                       delay->oSource.uiVisibleWidth, delay->oSource.uiVisibleHeight, delay->oSource.uiFullWidth,
                                       delay->oSource.uiFullHeight);
                    // The first description isn't a change. From the second on the client is told,
                    // even if the values are the same, as they aren't compared.
                    changed = changed || delay->uiFormatState == 2;
                    delay->uiFormatState = 2;
                    // Set after the fields above, so that a reader who sees 1 finds the
                    // description filled in.
                    delay->uiStreamDescriptionKnown.store(1);
                    stored = true;
                }
            }
        }
        if ((picture->uiChangeFlags & 0x2u) != 0)
        {
            uint32_t info[32] = {4};
            if (LH264D_GetStreamInfo(output->poDecoder, info) >= 0)
            {
                AutoMutex input(*this, slot.poInputLock);
                input.Lock();
                DelayBufferInfo* delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
                // Units per tick 0 would make a rate without a divisor: the rate stays.
                if (delay != nullptr && (info[1] & 0x40u) != 0 && info[12] != 0)
                {
                    // The timing counts two ticks per picture, hence the half: 60000 over 1001
                    // becomes 30000 / 1001, about 29.97 pictures a second.
                    delay->uiFrameRateNumerator = info[13] / 2;
                    delay->uiFrameRateDenominator = info[12];
                    delay->dNominalRate =
                        static_cast<double>(delay->uiFrameRateNumerator) / delay->uiFrameRateDenominator;
                    OsServices::SysLog("%s[0x%016llx] - Stream framerate: %f (%u / %u)\n", "ParsePictureInfoFlags",
                                       static_cast<unsigned long long>(inputId), delay->dNominalRate,
                                       delay->uiFrameRateNumerator, delay->uiFrameRateDenominator);
                    changed = changed || delay->uiFrameRateState == 2;
                    delay->uiFrameRateState = 2;
                    stored = true;
                }
            }
        }
    }
    AutoMutex input(*this, slot.poInputLock);
    input.Lock();
    DelayBufferInfo* delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
    // If the first picture came without a description, the state moves from 0 to 1. A description
    // that arrives later then counts as the first one, not as a change.
    if (pictureCount == 1 && delay != nullptr)
    {
        if (delay->uiFormatState == 0)
            delay->uiFormatState = 1;
        if (delay->uiFrameRateState == 0)
            delay->uiFrameRateState = 1;
    }
    uint64_t byteStreamId = 0;
    {
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        if (slot.poReceiveSide != nullptr)
            byteStreamId = slot.poReceiveSide->ui64ByteStreamId;
    }
    // Needs something new from this picture and both halves known. State 2 for the rate also
    // ensures that the denominator isn't 0.
    if (stored && delay != nullptr && delay->uiFormatState == 2 && delay->uiFrameRateState == 2)
    {
        const uint32_t bpp = LPixelFormat_GetBpp(delay->oSource.eCaptureFormat, 0);
        const uint32_t perUnit = LPixelFormat_GetNbPixelsPerColorUnit(delay->oSource.eCaptureFormat, 0);
        if (perUnit != 0)
        {
            // Rounds to the nearest whole rate, so 29.97 becomes 30.
            const uint32_t fps = static_cast<uint32_t>(
                static_cast<double>(delay->uiFrameRateNumerator) / delay->uiFrameRateDenominator + 0.5);
            // Bytes a second, shifted down to MiB. 1920 x 1080 at 30 pictures and 2 bytes a pixel
            // is 124416000 bytes, which gives 118.
            const uint32_t rate = (delay->oSource.uiVisibleHeight * delay->oSource.uiVisibleWidth * fps * ((bpp / perUnit) / 8)) >> 20;
            // A rate below 1 MiB/s is no rate the notification can carry.
            if (rate != 0 && TransferRateEventNotification(m_poMainDeviceThread, byteStreamId, rate) != PAVO_OK)
                PAVO_LOG_ASSERT(PAVO_ERR_INTERNAL);
        }
    }
    if (changed && SendByteStreamEvent(PAVO_BYTE_STREAM_PICTURE_INFO, byteStreamId, 0) != PAVO_OK)
        PAVO_LOG_ASSERT(PAVO_ERR_INTERNAL);
    return 0;
}

// ---------------------------------------------------------------------------
// Delay-buffer thread

unsigned PAVOServer::DelayBufferOutCapture(void* argument)
{
    const uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    ThreadRecord& record = m_aoDelayBufferThreads[index];
    if ((record.uiId & PAVO_DECODED_INPUT_BIT) == 0)
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
    char name[16];
    std::snprintf(name, sizeof(name), "aDelayBufOut%u", static_cast<uint32_t>(record.uiId));
    OsServices::CpuThread_SetName(name);
    // Private to this thread and so used without a lock. Its zero start makes the first delivery
    // set the pacing's base.
    DelayPacing pacing{};
    PAVOThreadProfile profile(g_oDelayBufferProfileKind, record.uiId);
    while (record.uiStopRequest.load() == 0)
    {
        pacing.poProfile = m_oDebugFlags.uiThreadProfiling != 0 ? &profile : nullptr;
        if (pacing.poProfile != nullptr)
            profile.BeginPass(OsServices::GetTimeInMs());
        DelayBufferPass(index, pacing);
    }
    // The stream's decoder outlives this thread: the pictures held go back.
    InputStreamInfo& slot = m_aoInputs[sc_uiPerKindSlots + index];
    AutoMutex input(*this, slot.poInputLock);
    input.Lock();
    DelayBufferInfo* live = static_cast<DelayBufferInfo*>(slot.poFrameInput);
    // The decoder is reached through the delay buffer, so nothing can be returned once that is
    // gone.
    if (live != nullptr)
        ReleaseHeldPictures(live->poDecoder, pacing);
    return 0;
}

// Returns a picture and marks how it went on two neighbouring profile bits: retriedBit if the
// release needed a retry, the bit after it if the release failed. Callers must keep both bits free
// for this.
void PAVOServer::ReleaseProfiledPicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture,
                                        PAVOThreadProfile* profile, uint32_t retriedBit)
{
    bool retried = false;
    if (ReleaseDecodedPicture(decoder, picture, &retried) != PAVO_OK)
        Failure(profile, retriedBit + 1);
    if (retried)
        Failure(profile, retriedBit);
}

// Returns the two pictures kept back after being shown. Clearing them makes a second call
// harmless, and the next delivery passes null for both.
void PAVOServer::ReleaseHeldPictures(LH264D_OBJECT* decoder, DelayPacing& pacing)
{
    for (tagLH264D_PictureInfo* held : {&pacing.oPrevious, &pacing.oCurrent})
    {
        if (held->ui64Buffer != 0)
            ReleaseDecodedPicture(decoder, held);
        std::memset(held, 0, sizeof(*held));
    }
}

uint32_t PAVOServer::DeliverDecodedPicture(uint32_t index, DelayBufferInfo& copy, LBUFFER_OBJECT* current,
                                           LBUFFER_OBJECT* previous, LBUFFER_OBJECT* picture, uint64_t* frameCounter,
                                           uint64_t dueUs)
{
    // The picture goes down the frame road as the input's current frame:
    // field 0, the two pictures shown before as held and passed-on buffers,
    // the due time as frame stamp, no submission sync.
    unsigned long counter = static_cast<unsigned long>(*frameCounter);
    const uint32_t status = ProcessFrame(copy.ui64InputId, copy, 0, current, previous, picture, &counter,
                                         m_aoInputs[sc_uiPerKindSlots + index], static_cast<unsigned long>(dueUs), 0, 0);
    *frameCounter = counter;
    return status;
}

// Delivers at most one picture, then works out when the next one is due. Until that time a pass
// just sleeps and returns. Delivery uses a snapshot without the lock. Afterwards the live buffer
// is locked, the picture moves from the ring to the two held ones, and the due time is derived
// from the measured rate or, without rate information, from the picture times. A flush is carried
// out at the end.
void PAVOServer::DelayBufferPass(uint32_t index, DelayPacing& pacing)
{
    const uint32_t slotIndex = sc_uiPerKindSlots + index;
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    PAVOThreadProfile* const profile = pacing.poProfile;
    Progress(profile, 0);
    // A snapshot of the delay buffer, taken under the input lock.
    DelayBufferInfo* copy = nullptr;
    {
        AutoMutex input(*this, slot.poInputLock);
        input.Lock();
        DelayBufferInfo* live = static_cast<DelayBufferInfo*>(slot.poFrameInput);
        // Made on the heap and deleted on each way out. The lock is free again before delivery,
        // which may take long and would otherwise block the decoded-picture thread.
        if (live != nullptr)
            copy = new (std::nothrow) DelayBufferInfo(*live);
    }
    if (copy == nullptr)
    {
        Failure(profile, 12);
        m_oOs.SleepMilliSeconds(1);
        return;
    }
    Progress(profile, 1);
    const bool running = copy->uiCaptureState.load() == CAPTURE_RUNNING;
    if (running)
        Progress(profile, 2);
    // Idle and prefilling passes pause 1 ms, so that they never spin.
    if (!running || copy->uiPrefillCount != 0)
    {
        delete copy;
        m_oOs.SleepMilliSeconds(1);
        return;
    }
    Progress(profile, 3);
    uint64_t now = OsServices::GetTimeInUs();
    if (pacing.ui64NextDue > now)
    {
        // The server's sleeps are whole milliseconds: the last one may end
        // up to 1 ms after the due time.
        if (pacing.ui64NextDue - now > 100)
        {
            // Aims 100 µs before the due time: with 15300 µs to go, 15200 round up to 16 ms. A
            // single sleep is limited to one second, so that a stop request is seen even when the
            // due time is far off.
            const uint64_t span = pacing.ui64NextDue - 100 - now;
            m_oOs.SleepMilliSeconds(static_cast<uint32_t>(span < 1000000u ? (span + 999) / 1000 : 1000));
            Progress(profile, 9);
            delete copy;
            return;
        }
    }
    Progress(profile, 4);
    // Ties the time of the first picture to the clock; later due times are offsets from this pair.
    if (pacing.uiStarted == 0)
    {
        pacing.uiStarted = 1;
        pacing.ui64BaseTime = pacing.ui64LastTime = copy->aoPictures[copy->uiReadIndex].ui64TimeMs;
        pacing.ui64BaseUs = now;
    }
    // The picture period, used below to limit the wait for targets. A known rate of 30000 / 1001
    // gives 33 ms. Otherwise the distance of the last two due times serves, and 16 ms if there is
    // none.
    uint64_t periodMs = 16;
    if (copy->uiFrameRateState == 2 && copy->uiFrameRateNumerator != 0)
        periodMs = static_cast<uint64_t>(copy->uiFrameRateDenominator) * 1000u / copy->uiFrameRateNumerator;
    else if (pacing.ui64PreviousDue != 0 && pacing.ui64PreviousDue < pacing.ui64NextDue)
        periodMs = (pacing.ui64NextDue - pacing.ui64PreviousDue) / 1000u;
    // Held between 1 and 1000 ms, so that an odd rate neither removes the wait nor stalls the
    // thread.
    periodMs = periodMs == 0 ? 1 : periodMs > 1000 ? 1000 : periodMs;
    const uint64_t due = pacing.ui64NextDue;
    // Every target of the input gets up to one picture period past the due
    // time to have a buffer queued.
    while (!InputTargetsReady(slotIndex) && OsServices::GetTimeInUs() < due + periodMs * 1000u)
        m_oOs.SleepMilliSeconds(1);
    // oCurrent is the picture shown last and oPrevious the one before it. The new picture still
    // lies in the ring and moves to oCurrent further down.
    if (DeliverDecodedPicture(index, *copy, reinterpret_cast<LBUFFER_OBJECT*>(pacing.oCurrent.ui64Buffer),
                          reinterpret_cast<LBUFFER_OBJECT*>(pacing.oPrevious.ui64Buffer),
                          reinterpret_cast<LBUFFER_OBJECT*>(copy->aoPictures[copy->uiReadIndex].oInfo.ui64Buffer),
                          &pacing.ui64FrameCounter, due) != PAVO_OK)
        Failure(profile, 7);
    delete copy;
    AutoMutex input(*this, slot.poInputLock);
    input.Lock();
    DelayBufferInfo* live = static_cast<DelayBufferInfo*>(slot.poFrameInput);
    // The stream may have been taken down while the lock was free during delivery, so the pointer
    // is read again.
    if (live == nullptr)
        return;
    Progress(profile, 5);
    now = OsServices::GetTimeInUs();
    const uint32_t r = live->uiReadIndex;
    bool repeated = false;
    // The ring gives up a picture just when another one follows it. The last one stays, so that
    // there is something to show again if the stream runs dry.
    if (live->aoPictures[r].oInfo.ui64Buffer != 0 && (r + 1) % sc_uiRing != live->uiWriteIndex)
    {
        {
            AutoMutex threads(*this, slot.poDeviceThreadLock);
            threads.Lock();
            // Makes the output queue wait for the latest submission of each device thread marked
            // in the map. This has to happen before the older picture goes back below, or the
            // decoder could write into a buffer still being read. Marks are cleared even after an
            // error.
            for (DeviceThreadMap::Pair* pair = slot.oDeviceThreads.GetCount() != 0 ? slot.oDeviceThreads.First() : nullptr;
                 pair != nullptr;
                 pair = slot.oDeviceThreads.Next(pair))
            {
                if (!pair->m_oValue)
                    continue;
                uint64_t tag = 0;
                uint64_t luid = 0;
                uint32_t failed = 0;
                if (LDeviceThread_GetSubmissionTag(pair->m_oKey, &tag) < 0)
                    failed = 1;
                else if (LDeviceThread_GetLUID(pair->m_oKey, &luid) < 0)
                    failed = 2;
                else if (LDeviceThread_SyncWithSubmission(live->poOutputQueue, luid, tag, 0, 0, 0xFFFFFFFFu) < 0)
                    failed = 3;
                if (failed != 0)
                {
                    Failure(profile, failed);
                    PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
                }
                pair->m_oValue = false;
            }
        }
        // The picture that stops being the previous one is no longer read
        // by the frame path: it goes back; the one just shown is held on.
        if (pacing.oPrevious.ui64Buffer != 0)
            ReleaseProfiledPicture(live->poDecoder, &pacing.oPrevious, profile, 4);
        pacing.oPrevious = pacing.oCurrent;
        pacing.oCurrent = live->aoPictures[r].oInfo;
        // The picture now belongs to the pacing. Clearing the slot keeps the overflow and flush
        // paths from releasing it a second time.
        std::memset(&live->aoPictures[r], 0, sizeof(live->aoPictures[r]));
        live->uiReadIndex = (r + 1) % sc_uiRing;
        pacing.ui64NextTime = live->aoPictures[live->uiReadIndex].ui64TimeMs;
        Progress(profile, 6);
    }
    else if (live->aoPictures[r].oInfo.ui64Buffer != 0)
    {
        repeated = true;
        Failure(profile, 6);
        // The last picture is shown again. It gets the time it would have with the usual step,
        // 1020 after 1000 with a step of 20, and the slot takes that time too, so the pacing runs
        // on evenly.
        pacing.ui64NextTime = pacing.ui64LastTime + pacing.ui64TimeStep;
        live->aoPictures[r].ui64TimeMs = pacing.ui64NextTime;
        if (slot.uiBuffersQueued.load() != 0)
            FrameDropNotification(m_poMainDeviceThread, live->ui64InputId, 0, 1, PAVO_DROP_DELAY_BUFFER_OUTPUT);
    }
    else
    {
        repeated = true;
        pacing.ui64NextTime = pacing.ui64LastTime;
    }
    const uint32_t fill = (live->uiWriteIndex + sc_uiRing - live->uiReadIndex) % sc_uiRing;
    // Keeps the ring near its prefill level by pacing 0.1 pictures a second slower when it runs
    // low and faster when it runs high. At exactly the prefill level the last adjustment stays.
    if (fill < sc_uiPrefill)
        pacing.dAdjust = -0.1;
    else if (fill > sc_uiPrefill)
        pacing.dAdjust = 0.1;
    uint64_t nextDue = 0;
    if (live->uiFrameRateState == 2)
    {
        Progress(profile, 7);
        double nominal = live->dNominalRate;
        // Written as a negated comparison, so that it also catches a value that isn't a number.
        // The measured rate is 0 after a flush until two pictures have come in.
        if (!(live->dMeasuredRate > 0.0) || !(nominal > 0.0))
        {
            if (!pacing.bRateWarningLogged)
                OsServices::SysLog("WARNING : Frame rate info is not available, use default value.\n");
            pacing.bRateWarningLogged = true;
            const double ratio = live->uiFrameRateDenominator != 0
                                     ? static_cast<double>(live->uiFrameRateNumerator) / live->uiFrameRateDenominator
                                     : 0.0;
            // Falls back to the rate the stream declares, or to 60. The decoded-picture thread
            // replaces the value once it has measured one.
            live->dMeasuredRate = ratio > 0.0 ? ratio : 60.0;
            nominal = live->dMeasuredRate;
        }
        // The stream's rates may be as low as its data makes them: at 0.1
        // pictures a second or less the adjustment would stop the pacing or
        // turn it back, and is left out; a due beyond any real wait is held
        // at sc_dMaxPacedUs, so that the time stays a number.
        double rate = live->dMeasuredRate + pacing.dAdjust;
        if (!(rate > 0.0))
            rate = live->dMeasuredRate;
        // Time from the base to the next picture. The first term is the time already scheduled,
        // because dNominalRate is rewritten below as the average so far. At 50 the first picture
        // gives 0.02 s; at 50.1 the second adds 0.01996 s and the average becomes about 50.05. A
        // changed adjustment thus affects just the coming interval.
        const double t = static_cast<double>(pacing.ui64ShownCount) / nominal + 1.0 / rate;
        const double offsetUs = 1000000.0 * t;
        nextDue = pacing.ui64BaseUs +
                  (offsetUs < sc_dMaxPacedUs ? static_cast<uint64_t>(offsetUs) : static_cast<uint64_t>(sc_dMaxPacedUs));
        live->dNominalRate = static_cast<double>(pacing.ui64ShownCount + 1) / t;
        ++pacing.ui64ShownCount;
    }
    else
    {
        // A jump of more than 60 seconds ahead or 5 seconds back starts a new base, one step
        // before the new time. From 100000 to 500 with a step of 40, the base becomes 460 and the
        // picture is due 40 ms from now.
        if (pacing.ui64NextTime > pacing.ui64LastTime + 60000u || pacing.ui64NextTime + 5000u < pacing.ui64LastTime)
        {
            pacing.ui64LastTime = pacing.ui64NextTime - pacing.ui64TimeStep;
            pacing.ui64BaseTime = pacing.ui64LastTime;
            pacing.ui64BaseUs = now;
        }
        // A small step backwards would wrap in the unsigned subtraction, so the old step is kept.
        if (pacing.ui64NextTime >= pacing.ui64LastTime)
            pacing.ui64TimeStep = pacing.ui64NextTime - pacing.ui64LastTime;
        ++pacing.ui64ShownCount;
        nextDue = (pacing.ui64NextTime - pacing.ui64BaseTime) * 1000u + pacing.ui64BaseUs;
    }
    // Carried out just when the ring had nothing further to give, so the pictures still waiting
    // when the flush was requested are shown first.
    if (repeated && live->uiFlushRequest == 1)
    {
        Failure(profile, 9);
        for (DelayPicture& entry : live->aoPictures)
        {
            if (entry.oInfo.ui64Buffer != 0)
                ReleaseProfiledPicture(live->poDecoder, &entry.oInfo, profile, 10);
            std::memset(&entry, 0, sizeof(entry));
        }
        live->uiWriteIndex = live->uiReadIndex = 0;
        // Delivery stays off until this many new pictures have arrived.
        live->uiPrefillCount = sc_uiPrefill;
        live->dMeasuredRate = 0.0;
        live->ui64MeasureStart = 0;
        live->ui64MeasuredPictures = 0;
        live->uiFlushRequest = 0;
        // The pacing has overwritten this with its running average, so the declared rate is
        // restored for the next run.
        live->dNominalRate = live->uiFrameRateDenominator != 0
                                 ? static_cast<double>(live->uiFrameRateNumerator) / live->uiFrameRateDenominator
                                 : 0.0;
        // The next delivery sets a new base, and a due time of 0 lets it happen as soon as the
        // ring is prefilled.
        pacing.uiStarted = 0;
        pacing.ui64ShownCount = 0;
        pacing.ui64BaseTime = 0;
        pacing.ui64BaseUs = 0;
        pacing.dAdjust = 0.0;
        nextDue = 0;
        ReleaseHeldPictures(live->poDecoder, pacing);
    }
    input.Unlock();
    // For the next pass, this time becomes the reference for the step and for detecting a jump.
    pacing.ui64LastTime = pacing.ui64NextTime;
    pacing.ui64PreviousDue = due;
    pacing.ui64NextDue = nextDue;
}
