// Frame transform processing on a capture thread: one frame into one client
// buffer through the scaler-converter (fields, crop, output size, colour
// adjustment, monochrome) or the compositor (format and colour-space
// conversion only). The engine writes an intermediate buffer on the input's
// processing queue; the blit queue waits for it and copies the delivery
// region into the client's buffer. Each target alternates between two field
// buffers and two transform buffers, so a buffer is reused only once the
// submission that used it last has run.
#include <algorithm>
#include <cstring>

#include "PAVOServer.h"
#include "PAVOServerShared.h"

namespace
{
// Colour record of the engines: model 1 YCbCr, 2 RGB, 3 user matrix;
// standard 0 BT.601, 1 BT.709, 2 user matrix.
struct ColourRecord
{
    uint32_t uiModel;
    uint32_t uiStandard;
    // Address of a matrix in the server's own array, as an integer, or 0 where no user matrix
    // applies. The record carries the address and not the values, so it must not point at a local.
    uint64_t ui64Matrix;
};
struct AreaRecord
{
    // A record with 0 here is still sent to the engine: the scalers are shared by the targets of
    // an input, so each run states its areas anew.
    uint32_t uiEnable;
    uint32_t uiLeft;
    uint32_t uiTop;
    // Right and bottom are exclusive: a whole picture of 1920x1080 is {1, 0, 0, 1920, 1080}.
    uint32_t uiRight;
    uint32_t uiBottom;
};
struct FilterEntry
{
    uint32_t uiKind;
    float fValue;
    uint32_t auiZero[2];
};
struct AdjustmentRecord
{
    // The values 0, 1, 0, 1 are the neutral setting that goes with a 0 here. A fourth value of 0
    // gives monochrome.
    uint32_t uiEnable;
    float afValues[4];
};
#pragma pack(push, 4)
struct CompositorRecord
{
    uint32_t uiMode;
    // Stays 0 from the value-initialisation of the record; the transform below does not write it.
    uint32_t uiNotSet;
    uint32_t uiModel;
    uint32_t uiStandard;
    uint64_t ui64Matrix;
};
#pragma pack(pop)
// The records go to the engines as raw bytes with their sizeof. A field added here, or padding
// that moves, stops the build instead of reaching the engine as a shifted record.
static_assert(sizeof(ColourRecord) == 16, "colour record");
static_assert(sizeof(AreaRecord) == 20, "crop and output rectangle");
static_assert(sizeof(FilterEntry) * 4 == 64, "scaler filter");
static_assert(sizeof(AdjustmentRecord) == 20, "colour adjustment");
static_assert(sizeof(CompositorRecord) == 24, "compositor record");

// Three number spaces share this enum: SOURCE_ and TARGET_ name parameters of the Set calls,
// FIELD_ are values sent for SOURCE_FIELD. The same number recurs across them, so 3 is
// SOURCE_OUTPUT, TARGET_ADJUSTMENT and FIELD_SECOND.
enum : uint32_t
{
    SOURCE_FIELD = 0,
    SOURCE_COLOUR = 1,
    SOURCE_CROP = 2,
    SOURCE_OUTPUT = 3,
    SOURCE_WEAVE = 4,
    SOURCE_FILTER = 7,
    TARGET_COLOUR = 1,
    TARGET_ADJUSTMENT = 3,
    FIELD_SECOND = 3,
    FIELD_FIRST = 4,
};

// Matches the 1 that GetPixelFormatFamily returns for RGB. A format without a family returns 0 and
// therefore takes the same branches as YUV.
const uint32_t sc_uiFamilyRgb = 1;
} // namespace

