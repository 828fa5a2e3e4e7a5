/*
 * Stands in for the interface during tests. Each row of the signature table becomes a function
 * that passes its arguments to Invoke, which records them, runs a queued hook, takes a queued
 * script, fills the output arguments and returns the scripted status. The functions written by
 * hand after the table answer from settings instead and leave no record. They all share one
 * process-wide SState, so a test calls Reset first and queues its scripts and hooks before the
 * call they are meant for.
 */
#include "FakeInterface.h"

#include <deque>
#include <mutex>
#include <set>
#include <type_traits>

#include "FakeInterfaceSignatures.h"
#include "IocInterface.h"
#include "OsServices.h"

namespace FakeInterface
{
namespace
{
struct SScript
{
    LStatus m_eStatus;
    // Keyed by the argument's position from 0, counting inputs as well as outputs.
    COutputs m_oOutputs;
};

const uint32_t sc_uiMaxDevices = 8;
const uint64_t sc_uiFirstHandle = 0x7F0000000000ull;

struct SState
{
    // Not recursive: code that holds it must not call another function here that locks, nor run a
    // hook.
    std::mutex m_oLock;
    std::vector<SCall> m_aoCalls;
    std::map<std::string, std::deque<SScript>> m_oScripts;
    // In the order handed out, with a reused value listed again. Its size numbers the next new
    // handle, so dropping single entries would repeat values.
    std::vector<uint64_t> m_auiHandles;
    std::map<std::string, std::deque<std::function<void()>>> m_oHooks;
    bool m_bReuse = false;
    std::set<uint64_t> m_oOutstanding; // handed out and not taken back (reuse mode)
    std::vector<uint64_t> m_auiFree;   // taken back, the latest last (reuse mode)
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> m_oBufferData; // buffer -> LUID, external data
    uint32_t m_uiDeviceCount = 1;
    LStatus m_eServicesStatus = LStatus_OK;
    alignas(16) uint8_t m_aaucDevices[sc_uiMaxDevices][64] = {};
};

SState& State()
{
    static SState s_oState;
    return s_oState;
}

template <typename T, typename = void> struct IsComplete : std::false_type
{
};
// Chosen only when sizeof(T) compiles; for a type that is merely declared, substitution fails and
// the primary template answers false.
template <typename T> struct IsComplete<T, decltype(void(sizeof(T)))> : std::true_type
{
};

// Plain records and values; not data areas, handles or objects.
template <typename T> constexpr bool IsRecord()
{
    typedef typename std::remove_cv<T>::type U;
    // Completeness is tested first because is_trivially_copyable needs a complete type. Byte and
    // character pointers are turned away since they carry no length.
    if constexpr (!IsComplete<T>::value || std::is_void<U>::value || std::is_same<U, uint8_t>::value ||
                  std::is_same<U, char>::value || std::is_pointer<U>::value)
        return false;
    else
        return std::is_trivially_copyable<T>::value && !std::is_polymorphic<T>::value;
}

// Bytes a record argument points to; none for data areas and handles.
template <typename T> std::vector<uint8_t> PointedBytes(const T* p)
{
    if constexpr (IsRecord<T>())
    {
        if (p != nullptr)
            return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(p),
                                        reinterpret_cast<const uint8_t*>(p) + sizeof(T));
    }
    return {};
}
// A description record: as long as its kind says.
std::vector<uint8_t> PointedBytes(const LBuffer_Type* p)
{
    if (p == nullptr)
        return {};
    // The pointer is to the first field of a larger record, so LINEAR reads 8 bytes, VIDEO 16, and
    // another kind only the field itself. Callers must pass the field inside its whole record, not
    // a lone LBuffer_Type variable.
    size_t size = *p == LBuffer_Type_LINEAR ? 8 : *p == LBuffer_Type_VIDEO ? 16 : sizeof(*p);
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + size);
}

// Each branch adds one entry to m_auiArgs and one to m_aaucBytes, so the same index names an
// argument in both.
template <typename T> void RecordArg(SCall& call, T value)
{
    if constexpr (std::is_pointer<T>::value)
    {
        call.m_auiArgs.push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)));
        call.m_aaucBytes.push_back(PointedBytes(value));
    }
    else if constexpr (std::is_class<T>::value)
    {
        // A record passed by value: its bytes, and as a value when it fits.
        static_assert(sizeof(T) <= sizeof(uint64_t), "records by value are small");
        // Zeroed first because a record shorter than 8 bytes fills only part of it.
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        call.m_auiArgs.push_back(bits);
        call.m_aaucBytes.push_back(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&value),
                                                        reinterpret_cast<const uint8_t*>(&value) + sizeof(T)));
    }
    else
    {
        call.m_auiArgs.push_back(static_cast<uint64_t>(value));
        call.m_aaucBytes.push_back({});
    }
}

