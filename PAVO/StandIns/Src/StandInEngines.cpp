// Media engines of libAurivoxExt.so: copy engines (LBlit_, LBlitExt_), the
// scaler-converter (LVPE_) and the compositor (LVPC_). Each is bound to the
// work queue it was made on: a call checks its rectangles against both
// buffers at once and queues the pixel work there, which finds its buffers
// again under the buffer mutex when it runs. One mutex guards the engines'
// parameters and the call and run logs.
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "AurivoxStandIn.h"
#include "StandInBuffers.h"
#include "StandInHandles.h"

// Carries out blits, fills and scaled frames on the CPU, in two steps that share only values
// copied into the queued work. Rectangles are given in pixels of plane 0 and become plane pixels
// through InPlane and byte positions through RowOffset, for the check and for the later pixel work
// alike. Scaler and compositor share EngineState: SetParam stores records, and Execute copies
// those in force into the run log and reads the scaler's areas from them. Blitters keep no
// parameters, only a queue and a description. The queued work does not touch the engine object, so
// an engine may be destroyed before its work has run.
struct LBLIT_OBJECT
{
    LDEVICETHREAD_OBJECT* m_poQueue = nullptr;
    tagLEngine_Description m_oDescription{};
};

// Outside the anonymous namespace: the engine objects derive from it.
namespace StandIn
{
typedef std::tuple<uint32_t, uint32_t, uint32_t> ParamKey; // scope, source index, id

// Common base of the scaler and the compositor, so that SetParam and Execute serve both. It has no
// virtual destructor, so an engine must be deleted through its own type.
struct EngineState
{
    LDEVICETHREAD_OBJECT* m_poQueue = nullptr;
    tagLEngine_Description m_oDescription{};
    // Holds the latest record per key; setting the same key again replaces it.
    std::map<ParamKey, std::vector<uint8_t>> m_oInForce;
    // Holds accepted settings in call order, with repeats, for the test to read.
    std::vector<AurivoxStandIn_EngineParam> m_oCalls;
};
} // namespace StandIn

// Adds nothing to the base; a type of its own keeps scaler and compositor pointers apart for the
// compiler.
struct LVPE_OBJECT : StandIn::EngineState
{
};
struct LVPC_OBJECT : StandIn::EngineState
{
};

