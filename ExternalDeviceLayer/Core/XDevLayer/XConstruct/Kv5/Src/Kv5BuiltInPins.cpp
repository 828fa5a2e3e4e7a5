/*
 * Holds the built-in board descriptions as typed constant arrays and turns them into byte images
 * on first request. Each board's arrays are gathered in a block list, and a table joins that list
 * with a header. Elements refer to each other by small ids that count only inside their own
 * description; the two Daz1 FPGA tables use the ids of the Daz1 board table. The first lookup
 * serialises all seventeen tables into one static list keyed by table address, and later lookups
 * only search it. A table left out of that list has no image: the lookup gives null and size 0.
 */
#include "Kv5BuiltInPins.h"

#include <cstddef>

// The built-in tables as typed elements, in the order their blocks and
// elements stand in each image.

namespace
{

// An opaque clock block. It is kept as raw bytes, so its content does not depend on compiler
// padding or on the byte order of wider fields.
struct SKv5Clock
{
    uint8_t auc[156];
};

// The current memory layout, as raw bytes: 8 bytes written out where the object is defined, then
// the 148 bytes of KV5_MEMORY_TAIL, which together fill the 156 exactly.
struct SKv5MemoryV2
{
    uint8_t auc[156];
};

// The older memory layout: 256 bytes, the first 156 as in the current one.
struct SKv5MemoryV1
{
    // Only 156 bytes are given by the initialisers below (8 of the head and 148 of the tail). The
    // remaining 100 are zero by the rules of aggregate initialisation, so a byte lost from the
    // tail would shift nothing visibly and raise no compiler error.
    uint8_t auc[256];
};

struct SKv5Array8
{
    uint8_t auc[8];
};

// Nine rows of 16 bytes and one of 12 give the 156 bytes of SKv5Clock. A surplus byte fails to
// compile, but a lost one is silently replaced by a zero at the end. The last row also ends in a
// continuation, so the blank line after it belongs to the macro and must stay blank.
#define KV5_CLOCK_BYTES \
    0x78, 0x69, 0x00, 0x00, 0x78, 0x69, 0x00, 0x00, 0x80, 0x4F, 0x12, 0x00, 0x00, 0x9F, 0x24, 0x00, \
    0x80, 0x4F, 0x12, 0x00, 0x00, 0x9F, 0x24, 0x00, 0xD8, 0x59, 0x00, 0x00, 0x80, 0xBB, 0x00, 0x00, \
    0x08, 0x22, 0x08, 0x00, 0xC0, 0x27, 0x09, 0x00, 0x20, 0xA1, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, \
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, \
    0x04, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x04, 0x00, 0x02, 0x00, \
    0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, \
    0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, \
    0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, \
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, \

// Nine rows of 16 bytes and one of 4, 148 in all, shared by both memory layouts. The first 8 bytes
// are left to each user because they differ between boards. As with the clock bytes, the blank
// line after the last continuation closes the macro, and the trailing comma is legal in a braced
// list.
#define KV5_MEMORY_TAIL \
    0x40, 0x24, 0x1A, 0x02, 0x71, 0x87, 0xC8, 0x39, 0x60, 0x00, 0x04, 0x11, 0x2E, 0x11, 0xD7, 0x68, \
    0xDA, 0xAB, 0xB6, 0x76, 0xA7, 0x03, 0xC6, 0x37, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
    0x00, 0x00, 0x00, 0x00, 0xF3, 0x01, 0x00, 0x00, 0x3F, 0x3E, 0x00, 0x08, 0xF1, 0xC4, 0x00, 0x03, \
    0x00, 0xC4, 0x01, 0x00, 0x85, 0x18, 0x18, 0x44, 0x1B, 0x64, 0x04, 0xF0, 0x24, 0x00, 0x00, 0x00, \
    0x04, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0xC2, 0x6D, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, \
    0x7B, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, \
    0x0A, 0x00, 0x00, 0x00, 0x0C, 0x02, 0x02, 0x00, 0x0C, 0x02, 0x02, 0x00, 0x0C, 0x02, 0x02, 0x00, \
    0x0C, 0x02, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, \
    0x80, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, \
    0x01, 0x10, 0x00, 0x00, \

// One clock block serves every board table that has one, so a changed byte changes the image of
// all those boards.
const SKv5Clock sc_oClock = {{KV5_CLOCK_BYTES}};
// The second byte is 2 here and 1 in the objects of the 256-byte layout. Keep that byte in step
// with the struct type when copying one of these definitions.
const SKv5MemoryV2 sc_oMemory = {{0x01, 0x02, 0x00, 0x00, 0x06, 0x06, 0x06, 0x06, KV5_MEMORY_TAIL}};

// An array block that no reader uses; kept because the board models carry it.
const SKv5Array8 sc_aoArray8[] = {{{0, 0, 0, 0, 0, 0, 0, 0}}};

// DefaultPins::msc_oPins
const tagPins10Cpu sc_oDefaultCpu = {0x5, 2, {6, 6, 0, 0}};

const tagPins10MiscIo sc_aoDefaultMiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {3, 8, "Module fan", 32, 2},
};

// The second value is the bus type, with 1 for a software bus. Such a bus has 0 as its fourth
// value and gives its two lines in the fifth and sixth, here 31 and 30. The id is 5 although this
// is the only bus, so an id must not be taken for a position.
const tagPins10I2cBus sc_aoDefaultI2cBus[] = {
    {5, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
};

const uint32_t sc_uiDefaultOptions = 0x00;

// The smallest of the board descriptions: it lists no I2C devices, maps, connectors or
// calibration. The order of the entries is the order of the blocks in the image.
const SKv5PinsBlock sc_aoDefaultBlocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oDefaultCpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoDefaultMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoDefaultI2cBus),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiDefaultOptions),
};

// DefaultPins::msc_oVirtualOutput
const tagPins10Connector sc_aoVirtualConnectors[] = {
    {1, 65535, "Virtual VideoOut connector", 2, 0, 0, 0, 0, 0},
};

// The eighth value, 1, is the id of the only connector above. The second to fifth values are 0, as
// this description has no device that they could name.
const tagPins10Maps sc_aoVirtualMaps[] = {
    {18, 0, 0, 0, 0, 2, 0, 1, 0},
};

// The 48 passed for connectors goes with tables whose connector rows all end in 0. The Ostrel40
// tables fill that last value for their HDMI outputs and pass 52 instead, so a row that begins to
// use it needs a look at this argument too.
const SKv5PinsBlock sc_aoVirtualBlocks[] = {
    Kv5PinsArray(ePins10TagConnector, sc_aoVirtualConnectors, 48),
    Kv5PinsArray(ePins10TagMaps, sc_aoVirtualMaps),
};

// Kv5CmPins::msc_oPins
const tagPins10Cpu sc_oKv5CmCpu = {0x1, 2, {6, 6, 0, 0}};

// Each add-in slot has a receive interrupt (ids 4 to 7) and a time-capture line (ids 8 to 11). The
// device rows below refer to both by these ids, so renumbering a line means changing its slot as
// well.
const tagPins10MiscIo sc_aoKv5CmMiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {3, 8, "Module fan", 32, 2},
    {4, 6, "Add-in slot1 receive Int", 11, 0},
    {5, 6, "Add-in slot2 receive Int", 10, 0},
    {6, 6, "Add-in slot3 receive Int", 9, 0},
    {7, 6, "Add-in slot4 receive Int", 8, 0},
    {8, 1, "Add-in slot1 time capture", 6, 0},
    {9, 1, "Add-in slot2 time capture", 4, 0},
    {10, 1, "Add-in slot3 time capture", 2, 0},
    {11, 1, "Add-in slot4 time capture", 0, 0},
    {12, 1, "FPGA_CONF_PROGB", 38, 0},
    {13, 1, "KV5_SRST", 39, 0},
};

// Type 3 is a hardware bus in dual mode, and each of the four has its own pair of lines. Each
// add-in slot below sits alone on one of them, which lets all four slots answer at the same
// address 0xD0.
const tagPins10I2cBus sc_aoKv5CmI2cBus[] = {
    {1, 3, "KV5_I2C_HW_0", 0, 16, 17, 1000, 0, 0},
    {2, 3, "KV5_I2C_HW_1", 0, 18, 19, 1000, 0, 0},
    {3, 3, "KV5_I2C_HW_2", 0, 20, 21, 1000, 0, 0},
    {4, 3, "KV5_I2C_HW_3", 0, 22, 23, 1000, 0, 0},
    {5, 1, "PMBUS", 0, 31, 30, 1000, 0, 0},
};

const tagPins10DeviceI2c sc_aoKv5CmDevices[] = {
    {1, 16, "Add-in slot1", 4, {0xD0}, {}, 8, 4, 4},
    {2, 16, "Add-in slot2", 3, {0xD0}, {}, 9, 5, 3},
    {3, 16, "Add-in slot3", 2, {0xD0}, {}, 10, 6, 2},
    {4, 16, "Add-in slot4", 1, {0xD0}, {}, 11, 7, 1},
};

const uint32_t sc_uiKv5CmOptions = 0x04;

// Has devices but no maps, connectors or calibration: the add-in slots are described here, not
// what is plugged into them.
const SKv5PinsBlock sc_aoKv5CmBlocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oKv5CmCpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoKv5CmMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoKv5CmI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoKv5CmDevices),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiKv5CmOptions),
};

// Q31Pins::msc_oPins
const tagPins10Cpu sc_oQ31Cpu = {0x2, 0, {0, 0, 0, 0}};

// These lines and the single bus below repeat the values of the default description. The two
// boards differ in the CPU block, the option word and the header, and the arrays are separate so
// that either can change alone.
const tagPins10MiscIo sc_aoQ31MiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {3, 8, "Module fan", 32, 2},
};

const tagPins10I2cBus sc_aoQ31I2cBus[] = {
    {5, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
};

const uint32_t sc_uiQ31Options = 0x03;

const SKv5PinsBlock sc_aoQ31Blocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oQ31Cpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoQ31MiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoQ31I2cBus),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiQ31Options),
};

// Daz1Pins::msc_oPins
const tagPins10Cpu sc_oDaz1Cpu = {0x5, 2, {6, 6, 0, 0}};

const tagPins10MiscIo sc_aoDaz1MiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {3, 1, "DP_RSTn", 46, 0},
    {4, 1, "HDMI1_RSTn", 47, 0},
    {5, 1, "HDMI2_RSTn", 48, 0},
    {6, 1, "HDMI3_RSTn", 49, 0},
    {7, 1, "HDMI4_RSTn", 50, 0},
    {8, 7, "HDMI1_INT", 4, 1},
    {9, 7, "HDMI2_INT", 5, 1},
    {10, 7, "HDMI3_INT", 6, 1},
    {11, 7, "HDMI4_INT", 7, 1},
    {12, 7, "DP_INT", 8, 1},
    {13, 7, "VIN1_INT", 9, 1},
    {14, 7, "VIN2_INT", 10, 1},
    {15, 7, "VIN3_INT", 11, 1},
    {16, 7, "VIN4_INT", 12, 1},
    {17, 1, "FPGA_CONF_PROGB", 38, 0},
    {18, 1, "KV5_SRST", 39, 0},
    {19, 1, "KV5_FPGA_TIMECAPTURE", 3, 0},
    {20, 6, "KV5_FPGA_GP4", 4, 0},
    {21, 1, "PMC_RSTBTNn", 12, 0},
    {22, 8, "Module fan", 32, 2},
};

