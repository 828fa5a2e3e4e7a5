/*
 * Presents device buffers, system memory and memory descriptors as one object type that reports
 * planes, size and attributes. A constructor first runs Init, which enters the object in a
 * process-wide live set, then fills the description copy and the planes and sets the valid flag
 * last, so an early return leaves an invalid object. Untyped handles are looked up in that set
 * before they are used as objects. Access to a device buffer goes through the device's buffer
 * manager, while system memory is handed out directly. UnRef deletes at zero, CLBuffer_EndAllOf
 * deletes what is left of a device, and the destructor frees what the object owns.
 */
#include "LBufferClass.h"

#include <cstring>
#include <new>

#include "AurivoxDevice.h"
#include "LLiveSet.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XBufferMgr_XMmInt.h"
#include "XContext.h"

namespace
{
// Built at the first call, so the set exists whatever the order in which static objects are
// constructed.
LLiveSet& LiveBuffers()
{
    // Never destroyed: buffer objects may go in an unload at the program's
    // end (an atexit function, a static object's destructor).
    static LLiveSet* s_poLive = new LLiveSet;
    return *s_poLive;
}

// Bytes of the description record of a kind, 0 for a kind without one.
uint32_t DescriptionSize(uint32_t kind)
{
    switch (kind)
    {
        case LBuffer_Type_LINEAR:
            return sizeof(tagLBuffer_LinearAttributes);
        case LBuffer_Type_VIDEO:
            return sizeof(tagLBuffer_VideoAttributes);
        case LBuffer_Type_SYSTEM_MEMORY:
            return sizeof(tagLBuffer_SystemMemoryAttributes);
        case LBuffer_Type_MEMORY_DESCRIPTOR:
            return sizeof(tagLBuffer_MemoryDescriptorAttributes);
        default:
            return 0;
    }
}

// Null at a missing device, context or manager alike. Callers ask HasContext first, because a
// missing context is an ordinary refusal while a missing manager under a living context is
// asserted.
XBufferMgr* BufferMgrOf(CAurivoxDevice* device)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    return context != nullptr ? context->m_poBufferMgr : nullptr;
}

bool HasContext(CAurivoxDevice* device)
{
    return device != nullptr && device->GetXContext() != nullptr;
}

// Four bytes per pixel of caller memory, computed wide: callers give any
// width and height, and a 32-bit product wraps to a small allocation under a
// large plane.
const uint64_t sc_uiBytesPerPixel = 4;
// Limit for the 32-bit pitch and size fields. A width of 0x3FFFFFFF gives a pitch of 0xFFFFFFFC
// and passes; 0x40000000 gives 0x100000000 and is refused.
const uint64_t sc_uiMax32 = 0xFFFFFFFFull;
} // namespace

// Takes an untyped address, since the value may belong to an object already deleted. The answer
// holds for the moment of the call only: no reference is taken.
bool CLBuffer_IsLive(const void* value)
{
    return LiveBuffers().Contains(value);
}

// The cast comes after the lookup, so a value that is not in the set is never used as an object.
CLBuffer* CLBuffer_Live(const void* value)
{
    return CLBuffer_IsLive(value) ? static_cast<CLBuffer*>(const_cast<void*>(value)) : nullptr;
}

// Null for a buffer of another device, so that one board is not given another's memory. A detached
// object and one over system memory also give null, as neither has a device buffer.
XBuffer* CLBuffer_DeviceBuffer(const void* value, const CAurivoxDevice* device)
{
    const CLBuffer* object = CLBuffer_Live(value);
    if (object == nullptr || object->GetAurivoxDevice() != device)
        return nullptr;
    return object->GetXBuffer();
}

uint32_t CLBuffer_GetLiveCount()
{
    return LiveBuffers().GetCount();
}

// Deletes the device's objects whatever their reference count, so pointers still held to them are
// dead afterwards. Call it while the device and its context exist: the destructor of an owning
// object reads both.
void CLBuffer_EndAllOf(const CAurivoxDevice* device)
{
    auto ofBoard = [](const void* object, void* board)
    { return static_cast<const CLBuffer*>(object)->GetAurivoxDevice() == board; };
    // One at a time out of the set, deleted after its lock is released: the
    // destructor reaches the buffer manager and the set again.
    for (;;)
    {
        const void* taken = LiveBuffers().TakeFirst(ofBoard, const_cast<CAurivoxDevice*>(device));
        if (taken == nullptr)
            return;
        delete static_cast<const CLBuffer*>(taken);
    }
}

