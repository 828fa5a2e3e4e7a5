// Shared pieces of the construction tests over a simulated Kv5 board: the
// record the library load makes for the board, the two build stages run with
// their output captured, and a count of a text's occurrences in that output.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "OsServices.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "VlnVxd.h"
#include "XContext.h"
#include "XContextCreate.h"

// The record the library load makes for a board (its register window mapped).
inline tagPciResourceInfo Kv5BoardRecord(const SimKv5Board& board)
{
    const SSimKv5BoardProfile& profile = board.GetProfile();
    tagPciResourceInfo info{};
    info.ulUserData = board.GetPciHandle();
    info.pfnReadByte = CfgReadByte;
    info.pfnReadDword = CfgReadDword;
    info.pfnWriteByte = CfgWriteByte;
    info.pfnWriteDword = CfgWriteDword;
    info.pucRegisters = static_cast<unsigned char*>(memMap64(profile.m_ulRegisterAddress, 0x10000, 0));
    info.uiRegistersSize = 0x10000;
    info.ulRegistersAddress = profile.m_ulRegisterAddress;
    info.uiApertureSize = profile.GetApertureSize();
    info.ulApertureAddress = profile.m_ulApertureAddress;
    info.ucRevision = profile.m_ucRevision;
    info.uiBus = profile.m_ucBus;
    info.uiChipIndex = 0;
    info.uiMaxApertureSize = profile.GetApertureSize();
    info.ulBridgeUserData = board.GetBridgeHandle();
    return info;
}

// The core build, then the device stage over the context it made, everything
// printed meanwhile in out: the device stage's status, LStatus_INVALID_PARAM
// when the core build failed.
inline LStatus Kv5BuildCoreAndDevices(const tagPciResourceInfo& info, OsServices* os, XContext*& context,
                                      std::string& out)
{
    testing::internal::CaptureStdout();
    LStatus status = XContextCoreCreate(info, os, context);
    if (status == LStatus_OK && context != nullptr)
        status = XContextDevicesCreate(*context, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    else
        status = LStatus_INVALID_PARAM;
    out = testing::internal::GetCapturedStdout();
    return status;
}

// How many times what stands in text.
inline size_t CountOccurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
