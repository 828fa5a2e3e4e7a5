// Board interface over the board's buses, pins and registers: I2C sessions
// with their trace records and refusals, line control, IO pin sessions (a
// pin another thread owns is waited for), register access with its trace
// records, the tick reference and the bus search by name.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "AurivoxDevice.h"
#include "LBoardBusFixture.h"
#include "OsServicesTestClock.h"
#include "XCounterMgr.h"
#include "XI2c.h"
#include "XIoPin.h"

namespace
{
// Runs the board interface against a board simulated in memory and checks each result twice where
// it can: through the call's status and outputs, and through the models, the trace ring or the
// context behind it. Each test loads its own board through the fixture, and device pointers,
// handles and records belong to that load. Handles are opened, used and closed in order, and
// several tests go on to use a closed handle to see it refused. Trace tests clear the ring first,
// because Records returns whatever it still holds. Pin ownership is tested from a second thread.
struct LBoardBusTest : LBoardBusFixture
{
};

// Codes by which the tests filter the trace ring: the first two mark I2C sessions, the last two
// register accesses. Records ignores entries with other codes, so the expected record counts cover
// these alone.
const uint16_t sc_usOpen = 0x1301;
const uint16_t sc_usClose = 0x1302;
const uint16_t sc_usRead = 0x1303;
const uint16_t sc_usWrite = 0x1304;

TEST_F(LBoardBusTest, BusesAreListedByName)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    uint32_t count = 0;
    ASSERT_EQ(LStatus_OK, LBoard_GetI2cBusCount(device, &count));
    EXPECT_EQ(2u, count);
    char name[64];
    // The fill contains no zero byte, so the string comparison below passes only if the call
    // writes the terminator as well as the characters.
    std::memset(name, 0xEE, sizeof(name));
    ASSERT_EQ(LStatus_OK, LBoard_GetI2cBusName(device, 1, name));
    EXPECT_STREQ("PMBUS_HW", name);
    // A null name is accepted for an existing bus, so a caller can probe an index without a
    // buffer.
    EXPECT_EQ(LStatus_OK, LBoard_GetI2cBusName(device, 0, nullptr));
    // With two buses the valid indices are 0 and 1; index 2 is the first past the end and ends an
    // enumeration.
    EXPECT_EQ(LStatus_NO_MORE_DATA, LBoard_GetI2cBusName(device, 2, name));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetI2cBusCount(device, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetI2cBusCount(nullptr, &count));

    // The second bus is the first whose name begins with "PMBUS".
    const struct
    {
        // The search text must be a prefix of the bus name: "PMBUS" finds "PMBUS_HW" at index 1,
        // while "PMBUS_HW2" is longer than the name and gives -1.
        const char* m_szName;
        int m_iIndex;
    } cases[] = {{"PMBUS", 1}, {"PMBUS_HW", 1}, {"I2C", 0}, {"PMBUS_HW2", -1}, {"SPI", -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        EXPECT_EQ(c.m_iIndex, GetI2cBusByName(device, c.m_szName));
    }
    EXPECT_EQ(-1, GetI2cBusByName(nullptr, "PMBUS"));
}

TEST_F(LBoardBusTest, SessionTransfersAndTraces)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    // Clearing after the load keeps records made during board bring-up out of the exact count of
    // two below.
    ClearTraces();
    LHandleI2c* handle = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenI2c(device, sc_uiHwBus, 100000, &handle));
    ASSERT_NE(nullptr, handle);
    const uint8_t written[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(LStatus_OK, LBoard_WriteI2c(handle, sc_ucRegDevice, 1, 0x10, 3, written));
    // The three bytes go to 0x10, 0x11 and 0x12, so the middle register holds 0x22. Looking into
    // the model shows that the write reached the device, which a read-back alone would not.
    EXPECT_EQ(0x22, m_poModels->m_oRegDevice.Peek(0x11));
    uint8_t read[3] = {};
    ASSERT_EQ(LStatus_OK, LBoard_ReadI2c(handle, sc_ucRegDevice, 1, 0x10, 3, read));
    EXPECT_EQ(0, std::memcmp(written, read, 3));
    ASSERT_EQ(LStatus_OK, LBoard_CloseI2c(handle));

    // Open: bus index and frequency; close: bus index; both in decimal.
    const std::vector<SRecord> records = Records({sc_usOpen, sc_usClose});
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(sc_usOpen, records[0].m_usCode);
    EXPECT_EQ((std::vector<unsigned long>{sc_uiHwBus, 100000}), records[0].m_aulArgs);
    EXPECT_EQ((std::vector<unsigned int>{XTrace::eFmtDec32, XTrace::eFmtDec32}), records[0].m_auiFormats);
    EXPECT_EQ(sc_usClose, records[1].m_usCode);
    EXPECT_EQ((std::vector<unsigned long>{sc_uiHwBus}), records[1].m_aulArgs);
    EXPECT_EQ((std::vector<unsigned int>{XTrace::eFmtDec32}), records[1].m_auiFormats);
}

