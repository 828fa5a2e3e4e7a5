// Frame buffers (commands 25 and 27): a video buffer in board memory, client
// memory reached over PCIe (one contiguous region, a list of 4 KiB pages, or
// up to three planes with a status page and a frame counter), or a handle.
// Buffer objects over client memory go to the buffer cache when their frame
// buffer is destroyed and are taken back for the same memory and geometry.
//
// Sizes of client geometry are computed in 64 bits: a descriptor whose size
// does not fit its u32 would describe less memory than the engines write.
#include "PAVOServer.h"

#include <cstring>
#include <new>

namespace
{
const uint64_t sc_ui64Page = 4096;
const uint32_t sc_uiNoSharedOffset = 0xFFFFFFFFu;
const uint32_t sc_uiCounterBufferSize = 4096;

// A size rounded up to whole pages; false when it does not fit a descriptor.
bool PageRounded(uint64_t size, uint32_t& rounded)
{
    const uint64_t pages = (size + sc_ui64Page - 1) / sc_ui64Page * sc_ui64Page;
    if (pages > 0xFFFFFFFFull)
        return false;
    rounded = static_cast<uint32_t>(pages);
    return true;
}

// Bytes per pixel of one plane of a code; 0 when the code has none.
uint32_t PlaneBytesPerPixel(tagLPixelFormat format, uint32_t plane)
{
    const uint32_t pixels = LPixelFormat_GetNbPixelsPerColorUnit(format, plane);
    return pixels == 0 ? 0 : LPixelFormat_GetBpp(format, plane) / pixels / 8;
}

// Planes of a code: those the pixel-format table describes, from plane 0 on.
uint32_t FormatPlaneCount(tagLPixelFormat format)
{
    uint32_t planes = 0;
    while (planes < 3 && LPixelFormat_GetNbPixelsPerColorUnit(format, planes) != 0)
        ++planes;
    return planes;
}
} // namespace

bool PAVOServer::PitchHoldsLines(const PAVO_Attrib_CreateFrameBuffer_In& record, tagLPixelFormat format,
                                 uint32_t bytesPerPixel)
{
    // Every plane's line: the first plane's bytes per pixel as the kinds
    // count them, the later planes' at the format's width scale.
    const uint32_t widthScale = GetWidthScaleFactorFromPixelFormat(format);
    for (uint32_t plane = 0; plane < 3; ++plane)
    {
        const uint32_t bytes = plane == 0 ? bytesPerPixel : PlaneBytesPerPixel(format, plane);
        const uint32_t scale = plane == 0 ? 1 : widthScale;
        if (bytes == 0 || scale == 0)
            continue;
        if (static_cast<uint64_t>(record.uiWidth / scale) * bytes > record.uiPitchInBytes)
            return false;
    }
    return true;
}

PAVOServer::tagFrameBufferInfo::tagFrameBufferInfo()
    : uiQueued(0), poImage(nullptr), poStatusPage(nullptr), poCounterBuffer(nullptr), uiWidth(0), uiHeight(0),
      uiPitchInBytes(0), uiPitchInPixels(0), ui64TargetId(0), uiPlanarFlag(0),
      eFormat(static_cast<tagLPixelFormat>(0)), paoDescriptors(nullptr), uiDescriptorCount(0),
      uiDestroyAfterTransfer(0), uiHandleFlag(0), ui64InputId(0), uiPageOffset(0), oStatusPageDescriptor()
{
}

void PAVOServer::ReleaseFrameBufferObjects(tagFrameBufferInfo& info)
{
    if (info.poImage != nullptr && info.uiHandleFlag == 0)
        LBuffer_Destroy(info.poImage);
    info.poImage = nullptr;
    if (info.poStatusPage != nullptr)
        LBuffer_Destroy(info.poStatusPage);
    info.poStatusPage = nullptr;
    if (info.poCounterBuffer != nullptr)
        LBuffer_Destroy(info.poCounterBuffer);
    info.poCounterBuffer = nullptr;
    delete[] info.paoDescriptors;
    info.paoDescriptors = nullptr;
    info.uiDescriptorCount = 0;
}

