// The remote client of a streaming-server process over the stand-in
// channel's Unix-domain socket: it writes the stand-in board description and
// the client-memory file both processes map, listens, starts the server
// program as its own process (so the server's channel connects at start-up
// without a retry), and then submits records, reassembles what the server
// sends, drives the stand-in controls and ends the server with SIGTERM. The
// end-to-end harness (PavoServerEndToEndTest, over pavoServerSim) and the run
// command's client session (pavoClientSession, over pavoServer) share it.
//
//   PavoRemoteSession session;
//   session.Start(program, "/tmp/pavo-run", board, memoryBytes, bus, 120000);
//   session.Submit(7, record);
//   PavoRemoteSession::Message reply;
//   session.Receive(reply);
//   session.Control(AurivoxStandIn_Control_ProduceFrames, 0, 1);
//   std::string output;
//   int status = session.Stop(output);    // the server's exit status
//
// Not thread-safe: one thread drives a session. Time limits only guard
// against a hung server.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "AurivoxStandIn.h"

class PavoRemoteSession
{
public:
    // One whole message on the link (its chunks follow each other).
    struct Message
    {
        uint8_t ucClient = 0;
        uint32_t uiTag = 0;
        std::vector<uint8_t> oPayload;
    };

    PavoRemoteSession() = default;
    // Ends a server still running (SIGKILL) and removes the files.
    ~PavoRemoteSession();

    // Files under `base` (".sock", ".board", ".out", ".mem"): the board
    // description is `board` followed by the clientmemory statement of
    // `memoryBytes` bytes at bus address `bus`. Then the server program runs
    // with the stand-in variables set, its standard output and error in the
    // ".out" file. False (GetError says why) when any step fails.
    bool Start(const std::string& program, const std::string& base, const std::string& board, size_t memoryBytes,
               uint64_t bus, uint32_t guardMs);

    bool Submit(uint32_t tag, const std::vector<uint8_t>& record);
    // The next whole message: one kept by ControlAmidMessages first, else
    // the next on the link (to a client, or a control answer).
    bool ReceiveAny(Message& message);
    // A stand-in control; its result, which must be the next message the
    // link carries (0xFFFFFFFF when it is not).
    uint32_t Control(uint32_t op, uint32_t input, uint32_t value, const char* tag = "");
    // The same for a control whose effect the server may answer first (the
    // notification of a frame it made): messages to a client that come
    // before the answer are kept, in order, for ReceiveAny.
    uint32_t ControlAmidMessages(uint32_t op, uint32_t input, uint32_t value, const char* tag = "");
    // Messages taken by ReceiveAny but not the ones the caller looked for go
    // back, in order, ahead of every message still kept.
    void GiveBack(std::vector<Message> messages);
    // A record with its reply wanted under the next tag; the reply, which
    // must come next (false when none came).
    template <typename Record> bool Command(Record record, uint32_t type, Message& reply)
    {
        record.oBase.eType = type;
        record.oBase.uiReplyWanted = 1;
        std::vector<uint8_t> bytes(sizeof(record));
        std::memcpy(bytes.data(), &record, sizeof(record));
        return Submit(NextTag(), bytes) && ReceiveAny(reply);
    }
    // The tag of the next submission, and that of the latest.
    uint32_t NextTag() { return ++m_uiTag; }
    uint32_t GetTag() const { return m_uiTag; }

    // SIGTERM, then the exit status (1000 + the signal when a signal ended
    // it, -1 when it could not be waited for) and what the server printed.
    int Stop(std::string& output);

    uint8_t* GetMemory() const { return m_pMemory; }
    size_t GetMemoryBytes() const { return m_uiMemoryBytes; }
    pid_t GetPid() const { return m_iPid; }
    const std::string& GetBoardPath() const { return m_sBoard; }
    const std::string& GetError() const { return m_sError; }

    // The u32 and u64 at a byte offset of a payload (0 past its end).
    static uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset);
    static uint64_t U64(const std::vector<uint8_t>& bytes, size_t offset);
    // A record of that type, reply flag and size (the rest zero).
    static std::vector<uint8_t> Record(uint32_t type, uint32_t reply, size_t size);

    PavoRemoteSession(const PavoRemoteSession&) = delete;
    PavoRemoteSession& operator=(const PavoRemoteSession&) = delete;

private:
    bool Fail(const std::string& why);
    bool ReceiveFromLink(Message& message);
    uint32_t RunControl(uint32_t op, uint32_t input, uint32_t value, const char* tag, bool keepMessages);

    std::string m_sSocket;
    std::string m_sBoard;
    std::string m_sOutput;
    std::string m_sMemory;
    std::string m_sError;
    uint8_t* m_pMemory = nullptr;
    size_t m_uiMemoryBytes = 0;
    uint32_t m_uiGuardMs = 0;
    uint32_t m_uiTag = 1000;
    AurivoxStandIn_RemoteClient* m_poClient = nullptr;
    pid_t m_iPid = -1;
    std::deque<Message> m_aoKept;
};