const tagPins10I2cBus sc_aoDaz1I2cBus[] = {
    {1, 3, "KV5_I2C_HW_0", 0, 16, 17, 6000, 0, 0},
    {2, 1, "KV5_I2C_SW_0", 0, 16, 17, 8000, 0, 0},
    {3, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
    {4, 4, "FPGA_I2C0", 1, 0, 0, 400, 0, 0},
    {5, 4, "FPGA_I2C1", 1, 0, 0, 400, 1, 0},
    {6, 4, "FPGA_I2C2", 1, 0, 0, 400, 2, 0},
};

// Two HDMI receivers share each bus. Their first address, 0x98, is the same, and the other eight
// are shifted by 2, for example 0x80 and 0x82, so that both can live on bus 4; the same two sets
// return on bus 5. The seventh and eighth values are the misc-IO ids of reset and interrupt:
// receiver 1 has 4 and 8. A port row of kind 4 names its FPGA in the last value.
const tagPins10DeviceI2c sc_aoDaz1Devices[] = {
    {1, 5, "FPGA_TORVEL", 1, {0xD0}, {}, 19, 20, 0},
    {2, 4, "FPGA_PORT0", 1, {0xD2}, {}, 0, 0, 1},
    {3, 4, "FPGA_PORT1", 1, {0xD4}, {}, 0, 0, 1},
    {4, 4, "FPGA_PORT2", 1, {0xD6}, {}, 0, 0, 1},
    {5, 4, "FPGA_PORT3", 1, {0xD8}, {}, 0, 0, 1},
    {6, 7, "HDMI RECEIVER 1", 4, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 4, 8, 0},
    {7, 7, "HDMI RECEIVER 2", 4, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 5, 9, 0},
    {8, 7, "HDMI RECEIVER 3", 5, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 6, 10, 0},
    {9, 7, "HDMI RECEIVER 4", 5, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 7, 11, 0},
    {10, 6, "DISPLAY PORT TRANSMITTER", 4, {0x10, 0x12, 0x14, 0x16}, {}, 3, 12, 0},
    {11, 8, "EDID EEPROM 1", 4, {0xA6}, {}, 0, 0, 0},
    {12, 8, "EDID EEPROM 2", 4, {0xA6}, {}, 1, 0, 0},
    {13, 8, "EDID EEPROM 3", 5, {0xA6}, {}, 2, 0, 0},
    {14, 8, "EDID EEPROM 4", 5, {0xA6}, {}, 3, 0, 0},
    {15, 9, "CDC913 VCXO 0", 4, {0xCA}, {}, 0, 0, 0},
    {16, 9, "CDC913 VCXO 1", 5, {0xCA}, {}, 0, 0, 0},
    {17, 9, "CDC913 VCXO 2", 6, {0xCA}, {}, 0, 0, 0},
};

// The fifth and sixth values after the name's link word and its neighbour are device ids: HDMI1
// goes with receiver 6 and EDID EEPROM 11. The DP row has only transmitter 10 and leaves the
// second device 0.
const tagPins10Connector sc_aoDaz1Connectors[] = {
    {1, 43, "HDMI1", 5, 3, 6, 11, 0, 0},
    {2, 43, "HDMI2", 5, 3, 7, 12, 0, 0},
    {3, 43, "HDMI3", 5, 3, 8, 13, 0, 0},
    {4, 43, "HDMI4", 5, 3, 9, 14, 0, 0},
    {5, 49, "DP", 10, 3, 10, 0, 0, 0},
};

const uint32_t sc_uiDaz1Options = 0x04;

// There are no maps or calibration here. They stand in two separate tables below, one for each
// variant of the board's FPGA, and their rows use the device, connector and line ids defined in
// this description.
const SKv5PinsBlock sc_aoDaz1Blocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oDaz1Cpu),
    Kv5PinsArray(ePins10TagArray8, sc_aoArray8),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoDaz1MiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoDaz1I2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoDaz1Devices),
    Kv5PinsArray(ePins10TagConnector, sc_aoDaz1Connectors, 48),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiDaz1Options),
};

// Daz1Pins::msc_oFpgaPinsDvo
const tagPins10Maps sc_aoDaz1DvoMaps[] = {
    {5, 6, 2, 0, 0, 1, 1, 1, 13},
    {5, 7, 2, 0, 0, 1, 2, 2, 14},
    {5, 8, 3, 0, 0, 2, 1, 3, 15},
    {5, 9, 3, 0, 0, 2, 2, 4, 16},
    {1, 10, 5, 17, 15, 4, 0, 5, 0},
    {17, 10, 5, 0, 0, 1, 3, 5, 0},
    {17, 10, 5, 0, 0, 2, 3, 5, 0},
    {17, 10, 5, 0, 0, 3, 3, 5, 0},
    {17, 10, 5, 0, 0, 4, 3, 5, 0},
    {8, 6, 2, 0, 0, 1, 3, 1, 0},
    {8, 7, 2, 0, 0, 1, 4, 2, 0},
    {8, 8, 3, 0, 0, 2, 3, 3, 0},
    {8, 9, 3, 0, 0, 2, 4, 4, 0},
};

// The third value is the FPGA port number, 1 to 4, the number that the sixth value of a map row
// also gives. Apart from the last byte of port 4's row, this table equals that of the other FPGA
// variant.
const tagPins10Calibrate_v1 sc_aoDaz1DvoCalibration[] = {
    {0x0101, 1, 1, 6, {0x0a, 0x00, 0x00, 0x0f}},
    {0x0101, 1, 2, 5, {0x0a, 0x00, 0x00, 0x0f}},
    {0x0101, 1, 3, 12, {0x0a, 0x00, 0x00, 0x0f}},
    {0x0101, 1, 4, 6, {0x0a, 0x00, 0x00, 0x00}},
};

const uint32_t sc_uiDaz1DvoOptions = 0x04;

// Holds just what depends on the FPGA variant. It has no CPU, clock, memory, bus or device block
// and cannot describe a board by itself.
const SKv5PinsBlock sc_aoDaz1DvoBlocks[] = {
    Kv5PinsArray(ePins10TagMaps, sc_aoDaz1DvoMaps),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoDaz1DvoCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiDaz1DvoOptions),
};

// Daz1Pins::msc_oFpgaPinsFpgaPort
const tagPins10Maps sc_aoDaz1FpgaPortMaps[] = {
    {5, 6, 2, 0, 0, 1, 1, 1, 13},
    {5, 7, 2, 0, 0, 1, 2, 2, 14},
    {5, 8, 3, 0, 0, 2, 1, 3, 15},
    {5, 9, 3, 0, 0, 2, 2, 4, 16},
    {3, 10, 5, 17, 16, 4, 1, 5, 0},
    {8, 6, 2, 0, 0, 1, 3, 1, 0},
    {8, 7, 2, 0, 0, 1, 4, 2, 0},
    {8, 8, 3, 0, 0, 2, 3, 3, 0},
    {8, 9, 3, 0, 0, 2, 4, 4, 0},
    {7, 10, 5, 17, 15, 4, 3, 5, 0},
    {17, 10, 5, 0, 0, 1, 3, 5, 0},
    {17, 10, 5, 0, 0, 2, 3, 5, 0},
    {17, 10, 5, 0, 0, 3, 3, 5, 0},
    {17, 10, 5, 0, 0, 4, 3, 5, 0},
};

// Compare with the other variant before changing a value: port 4, the port of the DP output, ends
// in 0x0f here and in 0x00 there, and the first three rows are the same in both.
const tagPins10Calibrate_v1 sc_aoDaz1FpgaPortCalibration[] = {
    {0x0101, 1, 1, 6, {0x0a, 0x00, 0x00, 0x0f}},
    {0x0101, 1, 2, 5, {0x0a, 0x00, 0x00, 0x0f}},
    {0x0101, 1, 3, 12, {0x0a, 0x00, 0x00, 0x0f}},
    {0x0101, 1, 4, 6, {0x0a, 0x00, 0x00, 0x0f}},
};

const uint32_t sc_uiDaz1FpgaPortOptions = 0x04;

// Alternative to the block list before it for the same board. The maps differ for the DP output on
// port 4: this one has a row of kind 3 with clock 16 and one of kind 7 with clock 15, where the
// other has a single row of kind 1 with clock 15.
const SKv5PinsBlock sc_aoDaz1FpgaPortBlocks[] = {
    Kv5PinsArray(ePins10TagMaps, sc_aoDaz1FpgaPortMaps),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoDaz1FpgaPortCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiDaz1FpgaPortOptions),
};

// BrisaInPins::msc_oPins
const tagPins10Cpu sc_oBrisaInCpu = {0x5, 2, {6, 6, 0, 0}};

const tagPins10MiscIo sc_aoBrisaInMiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {4, 1, "HDMI1_RSTn", 47, 1},
    {5, 1, "HDMI2_RSTn", 48, 1},
    {6, 1, "HDMI3_RSTn", 49, 2},
    {7, 1, "HDMI4_RSTn", 50, 2},
    {8, 7, "HDMI1_INT", 2, 1},
    {9, 7, "HDMI2_INT", 3, 1},
    {10, 7, "HDMI3_INT", 2, 2},
    {11, 7, "HDMI4_INT", 3, 2},
    {12, 7, "VIN1_INT", 8, 1},
    {13, 7, "VIN2_INT", 9, 1},
    {14, 7, "VIN3_INT", 8, 2},
    {15, 7, "VIN4_INT", 9, 2},
    {16, 1, "FPGA_CONF_PROGB", 38, 0},
    {17, 1, "KV5_SRST", 39, 0},
    {18, 1, "KV5_FPGA0_GP0", 0, 0},
    {19, 1, "KV5_FPGA1_GP0", 4, 0},
    {20, 6, "KV5_FPGA0_GP2", 2, 0},
    {21, 6, "KV5_FPGA1_GP2", 6, 0},
    {22, 1, "KV5_FPGA0_TIMECAPTURE", 3, 0},
    {23, 1, "KV5_FPGA1_TIMECAPTURE", 7, 0},
    {24, 8, "Module fan", 32, 2},
    {25, 1, "PMC_RSTBTNn", 12, 0},
};

