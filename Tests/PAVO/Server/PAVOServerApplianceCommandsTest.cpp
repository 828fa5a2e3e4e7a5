// The appliance commands through the server's dispatch, on the stand-in
// board and the recording appliance services: the reply layouts of the
// board, temperature, clock, network-adapter and reboot commands, their
// common checks, log lines and error-log entries, and that a command that
// wants no reply still runs.
#include <ctime>

#include "PAVOServerTestPeer.h"

namespace PAVOServerApplianceCommandsTests
{
// A record of that type and reply flag, `size` bytes, the rest zero.
std::vector<uint8_t> Record(uint32_t type, uint32_t reply, size_t size)
{
    // The size must be at least 8, because the type goes to bytes 0 to 3 and the reply flag to
    // bytes 4 to 7 without a check. The shortest records here, types 61 and 67, are exactly 8
    // bytes.
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), &type, sizeof(type));
    std::memcpy(bytes.data() + 4, &reply, sizeof(reply));
    return bytes;
}

// The template argument fixes how many bytes are written, so callers name it:
// Put<uint32_t>(request, 8, 7) fills bytes 8 to 11. The offset plus that width must lie inside the
// record.
template <typename T> void Put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

void PutText(std::vector<uint8_t>& bytes, size_t offset, const char* text)
{
    std::memcpy(bytes.data() + offset, text, std::strlen(text) + 1);
}

// Reads up to the first zero byte, so the field needs a terminator before the end of the vector. A
// zero-filled field gives an empty string.
std::string Text(const std::vector<uint8_t>& bytes, size_t offset)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()) + offset);
}

// Stands in the faked service listing, in the arguments that select the properties below and in
// the expected config call. All three must agree, so they share this constant.
const char* const sc_pcService = "ethernet_001122334455_cable";
// Output for the service's own query. NetworkAdapterReplies looks for these addresses, netmasks,
// gateways and the hardware address in its replies, so change both together.
const char* const sc_pcProperties =
    "  IPv4 = [ Method=manual, Address=192.168.1.20, Netmask=255.255.255.0, Gateway=192.168.1.1 ]\n"
    "  IPv6 = [ Method=auto, Address=2001:db8::5, Netmask=64, Gateway=2001:db8::1 ]\n"
    "  Ethernet = [ Method=auto, Interface=eth0, Address=00:11:22:33:44:55, MTU=1500 ]\n";

// The board of these tests: the default stand-in board with three FPGA
// sensors, the board sensor at 29815 hundredths of a kelvin.
AurivoxStandIn_Board Board()
{
    AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
    std::strcpy(board.oInfo.szProductName, "Pavo 4K");
    std::strcpy(board.oInfo.szSerialNumber, "SN-0042");
    std::strcpy(board.oInfo.szPcbNumber, "PCB-7");
    board.oInfo.uiAsicRev = 2;
    board.iTemperature = 29815;
    // Chosen so that subtracting 27315 gives a positive, a negative and a zero temperature: 30315
    // becomes 3000, 26315 becomes -1000 and 27315 becomes 0.
    board.oFpgas = {{"FPGA 0", 30315, true}, {"FPGA 1", 26315, true}, {"FPGA 2", 27315, true}};
    return board;
}

class PAVOServerApplianceCommandsTest : public PAVOServerFixture
{
protected:
    void SetUp() override
    {
        SimPavoAppliance::Reset();
        AurivoxStandIn_SetBoards({Board()});
        PAVOServerFixture::SetUp();
        // The fixture made one default board; this test's board replaces it.
        Aurivox_UnLoad();
        // Set between unload and load, so that the load below finds this board and not the
        // fixture's default one.
        AurivoxStandIn_SetBoards({Board()});
        ASSERT_EQ(0, Aurivox_Load());
        // Comes before Initialize, so the server starts on the temporary root and with freshly
        // reset services.
        FreshRoot();
        ASSERT_EQ(0u, Server().Initialize());
    }
    void TearDown() override
    {
        PAVOServerFixture::TearDown();
        // The root goes only after the base fixture's teardown, so it is still there while that
        // runs.
        m_poRoot.reset();
    }