bool PAVOServer::IsIssuedBufferHandle(uint64_t value) const
{
    // No reply of the protocol hands a buffer-object handle to the client,
    // so no value the client sends is one the server issued.
    (void)value;
    return false;
}

uint32_t PAVOServer::CreateBufferObject(void* description, LBUFFER_OBJECT*& buffer, bool clearCacheFirst)
{
    buffer = nullptr;
    LStatus status = LBuffer_Create(m_poDevice, static_cast<LBuffer_Type*>(description), &buffer);
    if (status != LStatus_OK)
    {
        // The cached objects may hold what a new one needs.
        if (clearCacheFirst)
            m_oBufferCache.Clear();
        buffer = nullptr;
        status = LBuffer_Create(m_poDevice, static_cast<LBuffer_Type*>(description), &buffer);
    }
    if (status != LStatus_OK)
    {
        buffer = nullptr;
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    if (buffer == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_RECORD);
        return PAVO_ERR_NO_RECORD;
    }
    return PAVO_OK;
}

uint32_t PAVOServer::MakePlanarImage(const PAVO_Attrib_CreateFrameBuffer_In& record, tagFrameBufferInfo& info)
{
    if (record.aoPlanes[0].ui64BusAddress == 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_RECORD);
        return PAVO_ERR_NO_RECORD;
    }
    // The record has three plane entries: a count beyond them would read
    // past the request.
    // Every frame is written in the format's whole layout: a record that
    // describes fewer or more planes would have planes written through
    // memory it never named.
    const uint32_t planes = record.uiPlaneCount;
    if (planes == 0 || planes > 3 || planes != FormatPlaneCount(info.eFormat))
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    // Bus address 0 is no client memory: the planes and the status page
    // after each frame would be written there.
    for (uint32_t i = 1; i < planes; ++i)
    {
        if (record.aoPlanes[i].ui64BusAddress == 0)
        {
            PAVO_LOG_ERROR(PAVO_ERR_NO_RECORD);
            return PAVO_ERR_NO_RECORD;
        }
    }
    if (record.aoPlanes[0].ui64StatusPage == 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_RECORD);
        return PAVO_ERR_NO_RECORD;
    }
    info.paoDescriptors = new (std::nothrow) tagLBuffer_MemoryDescriptor[planes]();
    if (info.paoDescriptors == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_OBJECT_MEMORY);
        return PAVO_ERR_NO_OBJECT_MEMORY;
    }
    info.uiDescriptorCount = 1;
    for (uint32_t i = 0; i < planes; ++i)
    {
        const uint32_t ws = i == 0 ? 1 : GetWidthScaleFactorFromPixelFormat(info.eFormat);
        const uint32_t hs = i == 0 ? 1 : GetHeightScaleFactorFromPixelFormat(info.eFormat);
        const uint32_t bytes = PlaneBytesPerPixel(info.eFormat, i);
        uint32_t size = 0;
        if (ws == 0 || hs == 0 || bytes == 0 ||
            !PageRounded(static_cast<uint64_t>(record.uiHeight / hs) * (record.uiWidth / ws) * bytes, size))
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
        info.paoDescriptors[i].ui64BusAddress = record.aoPlanes[i].ui64BusAddress;
        info.paoDescriptors[i].uiSize = size;
    }
    tagLBuffer_MemoryDescriptorVideo image = {6, info.eFormat, record.uiWidth, record.uiHeight, planes, 0,
                                              reinterpret_cast<uint64_t>(info.paoDescriptors)};
    uint32_t status = CreateBufferObject(&image, info.poImage, false);
    if (status != PAVO_OK)
        return status;

    info.oStatusPageDescriptor.ui64BusAddress = record.aoPlanes[0].ui64StatusPage;
    info.oStatusPageDescriptor.uiSize = static_cast<uint32_t>(sc_ui64Page);
    tagLBuffer_MemoryDescriptorLinear page = {5, 1, reinterpret_cast<uint64_t>(&info.oStatusPageDescriptor)};
    status = CreateBufferObject(&page, info.poStatusPage, false);
    if (status != PAVO_OK)
        return status;

    if (LBuffer_CreateLinear(m_poDevice, sc_uiCounterBufferSize, &info.poCounterBuffer) != LStatus_OK ||
        info.poCounterBuffer == nullptr)
    {
        info.poCounterBuffer = nullptr;
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    uint8_t* counter = nullptr;
    if (LBuffer_BeginAccess(info.poCounterBuffer, 0, 1, &counter) != LStatus_OK || counter == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    memset(counter, 0, sizeof(uint32_t));
    LBuffer_EndAccess(info.poCounterBuffer);
    return PAVO_OK;
}

uint32_t PAVOServer::MakeDescribedImage(const PAVO_Attrib_CreateFrameBuffer_In& record, uint32_t length,
                                        uint32_t bytesPerPixel, tagFrameBufferInfo& info)
{
    uint32_t count = 1;
    const uint64_t* pages = nullptr;
    if (record.ui64ContiguousBusAddress == 0)
    {
        count = record.uiPageCount;
        const uint64_t listBytes = static_cast<uint64_t>(count) * sizeof(uint64_t);
        if (record.uiPageListInSharedBuffer != 0)
        {
            if (record.uiSharedBufferOffset == sc_uiNoSharedOffset)
            {
                PAVO_LOG_ERROR(PAVO_ERR_SHARED_OFFSET);
                return PAVO_ERR_SHARED_OFFSET;
            }
            if (m_pucSharedBufferAddress == nullptr ||
                record.uiSharedBufferOffset + listBytes > static_cast<uint64_t>(sc_uiSharedBufferSize))
            {
                PAVO_LOG_ERROR(PAVO_ERR_INVALID);
                return PAVO_ERR_INVALID;
            }
            pages = reinterpret_cast<const uint64_t*>(m_pucSharedBufferAddress + record.uiSharedBufferOffset);
        }
        else
        {
            if (PAVO_CREATE_FRAME_BUFFER_IN_SIZE + listBytes > length)
            {
                PAVO_LOG_ERROR(PAVO_ERR_INVALID);
                return PAVO_ERR_INVALID;
            }
            pages = reinterpret_cast<const uint64_t*>(reinterpret_cast<const uint8_t*>(&record) +
                                                      PAVO_CREATE_FRAME_BUFFER_IN_SIZE);
        }
    }
    info.paoDescriptors = new (std::nothrow) tagLBuffer_MemoryDescriptor[count]();
    if (info.paoDescriptors == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_OBJECT_MEMORY);
        return PAVO_ERR_NO_OBJECT_MEMORY;
    }
    info.uiDescriptorCount = count;
    if (pages == nullptr)
    {
        uint32_t size = 0;
        if (!PageRounded(static_cast<uint64_t>(record.uiHeight) * info.uiPitchInPixels * bytesPerPixel, size))
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
        info.paoDescriptors[0].ui64BusAddress = record.ui64ContiguousBusAddress & ~(sc_ui64Page - 1);
        info.paoDescriptors[0].uiSize = size;
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint64_t page = 0;
            memcpy(&page, pages + i, sizeof(page)); // the shared buffer's list need not be aligned
            info.paoDescriptors[i].ui64BusAddress = page << 12;
            info.paoDescriptors[i].uiSize = static_cast<uint32_t>(sc_ui64Page);
        }
        info.uiPageOffset = static_cast<uint32_t>(record.ui64ClientAddress & (sc_ui64Page - 1));
        // The pages hold the image's lines from its offset on, or the engines
        // would write past the client's pages.
        if (info.uiPageOffset + static_cast<uint64_t>(record.uiHeight) * record.uiPitchInBytes >
            static_cast<uint64_t>(count) * sc_ui64Page)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
    }

    info.poImage = m_oBufferCache.GetBuffer(info.paoDescriptors, count, info.uiPitchInPixels, record.uiHeight,
                                            info.eFormat);
    if (info.poImage == nullptr)
    {
        tagLBuffer_MemoryDescriptorVideo image = {6, info.eFormat, info.uiPitchInPixels, record.uiHeight, count, 0,
                                                  reinterpret_cast<uint64_t>(info.paoDescriptors)};
        const uint32_t status = CreateBufferObject(&image, info.poImage, true);
        if (status != PAVO_OK)
            return status;
    }
    tagLBuffer_PlaneInfo planes = {};
    if (LBuffer_GetPlaneInfo(info.poImage, &planes) != LStatus_OK)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    if (planes.uiPlaneCount != 1 || planes.auiPitchInBytes[0] != record.uiPitchInBytes ||
        planes.auiPitch[0] != info.uiPitchInPixels)
    {
        PAVO_LOG_ERROR(PAVO_ERR_PLANE_LAYOUT);
        return PAVO_ERR_PLANE_LAYOUT;
    }
    return PAVO_OK;
}

