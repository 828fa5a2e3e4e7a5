// Process-wide message channels and the file-name helper of the assertion report.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "OsServices.h"
#include "OsServicesClient.h"
#include "VlnTools.h"

// The three switches take any nonzero value as on. Errors and user messages start enabled, debug
// messages disabled, until SetMsgLevel changes them.
int OsServices::ms_bEnableErrorMsg = 1;
int OsServices::ms_bEnableUserMsg = 1;
int OsServices::ms_bEnableInfo = 0;
int OsServices::ms_bIsMessagePrefixEnabled = 1;
// Holds at most 63 characters and the terminating NUL. WriteChannel relies on this bound for its
// own prefix buffer.
char OsServices::ms_szMsgPrefix[64] = "kv5";

// The prefix and the message go out in one write, so that the messages of
// two threads never share a line.
static void WriteChannel(int enabled, const char* prefixFormat, const char* format, va_list arguments)
{
    // Tested before any formatting, so a disabled channel costs no allocation.
    if (!enabled)
        return;
    // Formatting uses up a va_list, and the arguments are needed twice: the copy serves to
    // measure, the original to write.
    va_list copy;
    va_copy(copy, arguments);
    // With no buffer and size 0, vsnprintf writes nothing and returns the length the text needs,
    // without the NUL. A negative result is a formatting error, and the message is dropped.
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    std::vector<char> text(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), format, arguments);
    if (OsServices::ms_bIsMessagePrefixEnabled)
    {
        // Large enough: 63 characters of prefix, 10 of a tag such as ": (Error) " and the NUL make
        // 74.
        char prefix[96];
        snprintf(prefix, sizeof(prefix), prefixFormat, OsServices::ms_szMsgPrefix);
        // The finished text goes in as an argument, not as the format, so a percent sign in it is
        // not interpreted again.
        OsServices::WriteMsgInternal("%s%s", prefix, text.data());
        return;
    }
    OsServices::WriteMsgInternal("%s", text.data());
}

void OsServices::WriteErrorMsg(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteChannel(ms_bEnableErrorMsg, "%s: (Error) ", format, arguments);
    va_end(arguments);
}

void OsServices::WriteUserMsg(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteChannel(ms_bEnableUserMsg, "%s: (Info) ", format, arguments);
    va_end(arguments);
}

#ifdef VLN_PAVO_SERVER
// The server's build has no message switches: WriteMsg is its time-stamped
// standard-output channel, and SysLog its system-log channel.
void OsServices::WriteMsg(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Goes straight to the flat layer, so neither ms_bEnableInfo nor the prefix applies here.
    OsServices_WriteMsg(format, arguments);
    va_end(arguments);
}

void OsServices::SysLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    OsServices_SysLog(format, arguments);
    va_end(arguments);
}

void OsServices::WriteMsgAndSysLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    OsServices_WriteMsg(format, arguments);
    va_end(arguments);
    // The first write has used up the list, so it has to be started again for the second.
    va_start(arguments, format);
    OsServices_SysLog(format, arguments);
    va_end(arguments);
}
#else
void OsServices::WriteMsg(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteChannel(ms_bEnableInfo, "%s: (Debug) ", format, arguments);
    va_end(arguments);
}
#endif

void OsServices::WriteMsgInternal(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Applies no switch and no prefix. WriteChannel ends here, so this must not call back into a
    // channel that uses it.
    OsServices_WriteMsg(format, arguments);
    va_end(arguments);
}

void OsServices::SetMsgLevel(int error, int user, int debug)
{
    ms_bEnableErrorMsg = error;
    ms_bEnableUserMsg = user;
    ms_bEnableInfo = debug;
}

void OsServices::GetMsgLevel(int* error, int* user, int* debug)
{
    // A caller may pass null for a level it does not need.
    if (error != nullptr)
        *error = ms_bEnableErrorMsg;
    if (user != nullptr)
        *user = ms_bEnableUserMsg;
    if (debug != nullptr)
        *debug = ms_bEnableInfo;
}

int OsServices::SetMsgPrefix(const char* text)
{
    // A longer text is cut to 63 characters. The result is the full length of the text, not a
    // success flag: 64 or more means it was cut.
    return VlnTools_strcpy_s(ms_szMsgPrefix, sizeof(ms_szMsgPrefix), text);
}

void OsServices::SetMsgPrefixEnable(int on)
{
    ms_bIsMessagePrefixEnabled = on;
}

const char* OsServices::GetFileNameOnlySubSring(const char* path)
{
    // The result points into path and lives only as long as path does. Without a separator it is
    // the whole path; "a/b\c.cpp" gives "c.cpp", and a path ending in a separator gives an empty
    // string.
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
    {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}
