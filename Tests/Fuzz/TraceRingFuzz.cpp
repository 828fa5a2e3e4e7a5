// The trace ring under a fuzzed run of records, repetitions, status records,
// clears, disabled stretches and read-outs of any room. After every step the
// whole read-out is checked against a model of the records stored since the
// last clear: whole records back to back, the newest ones in order, each with
// its flags, repeat count, thread and arguments, numbered from the overwritten
// count, and no more dropped than the room forces. Partial read-outs must be
// the longest run of whole oldest records that fits.
//
// Input: two bytes of ring capacity, then steps of one opcode byte and its
// operands (missing operand bytes read as 0).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OsServices.h"
#include "XTrace.h"
#include "XTracesMgr.h"

namespace
{

#define RING_CHECK(condition)                                                                                        \
    do                                                                                                               \
    {                                                                                                                \
        if (!(condition))                                                                                            \
        {                                                                                                            \
            fprintf(stderr, "trace ring check failed at line %d: %s\n", __LINE__, #condition);                    \
            abort();                                                                                                 \
        }                                                                                                            \
    } while (0)

// Argument sizes of the sixteen formats.
const unsigned int sc_auiFormatSize[16] = {0, 1, 1, 1, 2, 2, 2, 4, 4, 8, 8, 8, 0, 0, 0, 0};

// Statuses and the name codes their status records carry.
struct SStatusName
{
    int32_t m_iStatus;
    uint16_t m_usName;
};
const SStatusName sc_aoStatuses[] = {
    {0, 0x0100},   {-1, 0x0101}, {-2, 0x0102},  {-3, 0x0103},  {-4, 0x0104},  {-6, 0x0105},
    {-7, 0x0106},  {-8, 0x0107}, {-9, 0x0108},  {-10, 0x0109}, {-12, 0x010A}, {1, 0x010B},
    {-15, 0x010C}, {-5, 0x01FF}, {-11, 0x01FF}, {2, 0x01FF},   {INT32_MIN, 0x01FF},
};
const size_t sc_uiStatusCount = sizeof(sc_aoStatuses) / sizeof(sc_aoStatuses[0]);

class CInput
{
public:
    CInput(const uint8_t* data, size_t size) : m_pucData(data), m_uiSize(size), m_uiAt(0) {}
    bool AtEnd() const { return m_uiAt >= m_uiSize; }
    uint8_t Byte() { return m_uiAt < m_uiSize ? m_pucData[m_uiAt++] : 0; }
    uint64_t Bytes(unsigned int count)
    {
        uint64_t value = 0;
        for (unsigned int i = 0; i < count; ++i)
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
        return value;
    }

private:
    const uint8_t* m_pucData;
    size_t m_uiSize;
    size_t m_uiAt;
};

// What a stored record must hold: the fields readers compare and print.
struct SRecord
{
    uint16_t m_usCode;
    unsigned int m_auiFormat[3];
    uint64_t m_aulValue[3]; // already cut to the format's size
    bool m_bStatus;
    bool m_bRepeated;
    unsigned int m_uiRepeatCount;

    unsigned int Size() const
    {
        return XTrace::sc_uiHeaderSize + sc_auiFormatSize[m_auiFormat[0]] + sc_auiFormatSize[m_auiFormat[1]] +
               sc_auiFormatSize[m_auiFormat[2]];
    }
    // Equal as the ring folds records: code, formats and argument bytes.
    bool SameAs(const SRecord& other) const
    {
        if (m_usCode != other.m_usCode)
            return false;
        for (int i = 0; i < 3; ++i)
        {
            if (m_auiFormat[i] != other.m_auiFormat[i] || m_aulValue[i] != other.m_aulValue[i])
                return false;
        }
        return true;
    }
};

uint64_t CutToFormat(uint64_t value, unsigned int format)
{
    unsigned int size = sc_auiFormatSize[format];
    return size >= 8 ? value : (value & ((uint64_t(1) << (8 * size)) - 1));
}

SRecord MakeRecord(uint16_t code, const unsigned int formats[3], const uint64_t values[3])
{
    SRecord record = {};
    record.m_usCode = code;
    for (int i = 0; i < 3; ++i)
    {
        record.m_auiFormat[i] = formats[i] & 0xF;
        record.m_aulValue[i] = CutToFormat(values[i], record.m_auiFormat[i]);
    }
    return record;
}

SRecord MakeStatusRecord(const SStatusName& status, uint16_t code)
{
    const unsigned int formats[3] = {code != 0 ? 6u : 0u, 0, 0};
    const uint64_t values[3] = {code != 0 ? status.m_usName : 0u, 0, 0};
    SRecord record = MakeRecord(code != 0 ? code : status.m_usName, formats, values);
    record.m_bStatus = status.m_iStatus != 0;
    return record;
}

// The records stored since the last clear, oldest first, and how many the
// ring had overwritten when it was cleared.
class CRingModel
{
public:
    explicit CRingModel(unsigned int capacity) : m_uiCapacity(capacity), m_ulOverwrittenAtClear(0), m_bDisabled(false) {}

    void Add(const SRecord& record)
    {
        if (m_bDisabled)
            return;
        if (!m_aoRecords.empty() && m_aoRecords.back().SameAs(record))
        {
            SRecord& newest = m_aoRecords.back();
            newest.m_bRepeated = true;
            if (newest.m_uiRepeatCount < 0xFFFF)
                ++newest.m_uiRepeatCount;
            return;
        }
        m_aoRecords.push_back(record);
        m_aoRecords.back().m_bRepeated = false;
        m_aoRecords.back().m_uiRepeatCount = 0;
    }

    void Clear(uint64_t overwritten)
    {
        m_aoRecords.clear();
        m_ulOverwrittenAtClear = overwritten;
    }

    unsigned int m_uiCapacity;
    std::vector<SRecord> m_aoRecords;
    uint64_t m_ulOverwrittenAtClear;
    bool m_bDisabled;
};

// Splits a read-out into its records; every record must be whole.
std::vector<unsigned int> SplitRecords(const std::vector<uint8_t>& bytes, unsigned int count)
{
    std::vector<unsigned int> offsets;
    unsigned int at = 0;
    while (at < count)
    {
        RING_CHECK(count - at >= XTrace::sc_uiHeaderSize);
        const uint8_t* header = &bytes[at];
        unsigned int size = XTrace::sc_uiHeaderSize + sc_auiFormatSize[header[1] >> 4] + sc_auiFormatSize[header[1] & 0xF] +
                            sc_auiFormatSize[header[0] >> 4];
        RING_CHECK(size <= count - at);
        offsets.push_back(at);
        at += size;
    }
    RING_CHECK(at == count);
    return offsets;
}

void CheckRecord(const uint8_t* bytes, const SRecord& expected, uint16_t thread)
{
    const uint8_t flags = static_cast<uint8_t>((expected.m_auiFormat[2] << 4) | (expected.m_bStatus ? 2 : 0) |
                                               (expected.m_bRepeated ? 1 : 0));
    RING_CHECK(bytes[0] == flags);
    RING_CHECK(bytes[1] == ((expected.m_auiFormat[0] << 4) | expected.m_auiFormat[1]));
    RING_CHECK((bytes[2] | bytes[3] << 8) == expected.m_usCode);
    RING_CHECK((bytes[4] | bytes[5] << 8) == thread);
    RING_CHECK(static_cast<unsigned int>(bytes[6] | bytes[7] << 8) == expected.m_uiRepeatCount);
    uint64_t time = 0;
    for (int i = 0; i < 8; ++i)
        time |= static_cast<uint64_t>(bytes[8 + i]) << (8 * i);
    RING_CHECK(time != 0);
    unsigned int at = XTrace::sc_uiHeaderSize;
    for (int i = 0; i < 3; ++i)
    {
        unsigned int size = sc_auiFormatSize[expected.m_auiFormat[i]];
        uint64_t value = 0;
        for (unsigned int b = 0; b < size; ++b)
            value |= static_cast<uint64_t>(bytes[at + b]) << (8 * b);
        RING_CHECK(value == expected.m_aulValue[i]);
        at += size;
    }
}

// The full read-out against the model; returns the overwritten count.
uint64_t CheckReadOut(XTracesMgr& ring, const CRingModel& model, uint16_t thread)
{
    const unsigned int held = ring.GetTraceSize();
    static std::vector<uint8_t> bytes(32768 + 1);
    bytes[model.m_uiCapacity] = 0xA5;
    unsigned int size = model.m_uiCapacity;
    unsigned long overwritten = 0x5A5A;
    int result = ring.GetTraceBuff(bytes.data(), size, overwritten);
    const size_t stored = model.m_aoRecords.size();
    if (stored == 0)
    {
        // An empty ring leaves the outputs as they were.
        RING_CHECK(result == 0);
        RING_CHECK(held == 0);
        RING_CHECK(size == model.m_uiCapacity && overwritten == 0x5A5A);
        return model.m_ulOverwrittenAtClear;
    }
    RING_CHECK(result == 1);
    RING_CHECK(size == held);
    RING_CHECK(size <= model.m_uiCapacity);
    RING_CHECK(bytes[model.m_uiCapacity] == 0xA5);

    std::vector<unsigned int> offsets = SplitRecords(bytes, size);
    const size_t kept = offsets.size();
    RING_CHECK(kept >= 1 && kept <= stored);
    for (size_t i = 0; i < kept; ++i)
        CheckRecord(&bytes[offsets[i]], model.m_aoRecords[stored - kept + i], thread);
    // Records are numbered from the overwritten count: every record stored
    // since the clear and not held any more counts as overwritten.
    RING_CHECK(overwritten == model.m_ulOverwrittenAtClear + (stored - kept));

    // Only the room drops records: all of them while they fit, and at most
    // the gaps at the wrap and behind the write position (each less than one
    // largest record) stay unused.
    uint64_t total = 0;
    for (const SRecord& record : model.m_aoRecords)
        total += record.Size();
    if (total <= model.m_uiCapacity)
        RING_CHECK(kept == stored);
    else
        RING_CHECK(size + 2 * XTrace::sc_uiMaxSize > model.m_uiCapacity);
    return overwritten;
}

// A read-out with less room: the longest run of whole oldest records that fits.
void CheckPartialReadOut(XTracesMgr& ring, const CRingModel& model, unsigned int room)
{
    const size_t stored = model.m_aoRecords.size();
    if (stored == 0)
        return;
    static std::vector<uint8_t> full(32768);
    unsigned int fullSize = model.m_uiCapacity;
    unsigned long fullOverwritten = 0;
    RING_CHECK(ring.GetTraceBuff(full.data(), fullSize, fullOverwritten) == 1);
    std::vector<unsigned int> offsets = SplitRecords(full, fullSize);

    static std::vector<uint8_t> part(32768 + 1);
    part[room] = 0xA5;
    unsigned int size = room;
    unsigned long overwritten = 0;
    RING_CHECK(ring.GetTraceBuff(part.data(), size, overwritten) == 1);
    RING_CHECK(overwritten == fullOverwritten);
    RING_CHECK(part[room] == 0xA5);
    unsigned int expected = 0;
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        unsigned int end = i + 1 < offsets.size() ? offsets[i + 1] : fullSize;
        if (end > room)
            break;
        expected = end;
    }
    RING_CHECK(size == expected);
    for (unsigned int i = 0; i < size; ++i)
        RING_CHECK(part[i] == full[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OsServices s_oOs(nullptr);
    CInput input(data, size);
    // Small rings wrap within a few records; now and then the board's size.
    uint16_t sizeBits = static_cast<uint16_t>(input.Bytes(2));
    const unsigned int capacity =
        (sizeBits & 0xC000) == 0xC000 ? 32768u : XTracesMgr::sc_uiMinTotalSize + (sizeBits & 0x3FF);
    XTracesMgr ring(s_oOs, capacity);
    RING_CHECK(ring.IsValid());
    CRingModel model(capacity);
    const uint16_t thread = static_cast<uint16_t>(OsServices::GetCurrentThreadId() & 0xFFFF);

    XTrace last(0x1001);
    SRecord lastRecord = {};
    lastRecord.m_usCode = 0x1001;
    int steps = 0;
    while (!input.AtEnd() && steps++ < 64)
    {
        uint8_t op = input.Byte();
        switch (op % 8)
        {
            case 0:
            case 1:
            {
                // A new record: code, formats, then eight bytes per argument
                // whose format has any (the ring keeps only the low bytes).
                uint16_t code = static_cast<uint16_t>(input.Bytes(2));
                if (code == 0)
                    code = 1;
                uint8_t formats12 = input.Byte();
                uint8_t format3 = input.Byte();
                unsigned int formats[3] = {static_cast<unsigned int>(formats12 >> 4), formats12 & 0xFu,
                                           format3 & 0xFu};
                uint64_t values[3] = {0, 0, 0};
                for (int i = 0; i < 3; ++i)
                {
                    if (sc_auiFormatSize[formats[i]] != 0)
                        values[i] = input.Bytes(8);
                }
                last = XTrace(code, static_cast<XTrace::ArgFmt>(formats[0]), values[0],
                              static_cast<XTrace::ArgFmt>(formats[1]), values[1],
                              static_cast<XTrace::ArgFmt>(formats[2]), values[2]);
                lastRecord = MakeRecord(code, formats, values);
                RING_CHECK(last.GetSize() == lastRecord.Size());
                RING_CHECK(ring.AddTrace(last) == 1);
                model.Add(lastRecord);
                break;
            }
            case 2:
            {
                // The last record with the status of its operation.
                const SStatusName& status = sc_aoStatuses[input.Byte() % sc_uiStatusCount];
                RING_CHECK(ring.Add(last, static_cast<LStatus>(status.m_iStatus)) == 1);
                model.Add(lastRecord);
                if (status.m_iStatus != 0)
                    model.Add(MakeStatusRecord(status, lastRecord.m_usCode));
                break;
            }
            case 3:
            {
                // The last record again, up to 256 times (the count's
                // saturation at 0xFFFF has a unit test of its own).
                unsigned int count = static_cast<unsigned int>(input.Byte()) + 1;
                for (unsigned int i = 0; i < count; ++i)
                {
                    RING_CHECK(ring.AddTrace(last) == 1);
                    model.Add(lastRecord);
                }
                break;
            }
            case 4:
            {
                uint64_t overwritten = CheckReadOut(ring, model, thread);
                RING_CHECK(ring.ClearTraceBuffer() == 1);
                model.Clear(overwritten);
                break;
            }
            case 5:
                CheckPartialReadOut(ring, model, static_cast<unsigned int>(input.Bytes(2)) % (capacity + 1));
                break;
            case 6:
                if (model.m_bDisabled)
                    RING_CHECK(ring.EnableTrace() == 1);
                else
                    RING_CHECK(ring.DisableTrace() == 1);
                model.m_bDisabled = !model.m_bDisabled;
                // A second disable, or an enable of a thread not disabled, is refused.
                if (model.m_bDisabled)
                    RING_CHECK(ring.DisableTrace() == 0);
                else
                    RING_CHECK(ring.EnableTrace() == 0);
                break;
            default:
            {
                // A status record on its own; code 0 names the status itself.
                const SStatusName& status = sc_aoStatuses[input.Byte() % sc_uiStatusCount];
                uint16_t code = static_cast<uint16_t>(input.Bytes(2));
                XTrace record(static_cast<LStatus>(status.m_iStatus), code);
                RING_CHECK(ring.AddTrace(record) == 1);
                model.Add(MakeStatusRecord(status, code));
                break;
            }
        }
        CheckReadOut(ring, model, thread);
    }
    if (model.m_bDisabled)
        ring.EnableTrace();
    return 0;
}
