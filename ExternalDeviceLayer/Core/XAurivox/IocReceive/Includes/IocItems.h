// Item lists over IocCall: a handler whose command maps one item to each
// parameter of its interface function names those parameters' items, in
// parameter order, with their initial values; IocItems reads the request
// items in that order, makes the call with one argument per item and
// appends the reply items in the same order:
//
//   void LVideoOut_GetSignalType(IocInBuffer const& in, IocOutBuffer& out)
//   {
//       IocItems<IocObject<LHandleVideoOut, sc_uiVideoOut>, IocOut<LVideo_SignalType, sc_uiEnumInitial>>(
//           ::LVideoOut_GetSignalType, in, out);
//   }
//
// An item is a request value (IocIn), a request record passed by address
// (IocRef), a request value the function takes through a pointer
// (IocByAddress), an
// output (IocOut, appended after the call whatever the status), a request
// record passed in and replied as the call left it (IocInOut, or IocRecord
// for a size-prefixed one), a checked object value (IocDevice, IocObject), a
// handle the call makes (IocNewHandle, recorded in the session), a capture
// buffer the call loans (IocCaptureBuffer), or a reply area or data run
// whose size is the u32 item just before it (IocArea, IocRun). Every value
// starts at its initial value, which an item that cannot be read leaves in
// place. The items' arguments must be the
// function's parameters exactly, so a list that does not fit its function
// does not compile.
//
// Lives on the stack of the thread that received the frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <type_traits>

#include "IocCall.h"
#include "IocInterface.h"
#include "IocMgr.h"

// Initial values of the enumerations (0x7FFFFFFF) and pixel formats (0xFFFFFFFF).
const uint64_t sc_uiEnumInitial = 0x7FFFFFFF;
const uint64_t sc_uiPixelFormatInitial = 0xFFFFFFFF;

// A value of type T at its initial value: zero-filled records and null
// pointers, INIT for integers and enumerations.
template <typename T, uint64_t INIT> T IocInitial()
{
    if constexpr (std::is_class<T>::value)
    {
        T value;
        std::memset(static_cast<void*>(&value), 0, sizeof(value));
        return value;
    }
    else if constexpr (std::is_pointer<T>::value)
        return nullptr;
    else
        return static_cast<T>(INIT);
}

template <typename T, uint64_t INIT = 0> struct IocIn
{
    T m_value = IocInitial<T, INIT>();
    void Read(IocCall& call) { call.In(m_value); }
    T Arg() { return m_value; }
    void Write(IocCall&) {}
};

template <typename T> struct IocRef : IocIn<T>
{
    const T* Arg() { return &this->m_value; }
};

template <typename T> struct IocByAddress : IocIn<T>
{
    T* Arg() { return &this->m_value; }
};

template <typename T, uint64_t INIT = 0> struct IocOut
{
    T m_value = IocInitial<T, INIT>();
    void Read(IocCall&) {}
    T* Arg() { return &m_value; }
    void Write(IocCall& call) { call.Out(m_value); }
};

template <typename T> struct IocInOut : IocByAddress<T>
{
    void Write(IocCall& call) { call.Out(this->m_value); }
};

// A reply area of N bytes the function fills, zero when it does not.
template <uint32_t N> struct IocOutBytes
{
    uint8_t m_auc[N] = {};
    void Read(IocCall&) {}
    void* Arg() { return m_auc; }
    void Write(IocCall& call) { call.OutBytes(m_auc, N); }
};

// A size-prefixed record of the request, passed by address and replied as
// the call left it (as many bytes as its size field says).
template <typename R> struct IocRecord
{
    R m_value = IocInitial<R, 0>();
    void Read(IocCall& call) { call.InRecord(m_value); }
    R* Arg() { return &m_value; }
    void Write(IocCall& call) { call.OutRecord(m_value); }
};

// A reply area of the size the item before it read, reserved after the
// end-of-request check and before the call; null when the reply has no room.
struct IocArea
{
    uint8_t* m_pucArea = nullptr;
    void Read(IocCall&) {}
    void Settle(IocCall& call, uint32_t size) { m_pucArea = call.Area(size); }
    uint8_t* Arg() { return m_pucArea; }
    void Write(IocCall&) {}
};

// A data run in place whose length must be the size the item before it
// read; another length aborts the command (no call, status -10).
struct IocRun
{
    uint8_t* m_pucData = nullptr;
    uint32_t m_uiLength = 0;
    void Read(IocCall& call) { call.Run(m_pucData, m_uiLength); }
    void Settle(IocCall& call, uint64_t size)
    {
        call.EndOfRequest();
        if (m_uiLength != size)
            call.Abort();
    }
    const uint8_t* Arg() { return m_pucData; }
    void Write(IocCall&) {}
};

