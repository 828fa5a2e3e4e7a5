// The signal watch tool: one watcher thread per video input, audio input,
// video output and audio output of a board and one for the hot-plug lines of
// all its connectors; each prints every event of its queue with the local
// time, the connector's name and the event's name, until a key stops the run.
//
// Threads: the main thread (RunTest: key polling, start and stop of the
// watchers) and the watchers. A watcher record is shared by the main thread
// and its watcher only through its atomic stop flag, written once (0 to 1) by
// the main thread and read by the watcher before every wait; each watcher's
// handle or queue is used by that watcher alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "LDevices.h"

// One watcher thread's record, owned by the main thread until the thread is joined.
struct SWatcherRecord
{
    LDEVICE_OBJECT* m_poBoard = nullptr;
    uint32_t m_uiIndex = 0;              // input or output number within its kind (0: hot plug)
    std::atomic<uint32_t> m_uiStop{0};   // 1: stop
};

// Sizes of a watcher's text buffers.
const uint32_t sc_uiSignalWatchNameSize = 64;
const uint32_t sc_uiSignalWatchTimeSize = 64;
// Connector indices the hot-plug watcher watches at most.
const uint32_t sc_uiSignalWatchMaxHotPlug = 128;

// One watch run on the board of the chip index: 0 after a stopping key or
// the end of standard input, 128 + n after signal n (SIGINT, SIGTERM), -1
// when the set-up failed.
int32_t RunTest(uint32_t chipIndex);

// Watcher routines: 0 when stopped, 1 when failed or without a record.
uint32_t LVideoInWatchEvent(SWatcherRecord* record);
uint32_t LAudioInWatchEvent(SWatcherRecord* record);
uint32_t LVideoOutWatchEvent(SWatcherRecord* record);
uint32_t LAudioOutWatchEvent(SWatcherRecord* record);
uint32_t LHotPlugWatchEvent(SWatcherRecord* record);

// Connector name of a video or audio input (input 1) or output (0), at most
// 63 characters into a buffer of sc_uiSignalWatchNameSize; 0 when found.
int32_t GetVideoName(LDEVICE_OBJECT* board, uint32_t index, uint32_t input, char* name);
int32_t GetAudioName(LDEVICE_OBJECT* board, uint32_t index, uint32_t input, char* name);

// Event names of the four kinds: 0, or -1 and "Unknown" for a code the kind lacks.
int32_t GetVideoInEventName(uint32_t code, char* text);
int32_t GetVideoOutEventName(uint32_t code, char* text);
int32_t GetAudioInEventName(uint32_t code, char* text);
int32_t GetAudioOutEventName(uint32_t code, char* text);

// The local time in the asctime form, cut to its 24 characters (buffer of at least 26).
void GetTimeString(char* text);

// One key from standard input without waiting, or EOF when none is waiting.
int getch();

// What one look at standard input found.
enum ESignalWatchKey
{
    eSignalWatchKey,   // a key, in *key
    eSignalWatchNoKey, // nothing waiting
    eSignalWatchEnd    // the end of input (a read of 0 bytes, or a read that failed)
};
// The read of getch, telling the end of input from no key waiting; the key
// loop of RunTest stops on either a stopping key or the end. On a terminal
// the read is made with canonical input and echo off, MIN 1 and TIME 0 (so
// that with no key waiting it fails with EAGAIN rather than answering 0
// bytes, as at the end), then the terminal's own settings and the file
// flags are restored.
ESignalWatchKey SignalWatch_ReadKey(int* key);

// SIGINT and SIGTERM end a watch run the orderly way: the key loop stops,
// the watchers are stopped and joined, the layer unloaded, and RunTest
// answers 128 plus the signal's number. During the run both are blocked on
// its threads (the key loop takes a pending one at each poll, so no wait of
// the layer is cut short); a thread started before the run that does not
// block them runs a handler that only records the signal in an atomic. A
// signal ignored when the run begins (a background job, trap '') stays
// ignored. After the run the process's own handlers are back, then its mask.
