// Server start-up and shutdown over the stand-in outside libraries: the
// version gate, board 0, the optional steps that do not stop start-up, the
// service threads and their names, objects that could not be made, the
// command line, and the stop request of SIGTERM.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

#include "OsMemIntf.h"
#include "PAVOServerTestPeer.h"

namespace
{
bool Logged(const std::string& text)
{
    for (const SimPavoAppliance::SLogLine& line : SimPavoAppliance::SysLogLines())
    {
        if (line.sText == text)
            return true;
    }
    return false;
}

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return names;
    while (dirent* task = readdir(tasks))
    {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

class PAVOServerStartupTest : public PAVOServerFixture
{
};

TEST_F(PAVOServerStartupTest, UnsupportedVersionStopsBeforeAnyBoardCall)
{
    struct Row
    {
        uint32_t uiVersion;
        const char* szLine;
    };
    const Row rows[] = {
        {0x00160000, "PAVOServer ERROR: Unsupported Aurivox version (major=0, minor=22).\n"},
        {0x01000000, "PAVOServer ERROR: Unsupported Aurivox version (major=1, minor=0).\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szLine);
        SimPavoAppliance::Reset();
        AurivoxStandIn_ClearBoardCalls();
        AurivoxStandIn_SetVersion(row.uiVersion);
        PAVOServer server;
        EXPECT_EQ(282u, server.Initialize());
        EXPECT_TRUE(Logged(row.szLine));
        EXPECT_TRUE(AurivoxStandIn_BoardCalls().empty());
        EXPECT_TRUE(AurivoxStandIn_TraceCalls().empty());
        EXPECT_EQ(0u, AurivoxStandIn_QueueCount());
        EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
        server.TerminateAllThreads();
    }
    AurivoxStandIn_SetVersion(0x00150000);
}

TEST_F(PAVOServerStartupTest, StartsWithBoardZeroChannelAndThreeNamedThreads)
{
    OsServicesTestClock_Enable(0);
    OsServicesTestClock_HoldSleeps();
    ASSERT_EQ(0u, Server().Initialize());
    EXPECT_TRUE(Logged("PAVOServer initialized successfully.\n"));
    const std::vector<std::string> calls = AurivoxStandIn_BoardCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ("Aurivox_GetDevice 0", calls[0]);
    EXPECT_EQ("LBoard_GetConnectorCount", calls[1]);
    EXPECT_EQ((std::vector<std::string>{"Create", "SetLevel 3", "Apply", "Destroy"}), AurivoxStandIn_TraceCalls());
    const tagLDeviceThread_Param param = AurivoxStandIn_QueueParam(Peer().MainQueue());
    EXPECT_EQ(0u, param.uiWord0);
    EXPECT_EQ(1u, param.uiWord1);
    EXPECT_EQ(0u, param.uiOption);
    EXPECT_STREQ("PAVOMN", param.acTag);
    ASSERT_NE(nullptr, Peer().SharedAddress());
    EXPECT_EQ(0, Peer().SharedAddress()[0x3FFFFF]);
    EXPECT_NE(nullptr, AurivoxStandIn_ResolveBus(Peer().BusAddress()));
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());

    // The completion thread polls in a sleep; the detection thread names
    // itself before it opens its read handle on input 0; the submission
    // thread names itself before it takes the first submission.
    OsServicesTestClock_WaitForHeldSleeps(1);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION));
    while (AurivoxStandIn_VideoInHandleCount(Peer().Device(), 0) == 0)
        std::this_thread::yield();
    PAVO_Attrib_GetOldestError_In request = {{PAVO_GetOldestError, 1}};
    const uint64_t from = SentOnMainQueue();
    Submit(5, request);
    Peer().ServeOne();
    WaitSent(from, 2);
    const std::vector<std::string> names = ThreadNames();
    EXPECT_TRUE(Contains(names, "aMonitorEvents"));
    EXPECT_TRUE(Contains(names, "aWaitCompletion"));
    EXPECT_TRUE(Contains(names, "aWaitSubmission"));
    EXPECT_EQ(3, OsServicesTestClock_GetRunningThreads());
}

TEST_F(PAVOServerStartupTest, WithoutBoardZeroStopsWithCodeEight)
{
    Aurivox_UnLoad();
    AurivoxStandIn_SetBoardCount(0);
    ASSERT_EQ(0, Aurivox_Load());
    AurivoxStandIn_SetBoardCount(1);
    AurivoxStandIn_ClearBoardCalls();
    EXPECT_EQ(1u, Server().Initialize());
    EXPECT_EQ(std::vector<int>{8}, Peer().TakeErrorCodes());
    EXPECT_EQ((std::vector<std::string>{"Aurivox_GetDevice 0"}), AurivoxStandIn_BoardCalls());
    EXPECT_EQ(nullptr, Peer().Channel());
    EXPECT_EQ(0u, AurivoxStandIn_QueueCount());
    Terminate();
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
}

