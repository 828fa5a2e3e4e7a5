// Simulated I2C bus with attachable device models, and the direct bus
// adaptor (SimI2c) that drivers above the masters are tested on.
//
// The bus works at byte level: a master (a master adaptor, or a test) calls
//
//   bool ack = bus.Start(0x98);          // START (or repeated START) + address byte
//   ack = bus.Write(0x10);               // one byte, true when acknowledged
//   uint8_t b = bus.Read(false);         // one byte, then the master's ACK (true) or NACK
//   bus.Stop();
//
// An address nobody answers is not acknowledged, nor is anything after it.
// Every segment (from a START to the next START or STOP) goes into the
// transaction log: address byte, bytes written or read, what was
// acknowledged, and how it ended. SetLogging(false) bounds the log to the
// segment under way (a model shared by every input of a fuzz target).
//
// Adding a chip model: derive from SimI2cRegDevice (or SimI2cDevice for a
// device without a register file) and give registers behaviour with
// OnWriteReg / OnReadReg:
//
//   class SimMyChip : public SimI2cRegDevice
//   {
//   public:
//       SimMyChip() : SimI2cRegDevice(1)         // one-byte register numbers
//       {
//           Poke(0x00, 0x42);                    // chip id
//           OnWriteReg(0x05, [this](uint32_t, uint8_t v) { if (v & 0x80) Poke(0x05, 0); });
//       }
//   };
//   SimI2cBus bus;  SimMyChip chip;  bus.Attach(0x98, chip);
//
// SimI2cRegDevice: a write sets the register pointer with its first 1 or 2
// bytes (most significant first) and writes the rest at the pointer, which
// increments after each byte; a read returns bytes from the pointer on.
// Scripted failures: SetAbsent (no acknowledge at all), NackNextAddresses(n),
// NackWriteByte(k) (the k-th byte after the address of the next write
// segment is not acknowledged).
//
// Two devices may share an address (chips that power up at the same one and
// then move): the latest attached answers, the earlier one is shadowed until
// the latest detaches itself with Detach(address, device).
//
// Thread-safe: one recursive lock per bus and per device; hooks run under the
// device's lock. One lock order holds for a bus and everything on it:
//
//   1. the bus's outer lock (SetOuterLock): the lock of the lines that the
//      bus's devices drive, i.e. the line lock of their interrupt outputs
//      (SimInterruptOutput), which a chip's register file already holds
//      when its I2C controller runs a transfer;
//   2. the bus's lock (GetLock): every bus event takes it;
//   3. a device's lock (SimI2cRegDevice::GetLock): its hooks run under it;
//   4. the locks of the models on a device (a bridge, a decoder block);
//   5. an interrupt output's own mutex (a leaf: it guards only the
//      output's connection, and nothing is taken under it).
//
// Every bus event (Start, Write, Read, Stop) takes the outer lock before the
// bus's, so a hook may deliver an interrupt under the line lock. A model that
// moves its devices from outside a transfer takes the bus's lock first; one
// that reaches a device's registers from outside a transfer (a register path
// that bypasses the bus) takes the device's lock before its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "XI2c.h"

class SimI2cDevice
{
public:
    virtual ~SimI2cDevice() {}
    // START addressed to the device (read: address bit 0 set); true = ACK.
    virtual bool OnStart(bool read) = 0;
    // Byte written by the master; true = ACK.
    virtual bool OnWrite(uint8_t byte) = 0;
    // Next byte the master reads.
    virtual uint8_t OnRead() = 0;
    // The master's answer to the byte just read.
    virtual void OnMasterAck(bool) {}
    virtual void OnStop() {}
};

struct SSimI2cSegment
{
    uint8_t m_ucAddress = 0; // address byte as sent (bit 0 = read)
    bool m_bAddressAcked = false;
    bool m_bRepeatedStart = false;    // started without a STOP before it
    std::vector<uint8_t> m_aucBytes;  // written or read after the address
    int m_iNackedWrite = -1;          // index of the written byte not acknowledged
    std::vector<bool> m_abMasterAcks; // the master's answer to each byte read
    bool m_bStopped = false;          // ended by a STOP (else by a repeated START or still open)

    bool IsRead() const { return (m_ucAddress & 1) != 0; }
};

class SimI2cBus
{
public:
    void Attach(uint8_t address, SimI2cDevice& device);
    // Nothing answers at the address any more.
    void Detach(uint8_t address);
    // That device leaves the address; a device it shadowed answers again.
    void Detach(uint8_t address, SimI2cDevice& device);
    std::recursive_mutex& GetLock() const { return m_oLock; }
    // The lock every bus event takes before the bus's own (null: none). Set
    // while no transfer runs, by the model that wires the devices' outputs.
    void SetOuterLock(std::recursive_mutex* lock) { m_poOuterLock = lock; }

    bool Start(uint8_t addressByte);
    bool Write(uint8_t byte);
    uint8_t Read(bool masterAck);
    // The same read in two steps (for masters that see the ACK later).
    uint8_t ReadByte();
    void ReadAck(bool masterAck);
    void Stop();