// 0 means no object, or an object without a device buffer behind it.
uint64_t CLBuffer_GetLUID(const CLBuffer* buffer)
{
    return buffer != nullptr ? buffer->GetLUID() : 0;
}

uint64_t CLBuffer_GetExternalData(const CLBuffer* buffer)
{
    return buffer != nullptr ? buffer->GetExternalData() : 0;
}

// Goes from a device buffer back to its object through m_pvUserData. The destructor does not clear
// that field on a buffer it does not own, so the address is checked against the live set before it
// is used.
CLBuffer* CLBuffer_FromXBuffer(const XBuffer* buffer)
{
    CLBuffer* object = buffer != nullptr ? CLBuffer_Live(buffer->m_pvUserData) : nullptr;
    if (object == nullptr)
        return nullptr;
    // A detached object no longer stands for the buffer.
    return object->GetXBuffer() == buffer ? object : nullptr;
}

// Must run first in each constructor: with null pointers and cleared flags the destructor can run
// after any early return and frees nothing that was not made. The count starts at 1, the creator's
// own reference.
void CLBuffer::Init(CAurivoxDevice* device)
{
    m_bIsValid = 0;
    m_bOwnsBuffer = 0;
    m_poDevice = device;
    m_uiRefCount = 1;
    std::memset(&m_oPlanes, 0, sizeof(m_oPlanes));
    m_ePixelFormat = static_cast<tagLPixelFormat>(0);
    m_peDescription = nullptr;
    m_uiDescriptionSize = 0;
    m_poTagThread = nullptr;
    m_uiTagValue = 0;
    m_uiTimeStamp = 0;
    m_bCallerMemory = 0;
    m_pvPrivateData = nullptr;
    m_uiExternalData = 0;
    m_poBuffer = nullptr;
    m_uiOrphanRefs = 0;
    m_uiLoanRefs = 0;
    // An object the live set could not take is no handle of the program's:
    // it stays invalid (see the constructors), and its creator deletes it.
    LiveBuffers().Add(this, 0);
}

