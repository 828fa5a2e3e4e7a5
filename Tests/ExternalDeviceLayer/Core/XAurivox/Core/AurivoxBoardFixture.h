// A clean simulated PCI bus for tests of the function interface; whatever a
// test leaves loaded is unloaded, and every board it installed goes with it.
//
// The boards run on virtual time: their polling, deferred-call and counter
// threads sleep and wait without real delays, and the clock moves only while
// all of them and the test's thread wait. A test hands off to a board's
// threads through the layer's waits (Pass), never by spinning on a flag,
// which would hold the clock still.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LAurivox.h"
#include "LDevices.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimKv5Board.h"
#include "SimPci.h"

struct AurivoxBoardFixture : testing::Test
{
    void SetUp() override { SimPci_Reset(); }
    void TearDown() override
    {
        if (Aurivox_GetDeviceCount() != 0 || m_bLoaded)
            Aurivox_UnLoad();
        m_apoBoards.clear();
        SimPci_Reset();
    }

    SimKv5Board& AddBoard(const SSimKv5BoardProfile& profile)
    {
        m_apoBoards.emplace_back(new SimKv5Board(profile));
        // The polling thread reads the interrupt status without pause.
        m_apoBoards.back()->m_oRegs.SetAccessLogEnabled(false);
        return *m_apoBoards.back();
    }

    LStatus Load(bool lite = false)
    {
        m_bLoaded = true;
        return lite ? Aurivox_LoadLite() : Aurivox_Load();
    }

    LStatus UnLoad()
    {
        m_bLoaded = false;
        return Aurivox_UnLoad();
    }

    // Lets the boards' threads run for ms virtual milliseconds.
    void Pass(unsigned ms = 1) { m_oOs.SleepMilliSeconds(ms); }

    // Runs body in a child process that then ends the program with exit(0),
    // so that the functions registered with atexit and the destructors of
    // the static objects run there as at the end of any program; the child
    // must end with status 0 and no sanitizer report (a failure of body ends
    // it at once with status 2). The child is a new run of the test program:
    // nothing this process built before is there.
    static void ExpectCleanExit(const std::function<void()>& body)
    {
        const std::string style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                body();
                if (HasFailure())
                    std::_Exit(2);
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            testing::AllOf(testing::Not(testing::HasSubstr("Sanitizer")),
                           testing::Not(testing::HasSubstr("runtime error"))));
        GTEST_FLAG_SET(death_test_style, style);
    }

    // First, so that it outlives every board and the unload of TearDown.
    SimClock m_oClock{SimClock::eVirtualTime};
    OsServices m_oOs{nullptr};
    bool m_bLoaded = false;
    std::vector<std::unique_ptr<SimKv5Board>> m_apoBoards;
};

// What a C program's function at exit does before its unload (nothing when
// null): set in the body of ExpectCleanExit.
inline void (*sg_pfnBeforeTheEndUnload)() = nullptr;

// The end of a C program that unloads there, registered with atexit after
// the load.
extern "C" inline void UnloadAtTheProgramsEnd()
{
    if (sg_pfnBeforeTheEndUnload != nullptr)
        sg_pfnBeforeTheEndUnload();
    Aurivox_UnLoad();
}

// Holds the library for the program's life, as a static object of a C++
// program does.
struct SLibraryForTheProgram
{
    SLibraryForTheProgram() { Aurivox_Load(); }
    ~SLibraryForTheProgram() { Aurivox_UnLoad(); }
};

inline void LoadWithAnUnloadAtExit()
{
    ASSERT_EQ(LStatus_OK, Aurivox_Load());
    ASSERT_EQ(0, std::atexit(UnloadAtTheProgramsEnd));
}

inline void LoadForTheProgram()
{
    static SLibraryForTheProgram s_oLibrary;
}

// How a program unloads the library at its end, with the load that leads
// there (for the body of ExpectCleanExit): from a function it registered
// with atexit after the load, or from the destructor of a static object
// that loaded it.
struct SProgramEnd
{
    const char* m_szName;
    void (*m_pfnLoad)();
};
inline constexpr SProgramEnd sc_aoProgramEnds[] = {
    {"atexit after the load", &LoadWithAnUnloadAtExit},
    {"a static object's destructor", &LoadForTheProgram},
};
