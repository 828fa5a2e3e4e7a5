// Live handles of the stand-ins and the misuse reports. Every handle given
// out is added with its kind; a call checks it first. One mutex guards the
// handle set and the reports.
#pragma once

#include <cstdint>
#include <string>

namespace StandIn
{
void AddHandle(const void* handle, const char* kind);
// True when the handle is alive and of that kind; otherwise a misuse is
// reported with the call's name.
bool CheckHandle(const void* handle, const char* kind, const char* call);
// As CheckHandle, and the handle is no longer alive after it.
bool RemoveHandle(const void* handle, const char* kind, const char* call);
void ReportMisuse(const std::string& text);
// True while a test asks that call to fail (AurivoxStandIn_FailCall).
bool ShouldFail(const char* call);
// Adds a board-side call to the log AurivoxStandIn_BoardCalls reads.
void RecordBoardCall(const std::string& call);
// Adds a creation or destruction of a work queue or an engine to the log
// AurivoxStandIn_EngineLifeCalls reads.
void RecordLifeCall(const std::string& call);
} // namespace StandIn