    std::vector<SSimI2cSegment> GetLog() const;
    void ClearLog();
    // Off: the log keeps only the segment under way (each START drops the
    // ones before it), so a long run's memory stays flat; on by default.
    void SetLogging(bool on);
    // Number of bus events (START, byte, STOP) so far.
    unsigned int GetEventCount() const;

private:
    SSimI2cSegment* Current();
    std::unique_lock<std::recursive_mutex> LockOuter() const;

    std::atomic<std::recursive_mutex*> m_poOuterLock{nullptr};
    mutable std::recursive_mutex m_oLock;
    std::map<uint8_t, SimI2cDevice*> m_oDevices;
    std::map<uint8_t, std::vector<SimI2cDevice*>> m_oShadowed; // earlier devices at an address, oldest first
    SimI2cDevice* m_poActive = nullptr;
    bool m_bInTransfer = false;
    bool m_bAcking = false; // the addressed device acknowledged the segment so far
    std::vector<SSimI2cSegment> m_aoLog;
    bool m_bLogging = true;
    unsigned int m_uiEvents = 0;
};

class SimI2cRegDevice : public SimI2cDevice
{
public:
    // Called with (register, value written).
    typedef std::function<void(uint32_t reg, uint8_t value)> WriteHook;
    // Returns the value the master reads, from the stored one.
    typedef std::function<uint8_t(uint32_t reg, uint8_t stored)> ReadHook;

    explicit SimI2cRegDevice(unsigned int regNumberSize = 1);

    bool OnStart(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;
    void OnStop() override;

    void Poke(uint32_t reg, uint8_t value);
    uint8_t Peek(uint32_t reg) const;
    void OnWriteReg(uint32_t reg, WriteHook hook);
    void OnReadReg(uint32_t reg, ReadHook hook);

    void SetAbsent(bool absent);
    void NackNextAddresses(int count);
    void NackWriteByte(int index);

    unsigned int GetRegNumberSize() const { return m_uiRegNumberSize; }
    // The device's lock: its hooks run under it. A model that reaches the
    // registers from outside a transfer takes it before its own lock.
    std::recursive_mutex& GetLock() const { return m_oDevLock; }

protected:
    mutable std::recursive_mutex m_oDevLock;

private:
    const unsigned int m_uiRegNumberSize;
    std::vector<uint8_t> m_aucRegs;
    std::map<uint32_t, WriteHook> m_oWriteHooks;
    std::map<uint32_t, ReadHook> m_oReadHooks;
    uint32_t m_uiPointer = 0;
    unsigned int m_uiPointerBytes = 0; // register-number bytes received in this write segment
    int m_iByteIndex = 0;              // bytes after the address in this segment
    bool m_bAbsent = false;
    int m_iNackAddresses = 0;
    int m_iNackWriteIndex = -1;
};

// An XI2c straight on a SimI2cBus: sessions as the masters keep them (nested
// opens on one thread share an id; other threads wait up to their time-out,
// counted in their own waits on the OsServices clock), transfers as XI2cStd sends them; -1 for a
// byte not acknowledged. Counts opens and closes for tests.
class SimI2c : public XI2c
{
public:
    SimI2c(SimI2cBus& bus, const CMString& name = "SimI2c", unsigned int maxFrequencyHz = 400000);

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;

    unsigned int GetSessionId() const;
    // Called on the closing thread, without the adaptor's lock, each time a
    // session ends (its last Close): a test can hold that thread there while
    // the bus is free.
    void SetSessionEndHook(std::function<void()> hook);
    int GetOpenCalls() const { return m_iOpenCalls; }
    int GetCloseCalls() const { return m_iCloseCalls; }
    unsigned int GetLastFrequency() const { return m_uiLastFrequency; }

protected:
    LStatus WriteTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                          unsigned int subAddressSize, unsigned int subAddress, unsigned char const* data,
                          unsigned int count) override;
    LStatus ReadTransfer(unsigned int session, const SSegment* segment, unsigned int deviceAddress,
                         unsigned int subAddressSize, unsigned int subAddress, unsigned char* data,
                         unsigned int count) override;

private:
    bool SendAddressAndOffset(unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress);
    // The checks of a transfer; LStatus_OK when it may go on the bus.
    LStatus CheckTransfer(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                          bool read, const void* data, unsigned int count) const;
    // START, segment address, segment (nothing for null); the transfer's
    // START that follows is a repeated START.
    bool SendSegment(const SSegment* segment);

    SimI2cBus& m_roBus;
    mutable std::recursive_mutex m_oLock;
    uint64_t m_ulOwner = 0;
    unsigned int m_uiSession = 0;
    unsigned int m_uiNextSession = 0x5100;
    int m_iOpenCalls = 0;
    int m_iCloseCalls = 0;
    unsigned int m_uiLastFrequency = 0;
    std::function<void()> m_oSessionEndHook;
};
