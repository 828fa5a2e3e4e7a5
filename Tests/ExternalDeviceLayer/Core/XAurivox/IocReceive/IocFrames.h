// Request building and reply reading for the IOC layer's tests, and the
// capture of the layer's assertion reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IocBuffers.h"
#include "LIoReceive.h"

typedef std::vector<uint8_t> CBytes;

template <typename T> CBytes Le(const T& value)
{
    CBytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

inline CBytes U32(uint32_t v)
{
    return Le(v);
}
inline CBytes U64(uint64_t v)
{
    return Le(v);
}
inline CBytes Ptr(const void* p)
{
    return Le(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
}

// A request frame of one command with the given items.
inline CBytes Request(uint32_t id, const std::vector<CBytes>& items, uint32_t size = 1024)
{
    CBytes frame(size, 0);
    IocInBuffer sender(IocBuffer::eInitNew, frame.data(), size, nullptr);
    sender.SetCommandId(id);
    for (const CBytes& item : items)
    {
        uint8_t* data = nullptr;
        EXPECT_TRUE(sender.WriteNextDataPtr(&data, static_cast<uint32_t>(item.size())));
        if (data != nullptr && !item.empty())
            std::memcpy(data, item.data(), item.size());
    }
    return frame;
}

inline uint32_t Field(const CBytes& frame, uint32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, frame.data() + offset, 4);
    return value;
}

inline LStatus Status(const CBytes& reply)
{
    return static_cast<LStatus>(Field(reply, 16));
}

// The items of a reply, in order.
inline std::vector<CBytes> Items(const CBytes& reply)
{
    std::vector<CBytes> items;
    uint32_t end = Field(reply, 20);
    for (uint32_t at = 0; at + 4 <= end && 28 + at + 4 <= reply.size();)
    {
        uint32_t length = Field(reply, 28 + at);
        if (28 + at + 4 + length > reply.size())
            break;
        items.emplace_back(reply.begin() + 28 + at + 4, reply.begin() + 28 + at + 4 + length);
        at += 4 + length;
    }
    return items;
}

// Runs f and counts the assertion reports it wrote.
inline int Reports(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// Sends one request and returns the reply frame.
inline CBytes Send(IocLSession* session, CBytes request, uint32_t replySize = 1024, int* reports = nullptr)
{
    CBytes reply(replySize, 0xCD);
    int count = Reports(
        [&]
        {
            LIoReceive(session, request.data(), static_cast<uint32_t>(request.size()), reply.data(), replySize);
        });
    if (reports != nullptr)
        *reports = count;
    return reply;
}