    // Sends the record with a reply wanted and gives back the reply.
    std::vector<uint8_t> Command(const std::vector<uint8_t>& record)
    {
        const uint32_t type = U32(record, 0);
        const uint32_t size = PAVO_ReplySize(type);
        // Read before the record is submitted, so that WaitSent counts only what this command
        // sends.
        const uint64_t from = SentOnMainQueue();
        SubmitBytes(++m_uiTag, record);
        Peer().ServeOne();
        // Rounds up to whole chunks: a reply of exactly PAVO_MAX_CHUNK bytes is one message, and
        // one byte more makes it two.
        WaitSent(from, (size + PAVO_MAX_CHUNK - 1) / PAVO_MAX_CHUNK);
        const std::vector<AurivoxStandIn_Message> messages = Messages();
        EXPECT_FALSE(messages.empty());
        // The expectation above does not stop the function, and back() on an empty vector is
        // undefined. Callers then get an empty vector.
        if (messages.empty())
            return {};
        EXPECT_EQ(m_uiTag, messages.back().uiTag);
        EXPECT_EQ(size, messages.back().oPayload.size());
        // A reply carries its request's type plus one: board request 3 is answered by 4, and
        // reboot request 67 by 68.
        EXPECT_EQ(type + 1, U32(messages.back().oPayload, 0));
        return messages.back().oPayload;
    }
    // Sends the record (reply flag as the record has it) and runs it; no reply expected.
    void Run(const std::vector<uint8_t>& record)
    {
        // Nothing is waited for here. Callers check the effects straight afterwards, so they rely
        // on ServeOne having run the command when it returns.
        SubmitBytes(++m_uiTag, record);
        Peer().ServeOne();
    }
    // The commands' entry and result lines in the system log (the error
    // log's copies of failures left out).
    std::vector<std::string> CommandLines()
    {
        std::vector<std::string> texts;
        for (const SimPavoAppliance::SLogLine& line : SimPavoAppliance::SysLogLines())
        {
            // Compares only the first six characters; a line shorter than the prefix compares
            // unequal and is kept.
            if (line.sText.compare(0, 6, "ERROR:") != 0)
                texts.push_back(line.sText);
        }
        return texts;
    }
    // The error log's oldest entry as the client reads it: function and code.
    std::pair<std::string, int32_t> OldestError()
    {
        // This is itself a command, so it takes a tag and sends a reply. The common-checks test
        // reads one entry per row and expects that row's own failure, which holds only if reading
        // an entry removes it.
        const std::vector<uint8_t> reply = Command(Record(61, 1, 8));
        return {Text(reply, 24), static_cast<int32_t>(U32(reply, 156))};
    }

    // A new temporary root with freshly reset services (the old root's
    // removal resets them, so it goes first).
    void FreshRoot(bool root = true)
    {
        m_poRoot.reset();
        SimPavoAppliance::Reset();
        // With root false, m_poRoot stays null and must not be used. The reboot test asks for this
        // in the row where the marker cannot be made.
        if (root)
            m_poRoot.reset(new SimPavoTempRoot());
    }

    std::unique_ptr<SimPavoTempRoot> m_poRoot;
    // Raised before each submission, so every record of a test has its own tag and Command can
    // tell its reply from an earlier one.
    uint32_t m_uiTag = 0;
};

