// Out-of-line operations of CMString: block management, editing, searching,
// formatting and token iteration.
#include "CMString.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Implements a string as one pointer into a counted block, and every change of text goes through a
// few block helpers. Those helpers decide whether the block can be written as it stands (private
// or locked, with enough room) or must be replaced, and where old text is still needed they copy
// it before giving the old block back. Copying and assignment only raise the count, unless a
// locked or empty block is involved. Formatted text is built outside the string first and then
// adopted or appended. The token iterator splits a private copy in place and falls back to an
// all-null state at the end.
const int32_t CMString::m_aiInitData[4] = {-1, 0, 0, 0};
CMString::SMetaData* const CMString::m_poDataNil =
    const_cast<CMString::SMetaData*>(reinterpret_cast<const CMString::SMetaData*>(CMString::m_aiInitData));
// The header is three 32-bit words, so the characters start at the fourth one, whose zero bytes
// serve as the terminating NUL.
char* const CMString::m_pszNil = const_cast<char*>(reinterpret_cast<const char*>(CMString::m_aiInitData + 3));
// Reads the pointer variable itself as a string object. This works because a string consists of a
// single char pointer; another data member or a virtual method would break it.
const CMString* const CMString::m_poEmptyString = reinterpret_cast<const CMString*>(&CMString::m_pszNil);

namespace
{

// The 64-bit helpers let sums and doublings of int lengths be compared before they are narrowed,
// so that nothing overflows on the way.
int64_t Min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}
int64_t Max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

// A length that does not fit a block becomes -1, which AllocData refuses.
int BlockLength(int64_t iLength)
{
    // INT32_MAX itself is refused as well, so the longest text is 2147483646 characters and its
    // length plus the NUL still fits an int.
    return (iLength < 0 || iLength >= INT32_MAX) ? -1 : static_cast<int>(iLength);
}

char UpperOf(char c)
{
    // In ASCII the two cases lie 32 apart: 'q' is 113 and becomes 81, 'Q'. Bytes outside a to z,
    // including those above 127, pass unchanged whatever the locale.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char LowerOf(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

} // namespace

// ---------------------------------------------------------------------------
// Block management

void CMString::AllocData(int iLength)
{
    // A length that cannot be allocated is an allocation failure, which ends
    // the process: no caller could go on without writing outside a block.
    if (!VLN_ASSERT(iLength >= 0) || !VLN_ASSERT(iLength != INT32_MAX))
        std::abort();
    // A zero length yields the shared constant block, so a caller may write characters only after
    // asking for at least one.
    if (iLength == 0)
    {
        m_pszData = NilData();
        return;
    }
    // Header, characters and NUL lie in one piece: a text of 5 takes 12 + 5 + 1 = 18 bytes.
    void* pvBlock = CMAllocMemory(sizeof(SMetaData) + static_cast<unsigned long>(iLength) + 1);
    if (!VLN_ASSERT(pvBlock != nullptr))
        std::abort();
    SMetaData* poData = static_cast<SMetaData*>(pvBlock);
    poData->m_iRefCount = 1;
    poData->m_iAllocLength = iLength;
    // The length is set to the full room at once, while the characters are still undefined. Each
    // caller has to fill them all or set a smaller length afterwards.
    poData->m_iLength = iLength;
    poData->Data()[iLength] = '\0';
    // The previous pointer is overwritten, not released. A caller must have released the old block
    // already, or hold on to its header and release it later.
    m_pszData = poData->Data();
}

void CMString::FreeData(SMetaData* poData)
{
    if (poData != nullptr)
        CMFreeMemory(poData);
}

// Gives up this string's share and leaves it pointing at the shared empty block, so it can be used
// again straight away.
void CMString::Release()
{
    // The shared empty block is constant memory, so its count must never be touched.
    if (!IsNil())
    {
        SMetaData* poData = GetData();
        VLN_ASSERT(poData->m_iRefCount != 0);
        // A private block goes from 1 to 0 and a locked one from -1 to -2, and both are freed; a
        // block with 3 sharers drops to 2 and lives on.
        if (--poData->m_iRefCount <= 0)
            FreeData(poData);
    }
    m_pszData = NilData();
}

// The form for callers whose pointer already leads to a new block: it drops the old header they
// kept and leaves the string's pointer alone.
void CMString::Release(SMetaData* poData)
{
    if (poData == NilBlock())
        return;
    VLN_ASSERT(poData->m_iRefCount != 0);
    if (--poData->m_iRefCount <= 0)
        FreeData(poData);
}

// Gives the string a block of its own with the same text. Counts of 1 and -1 pass through, as
// private and locked blocks are written in place.
void CMString::CopyBeforeWrite()
{
    SMetaData* poData = GetData();
    if (poData->m_iRefCount > 1)
    {
        // The old block stays alive: others still share it.
        char* pszOld = m_pszData;
        // Read before the release, which redirects the string to the empty block. The new block
        // gets exactly this length, so spare room of the shared one is not carried over.
        int iLength = poData->m_iLength;
        Release();
        AllocData(iLength);
        VlnTools_memcpy(m_pszData, pszOld, static_cast<uint32_t>(iLength) + 1);
    }
    VLN_ASSERT(GetData()->m_iRefCount <= 1);
}

// Makes room for a text that replaces the old one completely: nothing is copied over, and the
// caller sets the new length and NUL. The source must not lie in the old block, which may be freed
// here.
void CMString::AllocBeforeWrite(int iLength)
{
    SMetaData* poData = GetData();
    if (poData->m_iRefCount > 1 || iLength > poData->m_iAllocLength)
    {
        Release();
        AllocData(iLength);
    }
    VLN_ASSERT(GetData()->m_iRefCount <= 1);
}

// Builds a substring in a block of its own. The destination must be a fresh, empty string, because
// its pointer is overwritten without a release. Any extra length is room behind the copied part
// that the caller fills.
void CMString::AllocCopy(CMString& oDest, int iCopyLength, int iCopyIndex, int iExtraLength) const
{
    int64_t iTotal = static_cast<int64_t>(iCopyLength) + iExtraLength;
    if (iTotal == 0)
    {
        oDest.m_pszData = NilData();
        return;
    }
    oDest.AllocData(BlockLength(iTotal));
    VlnTools_memcpy(oDest.m_pszData, m_pszData + iCopyIndex, static_cast<uint32_t>(iCopyLength));
}