namespace
{
const char* const kBlitter = "blitter";
const char* const kPcieBlitter = "PCIe blitter";
const char* const kScaler = "scaler-converter";
const char* const kCompositor = "compositor";
const char* const kQueue = "work queue";

std::mutex g_oEnginesLock;
std::vector<AurivoxStandIn_BlitCall> g_oBlitCalls;
std::vector<AurivoxStandIn_EngineRun> g_oRuns;
// Keyed by address, so the test can ask about a pointer without it being read; a destroyed engine
// is simply not found.
std::map<const void*, StandIn::EngineState*> g_oEngines;
// Holds copies of the descriptions, so they are read here and not from the blitter object.
std::map<const void*, tagLEngine_Description> g_oBlitters;

// A rectangle in one plane's pixels, right and bottom exclusive.
struct Area
{
    uint64_t uiLeft = 0;
    uint64_t uiTop = 0;
    uint64_t uiRight = 0;
    uint64_t uiBottom = 0;
    // Unsigned, so an area with right before left gives a huge width; callers check the order
    // first.
    uint64_t Width() const { return uiRight - uiLeft; }
    uint64_t Height() const { return uiBottom - uiTop; }
};

// Divisors of plane p: planes after the first of a multi-plane code follow
// its chroma layout.
void Divisors(tagLPixelFormat format, uint32_t plane, uint32_t& ws, uint32_t& hs)
{
    ws = 1;
    hs = 1;
    const uint32_t code = static_cast<uint32_t>(format);
    // Plane 0 is never subsampled, and codes whose top four bits are 0 count as single-plane.
    if (plane == 0 || (code >> 28) == 0)
    {
        return;
    }
    const uint32_t layout = (code >> 24) & 0xF;
    // Layout 1 halves both directions, layout 2 only the width, layout 3 quarters the width, and
    // other layouts keep full size.
    ws = layout == 1 || layout == 2 ? 2 : layout == 3 ? 4 : 1;
    hs = layout == 1 ? 2 : 1;
}

// Each edge is divided and rounded down on its own. With divisors 2 and 2, {2, 2, 5, 5} becomes
// {1, 1, 2, 2}, and {0, 0, 1, 1} becomes empty.
Area InPlane(const Area& a, tagLPixelFormat format, uint32_t plane)
{
    uint32_t ws = 1;
    uint32_t hs = 1;
    Divisors(format, plane, ws, hs);
    return Area{a.uiLeft / ws, a.uiTop / hs, a.uiRight / ws, a.uiBottom / hs};
}

uint64_t Bytes(const StandIn::ImageView& v, uint32_t plane, uint64_t pixels)
{
    const uint32_t pitch = v.oPlanes.auiPitch[plane];
    // Multiplies before dividing, so formats without whole bytes per pixel come out right: with a
    // pitch of 1920 pixels in 5120 bytes, 6 pixels take 16 bytes.
    return pitch == 0 ? 0 : pixels * v.oPlanes.auiPitchInBytes[plane] / pitch;
}

// Whole bytes per pixel in every plane: 0 when a plane has none.
uint32_t PixelBytes(const StandIn::ImageView& v, uint32_t plane)
{
    const uint32_t pitch = v.oPlanes.auiPitch[plane];
    const uint32_t bytes = v.oPlanes.auiPitchInBytes[plane];
    // 7680 bytes for 1920 pixels gives 4; 5120 bytes for 1920 pixels gives 0, which Execute takes
    // as a format it cannot scale pixel by pixel.
    return pitch == 0 || bytes % pitch != 0 ? 0 : bytes / pitch;
}

uint64_t RowOffset(const StandIn::ImageView& v, uint32_t plane, uint64_t shift, uint64_t row, uint64_t x)
{
    // With a line of 1920 pixels in 7680 bytes and no shift or plane offset, row 2 and pixel 10
    // lie at 15360 + 40 = 15400.
    return shift + v.aui64PlaneOffset[plane] + row * v.oPlanes.auiPitchInBytes[plane] + Bytes(v, plane, x);
}

// The area lies inside plane 0 and, in every plane, inside the image memory
// from `shift` on.
bool Inside(const StandIn::ImageView& v, const Area& a, uint64_t shift)
{
    // The width limit is the pitch, so pixels in the padding of a line are accepted. Left and top
    // are not looked at: the caller has checked that they do not pass right and bottom.
    if (a.uiRight > v.oPlanes.auiPitch[0] || a.uiBottom > v.oPlanes.auiHeight[0])
    {
        return false;
    }
    for (uint32_t p = 0; p < v.oPlanes.uiPlaneCount; ++p)
    {
        const Area pa = InPlane(a, v.eFormat, p);
        // An empty plane area touches no memory, and skipping it keeps uiBottom - 1 from wrapping
        // below zero.
        if (pa.Width() == 0 || pa.Height() == 0)
        {
            continue;
        }
        // This is the end of the last line, one past its last byte, so it may equal the memory
        // size.
        if (RowOffset(v, p, shift, pa.uiBottom - 1, pa.uiRight) > v.ui64Size)
        {
            return false;
        }
    }
    return true;
}

// Call only after Ordered: a negative edge would turn into a huge unsigned one.
Area FromRect(const tagLRECT32& r)
{
    return Area{static_cast<uint64_t>(r.iLeft), static_cast<uint64_t>(r.iTop), static_cast<uint64_t>(r.iRight),
                static_cast<uint64_t>(r.iBottom)};
}

bool Ordered(const tagLRECT32& r)
{
    // Empty rectangles pass; they lead to work that copies or fills nothing.
    return r.iLeft >= 0 && r.iTop >= 0 && r.iLeft <= r.iRight && r.iTop <= r.iBottom;
}

void Misuse(const std::string& text)
{
    StandIn::ReportMisuse(text);
}

// Called before the arguments are checked, so rejected calls are in the log as well.
void LogBlit(const AurivoxStandIn_BlitCall& call)
{
    std::lock_guard<std::mutex> lock(g_oEnginesLock);
    g_oBlitCalls.push_back(call);
}

// Copies the destination area's size from the source point, plane by plane.
void CopyArea(const StandIn::ImageView& s, const StandIn::ImageView& d, const Area& from, const Area& to,
              uint64_t shift, const char* call)
{
    std::vector<uint8_t> row;
    for (uint32_t p = 0; p < d.oPlanes.uiPlaneCount; ++p)
    {
        // The source gives only the starting point; line count and line length come from the
        // destination area. Equal plane counts were checked when the blit was queued.
        const Area sa = InPlane(from, s.eFormat, p);
        const Area da = InPlane(to, d.eFormat, p);
        const uint64_t bytes = Bytes(d, p, da.Width());
        row.resize(bytes);
        for (uint64_t y = 0; y < da.Height(); ++y)
        {
            // Each line goes through its own row buffer. A line that fails stops the copy, and
            // lines written before it stay written.
            if (!StandIn::ReadImage(s, RowOffset(s, p, 0, sa.uiTop + y, sa.uiLeft), row.data(), bytes) ||
                !StandIn::WriteImage(d, RowOffset(d, p, shift, da.uiTop + y, da.uiLeft), row.data(), bytes))
            {
                Misuse(std::string(call) + ": a line reaches memory that is not mapped");
                return;
            }
        }
    }
}

// Shared by both blit calls. `shift` moves the destination's start in memory by that many bytes,
// for each of its planes.
int32_t QueueBlit(LBLIT_OBJECT* blitter, const char* kind, const char* call, LBUFFER_OBJECT* source,
                  LBUFFER_OBJECT* destination, uint32_t shift, const tagLPOS32* point, const tagLRECT32* rect)
{
    if (!StandIn::CheckHandle(blitter, kind, call) || point == nullptr || rect == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Ordered(*rect) || point->iX < 0 || point->iY < 0)
    {
        Misuse(std::string(call) + ": inverted or negative rectangle");
        return LStatus_INVALID_PARAM;
    }
    const Area to = FromRect(*rect);
    // The source area takes its size from the destination: point (10, 20) with a 200 by 100
    // rectangle gives {10, 20, 210, 120}.
    const Area from{static_cast<uint64_t>(point->iX), static_cast<uint64_t>(point->iY),
                     static_cast<uint64_t>(point->iX) + to.Width(), static_cast<uint64_t>(point->iY) + to.Height()};
    bool fits = false;
    LBUFFER_OBJECT* buffers[] = {source, destination};
    if (!StandIn::UseImages(buffers, 2, call, [&](StandIn::ImageView* v) {
            fits = v[0].oPlanes.uiPlaneCount == v[1].oPlanes.uiPlaneCount && Inside(v[0], from, 0) &&
                   Inside(v[1], to, shift);
            for (uint32_t p = 0; fits && p < v[1].oPlanes.uiPlaneCount; ++p)
            {
                // Compares bytes over 1024 pixels, since a single pixel hides fractions: at 5120
                // bytes per 1920 pixels one pixel rounds to 2 bytes, like a 2-byte format, but
                // 1024 pixels give 2730 against 2048.
                fits = Bytes(v[0], p, 1024) == Bytes(v[1], p, 1024);
            }
        }))
    {
        // A buffer that is not alive has been reported by UseImages already, so no second report
        // is made.
        return LStatus_INVALID_PARAM;
    }
    if (!fits)
    {
        Misuse(std::string(call) + ": rectangle outside a buffer, or buffers of different layouts");
        return LStatus_INVALID_PARAM;
    }
    // The queued work gets its own copy of the text, so it does not depend on how long the
    // caller's pointer lasts.
    std::string name(call);
    // Everything is captured by value, because the work may run after this call has returned. The
    // buffer pointers keep nothing alive; UseImages checks them again when the work runs.
    AurivoxStandIn_SubmitWork(blitter->m_poQueue, [=] {
        LBUFFER_OBJECT* both[] = {source, destination};
        StandIn::UseImages(both, 2, name.c_str(),
                           [&](StandIn::ImageView* v) { CopyArea(v[0], v[1], from, to, shift, name.c_str()); });
    });
    return LStatus_OK;
}

int32_t CreateBlitter(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                      const char* kind, const char* call, LBLIT_OBJECT** blitter)
{
    if (device == nullptr || blitter == nullptr || !StandIn::CheckHandle(queue, kQueue, call))
    {
        return LStatus_INVALID_PARAM;
    }
    auto* b = new LBLIT_OBJECT;
    b->m_poQueue = queue;
    // Without a description the zero-filled one stays in place.
    if (desc != nullptr)
    {
        b->m_oDescription = *desc;
    }
    {
        std::lock_guard<std::mutex> lock(g_oEnginesLock);
        // Stored before the handle is added, so the description can be found as soon as the
        // blitter counts as live.
        g_oBlitters[b] = b->m_oDescription;
    }
    StandIn::AddHandle(b, kind);
    StandIn::RecordLifeCall(call);
    *blitter = b;
    return LStatus_OK;
}

int32_t DestroyBlitter(LBLIT_OBJECT* blitter, const char* kind, const char* call)
{
    // Comes first and decides: a blitter of the other kind, or one not registered, is turned away
    // before anything is read or freed.
    if (!StandIn::RemoveHandle(blitter, kind, call))
    {
        return LStatus_INVALID_PARAM;
    }
    {
        std::lock_guard<std::mutex> lock(g_oEnginesLock);
        // Removed before the delete, so that no entry is left for an address a later object may
        // get.
        g_oBlitters.erase(blitter);
    }
    delete blitter;
    // Logged only after success; a refused destroy leaves no entry.
    StandIn::RecordLifeCall(call);
    return LStatus_OK;
}
} // namespace

