// Helpers shared by the EDID classes: 8-bit block checksums, the 18-byte
// detailed timing descriptor and the hex dump of EDID bytes.
#pragma once

#include "CMString.h"
#include "CVidParamTiming.h"

class CEdidUtils
{
public:
    // One detailed timing descriptor as it lies in the EDID bytes.
    struct SEdidDetailedRaw
    {
        unsigned char m_aucData[18];
    };

    // 1 when the bytes sum to 0 modulo 256 (always for 0 bytes), 0 for null data.
    static int Is8BitsChecksumValid(unsigned int uiLength, const unsigned char* pucData);
    // The byte that makes the given bytes sum to 0 modulo 256.
    static unsigned char Compute8BitsChecksum(unsigned int uiLength, const unsigned char* pucData);
    // 1 when the descriptor holds a usable timing (filled into poTiming unless null).
    static int ConvertDetailedDescriptorToVidParam(const SEdidDetailedRaw& oDescriptor, CVidParamTiming* poTiming);
    // Completes a timing decoded from a descriptor: both rates from its clock
    // and totals, family unclassified.
    static void FinishDescriptorTiming(CVidParamTiming& oTiming);
    // Hex dump, ten bytes a line, every line starting with the prefix.
    static int GetFormatedEdidDataStrings(unsigned int uiSize, const unsigned char* pucData, CMArrayString& oLines,
                                          const char* pszPrefix);

private:
    CEdidUtils() = delete;
};