TEST_F(PAVOServerApplianceCommandsTest, BoardInfoReplyAndTheSensorTableItBuilds)
{
    std::vector<uint8_t> request = Record(3, 1, 12);
    // This word is the argument shown in the entry line, as in "Calling GetBoardInfo(7)".
    Put<uint32_t>(request, 8, 7);
    const std::vector<uint8_t> reply = Command(request);
    ASSERT_EQ(340u, reply.size());
    EXPECT_EQ(0u, U32(reply, 4));
    EXPECT_EQ("Pavo 4K", Text(reply, 8));
    EXPECT_EQ("SN-0042", Text(reply, 72));
    EXPECT_EQ("PCB-7", Text(reply, 136));
    EXPECT_EQ("2", Text(reply, 200));
    // The revision text "2" ends at byte 201; the rest of its 64-byte field, up to byte 263, must
    // be zero.
    for (size_t i = 201; i < 264; ++i)
        ASSERT_EQ(0, reply[i]) << i;
    EXPECT_EQ("Not Found; Not Found; Not Found", Text(reply, 264));
    EXPECT_EQ(1u, U32(reply, 328)); // the default board's one input connector
    EXPECT_EQ(0u, U32(reply, 332));
    EXPECT_EQ(4u, U32(reply, 336)); // the board sensor and three FPGAs

    // Sensor table: kind, index and hundredths of a degree Celsius.
    struct Row
    {
        uint32_t uiSensor;
        uint32_t uiStatus, uiKind, uiIndex;
        int32_t iTemperature;
    };
    // Sensor 0 is the board sensor, 29815 - 27315 = 2500, and sensors 1 to 3 are the FPGAs with
    // indices 0 to 2. Sensor 4 is one past the end of the table: status 3 and zeros in the other
    // fields.
    const Row rows[] = {{0, 0, 1, 0, 2500}, {1, 0, 2, 0, 3000}, {2, 0, 2, 1, -1000},
                        {3, 0, 2, 2, 0},    {4, 3, 0, 0, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.uiSensor);
        std::vector<uint8_t> temperature = Record(71, 1, 16);
        Put<uint32_t>(temperature, 12, row.uiSensor);
        const std::vector<uint8_t> answer = Command(temperature);
        ASSERT_EQ(24u, answer.size());
        EXPECT_EQ(row.uiStatus, U32(answer, 4));
        EXPECT_EQ(0u, U32(answer, 8));
        EXPECT_EQ(row.uiKind, U32(answer, 12));
        EXPECT_EQ(row.uiIndex, U32(answer, 16));
        EXPECT_EQ(row.iTemperature, static_cast<int32_t>(U32(answer, 20)));
    }
    // Sensor 4 was the only failed command, so its entry is the oldest.
    EXPECT_EQ((std::pair<std::string, int32_t>{"GetTemperature", 3}), OldestError());
}

TEST_F(PAVOServerApplianceCommandsTest, TemperatureBeforeAnyBoardInfoAndBoardInfoWithoutReply)
{
    std::vector<uint8_t> temperature = Record(71, 1, 16);
    // Sensor 0 is valid once the table exists. It fails here only because no board command has
    // built the table yet; the same record succeeds below.
    EXPECT_EQ(3u, U32(Command(temperature), 4));

    // Without a reply the board command still runs: the table is built.
    Run(Record(3, 0, 12));
    const std::vector<uint8_t> answer = Command(temperature);
    EXPECT_EQ(0u, U32(answer, 4));
    EXPECT_EQ(1u, U32(answer, 12));
    EXPECT_EQ(2500, static_cast<int32_t>(U32(answer, 20)));
}