uint32_t PAVOServer::MakeFrameBuffer(const PAVO_Attrib_CreateFrameBuffer_In& record, uint32_t length,
                                     tagFrameBufferInfo& info)
{
    info.eFormat = TranslatePixelFormat_PAVOToAurivox(record.ePixelFormat);
    const uint32_t code = static_cast<uint32_t>(info.eFormat);
    uint32_t bytesPerPixel = 0;
    if (code == 0x02000024 || code == 0x02000025)
        bytesPerPixel = 2;
    else if (code == 56)
        bytesPerPixel = 4;
    else
        bytesPerPixel = PlaneBytesPerPixel(info.eFormat, 0);
    if (bytesPerPixel == 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    info.uiWidth = record.uiWidth;
    info.uiHeight = record.uiHeight;
    info.uiPitchInBytes = record.uiPitchInBytes;
    info.uiPitchInPixels = record.uiPitchInBytes / bytesPerPixel;
    info.uiDestroyAfterTransfer = record.uiDestroyAfterTransfer;

    // Client memory laid out by a pitch narrower than its lines would have
    // the engines write past each line and past the memory: refused before
    // anything is made. A board buffer and a handle have their own layout.
    const bool clientMemory =
        record.uiPlanarFlag != 0 || (record.ui64ClientAddress != 0 && record.uiHandleFlag == 0 &&
                                     (record.ui64ContiguousBusAddress != 0 || record.uiPageCount != 0));
    if (clientMemory && !PitchHoldsLines(record, info.eFormat, bytesPerPixel))
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }

    // A second record under an id in use would be refused by the map after
    // its objects were made: refuse it before.
    {
        AutoMutex lock(*this, m_poFrameBufferLock);
        lock.Lock();
        if (m_oFrameBuffers.Find(record.ui64FrameBufferId) != nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
    }

    if (record.uiPlanarFlag != 0)
    {
        info.uiPlanarFlag = 1;
        return MakePlanarImage(record, info);
    }
    const bool described = record.ui64ContiguousBusAddress != 0 || record.uiPageCount != 0;
    if (record.ui64ClientAddress == 0 || (record.uiHandleFlag == 0 && !described))
    {
        if (code == 0)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
        if (LBuffer_CreateVideo(m_poDevice, info.eFormat, record.uiWidth, record.uiHeight, &info.poImage) !=
            LStatus_OK)
        {
            info.poImage = nullptr;
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
            return PAVO_ERR_DEVICE_LAYER;
        }
        if (info.poImage == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_NO_RECORD);
            return PAVO_ERR_NO_RECORD;
        }
        return PAVO_OK;
    }
    if (record.uiHandleFlag != 0)
    {
        if (!IsIssuedBufferHandle(record.ui64ClientAddress))
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
        info.poImage = reinterpret_cast<LBUFFER_OBJECT*>(record.ui64ClientAddress);
        info.uiHandleFlag = 1;
        return PAVO_OK;
    }
    return MakeDescribedImage(record, length, bytesPerPixel, info);
}

