/*
 * Passes string and memory calls on to the C library with 32-bit counts, and adds its own loops
 * for ASCII case, string reversal and unsigned arithmetic. The forwarding functions hand pointers
 * over unchecked, so the library's own preconditions apply to their callers; case changing and
 * reversal accept null and return it. No state is kept between calls: the position of a tokenizer
 * run lives in the caller's context pointer. The assertion hook at the end prints in the server's
 * build and is empty otherwise.
 */
#include "VlnTools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>

int VlnTools_memcmp(const void* a, const void* b, uint32_t count)
{
    return memcmp(a, b, count);
}
void* VlnTools_memcpy(void* destination, const void* source, uint32_t count)
{
    return memcpy(destination, source, count);
}
void* VlnTools_memmove(void* destination, const void* source, uint32_t count)
{
    return memmove(destination, source, count);
}
void* VlnTools_memset(void* destination, int value, uint32_t count)
{
    return memset(destination, value, count);
}
uint32_t VlnTools_strlen(const char* text)
{
    return static_cast<uint32_t>(strlen(text));
}
uint32_t VlnTools_wcslen(const wchar_t* text)
{
    return static_cast<uint32_t>(wcslen(text));
}
int VlnTools_strcmp(const char* a, const char* b)
{
    return strcmp(a, b);
}
int VlnTools_strncmp(const char* a, const char* b, uint32_t count)
{
    return strncmp(a, b, count);
}
const char* VlnTools_strstr(const char* text, const char* pattern)
{
    return strstr(text, pattern);
}
const char* VlnTools_strchr(const char* text, int character)
{
    return strchr(text, character);
}
const char* VlnTools_strrchr(const char* text, int character)
{
    return strrchr(text, character);
}
char* VlnTools_strtok_s(char* text, const char* delimiters, char** context)
{
    // Writes NULs into text as it splits it. Pass the text on the first call, then null with the
    // same context for each further token.
    return strtok_r(text, delimiters, context);
}

int VlnTools_vsprintf_s(char* destination, uint32_t size, const char* format, va_list arguments)
{
    // Returns the length the whole text needs, so a result of size or more means it was cut.
    return vsnprintf(destination, size, format, arguments);
}

int VlnTools_strcpy_s(char* destination, uint32_t size, const char* source)
{
    return snprintf(destination, size, "%s", source);
}

int VlnTools_atoi(const char* text)
{
    // Skips leading white space, stops at the first character that is no digit and gives 0 when
    // there is none.
    return static_cast<int>(strtol(text, nullptr, 10));
}
int VlnTools_isDigit(int character)
{
    // The argument must be EOF or fit an unsigned char; a negative plain char has to be cast
    // first.
    return isdigit(character);
}

int VlnTools_stricmp(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Plain char may be signed or not, depending on the platform; fixing it keeps the order
        // the same everywhere, with bytes above 0x7F before ASCII.
        signed char ca = static_cast<signed char>(*a);
        signed char cb = static_cast<signed char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<signed char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<signed char>(cb - 'A' + 'a');
        // Ends at the first difference or at a shared NUL: "ABC" against "abd" gives 'c' - 'd',
        // which is -1.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// Maps the range [from, to] onto the other case, at most size characters and
// never past the terminating NUL.
static char* ChangeCase(char* text, uint32_t size, char from, char to, int delta)
{
    if (text == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < size && text[i] != '\0'; ++i)
    {
        if (text[i] >= from && text[i] <= to)
            text[i] = static_cast<char>(text[i] + delta);
    }
    return text;
}

char* VlnTools_strupr_s(char* text, uint32_t size)
{
    // The delta is -32, so 'a' (97) becomes 'A' (65). The text is changed in place.
    return ChangeCase(text, size, 'a', 'z', 'A' - 'a');
}
char* VlnTools_strlwr_s(char* text, uint32_t size)
{
    return ChangeCase(text, size, 'A', 'Z', 'a' - 'A');
}

char* VlnTools_strrev(char* text)
{
    // An empty string must leave here, or right would start before the text.
    if (text == nullptr || *text == '\0')
        return text;
    char* left = text;
    char* right = text + strlen(text) - 1;
    // The ends swap and move inwards; with an odd length the middle character stays.
    while (left < right)
    {
        char c = *left;
        *left++ = *right;
        *right-- = c;
    }
    return text;
}

uint32_t VlnTools_RoundedDownDivision(uint32_t a, uint32_t b)
{
    return b == 0 ? 0 : a / b;
}

uint32_t VlnTools_RoundedUpDivision(uint32_t a, uint32_t b)
{
    if (b == 0)
        return 0;
    // 7 / 3 gives 2 plus 1. Adding b - 1 to a first could wrap for a large a.
    return a / b + (a % b != 0 ? 1 : 0);
}

uint32_t VlnTools_RoundedDivision(uint32_t a, uint32_t b)
{
    if (b == 0)
        return 0;
    // Halves round up: 7 / 2 leaves 1, twice that reaches 2, so the result is 4; 7 / 3 gives 2.
    uint32_t remainder = a % b;
    // 64-bit so that twice the remainder cannot wrap.
    return a / b + (2ull * remainder >= b ? 1 : 0);
}

uint32_t VlnTools_Distance(uint32_t a, uint32_t b)
{
    // Subtracting the smaller from the larger keeps the unsigned result from wrapping.
    return a > b ? a - b : b - a;
}

uint32_t VlnTools_SquareRoot(uint32_t a)
{
    // Newton's iteration starts at a / 2, which is 0 for 0 and 1: answer those directly.
    if (a < 2)
        return a;
    uint32_t x = a >> 1;
    for (;;)
    {
        uint32_t y = (x + a / x) / 2;
        // The estimates fall until they reach the root rounded down, and the first that no longer
        // falls ends the loop. For 10: x is 5, then 3, then y is 3 again, so 3 is returned.
        if (y >= x)
            return x;
        x = y;
    }
}

#ifdef VLN_PAVO_SERVER
// The server reports its own checks: source path and line on standard output;
// execution goes on.
void VlnTools_Assert(int condition, const char* file, int line)
{
    if (condition == 0)
    {
        printf("%s(%d) Assertion failed\n", file, line);
        // Flushed at once, so the line is not left in the buffer if the process ends abruptly.
        fflush(stdout);
    }
}
#else
// VlnAssertReport has already written the message in this build.
void VlnTools_Assert(int, const char*, int) {}
#endif