// A 64-byte name, zero-filled, sent whole.
struct IocOutName
{
    char m_ac[64] = {};
    void Read(IocCall&) {}
    char* Arg() { return m_ac; }
    void Write(IocCall& call) { call.OutName(m_ac); }
};

struct IocDevice
{
    LDEVICE_OBJECT* m_poDevice = nullptr;
    void Read(IocCall& call) { call.Device(m_poDevice); }
    LDEVICE_OBJECT* Arg() { return m_poDevice; }
    void Write(IocCall&) {}
};

// A handle or buffer object an earlier reply handed out, of a kind of MASK.
template <typename H, uint32_t MASK> struct IocObject
{
    H* m_poObject = nullptr;
    void Read(IocCall& call) { call.Object(m_poObject, MASK); }
    H* Arg() { return m_poObject; }
    void Write(IocCall&) {}
};

// A handle the call makes: recorded in the caller's session, then replied
// (0 when the call made none).
template <typename H, IocLSession::EHandleType TYPE> struct IocNewHandle
{
    H* m_poHandle = nullptr;
    void Read(IocCall& call) { call.Makes(TYPE); }
    H** Arg() { return &m_poHandle; }
    void Write(IocCall& call)
    {
        call.Record(m_poHandle, TYPE);
        call.OutObject(m_poHandle);
    }
};

// A capture buffer the call loans from the input of the list's first item
// (its handle): the buffer value, its LUID and its external data (three
// zeros without a buffer). The value is handed out as a capture buffer of
// KIND, not recorded in the session: the input owns it. A loan the live
// objects cannot take is given back to the input (GIVE_BACK) and answered -6.
template <IocLSession::EHandleType KIND, typename H, LStatus (*GIVE_BACK)(H*, LBUFFER_OBJECT*)>
struct IocCaptureBuffer
{
    LBUFFER_OBJECT* m_poBuffer = nullptr;
    void Read(IocCall&) {}
    LBUFFER_OBJECT** Arg() { return &m_poBuffer; }
    void WriteFor(IocCall& call, H* input)
    {
        if (m_poBuffer != nullptr && IocLiveObjects::Add(m_poBuffer, KIND) == 0)
        {
            VLN_ASSERT(false);
            GIVE_BACK(input, m_poBuffer);
            call.SetStatus(LStatus_OUT_OF_MEMORY);
            m_poBuffer = nullptr;
        }
        call.OutObject(m_poBuffer);
        call.Out(CLBuffer_GetLUID(m_poBuffer));
        call.Out(CLBuffer_GetExternalData(m_poBuffer));
    }
};

// The plain numbers the families pass in and out.
typedef IocIn<uint32_t> IocU32;
typedef IocIn<int32_t> IocI32;
typedef IocOut<uint32_t> IocU32Out;
typedef IocOut<int32_t> IocI32Out;
typedef IocOut<uint64_t> IocU64Out;

// The interface function of an item list: its parameters are the items'
// arguments, exactly.
template <typename... ITEMS> using IocFunction = LStatus (*)(decltype(std::declval<ITEMS&>().Arg())...);

// Settles an item that takes its size from the item before it (one with a
// Settle step: IocArea, IocRun); the others have nothing to settle.
template <typename ITEM, typename BEFORE>
auto IocSettle(IocCall& call, ITEM& item, BEFORE& before, int) -> decltype(item.Settle(call, before.m_value))
{
    item.Settle(call, before.m_value);
}
template <typename ITEM, typename BEFORE> void IocSettle(IocCall&, ITEM&, BEFORE&, long) {}
template <typename TUPLE, size_t... I> void IocSettleAll(IocCall& call, TUPLE& items, std::index_sequence<I...>)
{
    (IocSettle(call, std::get<I + 1>(items), std::get<I>(items), 0), ...);
}

// Writes an item's reply part; an item that needs the object of the list's
// first item (WriteFor: IocCaptureBuffer) is given it.
template <typename ITEM, typename FIRST>
auto IocWrite(IocCall& call, ITEM& item, FIRST& first, int) -> decltype(item.WriteFor(call, first.Arg()))
{
    item.WriteFor(call, first.Arg());
}
template <typename ITEM, typename FIRST> void IocWrite(IocCall& call, ITEM& item, FIRST&, long)
{
    item.Write(call);
}

