/*
 * Programs one stream of a bridge port through the I2C device lent by that port. The constructor
 * works out the register addresses for the bridge model, and the other methods use those addresses
 * without caring about the layout. Init writes the line geometry, Enable clears old FIFO flags and
 * starts the stream, and Disable stops it and wipes most of what Init wrote, so Init has to run
 * again before the next Enable. Two helpers at the end work from a plane's format and size alone
 * and tell how many memory-buffer ids it needs.
 */
#include "XDevFpgaBrgPortStream.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XDevFpgaBrgReg.h"
#include "XDevHmc.h"
#include "XKv5Enums.h"

namespace
{
// Bridges up to this version carry the video-format flag in the control register.
constexpr unsigned int sc_uiLastBrgWithVideoFlag = 0x201FF;
// Bridges up to this version have no arbitration weight.
constexpr unsigned int sc_uiLastBrgWithoutArbitration = 0x20507;
// Bands of a plane split over memory-buffer ids.
constexpr unsigned int sc_uiBandLineMultiple = 32;
// Also the size of the local array that receives the bands in GetMemBufIdNeeded.
constexpr unsigned int sc_uiMaxBands = 3;
} // namespace

XDevFpgaBrgPortStream::XDevFpgaBrgPortStream(XIFpgaBrgInfo const& fpga, unsigned int base, unsigned int index,
                                             XI2cDev& device)
    : m_poFpga(&fpga), m_uiIndex(index), m_poI2cDev(&device)
{
    const bool old = fpga.IsOldBrgModel();
    m_uiRegId = base + 0;
    m_uiRegStatus = base + 1;
    // The old layout shares one register between status and control.
    m_uiRegCtrl = base + (old ? 1 : 2);
    m_uiRegWord = base + (old ? 2 : 3);
    m_uiRegLineValue = base + (old ? 6 : 7);
    m_uiRegLastLine = base + (old ? 8 : 9);
    m_uiRegLineInterval = base + 11;
    m_uiRegSrfMode = base + 13;
    m_uiRegSrfFormat = base + 14;
    m_uiRegMasterZero = base + 16;
    // Offset 17 lies beyond a 16-register stream block. SetArbitrationValue writes it only on
    // versions above 0x20507, and the port spaces those 32 registers apart.
    m_uiRegArbitration = base + 17;
}

LStatus XDevFpgaBrgPortStream::Init(unsigned char id, unsigned short lineValue, unsigned short lastLine,
                                    tagLPixelFormat format, int master, LVideo_SubfieldMode subfieldMode,
                                    unsigned int word)
{
    XI2cDevAuto session(*m_poI2cDev);
    LStatus status = LStatus_OK;

    // A stream of a master port gets surface settings derived from the pixel format in place of an
    // id.
    if (master == 0)
    {
        status = session.Write(m_uiRegId, id);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }
    else
    {
        status = SetMasterModeCfg(format);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }

    const bool linear = XKv5Enums::IsLinearFormat(format);

    if (m_poFpga->GetBridgeVersion() <= sc_uiLastBrgWithVideoFlag)
    {
        status = XDevFpgaBrgReg::Update(session, m_uiRegCtrl, sc_ucCtrlVideoFormat, linear ? 0 : sc_ucCtrlVideoFormat);
        if (status != LStatus_OK)
            return status;
    }

    status = session.WriteValue(m_uiRegWord, word, 4);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.WriteValue(m_uiRegLineValue, lineValue, 2);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.WriteValue(m_uiRegLastLine, lastLine, 2);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;

    // Linear formats keep an interval of 1; for the others the value comes from the number of
    // sub-fields.
    unsigned int interval = 1;
    if (!linear)
    {
        const unsigned int div = XDevHmc::GetSubFieldDiv(subfieldMode);
        if (div <= 1)
        {
            interval = sc_usNoLineInterval;
        }
        else
        {
            const unsigned int lines = static_cast<unsigned int>(lastLine) + 1;
            const unsigned int freq = (lines + div - 1) / div;
            // The last sub-field must start on a line of the field.
            if (lastLine < (div - 1) * freq)
            {
                OsServices::WriteErrorMsg(
                    "XDevFpgaBrgPortStream::Init: NbOfLine=%d, Div=%d, Freq=%d aren't compatible\n",
                    static_cast<int>(lines), static_cast<int>(div), static_cast<int>(freq));
                interval = sc_usNoLineInterval;
            }
            else
            {
                interval = freq - 1;
            }
        }
    }

    status = session.WriteValue(m_uiRegLineInterval, interval, 2);
    VLN_ASSERT(status == LStatus_OK);
    return status;
}

LStatus XDevFpgaBrgPortStream::SetMasterModeCfg(tagLPixelFormat format)
{
    const unsigned int mode = XKv5Enums::GetSrfMode(format);
    const unsigned int code = XKv5Enums::GetFpgaSrfFormat(XPlane::GetBitPerPixel(format));
    // A pixel size without a surface code is refused before any register is written.
    if (!VLN_ASSERT(code != XKv5Enums::eFpgaSrfFormat_UNUSED))
        return static_cast<LStatus>(-1);

    XI2cDevAuto session(*m_poI2cDev);
    LStatus status = session.WriteValue(m_uiRegSrfMode, mode, 1);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.WriteValue(m_uiRegSrfFormat, code, 2);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    status = session.WriteValue(m_uiRegMasterZero, 0, 1);
    if (!VLN_ASSERT(status == LStatus_OK))
        return status;
    return LStatus_OK;
}