int32_t LBlit_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                     LBLIT_OBJECT** blitter)
{
    return CreateBlitter(device, queue, desc, kBlitter, "LBlit_Create", blitter);
}

int32_t LBlit_Destroy(LBLIT_OBJECT* blitter)
{
    return DestroyBlitter(blitter, kBlitter, "LBlit_Destroy");
}

int32_t LBlitExt_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, LBLIT_OBJECT** blitter)
{
    // This creation call takes no description, so AurivoxStandIn_EngineDescription reports a
    // zero-filled one.
    return CreateBlitter(device, queue, nullptr, kPcieBlitter, "LBlitExt_Create", blitter);
}

int32_t LBlitExt_Destroy(LBLIT_OBJECT* blitter)
{
    return DestroyBlitter(blitter, kPcieBlitter, "LBlitExt_Destroy");
}

int32_t LBlit_Blit(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* source, LBUFFER_OBJECT* destination,
                   const tagLPOS32* point, const tagLRECT32* rect, uint32_t arg5, uint32_t arg6, uint32_t arg7,
                   uint32_t arg8)
{
    AurivoxStandIn_BlitCall log;
    log.oCall = "LBlit_Blit";
    log.poBlitter = blitter;
    log.poSource = source;
    log.poDestination = destination;
    // A null point or rectangle is logged as zeros; QueueBlit then refuses the call.
    log.oPoint = point != nullptr ? *point : tagLPOS32{};
    log.oRect = rect != nullptr ? *rect : tagLRECT32{};
    // The four extra arguments are only logged and have no effect on the copy.
    log.auiArgs[0] = arg5;
    log.auiArgs[1] = arg6;
    log.auiArgs[2] = arg7;
    log.auiArgs[3] = arg8;
    LogBlit(log);
    return QueueBlit(blitter, kBlitter, "LBlit_Blit", source, destination, 0, point, rect);
}