// Each FPGA has its own hardware bus and offers one gateway: bus 4 leads through device 1 and bus
// 5 through device 2. The FPGAs therefore have to be working before anything behind buses 4 and 5
// can be reached.
const tagPins10I2cBus sc_aoBrisaInI2cBus[] = {
    {1, 3, "KV5_I2C_HW_0", 0, 16, 17, 6000, 0, 0},
    {2, 3, "KV5_I2C_HW_1", 0, 18, 19, 6000, 0, 0},
    {3, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
    {4, 4, "FPGA0_I2C", 1, 0, 0, 400, 0, 0},
    {5, 4, "FPGA1_I2C", 2, 0, 0, 400, 0, 0},
};

// Both FPGAs answer at 0xD0 and their ports at 0xD2 and 0xD4, which works because they are on
// separate buses, 1 and 2. The last value of a port row repeats the owning FPGA's id, so moving a
// port means changing the bus and that value together.
const tagPins10DeviceI2c sc_aoBrisaInDevices[] = {
    {1, 5, "FPGA_TORVEL0", 1, {0xD0}, {}, 22, 20, 0},
    {2, 5, "FPGA_TORVEL1", 2, {0xD0}, {}, 23, 21, 0},
    {3, 4, "FPGA0_PORT0", 1, {0xD2}, {}, 0, 0, 1},
    {4, 4, "FPGA0_PORT1", 1, {0xD4}, {}, 0, 0, 1},
    {5, 4, "FPGA1_PORT0", 2, {0xD2}, {}, 0, 0, 2},
    {6, 4, "FPGA1_PORT1", 2, {0xD4}, {}, 0, 0, 2},
    {7, 7, "HDMI RECEIVER 1", 4, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 4, 8, 0},
    {8, 7, "HDMI RECEIVER 2", 4, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 5, 9, 0},
    {9, 7, "HDMI RECEIVER 3", 5, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 6, 10, 0},
    {10, 7, "HDMI RECEIVER 4", 5, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 7, 11, 0},
    {11, 9, "CDC913 VCXO 0", 4, {0xCA}, {}, 0, 0, 0},
    {12, 14, "MICRO CTRL 1", 4, {0x60}, {}, 0, 0, 0},
    {13, 14, "MICRO CTRL 2", 4, {0x60}, {}, 1, 0, 0},
    {14, 14, "MICRO CTRL 3", 4, {0x60}, {}, 2, 0, 0},
    {15, 14, "MICRO CTRL 4", 4, {0x60}, {}, 3, 0, 0},
};

// A row ties the ids together. In the first, 7 is HDMI RECEIVER 1, 3 is FPGA0_PORT0, the sixth
// value is port number 1, the eighth is connector 1 and the last, 12, is the line VIN1_INT. Each
// of those ids must exist in this board's other arrays.
const tagPins10Maps sc_aoBrisaInMaps[] = {
    {5, 7, 3, 0, 0, 1, 1, 1, 12},
    {5, 8, 4, 0, 0, 2, 1, 2, 13},
    {5, 9, 5, 0, 0, 3, 1, 3, 14},
    {5, 10, 6, 0, 0, 4, 1, 4, 15},
};

// The fourth value is 1 where a connector's map rows are all of kind 5, as on this board. Boards
// that add rows of kind 8 for the same connector have 5 there.
const tagPins10Connector sc_aoBrisaInConnectors[] = {
    {1, 43, "HDMI1", 1, 3, 7, 12, 0, 0},
    {2, 43, "HDMI2", 1, 3, 8, 13, 0, 0},
    {3, 43, "HDMI3", 1, 3, 9, 14, 0, 0},
    {4, 43, "HDMI4", 1, 3, 10, 15, 0, 0},
};

// The second value follows the FPGA and the third the port number counted over the whole board:
// ports 1 and 2 belong to FPGA 1, ports 3 and 4 to FPGA 2.
const tagPins10Calibrate_v1 sc_aoBrisaInCalibration[] = {
    {0x0101, 1, 1, 1, {0x35, 0x00, 0x00, 0x00}},
    {0x0101, 1, 2, 0, {0x35, 0x00, 0x00, 0x00}},
    {0x0101, 2, 3, 7, {0x36, 0x00, 0x00, 0x00}},
    {0x0101, 2, 4, 1, {0x36, 0x00, 0x00, 0x00}},
};

const uint32_t sc_uiBrisaInOptions = 0x00;

// Maps come before connectors here but after them in the Brisa output description. The order is
// part of each image, so a list should not be rearranged to look like its neighbours.
const SKv5PinsBlock sc_aoBrisaInBlocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oBrisaInCpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoBrisaInMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoBrisaInI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoBrisaInDevices),
    Kv5PinsArray(ePins10TagMaps, sc_aoBrisaInMaps),
    Kv5PinsArray(ePins10TagConnector, sc_aoBrisaInConnectors, 48),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoBrisaInCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiBrisaInOptions),
};

// BrisaOutPins::msc_oPins
const tagPins10Cpu sc_oBrisaOutCpu = {0x5, 2, {6, 6, 0, 0}};

const tagPins10MiscIo sc_aoBrisaOutMiscIo[] = {
    {2, 1, "RST_BUTTON", 0, 0},
    {1, 1, "E2P_WP", 28, 0},
    {3, 1, "PMBUS_ALERTn", 29, 0},
    {4, 1, "DP1_RSTn", 47, 1},
    {5, 1, "DP2_RSTn", 48, 1},
    {6, 1, "DP3_RSTn", 49, 2},
    {7, 1, "DP4_RSTn", 50, 2},
    {8, 7, "DP1_INT", 2, 1},
    {9, 7, "DP2_INT", 3, 1},
    {10, 7, "DP3_INT", 2, 2},
    {11, 7, "DP4_INT", 3, 2},
    {12, 1, "FPGA_CONF_PROGB", 38, 0},
    {13, 1, "KV5_SRST", 39, 0},
    {14, 6, "KV5_FPGA0_GP4", 2, 0},
    {15, 6, "KV5_FPGA1_GP4", 6, 0},
    {16, 1, "KV5_FPGA0_GP5", 45, 0},
    {17, 1, "KV5_FPGA1_GP5", 51, 0},
    {18, 1, "KV5_FPGA0_TIME_CAPTURE", 3, 0},
    {19, 1, "KV5_FPGA1_TIME_CAPTURE", 7, 0},
    {20, 8, "Module fan", 32, 2},
    {21, 1, "PMC_RSTBTNn", 12, 0},
};

// FPGA 1 offers four gateways and FPGA 2 two. Each of these six buses carries one clock chip,
// which matters because all six clocks have the same address 0xCA.
const tagPins10I2cBus sc_aoBrisaOutI2cBus[] = {
    {1, 3, "KV5_I2C_HW_0", 0, 16, 17, 6000, 0, 0},
    {2, 3, "KV5_I2C_HW_1", 0, 18, 19, 6000, 0, 0},
    {3, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
    {4, 4, "FPGA0_I2C0", 1, 0, 0, 400, 0, 0},
    {5, 4, "FPGA0_I2C1", 1, 0, 0, 400, 1, 0},
    {6, 4, "FPGA0_I2C2", 1, 0, 0, 400, 2, 0},
    {7, 4, "FPGA0_I2C3", 1, 0, 0, 400, 3, 0},
    {8, 4, "FPGA1_I2C0", 2, 0, 0, 400, 0, 0},
    {9, 4, "FPGA1_I2C1", 2, 0, 0, 400, 1, 0},
};

// The four transmitters use an identical set of addresses and are kept apart by their buses 4, 5,
// 8 and 9. Two of them on one bus would answer together. Buses 6 and 7 carry a clock only.
const tagPins10DeviceI2c sc_aoBrisaOutDevices[] = {
    {1, 5, "FPGA_BRISA_OUT_0", 1, {0xD0}, {}, 18, 14, 0},
    {2, 5, "FPGA_BRISA_OUT_1", 2, {0xD0}, {}, 19, 15, 0},
    {3, 4, "FPGA0_PORT0", 1, {0xD2}, {}, 0, 0, 1},
    {4, 4, "FPGA0_PORT1", 1, {0xD4}, {}, 0, 0, 1},
    {5, 4, "FPGA1_PORT0", 2, {0xD2}, {}, 0, 0, 2},
    {6, 4, "FPGA1_PORT1", 2, {0xD4}, {}, 0, 0, 2},
    {7, 6, "DISPLAY PORT TRANSMITTER 1", 4, {0x10, 0x12, 0x14, 0x16}, {}, 4, 8, 0},
    {8, 6, "DISPLAY PORT TRANSMITTER 2", 5, {0x10, 0x12, 0x14, 0x16}, {}, 5, 9, 0},
    {9, 6, "DISPLAY PORT TRANSMITTER 3", 8, {0x10, 0x12, 0x14, 0x16}, {}, 6, 10, 0},
    {10, 6, "DISPLAY PORT TRANSMITTER 4", 9, {0x10, 0x12, 0x14, 0x16}, {}, 7, 11, 0},
    {11, 9, "CDCE913 VIDEO VCXO 0", 4, {0xCA}, {}, 0, 0, 0},
    {12, 9, "CDCE913 VIDEO VCXO 1", 5, {0xCA}, {}, 0, 0, 0},
    {13, 9, "CDCE913 1588 VCXO", 6, {0xCA}, {}, 0, 0, 0},
    {14, 9, "CDCE913 AUDIO VCXO", 7, {0xCA}, {}, 0, 0, 0},
    {15, 9, "CDCE913 VIDEO VCXO 2", 8, {0xCA}, {}, 0, 0, 0},
    {16, 9, "CDCE913 VIDEO VCXO 3", 9, {0xCA}, {}, 0, 0, 0},
};

const tagPins10Connector sc_aoBrisaOutConnectors[] = {
    {1, 49, "DP 1", 10, 3, 7, 0, 0, 0},
    {2, 49, "DP 2", 10, 3, 8, 0, 0, 0},
    {3, 49, "DP 3", 10, 3, 9, 0, 0, 0},
    {4, 49, "DP 4", 10, 3, 10, 0, 0, 0},
};

// The fifth value is the device id of the clock. The rows of kind 3 each have their own, 11, 12,
// 15 and 16, while the four rows of kind 7 all name 14, the audio clock, and so share one device.
// Within a port the seventh value keeps the two rows apart, 1 and 2.
const tagPins10Maps sc_aoBrisaOutMaps[] = {
    {3, 7, 3, 17, 11, 1, 1, 1, 0},
    {3, 8, 4, 17, 12, 2, 1, 2, 0},
    {3, 9, 5, 17, 15, 3, 1, 3, 0},
    {3, 10, 6, 17, 16, 4, 1, 4, 0},
    {7, 7, 3, 17, 14, 1, 2, 1, 0},
    {7, 8, 4, 17, 14, 2, 2, 2, 0},
    {7, 9, 5, 17, 14, 3, 2, 3, 0},
    {7, 10, 6, 17, 14, 4, 2, 4, 0},
};

// Unlike on the input boards, the last byte differs from port to port, so a row belongs to its
// port number and cannot be copied to another port.
const tagPins10Calibrate_v1 sc_aoBrisaOutCalibration[] = {
    {0x0101, 1, 1, 0, {0x24, 0x00, 0x00, 0x02}},
    {0x0101, 1, 2, 0, {0x24, 0x00, 0x00, 0x04}},
    {0x0101, 2, 3, 5, {0x25, 0x00, 0x00, 0x00}},
    {0x0101, 2, 4, 0, {0x25, 0x00, 0x00, 0x01}},
};

const uint32_t sc_uiBrisaOutOptions = 0x00;

const SKv5PinsBlock sc_aoBrisaOutBlocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oBrisaOutCpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoBrisaOutMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoBrisaOutI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoBrisaOutDevices),
    Kv5PinsArray(ePins10TagConnector, sc_aoBrisaOutConnectors, 48),
    Kv5PinsArray(ePins10TagMaps, sc_aoBrisaOutMaps),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoBrisaOutCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiBrisaOutOptions),
};

