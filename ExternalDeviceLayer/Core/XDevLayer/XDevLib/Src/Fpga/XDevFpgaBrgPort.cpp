/*
 * Drives one port of the FPGA video bridge over I2C, together with the streams that belong to it.
 * The constructor reads which streams the hardware has and builds an object for each; later calls
 * look them up by index. InitStreams and InitLinearStreams turn a buffer's planes into per-stream
 * line settings, EnableStreams and Enable switch on the streams and the port, and Disable takes
 * both down again. The port and its streams share one I2C device, which the port owns. Several
 * loops address streams 0 to m_uiStreamCount - 1, so they count on the present streams being
 * numbered from 0 without gaps.
 */
#include "XDevFpgaBrgPort.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XDevFpga.h"
#include "XDevFpgaBrgReg.h"
#include "XKv5Enums.h"

namespace
{
// Bridges above this version space the stream blocks 32 registers apart, older ones 16.
constexpr unsigned int sc_uiLastBrgWithShortStreamStride = 0x201FF;
// With the long stride stream 2 starts 64 registers after stream 0, with the short one 32.
constexpr unsigned int sc_uiStreamStrideLong = 32;
constexpr unsigned int sc_uiStreamStrideShort = 16;

// Interrupt register layout: bits 0 to 3 select streams, bits 4 and 5 are kept as read, bit 6
// enables and bit 7 carries the sync type.
constexpr unsigned char sc_ucIntStreamMask = 0x0F;
constexpr unsigned char sc_ucIntKeptBits = 0x30;
constexpr unsigned char sc_ucIntEnable = 0x40;

// Trigger-delay steps: the code written to the control register is the index.
constexpr unsigned int sc_auiTrigDelayLines[] = {0, 4, 8, 16, 24, 32, 64};

// Widest plane (pixels) each width class accepts; wider active widths are refused.
constexpr unsigned int sc_auiWidthClasses[] = {2047, 4095, 8191};

// Line lengths of linear streams: a multiple of 128 bytes, at most 0x8000.
constexpr unsigned int sc_uiMaxLinearLineBytes = 0x8000;
constexpr unsigned int sc_uiLinearLineMultiple = 128;

constexpr unsigned int sc_uiLineAlignSmall = 8;
constexpr unsigned int sc_uiLineAlignLarge = 128;
// Line values count the line length minus one 8-byte word.
constexpr unsigned int sc_uiLineValueOffset = 8;
} // namespace

XDevFpgaBrgPort::XDevFpgaBrgPort(XDevFpga const& fpga, unsigned int portIndex, unsigned int masterIndex, XI2c& bus,
                                 unsigned int i2cAddress, unsigned int registerBase)
    : XDev(eTypeFpgaBrgPort), m_uiMasterIndex(masterIndex), m_poFpga(&fpga), m_uiPortIndex(portIndex),
      m_uiRegisterBase(registerBase), m_poI2cDev(new XI2cDev(bus, i2cAddress, 2)), m_ucValidity(0), m_ucConfig(0),
      m_uiStreamCount(0)
{
    // If either read fails, the port is marked invalid and has no streams; the I2C device exists
    // by then and is still freed by the destructor.
    XI2cDevAuto session(*m_poI2cDev);

    unsigned char validity = 0;
    unsigned char config = 0;
    if (!VLN_ASSERT(session.Read(m_uiRegisterBase + sc_uiRegValidity, validity) == LStatus_OK) ||
        !VLN_ASSERT(session.Read(m_uiRegisterBase + sc_uiRegConfig, config) == LStatus_OK))
    {
        m_bIsValid = 0;
        m_uiMasterIndex = 0;
        return;
    }
    m_ucValidity = validity;
    m_ucConfig = config;

    const unsigned int stride =
        fpga.GetBridgeVersion() > sc_uiLastBrgWithShortStreamStride ? sc_uiStreamStrideLong : sc_uiStreamStrideShort;
    for (unsigned int s = 0; s < sc_uiMaxStreams; ++s)
    {
        // Bit s of the validity byte says that stream s exists: 0x03 builds streams 0 and 1 and
        // gives a count of 2.
        if ((m_ucValidity & (1u << s)) == 0)
            continue;
        m_oStreams[s] =
            new XDevFpgaBrgPortStream(fpga, m_uiRegisterBase + sc_uiRegStreams + stride * s, s, *m_poI2cDev);
        ++m_uiStreamCount;
    }

    // The master index is kept only when the config byte has the master bit; other ports hold 0.
    if ((m_ucConfig & sc_ucConfigMaster) == 0)
        m_uiMasterIndex = 0;
}

