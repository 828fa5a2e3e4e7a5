// Entry points of the IOC layer for a host transport: open a session on a
// board, hand each request frame with a reply buffer to LIoReceive, close the
// session. Sessions are checked at every use: only one LIoOpen handed out and
// LIoClose has not closed yet is taken.
//
//   IocLSession* session = nullptr;
//   LIoOpen(Aurivox_GetDevice(0), &session);
//   LIoReceive(session, request, requestSize, reply, sizeof(reply));
//   LIoClose(session);               // releases what the session still holds
//
// Any thread may call them. Each request holds a use of its session while it
// runs; a close marks the session closed at once (no new request is taken),
// and the last use to leave (the close itself, or the last request running
// then) releases what the session holds and frees it. No object is released
// while any request (of any session) that named it is still running: the
// last such request releases it as it leaves. A session lives on after the
// library unload
// (its close then releases nothing: the objects went with the boards). One
// spin lock of the flat OS layer guards the open sessions and the taking of
// uses (a use is given back with one atomic step, without it).
#pragma once

#include <stdint.h>

#include "LAurivox.h"
#include "LStatus.h"

// A session of the IOC layer (opaque to hosts).
#ifdef __cplusplus
class IocLSession;
#else
typedef struct IocLSession IocLSession;
#endif

// The host's callbacks for buffers it maps for a user-mode client.
typedef LStatus (*PFN_IocBeginAccessForUm)(uint64_t buffer, uint32_t flags, uint32_t count, uint64_t* addresses);
typedef LStatus (*PFN_IocEndAccessForUm)(uint64_t buffer, uint32_t count, uint64_t* addresses);

#ifdef __cplusplus
extern "C"
{
#endif

    // -2 for a null device; -1 for a null output, a device without context or
    // without services; -6 when the session's mutex cannot be made (nothing
    // handed out); else 0 with a new session.
    LStatus LIoOpen(LDEVICE_OBJECT* device, IocLSession** session);
    // Runs one request. The reply is a new frame over replySize bytes; a reply
    // under 28 bytes is left unwritten (a report). A request under 28 bytes is
    // not a frame (no report, status -10); reads never go past requestSize. A
    // session LIoOpen did not hand out (or already closed) is answered -2.
    void LIoReceive(IocLSession* session, void* request, uint32_t requestSize, void* reply, uint32_t replySize);
    // -2 for a null session, one LIoOpen did not hand out, or one already
    // closed; else 0, the session closed: with no request running it has
    // released every object it made and still holds; else the last request to
    // leave releases them.
    LStatus LIoClose(IocLSession* session);
    // Stores the host's two buffer-access callbacks (either may be null).
    void LIoRegisterLBufferAccessForUm(PFN_IocBeginAccessForUm begin, PFN_IocEndAccessForUm end);

#ifdef __cplusplus
}
#endif
