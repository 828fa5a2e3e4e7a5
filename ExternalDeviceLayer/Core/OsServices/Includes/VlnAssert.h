// The assertion report used at every argument, state and index check.
//
//   if (!VLN_ASSERT(index < count)) return LStatus_INVALID_PARAM;
//
// A failed check writes "<file>(<line>) Assertion failed\n" on the error
// channel (file name without directories), calls VlnTools_Assert with the full
// path, and evaluates to false so the site takes its own failure path. It never
// stops the process. VLN_ASSERT(false) reports unconditionally.
#pragma once

#include "OsServices.h"
#include "VlnTools.h"

#ifdef VLN_PAVO_SERVER
// The server's build: VlnTools_Assert itself prints the path and the line.
inline void VlnAssertReport(const char* file, int line)
{
    VlnTools_Assert(0, file, line);
}
#else
inline void VlnAssertReport(const char* file, int line)
{
    OsServices::WriteErrorMsg("%s(%d) Assertion failed\n", OsServices::GetFileNameOnlySubSring(file), line);
    VlnTools_Assert(0, file, line);
}
#endif

// The server's sources name their part of the server (PAVO_SOURCE_PATH,
// set per file by its build) rather than their build path.
#if defined(VLN_PAVO_SERVER) && defined(PAVO_SOURCE_PATH)
#define VLN_ASSERT_PATH PAVO_SOURCE_PATH
#else
#define VLN_ASSERT_PATH __FILE__
#endif

#define VLN_ASSERT(condition) ((condition) ? true : (VlnAssertReport(VLN_ASSERT_PATH, __LINE__), false))
