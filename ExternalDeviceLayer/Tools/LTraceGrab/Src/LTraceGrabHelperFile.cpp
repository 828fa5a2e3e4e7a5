// The trace dump file: one zlib stream of the decoded table, written to and
// printed back from the current folder.
#include "LTraceGrabHelper.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include <zlib.h>

namespace
{
const char* const sc_apszDatePatterns[] = {
    "%Y/%m/%d-%I:%M%p", "%Y", "%m", "%d", "%I", "%M", "%p", "LTraceGrab_%Y_%m_%d_-_%I_%M%p.dat",
};
const uint32_t sc_uiDatePatternCount = sizeof(sc_apszDatePatterns) / sizeof(sc_apszDatePatterns[0]);
const uint32_t sc_uiFileNameSize = 128;
const char sc_szZlibVersion[] = "1.2.8";

// Bytes after the end of the dump's stream are never printed: says what was
// left, a second stream (a zlib header: deflate, window of at most 32 KB,
// header check) or other bytes.
void PrintUnreadTail(const Bytef* tail, uInt size)
{
    const bool secondStream =
        size >= 2 && (tail[0] & 0x0F) == 8 && (tail[0] >> 4) <= 7 && ((tail[0] << 8) | tail[1]) % 31 == 0;
    if (secondStream)
        printf("WARNING: a second dump of %u bytes after the first was left unread.", size);
    else
        printf("WARNING: %u bytes after the end of the dump were left unread.", size);
}

void PrintZlibError(int code)
{
    switch (code)
    {
    case Z_NEED_DICT:
        printf("ZLIB: Need Dict");
        break;
    case Z_ERRNO:
        printf("ZLIB: Error No");
        break;
    case Z_STREAM_ERROR:
        printf("ZLIB: Stream Error");
        break;
    case Z_DATA_ERROR:
        printf("ZLIB: Data Error");
        break;
    case Z_MEM_ERROR:
        printf("ZLIB: Memory Error");
        break;
    case Z_BUF_ERROR:
        printf("ZLIB: Buffer Error");
        break;
    case Z_VERSION_ERROR:
        printf("ZLIB: Version Error");
        break;
    default:
        break;
    }
}

// A dump is never written over another: saves within one minute share the
// name, so a taken name gets a number before ".dat" (_1, _2, ...). Created
// exclusively, which also refuses to follow a symbolic link planted under a
// name (the tool runs as root and the names are predictable).
FILE* CreateDumpFile(const char* name)
{
    const size_t length = strlen(name);
    const size_t stem = length >= 4 && strcmp(name + length - 4, ".dat") == 0 ? length - 4 : length;
    char numbered[sc_uiFileNameSize + 16];
    for (uint32_t number = 0;; ++number)
    {
        if (number == 0)
            snprintf(numbered, sizeof(numbered), "%s", name);
        else
            snprintf(numbered, sizeof(numbered), "%.*s_%u%s", static_cast<int>(stem), name, number, name + stem);
        const int fd = open(numbered, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            if (errno != EEXIST || number == UINT32_MAX)
                return nullptr;
            continue;
        }
        FILE* file = fdopen(fd, "wb");
        if (file == nullptr)
            close(fd);
        return file;
    }
}
} // namespace

int32_t CTraceGrabHelper::GetDate(char* buffer, uint32_t size, EDateFormat format)
{
    if (format >= sc_uiDatePatternCount)
        return 0;
    if (buffer == nullptr || size == 0)
        return 1;
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    if (strftime(buffer, size, sc_apszDatePatterns[format], &local) == 0)
        buffer[0] = '\0';
    return 1;
}