// Ostrel40QuadPins::msc_oPins
const tagPins10Cpu sc_oOstrel40Cpu = {0x5, 2, {6, 6, 0, 0}};

// The rows are not in id order, but the last five must stay last: revision 0 uses this same array
// and leaves them out by shortening the count from 51 to 46. A line added for both revisions
// belongs ahead of "AIN HPD 0"; appended at the end, it would push an expander line into the
// revision 0 image.
const tagPins10MiscIo sc_aoOstrel40MiscIo[] = {
    {24, 8, "FAN0", 32, 1},
    {25, 8, "FAN1", 10, 1},
    {20, 6, "KV5_FPGA0_GP2", 2, 0},
    {21, 6, "KV5_FPGA1_GP2", 6, 0},
    {22, 1, "KV5_FPGA0_TIMECAPTURE", 3, 0},
    {23, 1, "KV5_FPGA1_TIMECAPTURE", 7, 0},
    {51, 1, "AUDIO_ADC0_RSTn", 22, 0},
    {52, 1, "AUDIO_ADC1_RSTn", 23, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {4, 1, "HDMI0_RSTn", 47, 1},
    {5, 1, "HDMI1_RSTn", 48, 1},
    {6, 1, "HDMI2_RSTn", 49, 2},
    {7, 1, "HDMI3_RSTn", 50, 2},
    {17, 1, "KV5_SRST", 39, 0},
    {8, 7, "HDMI0_INT", 2, 1},
    {9, 7, "HDMI1_INT", 3, 1},
    {10, 7, "HDMI2_INT", 2, 2},
    {11, 7, "HDMI3_INT", 3, 2},
    {12, 7, "VIN0_INT", 8, 1},
    {13, 7, "VIN1_INT", 9, 1},
    {14, 7, "VIN2_INT", 8, 2},
    {15, 7, "VIN3_INT", 9, 2},
    {26, 7, "HDMI0_OUT_HPDn", 21, 1},
    {27, 7, "HDMI1_OUT_HPDn", 22, 1},
    {28, 7, "HDMI2_OUT_HPDn", 21, 2},
    {29, 7, "HDMI3_OUT_HPDn", 22, 2},
    {30, 7, "HDMI0_IN_5VINn", 23, 1},
    {31, 7, "HDMI1_IN_5VINn", 24, 1},
    {32, 7, "HDMI2_IN_5VINn", 23, 2},
    {33, 7, "HDMI3_IN_5VINn", 24, 2},
    {34, 7, "HDMI0_SPL_INTn", 25, 1},
    {35, 7, "HDMI1_SPL_INTn", 26, 1},
    {36, 7, "HDMI2_SPL_INTn", 25, 2},
    {37, 7, "HDMI3_SPL_INTn", 26, 2},
    {38, 5, "HDMI0_SPL_RSTn", 27, 1},
    {39, 5, "HDMI1_SPL_RSTn", 28, 1},
    {40, 5, "HDMI2_SPL_RSTn", 27, 2},
    {41, 5, "HDMI3_SPL_RSTn", 28, 2},
    {42, 5, "HDMI0_IN_HPDn", 29, 1},
    {43, 5, "HDMI1_IN_HPDn", 30, 1},
    {44, 5, "HDMI2_IN_HPDn", 29, 2},
    {45, 5, "HDMI3_IN_HPDn", 30, 2},
    {47, 7, "AIN int 0", 32, 1},
    {46, 7, "AIN int 1", 33, 1},
    {48, 7, "AIN int 2", 32, 2},
    {49, 7, "AIN int 3", 33, 2},
    {53, 4, "AIN HPD 0", 1, 24},
    {54, 4, "AIN HPD 1", 2, 24},
    {55, 4, "AIN HPD 2", 3, 24},
    {56, 4, "AIN HPD 3", 4, 24},
    {57, 7, "PCA6408 int", 16, 1},
};

// The buses of type 5 are the far sides of the HDMI splitters: their fourth value, 11 to 14, is
// the id of a splitter in the device array. Ids go from 10 to 12 without an 11, which is allowed
// because nothing counts on them being consecutive.
const tagPins10I2cBus sc_aoOstrel40I2cBus[] = {
    {1, 3, "KV5_I2C_HW_0", 0, 16, 17, 6000, 0, 0},
    {2, 3, "KV5_I2C_HW_1", 0, 18, 19, 6000, 0, 0},
    {3, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
    {4, 4, "FPGA0_I2C0", 1, 0, 0, 400, 0, 0},
    {5, 4, "FPGA0_I2C1", 1, 0, 0, 400, 1, 0},
    {6, 4, "FPGA0_I2C2", 1, 0, 0, 400, 2, 0},
    {7, 4, "FPGA0_I2C3", 1, 0, 0, 400, 3, 0},
    {8, 4, "FPGA1_I2C0", 2, 0, 0, 400, 0, 0},
    {9, 4, "FPGA1_I2C1", 2, 0, 0, 400, 1, 0},
    {10, 4, "FPGA1_I2C2", 2, 0, 0, 400, 2, 0},
    {12, 5, "HDMI1_OUT", 11, 0, 0, 400, 0, 0},
    {13, 5, "HDMI2_OUT", 12, 0, 0, 400, 0, 0},
    {14, 5, "HDMI3_OUT", 13, 0, 0, 400, 0, 0},
    {15, 5, "HDMI4_OUT", 14, 0, 0, 400, 0, 0},
};

const tagPins10DeviceI2c sc_aoOstrel40Devices[] = {
    {1, 5, "FPGA_0", 1, {0xD0}, {}, 22, 20, 0},
    {2, 5, "FPGA_1", 2, {0xD0}, {}, 23, 21, 0},
    {3, 4, "FPGA0_PORT0", 1, {0xD2}, {}, 0, 0, 1},
    {4, 4, "FPGA0_PORT1", 1, {0xD4}, {}, 0, 0, 1},
    {5, 4, "FPGA1_PORT0", 2, {0xD2}, {}, 0, 0, 2},
    {6, 4, "FPGA1_PORT1", 2, {0xD4}, {}, 0, 0, 2},
    {7, 7, "HDMI RECEIVER 0", 4, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 4, 8, 0},
    {8, 7, "HDMI RECEIVER 1", 4, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 5, 9, 0},
    {9, 7, "HDMI RECEIVER 2", 8, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 6, 10, 0},
    {10, 7, "HDMI RECEIVER 3", 8, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 7, 11, 0},
    {11, 15, "HDMI SPLITTER 0", 5, {0x72}, {}, 38, 34, 0},
    {12, 15, "HDMI SPLITTER 1", 6, {0x72}, {}, 39, 35, 0},
    {13, 15, "HDMI SPLITTER 2", 9, {0x72}, {}, 40, 36, 0},
    {14, 15, "HDMI SPLITTER 3", 10, {0x72}, {}, 41, 37, 0},
    {15, 9, "CDC913 VCXO 0", 4, {0xCA}, {}, 0, 0, 0},
    {16, 9, "CDC913 VCXO 1", 7, {0xCA}, {}, 0, 0, 0},
    {17, 14, "MICRO CTRL 1", 4, {0x60}, {}, 0, 0, 0},
    {18, 14, "MICRO CTRL 2", 4, {0x60}, {}, 1, 0, 0},
    {19, 14, "MICRO CTRL 3", 4, {0x60}, {}, 2, 0, 0},
    {20, 14, "MICRO CTRL 4", 4, {0x60}, {}, 3, 0, 0},
    {21, 17, "Audio ADC 0", 4, {0xE2}, {}, 51, 0, 0},
    {22, 17, "Audio ADC 1", 8, {0xE2}, {}, 52, 0, 0},
    {23, 21, "PMC Micro Controller", 4, {0xB0}, {}, 0, 0, 0},
    {24, 22, "IO expander PCA6408", 4, {0x42}, {}, 0, 57, 0},
};

// The HDMI numbers on the connectors run against the receiver numbers: connector 1 is served by
// device 10, HDMI RECEIVER 3, on port number 4. Each port has three rows, with 1, 2 and 3 as
// seventh value. The third rows belong to the analog inputs; two inputs share each converter, 21
// or 22, and all four use clock 16.
const tagPins10Maps sc_aoOstrel40Maps[] = {
    {5, 10, 6, 0, 0, 4, 1, 1, 15},
    {5, 9, 5, 0, 0, 3, 1, 2, 14},
    {5, 8, 4, 0, 0, 2, 1, 3, 13},
    {5, 7, 3, 0, 0, 1, 1, 4, 12},
    {8, 10, 6, 0, 0, 4, 2, 1, 15},
    {8, 9, 5, 0, 0, 3, 2, 2, 14},
    {8, 8, 4, 0, 0, 2, 2, 3, 13},
    {8, 7, 3, 0, 0, 1, 2, 4, 12},
    {8, 22, 6, 17, 16, 4, 3, 5, 53},
    {8, 22, 5, 17, 16, 3, 3, 6, 54},
    {8, 21, 4, 17, 16, 2, 3, 7, 55},
    {8, 21, 3, 17, 16, 1, 3, 8, 56},
};

// Revision 0 has no expander lines for the analog audio inputs.
const tagPins10Maps sc_aoOstrel40Rev0Maps[] = {
    {5, 10, 6, 0, 0, 4, 1, 1, 15},
    {5, 9, 5, 0, 0, 3, 1, 2, 14},
    {5, 8, 4, 0, 0, 2, 1, 3, 13},
    {5, 7, 3, 0, 0, 1, 1, 4, 12},
    {8, 10, 6, 0, 0, 4, 2, 1, 15},
    {8, 9, 5, 0, 0, 3, 2, 2, 14},
    {8, 8, 4, 0, 0, 2, 2, 3, 13},
    {8, 7, 3, 0, 0, 1, 2, 4, 12},
    {8, 22, 6, 17, 16, 4, 3, 5, 0},
    {8, 22, 5, 17, 16, 3, 3, 6, 0},
    {8, 21, 4, 17, 16, 2, 3, 7, 0},
    {8, 21, 3, 17, 16, 1, 3, 8, 0},
};

const tagPins10Connector sc_aoOstrel40Connectors[] = {
    {1, 43, "HDMI1 Input", 5, 3, 10, 20, 0, 0},
    {2, 43, "HDMI2 Input", 5, 3, 9, 19, 0, 0},
    {3, 43, "HDMI3 Input", 5, 3, 8, 18, 0, 0},
    {4, 43, "HDMI4 Input", 5, 3, 7, 17, 0, 0},
    {5, 1024, "Analog Audio 1", 4, 0, 22, 0, 0, 0},
    {6, 1024, "Analog Audio 2", 4, 0, 22, 0, 0, 0},
    {7, 1024, "Analog Audio 3", 4, 0, 21, 0, 0, 0},
    {8, 1024, "Analog Audio 4", 4, 0, 21, 0, 0, 0},
    {9, 43, "HDMI1 Output", 10, 3, 14, 0, 0, 29},
    {10, 43, "HDMI2 Output", 10, 3, 13, 0, 0, 28},
    {11, 43, "HDMI3 Output", 10, 3, 12, 0, 0, 27},
    {12, 43, "HDMI4 Output", 10, 3, 11, 0, 0, 26},
};

// Equal in value to the Brisa input calibration but a separate array, so tuning one board leaves
// the other alone. Revision 0 of this board does share it.
const tagPins10Calibrate_v1 sc_aoOstrel40Calibration[] = {
    {0x0101, 1, 1, 1, {0x35, 0x00, 0x00, 0x00}},
    {0x0101, 1, 2, 0, {0x35, 0x00, 0x00, 0x00}},
    {0x0101, 2, 3, 7, {0x36, 0x00, 0x00, 0x00}},
    {0x0101, 2, 4, 1, {0x36, 0x00, 0x00, 0x00}},
};

const uint32_t sc_uiOstrel40Options = 0x00;

const SKv5PinsBlock sc_aoOstrel40Blocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oOstrel40Cpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoOstrel40MiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoOstrel40I2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoOstrel40Devices),
    Kv5PinsArray(ePins10TagMaps, sc_aoOstrel40Maps),
    Kv5PinsArray(ePins10TagConnector, sc_aoOstrel40Connectors, 52),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoOstrel40Calibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiOstrel40Options),
};

