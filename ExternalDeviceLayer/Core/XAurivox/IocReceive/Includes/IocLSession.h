// One opener of the IOC layer on one board: LIoOpen makes it, each request
// of that opener carries it, LIoClose closes it, and the last of the close
// and the requests still running then destroys it (LIoReceive.h). It records
// each handle a command made through it, with the generation the live
// objects gave it, until a command closes it, and on its close releases
// what is left, newest first. A record whose value no longer holds that
// generation (closed through another session, destroyed by the device
// layer, gone with the boards at an unload) is dropped without a call, so
// the session never releases an object it did not make. A recorded object
// that a request (of any session) is using when the session closes is
// released by the last such request as it leaves (IocLiveObjects).
//
//   IocLSession session;
//   session.RecordHandle(handle, IocLSession::eI2c, generation);  // after the open returned
//   session.ForgetHandle(handle);                                 // after the close returned
//   session.Close();                                              // releases what is left
//
// The list holds one entry per value, oldest first; an index beside it finds
// a value's entry, so recording and forgetting cost the same however many
// handles the session holds.
//
// The session depends on no board: a recursive mutex of the flat OS layer
// guards its handle list, the index and its closed flag, and Close and the
// destructor call the releasing functions with it held. ReleaseHandle takes
// the lock of the handle's channel (IocChannelHandleLock.h) around the
// release of a channel's handle: the order is this mutex, then that lock, never the
// reverse (a handle-making command records after its call left the lock). After Close, a handle
// that a request still running made is released at once instead of recorded.
// Sessions share nothing with each other.
#pragma once

#include <cstdint>
#include <mutex>

#include "CMList.h"
#include "CMPointerTable.h"
#include "LStatus.h"

class IocLSession
{
public:
    // The kinds of the objects IOC replies hand out (IocLiveObjects). A
    // session records the first nine; a capture buffer belongs to its input
    // and is only checked, never recorded or released.
    enum EHandleType : uint32_t
    {
        eVideoOut = 0,
        eVideoIn = 1,
        eBuffer = 2,
        eI2c = 3,
        eIo = 4,
        eHotPlugQueue = 5,
        eAudioIn = 6,
        eAudioOut = 7,
        eXBuffer = 8,
        eVideoCaptureBuffer = 9,
        eAudioCaptureBuffer = 10,
    };

    struct HandleAndType
    {
        void* m_pvHandle;
        EHandleType m_eType;
        uint64_t m_uiGeneration; // of the object recorded (IocLiveObjects::Add)
    };

    IocLSession();
    // Closes the session (when Close did not) and frees it.
    virtual ~IocLSession();

    // False when the mutex could not be made: such a session records
    // nothing (RecordHandle fails), so LIoOpen never hands it out.
    bool IsValid() const { return m_pvMutex != nullptr; }

    // Calls the releasing function of the kind and returns its status; -2
    // and no call for a kind above 8. No session is touched.
    static LStatus ReleaseHandle(void* handle, EHandleType type);
    // The same release of a channel's handle, under the lock of its channel
    // given (a maker undoing a handle whose channel could not be noted).
    static LStatus ReleaseHandleUnder(void* handle, EHandleType type, std::mutex& channelLock);
    // Ends every wait on the object at once, as its release would, and
    // leaves it to be released: the first step of a release held back for
    // the requests still using it (IocLiveObjects). A channel's handle: its
    // event queue cancelled, an exclusive one's channel stopped; a hot-plug
    // queue: cancelled; other kinds have no wait without end. A stop the
    // channel refuses is reported (assertion report) and the release goes on.
    //
    // What each wait a request can make on a handle does then:
    // - 828, 1048, 2073, 2325 (the handle's events), 1295 (a hot-plug
    //   queue): -12 at once, whatever the handle's access.
    // - 1039, 2064 (the next capture buffer): an exclusive handle's capture
    //   stops, -12 at once. Another handle's wait goes on: capture buffers are
    //   shared by every handle of the input, so it ends as the capture goes
    //   on (a filled buffer), by another handle (a give-back, a stop) or by
    //   its time-out.
    // - 792, 793, 1045 (vertical blank, field start), 2322 (buffer start):
    //   the block's signal is shared by every handle of the channel, so no
    //   wait of one handle can be ended alone. An exclusive handle's channel
    //   stops, which cancels the signal: -12 at once. Another handle's wait
    //   ends with the channel's next blank, field or buffer start, which a
    //   running channel makes every field or buffer (the audio requester
    //   replays its slots when it runs out of buffers); a stopped channel's
    //   wait answers at once. The release left to such a waiter comes after
    //   that, not at once.
    static void RevokeHandle(void* handle, EHandleType type);

    // Appends {handle, type, generation} unless the handle is null or already
    // recorded as that object (of any kind); a record of the same value with
    // another generation names an object gone since and gives way to the new
    // one. Once closed, releases the object at once instead. False when the
    // entry could not be stored (out of memory) or the mutex not taken: the
    // session will not release the object, so its maker must.
    bool RecordHandle(void* handle, EHandleType type, uint64_t generation);
    // Removes the first entry, oldest first, holding the handle.
    void ForgetHandle(void* handle);
    // Releases every recorded object that is still the one recorded, newest
    // first, and empties the list; later calls do nothing.
    void Close();

    // The recorded entries, oldest first (a copy taken under the mutex).
    uint32_t GetHandles(HandleAndType* entries, uint32_t capacity) const;

    IocLSession(const IocLSession&) = delete;
    IocLSession& operator=(const IocLSession&) = delete;

private:
    // The releasing function's call, no lock taken.
    static LStatus CallRelease(void* handle, EHandleType type);
    // Releases the recorded object when it is still live as that object.
    void ReleaseRecorded(const HandleAndType& entry);

    void* m_pvMutex; // flat-layer recursive mutex
    bool m_bClosed;
    CMList<HandleAndType> m_oHandles;
    CMPointerTable<SMPosition*> m_oIndex; // each recorded value's entry in m_oHandles
};