TEST_F(LBoardBusTest, RefusalsTouchNoBus)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    LHandleI2c* handle = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenI2c(device, sc_uiHwBus, 100000, &handle));
    LHandleIo* io = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenIo(device, 0, &io));
    LHandleI2c* closed = nullptr;
    // Opened and closed again, so that the pointer keeps the value of a handle that was once
    // valid. The calls must notice that it is no longer live.
    ASSERT_EQ(LStatus_OK, LBoard_OpenI2c(device, sc_uiPmbus, 100000, &closed));
    ASSERT_EQ(LStatus_OK, LBoard_CloseI2c(closed));
    uint8_t data[4] = {};
    uint32_t state = 0;

    SimI2cBus& bus = m_poBoard->GetI2cBus(0);
    // The last two rows pass the closed handle's variable as their output, so they stand after the
    // rows that need its old value.
    const struct
    {
        const char* m_szCase;
        // Wrapping the call delays it until the loop runs it, between the two readings of the bus
        // event count.
        std::function<LStatus()> m_oCall;
        LStatus m_eResult;
    } cases[] = {
        {"read, sub-address size 5", [&] { return LBoard_ReadI2c(handle, sc_ucRegDevice, 5, 0, 4, data); },
         LStatus_INVALID_PARAM},
        {"write, sub-address size 5", [&] { return LBoard_WriteI2c(handle, sc_ucRegDevice, 5, 0, 4, data); },
         LStatus_INVALID_PARAM},
        {"read into null", [&] { return LBoard_ReadI2c(handle, sc_ucRegDevice, 1, 0, 4, nullptr); },
         LStatus_INVALID_PARAM},
        {"read on a closed handle", [&] { return LBoard_ReadI2c(closed, sc_ucRegDevice, 1, 0, 4, data); },
         LStatus_INVALID_PARAM},
        {"read on an IO handle",
         [&] { return LBoard_ReadI2c(reinterpret_cast<LHandleI2c*>(io), sc_ucRegDevice, 1, 0, 4, data); },
         LStatus_INVALID_PARAM},
        {"SCL of a closed handle", [&] { return LBoard_GetSclState(closed, &state); }, LStatus_INVALID_PARAM},
        {"close a closed handle", [&] { return LBoard_CloseI2c(closed); }, LStatus_INVALID_PARAM},
        {"close an IO handle as I2C", [&] { return LBoard_CloseI2c(reinterpret_cast<LHandleI2c*>(io)); },
         LStatus_INVALID_PARAM},
        {"IO state of an I2C handle",
         [&] { return LBoard_GetIoState(reinterpret_cast<LHandleIo*>(handle), &state); }, LStatus_INVALID_PARAM},
        {"scheduled write", [&] { return LBoard_ScheduleWriteI2c(handle, sc_ucRegDevice, 1, 0, 4, data); },
         LStatus_UNSUPPORTED},
        {"bus past the end", [&] { return LBoard_OpenI2c(device, 2, 100000, &closed); }, LStatus_NO_MORE_DATA},
        {"null board", [&] { return LBoard_OpenI2c(nullptr, 0, 100000, &closed); }, LStatus_INVALID_PARAM},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // Read anew before each call, so the comparison shows what this one call put on the first
        // bus, whatever happened there earlier.
        const unsigned int events = bus.GetEventCount();
        EXPECT_EQ(c.m_eResult, c.m_oCall());
        EXPECT_EQ(events, bus.GetEventCount());
    }
    // Both handles must still close normally: the refused attempts to close or use the IO handle
    // as an I2C one must not have released it.
    EXPECT_EQ(LStatus_OK, LBoard_CloseIo(io));
    EXPECT_EQ(LStatus_OK, LBoard_CloseI2c(handle));
}

TEST_F(LBoardBusTest, NullOutputOpensNothing)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    ClearTraces();
    // The count is compared with its value before the calls, not with zero, so handles that
    // already exist do not matter.
    const uint32_t handles = LHandle_GetLiveCount();
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_OpenI2c(device, sc_uiHwBus, 100000, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_OpenIo(device, 0, nullptr));
    EXPECT_EQ(handles, LHandle_GetLiveCount());
    EXPECT_TRUE(Records({sc_usOpen}).empty());
    // Neither the bus nor the pin is held: both open at once from another thread.
    EXPECT_EQ(0, Context().GetI2cBus(sc_uiHwBus)->GetOpenCount());
    unsigned int session = 0;
    XIoPin* pin = Context().GetIoPin(0u);
    int acquired = 0;
    std::thread other([&] {
        // A timeout of 0 tries once without waiting, so a pin still held by the main thread would
        // show as a result of 0 instead of blocking the test.
        acquired = pin->AcquireIOPin(session, 0);
        if (acquired)
            pin->ReleaseIOPin(session);
    });
    // The join orders the other thread's write of the plain int before the check that reads it.
    other.join();
    EXPECT_EQ(1, acquired);
}