// Nexor3QuadTxPins::msc_oPins
const tagPins10Cpu sc_oNexor3QuadCpu = {0x5, 2, {6, 6, 0, 0}};

// Uses the 256-byte layout, so this board's memory block is 100 zero bytes longer than the current
// one although the tail is the same.
const SKv5MemoryV1 sc_oNexor3QuadMemory = {{0x01, 0x01, 0x00, 0x00, 6, 6, 6, 6, KV5_MEMORY_TAIL}};

// Ids 3 to 6 are not used. The dual board below keeps the ids of this array for the lines that it
// has, so a number given to a new line here should be free there too.
const tagPins10MiscIo sc_aoNexor3QuadMiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {7, 7, "STDP1_INT", 20, 1},
    {8, 7, "STDP2_INT", 20, 2},
    {9, 7, "STDP3_INT", 21, 2},
    {10, 5, "STDP1_RST", 13, 1},
    {11, 5, "STDP2_RST", 12, 2},
    {12, 5, "STDP3_RST", 13, 2},
    {13, 7, "VIN1_INT", 8, 1},
    {14, 7, "VIN2_INT", 9, 1},
    {15, 7, "VIN3_INT", 8, 2},
    {16, 7, "VIN4_INT", 9, 2},
    {17, 1, "FPGA_CONF_PROGB", 38, 0},
    {18, 1, "KV5_SRST", 39, 0},
    {19, 1, "KV5_FPGA0_MM", 0, 0},
    {20, 1, "KV5_FPGA1_MM", 4, 0},
    {21, 6, "KV5_FPGA0_INT", 2, 0},
    {22, 6, "KV5_FPGA1_INT", 6, 0},
    {23, 1, "KV5_FPGA0_TIMECAPTURE", 3, 0},
    {24, 1, "KV5_FPGA1_TIMECAPTURE", 7, 0},
    {25, 8, "Module fan", 32, 2},
    {26, 1, "PMC_RSTBTNn", 12, 0},
};

const tagPins10I2cBus sc_aoNexor3QuadI2cBus[] = {
    {1, 3, "KV5_I2C_HW_0", 0, 16, 17, 6000, 0, 0},
    {2, 3, "KV5_I2C_HW_1", 0, 18, 19, 6000, 0, 0},
    {3, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
    {4, 4, "FPGA0_I2C0", 1, 0, 0, 400, 0, 0},
    {5, 4, "FPGA0_I2C1", 1, 0, 0, 400, 1, 0},
    {6, 4, "FPGA1_I2C0", 2, 0, 0, 400, 0, 0},
    {7, 4, "FPGA1_I2C1", 2, 0, 0, 400, 1, 0},
};

// The receivers on buses 6 and 7 have the same address 0xE6 and are separated by bus. The EDID
// rows of kind 18 give an empty address list, which is zero-filled; they are told apart by the
// FPGA in the last value and by the number 1 or 2 in the seventh.
const tagPins10DeviceI2c sc_aoNexor3QuadDevices[] = {
    {1, 5, "FPGA_A0", 1, {0xD0}, {}, 23, 21, 0},
    {2, 5, "FPGA_A1", 2, {0xD0}, {}, 24, 22, 0},
    {3, 4, "FPGA0_PORT0", 1, {0xD2}, {}, 0, 0, 1},
    {4, 4, "FPGA0_PORT1", 1, {0xD4}, {}, 0, 0, 1},
    {5, 4, "FPGA1_PORT0", 2, {0xD2}, {}, 0, 0, 2},
    {6, 4, "FPGA1_PORT1", 2, {0xD4}, {}, 0, 0, 2},
    {7, 20, "DP 1.2 RECEIVER", 4, {0x5E}, {}, 0, 0, 0},
    {8, 19, "DP1.1a RECEIVER 1", 4, {0xE6}, {}, 10, 7, 0},
    {9, 19, "DP1.1a RECEIVER 2", 6, {0xE6}, {}, 11, 8, 0},
    {10, 19, "DP1.1a RECEIVER 3", 7, {0xE6}, {}, 12, 9, 0},
    {11, 18, "EDID EEPROM 1", 1, {}, {}, 1, 0, 1},
    {12, 18, "EDID EEPROM 2", 1, {}, {}, 2, 0, 1},
    {13, 18, "EDID EEPROM 3", 2, {}, {}, 1, 0, 2},
    {14, 18, "EDID EEPROM 4", 2, {}, {}, 2, 0, 2},
};

const tagPins10Maps sc_aoNexor3QuadMaps[] = {
    {5, 7, 3, 0, 0, 1, 1, 1, 13},
    {5, 8, 4, 0, 0, 2, 1, 2, 14},
    {5, 9, 5, 0, 0, 3, 1, 3, 15},
    {5, 10, 6, 0, 0, 4, 1, 4, 16},
};

// DP1 differs from the other three in its second value, 50 against 49, matching its receiver, the
// DP 1.2 device of kind 20 where the others have kind 19.
const tagPins10Connector sc_aoNexor3QuadConnectors[] = {
    {1, 50, "DP1", 1, 3, 7, 11, 0, 0},
    {2, 49, "DP2", 1, 3, 8, 12, 0, 0},
    {3, 49, "DP3", 1, 3, 9, 13, 0, 0},
    {4, 49, "DP4", 1, 3, 10, 14, 0, 0},
};

const tagPins10Calibrate_v1 sc_aoNexor3QuadCalibration[] = {
    {0x0101, 1, 1, 1, {0x35, 0x00, 0x00, 0x00}},
    {0x0101, 1, 2, 0, {0x35, 0x00, 0x00, 0x00}},
    {0x0101, 2, 3, 7, {0x36, 0x00, 0x00, 0x00}},
    {0x0101, 2, 4, 1, {0x36, 0x00, 0x00, 0x00}},
};

const uint32_t sc_uiNexor3QuadOptions = 0x00;

// Passes the older memory object under the same tag as the other boards do the current one. The
// tag alone therefore does not tell a reader which layout follows.
const SKv5PinsBlock sc_aoNexor3QuadBlocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oNexor3QuadCpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oNexor3QuadMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoNexor3QuadMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoNexor3QuadI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoNexor3QuadDevices),
    Kv5PinsArray(ePins10TagMaps, sc_aoNexor3QuadMaps),
    Kv5PinsArray(ePins10TagConnector, sc_aoNexor3QuadConnectors, 48),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoNexor3QuadCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiNexor3QuadOptions),
};

// Nexor3DualTxPins::msc_oPins
const tagPins10Cpu sc_oNexor3DualCpu = {0x5, 3, {6, 0, 0, 0}};

// Differs from the quad board's memory only in the seventh and eighth bytes, which are 0 here and
// 6 there.
const SKv5MemoryV1 sc_oNexor3DualMemory = {{0x01, 0x01, 0x00, 0x00, 6, 6, 0, 0, KV5_MEMORY_TAIL}};

// A subset of the quad board's lines with the same ids and values. The fifth value 2 still names
// the FPGA with device id 2, although this board has no device 1.
const tagPins10MiscIo sc_aoNexor3DualMiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {8, 7, "STDP2_INT", 20, 2},
    {9, 7, "STDP3_INT", 21, 2},
    {11, 5, "STDP2_RST", 12, 2},
    {12, 5, "STDP3_RST", 13, 2},
    {15, 7, "VIN3_INT", 8, 2},
    {16, 7, "VIN4_INT", 9, 2},
    {17, 1, "FPGA_CONF_PROGB", 38, 0},
    {18, 1, "KV5_SRST", 39, 0},
    {20, 1, "KV5_FPGA1_MM", 4, 0},
    {22, 6, "KV5_FPGA1_INT", 6, 0},
    {24, 1, "KV5_FPGA1_TIMECAPTURE", 7, 0},
    {25, 8, "Module fan", 32, 2},
    {26, 1, "PMC_RSTBTNn", 12, 0},
};