// The type word at the start of description decides which record is read behind it, so the two
// must agree. For system memory without an address the record is also an output: the allocated
// address and size are written back into it.
CLBuffer::CLBuffer(CAurivoxDevice* device, LBuffer_Type* description)
{
    Init(device);
    if (!VLN_ASSERT(description != nullptr))
        return;
    switch (*description)
    {
        case LBuffer_Type_LINEAR:
        case LBuffer_Type_VIDEO:
        {
            // Copied before the device is looked at, so GetType and GetAttributes answer even for
            // an object whose buffer could not be created.
            CopyDescription(description);
            if (!HasContext(device))
                return;
            XBufferMgr* manager = BufferMgrOf(device);
            if (!VLN_ASSERT(manager != nullptr))
                return;
            if (*description == LBuffer_Type_LINEAR)
            {
                const auto* linear = reinterpret_cast<const tagLBuffer_LinearAttributes*>(description);
                m_poBuffer = manager->CreateAsLinear(linear->uiSize, this);
            }
            else
            {
                const auto* video = reinterpret_cast<const tagLBuffer_VideoAttributes*>(description);
                m_poBuffer = manager->CreateAsVideo(video->uiWidth, video->uiHeight, video->ePixelFormat, this);
            }
            if (m_poBuffer == nullptr)
                return;
            // Set as soon as the buffer exists, so that the destructor gives it back even when
            // TakePlanes fails below.
            m_bOwnsBuffer = 1;
            if (!TakePlanes(*m_poBuffer, *description == LBuffer_Type_LINEAR))
                return;
            // A video buffer keeps the format that was asked for; TakePlanes supplied the format
            // only in the linear case.
            if (*description == LBuffer_Type_VIDEO)
                m_ePixelFormat = reinterpret_cast<const tagLBuffer_VideoAttributes*>(description)->ePixelFormat;
            // An object missing from the live set would be refused by each lookup of its handle,
            // so it must not count as valid.
            m_bIsValid = CLBuffer_IsLive(this) ? 1 : 0;
            return;
        }
        case LBuffer_Type_SYSTEM_MEMORY:
        {
            auto* memory = reinterpret_cast<tagLBuffer_SystemMemoryAttributes*>(description);
            const uint64_t pitchInBytes = static_cast<uint64_t>(memory->uiWidth) * sc_uiBytesPerPixel;
            if (pitchInBytes > sc_uiMax32)
                return;
            if (memory->pucMemory == nullptr)
            {
                // Both factors fit in 32 bits, so the 64-bit product cannot wrap before the check.
                // For 1920 x 1080 the pitch is 7680 and the size 8294400 bytes.
                const uint64_t size = pitchInBytes * memory->uiHeight;
                if (size > sc_uiMax32)
                    return;
                // The nothrow form turns a refused allocation into an invalid object. An exception
                // leaving the constructor would skip the destructor, and with it the removal from
                // the live set. A height of 0 gives size 0, for which new[] still returns a
                // non-null pointer.
                uint8_t* allocated = new (std::nothrow) uint8_t[size];
                if (allocated == nullptr)
                    return;
                memory->uiSize = static_cast<uint32_t>(size);
                memory->pucMemory = allocated;
            }
            else
                m_bCallerMemory = 1;
            SetSinglePlane(memory->ePixelFormat, memory->uiWidth, memory->uiHeight,
                           static_cast<uint32_t>(pitchInBytes));
            // Has to follow the write-back above: the destructor finds the memory to free through
            // the address in this copy.
            CopyDescription(description);
            m_bIsValid = CLBuffer_IsLive(this) ? 1 : 0;
            return;
        }
        case LBuffer_Type_MEMORY_DESCRIPTOR:
        {
            // Describes memory without allocating any or making a device buffer, so both forms of
            // BeginAccess refuse such an object.
            const auto* descriptor = reinterpret_cast<const tagLBuffer_MemoryDescriptorAttributes*>(description);
            const uint64_t pitchInBytes = static_cast<uint64_t>(descriptor->uiWidth) * sc_uiBytesPerPixel;
            if (pitchInBytes > sc_uiMax32)
                return;
            CopyDescription(description);
            SetSinglePlane(descriptor->ePixelFormat, descriptor->uiWidth, descriptor->uiHeight,
                           static_cast<uint32_t>(pitchInBytes));
            m_bIsValid = CLBuffer_IsLive(this) ? 1 : 0;
            return;
        }
        default:
            VLN_ASSERT(false);
            return;
    }
}

// With ownsBuffer nonzero the destructor destroys the buffer. With zero it belongs to someone
// else, who must call Detach before the buffer goes, or m_poBuffer would dangle.
CLBuffer::CLBuffer(CAurivoxDevice* device, XBuffer* buffer, int ownsBuffer)
{
    Init(device);
    if (!VLN_ASSERT(buffer != nullptr))
        return;
    m_poBuffer = buffer;
    m_bOwnsBuffer = ownsBuffer ? 1 : 0;
    DescribeXBuffer(*buffer);
    if (!TakePlanes(*buffer, true))
        return;
    // Linked only once the planes are taken, so CLBuffer_FromXBuffer does not find an object that
    // failed halfway.
    buffer->m_pvUserData = this;
    m_bIsValid = CLBuffer_IsLive(this) ? 1 : 0;
}

// Makes its own buffer over the given allocation and owns it. The ownership flag is set before the
// planes are taken, so a failure there still lets the destructor release the buffer.
CLBuffer::CLBuffer(CAurivoxDevice* device, const tagXMmAlloc& alloc)
{
    Init(device);
    m_poBuffer = XBufferMgr_XMmInt::CreateFromXMmAlloc(alloc);
    if (!VLN_ASSERT(m_poBuffer != nullptr))
        return;
    m_bOwnsBuffer = 1;
    DescribeXBuffer(*m_poBuffer);
    if (!TakePlanes(*m_poBuffer, true))
        return;
    m_poBuffer->m_pvUserData = this;
    m_uiExternalData = alloc.uiReserved;
    m_bIsValid = CLBuffer_IsLive(this) ? 1 : 0;
}

