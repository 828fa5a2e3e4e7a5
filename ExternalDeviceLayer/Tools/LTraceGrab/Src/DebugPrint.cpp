// The debug print channel and its four sinks.
#include "DebugPrint.h"

// Sends formatted debug text to one current sink, held in g_poHandler: standard output at start,
// or a file, a caller's buffer or a callback. The open functions install a sink and return the one
// they replaced. The caller keeps that pointer and hands it to DebugClose, so nested opens have to
// be closed in reverse order. The dbgOutput functions bypass the sink and write to stderr or to a
// given string.
DebugHandlerDefault g_oDebugDefault;
DebugHandler* g_poHandler = &g_oDebugDefault;

void DebugHandler::DebugPrint(const char* /*format*/, va_list /*args*/) {}

void DebugHandlerDefault::DebugPrint(const char* format, va_list args)
{
    vfprintf(stdout, format, args);
}

// A null path or a failed fopen leaves the stream null, and later prints are then dropped
// silently.
DebugHandlerFile::DebugHandlerFile(const char* path) : m_poFile(path != nullptr ? fopen(path, "w") : nullptr) {}

DebugHandlerFile::~DebugHandlerFile()
{
    if (m_poFile != nullptr)
        fclose(m_poFile);
}

void DebugHandlerFile::DebugPrint(const char* format, va_list args)
{
    if (m_poFile != nullptr)
        vfprintf(m_poFile, format, args);
}

DebugHandlerMemory::DebugHandlerMemory(char* buffer, size_t size) : m_pcBuffer(buffer), m_uiSize(size), m_uiPosition(0)
{
    if (m_pcBuffer != nullptr && m_uiSize != 0)
        m_pcBuffer[0] = '\0';
}

void DebugHandlerMemory::DebugPrint(const char* format, va_list args)
{
    if (m_pcBuffer == nullptr || m_uiPosition + 1 >= m_uiSize)
        return;
    // The position excludes the terminator, so the next text overwrites it. With size 10, a first
    // "abcdef" moves it to 6; a second gets 4 bytes, stores "abc" and moves it to 9, where the
    // check above stops further prints.
    m_uiPosition += static_cast<size_t>(dbgOutputToStringVA(m_pcBuffer + m_uiPosition, m_uiSize - m_uiPosition, format, args));
}

DebugHandlerCallback::DebugHandlerCallback(DebugCallback function, void* context)
    : m_pfnFunction(function), m_pvContext(context)
{
}

void DebugHandlerCallback::DebugPrint(const char* format, va_list args)
{
    if (m_pfnFunction != nullptr)
        m_pfnFunction(m_pvContext, format, args);
}

namespace
{
DebugHandler* MakeCurrent(DebugHandler* handler)
{
    DebugHandler* previous = g_poHandler;
    g_poHandler = handler;
    return previous;
}
} // namespace

DebugHandler* DebugOpenFile(const char* path)
{
    return MakeCurrent(new DebugHandlerFile(path));
}

DebugHandler* DebugOpenMemory(char* buffer, size_t size)
{
    return MakeCurrent(new DebugHandlerMemory(buffer, size));
}

DebugHandler* DebugOpenCallback(DebugCallback function, void* context)
{
    return MakeCurrent(new DebugHandlerCallback(function, context));
}

DebugHandler* DebugOpenDefault()
{
    return MakeCurrent(&g_oDebugDefault);
}

void DebugClose(DebugHandler* previous)
{
    // The default sink is a static object and must not be deleted; the others come from new in the
    // open functions.
    if (g_poHandler != nullptr && g_poHandler != &g_oDebugDefault)
        delete g_poHandler;
    g_poHandler = previous;
}

void DebugPrint(const char* format, ...)
{
    if (g_poHandler == nullptr)
        return;
    va_list args;
    va_start(args, format);
    g_poHandler->DebugPrint(format, args);
    va_end(args);
}

int dbgOutput(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = dbgOutputVA(format, args);
    va_end(args);
    return count;
}

int dbgOutputVA(const char* format, va_list args)
{
    return vfprintf(stderr, format, args);
}

int dbgOutputToString(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = dbgOutputToStringVA(buffer, size, format, args);
    va_end(args);
    return count;
}

int dbgOutputToStringVA(char* buffer, size_t size, const char* format, va_list args)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const int wanted = vsnprintf(buffer, size, format, args);
    // After a formatting error the buffer becomes an empty string, and the 0 keeps the memory
    // sink's position unchanged.
    if (wanted < 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    // What did not fit is cut; the count is what the buffer holds.
    return static_cast<size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}