TEST_F(LBoardBusTest, LineControl)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    // A hardware master has no line control: -10 and the line read as low.
    LHandleI2c* handle = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenI2c(device, sc_uiHwBus, 100000, &handle));
    // Starting from 7 shows that the refused call itself writes the 0; a variable preset to 0
    // would hide a missing write.
    uint32_t state = 7;
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_GetSclState(handle, &state));
    EXPECT_EQ(0u, state);
    state = 7;
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_GetSdaState(handle, &state));
    EXPECT_EQ(0u, state);
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_SetSclState(handle, 1));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_SetSdaState(handle, 0));
    // The null output is reported as an invalid parameter although the line cannot be read anyway:
    // the argument check wins over the unsupported answer.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetSclState(handle, nullptr));
    EXPECT_EQ(LStatus_OK, LBoard_CloseI2c(handle));
}

TEST_F(LBoardBusTest, PinSessions)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    uint32_t count = 0;
    ASSERT_EQ(LStatus_OK, LBoard_GetIoCount(device, &count));
    EXPECT_EQ(2u, count);
    char name[64] = {};
    ASSERT_EQ(LStatus_OK, LBoard_GetIoName(device, 1, name));
    EXPECT_STREQ("PMBUS_ALERTn", name);
    EXPECT_EQ(LStatus_NO_MORE_DATA, LBoard_GetIoName(device, 2, name));
    EXPECT_EQ(LStatus_OK, LBoard_GetIoName(device, 0, nullptr));

    LHandleIo* io = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenIo(device, 0, &io));
    XIoPin* pin = Context().GetIoPin(0u);
    // Both levels are set and read back, so the check cannot pass merely because the pin already
    // rests at the expected one.
    for (uint32_t level : {0u, 1u})
    {
        SCOPED_TRACE(level);
        ASSERT_EQ(LStatus_OK, LBoard_SetIoState(io, level));
        uint32_t state = 7;
        EXPECT_EQ(LStatus_OK, LBoard_GetIoState(io, &state));
        EXPECT_EQ(level, state);
    }
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_ScheduleSetIoState(io, 1));
    EXPECT_EQ(LStatus_OK, LBoard_CloseIo(io));
    // The variable still holds the closed handle, so this second close must be recognised and
    // refused.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CloseIo(io));
    EXPECT_EQ(LStatus_NO_MORE_DATA, LBoard_OpenIo(device, 2, &io));
    // Released: a try of another thread takes it at once.
    unsigned int session = 0;
    int acquired = 0;
    std::thread other([&] {
        acquired = pin->AcquireIOPin(session, 0);
        if (acquired)
            pin->ReleaseIOPin(session);
    });
    other.join();
    EXPECT_EQ(1, acquired);
}

// The owner: a thread of the OS layer, so that its sleep runs on the board's
// virtual time.
struct SPinOwner
{
    XIoPin* m_poPin;
    OsServices* m_poOs;
    // Triggered once the owner thread holds the pin. It must exist before the thread starts and
    // outlive its use there.
    SHEvent* m_poAcquired;
    // Virtual time taken just before the release; 0 means that the owner has not got that far.
    uint64_t m_ulReleaseNs;

    // Entry point of the owner thread: takes the pin, announces it, holds it for 1000 ms of
    // virtual time and lets it go. The argument is the SPinOwner on the test's stack, so the test
    // must join before it returns.
    static unsigned Run(void* data)
    {
        SPinOwner& owner = *static_cast<SPinOwner*>(data);
        unsigned int session = 0;
        owner.m_poPin->AcquireIOPin(session, XIoPin::sc_uiInfinite);
        owner.m_poOs->Event_Trigger(owner.m_poAcquired);
        // The virtual clock moves only while the opener waits for the pin too.
        owner.m_poOs->SleepMilliSeconds(1000);
        // Stored before the release, because the waiting opener may run on as soon as the pin is
        // free and then reads this value.
        owner.m_ulReleaseNs = OsServicesTestClock_GetNs();
        owner.m_poPin->ReleaseIOPin(session);
        return 0;
    }
};