TEST_F(PAVOServerStartupTest, OptionalStepsThatFailDoNotStopStartUp)
{
    struct Row
    {
        const char* szCall;
        std::vector<int> oCodes;
        bool bMapped;
        bool bOnBus;
    };
    const Row rows[] = {
        {"LBoard_GetConnectorCount", {1}, true, true},
        {"LH264_CreateFirmwareTraceOptions", {1}, true, true},
        {"LH264_DestroyFirmwareTraceOptions", {1}, true, true},
        {"LBuffer_BeginAccess", {7}, false, true},
        {"LBuffer_BeginBusAccess", {1}, true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCall);
        AurivoxStandIn_FailCall(row.szCall, true);
        {
            PAVOServer server;
            PAVOServerTestPeer peer(server);
            EXPECT_EQ(0u, server.Initialize());
            EXPECT_EQ(row.oCodes, peer.TakeErrorCodes());
            EXPECT_EQ(row.bMapped, peer.SharedAddress() != nullptr);
            if (row.bOnBus)
            {
                EXPECT_NE(nullptr, AurivoxStandIn_ResolveBus(peer.BusAddress()));
            }
            else
            {
                EXPECT_EQ(0u, peer.BusAddress());
            }
            EXPECT_EQ(0u, server.TerminateAllThreads());
            EXPECT_TRUE(peer.TakeErrorCodes().empty());
        }
        AurivoxStandIn_FailCall(row.szCall, false);
    }
}

// Every creation in the constructor failing (a lock, an event, the error
// log's lock): start-up refuses before it touches the board or starts a thread.
TEST_F(PAVOServerStartupTest, ObjectsThatCouldNotBeMadeStopStartUpBeforeAnyThread)
{
    alignas(PAVOServer) static unsigned char storage[sizeof(PAVOServer)];
    OsMemIntfTest_FailNextAllocations(1u << 30);
    PAVOServer* server = new (storage) PAVOServer();
    OsMemIntfTest_FailNextAllocations(0);
    AurivoxStandIn_ClearBoardCalls();
    EXPECT_EQ(1u, server->Initialize());
    EXPECT_TRUE(AurivoxStandIn_BoardCalls().empty());
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
    EXPECT_EQ(0u, server->TerminateAllThreads());
    server->~PAVOServer();
}