int32_t LBlitExt_BlitOverPCIe(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* source, LBUFFER_OBJECT* destination,
                              uint32_t offset, const tagLPOS32* point, const tagLRECT32* rect)
{
    AurivoxStandIn_BlitCall log;
    log.oCall = "LBlitExt_BlitOverPCIe";
    log.poBlitter = blitter;
    log.poSource = source;
    log.poDestination = destination;
    log.uiOffset = offset;
    log.oPoint = point != nullptr ? *point : tagLPOS32{};
    log.oRect = rect != nullptr ? *rect : tagLRECT32{};
    LogBlit(log);
    // The offset counts bytes from the start of the destination's memory, and the bounds check
    // includes it.
    return QueueBlit(blitter, kPcieBlitter, "LBlitExt_BlitOverPCIe", source, destination, offset, point, rect);
}

int32_t LBlit_Copy(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* source, LBUFFER_OBJECT* destination,
                   uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size)
{
    AurivoxStandIn_BlitCall log;
    log.oCall = "LBlit_Copy";
    log.poBlitter = blitter;
    log.poSource = source;
    log.poDestination = destination;
    log.uiOffset = destinationOffset;
    // The log entry has no fields of its own for these: iX carries the source offset and iY the
    // size.
    log.oPoint = tagLPOS32{static_cast<int32_t>(sourceOffset), static_cast<int32_t>(size)};
    LogBlit(log);
    if (!StandIn::CheckHandle(blitter, kBlitter, "LBlit_Copy"))
    {
        return LStatus_INVALID_PARAM;
    }
    bool fits = false;
    LBUFFER_OBJECT* buffers[] = {source, destination};
    if (!StandIn::UseImages(buffers, 2, "LBlit_Copy", [&](StandIn::ImageView* v) {
            // Widened to 64 bits before adding: 0xFFFFFFF0 + 0x20 is then 0x100000010 and fails
            // the check, where 32 bits would wrap to 0x10.
            fits = static_cast<uint64_t>(sourceOffset) + size <= v[0].ui64Size &&
                   static_cast<uint64_t>(destinationOffset) + size <= v[1].ui64Size;
        }))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!fits)
    {
        Misuse("LBlit_Copy: range outside a buffer");
        return LStatus_INVALID_PARAM;
    }
    AurivoxStandIn_SubmitWork(blitter->m_poQueue, [=] {
        LBUFFER_OBJECT* both[] = {source, destination};
        StandIn::UseImages(both, 2, "LBlit_Copy", [&](StandIn::ImageView* v) {
            // The whole range is read before any of it is written, so overlapping ranges in one
            // buffer copy correctly.
            std::vector<uint8_t> bytes(size);
            if (!StandIn::ReadImage(v[0], sourceOffset, bytes.data(), size) ||
                !StandIn::WriteImage(v[1], destinationOffset, bytes.data(), size))
            {
                Misuse("LBlit_Copy: memory that is not mapped");
            }
        });
    });
    return LStatus_OK;
}