TEST_F(PAVOServerApplianceCommandsTest, CommonChecksAnswer3AndLogUnderTheCommandsName)
{
    struct Row
    {
        const char* szCase;
        std::vector<uint8_t> oRecord;
        const char* szFunction;
        int32_t iCode;
    };
    // Four of the records are one byte short of the sizes the other tests send: 12, 22, 284 and
    // 696. The temperature record stops at byte 12, just before its sensor number.
    const Row rows[] = {
        {"short board request", Record(3, 1, 11), "GetBoardInfo", 3},
        {"short temperature request", Record(71, 1, 12), "GetTemperature", 3},
        {"short clock request", Record(69, 1, 21), "SyncDateAndTime", 3},
        {"short address request", Record(53, 1, 283), "SetNetAdapterIpConfig", 3},
        {"short notification request", Record(49, 1, 695), "SetNetAdapterNetConfig", 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const std::vector<uint8_t> reply = Command(row.oRecord);
        EXPECT_EQ(3u, U32(reply, 4));
        // A refused request must leave everything after the status word zero.
        for (size_t i = 8; i < reply.size(); ++i)
            ASSERT_EQ(0, reply[i]) << i;
        EXPECT_EQ((std::pair<std::string, int32_t>{row.szFunction, row.iCode}), OldestError());
    }
}

TEST_F(PAVOServerApplianceCommandsTest, EntryAndResultLinesOnlyWithTheNonSteadyStateSwitch)
{
    std::vector<uint8_t> board = Record(3, 1, 12);
    Put<uint32_t>(board, 8, 7);
    Command(board);
    for (const std::string& line : CommandLines())
        EXPECT_EQ(std::string::npos, line.find("GetBoardInfo")) << line;

    // The list below is compared as a whole, so the log has to start afresh. The server itself
    // keeps running.
    FreshRoot();
    Server().GetDebugFlags()->uiNonSteadyStateLogging = 1;
    Command(board);
    std::vector<uint8_t> temperature = Record(71, 1, 16);
    Put<uint32_t>(temperature, 8, 9);
    // Sensor 9 is not in the table, which gives the one result line with an error.
    Put<uint32_t>(temperature, 12, 9);
    Command(temperature);
    // All date words are zero here, and the command still reports success.
    Command(Record(69, 1, 22));
    Command(Record(47, 1, 12));
    EXPECT_EQ((std::vector<std::string>{"Calling GetBoardInfo(7)\n", "        GetBoardInfo completed successfully\n",
                                        "Calling GetTemperature(9)\n",
                                        "        GetTemperature completed with error 3\n",
                                        "Calling SyncDateAndTime()\n",
                                        "        SyncDateAndTime completed successfully\n",
                                        "Calling GetNetAdapterStatus(0)\n",
                                        "        GetNetAdapterStatus completed successfully\n"}),
              CommandLines());
}

TEST_F(PAVOServerApplianceCommandsTest, ClockIsSetOnlyFromADayApart)
{
    const time_t now = time(nullptr);
    struct Row
    {
        const char* szCase;
        int64_t iOffset;
        bool bSet;
    };
    // The appliance clock moves while the test runs: the edge cases of a
    // day exactly are tested at the level of the rule; here far enough apart.
    const Row rows[] = {{"same time", 0, false}, {"two days ahead", 2 * 86400, true}, {"two days behind", -2 * 86400, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        // Also clears the recorded clock settings, so each row counts only its own.
        FreshRoot();
        const time_t when = now + row.iOffset;
        struct tm utc;
        gmtime_r(&when, &utc);
        std::vector<uint8_t> request = Record(69, 1, 22);
        // Seven 16-bit words from byte 8 on end exactly at the record's 22 bytes. The year and
        // month are adjusted because struct tm counts years from 1900 and months from 0.
        const uint16_t fields[7] = {static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint16_t>(utc.tm_mon + 1),
                                    static_cast<uint16_t>(utc.tm_mday),        static_cast<uint16_t>(utc.tm_hour),
                                    static_cast<uint16_t>(utc.tm_min),         static_cast<uint16_t>(utc.tm_sec),
                                    0xFFFF};
        std::memcpy(request.data() + 8, fields, sizeof(fields));
        const std::vector<uint8_t> reply = Command(request);
        ASSERT_EQ(8u, reply.size());
        EXPECT_EQ(0u, U32(reply, 4));
        const std::vector<SimPavoAppliance::SClockSet> sets = SimPavoAppliance::ClockSets();
        ASSERT_EQ(row.bSet ? 1u : 0u, sets.size());
        if (row.bSet)
        {
            // Exact equality holds although time passes, because the expected second comes from
            // the request and not from the running clock.
            EXPECT_EQ(static_cast<int64_t>(when), sets[0].iSeconds);
            EXPECT_EQ(0, sets[0].iNanoseconds); // the seventh word is never read
        }
    }
}

TEST_F(PAVOServerApplianceCommandsTest, NetworkAdapterReplies)
{
    // Output is chosen by the argument list. The service name from this listing has to be passed
    // back unchanged to reach the properties set next.
    SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services"},
                                          std::string("*AR Wired                ") + sc_pcService + "\n");
    SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services", sc_pcService}, sc_pcProperties);
    // The blanks and the newline around the name must not appear in the reply, which is expected
    // to hold just "pavo-1".
    m_poRoot->Write("/etc/hostname", "  pavo-1\n");

    std::vector<uint8_t> status = Command(Record(47, 1, 12));
    ASSERT_EQ(20u, status.size());
    EXPECT_EQ(0u, U32(status, 4));
    for (size_t i = 8; i < 20; ++i)
        ASSERT_EQ(0, status[i]) << i;
    // Checked before the next commands, which do run programs: the status query answers zeros
    // without running one.
    EXPECT_TRUE(SimPavoAppliance::ProgramCalls().empty());

    const std::vector<uint8_t> adapter = Command(Record(51, 1, 12));
    ASSERT_EQ(676u, adapter.size());
    EXPECT_EQ(0u, U32(adapter, 4));
    EXPECT_EQ("eth0", Text(adapter, 8));
    EXPECT_EQ("pavo-1", Text(adapter, 8 + 128));
    EXPECT_EQ("", Text(adapter, 8 + 384));
    EXPECT_EQ("00:11:22:33:44:55", Text(adapter, 8 + 640));

    const std::vector<uint8_t> address = Command(Record(55, 1, 12));
    ASSERT_EQ(280u, address.size());
    EXPECT_EQ(0u, U32(address, 4));
    EXPECT_EQ(0u, U32(address, 8));
    // The address block starts at byte 8, with the same inner offsets as the block at byte 12 of
    // the setting request: address at 8, gateway at 40, netmask at 56. The IPv6 texts follow from
    // 72 on, 46 bytes apart.
    EXPECT_EQ("192.168.1.20", Text(address, 8 + 8));
    EXPECT_EQ("192.168.1.1", Text(address, 8 + 40));
    EXPECT_EQ("255.255.255.0", Text(address, 8 + 56));
    EXPECT_EQ("2001:db8::5", Text(address, 8 + 72));
    EXPECT_EQ("64", Text(address, 8 + 118));
    EXPECT_EQ("2001:db8::1", Text(address, 8 + 164));

    // Without a reply the queries run nothing.
    const size_t calls = SimPavoAppliance::ProgramCalls().size();
    Run(Record(51, 0, 12));
    Run(Record(55, 0, 12));
    EXPECT_EQ(calls, SimPavoAppliance::ProgramCalls().size());
}

TEST_F(PAVOServerApplianceCommandsTest, SettingTheAddressAnswers0WhateverTheToolsDo)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiMethod;
        const char* szAddress;
        size_t uiCalls;
    };
    const Row rows[] = {{"manual", 0, "192.168.1.20", 4}, {"invalid manual address", 0, "192.168.1.300", 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        FreshRoot();
        SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services"},
                                              std::string("*AR Wired                ") + sc_pcService + "\n");
        std::vector<uint8_t> request = Record(53, 1, 284);
        Put<uint32_t>(request, 12, row.uiMethod);
        PutText(request, 12 + 8, row.szAddress);
        PutText(request, 12 + 40, "192.168.1.1");
        PutText(request, 12 + 56, "255.255.255.0");
        const std::vector<uint8_t> reply = Command(request);
        ASSERT_EQ(16u, reply.size());
        EXPECT_EQ(0u, U32(reply, 4));
        EXPECT_EQ(row.uiCalls, SimPavoAppliance::ProgramCalls().size());
        if (row.uiCalls == 4)
        {
            // The program takes the netmask before the gateway, while the record holds the gateway
            // first, so a swap of the two would show here.
            EXPECT_EQ((std::vector<std::string>{"connmanctl", "config", sc_pcService, "--ipv4", "manual",
                                                "192.168.1.20", "255.255.255.0", "192.168.1.1"}),
                      SimPavoAppliance::ProgramCalls()[2]);
        }
    }
}

