// InfoFrame holder base, HDMI vendor-specific InfoFrame and the holder pair.
#include "InfoFrame.h"

#include <cstddef>
#include <memory>
#include <new>

#include "VlnAssert.h"
#include "VlnTools.h"

// ---------------------------------------------------------------------------
// CInfoFrameBase

CInfoFrameBase::CInfoFrameBase(uint8_t ucType)
    : m_ucType(ucType), m_ucHeaderType(0), m_ucHeaderVersion(0), m_ucHeaderLength(0), m_uiValid(0)
{
}

CInfoFrameBase::~CInfoFrameBase() {}

uint8_t CInfoFrameBase::GetType() const
{
    return m_ucType;
}

// Names the kind fixed at construction, not the type byte of the last header, so it works before
// any data is set.
const char* CInfoFrameBase::GetTypeStr() const
{
    switch (m_ucType)
    {
        case EType_VendorSpecific:
            return "Vendor spec infoframe";
        case EType_Avi:
            return "AVI infoframe";
        case EType_SourceProductDescriptor:
            return "Source Product Descriptor infoframe";
        case EType_Audio:
            return "Audio infoframe";
        case EType_MpegSource:
            return "MPEG Source infoframe";
        default:
            return "Unknown";
    }
}

// Packs type, version and length from the lowest byte up: 0x81, 0x01 and 0x05 give 0x050181. The
// result is 0 while the header is clear.
uint32_t CInfoFrameBase::GetHeader() const
{
    return static_cast<uint32_t>(m_ucHeaderType) | (static_cast<uint32_t>(m_ucHeaderVersion) << 8) |
           (static_cast<uint32_t>(m_ucHeaderLength) << 16);
}

uint32_t CInfoFrameBase::AreDataValid() const
{
    return m_uiValid;
}

void CInfoFrameBase::SetHeader(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength)
{
    m_ucHeaderType = ucType;
    m_ucHeaderVersion = ucVersion;
    m_ucHeaderLength = ucLength;
}

void CInfoFrameBase::ClearHeader()
{
    SetHeader(0, 0, 0);
}

// Copies the smaller of the two sizes and still returns 1, so bytes of pucData past ucLength keep
// their old content. Without valid data it writes nothing and returns 0.
int CInfoFrameBase::CopyPayload(const uint8_t* pucPayload, uint8_t ucLength, uint32_t uiSize, uint8_t* pucData) const
{
    if (!m_uiValid)
    {
        return 0;
    }
    VlnTools_memcpy(pucData, pucPayload, uiSize < ucLength ? uiSize : ucLength);
    return 1;
}

CMString CInfoFrameBase::GetDetailRaw() const
{
    CMString oText;
    if (!m_uiValid)
    {
        oText = "RAW Data not valid \n";
        return oText;
    }
    oText.Format("Header data \t\t\t= 0x%02X 0x%02X 0x%02X (Type = %s | Version "
                 "= %d | Data length = %d )\n",
                 m_ucHeaderType, m_ucHeaderVersion, m_ucHeaderLength, GetTypeStr(), m_ucHeaderVersion,
                 m_ucHeaderLength);
    oText += "RAW data \t\t\t= ";

    // As many bytes as the header announces, which may exceed the payload kept:
    // the rest print as zeros.
    const uint32_t uiLength = m_ucHeaderLength;
    if (uiLength != 0)
    {
        // The nothrow form turns a failed allocation into a null pointer, and the text built so
        // far is returned without the bytes.
        std::unique_ptr<uint8_t[]> pucRaw(new (std::nothrow) uint8_t[uiLength]);
        if (!VLN_ASSERT(pucRaw != nullptr))
        {
            return oText;
        }
        // Needed because GetData may fill fewer bytes than the header announces.
        VlnTools_memset(pucRaw.get(), 0, uiLength);
        GetData(uiLength, pucRaw.get());
        for (uint32_t uiIdx = 0; uiIdx < uiLength; uiIdx++)
        {
            oText.AppendFormat("0x%02X ", pucRaw[uiIdx]);
        }
    }
    return oText;
}

