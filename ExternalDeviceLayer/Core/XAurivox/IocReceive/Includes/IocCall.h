// The one unpack-call-pack routine of the receive handlers. A handler names
// its items in frame order and its particular steps; IocCall keeps the order
// every command follows:
//
//   void LDebug_GetTraceData(IocInBuffer const& in, IocOutBuffer& out)
//   {
//       IocCall call(in, out);
//       LDEVICE_OBJECT* device = nullptr;
//       uint32_t size = 0;
//       uint64_t first = 0;
//       call.Device(device).In(size);               // 1. reads, in item order
//       uint8_t* area = call.Area(size);            // 2. end check, 3. reserved reply areas
//       call.Run([&] { return LDebug_GetTraceData(device, size, area, &first); });
//       call.Out(first);                            // 4. call, status, 5. reply items
//   }
//
// Every value starts at its initial value (0, null, a zero-filled record);
// an item that cannot be read leaves it so and the call still runs. Object
// values (boards, handles, buffer objects) are checked before the call: a
// value that is not a live object of the expected kind is reported and
// answered -2 without a call, the reply items following at their initial
// values as after a failed call; a null value reaches the function. Each
// object value the check takes is pinned until the IocCall ends, after the
// reply items: no release frees it meanwhile (IocLiveObjects); the end may
// run a release left to this request as the value's last user. Abort
// (a data run disagreeing with its size) leaves the status at -10 and
// appends nothing more.
//
// A call that creates or releases a channel's handle (an IocNewHandle of a
// channel kind, the closing command of one) holds the lock of that channel
// across the interface call, and only it (IocChannelHandleLock.h): an open's
// channel is the board and the first u32 item after it (the index); no other
// call of a request takes a lock of this layer. A give-back that meets
// other users of its buffer waits for them to leave (IocLiveObjects).
//
// Lives on the stack of the thread that received the frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "IocBuffers.h"
#include "IocChannelHandleLock.h"
#include "IocLSession.h"
#include "IocLiveObjects.h"
#include "LBuffer.h"
#include "LStatus.h"
#include "VlnAssert.h"

class IocCall
{
public:
    IocCall(IocInBuffer const& in, IocOutBuffer& out) : m_roIn(in), m_roOut(out) {}
    // The request ends: its pins go, newest first.
    ~IocCall()
    {
        while (m_uiPins != 0)
        {
            --m_uiPins;
            IocLiveObjects::Leave(m_asPins[m_uiPins].m_pvValue, m_asPins[m_uiPins].m_uiPin);
        }
    }

    // A fixed-size value (or record) of the request.
    template <typename T> IocCall& In(T& value)
    {
        m_roIn >> value;
        if constexpr (std::is_same<T, uint32_t>::value)
            if (m_uiU32Items++ == 0)
                m_uiFirstU32 = value;
        return *this;
    }
    // A fixed-size value of size bytes (records sent shorter than their type).
    IocCall& InBytes(void* value, uint32_t size)
    {
        m_roIn.ReadValue(value, size);
        return *this;
    }
    // A size-prefixed record: the item's bytes over the start of the record.
    template <typename R> IocCall& InRecord(R& record)
    {
        m_roIn.ReadRecord(&record, sizeof(R));
        return *this;
    }
    // A board: a device object the library enumerates.
    template <typename T> IocCall& Device(T*& device)
    {
        ReadObject(device);
        if (device != nullptr && !IocLiveObjects::IsDevice(device))
            Refuse();
        m_pvDevice = device;
        return *this;
    }
    // A handle or buffer object handed out by an earlier reply, of one of
    // the kinds of the mask.
    template <typename T> IocCall& Object(T*& object, uint32_t kindMask)
    {
        ReadObject(object);
        if (object != nullptr && !Pin(object, kindMask))
            Refuse();
        return *this;
    }
    // The object a closing command takes back: read and checked as Object,
    // and kept for CallClosing.
    template <typename T> IocCall& ClosingObject(T*& object, uint32_t kindMask)
    {
        Object(object, kindMask);
        m_pvClosing = object;
        m_uiClosingKinds = kindMask;
        m_bChannelHandles = IocChannelHandleLock::Covers(kindMask);
        m_bClosing = true;
        return *this;
    }
    // The call makes a handle of the kind: a channel's is made under the
    // lock of its channel.
    IocCall& Makes(IocLSession::EHandleType kind)
    {
        m_bChannelHandles = IocChannelHandleLock::Covers(kind);
        m_eMakes = kind;
        return *this;
    }
    // A data run in place (null and 0 when there is none).
    IocCall& Run(uint8_t*& data, uint32_t& length)
    {
        if (!m_roIn.ReadNextDataPtr(&data, &length))
        {
            data = nullptr;
            length = 0;
        }
        return *this;
    }

