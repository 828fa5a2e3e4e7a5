// Capture of what a call prints with every message channel on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "OsServices.h"

// Runs f with every message channel on and returns what was printed; the
// message levels are restored after.
template <class F> std::string Captured(F f)
{
    int error = 0, user = 0, debug = 0;
    OsServices::GetMsgLevel(&error, &user, &debug);
    OsServices::SetMsgLevel(1, 1, 1);
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    OsServices::SetMsgLevel(error, user, debug);
    return out;
}