// Gives an empty text when no data is valid, unlike GetDetailRaw, which says so in words. This
// lets CInfoFrame join the texts of its holders without checking them first.
CMString CInfoFrameBase::GetDetailFull() const
{
    CMString oText;
    if (!m_uiValid)
    {
        return oText;
    }
    CMString oTitle(GetTypeStr());
    oTitle += " detail :";
    oText += "\n";
    oText += oTitle;
    oText += "\n";
    // Underlines the title with as many dashes as it has characters.
    oText += CMString('-', oTitle.GetLength());
    oText += "\n";
    oText += GetDetailRaw();
    oText += "\n\n";
    oText += GetDetail();
    return oText;
}

// ---------------------------------------------------------------------------
// CVsInfoFrame

CVsInfoFrame::CVsInfoFrame() : CInfoFrameBase(EType_VendorSpecific)
{
    VlnTools_memset(m_aucPayload, 0, sizeof(m_aucPayload));
}

CVsInfoFrame::~CVsInfoFrame()
{
    ClearHeader();
    VlnTools_memset(m_aucPayload, 0, sizeof(m_aucPayload));
}

// The payload is zeroed along with the valid flag because the field getters read it without
// testing m_uiValid.
void CVsInfoFrame::ClearData()
{
    ClearHeader();
    VlnTools_memset(m_aucPayload, 0, sizeof(m_aucPayload));
    m_uiValid = 0;
}

// Keeps at most sc_ucLength bytes, though the header records the full announced length. Both
// checks come before any write, so a refused call leaves the earlier InfoFrame in place. Null data
// is accepted only with a zero length.
int CVsInfoFrame::SetData(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData)
{
    if (!VLN_ASSERT(ucType == m_ucType && ucVersion == sc_ucVersion))
    {
        return 0;
    }
    const uint32_t uiCopy = ucLength < sc_ucLength ? ucLength : sc_ucLength;
    if (!VLN_ASSERT(pucData != NULL || uiCopy == 0))
    {
        return 0;
    }
    // A short InfoFrame leaves no byte of an earlier one behind.
    VlnTools_memset(m_aucPayload, 0, sizeof(m_aucPayload));
    if (uiCopy != 0)
    {
        VlnTools_memcpy(m_aucPayload, pucData, uiCopy);
    }
    SetHeader(ucType, ucVersion, ucLength);
    // Set last, once payload and header belong to the same InfoFrame.
    m_uiValid = 1;
    return 1;
}

int CVsInfoFrame::GetData(uint32_t uiSize, uint8_t* pucData) const
{
    if (!VLN_ASSERT(pucData != NULL))
    {
        return 0;
    }
    return CopyPayload(m_aucPayload, sc_ucLength, uiSize, pucData);
}

// This is the payload capacity, not the length announced by the last header.
uint32_t CVsInfoFrame::GetDataLength() const
{
    return sc_ucLength;
}

// The identifier is stored low byte first: 0x03 0x0C 0x00 reads as 0x000C03.
uint32_t CVsInfoFrame::GetIeeeRegistrationId() const
{
    return static_cast<uint32_t>(m_aucPayload[0]) | (static_cast<uint32_t>(m_aucPayload[1]) << 8) |
           (static_cast<uint32_t>(m_aucPayload[2]) << 16);
}

// The top three bits of payload byte 3 select how byte 4 is read: 0x20 gives format 1 and 0x40
// gives format 2.
uint32_t CVsInfoFrame::GetHdmiVideoFormat() const
{
    return (m_aucPayload[3] >> 5) & 0x7;
}

uint32_t CVsInfoFrame::GetHdmiVideoFormatIdCode() const
{
    // Byte 4 is a format code only in the extended resolution case; for other formats 0 is
    // returned.
    return GetHdmiVideoFormat() == EHdmiVideoFormat_ExtendedResolution ? m_aucPayload[4] : 0;
}