XDevFpgaBrgPort::~XDevFpgaBrgPort()
{
    // The map holds plain pointers, so RemoveAll alone would not free the streams. They are
    // deleted before the I2C device because each one keeps a pointer to it.
    for (auto* pair = m_oStreams.PGetFirstAssoc(); pair != nullptr; pair = m_oStreams.PGetNextAssoc(pair))
        delete pair->m_value;
    m_oStreams.RemoveAll();
    delete m_poI2cDev;
}

// Gives null for an index without a stream. StepStreams and the setup methods turn that into a
// failure, while GetState skips the index.
XDevFpgaBrgPortStream* XDevFpgaBrgPort::FindStream(unsigned int stream) const
{
    XDevFpgaBrgPortStream* found = nullptr;
    if (!m_oStreams.Lookup(stream, found))
        return nullptr;
    return found;
}

unsigned int XDevFpgaBrgPort::GetStreamValidityStatus(unsigned int stream) const
{
    // An index past the last possible stream reads as absent and never reaches the shift.
    if (stream >= sc_uiMaxStreams)
        return 0;
    return (m_ucValidity >> stream) & 1u;
}

XDevFpgaBrgPortStream* XDevFpgaBrgPort::GetStreamCfg(unsigned int stream)
{
    return FindStream(stream);
}

// Asks the hardware each time. A failed read returns 0, which callers cannot tell from a port that
// is off.
int XDevFpgaBrgPort::IsEnable()
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char ctrl = 0;
    if (!VLN_ASSERT(session.Read(m_uiRegisterBase + sc_uiRegControl, ctrl) == LStatus_OK))
        return 0;
    return (ctrl & sc_ucCtrlEnable) ? 1 : 0;
}

// Reads the config register afresh, because m_ucConfig is a snapshot taken at construction and
// would not show a later error. A failed read counts as not OK.
int XDevFpgaBrgPort::IsStatusOk() const
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char config = 0;
    if (!VLN_ASSERT(session.Read(m_uiRegisterBase + sc_uiRegConfig, config) == LStatus_OK))
        return 0;
    return (config & sc_ucConfigError) ? 0 : 1;
}

// Clears an old error flag before switching on, so that a later IsStatusOk speaks of errors since
// this point. If the flag cannot be cleared, the port is not switched on.
LStatus XDevFpgaBrgPort::Enable()
{
    XI2cDevAuto session(*m_poI2cDev);

    // Writing 1 to the error flag clears it.
    if (XDevFpgaBrgReg::Update(session, m_uiRegisterBase + sc_uiRegConfig, sc_ucConfigError, sc_ucConfigError) !=
        LStatus_OK)
        return LStatus_FAIL;

    return XDevFpgaBrgReg::Update(session, m_uiRegisterBase + sc_uiRegControl, sc_ucCtrlEnable, sc_ucCtrlEnable);
}

// Runs one stream method on streams count - 1 down to 0 and stops at the first failure. Streams
// already stepped are not rolled back, and a count of 0 succeeds without doing anything.
LStatus XDevFpgaBrgPort::StepStreams(unsigned int count, LStatus (XDevFpgaBrgPortStream::*step)())
{
    // The test comes before the decrement takes effect, so the unsigned counter ends cleanly after
    // stream 0: a count of 3 visits 2, 1, 0.
    for (unsigned int s = count; s-- > 0;)
    {
        XDevFpgaBrgPortStream* stream = FindStream(s);
        if (!VLN_ASSERT(stream != nullptr))
            return LStatus_FAIL;
        const LStatus status = (stream->*step)();
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }
    return LStatus_OK;
}

