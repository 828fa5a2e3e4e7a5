// The trace dump tool's command line: its help table and text, and the
// terminal helpers beside the program's entry (Main/LTraceGrab.cpp).
#pragma once

// Rows of {short option, long option, argument text, description}.
extern const char* const poHelpStr[7][4];

// Writes the help text to standard output.
void DisplayCommandLineOptions();

// One key from standard input, or EOF. On a terminal: waits for the key with
// canonical mode and echo off, then restores the settings. Otherwise one byte
// when one is ready, without waiting and without touching any setting; end of
// input is no key.
int getch();

// Prints "Cu rent Directory path: %s" with the link "/proc/<pid>/exe" (at most
// 1023 characters); the length read, or -1 (nothing printed) when the link
// cannot be read.
int DisplayCurrentDirectoryPath();
