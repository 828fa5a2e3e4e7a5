// Reference-counted, copy-on-write 8-bit character string.
//
// A string is one pointer to the characters of a heap block that starts with
// an SMetaData header. Copies share the block; a string about to change while
// its block is shared takes a private copy first. New and released empty
// strings point at one constant shared empty block, so they never allocate.
// A reference count of -1 marks a locked buffer (or the shared empty block).
// AppendFormat grows a block to twice its text, so that building a long text
// line by line stays linear; other operations allocate what they need.
//
// Not thread-safe: a string, and every string sharing its block, is used by
// one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "CMArray.h"
#include "VlnAssert.h"
#include "VlnTools.h"

class CMString
{
public:
    struct SMetaData
    {
        int32_t m_iRefCount;    // sharers; -1 locked or the shared empty block
        int32_t m_iLength;      // characters in use, without the NUL
        int32_t m_iAllocLength; // characters the block holds, without the NUL

        char* Data() { return reinterpret_cast<char*>(this + 1); }
    };

    class CIterator
    {
    public:
        CIterator() : m_pszDelimiters(nullptr), m_poString(nullptr), m_pszContext(nullptr), m_pszToken(nullptr) {}
        CIterator(const char* pszDelimiters, const char* pszText);
        CIterator(const CIterator& oOther);
        ~CIterator() { Reset(); }

        CIterator& operator=(const CIterator& oOther);
        CIterator& operator++();
        CIterator operator++(int);
        CMString operator*() const;
        bool operator==(const CIterator& oOther) const;
        bool operator!=(const CIterator& oOther) const { return !(*this == oOther); }
        void Reset();

    private:
        const char* m_pszDelimiters; // not owned; outlives the iterator
        CMString* m_poString;        // private copy being split
        char* m_pszContext;          // tokenizer continuation, into the copy
        char* m_pszToken;            // current token, into the copy
    };

    CMString() : m_pszData(NilData()) {}
    CMString(const char* psz);
    CMString(char c, int iCount);
    CMString(char c, unsigned int uiCount);
    CMString(const CMString& oOther);
    ~CMString();

    CMString& operator=(const CMString& oOther);
    CMString& operator=(const char* psz);
    CMString& operator=(char c);

    CMString& operator+=(const CMString& oOther);
    CMString& operator+=(char c);

    friend CMString operator+(const CMString& oLeft, const CMString& oRight);
    friend CMString operator+(const CMString& oLeft, const char* pszRight);
    friend CMString operator+(const char* pszLeft, const CMString& oRight);
    friend CMString operator+(const CMString& oLeft, char cRight);
    friend CMString operator+(char cLeft, const CMString& oRight);

    int GetLength() const { return GetData()->m_iLength; }
    bool IsEmpty() const { return GetData()->m_iLength == 0; }
    operator const char*() const { return m_pszData; }

    int Compare(const char* psz) const
    {
        VLN_ASSERT(m_pszData != nullptr);
        if (!VLN_ASSERT(psz != nullptr))
            psz = "";
        return VlnTools_strcmp(m_pszData, psz);
    }

    char* GetBuffer(int iMinLength);
    char* GetBuffer(unsigned int uiMinLength) { return GetBuffer(static_cast<int>(uiMinLength)); }
    char* GetBufferSetLength(int iNewLength);
    char* GetBufferSetLength(unsigned int uiNewLength) { return GetBufferSetLength(static_cast<int>(uiNewLength)); }
    void ReleaseBuffer(int iNewLength = -1);
    void FreeExtra();
    char* LockBuffer();
    void UnlockBuffer();
    void Empty();

    int Find(char c, int iStart = 0) const;
    int Find(const char* pszSub, int iStart = 0) const;
    int ReverseFind(char c) const;
    int FindNoCase(char c, int iStart = 0) const;
    int FindNoCase(const char* pszSub, int iStart = 0) const;
    int ReverseFindNoCase(char c) const;
    int CountOf(char c) const;
    int CountOfNoCase(char c) const;

    CMString Mid(int iFirst, int iCount) const;
    CMString Mid(unsigned int uiFirst, unsigned int uiCount) const
    {
        return Mid(static_cast<int>(uiFirst), static_cast<int>(uiCount));
    }
    CMString Mid(int iFirst) const;
    CMString Mid(unsigned int uiFirst) const { return Mid(static_cast<int>(uiFirst)); }
    CMString Left(int iCount) const;
    CMString Left(unsigned int uiCount) const { return Left(static_cast<int>(uiCount)); }
    CMString Right(int iCount) const;
    CMString Right(unsigned int uiCount) const { return Right(static_cast<int>(uiCount)); }