// Tells whether a pointer leads into this string's own room. The addresses are compared as
// integers, since ordering pointers into unrelated objects has no defined result. The upper end is
// included, so the NUL counts too: with room for 8, offsets 0 to 8 match.
bool CMString::IsInBlock(const char* psz) const
{
    uintptr_t uiAddress = reinterpret_cast<uintptr_t>(psz);
    uintptr_t uiStart = reinterpret_cast<uintptr_t>(m_pszData);
    return uiAddress >= uiStart && uiAddress <= uiStart + static_cast<uintptr_t>(GetData()->m_iAllocLength);
}

// Replaces the text with a run of characters that may come from the string itself. That case is
// sorted out first, because making room could free the block being read.
void CMString::AssignCopy(int iLength, const char* pszSource)
{
    if (iLength == 0 || pszSource == nullptr)
    {
        Release();
        return;
    }
    if (IsInBlock(pszSource))
    {
        // The source is part of this string: move it within a block that is
        // kept, or copy it out before the block can be given back.
        SMetaData* poData = GetData();
        if (poData->m_iRefCount <= 1 && iLength <= poData->m_iAllocLength)
        {
            // Source and target may overlap: assigning the tail from index 2 of "abcdef" moves
            // "cdef" down over the start of the same block.
            VlnTools_memmove(m_pszData, pszSource, static_cast<uint32_t>(iLength));
            poData->m_iLength = iLength;
            m_pszData[iLength] = '\0';
            return;
        }
        CMString oCopy;
        oCopy.AllocData(iLength);
        VlnTools_memcpy(oCopy.m_pszData, pszSource, static_cast<uint32_t>(iLength));
        // The source now sits in another string's block, so this second call takes the ordinary
        // path and the recursion ends there.
        AssignCopy(iLength, oCopy.m_pszData);
        return;
    }
    AllocBeforeWrite(iLength);
    VlnTools_memcpy(m_pszData, pszSource, static_cast<uint32_t>(iLength));
    GetData()->m_iLength = iLength;
    m_pszData[iLength] = '\0';
}

// Joins two runs into a new block without releasing the old one, which is the caller's task. The
// string's own text may be one of the runs, as its address was passed before the pointer changes.
// With nothing to join the string stays as it is.
void CMString::ConcatCopy(int iLengthA, const char* pszA, int iLengthB, const char* pszB)
{
    int64_t iTotal = static_cast<int64_t>(iLengthA) + iLengthB;
    if (iTotal == 0)
        return;
    AllocData(BlockLength(iTotal));
    // An empty part may be a null text.
    if (iLengthA > 0)
        VlnTools_memcpy(m_pszData, pszA, static_cast<uint32_t>(iLengthA));
    if (iLengthB > 0)
        VlnTools_memcpy(m_pszData + iLengthA, pszB, static_cast<uint32_t>(iLengthB));
}

// Appends a run, using the present block if it is unshared and has room, and otherwise moving to
// one of exactly the joined length. The source may be the string's own text in both cases.
void CMString::ConcatInPlace(int iLength, const char* pszSource)
{
    if (iLength == 0)
        return;
    SMetaData* poData = GetData();
    int64_t iTotal = static_cast<int64_t>(poData->m_iLength) + iLength;
    if (poData->m_iRefCount > 1 || iTotal > poData->m_iAllocLength)
    {
        // The old block is given back only after the copy, so a source inside
        // it is still valid.
        ConcatCopy(poData->m_iLength, m_pszData, iLength, pszSource);
        // The string already points at the joined block, so the old one is dropped through its
        // header; the pointer-resetting release would throw away the new block instead.
        Release(poData);
        return;
    }
    VlnTools_memmove(m_pszData + poData->m_iLength, pszSource, static_cast<uint32_t>(iLength));
    poData->m_iLength += iLength;
    VLN_ASSERT(poData->m_iLength <= poData->m_iAllocLength);
    m_pszData[poData->m_iLength] = '\0';
}

void CMString::ConcatGrowing(int iLength, const char* pszSource)
{
    if (iLength == 0)
        return;
    SMetaData* poData = GetData();
    int64_t iTotal = static_cast<int64_t>(poData->m_iLength) + iLength;
    if (iTotal <= poData->m_iAllocLength || BlockLength(iTotal) < 0)
    {
        // Room enough (a shared block is still copied first), or a length no
        // block can hold, which ConcatInPlace refuses.
        ConcatInPlace(iLength, pszSource);
        return;
    }
    // Twice the old length, so that a run of appends copies the text a
    // bounded number of times instead of once per append.
    int64_t iRoom = Min64(Max64(iTotal, 2 * static_cast<int64_t>(poData->m_iLength)), INT32_MAX - 1);
    // The room is the larger of the joined length and twice the old length, capped at the longest
    // text allowed. A text of 100 growing by 10 gets room for 200; one of 10 growing by 50 gets
    // just 60.
    char* pszOld = m_pszData;
    int iOldLength = poData->m_iLength;
    AllocData(static_cast<int>(iRoom));
    VlnTools_memcpy(m_pszData, pszOld, static_cast<uint32_t>(iOldLength));
    VlnTools_memcpy(m_pszData + iOldLength, pszSource, static_cast<uint32_t>(iLength));
    // The allocation recorded the whole room as the length (200 in that case), so the real length
    // of 110 has to be put back.
    GetData()->m_iLength = static_cast<int>(iTotal);
    m_pszData[iTotal] = '\0';
    // Given back only after the copy, so a source inside it was still valid;
    // a locked block is freed here and the string is private again.
    Release(poData);
}

// ---------------------------------------------------------------------------
// Construction, assignment, destruction

CMString::CMString(const char* psz) : m_pszData(NilData())
{
    if (psz == nullptr || *psz == '\0')
        return;
    // If the length becomes -1 here, the allocation below ends the process, so the copy never runs
    // with a bad size.
    int iLength = BlockLength(VlnTools_strlen(psz));
    AllocData(iLength);
    VlnTools_strcpy_s(m_pszData, static_cast<uint32_t>(iLength) + 1, psz);
}

CMString::CMString(char c, int iCount) : m_pszData(NilData())
{
    if (iCount <= 0)
        return;
    AllocData(iCount);
    VlnTools_memset(m_pszData, c, static_cast<uint32_t>(iCount));
}