    // The end-of-request check, once (the steps after it make it themselves).
    void EndOfRequest()
    {
        if (m_bEndChecked)
            return;
        m_bEndChecked = true;
        m_roIn.CheckAllDataRead();
    }
    // A reply area of exactly size bytes for the function to fill; null
    // when the reply has no room.
    uint8_t* Area(uint32_t size)
    {
        EndOfRequest();
        uint8_t* area = nullptr;
        if (!m_bAborted)
            m_roOut.WriteNextDataPtr(&area, size);
        return area;
    }
    // Reports and ends the command: no call, status -10, no more items.
    void Abort()
    {
        VLN_ASSERT(false);
        m_bAborted = true;
    }
    // Reports and answers -2 without a call (an unsafe request).
    void Refuse()
    {
        VLN_ASSERT(false);
        m_bRefused = true;
    }
    bool IsRefused() const { return m_bRefused; }

    // Calls the function unless a value was refused (then -2), and writes
    // the status.
    template <typename F> LStatus Call(F function)
    {
        EndOfRequest();
        if (m_bAborted)
            return LStatus_UNSUPPORTED;
        m_eStatus = m_bRefused ? LStatus_INVALID_PARAM : CallInterface(function);
        m_roOut < m_eStatus;
        m_bCalled = !m_bRefused;
        return m_eStatus;
    }
    // A closing command: the value leaves the replies' live objects before
    // the call, in one step with its check (an object made afterwards at the
    // same address stays; of two closes of one value the second is refused
    // with -2), and the caller's session forgets it after the call, whatever
    // the status. While another request uses the value, the release is left
    // to the last of them (IocLiveObjects), after this one ended every wait
    // on the value (a waiting request answers -12 and leaves); this one
    // answers 0.
    template <typename F> LStatus CallClosing(F function)
    {
        EndOfRequest();
        if (m_bAborted || m_bRefused || m_pvClosing == nullptr)
            return Call(function);
        const IocLiveObjects::ETaken taken =
            IocLiveObjects::TakePinned(m_pvClosing, PinOf(m_pvClosing), m_uiClosingKinds);
        if (taken == IocLiveObjects::eRefused)
        {
            Refuse();
            return Call(function);
        }
        DropPin(m_pvClosing);
        const LStatus status = taken == IocLiveObjects::eNow ? Call(function) : AnswerLeft();
        if (m_roIn.GetSession() != nullptr)
            m_roIn.GetSession()->ForgetHandle(m_pvClosing);
        return status;
    }
    // A give-back of the loaned buffer to the input handle, both pinned by
    // this request: the buffer is withdrawn (others answer -2), given back
    // with F once no other request uses it (this one waits for those inside
    // their calls: IocLiveObjects::AwaitOthers), and settled after: live
    // again when F failed. The reply is F's status.
    template <typename H> LStatus CallGiveBack(LStatus (*F)(H*, LBUFFER_OBJECT*), H* handle, LBUFFER_OBJECT* buffer)
    {
        EndOfRequest();
        if (m_bAborted || m_bRefused || buffer == nullptr)
            return Call([&] { return F(handle, buffer); });
        const uint64_t kept = PinOf(buffer);
        const IocLiveObjects::ETaken taken = IocLiveObjects::WithdrawPinned(buffer, kept);
        if (taken == IocLiveObjects::eRefused)
        {
            Refuse();
            return Call([&] { return F(handle, buffer); });
        }
        DropPin(buffer);
        if (taken == IocLiveObjects::eLeft)
            IocLiveObjects::AwaitOthers(buffer, kept);
        const LStatus status = Call([&] { return F(handle, buffer); });
        IocLiveObjects::Settle(buffer, kept, status != LStatus_OK);
        return status;
    }
    // True once the function ran.
    bool WasCalled() const { return m_bCalled; }
    // Writes a status without a call (a command answered by this layer).
    void SetStatus(LStatus status)
    {
        if (!m_bAborted)
            m_roOut < status;
    }

    // A reply item of a fixed-size value.
    template <typename T> IocCall& Out(const T& value)
    {
        if (!m_bAborted)
            m_roOut << value;
        return *this;
    }
    IocCall& OutBytes(const void* value, uint32_t size)
    {
        if (!m_bAborted)
            m_roOut.WriteValue(value, size);
        return *this;
    }
    // A size-prefixed record: as many bytes as its size field says.
    template <typename R> IocCall& OutRecord(const R& record)
    {
        if (!m_bAborted)
            m_roOut.WriteRecord(&record, sizeof(R));
        return *this;
    }
    // A 64-byte name area, whole.
    IocCall& OutName(const char* name)
    {
        if (!m_bAborted)
            m_roOut.WriteName64(name);
        return *this;
    }
    // An object value handed out by the reply.
    template <typename T> IocCall& OutObject(T* object) { return Out(uint64_t(reinterpret_cast<uintptr_t>(object))); }