// Expects Init to have written the geometry. If the flags cannot be cleared, the stream stays as
// it was.
LStatus XDevFpgaBrgPortStream::Enable()
{
    XI2cDevAuto session(*m_poI2cDev);

    // Clear both FIFO flags (written 1) before enabling.
    const unsigned char flags = sc_ucStatusUnderRun | sc_ucStatusOverRun;
    LStatus status = XDevFpgaBrgReg::Update(session, m_uiRegStatus, flags, flags);
    if (status != LStatus_OK)
        return status;

    status = XDevFpgaBrgReg::Update(session, m_uiRegCtrl, sc_ucCtrlEnable, sc_ucCtrlEnable);
    if (status != LStatus_OK)
        return status;
    return LStatus_OK;
}

LStatus XDevFpgaBrgPortStream::Disable()
{
    XI2cDevAuto session(*m_poI2cDev);

    // The stream is stopped first, so that its settings are not zeroed while it is still running.
    // If stopping fails, the settings stay in place.
    LStatus status = XDevFpgaBrgReg::Update(session, m_uiRegCtrl, sc_ucCtrlEnable, 0);
    if (status != LStatus_OK)
        return status;

    // Sizes match the widths used in Init. The surface mode, surface format and arbitration
    // registers are not in this list and keep their values.
    const struct
    {
        unsigned int m_uiReg;
        unsigned int m_uiSize;
    } clears[] = {
        {m_uiRegId, 1}, {m_uiRegWord, 4}, {m_uiRegLineValue, 2}, {m_uiRegLastLine, 2}, {m_uiRegLineInterval, 2},
    };
    for (const auto& clear : clears)
    {
        status = session.WriteValue(clear.m_uiReg, 0, clear.m_uiSize);
        if (!VLN_ASSERT(status == LStatus_OK))
            return status;
    }
    return LStatus_OK;
}

LStatus XDevFpgaBrgPortStream::SetArbitrationValue(unsigned int value)
{
    // Reports success on bridges without the register, so the port can set weights without
    // checking the version itself.
    if (m_poFpga->GetBridgeVersion() <= sc_uiLastBrgWithoutArbitration)
        return LStatus_OK;
    // Larger weights are cut to the maximum instead of being refused.
    if (value > sc_uiMaxArbitrationValue)
        value = sc_uiMaxArbitrationValue;
    XI2cDevAuto session(*m_poI2cDev);
    LStatus status = session.WriteValue(m_uiRegArbitration, value, 1);
    VLN_ASSERT(status == LStatus_OK);
    return status;
}

CMString XDevFpgaBrgPortStream::GetState() const
{
    XI2cDevAuto session(*m_poI2cDev);
    CMString text;
    text.Format("--- Stream [%d]\t\t", static_cast<int>(m_uiIndex));

    unsigned char ctrl = 0;
    if (session.Read(m_uiRegCtrl, ctrl) != LStatus_OK)
        text += CMString("| Cannot read state ");
    else if (ctrl & sc_ucCtrlEnable)
        text += CMString("| ON  ");
    else
        text += CMString("| OFF ");

    // On the old model status and control share one register, so no separate FIFO state is
    // reported.
    if (m_poFpga->IsOldBrgModel())
    {
        text += CMString("| No state available");
        text += '\n';
        return text;
    }

    unsigned char state = 0;
    if (!VLN_ASSERT(session.Read(m_uiRegStatus, state) == LStatus_OK))
        return text;
    if ((state & (sc_ucStatusUnderRun | sc_ucStatusOverRun)) == 0)
    {
        text += CMString("| OK");
    }
    else
    {
        text += CMString("| ");
        if (state & sc_ucStatusUnderRun)
            text += CMString("An under-run occurred on the Stream FIFO");
        if (state & sc_ucStatusOverRun)
            text += CMString("An overrun occurred on the Stream FIFO");
    }
    text += '\n';
    return text;
}

// Gives the largest number of lines one memory buffer can take, or 0 if the line is too long for
// the format. For the sizes with several steps the limits halve as the length doubles: 8192 *
// 2048, 16384 * 1024 and 32768 * 512 all come to 16 MiB. A 7680-byte line at 32 bits gets 2048
// lines.
unsigned int XDevFpgaBrgPortStream::GetMaxNumLine(unsigned short lineLengthInBytes, tagLPixelFormat format)
{
    const unsigned int bits = XPlane::GetBitPerPixel(format);
    const unsigned int length = lineLengthInBytes;
    switch (bits)
    {
        case 8:
            return 2048;
        case 16:
            if (length <= 8192)
                return 2048;
            return length <= 16384 ? 1024 : 0;
        case 10:
        case 20:
        case 32:
        case 64:
            if (length <= 8192)
                return 2048;
            if (length <= 16384)
                return 1024;
            return length <= 32768 ? 512 : 0;
        default:
            VLN_ASSERT(false);
            return 0;
    }
}

// Returns 0 for failure, so a valid plane must count as at least 1.
unsigned int XDevFpgaBrgPortStream::GetMemBufIdNeeded(XPlane const* plane)
{
    if (!VLN_ASSERT(plane != nullptr))
        return 0;
    const unsigned int limit =
        GetMaxNumLine(static_cast<unsigned short>(plane->m_uiWidthInBytes & 0xFFFF), plane->m_eFormat);
    if (!VLN_ASSERT(limit != 0))
        return 0;
    XPlane bands[sc_uiMaxBands];
    uint32_t produced = 0;
    if (!VLN_ASSERT(XPlane::HeightSpliter(*plane, limit, sc_uiBandLineMultiple, bands, sc_uiMaxBands, produced)))
        return 0;
    // A split that produces no band still needs one id for the plane itself.
    return produced == 0 ? 1 : produced;
}