TEST_F(LBoardBusTest, OpenIoWaitsForTheOwningThread)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    SPinOwner owner{Context().GetIoPin(0u), &m_oOs, nullptr, 0};
    ASSERT_EQ(1, m_oOs.Event_Create(owner.m_poAcquired));
    SHCpuThread* thread = nullptr;
    ASSERT_EQ(1, m_oOs.CpuThread_Create(&SPinOwner::Run, &owner, thread));
    // Without this wait the main thread could open the pin first, and the test would no longer
    // meet a pin that is owned by another thread.
    ASSERT_EQ(LStatus_OK, m_oOs.Event_Wait(owner.m_poAcquired, XIoPin::sc_uiInfinite));

    LHandleIo* io = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenIo(device, 0, &io));
    // Opened only once the owner had released the pin after its second.
    EXPECT_NE(0u, owner.m_ulReleaseNs);
    // Equality is allowed, since virtual time need not advance between the release and the return
    // of the open call.
    EXPECT_LE(owner.m_ulReleaseNs, OsServicesTestClock_GetNs());
    EXPECT_EQ(LStatus_OK, LBoard_CloseIo(io));
    // The thread uses both the owner structure and the event, so it is joined before the thread
    // object and the event are destroyed.
    m_oOs.CpuThread_Join(thread);
    m_oOs.CpuThread_Destroy(thread);
    m_oOs.Event_Destroy(owner.m_poAcquired);
}

TEST_F(LBoardBusTest, RegistersAreTraced)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    const uint32_t offset = 0x2A00; // a scratch word of the register window
    ClearTraces();
    ASSERT_EQ(LStatus_OK, LBoard_RegWrite(device, offset, 0x12345678));
    EXPECT_EQ(0x12345678u, m_poBoard->m_oRegs.Peek(offset));
    uint32_t value = 0;
    ASSERT_EQ(LStatus_OK, LBoard_RegRead(device, offset, &value));
    EXPECT_EQ(0x12345678u, value);

    // Records come back in ring order, not in the order of the codes asked for, so the write is
    // first although the read code is listed first.
    const std::vector<SRecord> records = Records({sc_usRead, sc_usWrite});
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(sc_usWrite, records[0].m_usCode);
    EXPECT_EQ((std::vector<unsigned long>{offset, 0x12345678}), records[0].m_aulArgs);
    EXPECT_EQ((std::vector<unsigned int>{XTrace::eFmtHex32, XTrace::eFmtHex32}), records[0].m_auiFormats);
    EXPECT_EQ(sc_usRead, records[1].m_usCode);
    EXPECT_EQ((std::vector<unsigned long>{offset, 0x12345678}), records[1].m_aulArgs);

    // Past the window: the access fails, and the record carries its status.
    ClearTraces();
    EXPECT_GT(0, LBoard_RegRead(device, 0x10000, &value));
    const std::vector<SRecord> failed = Records({sc_usRead});
    // A failed read leaves two records under the same code: the ordinary one, then one marked as a
    // status. A successful read above left just one.
    ASSERT_EQ(2u, failed.size());
    EXPECT_FALSE(failed[0].m_bStatus);
    EXPECT_TRUE(failed[1].m_bStatus);

    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_RegRead(device, offset, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_RegRead(nullptr, offset, &value));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_RegWrite(nullptr, offset, 0));
    // A device object built on a null pointer is told apart from a null device: the register write
    // answers FAIL here, not INVALID_PARAM.
    CAurivoxDevice empty(nullptr);
    EXPECT_EQ(LStatus_FAIL, LBoard_RegWrite(&empty, offset, 0));
}

TEST_F(LBoardBusTest, TickReference)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    uint32_t hz = 0;
    uint64_t ticks = 0;
    uint32_t expectedHz = 0;
    // The counter manager is asked directly and its status is compared too, so the test holds
    // whether or not it can supply a frequency.
    const LStatus frequency = Context().m_poCounterMgr->GetReferenceFreq(expectedHz);
    EXPECT_EQ(frequency, LBoard_GetTickReferenceFrequency(device, &hz));
    EXPECT_EQ(expectedHz, hz);
    // Accepts zero and positive statuses; the counter value itself is not checked.
    EXPECT_LE(0, LBoard_GetTickReferenceCounter(device, &ticks));
    EXPECT_EQ(LStatus_UNSUPPORTED, LBoard_SetTickReferenceCounter(device, 5));
    CAurivoxDevice empty(nullptr);
    // Unlike the register write, the tick functions answer INVALID_PARAM for such a device.
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetTickReferenceFrequency(&empty, &hz));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetTickReferenceCounter(&empty, &ticks));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetTickReferenceCounter(device, nullptr));
}
} // namespace