TEST_F(PAVOServerStartupTest, ShutdownJoinsEveryThreadAndDestroysTheChannel)
{
    ASSERT_EQ(0u, Server().Initialize());
    EXPECT_EQ(3, OsServicesTestClock_GetRunningThreads());
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    EXPECT_EQ(1u, AurivoxStandIn_ChannelCount(device));
    Terminate();
    EXPECT_EQ(1u, Peer().Stop());
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
    EXPECT_EQ(0u, AurivoxStandIn_ChannelCount(device));
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

// With the product-information file present, start-up makes the
// product-information channel before the main one: the remote client's
// link still belongs to the main channel, so its commands are answered. A
// control of the client still under way does not hold the shutdown.
TEST_F(PAVOServerStartupTest, WithProductInformationTheClientIsServedAndShutdownEndsItsControl)
{
    SimPavoTempRoot root;
    root.Write("/etc/device/info1.gg", "MODEL=QRT\n");
    const std::string path = "/tmp/pavo-startup-link-" + std::to_string(::getpid()) + ".sock";
    AurivoxStandIn_RemoteClient* client = AurivoxStandIn_RemoteListen(path.c_str());
    ASSERT_NE(nullptr, client);
    ::setenv(AURIVOX_STANDIN_SOCKET_VARIABLE, path.c_str(), 1);
    const uint32_t started = Server().Initialize();
    ::unsetenv(AURIVOX_STANDIN_SOCKET_VARIABLE);
    ASSERT_EQ(0u, started);
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    EXPECT_EQ(2u, AurivoxStandIn_ChannelCount(device)); // product information, main
    // The generous limits only bound a failure: each answer comes at once.
    ASSERT_TRUE(AurivoxStandIn_RemoteAccept(client, 120000));
    PAVO_Attrib_GetOldestError_In request = {{PAVO_GetOldestError, 1}};
    ASSERT_TRUE(AurivoxStandIn_RemoteSubmit(client, 5, 7, &request, sizeof(request)));
    // The main thread's part: the submission comes through the main channel.
    ASSERT_TRUE(Peer().ServeOneWithin(60000)) << "no submission reached the server";
    uint8_t clientId = 0;
    AurivoxStandIn_Chunk reply;
    ASSERT_TRUE(AurivoxStandIn_RemoteReceive(client, 60000, &clientId, &reply)) << "no answer on the link";
    EXPECT_EQ(5, clientId);
    uint64_t word = 0;
    std::memcpy(&word, reply.aucHead + 16, sizeof(word));
    EXPECT_EQ(7u, static_cast<uint32_t>(word >> 32));

    // A control that waits for work nobody queues is under way in the link's
    // reader when the server shuts down.
    const uint32_t awaits = AurivoxStandIn_QueuedWorkAwaits();
    AurivoxStandIn_Control control{AurivoxStandIn_Control_AwaitQueuedWork, 0, 1000, {}};
    std::memcpy(control.acTag, "PAVOMN", 6);
    ASSERT_TRUE(AurivoxStandIn_RemoteControl(client, control));
    AurivoxStandIn_WaitForQueuedWorkAwaits(awaits + 1);
    LDEVICETHREAD_OBJECT* mainQueue = Peer().MainQueue();
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread shutdown([this, &ended] {
        Terminate();
        ended.set_value();
    });
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the shutdown waits for the client's control";
    if (!returned)
    {
        // Lets the held reader go, so the test ends.
        AurivoxStandIn_PauseQueue(mainQueue, true);
        for (int i = 0; i < 1000; ++i)
            AurivoxStandIn_SubmitWork(mainQueue, [] {});
        AurivoxStandIn_PauseQueue(mainQueue, false);
    }
    shutdown.join();
    EXPECT_EQ(0u, AurivoxStandIn_ChannelCount(device));
    AurivoxStandIn_RemoteClose(client);
}

// SIGTERM and SIGINT only set the stop request; the main thread's loop then
// ends and the shutdown runs as after a failed start-up.
TEST_F(PAVOServerStartupTest, StopRequestEndsTheSubmissionLoop)
{
    ASSERT_EQ(0u, Server().Initialize());
    std::thread main([this] { Server().ProcessSubmission(nullptr); });
    PAVOServer::RequestStop();
    main.join();
    Peer().ClearStopRequest();
    Terminate();
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
}

TEST(PAVOCommandLineTest, DebugSwitches)
{
    struct Row
    {
        std::vector<std::string> oArgs;
        std::string sOutput;
        PAVOServer::DebugFlags oFlags; // profiling, performance, non-steady, steady
    };
    const Row rows[] = {
        {{"-d", "3"}, "enabling performance logging\nenabling thread profiling\n", {1, 1, 0, 0}},
        {{"x", "-d", "8"}, "invalid command-line option\nenabling logging of steady-state entrypoint calls\n",
         {0, 0, 0, 1}},
        {{"-d"}, "", {0, 0, 0, 0}},
        {{"-d", "4", "-d", "1"},
         "enabling logging of non-steady-state entrypoint calls\nenabling performance logging\n",
         {0, 1, 1, 0}},
        {{"-d", "abc"}, "", {0, 0, 0, 0}},
        // Only digits make the number: a sign, a space or a tail leaves it unreadable.
        {{"-d", "-1"}, "", {0, 0, 0, 0}},
        {{"-d", "-8"}, "", {0, 0, 0, 0}},
        {{"-d", "+8"}, "", {0, 0, 0, 0}},
        {{"-d", " 8"}, "", {0, 0, 0, 0}},
        {{"-d", "12abc"}, "", {0, 0, 0, 0}},
        {{"-d", ""}, "", {0, 0, 0, 0}},
        {{"-d", "12"},
         "enabling logging of non-steady-state entrypoint calls\nenabling logging of steady-state entrypoint calls\n",
         {0, 0, 1, 1}},
        // A number past 32 bits is no unsigned value of the switches.
        {{"-d", "99999999999999999999"}, "", {0, 0, 0, 0}},
    };
    for (const Row& row : rows)
    {
        std::string trace;
        for (const std::string& arg : row.oArgs)
            trace += "[" + arg + "]";
        SCOPED_TRACE(trace);
        std::vector<std::string> args = row.oArgs;
        std::string program = "pavoServer";
        std::vector<char*> argv{&program[0]};
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        PAVOServer::DebugFlags flags = {};
        testing::internal::CaptureStderr();
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &flags);
        EXPECT_EQ(row.sOutput, testing::internal::GetCapturedStderr());
        EXPECT_EQ(row.oFlags.uiThreadProfiling, flags.uiThreadProfiling);
        EXPECT_EQ(row.oFlags.uiPerformanceLogging, flags.uiPerformanceLogging);
        EXPECT_EQ(row.oFlags.uiNonSteadyStateLogging, flags.uiNonSteadyStateLogging);
        EXPECT_EQ(row.oFlags.uiSteadyStateLogging, flags.uiSteadyStateLogging);
    }
}
