// The string functions of the register look-ups (ASCII case folding only).
#include "RegInfo.h"

namespace
{
// Compares, matches, measures and copies zero-terminated strings with plain byte loops.
// TOOL_stricmp folds to lower case and TOOL_striwild to upper case, so their results do not depend
// on the locale. The copying functions check no sizes: the caller provides the room, including the
// terminator.
int Lower(int ch)
{
    return (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch;
}
} // namespace

int TOOL_toupper(int ch)
{
    return (ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch;
}

int TOOL_stricmp(const char* a, const char* b)
{
    // As unsigned bytes, characters from 0x80 up order after ASCII whether or not char is signed.
    const unsigned char* left = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* right = reinterpret_cast<const unsigned char*>(b);
    for (;; ++left, ++right)
    {
        const int l = Lower(*left);
        const int r = Lower(*right);
        if (l != r || l == 0)
            return l - r;
    }
}

const char* TOOL_strchr(const char* s, int ch)
{
    for (;; ++s)
    {
        // Tested before the end of the string, so a search for 0 finds the terminator.
        if (*s == static_cast<char>(ch))
            return s;
        if (*s == '\0')
            return nullptr;
    }
}

int TOOL_striwild(const char* name, const char* pattern)
{
    if (name == nullptr || pattern == nullptr)
        return 0;
    const char* resumePattern = nullptr;
    const char* resumeName = nullptr;
    for (;;)
    {
        if (*pattern == '*')
        {
            ++pattern;
            if (*pattern == '\0')
                return 1;
            // A later mismatch restarts here with the "*" taking one more character. For
            // "CTRL_A_B" and "*_B", the "_" at index 4 matches but "A" does not match "B", so the
            // name resumes at index 5 and the match succeeds from index 6.
            resumePattern = pattern;
            resumeName = name;
            continue;
        }
        if (*name == '\0' && *pattern == '\0')
            return 1;
        if (*name != '\0' && *pattern != '\0' && (*pattern == '?' || TOOL_toupper(*name) == TOOL_toupper(*pattern)))
        {
            ++name;
            ++pattern;
            continue;
        }
        // A pattern that ends before the name fails, also after a "*".
        if (resumePattern != nullptr && *name != '\0' && *pattern != '\0' && *resumeName != '\0')
        {
            name = ++resumeName;
            pattern = resumePattern;
            continue;
        }
        return 0;
    }
}

char* TOOL_strupr(char* s)
{
    for (char* p = s; *p != '\0'; ++p)
        *p = static_cast<char>(TOOL_toupper(*p));
    return s;
}

uint32_t TOOL_strlen(const char* s)
{
    uint32_t length = 0;
    while (s[length] != '\0')
        ++length;
    return length;
}

char* TOOL_strcpy(char* destination, const char* source)
{
    char* out = destination;
    while ((*out++ = *source++) != '\0')
    {
    }
    return destination;
}

void* TOOL_memcpy(void* destination, const void* source, uint32_t count)
{
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = in[i];
    return destination;
}

char* TOOL_strcat(char* destination, const char* source)
{
    // The copy starts on the old terminator, so the destination needs room for both lengths plus
    // one.
    TOOL_strcpy(destination + TOOL_strlen(destination), source);
    return destination;
}
