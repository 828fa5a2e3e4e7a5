// The buffer object behind LBUFFER_OBJECT: a reference-counted wrapper around
// a buffer in board memory (an XBuffer), around caller memory, or around a
// caller's memory descriptor. It keeps its own copy of its description, its
// plane description and pixel format, and a time stamp, a tag and an external
// value for the caller. An XBuffer it wraps points back to it through its user
// slot, which is how a capture buffer an input hands out becomes the object
// the program receives.
//
//   CLBuffer* buffer = new CLBuffer(device, &description.eType); // count 1
//   if (!buffer->IsValid()) buffer->UnRef();                     // deleted
//   buffer->AddRef();                                            // count 2
//   buffer->UnRef(); buffer->UnRef();                            // deleted at 0
//
// Objects of capture buffers do not own their XBuffer (the input does); when
// the input destroys it, the object is detached (no XBuffer, no planes), so
// later calls fail cleanly rather than reach freed memory.
//
// Every object is in a process-wide live set from its construction to its
// deletion (CLBuffer_IsLive); values coming from programs or IOC frames are
// looked up there (CLBuffer_Live) before they are read. No lock of its own:
// the counts (references, orphan and loan references) are atomic,
// everything else is set by the thread that owns the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "LApiTypes.h"
#include "LAurivox.h"
#include "LBuffer.h"
#include "LStatus.h"

class XBuffer;

// The pixel format of a linear buffer: one byte per pixel, the width is the size.
const tagLPixelFormat sc_eLBufferLinearFormat = static_cast<tagLPixelFormat>(5);

class CLBuffer
{
public:
    // From a description (kinds 1, 2, 4 and 8); kind 4 with a null pointer
    // allocates the memory and writes size and pointer back into it.
    CLBuffer(CAurivoxDevice* device, LBuffer_Type* description);
    // Over a buffer made elsewhere (a capture buffer: owns 0).
    CLBuffer(CAurivoxDevice* device, XBuffer* buffer, int ownsBuffer);
    // Over a host allocation record; owns the XBuffer built from it.
    CLBuffer(CAurivoxDevice* device, const tagXMmAlloc& alloc);
    virtual ~CLBuffer();

    int IsValid() const { return m_bIsValid; }

    uint32_t AddRef();
    // Drops one reference and deletes the object when it was the last; the
    // count left.
    uint32_t UnRef();
    uint32_t GetRefCount() const { return m_uiRefCount; }
    LStatus WaitForRefCount(uint32_t count, uint32_t timeoutMs);

    uint64_t GetLUID() const;
    uint64_t GetExternalData() const { return m_uiExternalData; }
    void SetExternalData(uint64_t value) { m_uiExternalData = value; }
    void SetPrivateData(void* data) { m_pvPrivateData = data; }
    void* GetPrivateData() const { return m_pvPrivateData; }
    void SetTimestamp(uint64_t stamp) { m_uiTimeStamp = stamp; }
    uint64_t GetTimestamp() const { return m_uiTimeStamp; }
    void SetTag(LDEVICETHREAD_OBJECT* thread, uint64_t value);
    void GetTag(LDEVICETHREAD_OBJECT*& thread, uint64_t& value) const;

    // CPU access: the process address of each of the first planeCount planes.
    LStatus BeginAccess(uint32_t flags, uint32_t planeCount, uint8_t** addresses);
    // Aperture access: each plane's offset in the aperture and its size in bytes.
    LStatus BeginAccess(uint32_t flags, uint32_t planeCount, uint32_t* offsets, uint32_t* sizes);
    LStatus EndAccess();