    // Bookkeeping of a handed-out object: the replies' live objects and, when
    // the request carries one, the caller's session, which records the
    // object's generation. An object that cannot be registered (out of
    // memory) is released again, the status becomes -6 and the object null,
    // so a value replied with success is always live and released by its
    // session's close.
    template <typename T> void Record(T*& object, IocLSession::EHandleType type)
    {
        if (object != nullptr && !Register(object, type))
            object = nullptr;
    }
    IocInBuffer const& GetIn() const { return m_roIn; }

    IocCall(const IocCall&) = delete;
    IocCall& operator=(const IocCall&) = delete;

private:
    // Makes the interface call; one that creates or releases a channel's
    // handle holds that channel's lock across it, and only it.
    template <typename F> LStatus CallInterface(F& function)
    {
        if (!m_bChannelHandles)
            return function();
        m_poChannelLock = m_bClosing ? &IocChannelHandleLock::TakeFor(m_pvClosing)
                                     : &IocChannelHandleLock::Of(m_pvDevice, m_eMakes, m_uiFirstU32);
        std::lock_guard<std::mutex> guard(*m_poChannelLock);
        return function();
    }

    // False after releasing the object and answering -6.
    bool Register(void* object, IocLSession::EHandleType type)
    {
        // A channel's handle notes its channel before it goes live, for its release.
        if (IocChannelHandleLock::Covers(type) && m_poChannelLock != nullptr &&
            !IocChannelHandleLock::Remember(object, *m_poChannelLock))
        {
            VLN_ASSERT(false);
            IocLSession::ReleaseHandleUnder(object, type, *m_poChannelLock);
            SetStatus(LStatus_OUT_OF_MEMORY);
            return false;
        }
        const uint64_t generation = IocLiveObjects::Add(object, type);
        IocLSession* session = m_roIn.GetSession();
        if (generation != 0 && (session == nullptr || session->RecordHandle(object, type, generation)))
            return true;
        VLN_ASSERT(false);
        // A value that was live may meanwhile be in use, or closed, by a
        // request that guessed it: its release follows the live objects.
        if (generation == 0 || IocLiveObjects::TakeGeneration(object, generation, type) == IocLiveObjects::eNow)
            IocLSession::ReleaseHandle(object, type);
        SetStatus(LStatus_OUT_OF_MEMORY);
        return false;
    }

    // The pins of the values this request named (a handler names at most
    // four objects).
    static const uint32_t sc_uiMaxPins = 4;
    struct SPin
    {
        const void* m_pvValue;
        uint64_t m_uiPin;
    };
    bool Pin(const void* value, uint32_t kindMask)
    {
        if (!VLN_ASSERT(m_uiPins < sc_uiMaxPins))
            return false;
        const uint64_t pin = IocLiveObjects::Enter(value, kindMask);
        if (pin == 0)
            return false;
        m_asPins[m_uiPins++] = {value, pin};
        return true;
    }
    // The latest pin of the value (0 when none).
    uint64_t PinOf(const void* value) const
    {
        for (uint32_t i = m_uiPins; i-- != 0;)
            if (m_asPins[i].m_pvValue == value)
                return m_asPins[i].m_uiPin;
        return 0;
    }
    // Forgets the latest pin of the value without leaving: it went with a take.
    void DropPin(const void* value)
    {
        for (uint32_t i = m_uiPins; i-- != 0;)
            if (m_asPins[i].m_pvValue == value)
            {
                for (uint32_t j = i + 1; j < m_uiPins; ++j)
                    m_asPins[j - 1] = m_asPins[j];
                --m_uiPins;
                return;
            }
    }
    // The status of a release left to the value's last user: the value is
    // taken for good, the call comes later.
    LStatus AnswerLeft()
    {
        m_eStatus = LStatus_OK;
        m_roOut < m_eStatus;
        return m_eStatus;
    }

    template <typename T> void ReadObject(T*& object)
    {
        uint64_t value = 0;
        m_roIn >> value;
        object = reinterpret_cast<T*>(static_cast<uintptr_t>(value));
    }

    IocInBuffer const& m_roIn;
    IocOutBuffer& m_roOut;
    bool m_bEndChecked = false;
    bool m_bAborted = false;
    bool m_bRefused = false;
    bool m_bCalled = false;
    LStatus m_eStatus = LStatus_UNSUPPORTED;
    void* m_pvClosing = nullptr; // the object of a closing command
    uint32_t m_uiClosingKinds = 0;
    bool m_bChannelHandles = false; // the call creates or releases a channel's handle
    bool m_bClosing = false;        // ... releases it (a closing command)
    IocLSession::EHandleType m_eMakes = IocLSession::eVideoOut; // the kind an open makes
    const void* m_pvDevice = nullptr; // the board item, the first u32 item and their count: an open's channel
    uint32_t m_uiFirstU32 = 0;
    uint32_t m_uiU32Items = 0;
    std::mutex* m_poChannelLock = nullptr; // the channel lock the call held
    SPin m_asPins[sc_uiMaxPins];
    uint32_t m_uiPins = 0;
};
