/*
 * Runs a server program as a child process and exchanges messages with it as its client. Start
 * acquires the shared memory, the files, the listening socket and the child in that order, and the
 * other calls need the link it sets up. Records go out through Submit, and ReceiveFromLink joins
 * the chunks that come back into messages. Messages that a control reads while it waits for its
 * answer go to m_aoKept, which ReceiveAny empties before it reads the link again, so callers see
 * them in order of arrival. Stop collects the child and its output, and the destructor releases
 * what is left.
 */
#include "PavoRemoteSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

extern char** environ;

// Tests each member before releasing it, so it also cleans up after a Start that failed halfway.
PavoRemoteSession::~PavoRemoteSession()
{
    // SIGKILL cannot be caught, so the wait that follows ends, and it also reaps the child.
    if (m_iPid > 0)
    {
        ::kill(m_iPid, SIGKILL);
        ::waitpid(m_iPid, nullptr, 0);
    }
    if (m_poClient != nullptr)
        AurivoxStandIn_RemoteClose(m_poClient);
    if (!m_sBoard.empty())
        std::remove(m_sBoard.c_str());
    if (!m_sOutput.empty())
        std::remove(m_sOutput.c_str());
    if (m_pMemory != nullptr)
        ::munmap(m_pMemory, m_uiMemoryBytes);
    // The names are set before the files are made, so a file may not exist; remove then just
    // fails.
    if (!m_sMemory.empty())
        std::remove(m_sMemory.c_str());
}

bool PavoRemoteSession::Fail(const std::string& why)
{
    m_sError = why;
    return false;
}