CMString::CMString(char c, unsigned int uiCount) : m_pszData(NilData())
{
    if (uiCount == 0)
        return;
    // A count too large for a block, such as 3000000000, ends the process here, whereas the signed
    // constructor turns a negative count into an empty string.
    AllocData(BlockLength(uiCount));
    VlnTools_memset(m_pszData, c, uiCount);
}

CMString::CMString(const CMString& oOther) : m_pszData(NilData())
{
    SMetaData* poData = oOther.GetData();
    VLN_ASSERT(poData->m_iRefCount != 0);
    // A count that is not negative marks a block that may be shared: only the pointer is copied
    // and the count raised. The shared empty block has -1 and leaves through the NUL test below.
    if (poData->m_iRefCount >= 0)
    {
        VLN_ASSERT(poData != NilBlock());
        m_pszData = oOther.m_pszData;
        ++poData->m_iRefCount;
        return;
    }
    // Locked or empty: a copy of the characters up to the first NUL.
    const char* psz = oOther.m_pszData;
    if (*psz == '\0')
        return;
    // The length is measured because the holder of a locked buffer may have written a shorter text
    // through the raw pointer. Having its own block, the copy is not affected by what is written
    // there later.
    int iLength = BlockLength(VlnTools_strlen(psz));
    AllocData(iLength);
    VlnTools_strcpy_s(m_pszData, static_cast<uint32_t>(iLength) + 1, psz);
}

CMString::~CMString()
{
    // The same count rule as in Release, but the pointer need not be reset since the object is
    // going away.
    if (!IsNil())
    {
        SMetaData* poData = GetData();
        if (--poData->m_iRefCount <= 0)
            FreeData(poData);
    }
}

CMString& CMString::operator=(const CMString& oOther)
{
    // Covers self-assignment as well as two strings on one block. Without it, assigning a private
    // string to itself would free the block it is about to take.
    if (m_pszData == oOther.m_pszData)
        return *this;
    SMetaData* poMine = GetData();
    SMetaData* poTheirs = oOther.GetData();
    // A locked target must not have its block swapped if the text fits, and a locked or empty
    // source cannot be shared. Both cases copy characters instead.
    if ((poMine->m_iRefCount < 0 && !IsNil()) || poTheirs->m_iRefCount < 0)
    {
        AssignCopy(poTheirs->m_iLength, oOther.m_pszData);
        return *this;
    }
    // The blocks differ at this point, and the other string holds its own share, so dropping ours
    // first cannot free the block taken next.
    Release();
    VLN_ASSERT(poTheirs != NilBlock());
    m_pszData = oOther.m_pszData;
    ++poTheirs->m_iRefCount;
    return *this;
}

CMString& CMString::operator=(const char* psz)
{
    AssignCopy(psz == nullptr ? 0 : BlockLength(VlnTools_strlen(psz)), psz);
    return *this;
}

CMString& CMString::operator=(char c)
{
    AssignCopy(1, &c);
    return *this;
}

// ---------------------------------------------------------------------------
// Concatenation

CMString& CMString::operator+=(const CMString& oOther)
{
    // The other string may be this one: its length and address are read before anything changes,
    // and the append accepts a source in its own block.
    ConcatInPlace(oOther.GetLength(), oOther.m_pszData);
    return *this;
}

CMString& CMString::operator+=(char c)
{
    ConcatInPlace(1, &c);
    return *this;
}

CMString operator+(const CMString& oLeft, const CMString& oRight)
{
    CMString oResult;
    oResult.ConcatCopy(oLeft.GetLength(), oLeft.m_pszData, oRight.GetLength(), oRight.m_pszData);
    return oResult;
}

CMString operator+(const CMString& oLeft, const char* pszRight)
{
    CMString oResult;
    // A null text counts as length 0, and the join does not read a part of that length.
    int iRight = pszRight == nullptr ? 0 : BlockLength(VlnTools_strlen(pszRight));
    oResult.ConcatCopy(oLeft.GetLength(), oLeft.m_pszData, iRight, pszRight);
    return oResult;
}

CMString operator+(const char* pszLeft, const CMString& oRight)
{
    CMString oResult;
    int iLeft = pszLeft == nullptr ? 0 : BlockLength(VlnTools_strlen(pszLeft));
    oResult.ConcatCopy(iLeft, pszLeft, oRight.GetLength(), oRight.m_pszData);
    return oResult;
}

CMString operator+(const CMString& oLeft, char cRight)
{
    CMString oResult;
    oResult.ConcatCopy(oLeft.GetLength(), oLeft.m_pszData, 1, &cRight);
    return oResult;
}

CMString operator+(char cLeft, const CMString& oRight)
{
    CMString oResult;
    oResult.ConcatCopy(1, &cLeft, oRight.GetLength(), oRight.m_pszData);
    return oResult;
}

// ---------------------------------------------------------------------------
// Buffer access

char* CMString::GetBuffer(int iMinLength)
{
    VLN_ASSERT(iMinLength >= 0);
    SMetaData* poData = GetData();
    if (poData->m_iRefCount > 1 || iMinLength > poData->m_iAllocLength)
    {
        char* pszOld = m_pszData;
        int iLength = poData->m_iLength;
        // Never less than the present text: asking for 3 on a shared text of 10 allocates 10, so
        // the text is not cut.
        AllocData(static_cast<int>(Max64(iMinLength, iLength)));
        VlnTools_memcpy(m_pszData, pszOld, static_cast<uint32_t>(iLength) + 1);
        // The allocation set the length to the full room. The extra room must not count as text
        // until the caller releases the buffer with a new length.
        GetData()->m_iLength = iLength;
        Release(poData);
    }
    VLN_ASSERT(GetData()->m_iRefCount <= 1);
    // The pointer holds until an operation replaces the block. After changing the length of the
    // text through it, the caller must call ReleaseBuffer. For an empty string asked for 0 it
    // leads to the constant block and must not be written.
    return m_pszData;
}

char* CMString::GetBufferSetLength(int iNewLength)
{
    if (!VLN_ASSERT(iNewLength >= 0))
        return m_pszData;
    char* pszBuffer = GetBuffer(iNewLength);
    // The shared empty block is never written (it already ends at index 0).
    if (!IsNil())
    {
        GetData()->m_iLength = iNewLength;
        // Lowering the length cuts the text here. Raising it exposes characters nobody has set:
        // "abc" set to 10 has undefined characters after its old NUL, which the caller must fill.
        m_pszData[iNewLength] = '\0';
    }
    return pszBuffer;
}

