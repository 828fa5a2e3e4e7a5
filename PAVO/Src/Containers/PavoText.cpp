// The server's growable text; see PavoText.h.
#include "PavoText.h"

#include <cstring>
#include <new>

#include "OsMemIntf.h"

// Implements a heap text that grows on append, and the list of lines built from it. Constructors,
// copies and appends all get their room through Reserve, which swaps in a larger buffer only once
// it has been allocated and otherwise sets the failure flag. The buffer stays null until the first
// non-empty append, so code that may meet an empty text goes through CStr or checks the length
// first. Searches return indexes that Mid can turn into separate texts.
PavoText::PavoText() : m_pcData(nullptr), m_uiLength(0), m_uiCapacity(0), m_bFailed(false) {}

PavoText::PavoText(const char* text) : PavoText()
{
    Append(text);
}

PavoText::PavoText(const char* text, uint32_t length) : PavoText()
{
    Append(text, length);
}

PavoText::PavoText(const PavoText& other) : PavoText()
{
    Append(other.CStr(), other.m_uiLength);
    // The copy is marked failed if its own allocation failed or if the source was already
    // incomplete.
    m_bFailed = m_bFailed || other.m_bFailed;
}

PavoText::PavoText(PavoText&& other) noexcept
    : m_pcData(other.m_pcData), m_uiLength(other.m_uiLength), m_uiCapacity(other.m_uiCapacity),
      m_bFailed(other.m_bFailed)
{
    // The source gives up the buffer, so that its destructor does not free it a second time; it is
    // left as a usable empty text.
    other.m_pcData = nullptr;
    other.m_uiLength = 0;
    other.m_uiCapacity = 0;
    other.m_bFailed = false;
}

PavoText::~PavoText()
{
    OsMemIntf::Free(m_pcData);
}

PavoText& PavoText::operator=(const PavoText& other)
{
    // Without this test, Clear would erase the very text about to be copied.
    if (this != &other)
    {
        Clear();
        // The flag restarts here because the old content is gone; only this copy or its source can
        // set it again. The old buffer is kept for reuse.
        m_bFailed = false;
        Append(other.CStr(), other.m_uiLength);
        m_bFailed = m_bFailed || other.m_bFailed;
    }
    return *this;
}

PavoText& PavoText::operator=(PavoText&& other) noexcept
{
    if (this != &other)
    {
        OsMemIntf::Free(m_pcData);
        m_pcData = other.m_pcData;
        m_uiLength = other.m_uiLength;
        m_uiCapacity = other.m_uiCapacity;
        m_bFailed = other.m_bFailed;
        other.m_pcData = nullptr;
        other.m_uiLength = 0;
        other.m_uiCapacity = 0;
        other.m_bFailed = false;
    }
    return *this;
}

// Room for `length` characters and the NUL; the capacity doubles.
bool PavoText::Reserve(uint32_t length)
{
    // Strictly below, because one byte of the capacity belongs to the NUL: 31 characters fit in 32
    // bytes, 32 do not.
    if (length < m_uiCapacity)
        return true;
    // This limit keeps the doubling within 32 bits: the largest length accepted, 0x7FFFFFFE, stops
    // at a capacity of 0x80000000.
    if (length >= 0x7FFFFFFFu)
    {
        m_bFailed = true;
        return false;
    }
    uint32_t capacity = m_uiCapacity < 32 ? 32 : m_uiCapacity;
    // For a length of 100 and a capacity of 32 this goes 64, 128. Doubling keeps the number of
    // copies low when output arrives in many chunks.
    while (capacity <= length)
        capacity *= 2;
    char* data = static_cast<char*>(OsMemIntf::Alloc(capacity));
    if (data == nullptr)
    {
        m_bFailed = true;
        return false;
    }
    // The extra byte carries the NUL along. The old buffer is freed only after this copy, and a
    // failed allocation never gets here, so the old content survives it.
    if (m_pcData != nullptr)
        memcpy(data, m_pcData, m_uiLength + 1);
    else
        data[0] = '\0';
    OsMemIntf::Free(m_pcData);
    m_pcData = data;
    m_uiCapacity = capacity;
    return true;
}

void PavoText::Append(const char* text, uint32_t length)
{
    // An empty append allocates nothing and leaves the failure flag alone.
    if (text == nullptr || length == 0)
        return;
    if (!Reserve(m_uiLength + length))
        return;
    memmove(m_pcData + m_uiLength, text, length);
    m_uiLength += length;
    m_pcData[m_uiLength] = '\0';
}

