// The trace dump tool's readers of outside bytes: the decoder over a ring copy
// with a string table, and the dump-file reader over a file's bytes.
//
// Input: byte 0 bit 0 chooses the reader. Decoder: bytes 1-2 the string
// table's size (little-endian, cut to what follows), the table's bytes, then
// the ring's bytes; the ring is decoded twice by one worker (the second pass
// appends only records past the rows of the first). File reader: the rest of
// the input is the file.
//
// Checks: every table ends with its two empty lines, rows are whole lines,
// and a second decode leaves the first table unchanged in front of it; the
// file reader succeeds exactly when the file holds a whole zlib stream.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "LTraceGrabHelper.h"
#include "RegInfo.h"

namespace
{
#define GRAB_CHECK(condition)                                                                                        \
    do                                                                                                               \
    {                                                                                                                \
        if (!(condition))                                                                                            \
        {                                                                                                            \
            fprintf(stderr, "trace grab check failed at line %d: %s\n", __LINE__, #condition);                    \
            abort();                                                                                                 \
        }                                                                                                            \
    } while (0)

RegNode* Kv5()
{
    static RegNode* s_poRoot = []
    {
        RegInfoClient_Init();
        return RegInfoUser_FindStructureByName("KV5");
    }();
    return s_poRoot;
}

const std::string& FilePath()
{
    static const std::string s_oPath = "/tmp/TraceGrabFuzz-" + std::to_string(getpid()) + ".dat";
    return s_oPath;
}

bool EndsWithTableEnd(const char* text, size_t length)
{
    return length >= 2 && text[length - 2] == '\n' && text[length - 1] == '\n';
}

void Decode(const uint8_t* data, size_t size)
{
    uint32_t tableSize = size >= 2 ? static_cast<uint32_t>(data[0] | data[1] << 8) : 0;
    data += size >= 2 ? 2 : size;
    size -= size >= 2 ? 2 : size;
    if (tableSize > size)
        tableSize = static_cast<uint32_t>(size);
    CTraceGrabHelper::CStringTable table;
    CTraceGrabHelper::LoadStringTable(data, tableSize, table);
    for (int i = 0; i < table.GetCount(); ++i)
        GRAB_CHECK(strlen(table[i].szText) < sizeof(table[i].szText));
    const uint8_t* ring = data + tableSize;
    const uint32_t ringSize = static_cast<uint32_t>(size - tableSize);

    CTraceGrabHelper helper(nullptr);
    helper.DecodeTrace(ring, ringSize, 0, table, Kv5());
    const std::string first(static_cast<const char*>(helper.GetText()), helper.GetText().GetLength());
    GRAB_CHECK(EndsWithTableEnd(first.data(), first.size()));
    helper.DecodeTrace(ring, ringSize, 0, table, Kv5());
    const std::string both(static_cast<const char*>(helper.GetText()), helper.GetText().GetLength());
    GRAB_CHECK(both.compare(0, first.size(), first) == 0);
    GRAB_CHECK(EndsWithTableEnd(both.data(), both.size()));
}

// True when zlib finds a whole stream (its end marker) at the start of the bytes.
bool HoldsWholeStream(const uint8_t* data, size_t size)
{
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK)
        abort();
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    Bytef out[4096];
    int code = Z_OK;
    while (code == Z_OK)
    {
        stream.next_out = out;
        stream.avail_out = sizeof(out);
        code = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
    return code == Z_STREAM_END;
}

void ReadFile(const uint8_t* data, size_t size)
{
    FILE* file = fopen(FilePath().c_str(), "wb");
    GRAB_CHECK(file != nullptr);
    GRAB_CHECK(fwrite(data, 1, size, file) == size);
    fclose(file);
    CTraceGrabHelper helper(nullptr);
    const int32_t result = helper.DisplayTraceInfoFromFile(FilePath().c_str());
    // A whole dump, and only a whole one, is a success; a cut or foreign one fails.
    GRAB_CHECK(result == (HoldsWholeStream(data, size) ? 0 : -1));
    unlink(FilePath().c_str());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // What the reader prints is not the point here.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0)
        Decode(data + 1, size - 1);
    else
        ReadFile(data + 1, size - 1);
    return 0;
}