// A scripted output is copied whatever the status, so a failing call can still write; its length
// comes from the script and must fit the target. Without a script, only a pointer to a class
// pointer is filled, and only on success.
template <typename T> void WriteOutput(SState& state, T value, const std::vector<uint8_t>* script, bool succeeded)
{
    if constexpr (std::is_pointer<T>::value)
    {
        if (value == nullptr)
            return;
        typedef typename std::remove_pointer<T>::type U;
        if (script != nullptr)
            std::memcpy(static_cast<void*>(const_cast<typename std::remove_const<U>::type*>(value)), script->data(),
                        script->size());
        else if constexpr (std::is_pointer<U>::value && std::is_class<typename std::remove_pointer<U>::type>::value)
        {
            // A handle output: a new value, never an address of anything,
            // or in reuse mode the value taken back last.
            if (succeeded)
            {
                // The count includes reused handles, so a new value differs from those given since
                // Reset. With two handed out, the third is 0x7F0000000300.
                uint64_t handle = sc_uiFirstHandle + 0x100 * (state.m_auiHandles.size() + 1);
                if (state.m_bReuse && !state.m_auiFree.empty())
                {
                    handle = state.m_auiFree.back();
                    state.m_auiFree.pop_back();
                }
                // Noted only in this mode, so handles given out before it was switched on are not
                // reused when released.
                if (state.m_bReuse)
                    state.m_oOutstanding.insert(handle);
                state.m_auiHandles.push_back(handle);
                *value = reinterpret_cast<U>(static_cast<uintptr_t>(handle));
            }
        }
    }
    else
    {
        (void)state;
        (void)value;
        (void)script;
        (void)succeeded;
    }
}

// The releasing functions and the argument that names the value they take back.
const std::map<std::string, unsigned>& ReleasingFunctions()
{
    static const std::map<std::string, unsigned> s_oReleasing = {
        {"LBuffer_UnRef", 0},           {"LBuffer_Destroy", 0},         {"LXBuffer_Destroy", 1},
        {"LBoard_CloseI2c", 0},         {"LBoard_CloseIo", 0},          {"LBoard_DestroyHotPlugEventQueue", 0},
        {"LVideoOut_ReleaseHandle", 0}, {"LVideoIn_ReleaseHandle", 0}, {"LAudioIn_ReleaseHandle", 0},
        {"LAudioOut_ReleaseHandle", 0},
    };
    return s_oReleasing;
}

// Reuse mode: a value handed out and not yet taken back becomes free.
void FreeValue(SState& state, uint64_t value)
{
    // The erase returns 1 only for a value still outstanding, so a second release or a null handle
    // adds nothing and no value is free twice.
    if (state.m_bReuse && state.m_oOutstanding.erase(value) != 0)
        state.m_auiFree.push_back(value);
}

// Record, hook, answer, in that order: the hook already sees this call in Calls(), and because the
// script is looked up afterwards, a hook can still queue the answer for the call in flight.
template <typename... A> LStatus Invoke(const char* name, A... args)
{
    SState& state = State();
    SCall call;
    call.m_oName = name;
    (RecordArg(call, args), ...);
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(state.m_oLock);
        state.m_aoCalls.push_back(call);
        auto found = state.m_oHooks.find(name);
        if (found != state.m_oHooks.end() && !found->second.empty())
        {
            hook = found->second.front();
            // Removed before it runs, so a hook that calls the same function does not start itself
            // again.
            found->second.pop_front();
        }
    }
    // Runs without the lock, because a hook that calls back into the fake would otherwise
    // deadlock.
    if (hook)
        hook();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    SScript script{LStatus_OK, {}};
    auto found = state.m_oScripts.find(name);
    if (found != state.m_oScripts.end() && !found->second.empty())
    {
        script = found->second.front();
        found->second.pop_front();
    }
    unsigned index = 0;
    // The index advances for plain values too, so it matches the argument's position; the comma
    // fold guarantees left to right order.
    auto write = [&](auto value)
    {
        auto output = script.m_oOutputs.find(index++);
        WriteOutput(state, value, output != script.m_oOutputs.end() ? &output->second : nullptr,
                    script.m_eStatus == LStatus_OK);
    };
    (write(args), ...);
    auto releasing = ReleasingFunctions().find(name);
    // A failed release leaves the value outstanding.
    if (script.m_eStatus == LStatus_OK && releasing != ReleasingFunctions().end())
        FreeValue(state, call.m_auiArgs[releasing->second]);
    return script.m_eStatus;
}
} // namespace

