// The IOC layer under any request bytes, any delivered and reply sizes and
// every command id, against the recording fake of the interface. Checks that
// the layer never reads past the delivered bytes (they are copied to a heap
// block of exactly that size) nor writes past the reply size (the reply sits
// at the end of its heap block), that every reply is a valid frame with
// direction 1 and id 0 whose items end inside the reply, and that a value
// the fake never handed out never reaches it.
//
// Input: u16 reply size, u16 delivered-size cut, one flag byte (bit 0: a
// session, bit 1: host callbacks, bit 2: take the id from the next u16 over
// the registered ones), then the request frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "FakeInterface.h"
#include "IocBuffers.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"
#include "LIoReceive.h"

namespace
{
#define IOC_CHECK(condition)                                                                                         \
    do                                                                                                               \
    {                                                                                                                \
        if (!(condition))                                                                                            \
        {                                                                                                            \
            fprintf(stderr, "IOC check failed at line %d: %s\n", __LINE__, #condition);                           \
            abort();                                                                                                 \
        }                                                                                                            \
    } while (0)

const uint32_t sc_auiIds[] = {512,  517,  524,  525,  528,  530,  571,  572,  573,  574,  575,  576,  577,
                              578,  2816, 2817, 2818, 2819, 2820, 2821, 1280, 1281, 1282, 1283, 1284, 1285,
                              1286, 1287, 1288, 1289, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1298,
                              1299, 1300, 1301, 1302, 1303, 1304, 1305, 1306, 1307, 1309, 1310, 1311, 1312,
                              1313, 1314, 1315, 1316, 1317, 1318, 1320, 1321, 1322, 1323, 1324, 1308, 529,
                              // The channel families, their gaps included.
                              768, 769, 770, 771, 772, 773, 774, 775, 776, 777, 778, 779, 780, 781, 782, 783, 784,
                              785, 786, 787, 788, 789, 790, 791, 792, 793, 794, 795, 796, 797, 798, 799, 800, 801,
                              802, 803, 804, 805, 806, 807, 808, 809, 810, 811, 812, 813, 814, 815, 816, 817, 818,
                              819, 820, 821, 822, 823, 824, 825, 826, 827, 828, 829, 830, 831, 832, 833, 1024, 1025,
                              1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038, 1039,
                              1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053,
                              1054, 1055, 1056, 2048, 2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056, 2057, 2058,
                              2059, 2060, 2061, 2062, 2063, 2064, 2065, 2066, 2067, 2068, 2069, 2070, 2071, 2072,
                              2073, 2074, 2075, 2076, 2077, 2078, 2079, 2080, 2304, 2305, 2306, 2307, 2308, 2309,
                              2310, 2311, 2312, 2313, 2314, 2315, 2316, 2317, 2318, 2319, 2320, 2321, 2322, 2323,
                              2324, 2325, 2326, 2327, 2328, 2329, 2330};

LStatus Begin(uint64_t, uint32_t, uint32_t count, uint64_t* addresses)
{
    IOC_CHECK(count <= 7);
    for (uint32_t i = 0; i < count; ++i)
        addresses[i] = i;
    return LStatus_OK;
}

LStatus End(uint64_t, uint32_t count, uint64_t*)
{
    IOC_CHECK(count <= 7);
    return LStatus_OK;
}

uint32_t Get32(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_bInit = IocMgr::Init();
    (void)s_bInit;
    if (size < 5)
        return 0;
    uint32_t replySize = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    uint32_t cut = uint32_t(data[2]) | uint32_t(data[3]) << 8;
    uint8_t flags = data[4];
    data += 5;
    size -= 5;
    std::vector<uint8_t> frame(data, data + size);
    if ((flags & 4) != 0 && frame.size() >= 16)
    {
        uint32_t id = sc_auiIds[Get32(frame.data() + 12) % (sizeof(sc_auiIds) / sizeof(sc_auiIds[0]))];
        std::memcpy(frame.data() + 12, &id, 4);
    }
    size_t delivered = cut < frame.size() ? frame.size() - cut : frame.size();

    FakeInterface::Reset();
    IocLiveObjects::Clear();
    LIoRegisterLBufferAccessForUm((flags & 2) != 0 ? Begin : nullptr, (flags & 2) != 0 ? End : nullptr);
    IocLSession* session = nullptr;
    if ((flags & 1) != 0)
        IOC_CHECK(LIoOpen(FakeInterface::Device(0), &session) == LStatus_OK);

    // Exactly the delivered bytes, and the reply at the end of its block.
    uint8_t* request = static_cast<uint8_t*>(std::malloc(delivered != 0 ? delivered : 1));
    if (delivered != 0)
        std::memcpy(request, frame.data(), delivered);
    uint8_t* reply = static_cast<uint8_t*>(std::malloc(replySize != 0 ? replySize : 1));
    std::memset(reply, 0xCD, replySize);
    LIoReceive(session, request, static_cast<uint32_t>(delivered), reply, replySize);

    if (replySize >= IocBuffer::sc_uiHeaderSize)
    {
        IOC_CHECK(Get32(reply) == IocBuffer::sc_uiMagic);
        IOC_CHECK(Get32(reply + 4) == replySize);
        IOC_CHECK(Get32(reply + 8) == 1);
        IOC_CHECK(Get32(reply + 12) == 0);
        IOC_CHECK(uint64_t(Get32(reply + 20)) + IocBuffer::sc_uiHeaderSize <= replySize);
    }
    else
        IOC_CHECK(replySize == 0 || reply[0] == 0xCD);

    // Handles and buffer objects reach the fake only when it handed them out
    // or as null; boards only as the fake's own.
    const std::vector<uint64_t> handles = FakeInterface::Handles();
    std::set<uint64_t> known(handles.begin(), handles.end());
    for (const auto& call : FakeInterface::Calls())
    {
        bool objectFirst = call.m_oName.compare(0, 8, "LBuffer_") == 0 && call.m_oName != "LBuffer_Create" &&
                           call.m_oName != "LBuffer_GetAperture";
        if (objectFirst)
            IOC_CHECK(call.m_auiArgs[0] == 0 || known.count(call.m_auiArgs[0]) != 0);
        // A channel function's first argument: a handle the fake handed out, a board, or null.
        bool channel = call.m_oName.compare(0, 10, "LVideoOut_") == 0 || call.m_oName.compare(0, 9, "LVideoIn_") == 0 ||
                       call.m_oName.compare(0, 9, "LAudioIn_") == 0 || call.m_oName.compare(0, 10, "LAudioOut_") == 0;
        if (channel)
            IOC_CHECK(call.m_auiArgs[0] == 0 || known.count(call.m_auiArgs[0]) != 0 ||
                      call.m_auiArgs[0] == static_cast<uint64_t>(reinterpret_cast<uintptr_t>(FakeInterface::Device(0))));
        if (call.m_oName.compare(0, 7, "LDebug_") == 0 || call.m_oName == "LBuffer_Create" ||
            call.m_oName.compare(0, 9, "LXBuffer_") == 0 || call.m_oName == "LBuffer_GetAperture")
            IOC_CHECK(call.m_auiArgs[0] == 0 ||
                      call.m_auiArgs[0] == static_cast<uint64_t>(reinterpret_cast<uintptr_t>(FakeInterface::Device(0))));
    }
    if (session != nullptr)
        IOC_CHECK(LIoClose(session) == LStatus_OK);
    std::free(request);
    std::free(reply);
    return 0;
}