const tagPins10I2cBus sc_aoNexor3DualI2cBus[] = {
    {2, 3, "KV5_I2C_HW_1", 0, 18, 19, 6000, 0, 0},
    {3, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
    {6, 4, "FPGA1_I2C0", 2, 0, 0, 400, 0, 0},
    {7, 4, "FPGA1_I2C1", 2, 0, 0, 400, 1, 0},
};

// Only the second FPGA and what belongs to it, under the ids of the quad board. Keeping the
// numbers lets the map rows be the same as the last two of the quad board; closing the gaps would
// mean rewriting every reference.
const tagPins10DeviceI2c sc_aoNexor3DualDevices[] = {
    {2, 5, "FPGA_A1", 2, {0xD0}, {}, 24, 22, 0},
    {5, 4, "FPGA1_PORT0", 2, {0xD2}, {}, 0, 0, 2},
    {6, 4, "FPGA1_PORT1", 2, {0xD4}, {}, 0, 0, 2},
    {9, 19, "DP1.1a RECEIVER 2", 6, {0xE6}, {}, 11, 8, 0},
    {10, 19, "DP1.1a RECEIVER 3", 7, {0xE6}, {}, 12, 9, 0},
    {13, 18, "EDID EEPROM 3", 2, {}, {}, 1, 0, 2},
    {14, 18, "EDID EEPROM 4", 2, {}, {}, 2, 0, 2},
};

const tagPins10Maps sc_aoNexor3DualMaps[] = {
    {5, 9, 5, 0, 0, 3, 1, 3, 15},
    {5, 10, 6, 0, 0, 4, 1, 4, 16},
};

// Ids and labels part here: connectors 3 and 4 are labelled DP1 and DP2, while the quad board
// labels the same ids DP3 and DP4. Code that wants the printed name must take the text and not
// derive it from the id.
const tagPins10Connector sc_aoNexor3DualConnectors[] = {
    {3, 49, "DP1", 1, 3, 9, 13, 0, 0},
    {4, 49, "DP2", 1, 3, 10, 14, 0, 0},
};

// Port numbers stay 3 and 4, as in the sixth value of the map rows. Renumbering them from 1 would
// leave both ports without their calibration row.
const tagPins10Calibrate_v1 sc_aoNexor3DualCalibration[] = {
    {0x0101, 2, 3, 7, {0x36, 0x00, 0x00, 0x00}},
    {0x0101, 2, 4, 1, {0x36, 0x00, 0x00, 0x00}},
};

const uint32_t sc_uiNexor3DualOptions = 0x00;

const SKv5PinsBlock sc_aoNexor3DualBlocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oNexor3DualCpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oNexor3DualMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoNexor3DualMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoNexor3DualI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoNexor3DualDevices),
    Kv5PinsArray(ePins10TagMaps, sc_aoNexor3DualMaps),
    Kv5PinsArray(ePins10TagConnector, sc_aoNexor3DualConnectors, 48),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoNexor3DualCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiNexor3DualOptions),
};

// LumettaUHDPins::msc_oPins
const tagPins10Cpu sc_oLumettaCpu = {0x2, 0, {0, 0, 0, 0}};

const tagPins10MiscIo sc_aoLumettaMiscIo[] = {
    {1, 1, "E2P_WP", 28, 0},
    {2, 1, "PMBUS_ALERTn", 29, 0},
    {3, 1, "FPGA_CONF_PROGB", 38, 0},
    {4, 1, "KV5_SRST", 39, 0},
    {5, 7, "Vin0_Event", 0, 1},
    {18, 5, "HDMI2.0_OE_0", 1, 1},
    {19, 5, "HDMI2.0_EDID_0_WE", 2, 1},
    {11, 7, "Vin1_Event", 8, 1},
    {18, 5, "HDMI2.0_OE_1", 9, 1},
    {19, 5, "HDMI2.0_EDID_1_WE", 10, 1},
    {17, 7, "Vin2_Event", 16, 1},
    {6, 7, "ADV0_Int1", 17, 1},
    {8, 5, "ADV0_RESET", 19, 1},
    {9, 5, "ADV0_EDID_WE_ANALOG", 20, 1},
    {10, 5, "ADV0_EDID_WE_DIGITAL", 21, 1},
    {20, 7, "Vin3_Event", 24, 1},
    {12, 7, "ADV1_Int1", 25, 1},
    {14, 5, "ADV1_RESET", 27, 1},
    {15, 5, "ADV1_EDID_WE_ANALOG", 28, 1},
    {16, 5, "ADV1_EDID_WE_DIGITAL", 29, 1},
    {23, 7, "Vin4_Event", 32, 1},
    {24, 5, "DP_0_OE", 33, 1},
    {25, 7, "Vin5_Event", 40, 1},
    {26, 5, "DP_1_OE", 41, 1},
    {27, 7, "Vin6_Event", 48, 1},
    {28, 5, "SDI_0_LOCK", 49, 1},
    {29, 7, "Vin7_Event", 56, 1},
    {30, 5, "SDI_1_LOCK", 57, 1},
    {31, 8, "Module_fan", 32, 4},
    {32, 6, "KV5_FPGA0_GP2", 27, 0},
    {33, 1, "SPI_MUX_FPGA_SEL", 33, 0},
};

// Nine gateways of one FPGA, numbered 0 to 8 in the seventh value, against bus ids 3 to 11. The
// bus id is the gateway number plus 3, so FPGA_I2C8 is bus 11.
const tagPins10I2cBus sc_aoLumettaI2cBus[] = {
    {1, 3, "KV5_I2C_HW_0", 0, 16, 17, 6000, 0, 0},
    {2, 1, "PMBUS", 0, 31, 30, 400, 0, 0},
    {3, 4, "FPGA_I2C0", 1, 0, 0, 400, 0, 0},
    {4, 4, "FPGA_I2C1", 1, 0, 0, 400, 1, 0},
    {5, 4, "FPGA_I2C2", 1, 0, 0, 400, 2, 0},
    {6, 4, "FPGA_I2C3", 1, 0, 0, 400, 3, 0},
    {7, 4, "FPGA_I2C4", 1, 0, 0, 400, 4, 0},
    {8, 4, "FPGA_I2C5", 1, 0, 0, 400, 5, 0},
    {9, 4, "FPGA_I2C6", 1, 0, 0, 400, 6, 0},
    {10, 4, "FPGA_I2C7", 1, 0, 0, 400, 7, 0},
    {11, 4, "FPGA_I2C8", 1, 0, 0, 400, 8, 0},
};

const tagPins10DeviceI2c sc_aoLumettaDevices[] = {
    {1, 5, "FPGA_LUMETTA_UHD", 1, {0xD0}, {}, 0, 32, 0},
    {2, 4, "FPGA_PORT0", 1, {0xD2}, {}, 0, 0, 1},
    {3, 4, "FPGA_PORT1", 1, {0xD4}, {}, 0, 0, 1},
    {4, 4, "FPGA_PORT2", 1, {0xD6}, {}, 0, 0, 1},
    {5, 4, "FPGA_PORT3", 1, {0xD8}, {}, 0, 0, 1},
    {6, 10, "HDMI RECEIVER 1", 3, {0x40, 0x90, 0x94, 0x84, 0x80, 0x7C, 0x4C, 0x64, 0x6C, 0x68, 0x44, 0x48}, {}, 8, 6, 0},
    {7, 10, "HDMI RECEIVER 2", 4, {0x40, 0x90, 0x94, 0x84, 0x80, 0x7C, 0x4C, 0x64, 0x6C, 0x68, 0x44, 0x48}, {}, 14, 12, 0},
    {10, 13, "HDMI 2.0 PORT 1", 7, {0xBC}, {}, 18, 0, 0},
    {11, 13, "HDMI 2.0 PORT 2", 8, {0xBC}, {}, 21, 0, 0},
    {8, 11, "DISPLAY PORT RECEIVER 1", 5, {0xBC}, {}, 24, 0, 0},
    {9, 11, "DISPLAY PORT RECEIVER 2", 6, {0xBC}, {}, 26, 0, 0},
    {12, 12, "SDI PORT 1", 9, {0x4E}, {}, 28, 0, 0},
    {13, 12, "SDI PORT 2", 10, {0x4E}, {}, 30, 0, 0},
    {14, 8, "EDID Analogue Decoder 1", 3, {0xA6}, {}, 9, 0, 0},
    {15, 8, "EDID Digital Decoder 1", 3, {0xA6}, {}, 10, 0, 0},
    {16, 8, "EDID Analogue Decoder 2", 4, {0xA6}, {}, 15, 0, 0},
    {17, 8, "EDID Digital Decoder 2", 4, {0xA6}, {}, 16, 0, 0},
    {19, 8, "Strapping ", 6, {0xA0}, {}, 3, 0, 0},
    {20, 8, "HDMI 2_0 Port 1", 7, {0xA6}, {}, 19, 0, 0},
    {21, 8, "HDMI 2_0 Port 2", 8, {0xA6}, {}, 22, 0, 0},
    {22, 9, "Clock Generator", 11, {0xE0}, {}, 0, 0, 0},
};

// Eight inputs share four ports. Every port number appears twice, with 1 and then 2 as seventh
// value: port 1 takes device 10 for connector 1 and device 8 for connector 5. A row needs the pair
// of port number and seventh value to be unique.
const tagPins10Maps sc_aoLumettaMaps[] = {
    {5, 10, 2, 0, 0, 1, 1, 1, 5},
    {5, 11, 3, 0, 0, 2, 1, 2, 11},
    {5, 6, 4, 0, 0, 3, 1, 3, 0},
    {5, 7, 5, 0, 0, 4, 1, 4, 0},
    {5, 8, 2, 0, 0, 1, 2, 5, 23},
    {5, 9, 3, 0, 0, 2, 2, 6, 25},
    {5, 12, 4, 0, 0, 3, 2, 7, 27},
    {5, 13, 5, 0, 0, 4, 2, 8, 29},
};

const tagPins10Connector sc_aoLumettaConnectors[] = {
    {3, 43, "HDMI1", 1, 3, 6, 14, 0, 0},
    {3, 1, "ANALOGUE 1", 1, 3, 6, 15, 0, 0},
    {4, 43, "HDMI2", 1, 3, 7, 16, 0, 0},
    {4, 1, "ANALOGUE 2", 1, 3, 7, 17, 0, 0},
    {1, 44, "HDMI20_1", 1, 3, 10, 20, 0, 0},
    {2, 44, "HDMI20_2", 1, 3, 11, 21, 0, 0},
    {5, 50, "DPI1", 1, 3, 8, 0, 0, 0},
    {6, 50, "DPI2", 1, 3, 9, 0, 0, 0},
    {7, 69, "SDI_1", 1, 0, 12, 0, 0, 0},
    {8, 69, "SDI_2", 1, 0, 13, 0, 0, 0},
};

// One row for each port, not for each input, so the two inputs of a port use the same calibration.
const tagPins10Calibrate_v1 sc_aoLumettaCalibration[] = {
    {0x0101, 1, 1, 0, {0x45, 0x00, 0x00, 0x96}},
    {0x0101, 1, 2, 0, {0x45, 0x00, 0x00, 0x96}},
    {0x0101, 1, 3, 12, {0x45, 0x00, 0x00, 0x96}},
    {0x0101, 1, 4, 12, {0x45, 0x00, 0x00, 0x96}},
};

const uint32_t sc_uiLumettaOptions = 0x00;

const SKv5PinsBlock sc_aoLumettaBlocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oLumettaCpu),
    Kv5PinsArray(ePins10TagArray8, sc_aoArray8),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoLumettaMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoLumettaI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoLumettaDevices),
    Kv5PinsArray(ePins10TagMaps, sc_aoLumettaMaps),
    Kv5PinsArray(ePins10TagConnector, sc_aoLumettaConnectors, 48),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoLumettaCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiLumettaOptions),
};