int32_t LBlit_SolidFill(LBLIT_OBJECT* blitter, LBUFFER_OBJECT* destination, const tagLBlit_Colour* colour,
                        const tagLRECT32* rect, uint32_t arg4, uint32_t arg5, uint32_t arg6)
{
    AurivoxStandIn_BlitCall log;
    log.oCall = "LBlit_SolidFill";
    log.poBlitter = blitter;
    log.poDestination = destination;
    log.oRect = rect != nullptr ? *rect : tagLRECT32{};
    log.oColour = colour != nullptr ? *colour : tagLBlit_Colour{};
    log.auiArgs[0] = arg4;
    log.auiArgs[1] = arg5;
    log.auiArgs[2] = arg6;
    LogBlit(log);
    if (!StandIn::CheckHandle(blitter, kBlitter, "LBlit_SolidFill") || colour == nullptr || rect == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Ordered(*rect))
    {
        Misuse("LBlit_SolidFill: inverted or negative rectangle");
        return LStatus_INVALID_PARAM;
    }
    const Area to = FromRect(*rect);
    bool fits = false;
    // A single buffer is passed as an array of one; there is no source to compare layouts with.
    if (!StandIn::UseImages(&destination, 1, "LBlit_SolidFill",
                            [&](StandIn::ImageView* v) { fits = Inside(v[0], to, 0); }))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!fits)
    {
        Misuse("LBlit_SolidFill: rectangle outside the buffer");
        return LStatus_INVALID_PARAM;
    }
    // Copied here, since the caller's colour record need not last until the queued work runs.
    const tagLBlit_Colour fill = *colour;
    AurivoxStandIn_SubmitWork(blitter->m_poQueue, [=] {
        LBUFFER_OBJECT* one = destination;
        StandIn::UseImages(&one, 1, "LBlit_SolidFill", [&](StandIn::ImageView* v) {
            for (uint32_t p = 0; p < v[0].oPlanes.uiPlaneCount; ++p)
            {
                const Area a = InPlane(to, v[0].eFormat, p);
                std::vector<uint8_t> row(Bytes(v[0], p, a.Width()));
                for (size_t i = 0; i < row.size(); ++i)
                {
                    // The low bytes of the four components repeat along the line, starting with
                    // component 0 at its left edge. With 2-byte pixels, components 0 and 1 fill
                    // the first pixel and 2 and 3 the second; each plane gets the same pattern.
                    row[i] = static_cast<uint8_t>(fill.auiComponents[i % 4]);
                }
                for (uint64_t y = a.uiTop; y < a.uiBottom; ++y)
                {
                    if (!StandIn::WriteImage(v[0], RowOffset(v[0], p, 0, y, a.uiLeft), row.data(), row.size()))
                    {
                        Misuse("LBlit_SolidFill: memory that is not mapped");
                        return;
                    }
                }
            }
        });
    });
    return LStatus_OK;
}