uint32_t PAVOServer::CreateFrameBuffer(PAVO_Attrib_CreateFrameBuffer_In* record,
                                       PAVO_Attrib_CreateFrameBuffer_Out* reply, uint32_t length)
{
    // Nothing past a short record's end is read.
    const bool whole = record != nullptr && length >= PAVO_CREATE_FRAME_BUFFER_IN_SIZE;
    if (whole)
        LogCommandEntry(true, "Calling %s(%u, %u, %u, %u, %u, 0x%016llx)\n", __func__, record->uiLogValue,
                        record->uiWidth, record->uiHeight, record->ePixelFormat, record->uiPitchInBytes,
                        static_cast<unsigned long long>(record->ui64FrameBufferId));
    uint32_t status = PAVO_OK;
    if (!whole || !IsValidRequest(record, PAVO_CreateFrameBuffer, reply) ||
        (record->ui64ContiguousBusAddress != 0 && record->uiPageCount != 0))
    {
        status = PAVO_ERR_INVALID;
        PAVO_LOG_ERROR(status);
    }
    tagFrameBufferInfo* info = nullptr;
    if (status == PAVO_OK)
    {
        info = new (std::nothrow) tagFrameBufferInfo();
        if (info == nullptr)
        {
            status = PAVO_ERR_NO_OBJECT_MEMORY;
            PAVO_LOG_ERROR(status);
        }
    }
    if (status == PAVO_OK)
        status = MakeFrameBuffer(*record, length, *info);
    FrameBufferMap::Pair* pair = nullptr;
    if (status == PAVO_OK)
    {
        pair = new (std::nothrow) FrameBufferMap::Pair(record->ui64FrameBufferId, info);
        if (pair == nullptr)
        {
            status = PAVO_ERR_NO_OBJECT_MEMORY;
            PAVO_LOG_ERROR(status);
        }
    }
    if (status == PAVO_OK)
    {
        if (reply != nullptr)
        {
            reply->uiZero16 = 0;
            reply->ui64Zero24 = 0;
        }
        AutoMutex lock(*this, m_poFrameBufferLock);
        lock.Lock();
        if (!m_oFrameBuffers.Assign(pair))
        {
            status = PAVO_ERR_INVALID;
            PAVO_LOG_ERROR(status);
        }
    }
    if (status != PAVO_OK)
    {
        delete pair;
        if (info != nullptr)
            ReleaseFrameBufferObjects(*info);
        delete info;
    }
    LogCommandResult(true, __func__, status);
    return status;
}

