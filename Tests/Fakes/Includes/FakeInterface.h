// A recording fake of the function interface, linked in place of the
// library by an executable whose VLN_INTERFACE_BACKEND property is "fake".
// Every function of FakeInterfaceSignatures.h records its call (arguments as
// 64-bit values, and the bytes each record argument points to), answers the
// status scripted for it (0 by default), writes the scripted outputs, and
// hands out a new distinct handle through every handle output it leaves
// unscripted on success. Boards: FakeInterface::Device(n), n below the count.
// In reuse mode a value that a releasing function took back (or that Free
// names) is handed out again by the next handle output, the latest first, as
// an allocator reuses freed memory. A hook given to DuringNextCall runs in the
// middle of that call (recorded, not yet answered), outside the fake's lock,
// so it may call the interface or the IOC layer: a call in flight.
// Buffer values answer CLBuffer_GetLUID and CLBuffer_GetExternalData with
// what SetBufferData gave them.
//
//   FakeInterface::Reset();
//   FakeInterface::Script("LBuffer_GetAperture", LStatus_OK, {{1, Bytes(uint64_t(0xE0000000))}});
//   ... LIoReceive(...) ...
//   auto calls = FakeInterface::Calls("LBuffer_GetAperture");
//   EXPECT_EQ(1u, calls.size());
//   FakeInterface::DuringNextCall("LBuffer_Create", [&] { LIoClose(session); });
//
// A std::mutex guards the log, the scripts, the hooks and the free values:
// any thread may call.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LAurivox.h"
#include "LStatus.h"

class OsServices;

namespace FakeInterface
{
struct SCall
{
    std::string m_oName;
    std::vector<uint64_t> m_auiArgs;
    std::vector<std::vector<uint8_t>> m_aaucBytes; // per argument: what a record argument pointed to
};

// Outputs by argument index: the bytes written where that argument points.
typedef std::map<unsigned, std::vector<uint8_t>> COutputs;

void Reset();
// The next call of the function answers this (scripts queue per function).
void Script(const std::string& name, LStatus status, const COutputs& outputs = COutputs());
// Every call so far, in order; or those of one function.
std::vector<SCall> Calls();
std::vector<SCall> Calls(const std::string& name);
// The handles handed out so far, in order (a reused value again).
std::vector<uint64_t> Handles();

// Reuse mode (off after Reset).
void SetReuseAddresses(bool on);
// A value the device layer destroyed on its own: free for reuse.
void Free(uint64_t value);
// The next call of the function runs the hook before it answers (hooks
// queue per function).
void DuringNextCall(const std::string& name, const std::function<void()>& hook);

// What CLBuffer::GetLUID and CLBuffer::GetExternalData give for a buffer
// value (0 and 0 unless set; cleared by Reset).
void SetBufferData(uint64_t buffer, uint64_t luid, uint64_t externalData);
std::pair<uint64_t, uint64_t> BufferData(const void* buffer);

void SetDeviceCount(uint32_t count); // 1 after Reset
LDEVICE_OBJECT* Device(uint32_t index);
// LDevice_GetOsServices answers this status (services only with 0).
void SetServicesStatus(LStatus status);
OsServices& Services();

template <typename T> std::vector<uint8_t> Bytes(const T& value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
} // namespace FakeInterface