CLBuffer::~CLBuffer()
{
    // Out of the set before anything is freed, so that a lookup does not hand out an object being
    // torn down.
    LiveBuffers().Remove(this);
    // Only an owner reads its device: an object of a capture buffer may
    // outlive the device object, detached.
    XContext* context = m_bOwnsBuffer && m_poDevice != nullptr ? m_poDevice->GetXContext() : nullptr;
    if (context != nullptr && m_poBuffer != nullptr)
    {
        // A buffer with manager data must go back through the manager; one without it is a plain
        // heap object and is deleted directly.
        if (m_poBuffer->m_pvManagerData != nullptr)
        {
            if (context->m_poBufferMgr != nullptr)
                context->m_poBufferMgr->Destroy(m_poBuffer);
        }
        else
            delete m_poBuffer;
    }
    m_poBuffer = nullptr;
    // Only memory the constructor allocated is freed; caller memory stays the caller's. This has
    // to precede the deletion of the description, which holds the address.
    if (m_peDescription != nullptr && *m_peDescription == LBuffer_Type_SYSTEM_MEMORY && !m_bCallerMemory)
        delete[] reinterpret_cast<tagLBuffer_SystemMemoryAttributes*>(m_peDescription)->pucMemory;
    delete[] reinterpret_cast<uint8_t*>(m_peDescription);
    m_peDescription = nullptr;
}

// A type without a record leaves the description null, which GetType reports as 0. The old pointer
// is not freed here, so call this at most once per object.
bool CLBuffer::CopyDescription(const LBuffer_Type* description)
{
    const uint32_t size = DescriptionSize(*description);
    if (size == 0)
        return false;
    uint8_t* copy = new uint8_t[size];
    std::memcpy(copy, description, size);
    m_peDescription = reinterpret_cast<LBuffer_Type*>(copy);
    m_uiDescriptionSize = size;
    return true;
}

// Builds the record for a buffer that came without one. A linear buffer's width is taken as its
// size; a buffer that is neither linear nor video gets no description.
void CLBuffer::DescribeXBuffer(const XBuffer& buffer)
{
    if (buffer.m_eType == XBuffer::eLinear)
    {
        const tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, buffer.m_uiWidth};
        CopyDescription(&linear.eType);
    }
    else if (buffer.m_eType == XBuffer::eVideo)
    {
        const tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, buffer.m_eFormat, buffer.m_uiWidth,
                                                  buffer.m_uiHeight};
        CopyDescription(&video.eType);
    }
}

bool CLBuffer::TakePlanes(const XBuffer& buffer, bool takeFormat)
{
    // Checked before the copy because the count indexes the plane arrays: a larger one would run
    // past their end.
    if (!VLN_ASSERT(buffer.m_uiPlaneCount <= XBuffer::sc_uiMaxPlanes))
        return false;
    if (takeFormat)
        m_ePixelFormat = buffer.m_eType == XBuffer::eLinear ? sc_eLBufferLinearFormat : buffer.m_eFormat;
    // Clears the entries beyond the plane count too, so they read as zero.
    std::memset(&m_oPlanes, 0, sizeof(m_oPlanes));
    m_oPlanes.uiPlaneCount = buffer.m_uiPlaneCount;
    for (uint32_t i = 0; i < buffer.m_uiPlaneCount; ++i)
    {
        const XPlane& plane = buffer.m_aoPlanes[i];
        m_oPlanes.aePixelFormat[i] = plane.m_eFormat;
        m_oPlanes.auiWidth[i] = plane.m_uiWidth;
        m_oPlanes.auiWidthInBytes[i] = plane.m_uiWidthInBytes;
        m_oPlanes.auiHeight[i] = plane.m_uiHeight;
        m_oPlanes.auiPitch[i] = plane.m_uiPitch;
        m_oPlanes.auiPitchInBytes[i] = plane.m_uiPitchInBytes;
    }
    return true;
}

