// The texts of the signal watch tool: event names, connector names, the time
// of day, and the key poll of standard input.
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "LApiTypes.h"
#include "LBoard.h"
#include "LSignalWatch.h"
#include "LSignalWatchBoard.h"
#include "VlnAssert.h"

namespace
{
// One row pairs a whole code with its text. Rows are compared for equality, not bit by bit, so a
// combined code such as 3 does not yield the names of 1 and 2.
struct SEventName
{
    uint32_t m_uiCode;
    const char* m_szName;
};

// The codes have gaps: 32 and 64 have no row here, so they come out as "Unknown".
const SEventName sc_aoVideoIn[] = {
    {0, "LVideoIn_Event_INVALID"},         {1, "LVideoIn_Event_STARTED"},
    {2, "LVideoIn_Event_STOPPED"},         {4, "LVideoIn_Event_SOURCE_CHANGED"},
    {8, "LVideoIn_Event_OUT_OF_BUFFER"},   {16, "LVideoIn_Event_ALL_BUFFER_RELEASED"},
    {128, "LVideoIn_Event_SOURCE_DETECTED"},
};
const SEventName sc_aoVideoOut[] = {
    {0, "LVideoOut_Event_INVALID"},
    {1, "LVideoOut_Event_SIGNAL_TYPE_CHANGED"},
    {2, "LVideoOut_Event_VIDEO_PARAMETERS_CHANGED"},
    {4, "LVideoOut_Event_POWERSTATE_CHANGED"},
    {8, "LVideoOut_Event_BUFFER_ORIGIN_CHANGED"},
    {16, "LVideoOut_Event_ACTIVE_REGION_CHANGED"},
    {32, "LVideoOut_Event_GAMMA_RAMP_CHANGED"},
    {64, "LVideoOut_Event_OVERLAY_CHANGED"},
    {128, "LVideoOut_Event_OVERLAY_REGION_CHANGED"},
    {256, "LVideoOut_Event_OVERLAY_GAMMA_RAMP_CHANGED"},
    {512, "LVideoOut_Event_CURSOR_VISIBILITY"},
};
const SEventName sc_aoAudioIn[] = {
    {0, "LAudioIn_Event_INVALID"},         {1, "LAudioIn_Event_START_PENDING"},
    {2, "LAudioIn_Event_STARTED"},         {4, "LAudioIn_Event_STOPPED"},
    {8, "LAudioIn_Event_STATE_CHANGED"},   {16, "LAudioIn_Event_SOURCE_CHANGED"},
    {32, "LAudioIn_Event_OUT_OF_BUFFER"},  {64, "LAudioIn_Event_ALL_BUFFER_RELEASED"},
    {128, "LAudioIn_Event_SOURCE_DETECTED"},
};
// The same number differs between tables: 1 is STARTED for video input but START_PENDING here, so
// a code must go to the look-up of its own stream kind.
const SEventName sc_aoAudioOut[] = {
    {0, "LAudioOut_Event_INVALID"},       {1, "LAudioOut_Event_START_PENDING"},
    {2, "LAudioOut_Event_STARTED"},       {4, "LAudioOut_Event_STOPPED"},
    {8, "LAudioOut_Event_STATE_CHANGED"}, {32, "LAudioOut_Event_OUT_OF_BUFFER"},
};

// N is deduced from the table passed, so rows can be added without keeping a count. The buffer
// behind text must hold sc_uiSignalWatchNameSize bytes.
template <size_t N>
int32_t LookUp(const SEventName (&table)[N], uint32_t code, char* text)
{
    for (const SEventName& row : table)
    {
        if (row.m_uiCode == code)
        {
            snprintf(text, sc_uiSignalWatchNameSize, "%s", row.m_szName);
            return 0;
        }
    }
    // A miss still fills text, so a caller may print it whatever the result is.
    snprintf(text, sc_uiSignalWatchNameSize, "%s", "Unknown");
    return -1;
}

// The connector whose link flag and index of that kind match; the two
// look-ups differ only in the flags, index fields and messages they pass.
int32_t GetConnectorName(LDEVICE_OBJECT* board, uint32_t index, uint8_t flag, uint32_t tagLBoard_ConnectorInfo::*field,
                         const char* noNameFormat, char* name)
{
    uint32_t count = 0;
    LStatus status = SignalWatch_GetConnectorCount(board, &count);
    if (!VLN_ASSERT(status == LStatus_OK))
        return -1;
    if (count == 0)
    {
        printf("Error : No connector found!\n");
        VLN_ASSERT(false);
        return -1;
    }
    for (uint32_t connector = 0; connector < count; ++connector)
    {
        // Cleared and given its size anew for each connector, so no value of the previous one can
        // take part in the match below.
        tagLBoard_ConnectorInfo info = {};
        info.uiSize = sizeof(info);
        status = SignalWatch_GetConnectorInfo(board, connector, &info);
        if (status != LStatus_OK)
        {
            printf("Error : LBoard_GetConnectorInfo failed!\n");
            return status;
        }
        // The flag has to be tested along with the index: a connector without this kind of link
        // may hold 0 in the field, which would otherwise match a search for index 0.
        if ((info.ucLinkFlags & flag) != 0 && info.*field == index)
        {
            // The precision limits the read to the array itself, so a name that fills szName
            // without a terminator is not read past its end.
            snprintf(name, sc_uiSignalWatchNameSize, "%.*s", static_cast<int>(sizeof(info.szName)),
                     info.szName);
            return 0;
        }
    }
    printf(noNameFormat, index);
    return status;
}
} // namespace