LStatus XDevFpgaBrgPort::Disable()
{
    // A missing stream leaves the port enabled: a failure, even after higher
    // streams were switched off.
    const LStatus status = StepStreams(m_uiStreamCount, &XDevFpgaBrgPortStream::Disable);
    if (status != LStatus_OK)
        return status;

    // The port is switched off after its streams, and its own enable bit is the only control bit
    // changed.
    XI2cDevAuto session(*m_poI2cDev);
    return XDevFpgaBrgReg::Update(session, m_uiRegisterBase + sc_uiRegControl, sc_ucCtrlEnable, 0);
}

LStatus XDevFpgaBrgPort::EnableInterrupt(unsigned char mask, EIntSyncType sync, int enable)
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char value = 0;
    LStatus status = session.Read(m_uiRegisterBase + sc_uiRegInterrupt, value);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    // With mask 0x07, a register value of 0x20, enable set and sync 1 this gives 0x07 | 0x20 |
    // 0x40 | 0x80 = 0xE7. Stream bits, enable and sync are replaced on each call, not added to the
    // earlier ones.
    value = static_cast<unsigned char>((mask & sc_ucIntStreamMask) | (value & sc_ucIntKeptBits) |
                                       (enable ? sc_ucIntEnable : 0) | ((static_cast<unsigned int>(sync) & 1u) << 7));
    status = session.Write(m_uiRegisterBase + sc_uiRegInterrupt, value);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    return LStatus_OK;
}

// One low bit per stream, for one to three streams; any other count gives 0, which selects no
// stream.
unsigned int XDevFpgaBrgPort::ComputeIntMask(unsigned int streamCount) const
{
    switch (streamCount)
    {
        case 1:
            return 0x1;
        case 2:
            return 0x3;
        case 3:
            return 0x7;
        default:
            return 0;
    }
}

LStatus XDevFpgaBrgPort::SetTrigDelay(unsigned int lines, unsigned int& applied)
{
    // Rounds down to the largest step that does not exceed the request: 20 lines give code 3,
    // which is 16 lines, and 100 lines give code 6, which is 64. The table must stay in ascending
    // order, since the last match wins.
    unsigned int code = 0;
    for (unsigned int i = 0; i < sizeof(sc_auiTrigDelayLines) / sizeof(sc_auiTrigDelayLines[0]); ++i)
        if (sc_auiTrigDelayLines[i] <= lines)
            code = i;

    XI2cDevAuto session(*m_poI2cDev);
    const LStatus status = XDevFpgaBrgReg::Update(session, m_uiRegisterBase + sc_uiRegControl, sc_ucCtrlTrigDelayMask,
                                                  static_cast<unsigned char>(code));
    if (status != LStatus_OK)
        return status;
    // The caller learns the delay really in force, which may be shorter than requested. After a
    // failed update this output is left untouched.
    applied = sc_auiTrigDelayLines[code];
    return LStatus_OK;
}

// Takes the buffer id from the structure and fills in its two slots; on failure the structure
// keeps its earlier slots.
int XDevFpgaBrgPort::GetSrfDescPair(SDescriptorInfo& info) const
{
    EDescriptorIndex first = eDescriptorIndex0;
    EDescriptorIndex second = eDescriptorIndex0;
    if (!GetSrfDescPair(info.m_uiMemBufId, first, second))
        return 0;
    info.m_eFirst = first;
    info.m_eSecond = second;
    return 1;
}

// The other two overloads rely on the range check here. Id 3, for example, gives slots 6 and 7.
int XDevFpgaBrgPort::GetSrfDescPair(unsigned int memBufId, EDescriptorIndex& first, EDescriptorIndex& second) const
{
    // Id m stands for the slots 2m and 2m + 1.
    if (!VLN_ASSERT(memBufId <= sc_uiMaxDescriptorIndex / 2))
        return 0;
    first = static_cast<EDescriptorIndex>(2 * memBufId);
    second = static_cast<EDescriptorIndex>(2 * memBufId + 1);
    return 1;
}