bool PavoRemoteSession::Start(const std::string& program, const std::string& base, const std::string& board,
                              size_t memoryBytes, uint64_t bus, uint32_t guardMs)
{
    m_uiGuardMs = guardMs;
    m_sSocket = base + ".sock";
    m_sBoard = base + ".board";
    m_sOutput = base + ".out";
    m_sMemory = base + ".mem";
    m_uiMemoryBytes = memoryBytes;

    const int fd = ::open(m_sMemory.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail("cannot create the client memory file " + m_sMemory);
    // The file was cut to nothing on opening and grows here, so the client memory starts as zeros.
    const bool sized = ::ftruncate(fd, static_cast<off_t>(memoryBytes)) == 0;
    // MAP_SHARED makes the server's writes to the file visible here. The mapping stays valid after
    // the descriptor is closed.
    void* memory = sized ? ::mmap(nullptr, memoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (memory == MAP_FAILED)
        return Fail("cannot map the client memory file " + m_sMemory);
    m_pMemory = static_cast<uint8_t*>(memory);
    {
        // The stream's block ends before the server is spawned, which closes the file and writes
        // out what it still buffers.
        std::ofstream description(m_sBoard);
        description << board << "clientmemory " << bus << " " << memoryBytes << " " << m_sMemory << "\n";
        if (!description)
            return Fail("cannot write the board description " + m_sBoard);
    }
    m_poClient = AurivoxStandIn_RemoteListen(m_sSocket.c_str());
    if (m_poClient == nullptr)
        return Fail("cannot listen on " + m_sSocket);

    // A copy of the environment, so the two added variables reach the child without changing this
    // process.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.push_back(std::string(AURIVOX_STANDIN_SOCKET_VARIABLE) + "=" + m_sSocket);
    env.push_back(std::string(AURIVOX_STANDIN_BOARD_VARIABLE) + "=" + m_sBoard);
    // Filled only once env is complete, as adding to env could move its strings and leave these
    // pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_sOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error duplicates the opened descriptor, so both streams share one file position and
    // do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string path = program;
    // The child's argv[0] is the name after the last slash. Without a slash, find_last_of gives
    // npos, npos + 1 wraps to 0 and the whole string is used.
    std::string name = program.substr(program.find_last_of('/') + 1);
    char* argv[] = {&name[0], nullptr};
    const int spawned = ::posix_spawn(&m_iPid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        // After a failed spawn the process id is unspecified, and the destructor must not signal
        // it.
        m_iPid = -1;
        return Fail("cannot start " + program);
    }
    // On failure the child keeps running and its id is kept, so the caller can still Stop it and
    // read its output.
    if (!AurivoxStandIn_RemoteAccept(m_poClient, guardMs))
        return Fail("the server's channel did not connect");
    return true;
}

bool PavoRemoteSession::Submit(uint32_t tag, const std::vector<uint8_t>& record)
{
    return AurivoxStandIn_RemoteSubmit(m_poClient, 1, tag, record.data(), static_cast<uint32_t>(record.size()));
}

bool PavoRemoteSession::ReceiveAny(Message& message)
{
    if (!m_aoKept.empty())
    {
        message = std::move(m_aoKept.front());
        m_aoKept.pop_front();
        return true;
    }
    return ReceiveFromLink(message);
}

bool PavoRemoteSession::ReceiveFromLink(Message& message)
{
    // Cleared because callers reuse their message and the chunks are appended to the payload.
    message = Message();
    uint32_t total = 0;
    // The total length is known only from a chunk's head, so one chunk is always read first: a
    // total of 160 bytes arriving as 100 and 60 takes two passes, an empty message one.
    do
    {
        AurivoxStandIn_Chunk chunk;
        if (!AurivoxStandIn_RemoteReceive(m_poClient, m_uiGuardMs, &message.ucClient, &chunk))
            return false;
        std::memcpy(&total, chunk.aucHead + 16, sizeof(total));
        std::memcpy(&message.uiTag, chunk.aucHead + 20, sizeof(message.uiTag));
        message.oPayload.insert(message.oPayload.end(), chunk.oPayload.begin(), chunk.oPayload.end());
    } while (message.oPayload.size() < total);
    return true;
}

uint32_t PavoRemoteSession::Control(uint32_t op, uint32_t input, uint32_t value, const char* tag)
{
    return RunControl(op, input, value, tag, false);
}

uint32_t PavoRemoteSession::ControlAmidMessages(uint32_t op, uint32_t input, uint32_t value, const char* tag)
{
    return RunControl(op, input, value, tag, true);
}

void PavoRemoteSession::GiveBack(std::vector<Message> messages)
{
    // Pushed to the front from last to first: giving back A, B while C is kept leaves A, B, C.
    for (auto message = messages.rbegin(); message != messages.rend(); ++message)
        m_aoKept.push_front(std::move(*message));
}

uint32_t PavoRemoteSession::RunControl(uint32_t op, uint32_t input, uint32_t value, const char* tag, bool keepMessages)
{
    AurivoxStandIn_Control control{op, input, value, {}};
    // The copy stops at the field's size, so a tag that fills it has no closing zero.
    std::memcpy(control.acTag, tag, std::min(std::strlen(tag), sizeof(control.acTag)));
    if (!AurivoxStandIn_RemoteControl(m_poClient, control))
        return 0xFFFFFFFFu;
    Message answer;
    // Reads the link directly, since going through ReceiveAny would hand back the messages kept
    // here.
    while (ReceiveFromLink(answer))
    {
        // An answer is 8 bytes, the control's number and then its result.
        if (answer.ucClient == AURIVOX_STANDIN_CONTROL_CLIENT)
            return answer.oPayload.size() == 8 && U32(answer.oPayload, 0) == op ? U32(answer.oPayload, 4) : 0xFFFFFFFFu;
        if (!keepMessages)
            return 0xFFFFFFFFu;
        m_aoKept.push_back(std::move(answer));
    }
    return 0xFFFFFFFFu;
}

int PavoRemoteSession::Stop(std::string& output)
{
    if (m_iPid <= 0)
        return -1;
    ::kill(m_iPid, SIGTERM);
    int status = 0;
    const pid_t ended = ::waitpid(m_iPid, &status, 0);
    // Forgotten even when the wait failed, so that no later signal goes to a process id the system
    // may have reused.
    m_iPid = -1;
    std::stringstream text;
    // Read after the child has ended, so its last output is included.
    text << std::ifstream(m_sOutput).rdbuf();
    output = text.str();
    if (ended < 0)
        return -1;
    // Exit statuses end at 255, so the two ranges cannot meet: a server ended by SIGKILL, signal
    // 9, gives 1009.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

uint32_t PavoRemoteSession::U32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    // In an 8-byte payload offset 4 still fits and offset 5 gives 0. Callers for whom 0 means
    // success have to check the size themselves.
    if (offset + sizeof(value) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

uint64_t PavoRemoteSession::U64(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    if (offset + sizeof(value) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

std::vector<uint8_t> PavoRemoteSession::Record(uint32_t type, uint32_t reply, size_t size)
{
    // The size must be at least 8, as both words below are written without a check.
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), &type, sizeof(type));
    std::memcpy(bytes.data() + 4, &reply, sizeof(reply));
    return bytes;
}