int32_t CTraceGrabHelper::SaveTraceInfo(const CMString& text)
{
    if (m_poBoard == nullptr)
        return -1;
    z_stream stream = {};
    if (deflateInit_(&stream, Z_DEFAULT_COMPRESSION, sc_szZlibVersion, static_cast<int>(sizeof(stream))) != Z_OK)
        return -1;
    const uLong length = static_cast<uLong>(text.GetLength());
    const uLong bound = deflateBound(&stream, length);
    std::unique_ptr<Bytef[]> compressed(new (std::nothrow) Bytef[bound]);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(static_cast<const char*>(text)));
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = compressed.get();
    stream.avail_out = static_cast<uInt>(bound);
    int32_t result = -1;
    if (compressed != nullptr && deflate(&stream, Z_FINISH) == Z_STREAM_END)
    {
        const size_t produced = bound - stream.avail_out;
        char name[sc_uiFileNameSize] = {};
        GetDate(name, sizeof(name), eDateFileName);
        FILE* file = CreateDumpFile(name);
        if (file != nullptr)
        {
            if (fwrite(compressed.get(), 1, produced, file) == produced)
                result = 0;
            if (fclose(file) != 0)
                result = -1;
        }
    }
    deflateEnd(&stream);
    return result;
}

int32_t CTraceGrabHelper::DisplayTraceInfoFromFile(const char* path)
{
    if (path == nullptr)
        return -1;
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
    {
        printf("ERROR: File not found.");
        return -1;
    }
    long end = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        end = ftell(file);
    rewind(file);
    if (end < 0 || end > static_cast<long>(UINT32_MAX))
    {
        printf("ERROR: Unable to allocate space for file.");
        fclose(file);
        return -1;
    }
    const uint32_t length = static_cast<uint32_t>(end);
    // One byte at least, so that an empty file reaches the read and its message.
    const size_t bufferSize = length != 0 ? length : 1;
    std::unique_ptr<Bytef[]> input(new (std::nothrow) Bytef[bufferSize]);
    std::unique_ptr<Bytef[]> output(new (std::nothrow) Bytef[bufferSize]);
    if (input == nullptr || output == nullptr)
    {
        printf("ERROR: Unable to allocate space for file.");
        fclose(file);
        return -1;
    }

    z_stream stream = {};
    if (inflateInit_(&stream, sc_szZlibVersion, static_cast<int>(sizeof(stream))) != Z_OK)
    {
        printf("ERROR: Unable to extract data from file.");
        fclose(file);
        return -1;
    }
    const size_t read = length != 0 ? fread(input.get(), 1, length, file) : 0;
    int32_t result = -1;
    if (read == 0)
    {
        printf("ERROR: Unable to extract data from file.");
    }
    else
    {
        stream.next_in = input.get();
        stream.avail_in = static_cast<uInt>(read);
        // Inflate goes on while it makes progress (Z_OK). Whatever a call
        // produced is printed, also before an error, and only the stream's
        // end counts as a whole dump: a stream cut short ends with the call
        // that has no input left (Z_BUF_ERROR) and its message.
        int code = Z_OK;
        while (code == Z_OK)
        {
            memset(output.get(), 0, bufferSize);
            stream.next_out = output.get();
            stream.avail_out = static_cast<uInt>(bufferSize);
            code = inflate(&stream, Z_NO_FLUSH);
            fwrite(output.get(), 1, bufferSize - stream.avail_out, stdout);
            if (code != Z_OK && code != Z_STREAM_END)
                PrintZlibError(code);
        }
        // A whole stream of no text prints nothing: no dump.
        if (code == Z_STREAM_END && stream.total_out == 0)
            printf("ERROR: Unable to extract data from file.");
        else if (code == Z_STREAM_END)
        {
            result = 0;
            if (stream.avail_in != 0)
                PrintUnreadTail(stream.next_in, stream.avail_in);
        }
    }
    inflateEnd(&stream);
    fclose(file);
    return result;
}

int32_t CTraceGrabHelper::DisplayAndSaveTraceInfo()
{
    if (DisplayTraceInfo() < 0)
        return -1;
    return SaveTraceInfo(m_oText) == 0 ? 0 : -1;
}

int32_t CTraceGrabHelper::TraceGrabInfoToFile()
{
    if (GetTraceInfo() < 0)
        return -1;
    return SaveTraceInfo(m_oText) == 0 ? 0 : -1;
}