    XBuffer* GetXBuffer() const { return m_poBuffer; }
    uint32_t GetSize() const;
    uint32_t GetType() const;
    LStatus GetAttributes(LBuffer_Type* record) const;
    LStatus GetVideAttributes(tagLBuffer_VideoAttributes* record) const;
    const tagLBuffer_PlaneInfo& GetPlaneInfo() const { return m_oPlanes; }
    tagLPixelFormat GetPixelFormat() const { return m_ePixelFormat; }
    CAurivoxDevice* GetAurivoxDevice() const { return m_poDevice; }
    LStatus RegisterDestroyCallback(void* callback, void* userData);
    LStatus UnregisterDestroyCallback(void* callback, void* userData);

    // The input destroyed the XBuffer: forget it and its planes.
    void Detach();
    // The references a freed buffer-object list left behind (see
    // LCaptureBufferList); dropped when the object is detached.
    void AddOrphanRef() { ++m_uiOrphanRefs; }
    uint32_t TakeOrphanRefs();
    // The references audio loans added (LAudioIn_GetNextBuffer), counted
    // per loan: marked when a loan is handed out, one taken when a loan
    // ends. A loan of the same buffer made on another thread between a
    // release's give-back and its take marks its own, and a second release
    // of an ended loan finds nothing to drop.
    void MarkLoanRef() { ++m_uiLoanRefs; }
    // True when a loan's reference was left to drop (one taken).
    bool TakeLoanRef();

    CLBuffer(const CLBuffer&) = delete;
    CLBuffer& operator=(const CLBuffer&) = delete;

private:
    void Init(CAurivoxDevice* device);
    // Copies the record of its kind; false for a kind without a record.
    bool CopyDescription(const LBuffer_Type* description);
    // Planes and pixel format from the XBuffer; false for more than 3 planes.
    bool TakePlanes(const XBuffer& buffer, bool takeFormat);
    // The description a buffer of that type gets (capture and host buffers).
    void DescribeXBuffer(const XBuffer& buffer);
    // One plane of a caller-memory or descriptor description.
    void SetSinglePlane(tagLPixelFormat format, uint32_t width, uint32_t height, uint32_t pitchInBytes);

    uint32_t m_bIsValid;
    uint32_t m_bOwnsBuffer;
    CAurivoxDevice* m_poDevice;
    std::atomic<uint32_t> m_uiRefCount;
    tagLBuffer_PlaneInfo m_oPlanes;
    tagLPixelFormat m_ePixelFormat;
    LBuffer_Type* m_peDescription; // owned copy, null when none
    uint32_t m_uiDescriptionSize;
    LDEVICETHREAD_OBJECT* m_poTagThread;
    uint64_t m_uiTagValue;
    uint64_t m_uiTimeStamp;
    uint32_t m_bCallerMemory;
    void* m_pvPrivateData;
    uint64_t m_uiExternalData;
    XBuffer* m_poBuffer;
    std::atomic<uint32_t> m_uiOrphanRefs;
    std::atomic<uint32_t> m_uiLoanRefs;
};

// A live buffer object: made and not yet deleted.
bool CLBuffer_IsLive(const void* value);
// The live object behind a value from a program or a frame, or null when the
// value is none: the one look-up before any such value is read.
CLBuffer* CLBuffer_Live(const void* value);
// The device buffer of a live object of the given board, or null: a value
// that is no live object, an object without device buffer (caller memory, a
// descriptor, a detached capture buffer) and an object of another board (its
// buffer lies in that board's memory) have none to give to this board.
XBuffer* CLBuffer_DeviceBuffer(const void* value, const CAurivoxDevice* device);
// Number of live buffer objects.
uint32_t CLBuffer_GetLiveCount();
// The live object an XBuffer's user slot points back to, or null.
CLBuffer* CLBuffer_FromXBuffer(const XBuffer* buffer);
// CLBuffer::GetLUID and CLBuffer::GetExternalData of an object, as plain
// functions (the IOC layer's replies; a test fake of the interface defines
// its own).
uint64_t CLBuffer_GetLUID(const CLBuffer* buffer);
uint64_t CLBuffer_GetExternalData(const CLBuffer* buffer);