// The structure is the upper nibble of byte 4, so 0x80 gives 8. Without the 3D format the result
// is 9 rather than 0, because 0 is also a nibble value that a 3D frame can carry.
uint32_t CVsInfoFrame::Get3dStructure() const
{
    return GetHdmiVideoFormat() == EHdmiVideoFormat_3dFormat ? static_cast<uint32_t>((m_aucPayload[4] >> 4) & 0xF) : 9;
}

CMString CVsInfoFrame::GetDetail() const
{
    CMString oText;
    if (!m_uiValid)
    {
        oText = "Data not valid \n";
        return oText;
    }
    oText.Format("IEEE Registration ID\t= 0x%06X \n", GetIeeeRegistrationId());
    oText += "HDMI Video format\t\t\t= ";
    switch (GetHdmiVideoFormat())
    {
        case EHdmiVideoFormat_None:
            oText += "No additional HDMI video format\n";
            break;
        case EHdmiVideoFormat_ExtendedResolution:
            oText += "Extended resolution format\n";
            break;
        case EHdmiVideoFormat_3dFormat:
            oText += "3D format indication present\n";
            break;
        default:
            oText += "Unknown\n";
            break;
    }
    // The code line is added only here, since the getter would return 0 for the other formats.
    if (GetHdmiVideoFormat() == EHdmiVideoFormat_ExtendedResolution)
    {
        oText.AppendFormat("HDMI Video Format ID code\t= %d (0x%02X)\n", GetHdmiVideoFormatIdCode(),
                           GetHdmiVideoFormatIdCode());
    }
    return oText;
}

// ---------------------------------------------------------------------------
// CInfoFrame

CInfoFrame::CInfoFrame() : m_poAviInfoFrame(new CAviInfoFrame), m_poVsInfoFrame(new CVsInfoFrame) {}

// Both holders are created with this object and owned by it, so pointers from the interface
// getters end here.
CInfoFrame::~CInfoFrame()
{
    delete m_poAviInfoFrame;
    delete m_poVsInfoFrame;
}

// Routes by type to the matching holder and passes on its result; other types return 0 and change
// neither holder.
int CInfoFrame::SetData(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData)
{
    switch (ucType)
    {
        case CInfoFrameBase::EType_VendorSpecific:
            return m_poVsInfoFrame->SetData(ucType, ucVersion, ucLength, pucData);
        case CInfoFrameBase::EType_Avi:
            return m_poAviInfoFrame->SetData(ucType, ucVersion, ucLength, pucData);
        default:
            return 0;
    }
}

// Unlike the overload without a type, this gives only the decoded fields, with no title or raw
// bytes, and an empty text for other types.
CMString CInfoFrame::GetDetail(uint8_t ucType) const
{
    switch (ucType)
    {
        case CInfoFrameBase::EType_VendorSpecific:
            return m_poVsInfoFrame->GetDetail();
        case CInfoFrameBase::EType_Avi:
            return m_poAviInfoFrame->GetDetail();
        default:
            return CMString();
    }
}

// Puts the AVI text before the vendor-specific one.
CMString CInfoFrame::GetDetail() const
{
    CMString oText = m_poAviInfoFrame->GetDetailFull();
    oText += m_poVsInfoFrame->GetDetailFull();
    return oText;
}

// The caller may change the holder through this pointer but must not delete it.
CAviInfoFrame* CInfoFrame::GetAviInfoFrameInterface()
{
    return m_poAviInfoFrame;
}

const CAviInfoFrame* CInfoFrame::GetAviInfoFrameInterface() const
{
    return m_poAviInfoFrame;
}

CVsInfoFrame* CInfoFrame::GetVsInfoFrameInterface()
{
    return m_poVsInfoFrame;
}

const CVsInfoFrame* CInfoFrame::GetVsInfoFrameInterface() const
{
    return m_poVsInfoFrame;
}