// Rows have no padding: the pitch equals the width. At width 640 the constructor passes 2560
// bytes, which serves as both the width and the pitch in bytes.
void CLBuffer::SetSinglePlane(tagLPixelFormat format, uint32_t width, uint32_t height, uint32_t pitchInBytes)
{
    m_ePixelFormat = format;
    std::memset(&m_oPlanes, 0, sizeof(m_oPlanes));
    m_oPlanes.uiPlaneCount = 1;
    m_oPlanes.aePixelFormat[0] = format;
    m_oPlanes.auiWidth[0] = width;
    m_oPlanes.auiWidthInBytes[0] = pitchInBytes;
    m_oPlanes.auiHeight[0] = height;
    m_oPlanes.auiPitch[0] = width;
    m_oPlanes.auiPitchInBytes[0] = pitchInBytes;
}

uint32_t CLBuffer::AddRef()
{
    return ++m_uiRefCount;
}

// Whoever receives 0 must not touch the object again. The count is kept in a local because the
// member is gone after the delete.
uint32_t CLBuffer::UnRef()
{
    const uint32_t left = --m_uiRefCount;
    if (left == 0)
        delete this;
    return left;
}

LStatus CLBuffer::WaitForRefCount(uint32_t, uint32_t)
{
    return LStatus_OK;
}

uint64_t CLBuffer::GetLUID() const
{
    return m_poBuffer != nullptr ? m_poBuffer->m_uiId : 0;
}

void CLBuffer::SetTag(LDEVICETHREAD_OBJECT* thread, uint64_t value)
{
    m_poTagThread = thread;
    m_uiTagValue = value;
}

void CLBuffer::GetTag(LDEVICETHREAD_OBJECT*& thread, uint64_t& value) const
{
    thread = m_poTagThread;
    value = m_uiTagValue;
}

uint32_t CLBuffer::GetType() const
{
    return m_peDescription != nullptr ? static_cast<uint32_t>(*m_peDescription) : 0;
}

// After Detach the planes are zero, so the result is 0 on either path: a linear object reads width
// 0, another one plane count 0.
uint32_t CLBuffer::GetSize() const
{
    if (m_ePixelFormat == sc_eLBufferLinearFormat)
        return m_oPlanes.auiWidth[0];
    if (m_oPlanes.uiPlaneCount == 0)
        return 0;
    // Each plane at its own format: for a one-plane format that is the
    // buffer's, and a multi-plane code has no line size of its own.
    uint64_t line = 0;
    for (uint32_t i = 0; i < m_oPlanes.uiPlaneCount; ++i)
        line += XPlane::ComputeSizeInByte(m_oPlanes.aePixelFormat[i], m_oPlanes.auiPitch[i]);
    return static_cast<uint32_t>(line * m_oPlanes.auiHeight[0]);
}

// The caller sets the type word before the call, to say which record it has room for. A mismatch
// fails without writing, which keeps the copy within the caller's record.
LStatus CLBuffer::GetAttributes(LBuffer_Type* record) const
{
    if (record == nullptr || m_peDescription == nullptr || *record != *m_peDescription)
        return LStatus_FAIL;
    std::memcpy(record, m_peDescription, m_uiDescriptionSize);
    return LStatus_OK;
}

// Gives each kind a width, height and format; a linear buffer of 4096 bytes becomes 4096 by 1. The
// record's type word is written only for a video buffer, where the whole record is copied.
LStatus CLBuffer::GetVideAttributes(tagLBuffer_VideoAttributes* record) const
{
    if (!VLN_ASSERT(record != nullptr))
        return LStatus_FAIL;
    switch (GetType())
    {
        case LBuffer_Type_LINEAR:
            record->ePixelFormat = sc_eLBufferLinearFormat;
            record->uiWidth = reinterpret_cast<const tagLBuffer_LinearAttributes*>(m_peDescription)->uiSize;
            record->uiHeight = 1;
            return LStatus_OK;
        case LBuffer_Type_VIDEO:
            std::memcpy(record, m_peDescription, sizeof(tagLBuffer_VideoAttributes));
            return LStatus_OK;
        case LBuffer_Type_SYSTEM_MEMORY:
        case LBuffer_Type_MEMORY_DESCRIPTOR:
        {
            // Both records start with the video attributes' fields.
            const auto* video = reinterpret_cast<const tagLBuffer_VideoAttributes*>(m_peDescription);
            record->ePixelFormat = video->ePixelFormat;
            record->uiWidth = video->uiWidth;
            record->uiHeight = video->uiHeight;
            return LStatus_OK;
        }
        default:
            VLN_ASSERT(false);
            return LStatus_FAIL;
    }
}