void CMString::ReleaseBuffer(int iNewLength)
{
    if (IsNil())
        return;
    // The string may have been copied since its buffer was handed out, and its sharers must not
    // see the new length or NUL.
    CopyBeforeWrite();
    SMetaData* poData = GetData();
    if (iNewLength == -1)
    {
        // The length up to the NUL, never looking past the block.
        iNewLength = 0;
        // The bound matters when the caller filled the buffer without a NUL: with room for 8,
        // "abc" and a NUL gives 3, and eight characters without one give 8.
        while (iNewLength < poData->m_iAllocLength && m_pszData[iNewLength] != '\0')
            ++iNewLength;
    }
    // A length outside the block is reported and then pulled to the nearest end: with room for 8,
    // 12 becomes 8 and -5 becomes 0.
    if (!VLN_ASSERT(iNewLength >= 0 && iNewLength <= poData->m_iAllocLength))
        iNewLength = iNewLength < 0 ? 0 : poData->m_iAllocLength;
    poData->m_iLength = iNewLength;
    m_pszData[iNewLength] = '\0';
}

void CMString::FreeExtra()
{
    SMetaData* poData = GetData();
    VLN_ASSERT(poData->m_iLength <= poData->m_iAllocLength);
    // Also the way out for the shared empty block, whose length and room are both 0.
    if (poData->m_iLength == poData->m_iAllocLength)
        return;
    char* pszOld = m_pszData;
    int iLength = poData->m_iLength;
    // A block that has room but no text is exchanged for the shared empty one. If the old block
    // was shared, the other strings keep it with its full room.
    AllocData(iLength);
    VlnTools_memcpy(m_pszData, pszOld, static_cast<uint32_t>(iLength));
    VLN_ASSERT(m_pszData[iLength] == '\0');
    Release(poData);
}

char* CMString::LockBuffer()
{
    // Asking for no extra room still makes a shared block private, so that the lock mark set next
    // cannot reach other strings.
    char* pszBuffer = GetBuffer(0);
    if (!IsNil())
        GetData()->m_iRefCount = -1;
    return pszBuffer;
}

void CMString::UnlockBuffer()
{
    // Holds for an empty string too, since the shared block permanently carries -1; that block is
    // then left alone. Any other block gets count 1 and can be shared again.
    VLN_ASSERT(GetData()->m_iRefCount == -1);
    if (!IsNil())
        GetData()->m_iRefCount = 1;
}

void CMString::Empty()
{
    SMetaData* poData = GetData();
    if (poData->m_iLength == 0)
        return;
    if (poData->m_iRefCount >= 0)
    {
        // Sharers keep the text; a private block is freed together with its spare room.
        Release();
        return;
    }
    // Locked: the owner keeps its block.
    poData->m_iLength = 0;
    m_pszData[0] = '\0';
}

// ---------------------------------------------------------------------------
// Inspection

int CMString::Find(char c, int iStart) const
{
    if (iStart < 0)
        iStart = 0;
    if (iStart >= GetLength())
        return -1;
    // Passed as an unsigned value, so that bytes above 127 do not turn negative where char is
    // signed.
    const char* psz = VlnTools_strchr(m_pszData + iStart, static_cast<unsigned char>(c));
    // The index counts from the start of the string, not from the start position: 'b' in "abcabc"
    // searched from 2 gives 4.
    return psz == nullptr ? -1 : static_cast<int>(psz - m_pszData);
}

int CMString::Find(const char* pszSub, int iStart) const
{
    if (!VLN_ASSERT(pszSub != nullptr))
        return -1;
    if (iStart < 0)
        iStart = 0;
    // A start equal to the length is still allowed, unlike in the search for a character, so that
    // an empty substring can be looked for at the very end.
    if (iStart > GetLength())
        return -1;
    const char* psz = VlnTools_strstr(m_pszData + iStart, pszSub);
    return psz == nullptr ? -1 : static_cast<int>(psz - m_pszData);
}

int CMString::ReverseFind(char c) const
{
    const char* psz = VlnTools_strrchr(m_pszData, static_cast<unsigned char>(c));
    return psz == nullptr ? -1 : static_cast<int>(psz - m_pszData);
}

int CMString::FindNoCase(char c, int iStart) const
{
    // The copy shares the block until its case is changed, which gives it a private one. Case
    // mapping keeps every character in place, so an index found in the copy holds for this string.
    // Each call pays for a full copy of the text.
    CMString oUpper(*this);
    oUpper.MakeUpper();
    return oUpper.Find(UpperOf(c), iStart);
}

int CMString::FindNoCase(const char* pszSub, int iStart) const
{
    if (!VLN_ASSERT(pszSub != nullptr))
        return -1;
    CMString oUpper(*this);
    oUpper.MakeUpper();
    CMString oSub(pszSub);
    oSub.MakeUpper();
    return oUpper.Find(oSub.m_pszData, iStart);
}

int CMString::ReverseFindNoCase(char c) const
{
    CMString oUpper(*this);
    oUpper.MakeUpper();
    return oUpper.ReverseFind(UpperOf(c));
}

int CMString::CountOf(char c) const
{
    int iCount = 0;
    int iLength = GetLength();
    // Runs over the stored length instead of stopping at a NUL, so characters behind an embedded
    // NUL are counted.
    for (int i = 0; i < iLength; ++i)
    {
        if (m_pszData[i] == c)
            ++iCount;
    }
    return iCount;
}

int CMString::CountOfNoCase(char c) const
{
    char cUpper = UpperOf(c);
    char cLower = LowerOf(c);
    int iCount = 0;
    int iLength = GetLength();
    for (int i = 0; i < iLength; ++i)
    {
        // For anything but a letter both forms equal the character itself, and the single
        // condition still counts each match once.
        if (m_pszData[i] == cUpper || m_pszData[i] == cLower)
            ++iCount;
    }
    return iCount;
}

// ---------------------------------------------------------------------------
// Substrings

CMString CMString::Mid(int iFirst, int iCount) const
{
    int64_t iLength = GetLength();
    int64_t iFrom = iFirst < 0 ? 0 : iFirst;
    int64_t iRun = iCount < 0 ? 0 : iCount;
    // A negative start was moved to 0 without shortening the count: of "abcdef", (-2, 3) gives
    // "abc". A run past the end is clipped, so (4, 10) gives "ef".
    if (iFrom + iRun > iLength)
        iRun = iLength - iFrom;
    // The clipping above leaves a negative run when the start lies past the end (9 in a text of 6
    // gives -3), which becomes an empty result here.
    if (iFrom > iLength)
        iRun = 0;
    VLN_ASSERT(iFrom + iRun <= iLength);
    // The whole text is returned by sharing the block, without a copy of the characters.
    if (iFrom == 0 && iRun == iLength)
        return *this;
    CMString oResult;
    AllocCopy(oResult, static_cast<int>(iRun), static_cast<int>(Min64(iFrom, iLength)), 0);
    return oResult;
}

