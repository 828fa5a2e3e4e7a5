// The server's growable text: bytes on the server heap (OsMemIntf) with a
// terminating NUL, for program output, lines and key=value values. An
// allocation that fails leaves the text as it was and marks it failed
// (IsFailed); the server's allocation gives null rather than throwing, so
// nothing here throws.
//
//   PavoText text("IPv4 = [ Method=dhcp ]");
//   long at = text.Find("Method=");            // -1 when absent
//   PavoText value = text.Mid(at + 7, 4);       // "dhcp"
//   value.Trim();
//
// Not thread-safe: each text has one owner.
#pragma once

#include <cstdint>

#include "VlnSimpleList.h"

class PavoText
{
public:
    PavoText();
    explicit PavoText(const char* text);
    PavoText(const char* text, uint32_t length);
    PavoText(const PavoText& other);
    PavoText(PavoText&& other) noexcept;
    ~PavoText();
    PavoText& operator=(const PavoText& other);
    PavoText& operator=(PavoText&& other) noexcept;

    // Never null; an empty text is "".
    const char* CStr() const { return m_pcData != nullptr ? m_pcData : ""; }
    uint32_t Length() const { return m_uiLength; }
    bool IsEmpty() const { return m_uiLength == 0; }
    // An append or copy ran out of memory (the text holds what fitted before).
    bool IsFailed() const { return m_bFailed; }

    void Append(const char* text, uint32_t length);
    void Append(const char* text);
    void Clear();

    // Index of the first occurrence of the text at or after `from`, -1 when none.
    long Find(const char* text, uint32_t from = 0) const;
    // Index of the first character of the set at or after `from`, -1 when none.
    long FindOneOf(const char* set, uint32_t from = 0) const;
    // The part from `from` on, at most `count` characters (all when count is -1).
    PavoText Mid(uint32_t from, long count = -1) const;
    bool Equals(const char* text) const;

    // Drops leading and trailing space, tab, line feed, vertical tab, form
    // feed, carriage return, bell and backspace.
    void Trim();
    static bool IsTrimmed(char c);

private:
    bool Reserve(uint32_t length);

    char* m_pcData;
    uint32_t m_uiLength;
    uint32_t m_uiCapacity;
    bool m_bFailed;
};

// One line of a list of lines (VlnSimpleList of PavoTextLine).
class PavoTextLine : public VlnListEntry
{
public:
    explicit PavoTextLine(PavoText&& text) : m_oText(static_cast<PavoText&&>(text)) {}
    PavoText m_oText;
};

// A list of lines that deletes its entries with itself.
class PavoTextLines : public VlnSimpleList
{
public:
    PavoTextLines() = default;
    ~PavoTextLines() { DeleteAll(); }
    // Appends a line; false when no memory was left for it.
    bool Add(PavoText&& text);
    uint32_t Count() const;
    // The line at that position, null past the last.
    const PavoText* At(uint32_t index) const;

    PavoTextLines(const PavoTextLines&) = delete;
    PavoTextLines& operator=(const PavoTextLines&) = delete;
};