TEST_F(PAVOServerApplianceCommandsTest, NetConfigRequestIsEchoedAsAnAdapterEvent)
{
    std::vector<uint8_t> activate = Record(57, 1, 12);
    // Turns on notifications of kind 0x200, the kind expected below.
    Put<uint32_t>(activate, 8, 0x200);
    EXPECT_EQ(0u, U32(Command(activate), 4));

    std::vector<uint8_t> request = Record(49, 1, 696);
    Put<uint64_t>(request, 688, 0x1122334455667788ull);
    // Command is not used because two messages are expected, and it would wait only for the
    // reply's own chunks.
    const uint64_t from = SentOnMainQueue();
    SubmitBytes(++m_uiTag, request);
    Peer().ServeOne();
    WaitSent(from, 1 + 1); // the 72-byte notification, then the 16-byte reply
    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    // The notification must be sent before the reply, so it is the last message but one. It
    // carries the request's final eight bytes at offset 16.
    const std::vector<uint8_t>& notification = messages[messages.size() - 2].oPayload;
    ASSERT_EQ(72u, notification.size());
    EXPECT_EQ(58u, U32(notification, 0));
    EXPECT_EQ(0x200u, U32(notification, 8));
    EXPECT_EQ(0x1122334455667788ull, U64(notification, 16));
    const std::vector<uint8_t>& reply = messages.back().oPayload;
    ASSERT_EQ(16u, reply.size());
    EXPECT_EQ(50u, U32(reply, 0));
    EXPECT_EQ(0u, U32(reply, 4));
    // The request only raises the event; no program is run for it.
    EXPECT_TRUE(SimPavoAppliance::ProgramCalls().empty());
}