CMString CMString::Mid(int iFirst) const
{
    // Taken in 64 bits because a negative start enlarges the difference: -2 in a text of 6 gives
    // 8, which the two-argument form clips back to the whole text.
    int64_t iCount = static_cast<int64_t>(GetLength()) - iFirst;
    return Mid(iFirst, static_cast<int>(Min64(iCount, INT32_MAX)));
}

CMString CMString::Left(int iCount) const
{
    if (iCount < 0)
        iCount = 0;
    if (iCount >= GetLength())
        return *this;
    CMString oResult;
    AllocCopy(oResult, iCount, 0, 0);
    return oResult;
}

CMString CMString::Right(int iCount) const
{
    if (iCount < 0)
        iCount = 0;
    int iLength = GetLength();
    if (iCount >= iLength)
        return *this;
    CMString oResult;
    // The start index follows from the count: the last 2 of "abcdef" begin at 6 - 2 = 4.
    AllocCopy(oResult, iCount, iLength - iCount, 0);
    return oResult;
}

// ---------------------------------------------------------------------------
// Changes in place

CMString& CMString::MakeUpper()
{
    CopyBeforeWrite();
    VlnTools_strupr_s(m_pszData, static_cast<uint32_t>(GetData()->m_iAllocLength) + 1);
    return *this;
}

CMString& CMString::MakeLower()
{
    CopyBeforeWrite();
    VlnTools_strlwr_s(m_pszData, static_cast<uint32_t>(GetData()->m_iAllocLength) + 1);
    return *this;
}

CMString& CMString::MakeReverse()
{
    CopyBeforeWrite();
    VlnTools_strrev(m_pszData);
    return *this;
}

void CMString::SetAt(int iIndex, char c)
{
    // An index equal to the length is refused too, so the terminating NUL cannot be overwritten.
    // Storing a NUL character inside the text does not change the stored length.
    if (!VLN_ASSERT(iIndex >= 0) || !VLN_ASSERT(iIndex < GetLength()))
        return;
    CopyBeforeWrite();
    m_pszData[iIndex] = c;
}

int CMString::Delete(int iIndex, int iCount)
{
    int iLength = GetLength();
    // Clips the run to what follows the index: from 4 in a text of 6, a count of 10 becomes 2.
    int64_t iRun = Min64(iCount, static_cast<int64_t>(iLength) - iIndex);
    int64_t iStart = Max64(iIndex, 0);
    if (iRun > 0 && iStart < iLength && iStart + iRun <= iLength)
    {
        CopyBeforeWrite();
        // The tail slides down over the gap and overlaps its old place, hence a move. The extra
        // byte brings the NUL along, so none has to be written.
        VlnTools_memmove(m_pszData + iStart, m_pszData + iStart + iRun,
                         static_cast<uint32_t>(iLength - iStart - iRun) + 1);
        GetData()->m_iLength = static_cast<int>(iLength - iRun);
    }
    return iLength;
}

int CMString::Insert(int iIndex, char c)
{
    int iLength = GetLength();
    // An index out of range is no error: below 0 inserts in front, past the end appends.
    if (iIndex < 0)
        iIndex = 0;
    if (iIndex > iLength)
        iIndex = iLength;
    SMetaData* poData = GetData();
    if (poData->m_iRefCount > 1 || static_cast<int64_t>(iLength) + 1 > poData->m_iAllocLength)
    {
        char* pszOld = m_pszData;
        // Room for exactly one more character, so a long run of single inserts allocates and
        // copies each time.
        AllocData(BlockLength(static_cast<int64_t>(iLength) + 1));
        VlnTools_memcpy(m_pszData, pszOld, static_cast<uint32_t>(iLength) + 1);
        Release(poData);
    }
    // Opens a gap of one by moving the tail with its NUL: for 'c' at 2 in "abd", the two bytes 'd'
    // and NUL go from 2 to 3.
    VlnTools_memmove(m_pszData + iIndex + 1, m_pszData + iIndex, static_cast<uint32_t>(iLength - iIndex) + 1);
    m_pszData[iIndex] = c;
    GetData()->m_iLength = iLength + 1;
    return iLength + 1;
}

int CMString::Insert(int iIndex, const char* psz)
{
    if (psz == nullptr || *psz == '\0')
        return GetLength();
    if (IsInBlock(psz))
    {
        // Growing gives the block back: insert a copy of the text.
        CMString oCopy(psz);
        // The copy is needed even if the block has room, because opening the gap would shift the
        // very text being inserted. Its block is a different one, so the call does not recurse
        // again.
        return Insert(iIndex, oCopy.m_pszData);
    }
    int iLength = GetLength();
    int iInsert = BlockLength(VlnTools_strlen(psz));
    if (iIndex < 0)
        iIndex = 0;
    if (iIndex > iLength)
        iIndex = iLength;
    SMetaData* poData = GetData();
    int64_t iTotal = static_cast<int64_t>(iLength) + iInsert;
    if (poData->m_iRefCount > 1 || iTotal > poData->m_iAllocLength)
    {
        char* pszOld = m_pszData;
        AllocData(BlockLength(iTotal));
        VlnTools_memcpy(m_pszData, pszOld, static_cast<uint32_t>(iLength) + 1);
        Release(poData);
    }
    // For "XY" at 1 in "abc", the three bytes "bc" and NUL move to 3, and "XY" then fills 1 and 2,
    // giving "aXYbc".
    VlnTools_memmove(m_pszData + iIndex + iInsert, m_pszData + iIndex, static_cast<uint32_t>(iLength - iIndex) + 1);
    VlnTools_memcpy(m_pszData + iIndex, psz, static_cast<uint32_t>(iInsert));
    GetData()->m_iLength = static_cast<int>(iTotal);
    return static_cast<int>(iTotal);
}