int32_t GetVideoInEventName(uint32_t code, char* text) { return LookUp(sc_aoVideoIn, code, text); }
int32_t GetVideoOutEventName(uint32_t code, char* text) { return LookUp(sc_aoVideoOut, code, text); }
int32_t GetAudioInEventName(uint32_t code, char* text) { return LookUp(sc_aoAudioIn, code, text); }
int32_t GetAudioOutEventName(uint32_t code, char* text) { return LookUp(sc_aoAudioOut, code, text); }

// Any nonzero input selects the input side. The pointer to member tells the shared search which
// index field to compare, and must belong to the same link kind as the flag passed with it.
int32_t GetVideoName(LDEVICE_OBJECT* board, uint32_t index, uint32_t input, char* name)
{
    if (input != 0)
        return GetConnectorName(board, index, 0x1, &tagLBoard_ConnectorInfo::uiVideoInIndex,
                                "Error : Video input [%02d] does not have name\n", name);
    return GetConnectorName(board, index, 0x2, &tagLBoard_ConnectorInfo::uiVideoOutIndex,
                            "Error : Video output [%02d] does not have name\n", name);
}

int32_t GetAudioName(LDEVICE_OBJECT* board, uint32_t index, uint32_t input, char* name)
{
    if (input != 0)
        return GetConnectorName(board, index, 0x4, &tagLBoard_ConnectorInfo::uiAudioInIndex,
                                "Error : Audio input [%02d] does not have name\n", name);
    return GetConnectorName(board, index, 0x8, &tagLBoard_ConnectorInfo::uiAudioOutIndex,
                            "Error : Audio output [%02d] does not have name\n", name);
}

// The caller's buffer needs at least 25 bytes: 24 characters and the terminator.
void GetTimeString(char* text)
{
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    // 26 bytes is the least asctime_r may be given: 24 characters, the line end and the
    // terminator.
    char line[26] = {};
    asctime_r(&local, line);
    // "Www Mmm dd hh:mm:ss yyyy\n": the 24 characters without the line end.
    memcpy(text, line, 24);
    text[24] = '\0';
}

// Polls for one byte by switching standard input to unbuffered, non-blocking reading for a single
// read, then undoing both changes before the result is judged. *key is set on every path, to the
// byte or to EOF.
ESignalWatchKey SignalWatch_ReadKey(int* key)
{
    const int fd = STDIN_FILENO;
    termios saved = {};
    // Fails when standard input is a pipe or a file; the terminal steps are then skipped, while
    // the non-blocking read is still done.
    const bool terminal = tcgetattr(fd, &saved) == 0;
    if (terminal)
    {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        // One byte per read and no timer, whatever the terminal had: with MIN
        // 0 a read with nothing waiting answers 0 bytes, as at the end of
        // input; this way it fails with EAGAIN.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &raw);
    }
    // O_NONBLOCK belongs to the open file description, which other processes such as the calling
    // shell may share, so the old flags must go back right after the read.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags != -1)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Unsigned, so that byte 0xFF reaches the caller as 255 and cannot be mistaken for EOF, which
    // is negative.
    unsigned char byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    // Kept at once, because the fcntl and tcsetattr calls that restore the settings may overwrite
    // errno.
    const int error = errno;
    if (flags != -1)
        fcntl(fd, F_SETFL, flags);
    if (terminal)
        tcsetattr(fd, TCSANOW, &saved);
    if (got == 1)
    {
        *key = byte;
        return eSignalWatchKey;
    }
    *key = EOF;
    // Nothing waiting (or a signal came first); any other failure will not
    // give a key later either, and counts as the end.
    if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return eSignalWatchNoKey;
    // A read of 0 bytes, the end of a pipe or file, also arrives here.
    return eSignalWatchEnd;
}

int getch()
{
    // The state is dropped, so "no key yet" and "end of input" both come back as EOF; a caller
    // that must tell them apart needs SignalWatch_ReadKey.
    int key = EOF;
    SignalWatch_ReadKey(&key);
    return key;
}