// Reads the items, settles the areas and runs, calls F with one argument
// per item, writes the status and appends the reply items.
template <typename... ITEMS> void IocItems(IocFunction<ITEMS...> F, IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    std::tuple<ITEMS...> items;
    std::apply([&](auto&... item) { (item.Read(call), ...); }, items);
    IocSettleAll(call, items, std::make_index_sequence<sizeof...(ITEMS) - 1>());
    std::apply(
        [&](auto&... item)
        {
            call.Call([&] { return F(item.Arg()...); });
            (IocWrite(call, item, std::get<0>(items), 0), ...);
        },
        items);
}

// A closing command: (handle) -> status; the value leaves the live objects
// and the caller's session whatever the status.
template <typename H, uint32_t MASK> void IocClose(LStatus (*F)(H*), IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    H* handle = nullptr;
    call.ClosingObject(handle, MASK);
    call.CallClosing([&] { return F(handle); });
}

// A loaned capture buffer given back to its input: (handle, buffer) ->
// status. The buffer's value leaves the live objects before the call, in one
// step with its check: of two give-backs of one loan the second is refused
// with -2, and only a later loan hands the value out anew. A call that fails
// puts the value back (unless the buffer went meanwhile). While other
// requests use the buffer, the give-back waits for them to leave, and then
// makes its call: the reply is always its own call's status
// (IocCall::CallGiveBack).
template <typename H, uint32_t HANDLE_MASK, uint32_t BUFFER_MASK>
void IocGiveBack(LStatus (*F)(H*, LBUFFER_OBJECT*), IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    H* handle = nullptr;
    LBUFFER_OBJECT* buffer = nullptr;
    call.Object(handle, HANDLE_MASK).Object(buffer, BUFFER_MASK);
    call.CallGiveBack(F, handle, buffer);
}

// The object kinds of the channel families.
const uint32_t sc_uiVideoOut = 1u << IocLSession::eVideoOut;
const uint32_t sc_uiVideoIn = 1u << IocLSession::eVideoIn;
const uint32_t sc_uiAudioIn = 1u << IocLSession::eAudioIn;
const uint32_t sc_uiAudioOut = 1u << IocLSession::eAudioOut;
const uint32_t sc_uiVideoCapture = 1u << IocLSession::eVideoCaptureBuffer;
const uint32_t sc_uiAudioCapture = 1u << IocLSession::eAudioCaptureBuffer;

// Registers a family's list, in its order.
inline void IocRegister(IocMgr& mgr, const SIocCommandList& list)
{
    for (uint32_t i = 0; i < list.m_uiCount; ++i)
        mgr.RegisterIo(list.m_psRows[i].m_uiId, list.m_psRows[i].m_pfnHandler);
}

// A receive handler NAME: the board-interface function NAME called over the
// items listed, in their order.
#define IOC_ITEMS(NAME, ...)                                                                                         \
    void NAME(IocInBuffer const& in, IocOutBuffer& out)                                                              \
    {                                                                                                                \
        IocItems<__VA_ARGS__>(::NAME, in, out);                                                                      \
    }

// One row of a family's registration table: the command and its handler.
#define IOC_ROW(NAME) {eIoc##NAME, static_cast<IocMgr::PFN_IocHandler>(NAME)},

// A family's two command lists, over the tables sc_asRegisterIoc and
// sc_asRegisterIocEx of its namespace FAMILY##Handlers (each family's file
// keeps its handlers and item types there), and the two functions that
// register them.
#define IOC_FAMILY_REGISTRATION(FAMILY)                                                                                \
    const SIocCommandList g_s##FAMILY##Ioc = {FAMILY##Handlers::sc_asRegisterIoc,                                      \
                                              sizeof(FAMILY##Handlers::sc_asRegisterIoc) /                             \
                                                  sizeof(FAMILY##Handlers::sc_asRegisterIoc[0])};                      \
    const SIocCommandList g_s##FAMILY##IocEx = {FAMILY##Handlers::sc_asRegisterIocEx,                                  \
                                                sizeof(FAMILY##Handlers::sc_asRegisterIocEx) /                         \
                                                    sizeof(FAMILY##Handlers::sc_asRegisterIocEx[0])};                  \
    void FAMILY##RegisterIoc(IocMgr& mgr)                                                                              \
    {                                                                                                                  \
        IocRegister(mgr, g_s##FAMILY##Ioc);                                                                            \
    }                                                                                                                  \
    void FAMILY##RegisterIocEx(IocMgr& mgr)                                                                            \
    {                                                                                                                  \
        IocRegister(mgr, g_s##FAMILY##IocEx);                                                                          \
    }
