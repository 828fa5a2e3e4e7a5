// One opener of the IOC layer on one board: LIoOpen makes it, each request
// of that opener carries it, LIoClose destroys it. It records each handle a
// command made through it until a command closes it, and releases what is
// left, newest first, when it is destroyed; a recorded value that is no
// longer live (closed through another session, destroyed by the device
// layer) is dropped without a call.
//
//   IocLSession session(os);
//   session.RecordHandle(handle, IocLSession::eI2c);  // after the open returned
//   session.ForgetHandle(handle);                     // after the close returned
//
// The session's mutex guards the handle list; the destructor calls the
// releasing functions with it held. Sessions share nothing with each other.
#pragma once

#include <cstdint>

#include "CMList.h"
#include "LStatus.h"

class OsServices;
struct SHMutex;

class IocLSession
{
public:
    // Also the first nine kinds of the replies' live objects.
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
    };

    struct HandleAndType
    {
        void* m_pvHandle;
        EHandleType m_eType;
    };

    explicit IocLSession(OsServices& os);
    virtual ~IocLSession();

    // Calls the releasing function of the kind and returns its status; -2
    // and no call for a kind above 8. The list is not touched.
    LStatus ReleaseHandle(void* handle, EHandleType type);

    // Appends {handle, type} unless the handle is null or already recorded
    // (of any kind).
    void RecordHandle(void* handle, EHandleType type);
    // Removes the first entry, oldest first, holding the handle.
    void ForgetHandle(void* handle);

    // The recorded entries, oldest first (a copy taken under the mutex).
    uint32_t GetHandles(HandleAndType* entries, uint32_t capacity) const;

    IocLSession(const IocLSession&) = delete;
    IocLSession& operator=(const IocLSession&) = delete;

private:
    OsServices* m_poOs; // not owned
    SHMutex* m_poMutex;
    CMList<HandleAndType> m_oHandles;
};
