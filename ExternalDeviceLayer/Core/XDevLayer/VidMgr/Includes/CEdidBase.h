// The 128-byte E-EDID 1.x base block: established, standard and detailed
// timings, display descriptors and the manufacturer id.
#pragma once

#include "CEdidUtils.h"
#include "CVidParamTiming.h"

// First eight bytes of every EDID base block.
extern const unsigned char EDID_V1_HEADER[8];

class CEdidBase
{
public:
    // Bits of (byte 0x25 << 16) | (byte 0x24 << 8) | byte 0x23.
    enum EEstablishedTiming : unsigned int
    {
        eEstablished_720x400_70 = 0x80,
        eEstablished_720x400_88 = 0x40,
        eEstablished_640x480_60 = 0x20,
        eEstablished_640x480_67 = 0x10,
        eEstablished_640x480_72 = 0x08,
        eEstablished_640x480_75 = 0x04,
        eEstablished_800x600_56 = 0x02,
        eEstablished_800x600_60 = 0x01,
        eEstablished_800x600_72 = 0x8000,
        eEstablished_800x600_75 = 0x4000,
        eEstablished_832x624_75 = 0x2000,
        eEstablished_1024x768_43i = 0x1000,
        eEstablished_1024x768_60 = 0x0800,
        eEstablished_1024x768_70 = 0x0400,
        eEstablished_1024x768_75 = 0x0200,
        eEstablished_1280x1024_75 = 0x0100,
        eEstablished_1152x870_75 = 0x800000,
    };

    struct SStandard
    {
        unsigned char m_ucByte0;
        unsigned char m_ucByte1;
    };

    struct SRangeLimits
    {
        unsigned int m_uiMinVRateHz;
        unsigned int m_uiMaxVRateHz;
        unsigned int m_uiMinHRateKHz;
        unsigned int m_uiMaxHRateKHz;
        unsigned int m_uiReserved;
        unsigned int m_uiMaxPixelClockKHz;
    };

    static constexpr unsigned int msc_uiBlockSize = 128;
    static constexpr unsigned int msc_uiEstablishedCount = 17;
    static constexpr unsigned int msc_uiStandardCount = 8;
    static constexpr unsigned int msc_uiDescriptorCount = 4;

    CEdidBase();
    virtual ~CEdidBase() {}

    int SetEdidBuffer(const unsigned char* pucData, unsigned int uiSize);
    int ClearEdidBuffer();

    int GetEstablishedCount(int bDmtOnly) const;
    int GetEstablished(unsigned int uiIndex, CVidParamTiming* poTiming, int bDmtOnly) const;
    // Unused entries are passed over: index n is the n-th entry that decodes.
    int GetStandardCount() const;
    int GetStandard(unsigned int uiIndex, CVidParamTiming* poTiming, int* piNative) const;
    // Index n is the n-th descriptor that converts into a timing.
    int GetDetailedCount() const;
    int GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const;
    int GetEstablishedFromId(EEstablishedTiming eId, CVidParamTiming* poTiming, int bDmtOnly) const;
    int GetStandardTiming(const SStandard* poEntry, CVidParamTiming* poTiming) const;
    int GetExtraStdTiming(unsigned int uiIndex, CVidParamTiming& oTiming) const;

    // Text getters need a buffer of at least 14 bytes (13 characters and a NUL).
    int GetMonitorSerialNumber(char* pszText, unsigned int uiLength) const;
    int GetMonitorString(char* pszText, unsigned int uiLength) const;
    int GetMonitorName(char* pszText, unsigned int uiLength) const;
    int GetMonitorRangeLimits(SRangeLimits& oLimits) const;
    int GetManufacturerName(char* pszName, unsigned int uiLength) const;
    unsigned int GetExtBlockType(unsigned int uiIndex) const;

    static unsigned int GetEdidSizeFromData(unsigned int uiSize, const unsigned char* pucData);

    const unsigned char* GetBaseBlock() const { return m_aucBaseBlock; }

protected:
    unsigned int GetBaseSize() const { return m_uiBaseSize; }

private:
    const unsigned char* FindDisplayDescriptor(unsigned int uiTag, unsigned int uiIndex) const;
    int GetMonitorText(unsigned int uiTag, char* pszText, unsigned int uiLength) const;
    const CEdidUtils::SEdidDetailedRaw& GetDescriptor(unsigned int uiSlot) const;
    void IndexTimings();

    unsigned char m_aucBaseBlock[msc_uiBlockSize];
    EEstablishedTiming m_aeEstablishedOrder[msc_uiEstablishedCount];
    unsigned int m_uiBaseSize;
    // Entries that decode (standard) or convert (detailed), found once per EDID.
    unsigned char m_aucStandardIndex[msc_uiStandardCount];
    unsigned int m_uiStandardCount;
    unsigned char m_aucDetailedIndex[msc_uiDescriptorCount];
    unsigned int m_uiDetailedCount;
};