// PellHdmiInPins::msc_oPins
const tagPins10MiscIo sc_aoPellHdmiInMiscIo[] = {
    {1, 5, "%s HDMI1_RSTn", 4, 1},
    {2, 5, "%s HDMI2_RSTn", 5, 1},
    {3, 5, "%s HDMI3_RSTn", 6, 1},
    {4, 5, "%s HDMI4_RSTn", 7, 1},
    {5, 7, "%s HDMI1_INT", 8, 1},
    {6, 7, "%s HDMI2_INT", 9, 1},
    {7, 7, "%s HDMI3_INT", 10, 1},
    {8, 7, "%s HDMI4_INT", 11, 1},
    {9, 7, "%s VIN1_INT", 36, 1},
    {10, 7, "%s VIN2_INT", 37, 1},
    {11, 7, "%s VIN3_INT", 38, 1},
    {12, 7, "%s VIN4_INT", 39, 1},
    {13, 5, "%s GP 4", 4, 1},
};

// The names contain a printf-style %s and are patterns, not final names. Passing one as a format
// string needs exactly one string argument.
const tagPins10I2cBus sc_aoPellHdmiInI2cBus[] = {
    {1, 4, "%s I2C 0", 1, 0, 0, 100, 0, 0},
    {2, 4, "%s I2C 1", 1, 0, 0, 100, 1, 0},
    {3, 4, "%s I2C 2", 1, 0, 0, 100, 2, 0},
};

// Device ids begin at 2. The port row, the buses and the misc-IO lines refer to device 1, which
// this table does not define, so its rows resolve only together with an element that supplies that
// id.
const tagPins10DeviceI2c sc_aoPellHdmiInDevices[] = {
    {2, 4, "%s Port", 4, {0xD2}, {}, 1, 0, 1},
    {3, 7, "%s HDMI Receiver 1", 1, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 1, 5, 0},
    {4, 7, "%s HDMI Receiver 2", 1, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 2, 6, 0},
    {5, 7, "%s HDMI Receiver 3", 2, {0x98, 0x98, 0x80, 0x7C, 0x4C, 0x64, 0x26, 0x68, 0x44}, {}, 3, 7, 0},
    {6, 7, "%s HDMI Receiver 4", 2, {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46}, {}, 4, 8, 0},
    {7, 8, "%s EDID EEPROM 1", 1, {0xA0}, {}, 0, 0, 0},
    {8, 8, "%s EDID EEPROM 2", 1, {0xA0}, {}, 1, 0, 0},
    {9, 8, "%s EDID EEPROM 3", 2, {0xA0}, {}, 2, 0, 0},
    {10, 8, "%s EDID EEPROM 4", 2, {0xA0}, {}, 3, 0, 0},
    {11, 9, "%s CDC913 VCXO 0", 1, {0xCA}, {}, 0, 0, 0},
    {12, 9, "%s CDC913 VCXO 1", 2, {0xCA}, {}, 0, 0, 0},
    {13, 9, "%s CDC913 VCXO 2", 3, {0xCA}, {}, 0, 0, 0},
};

// All rows use the single port, device 2. The seventh value separates them, running from 1 to 4
// for the rows of kind 5 and from 5 to 8 for those of kind 8, so each receiver appears twice:
// device 3 has 1 and 5.
const tagPins10Maps sc_aoPellHdmiInMaps[] = {
    {5, 3, 2, 0, 0, 1, 1, 1, 9},
    {5, 4, 2, 0, 0, 1, 2, 2, 10},
    {5, 5, 2, 0, 0, 1, 3, 3, 11},
    {5, 6, 2, 0, 0, 1, 4, 4, 12},
    {8, 3, 2, 0, 0, 1, 5, 1, 0},
    {8, 4, 2, 0, 0, 1, 6, 2, 0},
    {8, 5, 2, 0, 0, 1, 7, 3, 0},
    {8, 6, 2, 0, 0, 1, 8, 4, 0},
};

const tagPins10Connector sc_aoPellHdmiInConnectors[] = {
    {1, 43, "%s HDMI1", 5, 3, 3, 7, 0, 0},
    {2, 43, "%s HDMI2", 5, 3, 4, 8, 0, 0},
    {3, 43, "%s HDMI3", 5, 3, 5, 9, 0, 0},
    {4, 43, "%s HDMI4", 5, 3, 6, 10, 0, 0},
};

const tagPins10Calibrate_v1 sc_aoPellHdmiInCalibration[] = {
    {0x0101, 1, 1, 6, {0x0f, 0x00, 0x00, 0x0f}},
    {0x0101, 2, 2, 5, {0x0f, 0x00, 0x00, 0x0f}},
    {0x0101, 3, 3, 12, {0x0f, 0x00, 0x00, 0x0f}},
    {0x0101, 4, 4, 6, {0x0f, 0x00, 0x00, 0x0f}},
};

// Without CPU, clock, memory and option blocks, unlike the board descriptions. This list adds to a
// board and is not enough to bring one up.
const SKv5PinsBlock sc_aoPellHdmiInBlocks[] = {
    Kv5PinsArray(ePins10TagMiscIo, sc_aoPellHdmiInMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoPellHdmiInI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoPellHdmiInDevices),
    Kv5PinsArray(ePins10TagMaps, sc_aoPellHdmiInMaps),
    Kv5PinsArray(ePins10TagConnector, sc_aoPellHdmiInConnectors, 48),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoPellHdmiInCalibration),
};

// PellDPOutPins::msc_oPins
const tagPins10MiscIo sc_aoPellDPOutMiscIo[] = {
    {1, 5, "%s DP1_RSTn", 4, 1},
    {2, 5, "%s DP2_RSTn", 5, 1},
    {3, 5, "%s DP3_RSTn", 6, 1},
    {4, 5, "%s DP4_RSTn", 7, 1},
    {5, 7, "%s DP1_INT", 0, 1},
    {6, 7, "%s DP2_INT", 1, 1},
    {7, 7, "%s DP3_INT", 2, 1},
    {8, 7, "%s DP4_INT", 3, 1},
    {9, 5, "%s GP 8", 8, 1},
};

// Nine gateways for nine clock chips, all with address 0xCA and hence one on each bus.
// Transmitters use just the first four.
const tagPins10I2cBus sc_aoPellDPOutI2cBus[] = {
    {1, 4, "%s I2C 0", 1, 0, 0, 100, 0, 0},
    {2, 4, "%s I2C 1", 1, 0, 0, 100, 1, 0},
    {3, 4, "%s I2C 2", 1, 0, 0, 100, 2, 0},
    {4, 4, "%s I2C 3", 1, 0, 0, 100, 3, 0},
    {5, 4, "%s I2C 4", 1, 0, 0, 100, 4, 0},
    {6, 4, "%s I2C 5", 1, 0, 0, 100, 5, 0},
    {7, 4, "%s I2C 6", 1, 0, 0, 100, 6, 0},
    {8, 4, "%s I2C 7", 1, 0, 0, 100, 7, 0},
    {9, 4, "%s I2C 8", 1, 0, 0, 100, 8, 0},
};

const tagPins10DeviceI2c sc_aoPellDPOutDevices[] = {
    {2, 4, "%s Port", 4, {0xD2}, {}, 1, 0, 1},
    {3, 6, "%s DP encoder 1", 1, {0x10, 0x12, 0x14, 0x16}, {}, 1, 5, 0},
    {4, 6, "%s DP encoder 2", 2, {0x10, 0x12, 0x14, 0x16}, {}, 2, 6, 0},
    {5, 6, "%s DP encoder 3", 3, {0x10, 0x12, 0x14, 0x16}, {}, 3, 7, 0},
    {6, 6, "%s DP encoder 4", 4, {0x10, 0x12, 0x14, 0x16}, {}, 4, 8, 0},
    {7, 9, "%s CDC913 VCXO A0", 1, {0xCA}, {}, 0, 0, 0},
    {8, 9, "%s CDC913 VCXO A1", 2, {0xCA}, {}, 0, 0, 0},
    {9, 9, "%s CDC913 VCXO B0", 3, {0xCA}, {}, 0, 0, 0},
    {10, 9, "%s CDC913 VCXO B1", 4, {0xCA}, {}, 0, 0, 0},
    {11, 9, "%s CDC913 VCXO C0", 5, {0xCA}, {}, 0, 0, 0},
    {12, 9, "%s CDC913 VCXO C1", 6, {0xCA}, {}, 0, 0, 0},
    {13, 9, "%s CDC913 VCXO D0", 7, {0xCA}, {}, 0, 0, 0},
    {14, 9, "%s CDC913 VCXO D1", 8, {0xCA}, {}, 0, 0, 0},
    {15, 9, "%s CDC913 VCXO 1588", 9, {0xCA}, {}, 0, 0, 0},
};

// Every output has two clocks of its own: the row of kind 3 takes the one with the higher id and
// the row of kind 7 the lower. Encoder 1 uses 8 (A1) and 7 (A0), encoder 4 uses 14 and 13. No row
// names clock 15.
const tagPins10Maps sc_aoPellDPOutMaps[] = {
    {3, 3, 2, 17, 8, 1, 1, 1, 0},
    {3, 4, 2, 17, 10, 1, 2, 2, 0},
    {3, 5, 2, 17, 12, 1, 3, 3, 0},
    {3, 6, 2, 17, 14, 1, 4, 4, 0},
    {7, 3, 2, 17, 7, 1, 5, 1, 0},
    {7, 4, 2, 17, 9, 1, 6, 2, 0},
    {7, 5, 2, 17, 11, 1, 7, 3, 0},
    {7, 6, 2, 17, 13, 1, 8, 4, 0},
};

const tagPins10Connector sc_aoPellDPOutConnectors[] = {
    {1, 48, "%s DP1", 10, 3, 3, 0, 0, 0},
    {2, 48, "%s DP2", 10, 3, 4, 0, 0, 0},
    {3, 48, "%s DP3", 10, 3, 5, 0, 0, 0},
    {4, 48, "%s DP4", 10, 3, 6, 0, 0, 0},
};

const tagPins10Calibrate_v1 sc_aoPellDPOutCalibration[] = {
    {0x0101, 1, 1, 6, {0x0f, 0x00, 0x00, 0x0f}},
    {0x0101, 2, 2, 5, {0x0f, 0x00, 0x00, 0x0f}},
    {0x0101, 3, 3, 12, {0x0f, 0x00, 0x00, 0x0f}},
    {0x0101, 4, 4, 6, {0x0f, 0x00, 0x00, 0x0f}},
};

const SKv5PinsBlock sc_aoPellDPOutBlocks[] = {
    Kv5PinsArray(ePins10TagMiscIo, sc_aoPellDPOutMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoPellDPOutI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoPellDPOutDevices),
    Kv5PinsArray(ePins10TagMaps, sc_aoPellDPOutMaps),
    Kv5PinsArray(ePins10TagConnector, sc_aoPellDPOutConnectors, 48),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoPellDPOutCalibration),
};


