// The session handles that one board has handed out and that are not closed
// yet: I2C sessions, IO pin sessions and hot-plug event queues
// (LBoardHandle). A handle joins its board's list when it is made and leaves
// it when it is deleted; the board ends those left open when it is destroyed,
// before its devices go, so that no handle outlives the buses, pins and
// queues it holds:
//
//   LHandleIo* io = new LHandleIo(pin, session, device); // listed by device's list
//   delete io;                                           // LBoard_CloseIo: unlisted
//   device->GetBoardHandles().EndAll();                  // the unload: the rest ended
//
// Ending a handle withdraws it from the live handles, then closes its bus or
// pin session or cancels its queue, and frees it: a later call with its value
// is refused (-2) without a read, and the board's teardown finds every bus and
// pin free, so it never waits for a session a program left open.
//
// Thread-safe: handles of one board are made and deleted on any thread; one
// spin lock of the flat OS layer guards the links of the list. EndAll runs on
// the thread that destroys the board, beside no other call of the interface
// (as the unload does); it takes each handle out under the lock and ends it
// after the lock is released, so an end (a bus close, a queue cancel, which
// take locks of their own) never runs under it. The lock is taken last: a
// handle may be deleted under the hot-plug handles' lock and the live
// handles' lock.
#pragma once

class LBoardHandle;

class LBoardHandleList
{
public:
    LBoardHandleList();
    // Ends the handles still listed (EndAll).
    ~LBoardHandleList();

    // Called by LBoardHandle only: its constructor and destructor.
    void Add(LBoardHandle& handle);
    void Remove(LBoardHandle& handle);

    // Ends and frees every handle still listed, the latest first.
    void EndAll();

    bool IsEmpty() const;

    LBoardHandleList(const LBoardHandleList&) = delete;
    LBoardHandleList& operator=(const LBoardHandleList&) = delete;

private:
    // Under the lock.
    void Unlink(LBoardHandle& handle);

    void* m_pvLock;
    LBoardHandle* m_poFirst; // the latest made
};