namespace
{
// A template, so that the object is created as its own type while the map keeps it as an
// EngineState.
template <typename Engine>
int32_t CreateEngine(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                     const char* kind, const char* call, Engine** engine)
{
    if (device == nullptr || engine == nullptr || !StandIn::CheckHandle(queue, kQueue, call))
    {
        return LStatus_INVALID_PARAM;
    }
    auto* e = new Engine;
    e->m_poQueue = queue;
    if (desc != nullptr)
    {
        e->m_oDescription = *desc;
    }
    {
        std::lock_guard<std::mutex> lock(g_oEnginesLock);
        // Makes the engine findable for the test's queries, by the same address the caller
        // receives.
        g_oEngines[e] = e;
    }
    StandIn::AddHandle(e, kind);
    StandIn::RecordLifeCall(call);
    *engine = e;
    return LStatus_OK;
}

template <typename Engine> int32_t DestroyEngine(Engine* engine, const char* kind, const char* call)
{
    if (!StandIn::RemoveHandle(engine, kind, call))
    {
        return LStatus_INVALID_PARAM;
    }
    {
        std::lock_guard<std::mutex> lock(g_oEnginesLock);
        g_oEngines.erase(engine);
    }
    // Deleted as Engine, the type it was created with, because the base has no virtual destructor.
    delete engine;
    StandIn::RecordLifeCall(call);
    return LStatus_OK;
}

int32_t SetParam(StandIn::EngineState* engine, const char* kind, const char* call, uint32_t scope, uint32_t sourceIndex,
                 uint32_t id, uint32_t size, const void* record)
{
    // A null record is accepted with size 0 and stored as an empty one.
    if (!StandIn::CheckHandle(engine, kind, call) || (record == nullptr && size != 0))
    {
        return LStatus_INVALID_PARAM;
    }
    AurivoxStandIn_EngineParam param;
    param.uiScope = scope;
    param.uiSourceIndex = sourceIndex;
    param.uiId = id;
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // The bytes are copied, so the caller may reuse its record at once. Their content is not
    // checked here; AreaParam checks the length when it reads one.
    param.oRecord.assign(bytes, bytes + size);
    std::lock_guard<std::mutex> lock(g_oEnginesLock);
    // One lock covers both updates, so the value in force and the call log agree for a reader.
    engine->m_oInForce[StandIn::ParamKey(scope, sourceIndex, id)] = param.oRecord;
    engine->m_oCalls.push_back(param);
    return LStatus_OK;
}

// An enabled {u32 enable, left, top, right, bottom} parameter, else `whole`.
Area AreaParam(const StandIn::EngineState& engine, uint32_t id, const Area& whole)
{
    // The caller holds g_oEnginesLock. Only scope 0 with source index 0 is looked at, which is
    // where LVPE_SetSourceParam stores its records.
    auto it = engine.m_oInForce.find(StandIn::ParamKey(0, 0, id));
    uint32_t words[5] = {};
    // A record shorter than 20 bytes counts as not set; extra bytes are ignored.
    if (it == engine.m_oInForce.end() || it->second.size() < sizeof(words))
    {
        return whole;
    }
    std::memcpy(words, it->second.data(), sizeof(words));
    // {1, 0, 0, 640, 360} gives the area 640 by 360 at the origin, while a first word of 0 gives
    // `whole`. The edges may still be inverted, which Execute checks.
    return words[0] == 0 ? whole : Area{words[1], words[2], words[3], words[4]};
}

// Crop and nearest-neighbour scaling within one format, whole pixels of
// whole bytes; a marker fill between formats.
void Process(const StandIn::ImageView& s, const StandIn::ImageView& d, const Area& from, const Area& to,
             bool convert, const char* call)
{
    for (uint32_t p = 0; p < d.oPlanes.uiPlaneCount; ++p)
    {
        const Area da = InPlane(to, d.eFormat, p);
        const uint32_t bytes = PixelBytes(d, p);
        // Filled with the marker from the start: when converting, nothing overwrites it and each
        // line goes out as it is.
        std::vector<uint8_t> row(Bytes(d, p, da.Width()), AURIVOX_STANDIN_CONVERSION_MARKER);
        const Area sa = InPlane(from, s.eFormat, p);
        for (uint64_t y = 0; y < da.Height(); ++y)
        {
            if (!convert)
            {
                const uint64_t sy = sa.uiTop + y * sa.Height() / da.Height();
                for (uint64_t x = 0; x < da.Width(); ++x)
                {
                    const uint64_t sx = sa.uiLeft + x * sa.Width() / da.Width();
                    // Reads one pixel at a time. `bytes` is not 0 here, because Execute sets
                    // `convert` for planes without whole bytes per pixel.
                    if (!StandIn::ReadImage(s, RowOffset(s, p, 0, sy, sx), &row[x * bytes], bytes))
                    {
                        Misuse(std::string(call) + ": source memory that is not mapped");
                        return;
                    }
                }
            }
            if (!StandIn::WriteImage(d, RowOffset(d, p, 0, da.uiTop + y, da.uiLeft), row.data(), row.size()))
            {
                Misuse(std::string(call) + ": destination memory that is not mapped");
                return;
            }
        }
    }
}

// Shared by scaler and compositor. It settles areas and conversion at the time of the call, logs
// the run and queues Process with those results.
int32_t Execute(StandIn::EngineState* engine, const char* kind, const char* call, const char* name,
                LBUFFER_OBJECT* destination, LBUFFER_OBJECT* source, const uint32_t (&args)[3], bool scaler)
{
    if (!StandIn::CheckHandle(engine, kind, call))
    {
        return LStatus_INVALID_PARAM;
    }
    AurivoxStandIn_EngineRun run;
    run.oEngine = name;
    run.pvEngine = engine;
    run.poSource = source;
    run.poDestination = destination;
    for (int i = 0; i < 3; ++i)
    {
        run.auiArgs[i] = args[i];
    }
    Area from;
    Area to;
    bool valid = false;
    bool layouts = false;
    {
        // The engines' mutex is held while UseImages takes the buffer mutex. A function passed to
        // UseImages must therefore not take the engines' mutex, or two threads could block each
        // other.
        std::lock_guard<std::mutex> lock(g_oEnginesLock);
        // Copies the parameters as they stand now, so settings made after this call do not change
        // the logged run.
        for (const auto& param : engine->m_oInForce)
        {
            AurivoxStandIn_EngineParam entry;
            std::tie(entry.uiScope, entry.uiSourceIndex, entry.uiId) = param.first;
            entry.oRecord = param.second;
            run.oParams.push_back(entry);
        }
        LBUFFER_OBJECT* buffers[] = {source, destination};
        if (!StandIn::UseImages(buffers, 2, call, [&](StandIn::ImageView* v) {
                // The full area spans the pitch of plane 0, padding included, not a visible width.
                const Area wholeSource{0, 0, v[0].oPlanes.auiPitch[0], v[0].oPlanes.auiHeight[0]};
                const Area wholeTarget{0, 0, v[1].oPlanes.auiPitch[0], v[1].oPlanes.auiHeight[0]};
                // Parameters 2 and 3 of scope 0 are the scaler's crop and output areas. The
                // compositor works on whole images, and its parameters are only recorded.
                from = scaler ? AreaParam(*engine, 2, wholeSource) : wholeSource;
                to = scaler ? AreaParam(*engine, 3, wholeTarget) : wholeTarget;
                // The order of the edges is checked before Inside, which relies on it.
                valid = from.uiLeft <= from.uiRight && from.uiTop <= from.uiBottom && to.uiLeft <= to.uiRight &&
                        to.uiTop <= to.uiBottom && Inside(v[0], from, 0) && Inside(v[1], to, 0);
                run.bConverted = v[0].eFormat != v[1].eFormat;
                layouts = v[0].oPlanes.uiPlaneCount == v[1].oPlanes.uiPlaneCount;
                for (uint32_t p = 0; layouts && p < v[1].oPlanes.uiPlaneCount; ++p)
                {
                    // Scaling moves whole pixels, so both sides need the same whole number of
                    // bytes per pixel in each plane; otherwise the run falls back to the marker
                    // fill.
                    layouts = PixelBytes(v[1], p) != 0 && PixelBytes(v[0], p) == PixelBytes(v[1], p);
                }
            }))
        {
            // Returns before the run is logged; a run with bad rectangles, in contrast, is logged
            // and then refused.
            return LStatus_INVALID_PARAM;
        }
        if (!layouts)
        {
            run.bConverted = true;
        }
        g_oRuns.push_back(run);
    }
    if (!valid)
    {
        Misuse(std::string(call) + ": crop or output rectangle inverted or outside a buffer");
        return LStatus_INVALID_PARAM;
    }
    // Taken out of `run`, so that the queued work captures one flag and not the whole record with
    // its parameters.
    const bool convert = run.bConverted;
    std::string label(call);
    AurivoxStandIn_SubmitWork(engine->m_poQueue, [=] {
        LBUFFER_OBJECT* both[] = {source, destination};
        StandIn::UseImages(both, 2, label.c_str(), [&](StandIn::ImageView* v) {
            // An empty source area has no pixel to scale from, so the destination is left
            // unchanged, in a conversion too.
            if (from.Width() != 0 && from.Height() != 0)
            {
                Process(v[0], v[1], from, to, convert, label.c_str());
            }
        });
    });
    return LStatus_OK;
}
} // namespace

