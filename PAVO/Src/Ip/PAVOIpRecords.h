// The records of an IP byte stream that a stream slot owns. A stream with
// index i (0-127) owns input slot 128 + i, the i-th receive, decoder-output
// and delay-buffer thread records and the i-th byte-stream queue state.
//
// Locks of the slot, taken in this order: the input lock (the frame source,
// here a DelayBufferInfo, and the target maps), the stream lock (the slot
// lock: IpByteStreamInfo and DecoderInInfo), the decoder-output lock
// (DecoderOutInfo); the completion-list and device-thread-set locks inside
// the stream lock; a directory lock only around one lookup, insertion or
// removal. The queue state's spin lock guards its three skip fields.
#pragma once

#include "PAVOServer.h"
#include "PAVOThreadProfile.h"

// The stream's connection: the receiver and the client's settings (the
// stream lock guards it; the receive thread works on a copy per pass).
struct PAVOServer::IpByteStreamInfo
{
    tagLNetStreamer_Private* poReceiver;
    uint64_t ui64InputId;
    uint32_t uiReceiveRate; // kbit/s, 1 kbit = 125 bytes
    char acAddress[PAVO_ADDRESS_SIZE];
    uint32_t uiConnectionTimeout;
    uint32_t uiMulticastFirst;
    uint32_t uiRecoveryEnable;
    uint32_t uiAttemptCount; // 0xFFFFFFFF: unlimited
    uint32_t uiAttemptDelay;
    uint32_t uiStartDelay; // 0xFFFFFFFF: never lost
};

// The decoder's input side (stream lock).
struct PAVOServer::DecoderInInfo
{
    uint64_t ui64ByteStreamId;
    LDEVICETHREAD_OBJECT* poInputQueue; // "PAVOIN"
    LH264D_OBJECT* poDecoder;
};

// The decoder's output side (decoder-output lock). Output state: 0 nothing
// decoded since the (re)start, 1 the decoder took data, 2 connection lost.
struct PAVOServer::DecoderOutInfo
{
    LDEVICETHREAD_OBJECT* poOutputQueue; // "PAVOOUT"
    LH264D_OBJECT* poDecoder;
    uint32_t uiOutputState;
};

// The receive thread's own state.
struct PAVOServer::IpStreamCaptureState
{
    uint32_t uiIndex;
    uint32_t uiState; // 0-8, see IpByteStreamCapture
    uint64_t ui64Id;
    IpByteStreamInfo oCopy;
    tagLNetStreamer_Private* poReceiver;
    tagLNetStreamer_Media aoMedia[8];
    uint32_t uiCurrent;
    uint32_t uiNext;
    uint64_t ui64ConnectMs;
    uint64_t ui64LastDataUs;
    uint32_t uiLastGoodMode; // 1 multicast
    uint32_t uiEventKind;
    uint64_t ui64RateBytes;
    uint64_t ui64RateStartUs;
    uint32_t uiSkipCountdown;
    int32_t iLastStatus;
    uint32_t uiPort;
    bool bRecoveryIdleLogged;
    PAVOThreadProfile* poProfile; // null while profiling is off
};

// The delay-buffer thread's pacing state.
struct PAVOServer::DelayPacing
{
    uint32_t uiStarted;
    uint64_t ui64BaseTime;
    uint64_t ui64BaseUs;
    uint64_t ui64LastTime;
    uint64_t ui64NextTime;
    uint64_t ui64TimeStep;
    uint64_t ui64NextDue;
    uint64_t ui64PreviousDue;
    uint64_t ui64ShownCount;
    double dAdjust;
    // The last two pictures shown: the frame path may still read them, so
    // they go back to the decoder only when they stop being the previous one.
    tagLH264D_PictureInfo oCurrent;
    tagLH264D_PictureInfo oPrevious;
    uint64_t ui64FrameCounter;
    bool bRateWarningLogged;
    PAVOThreadProfile* poProfile; // null while profiling is off
};