TEST_F(PAVOServerApplianceCommandsTest, MaintenanceRebootReply)
{
    struct Row
    {
        const char* szCase;
        bool bRoot;
        uint32_t uiStatus;
        uint32_t uiReboots;
    };
    // Without the marker there must be no reboot: the status is 1 and the count stays 0.
    const Row rows[] = {{"marker made", true, 0, 1}, {"marker cannot be made", false, 1, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        FreshRoot(row.bRoot);
        if (row.bRoot)
            m_poRoot->MakeFolder("/rw/boot");
        const std::vector<uint8_t> reply = Command(Record(67, 1, 8));
        ASSERT_EQ(160u, reply.size());
        EXPECT_EQ(68u, U32(reply, 0));
        EXPECT_EQ(row.uiStatus, U32(reply, 4));
        EXPECT_EQ(1u, U32(reply, 8));
        // A 16-bit word, low byte first, put together from its two bytes.
        EXPECT_EQ(1034u, reply[152] | (reply[153] << 8));
        EXPECT_EQ(row.uiStatus, U32(reply, 156));
        for (size_t i = 12; i < 152; ++i)
            ASSERT_EQ(0, reply[i]) << i;
        EXPECT_EQ(row.uiReboots, SimPavoAppliance::RebootCount());
        // In the other row m_poRoot is null, so the marker can only be looked for here.
        if (row.bRoot)
        {
            EXPECT_TRUE(m_poRoot->Exists("/rw/boot/mm"));
        }
    }
}

} // namespace PAVOServerApplianceCommandsTests