int32_t LVPE_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                    LVPE_OBJECT** engine)
{
    return CreateEngine(device, queue, desc, kScaler, "LVPE_Create", engine);
}

int32_t LVPE_Destroy(LVPE_OBJECT* engine)
{
    return DestroyEngine(engine, kScaler, "LVPE_Destroy");
}

int32_t LVPE_SetSourceParam(LVPE_OBJECT* engine, uint32_t id, uint32_t size, const void* record)
{
    // Scope 0 is the source, 1 the target and 2 the compositor itself; the scope keeps equal ids
    // of different calls apart in the map.
    return SetParam(engine, kScaler, "LVPE_SetSourceParam", 0, 0, id, size, record);
}

int32_t LVPE_SetTargetParam(LVPE_OBJECT* engine, uint32_t id, uint32_t size, const void* record)
{
    return SetParam(engine, kScaler, "LVPE_SetTargetParam", 1, 0, id, size, record);
}

int32_t LVPE_ExecuteFrame(LVPE_OBJECT* engine, LBUFFER_OBJECT* destination, uint32_t arg2, uint32_t arg3,
                          LBUFFER_OBJECT* source, uint32_t arg5)
{
    // Logged in call order with the buffers left out: arg2, arg3, arg5.
    const uint32_t args[3] = {arg2, arg3, arg5};
    return Execute(engine, kScaler, "LVPE_ExecuteFrame", "LVPE", destination, source, args, true);
}