int XDevFpgaBrgPort::GetSrfDescPair(unsigned int memBufId, CDescriptorArray& slots) const
{
    EDescriptorIndex first = eDescriptorIndex0;
    EDescriptorIndex second = eDescriptorIndex0;
    if (!GetSrfDescPair(memBufId, first, second))
        return 0;
    // The list ends up holding both slots or, if an add fails, none. An id out of range returns
    // earlier and leaves the caller's list as it was.
    slots.RemoveAll();
    if (!CMArray_TryAdd(slots, first) || !CMArray_TryAdd(slots, second))
    {
        slots.RemoveAll();
        return 0;
    }
    return 1;
}

LStatus XDevFpgaBrgPort::SetMasterModeCfg(XBuffer const& buffer)
{
    // The location written below comes from plane 0, so a buffer without planes is refused before
    // any register changes.
    if (!VLN_ASSERT(buffer.m_uiPlaneCount != 0))
        return LStatus_FAIL;

    XI2cDevAuto session(*m_poI2cDev);
    LStatus status = session.WriteValue(m_uiRegisterBase + sc_uiRegMasterZero0, 0, 2);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.WriteValue(m_uiRegisterBase + sc_uiRegMasterZero1, 0, 2);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.WriteValue(m_uiRegisterBase + sc_uiRegMasterSrfLoc,
                                XKv5Enums::GetSrfLoc(buffer.m_aoPlanes[0].m_iLocation) & 7u, 1);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    return LStatus_OK;
}