CMString& CMString::TrimLeft(const char* pszSet)
{
    if (pszSet == nullptr || *pszSet == '\0')
        return *this;
    int iCount = 0;
    // The NUL is tested first because a character search also matches the end of the set, which
    // would carry the loop past the text.
    while (m_pszData[iCount] != '\0' &&
           VlnTools_strchr(pszSet, static_cast<unsigned char>(m_pszData[iCount])) != nullptr)
        ++iCount;
    // With nothing to trim the block stays as it is, shared or not.
    if (iCount > 0)
    {
        int iLength = GetLength();
        char* pszBuffer = GetBuffer(iLength);
        // For two blanks before "ab", the three bytes "ab" and NUL move to the front and the
        // length becomes 4 - 2 = 2.
        VlnTools_memmove(pszBuffer, pszBuffer + iCount, static_cast<uint32_t>(iLength - iCount) + 1);
        ReleaseBuffer(iLength - iCount);
    }
    return *this;
}

CMString& CMString::TrimRight(const char* pszSet)
{
    if (pszSet == nullptr || *pszSet == '\0')
        return *this;
    int iStart = -1;
    // One forward pass remembers where the current run of set characters began and forgets it at
    // any other character. What remains at the end is the start of the trailing run: in "ab  c  "
    // it is 2, then cleared, then 5.
    for (int i = 0; m_pszData[i] != '\0'; ++i)
    {
        if (VlnTools_strchr(pszSet, static_cast<unsigned char>(m_pszData[i])) != nullptr)
        {
            if (iStart < 0)
                iStart = i;
        }
        else
        {
            iStart = -1;
        }
    }
    if (iStart >= 0)
    {
        // Called only to get a private block; the text is kept whole and the next step cuts it.
        GetBuffer(iStart);
        ReleaseBuffer(iStart);
    }
    return *this;
}

CMString& CMString::Trim(const char* pszSet)
{
    if (pszSet == nullptr || *pszSet == '\0')
        return *this;
    TrimLeft(pszSet);
    return TrimRight(pszSet);
}

// ---------------------------------------------------------------------------
// Formatting
//
// The text is formatted once into a buffer on the stack, which the usual line
// fits; a longer one, measured by that pass, is formatted again into a block
// of its own. Either way it is never cut, and an argument that points into
// this string is read before the string changes.

namespace
{

// Length of a formatted text up to its first NUL.
int TextLength(const char* pszText, int iLength)
{
    // A "%c" given 0 puts a NUL inside the formatted text, so the formatter's count can exceed the
    // usable length.
    int i = 0;
    while (i < iLength && pszText[i] != '\0')
        ++i;
    return i;
}

} // namespace

// Needs an empty string for the long text, as its pointer is overwritten by the allocation. The
// argument list may be used up on return, so a caller must not read from it again.
const char* CMString::FormatText(CMString& oLong, char* pszScratch, int iScratchSize, const char* pszFormat,
                                 va_list args, int& iLength)
{
    va_list first;
    // A pass over the arguments uses them up, so the first one works on a copy and leaves the
    // original for a possible second.
    va_copy(first, args);
    iLength = VlnTools_vsprintf_s(pszScratch, static_cast<uint32_t>(iScratchSize), pszFormat, first);
    va_end(first);
    if (!VLN_ASSERT(iLength >= 0 && iLength < INT32_MAX))
    {
        iLength = -1;
        return nullptr;
    }
    // The count leaves out the NUL: with a scratch of 512, 511 characters fit and 512 go to a
    // block.
    if (iLength < iScratchSize)
    {
        iLength = TextLength(pszScratch, iLength);
        return pszScratch;
    }
    oLong.AllocData(iLength);
    int iWritten = VlnTools_vsprintf_s(oLong.m_pszData, static_cast<uint32_t>(iLength) + 1, pszFormat, args);
    VLN_ASSERT(iWritten == iLength);
    // Only the returned length stops at the first NUL; the block's own length still covers
    // everything formatted, and a caller that adopts the block must correct it.
    iLength = TextLength(oLong.m_pszData, iLength);
    return oLong.m_pszData;
}