int32_t LVPC_Create(LDEVICE_OBJECT* device, LDEVICETHREAD_OBJECT* queue, const tagLEngine_Description* desc,
                    LVPC_OBJECT** engine)
{
    return CreateEngine(device, queue, desc, kCompositor, "LVPC_Create", engine);
}

int32_t LVPC_Destroy(LVPC_OBJECT* engine)
{
    return DestroyEngine(engine, kCompositor, "LVPC_Destroy");
}

int32_t LVPC_SetSourceParam(LVPC_OBJECT* engine, uint32_t sourceIndex, uint32_t id, uint32_t size,
                            const void* record)
{
    return SetParam(engine, kCompositor, "LVPC_SetSourceParam", 0, sourceIndex, id, size, record);
}

int32_t LVPC_SetTargetParam(LVPC_OBJECT* engine, uint32_t id, uint32_t size, const void* record)
{
    return SetParam(engine, kCompositor, "LVPC_SetTargetParam", 1, 0, id, size, record);
}

int32_t LVPC_SetCompositorParam(LVPC_OBJECT* engine, uint32_t id, uint32_t size, const void* record)
{
    return SetParam(engine, kCompositor, "LVPC_SetCompositorParam", 2, 0, id, size, record);
}

int32_t LVPC_ExecuteFrame(LVPC_OBJECT* engine, LBUFFER_OBJECT* destination, uint32_t sourceCount,
                          const tagLVPC_Source* sources)
{
    // Checked first, because sources[0] is read before Execute looks at the engine.
    if (sourceCount == 0 || sources == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    const uint32_t args[3] = {sourceCount, sources[0].uiCount, 0};
    // Only the first source is drawn from; further ones show in the log only through sourceCount.
    return Execute(engine, kCompositor, "LVPC_ExecuteFrame", "LVPC", destination,
                   reinterpret_cast<LBUFFER_OBJECT*>(sources[0].ui64Source), args, false);
}

std::vector<AurivoxStandIn_BlitCall> AurivoxStandIn_BlitCalls()
{
    std::lock_guard<std::mutex> lock(g_oEnginesLock);
    return g_oBlitCalls;
}

std::vector<AurivoxStandIn_EngineRun> AurivoxStandIn_EngineRuns()
{
    std::lock_guard<std::mutex> lock(g_oEnginesLock);
    return g_oRuns;
}

std::vector<AurivoxStandIn_EngineParam> AurivoxStandIn_EngineParamCalls(const void* engine)
{
    std::lock_guard<std::mutex> lock(g_oEnginesLock);
    auto it = g_oEngines.find(engine);
    // A blitter or a destroyed engine is not in the map and gives an empty list.
    return it == g_oEngines.end() ? std::vector<AurivoxStandIn_EngineParam>{} : it->second->m_oCalls;
}

tagLEngine_Description AurivoxStandIn_EngineDescription(const void* engine)
{
    // Looks among scalers and compositors first and blitters second; an unknown address gives a
    // zero-filled description.
    std::lock_guard<std::mutex> lock(g_oEnginesLock);
    auto it = g_oEngines.find(engine);
    if (it != g_oEngines.end())
    {
        return it->second->m_oDescription;
    }
    auto blitter = g_oBlitters.find(engine);
    return blitter == g_oBlitters.end() ? tagLEngine_Description{} : blitter->second;
}

// Clears the blit and run logs only; parameters in force and each engine's list of settings stay.
void AurivoxStandIn_ClearEngineLog()
{
    std::lock_guard<std::mutex> lock(g_oEnginesLock);
    g_oBlitCalls.clear();
    g_oRuns.clear();
}