    CMString& MakeUpper();
    CMString& MakeLower();
    CMString& MakeReverse();
    void SetAt(int iIndex, char c);
    void SetAt(unsigned int uiIndex, char c) { SetAt(static_cast<int>(uiIndex), c); }
    int Delete(int iIndex, int iCount = 1);
    int Delete(unsigned int uiIndex, unsigned int uiCount = 1)
    {
        return Delete(static_cast<int>(uiIndex), static_cast<int>(uiCount));
    }
    int Insert(int iIndex, char c);
    int Insert(unsigned int uiIndex, char c) { return Insert(static_cast<int>(uiIndex), c); }
    int Insert(int iIndex, const char* psz);
    int Insert(unsigned int uiIndex, const char* psz) { return Insert(static_cast<int>(uiIndex), psz); }
    CMString& TrimLeft(const char* pszSet);
    CMString& TrimRight(const char* pszSet);
    CMString& Trim(const char* pszSet);

    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* pszFormat, va_list args);
    void AppendFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* pszFormat, va_list args);
    static int GetFormattedLength(const char* pszFormat, va_list args);

    CIterator Begin(const char* pszDelimiters) const { return CIterator(pszDelimiters, m_pszData); }
    CIterator End() const { return CIterator(); }

    // The shared empty block: count -1, length 0, allocated 0, then NULs.
    static const int32_t m_aiInitData[4];
    static SMetaData* const m_poDataNil;
    static char* const m_pszNil;
    static const CMString* const m_poEmptyString;

protected:
    SMetaData* GetData() const
    {
        VLN_ASSERT(m_pszData != nullptr);
        return reinterpret_cast<SMetaData*>(m_pszData) - 1;
    }
    // Computed from the constant block itself so that strings constructed
    // during static initialisation of other units see it too.
    static char* NilData() { return const_cast<char*>(reinterpret_cast<const char*>(m_aiInitData + 3)); }
    static SMetaData* NilBlock() { return const_cast<SMetaData*>(reinterpret_cast<const SMetaData*>(m_aiInitData)); }
    bool IsNil() const { return m_pszData == NilData(); }
    bool IsInBlock(const char* psz) const;

    void AllocData(int iLength);
    static void FreeData(SMetaData* poData);
    void Release();
    static void Release(SMetaData* poData);
    void CopyBeforeWrite();
    void AllocBeforeWrite(int iLength);
    void AllocCopy(CMString& oDest, int iCopyLength, int iCopyIndex, int iExtraLength) const;
    void AssignCopy(int iLength, const char* pszSource);
    void ConcatCopy(int iLengthA, const char* pszA, int iLengthB, const char* pszB);
    void ConcatInPlace(int iLength, const char* pszSource);
    // ConcatInPlace, except that a block too small for the result is replaced
    // by one with room for about as much again (appended formatting).
    void ConcatGrowing(int iLength, const char* pszSource);

    // Room of the stack buffer a formatted text goes to first.
    static constexpr int sc_iFormatScratchSize = 512;
    // Formats once into pszScratch; a text that does not fit there is
    // formatted again into oLong, a fresh block of its exact length. Returns
    // the text, with iLength its length up to its first NUL, or null with
    // iLength -1 (reported) when the formatter fails.
    static const char* FormatText(CMString& oLong, char* pszScratch, int iScratchSize, const char* pszFormat,
                                  va_list args, int& iLength);

    char* m_pszData;
};

inline bool operator==(const CMString& a, const CMString& b)
{
    return a.Compare(b) == 0;
}
inline bool operator==(const CMString& a, const char* b)
{
    return a.Compare(b) == 0;
}
inline bool operator==(const char* a, const CMString& b)
{
    return b.Compare(a) == 0;
}
inline bool operator!=(const CMString& a, const CMString& b)
{
    return a.Compare(b) != 0;
}
inline bool operator!=(const CMString& a, const char* b)
{
    return a.Compare(b) != 0;
}
inline bool operator!=(const char* a, const CMString& b)
{
    return b.Compare(a) != 0;
}
inline bool operator<(const CMString& a, const CMString& b)
{
    return a.Compare(b) < 0;
}
inline bool operator<(const CMString& a, const char* b)
{
    return a.Compare(b) < 0;
}
inline bool operator>(const CMString& a, const CMString& b)
{
    return a.Compare(b) > 0;
}
inline bool operator>(const CMString& a, const char* b)
{
    return a.Compare(b) > 0;
}

// Array of strings with joining and splitting.
class CMArrayString : public CMArray<CMString, const CMString&>
{
public:
    CMString Join(const char* pszSeparator) const;
    int InitFromString(const char* pszText, const char* pszDelimiters);
};
