// Typed views over one IOC frame in caller memory: IocBuffer (the common
// view), IocInBuffer (a request, with the caller's session) and IocOutBuffer
// (a reply). A frame is a 28-byte little-endian header followed by packed
// items, each a u32 length L and L bytes:
//
//   offset 0 magic 0x01B2C3D4, 4 frame size, 8 direction (0 request, 1 reply),
//   12 command id, 16 status, 20 write offset, 24 read offset (both counted
//   from the first byte after the header)
//
//   uint8_t frame[64];
//   IocInBuffer request(IocBuffer::eInitNew, frame, sizeof(frame), nullptr);
//   request.SetCommandId(0x500);
//   request << uint64_t(device) << uint32_t(3);   // items
//   ...
//   IocInBuffer received(IocBuffer::eInitAttach, frame, delivered, session);
//   uint64_t value = 0;
//   received >> value;                             // next item, in place
//
// The views never allocate, copy or free the frame. Every read and write is
// bounded by the room: the smaller of the frame-size field and the size the
// view was given, less the header (none below 28 bytes); offsets from the
// frame are summed in 64 bits. Item problems are reported with the assertion
// report and the operation carries on with the value it has.
//
// Not thread-safe: a view is used by the thread that received the frame.
#pragma once

#include <cstdint>

#include "LStatus.h"

class IocLSession;

class IocBuffer
{
public:
    enum EInitType : uint32_t
    {
        eInitNew = 0,    // makes a new frame in the given memory
        eInitAttach = 1, // views a frame that is already filled in
    };

    static constexpr uint32_t sc_uiMagic = 0x01B2C3D4;
    static constexpr uint32_t sc_uiHeaderSize = 28;

    IocBuffer(EInitType initType, void* frame, uint32_t size);

    virtual void InitData();

    bool IsValid() const;
    uint32_t IsOut() const;
    void* GetData() const { return m_pucFrame; }
    uint32_t GetSize() const;
    bool IsDataAvailable() const;
    void OverwriteSize(uint32_t size);

    // The next item in place: false (nothing written, nothing reported) when
    // none is left or it would run past the room.
    bool ReadNextDataPtr(uint8_t** data, uint32_t* length) const;
    // Appends an item of length bytes for the caller to fill; false (data
    // untouched, nothing reported) when it does not fit.
    bool WriteNextDataPtr(uint8_t** data, uint32_t length);

    // Typed read of an item of exactly size bytes into value; false (value
    // untouched) after a report.
    bool ReadValue(void* value, uint32_t size) const;
    // Typed append of size bytes; false (nothing written) after a report.
    bool WriteValue(const void* value, uint32_t size);
    // A size-prefixed record: the next item copied to the start of the
    // record, at most recordSize bytes (the rest as the caller left it).
    bool ReadRecord(void* record, uint32_t recordSize) const;
    // A size-prefixed record: its first u32 bytes, at most recordSize.
    bool WriteRecord(const void* record, uint32_t recordSize);
    // A 64-byte name area, whole.
    bool WriteName64(const char* name);

    template <typename T> const IocBuffer& operator>>(T& value) const
    {
        ReadValue(&value, sizeof(T));
        return *this;
    }
    template <typename T> IocBuffer& operator<<(const T& value)
    {
        WriteValue(&value, sizeof(T));
        return *this;
    }

    // End-of-request check: reports inputs left over (or not taken).
    void CheckAllDataRead() const;

protected:
    uint32_t GetField(uint32_t offset) const;
    void SetField(uint32_t offset, uint32_t value);
    void InitHeader();
    uint64_t GetRoom() const;

    static constexpr uint32_t sc_uiOffMagic = 0;
    static constexpr uint32_t sc_uiOffSize = 4;
    static constexpr uint32_t sc_uiOffDirection = 8;
    static constexpr uint32_t sc_uiOffCommandId = 12;
    static constexpr uint32_t sc_uiOffStatus = 16;
    static constexpr uint32_t sc_uiOffWrite = 20;
    static constexpr uint32_t sc_uiOffRead = 24;

    uint8_t* m_pucFrame;
    uint8_t* m_pucData;
    uint32_t m_uiBufferSize;
    EInitType m_eInitType;
    uint32_t m_uiReady;
};

class IocInBuffer : public IocBuffer
{
public:
    IocInBuffer(EInitType initType, void* frame, uint32_t size, IocLSession* session);

    void InitData() override;

    void SetCommandId(uint32_t id);
    uint32_t GetCommandId() const;
    IocLSession* GetSession() const { return m_poSession; }

private:
    IocLSession* m_poSession; // not owned
};

class IocOutBuffer : public IocBuffer
{
public:
    IocOutBuffer(EInitType initType, void* frame, uint32_t size);

    void InitData() override;

    IocOutBuffer& operator<(LStatus status);
    const IocOutBuffer& operator>(LStatus& status) const;
};