void CMString::Format(const char* pszFormat, ...)
{
    if (!VLN_ASSERT(pszFormat != nullptr))
        return;
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CMString::FormatV(const char* pszFormat, va_list args)
{
    if (!VLN_ASSERT(pszFormat != nullptr))
        return;
    char acScratch[sc_iFormatScratchSize];
    CMString oLong;
    int iLength = 0;
    const char* pszText = FormatText(oLong, acScratch, sc_iFormatScratchSize, pszFormat, args, iLength);
    // A formatter failure leaves the old text in place.
    if (iLength < 0)
        return;
    if (iLength == 0)
    {
        Empty();
        return;
    }

    SMetaData* poData = GetData();
    // The shared empty block also has count -1 but is constant, so it has to be ruled out before
    // writing.
    if (poData->m_iRefCount < 0 && !IsNil() && poData->m_iAllocLength >= iLength)
    {
        // A locked buffer that is big enough stays the owner's.
        VlnTools_memcpy(m_pszData, pszText, static_cast<uint32_t>(iLength));
        poData->m_iLength = iLength;
        m_pszData[iLength] = '\0';
        return;
    }
    if (pszText == acScratch)
    {
        oLong.AllocData(iLength);
        VlnTools_memcpy(oLong.m_pszData, pszText, static_cast<uint32_t>(iLength));
    }
    else
    {
        // Brings the block's length down to the first NUL before the block is taken over.
        oLong.ReleaseBuffer(iLength);
    }
    // The finished block changes owner with its count still 1. The temporary is pointed at the
    // empty block, or its destructor would free the text just adopted. A locked buffer that was
    // too small is freed here, and the string is no longer locked.
    Release();
    m_pszData = oLong.m_pszData;
    oLong.m_pszData = NilData();
}

void CMString::AppendFormat(const char* pszFormat, ...)
{
    if (!VLN_ASSERT(pszFormat != nullptr))
        return;
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

void CMString::AppendFormatV(const char* pszFormat, va_list args)
{
    if (!VLN_ASSERT(pszFormat != nullptr))
        return;
    char acScratch[sc_iFormatScratchSize];
    CMString oLong;
    int iLength = 0;
    // The appended text ends at its first NUL; the length of the string
    // before it is known, so nothing before it is scanned.
    const char* pszText = FormatText(oLong, acScratch, sc_iFormatScratchSize, pszFormat, args, iLength);
    // A failed or empty result leaves the string and its block untouched.
    if (iLength <= 0)
        return;
    ConcatGrowing(iLength, pszText);
}

int CMString::GetFormattedLength(const char* pszFormat, va_list args)
{
    if (!VLN_ASSERT(pszFormat != nullptr))
        return 0;

    enum EModifier
    {
        eNone,
        eChar,     // hh
        eShort,    // h
        eLong,     // l
        eLongLong, // ll
        eIntMax,   // j
        eSize,     // z
        ePtrDiff,  // t
        eLongDouble
    };

    va_list list;
    // Walks a copy, so the caller can still format with its own list afterwards.
    va_copy(list, args);
    // Adds up an estimate of the room from the directives without formatting anything: "a%db"
    // counts 1 + 32 + 1 = 34, whatever the number is.
    int64_t iTotal = 0;
    for (const char* p = pszFormat; *p != '\0'; ++p)
    {
        if (*p != '%')
        {
            ++iTotal;
            continue;
        }
        ++p;
        if (*p == '%')
        {
            ++iTotal;
            continue;
        }
        if (*p == '\0')
            break;

        // Flags, with '*' taking the width from the arguments.
        int iWidth = 0;
        for (; *p != '\0'; ++p)
        {
            if (*p == '#')
                iTotal += 2;
            else if (*p == '*')
                iWidth = va_arg(list, int);
            else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ')
                break;
        }
        // Digits are read only if '*' gave no width. Zeros in front were already taken as flags,
        // so "%08d" has width 8.
        if (iWidth == 0)
        {
            iWidth = VlnTools_atoi(p);
            while (*p != '\0' && VlnTools_isDigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        VLN_ASSERT(iWidth >= 0);

        int iPrecision = 0;
        if (*p == '.')
        {
            ++p;
            if (*p == '*')
            {
                iPrecision = va_arg(list, int);
                ++p;
            }
            else
            {
                iPrecision = VlnTools_atoi(p);
                while (*p != '\0' && VlnTools_isDigit(static_cast<unsigned char>(*p)))
                    ++p;
            }
            VLN_ASSERT(iPrecision >= 0);
        }

        EModifier eModifier = eNone;
        // The two-letter modifiers must be tried first; otherwise the second letter of "ll" would
        // be taken for the conversion.
        if (VlnTools_strncmp(p, "ll", 2) == 0)
        {
            eModifier = eLongLong;
            p += 2;
        }
        else if (VlnTools_strncmp(p, "hh", 2) == 0)
        {
            eModifier = eChar;
            p += 2;
        }
        else
        {
            switch (*p)
            {
                case 'h':
                    eModifier = eShort;
                    ++p;
                    break;
                case 'l':
                    eModifier = eLong;
                    ++p;
                    break;
                case 'j':
                    eModifier = eIntMax;
                    ++p;
                    break;
                case 'z':
                    eModifier = eSize;
                    ++p;
                    break;
                case 't':
                    eModifier = ePtrDiff;
                    ++p;
                    break;
                case 'L':
                    eModifier = eLongDouble;
                    ++p;
                    break;
                case 'N':
                    ++p;
                    break;
                default:
                    break;
            }
        }
        if (*p == '\0')
            break;

        int64_t iItem = 0;
        bool bStringRule = false;
        switch (*p)
        {
            case 'c':
            case 'C':
                if (eModifier == eLongLong)
                {
                    VLN_ASSERT(false);
                    break;
                }
                (void)va_arg(list, int);
                iItem = 2;
                bStringRule = true;
                break;
            case 's':
            case 'S':
            {
                if (eModifier == eLongLong)
                {
                    VLN_ASSERT(false);
                    break;
                }
                // 's' is wide only with 'l', while 'S' is wide unless marked 'h'. The choice
                // decides how the pointed-to text is measured.
                bool bWide = (*p == 'S') ? (eModifier != eShort) : (eModifier == eLong);
                if (bWide)
                {
                    const wchar_t* pwsz = va_arg(list, const wchar_t*);
                    iItem = pwsz == nullptr ? 6 : Max64(1, VlnTools_wcslen(pwsz));
                }
                else
                {
                    const char* psz = va_arg(list, const char*);
                    iItem = psz == nullptr ? 6 : Max64(1, VlnTools_strlen(psz));
                }
                bStringRule = true;
                break;
            }
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                // The argument must be fetched with the type it was passed as, or the ones after
                // it would be misread. char and short arrive as int, so they share the default
                // case.
                switch (eModifier)
                {
                    case eLong:
                        (void)va_arg(list, long);
                        break;
                    case eLongLong:
                    case eLongDouble:
                        (void)va_arg(list, long long);
                        break;
                    case eIntMax:
                        (void)va_arg(list, intmax_t);
                        break;
                    case eSize:
                        (void)va_arg(list, size_t);
                        break;
                    case ePtrDiff:
                        (void)va_arg(list, ptrdiff_t);
                        break;
                    default:
                        (void)va_arg(list, int);
                        break;
                }
                // At least 32, or more if width and precision ask for it: "%5d" counts 32,
                // "%40.5d" counts 45.
                iItem = Max64(32, static_cast<int64_t>(iWidth) + iPrecision);
                break;
            case 'p':
                (void)va_arg(list, void*);
                iItem = Max64(32, static_cast<int64_t>(iWidth) + iPrecision);
                break;
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // A float is passed as double, so only long double needs a fetch of its own.
                if (eModifier == eLongDouble)
                    (void)va_arg(list, long double);
                else
                    (void)va_arg(list, double);
                iItem = Max64(128, static_cast<int64_t>(iWidth) + iPrecision);
                break;
            case 'f':
            case 'F':
                if (eModifier == eLongDouble)
                    (void)va_arg(list, long double);
                else
                    (void)va_arg(list, double);
                iItem = Max64(128, static_cast<int64_t>(iPrecision) + 312);
                break;
            case 'n':
                (void)va_arg(list, void*);
                break;
            default:
                VLN_ASSERT(false);
                break;
        }
        if (bStringRule)
        {
            // The precision caps the text first, then the width pads it: "%10.3s" with "abcdef"
            // goes from 6 to 3 to 10. A precision of 0 looks the same as none and does not cap.
            if (iPrecision != 0 && iPrecision < iItem)
                iItem = iPrecision;
            iItem = Max64(iItem, iWidth);
        }
        iTotal += iItem;
    }
    va_end(list);

    // A sum outside the int range is reported and held at the nearest limit instead of wrapping.
    if (!VLN_ASSERT(iTotal >= 0 && iTotal <= INT32_MAX))
        return iTotal < 0 ? static_cast<int>(Max64(iTotal, INT32_MIN)) : INT32_MAX;
    return static_cast<int>(iTotal);
}

// ---------------------------------------------------------------------------
// Token iteration

CMString::CIterator::CIterator(const char* pszDelimiters, const char* pszText)
    : m_pszDelimiters(pszDelimiters), m_poString(nullptr), m_pszContext(nullptr), m_pszToken(nullptr)
{
    if (!VLN_ASSERT(pszDelimiters != nullptr))
        return;
    // The copy is held by pointer because the string class is still incomplete where the iterator
    // is declared. Memory and construction are separate steps, which Reset undoes in reverse.
    void* pvString = CMAllocMemory(sizeof(CMString));
    if (!VLN_ASSERT(pvString != nullptr))
    {
        m_pszDelimiters = nullptr;
        return;
    }
    // Built from a plain character pointer, so the characters are copied into an unshared block
    // that the tokenizer may write to.
    m_poString = ::new (pvString) CMString(pszText);
    // An empty copy is the read-only shared block: there is nothing to split.
    if (!m_poString->IsEmpty())
        m_pszToken = VlnTools_strtok_s(m_poString->m_pszData, m_pszDelimiters, &m_pszContext);
    // Without a first token the iterator becomes all null and thus equal to End(), so a loop over
    // it does not start.
    if (m_pszToken == nullptr)
        Reset();
}

CMString::CIterator::CIterator(const CIterator& oOther)
    : m_pszDelimiters(nullptr), m_poString(nullptr), m_pszContext(nullptr), m_pszToken(nullptr)
{
    *this = oOther;
}

CMString::CIterator& CMString::CIterator::operator=(const CIterator& oOther)
{
    if (this == &oOther)
        return *this;
    Reset();
    if (oOther.m_poString == nullptr)
        return *this;
    void* pvString = CMAllocMemory(sizeof(CMString));
    if (!VLN_ASSERT(pvString != nullptr))
        return *this;
    // The tokenizer writes into its copy, so each iterator splits a private
    // copy of its own (with the NULs written so far); the pointers keep their
    // offsets.
    m_poString = ::new (pvString) CMString;
    const CMString& oSource = *oOther.m_poString;
    int iLength = oSource.GetLength();
    // Copied by length, since the tokenizer has left NULs inside the text that a string copy would
    // stop at; the string's copy constructor would share the block instead.
    m_poString->AllocData(iLength);
    VlnTools_memcpy(m_poString->m_pszData, oSource.m_pszData, static_cast<uint32_t>(iLength) + 1);
    char* pszOldBase = oSource.m_pszData;
    char* pszNewBase = m_poString->m_pszData;
    auto rebase = [&](char* psz) -> char*
    {
        if (psz == nullptr)
            return nullptr;
        // A token at offset 4 of the old copy is at offset 4 of the new one. An offset equal to
        // the length is valid, as the continuation may rest on the final NUL.
        ptrdiff_t iOffset = psz - pszOldBase;
        if (!VLN_ASSERT(iOffset >= 0 && iOffset <= iLength))
            return pszNewBase + iLength;
        return pszNewBase + iOffset;
    };
    // Only the pointer is taken over, so the delimiter text must outlive this iterator as well.
    m_pszDelimiters = oOther.m_pszDelimiters;
    m_pszContext = rebase(oOther.m_pszContext);
    m_pszToken = rebase(oOther.m_pszToken);
    return *this;
}

CMString::CIterator& CMString::CIterator::operator++()
{
    if (m_poString == nullptr)
        return *this;
    m_pszToken = VlnTools_strtok_s(nullptr, m_pszDelimiters, &m_pszContext);
    // Past the last token everything is cleared, which is the state a loop compares with End(). A
    // further increment does nothing.
    if (m_pszToken == nullptr)
        Reset();
    return *this;
}

CMString::CIterator CMString::CIterator::operator++(int)
{
    // Duplicates the whole text being split, so the prefix form is the cheaper one in loops.
    CIterator oCopy(*this);
    ++*this;
    return oCopy;
}

CMString CMString::CIterator::operator*() const
{
    // The token is copied out and stays valid after the iterator moves on or is destroyed; at the
    // end the result is an empty string.
    return CMString(m_pszToken);
}

bool CMString::CIterator::operator==(const CIterator& oOther) const
{
    // Iterators are compared by the text they hold, not by address, since each has its own copy.
    // Null matches only null, which is how a finished iterator equals End() and a running one does
    // not.
    auto same = [](const char* a, const char* b)
    {
        if (a == nullptr || b == nullptr)
            return a == b;
        return VlnTools_strcmp(a, b) == 0;
    };
    const char* pszMine = m_poString == nullptr ? nullptr : m_poString->m_pszData;
    const char* pszTheirs = oOther.m_poString == nullptr ? nullptr : oOther.m_poString->m_pszData;
    return same(pszMine, pszTheirs) && same(m_pszDelimiters, oOther.m_pszDelimiters) &&
           same(m_pszContext, oOther.m_pszContext) && same(m_pszToken, oOther.m_pszToken);
}

void CMString::CIterator::Reset()
{
    if (m_poString != nullptr)
    {
        // Destroyed by hand before its memory is returned, to match the construction in place. The
        // token and continuation point into that copy, so they are cleared along with it.
        m_poString->~CMString();
        CMFreeMemory(m_poString);
    }
    m_pszDelimiters = nullptr;
    m_poString = nullptr;
    m_pszContext = nullptr;
    m_pszToken = nullptr;
}

// ---------------------------------------------------------------------------
// Array of strings

CMString CMArrayString::Join(const char* pszSeparator) const
{
    CMString oResult;
    for (int i = 0; i < GetCount(); ++i)
    {
        // The separator goes only between elements: "a", "b", "c" with "," gives "a,b,c", and an
        // empty array gives an empty string.
        if (i > 0)
            oResult += CMString(pszSeparator);
        oResult += GetAt(i);
    }
    return oResult;
}

int CMArrayString::InitFromString(const char* pszText, const char* pszDelimiters)
{
    CMString oText(pszText);
    // Each token is stored at the current count, that is, behind what the array already holds.
    // Existing elements stay, and the count returned includes them.
    for (CMString::CIterator it = oText.Begin(pszDelimiters); it != oText.End(); ++it)
        SetAtGrow(GetCount(), *it);
    return GetCount();
}
