// The debug print channel: one process-wide, replaceable text sink that the
// register print-outs write through. Standard output by default; a file, a
// caller's memory buffer or a caller's callback on request.
//
//   char text[256];
//   DebugHandler* previous = DebugOpenMemory(text, sizeof(text));
//   DebugPrint("%s", "A");
//   DebugPrint("%d", 1);        // text is "A1"
//   DebugClose(previous);       // the memory sink goes, previous is current again
//
// A memory sink and dbgOutputToString take the size of their buffer: the text
// is cut there and always stays terminated.
//
// Not thread-safe: the current sink is one pointer without a lock; the tool's
// single thread opens, prints and closes.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

class DebugHandler
{
public:
    virtual ~DebugHandler() {}
    virtual void DebugPrint(const char* format, va_list args);
};

class DebugHandlerDefault : public DebugHandler
{
public:
    void DebugPrint(const char* format, va_list args) override;
};

class DebugHandlerFile : public DebugHandler
{
public:
    // Opened with mode "w"; a path that cannot be created gives a sink that drops all text.
    explicit DebugHandlerFile(const char* path);
    ~DebugHandlerFile() override;
    void DebugPrint(const char* format, va_list args) override;

    DebugHandlerFile(const DebugHandlerFile&) = delete;
    DebugHandlerFile& operator=(const DebugHandlerFile&) = delete;

private:
    FILE* m_poFile;
};

class DebugHandlerMemory : public DebugHandler
{
public:
    // Successive prints form one text in buffer, cut at size - 1 characters.
    DebugHandlerMemory(char* buffer, size_t size);
    void DebugPrint(const char* format, va_list args) override;

private:
    char* m_pcBuffer;
    size_t m_uiSize;
    size_t m_uiPosition;
};

typedef void (*DebugCallback)(void* context, const char* format, va_list args);

class DebugHandlerCallback : public DebugHandler
{
public:
    DebugHandlerCallback(DebugCallback function, void* context);
    void DebugPrint(const char* format, va_list args) override;

private:
    DebugCallback m_pfnFunction;
    void* m_pvContext;
};

extern DebugHandlerDefault g_oDebugDefault;
extern DebugHandler* g_poHandler;

// Each makes its sink current and returns the one current before.
DebugHandler* DebugOpenFile(const char* path);
DebugHandler* DebugOpenMemory(char* buffer, size_t size);
DebugHandler* DebugOpenCallback(DebugCallback function, void* context);
DebugHandler* DebugOpenDefault();
// Destroys the current sink unless it is null or g_oDebugDefault, then makes previous current.
void DebugClose(DebugHandler* previous);
// To the current sink; nothing when none is current.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Plain formatters: to standard error, or into a buffer of size bytes (cut
// and terminated there). The result is the character count written.
int dbgOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
int dbgOutputVA(const char* format, va_list args);
int dbgOutputToString(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int dbgOutputToStringVA(char* buffer, size_t size, const char* format, va_list args);