// Queues the copy of one region to the same position in the client's image, then the counter if
// the entry has one. The caller must already have made the blit queue wait for the processing
// queue. A failure in the counter part is returned although the picture copy is already queued.
uint32_t PAVOServer::CopyIntoEntry(const tagFrameTargetInfo& target, FrameBuffersInTargetEntry& entry,
                                   LBUFFER_OBJECT* source, const tagLRECT32& region)
{
    const tagLPOS32 point = {region.iLeft, region.iTop};
    // Page offset 0 selects the ordinary blitter; any other value goes through the PCIe blitter
    // with that offset. CreateInputEngines makes both on the blit queue, so the counter copy below
    // stays behind the picture on either route.
    const int32_t result =
        entry.uiPageOffset == 0
            ? LBlit_Blit(target.oEngines.poBlitter, source, entry.poImage, &point, &region, 0, 12, 0, 0)
            : LBlitExt_BlitOverPCIe(target.oEngines.poPcieBlitter, source, entry.poImage, entry.uiPageOffset, &point,
                                    &region);
    if (result < 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    if (entry.uiPlanarFlag == 0)
        return PAVO_OK;
    // The client reads the frame counter from its status page after the
    // picture: the copy is queued behind it.
    uint8_t* addresses[4] = {};
    const LStatus access = LBuffer_BeginAccess(entry.poCounterBuffer, 0, 4, addresses);
    if (access < 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    // The counter is read and written through memcpy because the mapping is a plain byte pointer.
    // It is unsigned and wraps from 0xFFFFFFFF to 0.
    if (access == LStatus_OK && addresses[0] != nullptr)
    {
        uint32_t counter = 0;
        memcpy(&counter, addresses[0], sizeof(counter));
        ++counter;
        memcpy(addresses[0], &counter, sizeof(counter));
        LBuffer_EndAccess(entry.poCounterBuffer);
    }
    if (LBlit_Copy(target.oEngines.poBlitter, entry.poCounterBuffer, entry.poStatusPage, 0, 0, 4) < 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    return PAVO_OK;
}

// Makes the processing queue wait for the last submission that used the buffer, which may have run
// on either queue: a field buffer records the processing queue, a transform buffer the blit queue.
// If the tag could not be read at that time, a transform buffer holds sc_ui64AllTags and the wait
// covers that whole queue.
uint32_t PAVOServer::WaitForBufferUse(LDEVICETHREAD_OBJECT* processing, const FrameTransformBuf& buffer)
{
    // No queue recorded means that nothing has used the buffer yet.
    if (buffer.poThread == nullptr)
        return PAVO_OK;
    uint64_t luid = 0;
    if (LDeviceThread_GetLUID(buffer.poThread, &luid) < 0 ||
        LDeviceThread_SyncWithSubmission(processing, luid, buffer.ui64Tag, 0, 0, sc_uiNoLimit) < 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    return PAVO_OK;
}

// Hands a new buffer over to the target's live record, found again by id because the target may
// have been deleted since the frame was started. After true the record owns the buffer; after
// false it has been destroyed here and the caller must not touch it.
bool PAVOServer::StoreTargetBuffer(InputStreamInfo& slot, unsigned long targetId, bool weave, uint32_t index,
                                   FrameTransformBuf* buffer)
{
    FrameTransformBuf* previous = nullptr;
    {
        AutoMutex lock(*this, slot.poSlotLock);
        lock.Lock();
        TargetMap::Pair* pair = slot.oTargets.Find(targetId);
        if (pair == nullptr || pair->m_oValue == nullptr)
        {
            lock.Unlock();
            // No work was queued on it yet.
            PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
            DestroyFrameTransformBuf(buffer);
            return false;
        }
        FrameTransformBuf*& place =
            weave ? pair->m_oValue->apoWeaveBuffers[index] : pair->m_oValue->apoTransformBuffers[index];
        // The lock covers the swap alone; the old buffer is discarded after its release.
        previous = place;
        place = buffer;
    }
    // The buffer it replaces may still be read by queued work.
    if (previous != buffer)
        DiscardFrameTransformBuf(&previous);
    return true;
}

// Flips the live record to its other field buffer, for use once the fields and the tag of the
// current one are in place. On false the target has gone, and the buffer the caller just filled
// with it, so the frame must be dropped.
bool PAVOServer::AdvanceWeaveIndex(InputStreamInfo& slot, unsigned long targetId, uint32_t index)
{
    AutoMutex lock(*this, slot.poSlotLock);
    lock.Lock();
    TargetMap::Pair* pair = slot.oTargets.Find(targetId);
    if (pair == nullptr || pair->m_oValue == nullptr)
    {
        // Its delete destroyed the field buffers with it.
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        return false;
    }
    // Index 0 gives 1 and 1 gives 0, so the next weave writes the buffer this one did not use.
    pair->m_oValue->uiWeaveIndex = index ^ 1u;
    return true;
}

// Sets up one engine, queues its run and records in the entry which queue and tag to wait for.
// PAVO_OK also covers a frame that is skipped, by the field mode or because the target has gone;
// the entry's queue and tag are then left as they were.
uint32_t PAVOServer::DoFrameTransform(tagFrameTargetInfo const& target, unsigned long targetId,
                                      FrameBuffersInTargetEntry* entry, InputStreamInfo& slot, int field, int indirect,
                                      LBUFFER_OBJECT* unused, LBUFFER_OBJECT* held, LBUFFER_OBJECT* frame,
                                      unsigned long syncLuid, unsigned long syncTag)
{
    (void)unused;
    if (target.ui64TransformId == 0 || entry == nullptr || frame == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    // The settings are copied under the slot mutex, so the engine set-up below works on one
    // consistent set without holding the mutex.
    SourceDescription source;
    TransformParams p;
    {
        AutoMutex lock(*this, slot.poSlotLock);
        lock.Lock();
        const tagFrameTransformInfo* transform = TargetTransform(slot, target);
        if (transform == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
        source = transform->oSource;
        p = transform->oParams;
    }
    const EngineSet& engines = target.oEngines;
    LDEVICETHREAD_OBJECT* processing = engines.poProcessingThread;

    // One of these needs is enough for the scaler-converter: an interlaced source, an output size,
    // an adjustment, or colour output 0, which means monochrome. With none of them the compositor
    // does the conversion.
    const bool scaler =
        source.uiInterlaced != 0 || p.uiOutputSizeEnable != 0 || p.uiAdjustEnable != 0 || p.uiColourOutput == 0;
    LVPE_OBJECT* vpe = nullptr;
    LVPC_OBJECT* vpc = nullptr;
    // The two scaler-converters alternate across the whole server.
    LockSpin(m_poEngineLock);
    // The counter's old value picks the scaler: runs 0, 1, 2 use scalers 0, 1, 0. As the counter
    // belongs to the server, successive frames of one target may get the same scaler.
    if (scaler)
        vpe = engines.apoScalers[m_auiEngineRuns[0]++ % 2];
    else
        ++m_auiEngineRuns[1];
    m_oOs.SpinLock_Unlock(m_poEngineLock);
    if (!scaler)
        vpc = engines.poCompositor;

// A failing call leaves DoFrameTransform at once, while work queued before it stays queued. The
// do-while form makes the macro a single statement, as its uses under an if without braces need.
#define PAVO_ENGINE_CALL(call)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        if ((call) < 0)                                                                                                \
        {                                                                                                              \
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);                                                                     \
            return PAVO_ERR_DEVICE_LAYER;                                                                              \
        }                                                                                                              \
    } while (0)

    LBUFFER_OBJECT* input = frame;
    // The field buffer the fields were woven into: the run below reads it,
    // after the weaving, and is its last use.
    FrameTransformBuf* woven = nullptr;
    if (scaler && source.uiInterlaced != 0)
    {
        uint32_t weave = 0;
        uint32_t selector = 0;
        // Modes 1 and 5 deliver nothing. Mode 0 delivers each field, mode 2 the second, mode 3 the
        // first, and mode 4 weaves two. In mode 2, for example, a call with field 0 returns
        // without work and one with field 1 selects FIELD_SECOND.
        switch (p.uiFieldMode)
        {
            case 0:
                selector = field == 0 ? FIELD_FIRST : FIELD_SECOND;
                break;
            case 1:
            case 5:
                return PAVO_OK;
            case 2:
                if (field == 0)
                    return PAVO_OK;
                selector = FIELD_SECOND;
                break;
            case 3:
                if (field != 0)
                    return PAVO_OK;
                selector = FIELD_FIRST;
                break;
            case 4:
                weave = 1;
                break;
            default:
                PAVO_LOG_ERROR(PAVO_ERR_INVALID);
                return PAVO_ERR_INVALID;
        }
        // 0 is sent as well as 1, since the same scaler may have woven for another target before.
        PAVO_ENGINE_CALL(LVPE_SetSourceParam(vpe, SOURCE_WEAVE, sizeof(weave), &weave));
        if (weave == 0)
        {
            PAVO_ENGINE_CALL(LVPE_SetSourceParam(vpe, SOURCE_FIELD, sizeof(selector), &selector));
        }
        else
        {
            const uint32_t index = target.uiWeaveIndex & 1u;
            FrameTransformBuf* buffer = target.apoWeaveBuffers[index];
            // The field buffer takes the source's visible size and capture format, not the
            // client's. A change of either makes a new one, which has no earlier use to wait for.
            if (buffer == nullptr || buffer->uiWidth != source.uiVisibleWidth ||
                buffer->uiHeight != source.uiVisibleHeight || buffer->eFormat != source.eCaptureFormat)
            {
                FrameTransformBuf* made = nullptr;
                if (CreateFrameTransformBuf(source.uiVisibleWidth, source.uiVisibleHeight, source.eCaptureFormat,
                                            &made) < 0 ||
                    made == nullptr)
                {
                    PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
                    return PAVO_ERR_DEVICE_LAYER;
                }
                if (!StoreTargetBuffer(slot, targetId, true, index, made))
                    return PAVO_OK;
                buffer = made;
            }
            else if (WaitForBufferUse(processing, *buffer) != PAVO_OK)
            {
                return PAVO_ERR_DEVICE_LAYER;
            }
            // The held field is the opposite one to the current frame. With field 1 the frame is
            // written as FIELD_SECOND, then the held one as FIELD_FIRST. Without a held field the
            // loop ends after the first run.
            LBUFFER_OBJECT* fields[2] = {frame, held};
            const uint32_t selectors[2] = {field == 0 ? FIELD_FIRST : FIELD_SECOND,
                                           field == 0 ? FIELD_SECOND : FIELD_FIRST};
            for (uint32_t i = 0; i < 2 && fields[i] != nullptr; ++i)
            {
                PAVO_ENGINE_CALL(LVPE_SetSourceParam(vpe, SOURCE_FIELD, sizeof(selectors[i]), &selectors[i]));
                PAVO_ENGINE_CALL(LVPE_ExecuteFrame(vpe, buffer->poBuffer, 0, 0, fields[i], 0));
            }
            // The use is recorded before the index moves on, so a later failure in this call still
            // leaves a tag to wait for. The run below replaces it with a newer one.
            buffer->poThread = processing;
            PAVO_ENGINE_CALL(LDeviceThread_GetSubmissionTag(processing, &buffer->ui64Tag));
            input = buffer->poBuffer;
            woven = buffer;
            if (!AdvanceWeaveIndex(slot, targetId, index))
                return PAVO_OK;
        }
    }

    if (scaler)
    {
        AreaRecord crop = {};
        if (p.uiCropEnable != 0)
        {
            // The subtraction is unsigned, so a right edge left of the left edge is refused too:
            // left 100 and right 50 give 4294967246, more than any visible width.
            if (p.uiCropRight - p.uiCropLeft > source.uiVisibleWidth ||
                p.uiCropBottom - p.uiCropTop > source.uiVisibleHeight)
            {
                PAVO_LOG_ERROR(PAVO_ERR_INVALID);
                return PAVO_ERR_INVALID;
            }
            crop = {1, p.uiCropLeft, p.uiCropTop, std::min(source.uiVisibleWidth, p.uiCropRight),
                    std::min(source.uiVisibleHeight, p.uiCropBottom)};
            // A left beyond the visible width passes the check above and
            // would give the engine an inverted rectangle.
            if (crop.uiLeft >= crop.uiRight || crop.uiTop >= crop.uiBottom)
            {
                // With a visible width of 1920, left 2000 and right 2100 differ by 100 and pass
                // the first check; the right edge is then cut to 1920 and the crop is refused
                // here. An empty crop ends here as well.
                PAVO_LOG_ERROR(PAVO_ERR_INVALID);
                return PAVO_ERR_INVALID;
            }
        }
        else if (source.uiVisibleWidth < source.uiFullWidth || source.uiVisibleHeight < source.uiFullHeight)
        {
            crop = {1, 0, 0, source.uiVisibleWidth, source.uiVisibleHeight};
        }
        PAVO_ENGINE_CALL(LVPE_SetSourceParam(vpe, SOURCE_CROP, sizeof(crop), &crop));

        AreaRecord output = {};
        if (p.uiOutputSizeEnable != 0)
        {
            const FilterEntry one = p.uiScalerFilter == 1 ? FilterEntry{4, 0.0f, {0, 0}} : FilterEntry{1, 0.8f, {0, 0}};
            const FilterEntry filter[4] = {one, one, one, one};
            PAVO_ENGINE_CALL(LVPE_SetSourceParam(vpe, SOURCE_FILTER, sizeof(filter), filter));
            // Each side is limited by itself: an output of 1920x720 into a buffer of 1280x1080
            // becomes 1280x720.
            output = {1, 0, 0, std::min(entry->uiWidth, p.uiOutputWidth), std::min(entry->uiHeight, p.uiOutputHeight)};
        }
        PAVO_ENGINE_CALL(LVPE_SetSourceParam(vpe, SOURCE_OUTPUT, sizeof(output), &output));
    }

    // A source colour space that is neither full-range RGB nor BT.601 is taken as BT.709.
    ColourRecord from = {1, 1, 0};
    if (source.uiColorSpace == LVideo_ColorSpace_RGB_FULL)
        from = {2, 1, 0};
    else if (source.uiColorSpace == LVideo_ColorSpace_YUV_BT601)
        from = {1, 0, 0};
    ColourRecord to = {1, entry->uiColorSpace == LVideo_ColorSpace_YUV_BT601 ? 0u : 1u, 0};
    if (entry->uiColorSpace == LVideo_ColorSpace_RGB_FULL)
    {
        // YCbCr to RGB goes through the server's own matrices, number 0 for BT.601 and 1 for
        // BT.709, with model 3 on both sides. RGB to RGB keeps model 2 on both.
        to = {2, 1, 0};
        if (source.uiColorSpace == LVideo_ColorSpace_YUV_BT601)
        {
            from = {3, 0, 0};
            to = {3, 2, reinterpret_cast<uint64_t>(&m_aoColourMatrices[0])};
        }
        else if (source.uiColorSpace == LVideo_ColorSpace_YUV_BT709)
        {
            from = {3, 1, 0};
            to = {3, 2, reinterpret_cast<uint64_t>(&m_aoColourMatrices[1])};
        }
    }
    if (scaler)
    {
        PAVO_ENGINE_CALL(LVPE_SetSourceParam(vpe, SOURCE_COLOUR, sizeof(from), &from));
        PAVO_ENGINE_CALL(LVPE_SetTargetParam(vpe, TARGET_COLOUR, sizeof(to), &to));
        AdjustmentRecord adjustment = {0, {0.0f, 1.0f, 0.0f, 1.0f}};
        if (p.uiAdjustEnable != 0)
            adjustment = {1, {p.afAdjust[0], p.afAdjust[1], p.afAdjust[2], p.afAdjust[3]}};
        // Must follow the client's values, which would otherwise overwrite the 0. The first three
        // stay: {0.1, 1.2, 0, 1.5} is sent as {0.1, 1.2, 0, 0}.
        if (p.uiColourOutput == 0)
        {
            adjustment.uiEnable = 1;
            adjustment.afValues[3] = 0.0f;
        }
        PAVO_ENGINE_CALL(LVPE_SetTargetParam(vpe, TARGET_ADJUSTMENT, sizeof(adjustment), &adjustment));
    }
    else
    {
        const uint32_t sourceFamily = GetPixelFormatFamily(source.eCaptureFormat);
        CompositorRecord compositor = {};
        if (GetPixelFormatFamily(entry->eFormat) == sc_uiFamilyRgb)
        {
            compositor.uiMode = 0;
            compositor.uiModel = to.uiModel == 3 ? 3 : 0;
            // RGB to RGB with equal models needs no conversion, and both models are set to 0.
            if (sourceFamily == sc_uiFamilyRgb && from.uiModel == to.uiModel)
            {
                from.uiModel = 0;
                to.uiModel = 0;
            }
        }
        else
        {
            // A source outside the RGB family lends its model to the target side, so the two sides
            // can differ in their standard alone.
            compositor.uiMode = 1;
            if (sourceFamily != sc_uiFamilyRgb)
                to.uiModel = from.uiModel;
            compositor.uiModel = to.uiModel;
        }
        compositor.uiStandard = to.uiStandard;
        compositor.ui64Matrix = to.ui64Matrix;
        for (uint32_t i = 0; i < 2; ++i)
            PAVO_ENGINE_CALL(LVPC_SetSourceParam(vpc, i, SOURCE_COLOUR, sizeof(from), &from));
        PAVO_ENGINE_CALL(LVPC_SetTargetParam(vpc, TARGET_COLOUR, sizeof(to), &to));
        PAVO_ENGINE_CALL(LVPC_SetCompositorParam(vpc, 0, sizeof(compositor), &compositor));
    }

    // A LUID of 0 means the caller has no submission to wait for. The wait must be queued ahead of
    // the run that follows.
    if (syncLuid != 0)
        PAVO_ENGINE_CALL(LDeviceThread_SyncWithSubmission(processing, syncLuid, syncTag, 0, 0, sc_uiNoLimit));

    // Direct delivery: the engine writes the client's image itself, so the entry is finished by
    // the processing queue and no region is copied.
    if (indirect == 0)
    {
        if (scaler)
        {
            PAVO_ENGINE_CALL(LVPE_ExecuteFrame(vpe, entry->poImage, 0, 0, input, 0));
        }
        else
        {
            const tagLVPC_Source sources = {1, 0, reinterpret_cast<uint64_t>(input)};
            PAVO_ENGINE_CALL(LVPC_ExecuteFrame(vpc, entry->poImage, 1, &sources));
        }
        // The tag taken after the weaving does not cover this run, which still reads the field
        // buffer.
        if (woven != nullptr)
            PAVO_ENGINE_CALL(LDeviceThread_GetSubmissionTag(processing, &woven->ui64Tag));
        entry->poThread = processing;
        if (LDeviceThread_GetSubmissionTag(processing, &entry->ui64Tag) < 0)
        {
            // The picture is already queued, so this is no failure of the frame; whoever waits on
            // the entry waits for the whole queue instead.
            entry->ui64Tag = sc_ui64AllTags;
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        }
        return PAVO_OK;
    }

    const uint32_t index = target.uiTransformIndex & 1u;
    FrameTransformBuf* buffer = target.apoTransformBuffers[index];
    // The intermediate buffer has the client's size and format, so the blit afterwards neither
    // scales nor converts.
    if (buffer == nullptr || buffer->uiWidth != entry->uiWidth || buffer->uiHeight != entry->uiHeight ||
        buffer->eFormat != entry->eFormat)
    {
        FrameTransformBuf* made = nullptr;
        if (CreateFrameTransformBuf(entry->uiWidth, entry->uiHeight, entry->eFormat, &made) < 0 || made == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
            return PAVO_ERR_DEVICE_LAYER;
        }
        if (!StoreTargetBuffer(slot, targetId, false, index, made))
            return PAVO_OK;
        buffer = made;
    }
    else if (WaitForBufferUse(processing, *buffer) != PAVO_OK)
    {
        return PAVO_ERR_DEVICE_LAYER;
    }
    if (scaler)
    {
        PAVO_ENGINE_CALL(LVPE_ExecuteFrame(vpe, buffer->poBuffer, 0, 0, input, 0));
    }
    else
    {
        const tagLVPC_Source sources = {1, 0, reinterpret_cast<uint64_t>(input)};
        PAVO_ENGINE_CALL(LVPC_ExecuteFrame(vpc, buffer->poBuffer, 1, &sources));
    }
    if (woven != nullptr)
        PAVO_ENGINE_CALL(LDeviceThread_GetSubmissionTag(processing, &woven->ui64Tag));
    tagLRECT32 region = {};
    const uint32_t status = GetDeliveryRegion(*entry, buffer->uiWidth, buffer->uiHeight, region);
    if (status != PAVO_OK)
        return status;
    const uint32_t code = static_cast<uint32_t>(buffer->eFormat);
    if ((code == 0x02000024 || code == 0x02000025) && p.uiOutputSizeEnable != 0 && buffer->uiWidth > p.uiOutputWidth)
    {
        // Packed 4:2:2 pairs pixels: the two columns past the engine's output
        // get neutral grey, not stale data.
        const tagLBlit_Colour grey = {code, {0x80, 0x80, 0x80, 0xFF}};
        // The condition above keeps this subtraction from wrapping. An output of 1280 in a buffer
        // of 1920 greys columns 1280 and 1281; an output of 1279 in 1280 greys column 1279 alone.
        const uint32_t end = p.uiOutputWidth + std::min(2u, buffer->uiWidth - p.uiOutputWidth);
        const tagLRECT32 columns = {static_cast<int32_t>(p.uiOutputWidth), region.iTop, static_cast<int32_t>(end),
                                    region.iBottom};
        // The fill uses the blitter on the processing queue: it runs after the engine's picture
        // and is covered by the wait below.
        PAVO_ENGINE_CALL(LBlit_SolidFill(engines.poProcessingBlitter, buffer->poBuffer, &grey, &columns, 0, 12, 0));
    }
    // Without this wait the blit queue could copy a picture the engine is still writing.
    PAVO_ENGINE_CALL(LDeviceThread_SyncWithSubmission(engines.poBlitThread, engines.ui64ProcessingLuid, sc_ui64AllTags,
                                                      0, 0, sc_uiNoLimit));
    const uint32_t copied = CopyIntoEntry(target, *entry, buffer->poBuffer, region);
    if (copied != PAVO_OK)
        return copied;
    uint64_t tag = sc_ui64AllTags;
    if (LDeviceThread_GetSubmissionTag(engines.poBlitThread, &tag) < 0)
    {
        tag = sc_ui64AllTags;
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    }
    // The copy is the last use of the intermediate buffer and the one that fills the entry, so
    // both get the blit queue and the same tag. The next frame on this buffer waits for it in
    // WaitForBufferUse.
    buffer->poThread = engines.poBlitThread;
    buffer->ui64Tag = tag;
    entry->poThread = engines.poBlitThread;
    entry->ui64Tag = tag;
    return PAVO_OK;
#undef PAVO_ENGINE_CALL
}
