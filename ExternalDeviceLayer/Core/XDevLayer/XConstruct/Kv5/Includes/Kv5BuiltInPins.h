// The built-in board descriptions: one per board model, chosen by the PCI
// subsystem word (XKv5DefaultPins), the extensions of board FPGAs, and the
// virtual output of the carrier board. Each is a typed table (Kv5PinsTable.h);
// Kv5BuiltInPinsImage gives its serialized image, built once and constant
// afterwards.
#pragma once

#include <cstdint>

#include "Kv5CmPins.h"
#include "Kv5PinsTable.h"

struct DefaultPins
{
    static const SKv5PinsTable msc_oPins;
    static const SKv5PinsTable msc_oVirtualOutput;
};

struct Q31Pins
{
    static const SKv5PinsTable msc_oPins;
};

struct Daz1Pins
{
    static const SKv5PinsTable msc_oPins;
    static const SKv5PinsTable msc_oFpgaPinsDvo;
    static const SKv5PinsTable msc_oFpgaPinsFpgaPort;
};

struct BrisaInPins
{
    static const SKv5PinsTable msc_oPins;
};

struct Ostrel2Pins
{
    static const SKv5PinsTable msc_oPins;
};

struct BrisaOutPins
{
    static const SKv5PinsTable msc_oPins;
};

struct Ostrel40QuadPins
{
    static const SKv5PinsTable msc_oPins;
};

struct Ostrel40QuadRev0Pins
{
    static const SKv5PinsTable msc_oPins;
};

struct Nexor3QuadTxPins
{
    static const SKv5PinsTable msc_oPins;
};

struct Nexor3DualTxPins
{
    static const SKv5PinsTable msc_oPins;
};

struct LumettaUHDPins
{
    static const SKv5PinsTable msc_oPins;
};

struct PellHdmiInPins
{
    static const SKv5PinsTable msc_oPins;
};

struct PellDPOutPins
{
    static const SKv5PinsTable msc_oPins;
};

// Image of one of the tables above (its address identifies it); size, when
// not null, receives the image length. Null for any other table.
const unsigned char* Kv5BuiltInPinsImage(const SKv5PinsTable& table, uint32_t* size);