void PavoText::Append(const char* text)
{
    if (text != nullptr)
        Append(text, static_cast<uint32_t>(strlen(text)));
}

void PavoText::Clear()
{
    m_uiLength = 0;
    // The buffer and its capacity are kept, and so is the failure flag.
    if (m_pcData != nullptr)
        m_pcData[0] = '\0';
}

long PavoText::Find(const char* text, uint32_t from) const
{
    if (text == nullptr || from > m_uiLength)
        return -1;
    size_t length = strlen(text);
    // The last start tried is where the searched text still fits: 3 characters in a text of 10 are
    // tried up to index 7. The comparison is by bytes, so a NUL inside the text does not stop the
    // search.
    for (uint32_t i = from; i + length <= m_uiLength; ++i)
    {
        if (memcmp(m_pcData + i, text, length) == 0)
            return static_cast<long>(i);
    }
    return -1;
}

long PavoText::FindOneOf(const char* set, uint32_t from) const
{
    if (set == nullptr)
        return -1;
    for (uint32_t i = from; i < m_uiLength; ++i)
    {
        // strchr also matches the set's terminating NUL, so a NUL byte in the text has to be ruled
        // out first.
        if (m_pcData[i] != '\0' && strchr(set, m_pcData[i]) != nullptr)
            return static_cast<long>(i);
    }
    return -1;
}

PavoText PavoText::Mid(uint32_t from, long count) const
{
    if (from >= m_uiLength)
        return PavoText();
    uint32_t available = m_uiLength - from;
    // A negative count, or one beyond the end, takes the rest: from 7 in a text of 10, a count of
    // 100 gives 3 characters.
    uint32_t length = (count < 0 || static_cast<unsigned long>(count) > available) ? available
                                                                                   : static_cast<uint32_t>(count);
    PavoText part(m_pcData + from, length);
    part.m_bFailed = part.m_bFailed || m_bFailed;
    return part;
}

bool PavoText::Equals(const char* text) const
{
    // Comparing lengths first keeps memcmp inside both buffers. A text with a NUL byte inside
    // never equals a C string.
    return text != nullptr && strlen(text) == m_uiLength && memcmp(CStr(), text, m_uiLength) == 0;
}

bool PavoText::IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\a' || c == '\b';
}

void PavoText::Trim()
{
    uint32_t begin = 0;
    while (begin < m_uiLength && IsTrimmed(m_pcData[begin]))
        ++begin;
    // For two blanks, "ab" and one blank, begin is 2 and end is 4, leaving 2 characters. In a text
    // of blanks only, begin reaches the length and the result is empty.
    uint32_t end = m_uiLength;
    while (end > begin && IsTrimmed(m_pcData[end - 1]))
        --end;
    // An empty text leaves here too, before its possibly null buffer is touched.
    if (begin == 0 && end == m_uiLength)
        return;
    memmove(m_pcData, m_pcData + begin, end - begin);
    m_uiLength = end - begin;
    m_pcData[m_uiLength] = '\0';
}

bool PavoTextLines::Add(PavoText&& text)
{
    // The text is moved only once the line has been allocated, so after a failure the caller still
    // holds it. The list owns the line from PushBack on.
    PavoTextLine* line = new (std::nothrow) PavoTextLine(static_cast<PavoText&&>(text));
    if (line == nullptr)
        return false;
    PushBack(line);
    return true;
}

uint32_t PavoTextLines::Count() const
{
    uint32_t count = 0;
    for (const VlnListEntry* e = First(); e != nullptr && e != End(); e = e->GetNext())
        ++count;
    return count;
}

const PavoText* PavoTextLines::At(uint32_t index) const
{
    uint32_t i = 0;
    // Each lookup walks from the head, so its cost grows with the index. First gives null for an
    // empty list, hence the null test before End.
    for (const VlnListEntry* e = First(); e != nullptr && e != End(); e = e->GetNext(), ++i)
    {
        // The cast relies on the list holding only PavoTextLine entries. The pointer returned
        // belongs to the list and is valid only as long as that line exists.
        if (i == index)
            return &static_cast<const PavoTextLine*>(e)->m_oText;
    }
    return nullptr;
}