// Handle numbering starts over, so values from before the call can be handed out again; device
// addresses and the Services() object stay the same.
void Reset()
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    state.m_aoCalls.clear();
    state.m_oScripts.clear();
    state.m_auiHandles.clear();
    state.m_oHooks.clear();
    state.m_bReuse = false;
    state.m_oOutstanding.clear();
    state.m_auiFree.clear();
    state.m_oBufferData.clear();
    state.m_uiDeviceCount = 1;
    state.m_eServicesStatus = LStatus_OK;
}

void Script(const std::string& name, LStatus status, const COutputs& outputs)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    state.m_oScripts[name].push_back(SScript{status, outputs});
}

std::vector<SCall> Calls()
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    return state.m_aoCalls;
}

std::vector<SCall> Calls(const std::string& name)
{
    std::vector<SCall> calls;
    // Calls() takes the lock itself and returns a copy; locking here as well would deadlock.
    for (const SCall& call : Calls())
        if (call.m_oName == name)
            calls.push_back(call);
    return calls;
}

std::vector<uint64_t> Handles()
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    return state.m_auiHandles;
}

// Turning the mode off keeps the outstanding and free values, which count again once it is back
// on.
void SetReuseAddresses(bool on)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    state.m_bReuse = on;
}

void Free(uint64_t value)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    FreeValue(state, value);
}

void DuringNextCall(const std::string& name, const std::function<void()>& hook)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    state.m_oHooks[name].push_back(hook);
}

void SetBufferData(uint64_t buffer, uint64_t luid, uint64_t externalData)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    state.m_oBufferData[buffer] = std::make_pair(luid, externalData);
}

std::pair<uint64_t, uint64_t> BufferData(const void* buffer)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    auto found = state.m_oBufferData.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer)));
    return found != state.m_oBufferData.end() ? found->second : std::make_pair(uint64_t(0), uint64_t(0));
}

void SetDeviceCount(uint32_t count)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    state.m_uiDeviceCount = count < sc_uiMaxDevices ? count : sc_uiMaxDevices;
}

// Ignores the configured count, so a test can name device 1 while only one is reported. The
// address is fixed and needs no lock.
LDEVICE_OBJECT* Device(uint32_t index)
{
    SState& state = State();
    return index < sc_uiMaxDevices ? reinterpret_cast<LDEVICE_OBJECT*>(state.m_aaucDevices[index]) : nullptr;
}

void SetServicesStatus(LStatus status)
{
    SState& state = State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    state.m_eServicesStatus = status;
}

OsServices& Services()
{
    static OsServices s_oServices(nullptr);
    return s_oServices;
}
} // namespace FakeInterface

// The interface, one definition per row.
#define FAKE_INTERFACE_DEFINE(NAME, PARAMS, ARGS)                                                                    \
    extern "C" LStatus NAME PARAMS                                                                                   \
    {                                                                                                                \
        return FakeInterface::Invoke(#NAME, FAKE_INTERFACE_EXPAND ARGS);                                             \
    }
// ARGS arrives in its own parentheses so that its commas do not split the macro argument; this
// strips them, turning (a, b) into a, b.
#define FAKE_INTERFACE_EXPAND(...) __VA_ARGS__
FAKE_INTERFACE_SIGNATURES(FAKE_INTERFACE_DEFINE)

// The buffer values the fake hands out are no objects: their LUID and
// external data are what the test set for them (0 otherwise).
uint64_t CLBuffer_GetLUID(const CLBuffer* buffer)
{
    return FakeInterface::BufferData(buffer).first;
}

uint64_t CLBuffer_GetExternalData(const CLBuffer* buffer)
{
    return FakeInterface::BufferData(buffer).second;
}

extern "C" uint32_t Aurivox_GetDeviceCount(void)
{
    FakeInterface::SState& state = FakeInterface::State();
    std::lock_guard<std::mutex> guard(state.m_oLock);
    return state.m_uiDeviceCount;
}

extern "C" LDEVICE_OBJECT* Aurivox_GetDevice(uint32_t index)
{
    return index < Aurivox_GetDeviceCount() ? FakeInterface::Device(index) : nullptr;
}

// Null arguments are refused before the set status is looked at; on failure *services is left
// untouched.
LStatus LDevice_GetOsServices(LDEVICE_OBJECT* device, OsServices** services)
{
    if (device == nullptr || services == nullptr)
        return LStatus_INVALID_PARAM;
    FakeInterface::SState& state = FakeInterface::State();
    LStatus status;
    {
        std::lock_guard<std::mutex> guard(state.m_oLock);
        status = state.m_eServicesStatus;
    }
    if (status == LStatus_OK)
        *services = &FakeInterface::Services();
    return status;
}