// Ostrel2: the Brisa input table with audio-input maps and other link words.
const tagPins10Maps sc_aoOstrel2Maps[] = {
    {5, 7, 3, 0, 0, 1, 1, 1, 12},
    {5, 8, 4, 0, 0, 2, 1, 2, 13},
    {5, 9, 5, 0, 0, 3, 1, 3, 14},
    {5, 10, 6, 0, 0, 4, 1, 4, 15},
    {8, 7, 3, 0, 0, 1, 2, 1, 12},
    {8, 8, 4, 0, 0, 2, 2, 2, 13},
    {8, 9, 5, 0, 0, 3, 2, 3, 14},
    {8, 10, 6, 0, 0, 4, 2, 4, 15},
};

// The same devices as on the Brisa input board. The link word is 5 instead of 1, in step with the
// four rows of kind 8 that the maps above add for these connectors.
const tagPins10Connector sc_aoOstrel2Connectors[] = {
    {1, 43, "HDMI1", 5, 3, 7, 12, 0, 0},
    {2, 43, "HDMI2", 5, 3, 8, 13, 0, 0},
    {3, 43, "HDMI3", 5, 3, 9, 14, 0, 0},
    {4, 43, "HDMI4", 5, 3, 10, 15, 0, 0},
};

// Only maps and connectors are this board's own; all other entries are the Brisa input objects. A
// change meant for Ostrel2 alone needs a separate copy of the array first.
const SKv5PinsBlock sc_aoOstrel2Blocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oBrisaInCpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Kv5PinsArray(ePins10TagMiscIo, sc_aoBrisaInMiscIo),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoBrisaInI2cBus),
    Kv5PinsArray(ePins10TagDeviceI2c, sc_aoBrisaInDevices),
    Kv5PinsArray(ePins10TagMaps, sc_aoOstrel2Maps),
    Kv5PinsArray(ePins10TagConnector, sc_aoOstrel2Connectors, 48),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoBrisaInCalibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiBrisaInOptions),
};

// Ostrel40 revision 0: without the I/O expander (the last I2C device) and its
// lines (the last five misc-IO elements).
constexpr SKv5PinsBlock Leading(SKv5PinsBlock block, uint16_t dropped)
{
    // Works on a by-value copy, so the full block of the other revision stays as it is, and only
    // the count changes: elements can be dropped from the end, never from the middle. The count
    // must be at least as large as the number dropped; 2 - 3 would wrap to 65535 in the 16-bit
    // cast.
    block.usCount = static_cast<uint16_t>(block.usCount - dropped);
    return block;
}

const SKv5PinsBlock sc_aoOstrel40Rev0Blocks[] = {
    Kv5PinsPlain(ePins10TagCpu, sc_oOstrel40Cpu),
    Kv5PinsPlain(ePins10TagClock, sc_oClock),
    Kv5PinsPlain(ePins10TagMemory, sc_oMemory),
    Leading(Kv5PinsArray(ePins10TagMiscIo, sc_aoOstrel40MiscIo), 5),
    Kv5PinsArray(ePins10TagI2cBus, sc_aoOstrel40I2cBus),
    Leading(Kv5PinsArray(ePins10TagDeviceI2c, sc_aoOstrel40Devices), 1),
    Kv5PinsArray(ePins10TagMaps, sc_aoOstrel40Rev0Maps),
    Kv5PinsArray(ePins10TagConnector, sc_aoOstrel40Connectors, 52),
    Kv5PinsArray(ePins10TagCalibrate, sc_aoOstrel40Calibration),
    Kv5PinsPlain(ePins10TagFactoryOptions, sc_uiOstrel40Options),
};

// Takes the block count from the array type, so adding a block to a list cannot leave a stale
// number behind. The table refers to the array and does not copy it; a list passed here must have
// static storage, as all the lists above do.
template <size_t N>
constexpr SKv5PinsTable Table(const SKv5PinsHeader& header, const SKv5PinsBlock (&blocks)[N])
{
    return SKv5PinsTable{header, blocks, N};
}

// Packs a header's PCB word: the number in the upper 16 bits, the revision in bits 8 to 15 and
// zero below.
constexpr uint32_t Pcb(uint32_t number, uint32_t revision)
{
    // The shifts bind tighter than the OR. Pcb(5318, 2) is 0x14C6 << 16 | 0x0200 = 0x14C60200. A
    // revision above 255 would spill into the number.
    return number << 16 | revision << 8;
}

} // namespace

// Header texts the boards leave open are neutral placeholders; PCB numbers
// other than 5318 are the model numbers of this library.
const SKv5PinsTable DefaultPins::msc_oPins =
    Table({2015, 5, 8, "Default", Pcb(5318, 2), "Default"}, sc_aoDefaultBlocks);
const SKv5PinsTable DefaultPins::msc_oVirtualOutput =
    Table({2015, 7, 20, "Default", Pcb(5400, 1), "Default"}, sc_aoVirtualBlocks);
const SKv5PinsTable Kv5CmPins::msc_oPins = Table({2016, 1, 1, "00000000", Pcb(5400, 2), "KV5CM"}, sc_aoKv5CmBlocks);
const SKv5PinsTable Q31Pins::msc_oPins = Table({2015, 7, 13, "00000000", Pcb(5410, 0), "Q31"}, sc_aoQ31Blocks);
const SKv5PinsTable Daz1Pins::msc_oPins = Table({2015, 3, 6, "00000000", Pcb(5320, 1), "DAZ1"}, sc_aoDaz1Blocks);
// Both FPGA variants carry the PCB word of the board table itself, so the choice between them
// cannot be made from that word.
const SKv5PinsTable Daz1Pins::msc_oFpgaPinsDvo =
    Table({2015, 3, 6, "Default", Pcb(5320, 1), "Default"}, sc_aoDaz1DvoBlocks);
const SKv5PinsTable Daz1Pins::msc_oFpgaPinsFpgaPort =
    Table({2015, 3, 6, "Default", Pcb(5320, 1), "Default"}, sc_aoDaz1FpgaPortBlocks);
const SKv5PinsTable BrisaInPins::msc_oPins = Table({2016, 1, 1, "00000000", Pcb(5318, 2), "BRISA IN"}, sc_aoBrisaInBlocks);
// The PCB word is the same as in the default and the Brisa input header. It does not identify a
// table, which is why the image list below is searched by table address.
const SKv5PinsTable Ostrel2Pins::msc_oPins = Table({2016, 1, 1, "00000000", Pcb(5318, 2), "OSTREL 2"}, sc_aoOstrel2Blocks);
const SKv5PinsTable BrisaOutPins::msc_oPins =
    Table({2015, 5, 8, "00000000", Pcb(5330, 0), "BRISA OUT"}, sc_aoBrisaOutBlocks);
const SKv5PinsTable Ostrel40QuadPins::msc_oPins =
    Table({2016, 1, 1, "00000000", Pcb(5340, 0), "OSTREL40 QUAD"}, sc_aoOstrel40Blocks);
const SKv5PinsTable Ostrel40QuadRev0Pins::msc_oPins =
    Table({2016, 1, 1, "00000000", Pcb(5340, 0), "OSTREL40 QUAD R0"}, sc_aoOstrel40Rev0Blocks);
const SKv5PinsTable Nexor3QuadTxPins::msc_oPins =
    Table({2017, 1, 1, "00000000", Pcb(5350, 1), "NEXOR3 QUAD"}, sc_aoNexor3QuadBlocks);
const SKv5PinsTable Nexor3DualTxPins::msc_oPins =
    Table({2017, 1, 1, "00000000", Pcb(5351, 1), "NEXOR3 DUAL"}, sc_aoNexor3DualBlocks);
const SKv5PinsTable LumettaUHDPins::msc_oPins =
    Table({2015, 3, 6, "Default", Pcb(5360, 1), "Default"}, sc_aoLumettaBlocks);
const SKv5PinsTable PellHdmiInPins::msc_oPins =
    Table({2015, 3, 6, "Default", Pcb(5370, 0), "Default"}, sc_aoPellHdmiInBlocks);
const SKv5PinsTable PellDPOutPins::msc_oPins =
    Table({2015, 7, 17, "Default", Pcb(5371, 0), "Default"}, sc_aoPellDPOutBlocks);

namespace
{

// One serialised table. The address is its key and the byte vector owns the image that callers
// receive a pointer into.
struct SKv5Image
{
    const SKv5PinsTable* poTable;
    std::vector<unsigned char> aucBytes;
};

// Built once, on first use (thread-safe static initialisation), constant after.
const std::vector<SKv5Image>& Images()
{
    // The lambda runs inside the initialisation of the static, so other threads wait until the
    // list is complete and never see half of it. Should it throw, for example when memory runs
    // out, the static stays uninitialised and the next call starts over.
    static const std::vector<SKv5Image> s_aoImages = [] {
        // Every table defined above must appear here. The list is written by hand, and a forgotten
        // entry shows up only at run time, as a null image.
        const SKv5PinsTable* const tables[] = {
            &DefaultPins::msc_oPins,       &DefaultPins::msc_oVirtualOutput, &Kv5CmPins::msc_oPins,
            &Q31Pins::msc_oPins,           &Daz1Pins::msc_oPins,             &Daz1Pins::msc_oFpgaPinsDvo,
            &Daz1Pins::msc_oFpgaPinsFpgaPort, &BrisaInPins::msc_oPins,       &Ostrel2Pins::msc_oPins,
            &BrisaOutPins::msc_oPins,      &Ostrel40QuadPins::msc_oPins,     &Ostrel40QuadRev0Pins::msc_oPins,
            &Nexor3QuadTxPins::msc_oPins,  &Nexor3DualTxPins::msc_oPins,     &LumettaUHDPins::msc_oPins,
            &PellHdmiInPins::msc_oPins,    &PellDPOutPins::msc_oPins,
        };
        std::vector<SKv5Image> images;
        // All images are built at once, even if a program asks for one. The vector may move its
        // entries while it grows, which is harmless because no pointer into an image has been
        // handed out yet; after this loop nothing changes it.
        for (const SKv5PinsTable* table : tables)
            images.push_back({table, Kv5PinsSerialize(*table)});
        return images;
    }();
    return s_aoImages;
}

} // namespace

// Gives the serialised bytes of one of the tables above, and their number through size when the
// caller wants it. The pointer refers to the static list: it is the same on every call, lasts
// until static objects are destroyed, and is not the caller's to free or modify.
const unsigned char* Kv5BuiltInPinsImage(const SKv5PinsTable& table, uint32_t* size)
{
    for (const SKv5Image& image : Images())
    {
        // Compares addresses, not contents. A copy of a table, even an exact one, is not found, so
        // callers have to pass the static member itself.
        if (image.poTable == &table)
        {
            if (size != nullptr)
                *size = static_cast<uint32_t>(image.aucBytes.size());
            return image.aucBytes.data();
        }
    }
    // Unknown table: size is cleared so that a caller who looks only at the size does not go on
    // with an old value.
    if (size != nullptr)
        *size = 0;
    return nullptr;
}