LStatus XDevFpgaBrgPort::InitStreams(XBuffer const& buffer, tagLVideo_VidParam const& timing,
                                     unsigned char const* streamIds, tagLRECT32& rect, int alignment,
                                     LVideo_SubfieldMode subfieldMode)
{
    // A master port takes its surface location from the buffer and gives its streams id 0, so
    // streamIds may be null there. Otherwise streamIds must have an entry for each plane.
    const int master = GetBrgPortMode() ? 1 : 0;
    if (master)
    {
        const LStatus status = SetMasterModeCfg(buffer);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }
    else if (!VLN_ASSERT(streamIds != nullptr))
    {
        return LStatus_FAIL;
    }

    const unsigned int width = timing.uiHActive;
    const bool interlaced = (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    // Interlaced timings are programmed per field: 1080 active lines become 540. The rectangle
    // handed back uses this field height too.
    const unsigned int lines = interlaced ? timing.uiVActive / 2 : timing.uiVActive;
    rect.iLeft = 0;
    rect.iTop = 0;
    rect.iRight = static_cast<int32_t>(width);
    rect.iBottom = static_cast<int32_t>(lines);

    // The rectangle has already been filled in when this check refuses a timing larger than the
    // buffer.
    if (!VLN_ASSERT(width <= buffer.m_uiWidth && lines <= buffer.m_uiHeight))
        return LStatus_INVALID_PARAM;

    // Without planes there are no stream settings to write, and the arbitration call gives each
    // stream weight 0.
    if (buffer.m_uiPlaneCount == 0)
        return SetStreamsArbitration(buffer);

    const unsigned int align = alignment ? sc_uiLineAlignLarge : sc_uiLineAlignSmall;
    for (unsigned int i = 0; i < buffer.m_uiPlaneCount; ++i)
    {
        const XPlane& plane = buffer.m_aoPlanes[i];
        unsigned int w = width;
        unsigned int l = lines;
        // A 960-pixel plane in a 1920-pixel buffer, shown with 1280 active pixels, gets 960 * 1280
        // / 1920 = 640. The product is formed in 64 bits so that it cannot overflow before the
        // division.
        if (i != 0)
        {
            // Later planes scale with their share of the buffer (an empty
            // buffer, already limited to an empty timing, gives empty planes).
            w = buffer.m_uiWidth
                    ? static_cast<unsigned int>(static_cast<uint64_t>(plane.m_uiWidth) * width / buffer.m_uiWidth)
                    : 0;
            l = buffer.m_uiHeight
                    ? static_cast<unsigned int>(static_cast<uint64_t>(plane.m_uiHeight) * lines / buffer.m_uiHeight)
                    : 0;
        }

        // An empty line or field has no line value nor last line to program.
        const unsigned int bytes = XPlane::ComputeSizeInByte(plane.m_eFormat, w);
        if (!VLN_ASSERT(bytes != 0 && l != 0))
            return LStatus_INVALID_PARAM;
        // Rounds the line up to the alignment, then takes off one word. 2570 bytes give 2576 - 8 =
        // 2568 with alignment 8, and 2688 - 8 = 2680 with 128. The check for zero bytes above
        // keeps the subtraction from wrapping.
        const unsigned int lineValue = (bytes + align - 1) / align * align - sc_uiLineValueOffset;

        // Finds the narrowest class that holds the active width; the full plane width must fit
        // that same class. With 1920 active pixels the class limit is 2047, so a plane 2560 pixels
        // wide is refused although 2560 would fit the next class.
        unsigned int widthClass = 0;
        while (widthClass < sizeof(sc_auiWidthClasses) / sizeof(sc_auiWidthClasses[0]) &&
               w > sc_auiWidthClasses[widthClass])
            ++widthClass;
        if (!VLN_ASSERT(widthClass < sizeof(sc_auiWidthClasses) / sizeof(sc_auiWidthClasses[0]) &&
                        plane.m_uiWidth <= sc_auiWidthClasses[widthClass]))
            return LStatus_INVALID_PARAM;

        {
            // The inner block ends this session before the stream opens its own on the same
            // device.
            XI2cDevAuto session(*m_poI2cDev);
            const LStatus status = XDevFpgaBrgReg::Update(session, m_uiRegisterBase + sc_uiRegControl,
                                                          sc_ucCtrlInterlaced, interlaced ? sc_ucCtrlInterlaced : 0);
            if (status != LStatus_OK)
                return status;
        }

        XDevFpgaBrgPortStream* stream = FindStream(i);
        if (!VLN_ASSERT(stream != nullptr))
            return LStatus_FAIL;

        const unsigned char id = master ? 0 : streamIds[i];
        // The stream is given the index of its last line, hence l - 1, and l is known to be at
        // least 1 here.
        const LStatus status =
            stream->Init(id, static_cast<unsigned short>(lineValue), static_cast<unsigned short>(l - 1),
                         plane.m_eFormat, master, subfieldMode, 0);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }

    return SetStreamsArbitration(buffer);
}

// Sets up each stream for a single line of lineBytes. Unlike InitStreams it leaves the interlaced
// bit and the arbitration weights alone.
LStatus XDevFpgaBrgPort::InitLinearStreams(XBuffer const& buffer, unsigned char const* streamIds,
                                           unsigned short lineBytes)
{
    const int master = GetBrgPortMode() ? 1 : 0;
    if (master)
    {
        const LStatus status = SetMasterModeCfg(buffer);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }
    else if (!VLN_ASSERT(streamIds != nullptr))
    {
        return LStatus_FAIL;
    }

    if (!VLN_ASSERT(lineBytes != 0 && lineBytes <= sc_uiMaxLinearLineBytes && lineBytes % sc_uiLinearLineMultiple == 0))
        return LStatus_INVALID_PARAM;

    // A master port has refused an empty buffer above.
    if (buffer.m_uiPlaneCount == 0)
        return LStatus_FAIL;

    LStatus status = LStatus_FAIL;
    for (unsigned int i = 0; i < buffer.m_uiPlaneCount; ++i)
    {
        XDevFpgaBrgPortStream* stream = FindStream(i);
        if (!VLN_ASSERT(stream != nullptr))
            return LStatus_FAIL;
        const unsigned char id = master ? 0 : streamIds[i];
        // A last line of 0 means one line. A length of 4096 bytes is written as 4088, and the
        // largest, 0x8000, as 0x7FF8, which fits the 16-bit value.
        status = stream->Init(id, static_cast<unsigned short>(lineBytes - sc_uiLineValueOffset), 0,
                              buffer.m_aoPlanes[i].m_eFormat, master, LVideo_SubfieldMode_1, 0);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }
    return status;
}

LStatus XDevFpgaBrgPort::SetStreamsArbitration(XBuffer const& buffer)
{
    const unsigned int planes = buffer.m_uiPlaneCount;
    // The smallest pixel size among the planes becomes the unit in which the weights are
    // expressed.
    unsigned int minBpp = 0;
    for (unsigned int i = 0; i < planes; ++i)
    {
        const unsigned int bpp = XPlane::GetBitPerPixel(buffer.m_aoPlanes[i].m_eFormat);
        if (i == 0 || bpp < minBpp)
            minBpp = bpp;
    }
    const unsigned int chroma = (static_cast<unsigned int>(buffer.m_eFormat) >> 24) & 0xFu;

    if (m_uiStreamCount == 0)
        return LStatus_FAIL;
    // Weights are ratios to the smallest pixel size: a plane without one has none.
    if (!VLN_ASSERT(planes == 0 || minBpp != 0))
        return LStatus_INVALID_PARAM;

    LStatus status = LStatus_OK;
    for (unsigned int s = 0; s < m_uiStreamCount; ++s)
    {
        XDevFpgaBrgPortStream* stream = FindStream(s);
        if (!VLN_ASSERT(stream != nullptr))
            return LStatus_FAIL;

        // Streams beyond the buffer's planes keep weight 0.
        unsigned int weight = 0;
        if (s < planes)
        {
            // Integer division, so 10 bits against 8 still gives 1. Three 8-bit planes with chroma
            // code 1 or 2 end up as 2, 1, 1; an 8-bit plane followed by a 16-bit one starts as 1,
            // 2 and ends as 1, 1.
            weight = XPlane::GetBitPerPixel(buffer.m_aoPlanes[s].m_eFormat) / minBpp;
            // Subsampled chroma: the luma plane carries twice the chroma's share.
            if (chroma == 1 || chroma == 2)
            {
                if (planes == 3 && s == 0)
                    weight *= 2;
                else if (planes == 2 && s == 1)
                    weight /= 2;
            }
        }
        status = stream->SetArbitrationValue(weight);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }
    return status;
}

LStatus XDevFpgaBrgPort::EnableStreams(unsigned int count)
{
    // Asking for more streams than the port has fails before any of them is touched.
    if (count > m_uiStreamCount)
        return LStatus_FAIL;
    return StepStreams(count, &XDevFpgaBrgPortStream::Enable);
}

CMString XDevFpgaBrgPort::GetState()
{
    CMString text;
    text.Format("--BridgePort [%d]\t", static_cast<int>(m_uiPortIndex));
    {
        // The session is confined to this block, so it is closed before IsStatusOk opens another
        // one.
        XI2cDevAuto session(*m_poI2cDev);
        unsigned char ctrl = 0;
        if (session.Read(m_uiRegisterBase + sc_uiRegControl, ctrl) != LStatus_OK)
            text += CMString("| Cannot read state ");
        else if (ctrl & sc_ucCtrlEnable)
            text += CMString("| ON  ");
        else
            text += CMString("| OFF ");
    }
    text += CMString(IsStatusOk() ? "| OK" : "| An error was detected !");
    text += '\n';

    for (unsigned int s = 0; s < m_uiStreamCount; ++s)
    {
        XDevFpgaBrgPortStream* stream = FindStream(s);
        if (stream != nullptr)
            text += stream->GetState();
    }
    return text;
}

void XDevFpgaBrgPort::DisplayStatus()
{
    // The local string keeps the text alive during the call, and the "%s" format keeps its
    // characters from being read as format codes.
    const CMString state = GetState();
    OsServices::WriteMsg("%s", static_cast<const char*>(state));
}