// System memory ignores planeCount and fills the first address only. A linear buffer gets no
// address here; the form with offsets and sizes does accept it.
LStatus CLBuffer::BeginAccess(uint32_t flags, uint32_t planeCount, uint8_t** addresses)
{
    if (!VLN_ASSERT(flags == 0) || !VLN_ASSERT(addresses != nullptr))
        return LStatus_INVALID_PARAM;
    switch (GetType())
    {
        case LBuffer_Type_SYSTEM_MEMORY:
            addresses[0] = reinterpret_cast<const tagLBuffer_SystemMemoryAttributes*>(m_peDescription)->pucMemory;
            return LStatus_OK;
        case LBuffer_Type_VIDEO:
        {
            // A capture buffer its input destroyed has no memory left.
            if (!HasContext(m_poDevice) || m_poBuffer == nullptr)
                return LStatus_INVALID_PARAM;
            XBufferMgr* manager = BufferMgrOf(m_poDevice);
            if (!VLN_ASSERT(manager != nullptr))
                return LStatus_FAIL;
            return manager->BeginAccess(m_poBuffer, planeCount, addresses);
        }
        default:
            return LStatus_INVALID_PARAM;
    }
}

// Looks at the device buffer and not at the type, so any object that has one is accepted, while
// system memory and detached objects are refused.
LStatus CLBuffer::BeginAccess(uint32_t flags, uint32_t planeCount, uint32_t* offsets, uint32_t* sizes)
{
    if (!VLN_ASSERT(flags == 0))
        return LStatus_INVALID_PARAM;
    if (!HasContext(m_poDevice))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(planeCount != 0))
        return LStatus_INVALID_PARAM;
    if (m_poBuffer == nullptr)
        return LStatus_INVALID_PARAM;
    XBufferMgr* manager = BufferMgrOf(m_poDevice);
    if (!VLN_ASSERT(manager != nullptr))
        return LStatus_FAIL;
    return manager->BeginAccess(m_poBuffer, planeCount, offsets, sizes);
}

// Closes an access opened through the buffer manager on a video buffer. System memory was handed
// out without the manager, so ending its access returns LStatus_INVALID_PARAM.
LStatus CLBuffer::EndAccess()
{
    if (GetType() != LBuffer_Type_VIDEO || !HasContext(m_poDevice) || m_poBuffer == nullptr)
        return LStatus_INVALID_PARAM;
    XBufferMgr* manager = BufferMgrOf(m_poDevice);
    if (!VLN_ASSERT(manager != nullptr))
        return LStatus_FAIL;
    return manager->EndAccess(m_poBuffer);
}

LStatus CLBuffer::RegisterDestroyCallback(void*, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus CLBuffer::UnregisterDestroyCallback(void*, void*)
{
    return LStatus_UNSUPPORTED;
}

// Cuts the object from a buffer about to vanish while references to the object remain. The
// description stays, so GetType still answers. Pointer and planes are cleared before the
// notification, so code reached from it finds no buffer.
void CLBuffer::Detach()
{
    m_poBuffer = nullptr;
    std::memset(&m_oPlanes, 0, sizeof(m_oPlanes));
    // The capture buffer it was handed out as is gone.
    LLiveSet::NotifyWithdrawn(this);
}

bool CLBuffer::TakeLoanRef()
{
    // One down unless none is left: two releases ending at once each take
    // their own, never the same one twice.
    uint32_t left = m_uiLoanRefs.load();
    while (left != 0)
    {
        // On failure the call reloads left with the present count, and the loop tests it for zero
        // again. With a count of 1 and two threads, one swaps 1 for 0 and gets true; the other
        // reloads 0 and gets false.
        if (m_uiLoanRefs.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

// Reads and clears in one step, so no reference is handed out twice. ~LCaptureBufferList adds
// these references, and LCaptureBufferDetach::DetachOne releases each with UnRef after the detach.
uint32_t CLBuffer::TakeOrphanRefs()
{
    return m_uiOrphanRefs.exchange(0);
}
