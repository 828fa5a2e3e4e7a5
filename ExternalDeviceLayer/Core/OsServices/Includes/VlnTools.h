// The layer's only way to the standard string and memory functions, plus a few
// integer helpers. Stateless; nothing here allocates.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cwchar>

int VlnTools_memcmp(const void* a, const void* b, uint32_t count);
void* VlnTools_memcpy(void* destination, const void* source, uint32_t count);
void* VlnTools_memmove(void* destination, const void* source, uint32_t count);
void* VlnTools_memset(void* destination, int value, uint32_t count);
uint32_t VlnTools_strlen(const char* text);
uint32_t VlnTools_wcslen(const wchar_t* text);
int VlnTools_strcmp(const char* a, const char* b);
int VlnTools_strncmp(const char* a, const char* b, uint32_t count);
const char* VlnTools_strstr(const char* text, const char* pattern);
const char* VlnTools_strchr(const char* text, int character);
const char* VlnTools_strrchr(const char* text, int character);
char* VlnTools_strtok_s(char* text, const char* delimiters, char** context);
int VlnTools_vsprintf_s(char* destination, uint32_t size, const char* format, va_list arguments);
int VlnTools_strcpy_s(char* destination, uint32_t size, const char* source);
int VlnTools_atoi(const char* text);
int VlnTools_isDigit(int character);

int VlnTools_stricmp(const char* a, const char* b);
char* VlnTools_strupr_s(char* text, uint32_t size);
char* VlnTools_strlwr_s(char* text, uint32_t size);
char* VlnTools_strrev(char* text);

// Unsigned arithmetic; each returns 0 for a divisor of 0.
uint32_t VlnTools_RoundedDownDivision(uint32_t a, uint32_t b);
uint32_t VlnTools_RoundedUpDivision(uint32_t a, uint32_t b);
uint32_t VlnTools_RoundedDivision(uint32_t a, uint32_t b);
// |a - b|.
uint32_t VlnTools_Distance(uint32_t a, uint32_t b);
uint32_t VlnTools_SquareRoot(uint32_t a);

// Hook called by every failed check after its report. Does nothing here.
void VlnTools_Assert(int condition, const char* file, int line);