uint32_t PAVOServer::DestroyFrameBuffer(unsigned long id, int wait)
{
    AutoMutex lock(*this, m_poFrameBufferLock);
    lock.Lock();
    FrameBufferMap::Pair* pair = m_oFrameBuffers.Find(id);
    if (pair == nullptr || pair->m_oValue == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    // Only the main thread's commands take a buffer off its target, and this
    // wait runs on the main thread: a buffer that stays queued is left in
    // place after the bound rather than holding the server.
    uint32_t polls = 0;
    while (wait != 0 && pair->m_oValue->uiQueued.load() != 0)
    {
        if (polls == PAVOServer::sc_uiQueuedPolls)
        {
            PAVO_LOG_ERROR(PAVO_ERR_STILL_QUEUED);
            return PAVO_ERR_STILL_QUEUED;
        }
        ++polls;
        const bool destroyAfterTransfer = pair->m_oValue->uiDestroyAfterTransfer != 0;
        lock.Unlock();
        m_oOs.SleepMilliSeconds(PAVOServer::sc_uiQueuedPollMs);
        lock.Lock();
        pair = m_oFrameBuffers.Find(id);
        if (pair == nullptr || pair->m_oValue == nullptr)
        {
            if (destroyAfterTransfer)
                return PAVO_OK;
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
    }
    m_oFrameBuffers.RemoveFromTree(pair);
    lock.Unlock();

    tagFrameBufferInfo* info = pair->m_oValue;
    if (info->uiHandleFlag == 0 && info->paoDescriptors != nullptr && info->poImage != nullptr)
    {
        if (m_oBufferCache.AddBuffer(info->poImage, info->paoDescriptors, info->uiDescriptorCount,
                                     info->uiPitchInPixels, info->uiHeight, info->eFormat) != 0)
        {
            info->poImage = nullptr;
        }
        else
        {
            LBUFFER_OBJECT* image = info->poImage;
            info->poImage = nullptr;
            if (LBuffer_Destroy(image) != LStatus_OK)
            {
                OsServices::WriteMsg("PAVOServer::DestroyFrameBuffer - Destroying frame buffer fails!\n");
                PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
            }
        }
    }
    ReleaseFrameBufferObjects(*info);
    delete info;
    delete pair;
    return PAVO_OK;
}

uint32_t PAVOServer::DestroyFrameBuffer_Wrapper(PAVO_Attrib_DestroyFrameBuffer_In* record,
                                                PAVO_Attrib_DestroyFrameBuffer_Out* reply)
{
    if (record != nullptr)
        LogCommandEntry(true, "Calling %s(0x%016llx, %u)\n", __func__,
                        static_cast<unsigned long long>(record->ui64FrameBufferId), record->uiTolerateMissing);
    uint32_t status = PAVO_OK;
    if (!IsValidRequest(record, PAVO_DestroyFrameBuffer, reply))
    {
        status = PAVO_ERR_INVALID;
        PAVO_LOG_ERROR(status);
    }
    else
    {
        status = DestroyFrameBuffer(record->ui64FrameBufferId, 1);
        if (status == PAVO_ERR_INVALID && record->uiTolerateMissing != 0)
            status = PAVO_OK;
        if (status != PAVO_OK)
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    }
    LogCommandResult(true, __func__, status);
    return status;
}

uint32_t PAVOServer::CreateFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length,
                                              PAVO_Attrib_Base_Out* reply)
{
    const uint32_t status = CreateFrameBuffer(reinterpret_cast<PAVO_Attrib_CreateFrameBuffer_In*>(record),
                                              reinterpret_cast<PAVO_Attrib_CreateFrameBuffer_Out*>(reply), length);
    // A target id in the request queues the new buffer there at once.
    const PAVO_Attrib_CreateFrameBuffer_In* in = reinterpret_cast<PAVO_Attrib_CreateFrameBuffer_In*>(record);
    if (status == PAVO_OK && in->ui64TargetId != 0)
    {
        PAVO_Attrib_AddFrameBuffer_In add = {{PAVO_AddFrameBuffer, 0}, in->ui64TargetId, in->ui64FrameBufferId,
                                             in->uiLeft, in->uiRight, in->uiTop, in->uiBottom, 0};
        return AddFrameBuffer(&add, nullptr);
    }
    return status;
}

uint32_t PAVOServer::DestroyFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length,
                                               PAVO_Attrib_Base_Out* reply)
{
    if (length < PAVO_DESTROY_FRAME_BUFFER_IN_SIZE)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    return DestroyFrameBuffer_Wrapper(reinterpret_cast<PAVO_Attrib_DestroyFrameBuffer_In*>(record),
                                      reinterpret_cast<PAVO_Attrib_DestroyFrameBuffer_Out*>(reply));
}
