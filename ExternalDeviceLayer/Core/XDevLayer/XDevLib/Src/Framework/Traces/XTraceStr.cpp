/*
 * Holds the fixed table that turns the numeric codes in trace records into readable text, and
 * hands it out as a start address and a size in bytes. The codes fall into ranges by kind, such as
 * statuses, devices, bus transfers and argument formats, and several ranges are built as a base
 * plus a number, so a reader can compute a code and look it up. Nothing here does the lookup or
 * changes the table.
 */
#include "XTraceStr.h"

namespace
{

// Rows are not sorted by code (0x02FE comes before 0x0213), so a lookup has to scan rather than
// bisect. Codes are unique but texts are not: three codes share "Read", so text cannot be mapped
// back to a code. Worked codes: format 2 gives 0x2301 + 2 = 0x2303, "Hex8"; bus address 0xA0 gives
// 0x1100 + 0xA0 = 0x11A0, "EEprom or EDID". The transfer codes 0x1101 and 0x1102 lie in that
// device range too, so addresses 1 and 2 cannot be given names.
const SXTraceString sc_aoXTraceStringTable[XTraceStr::sc_uiEntryCount] = {
    // Status names.
    {0x0100, "LStatus_OK"},
    {0x0101, "LStatus_FAIL"},
    {0x0102, "LStatus_INVALID_PARAM"},
    {0x0103, "LStatus_TIMEOUT"},
    {0x0104, "LStatus_NO_MORE_DATA"},
    {0x0105, "LStatus_OUT_OF_MEMORY"},
    {0x0106, "LStatus_OUT_OF_RESOURCES"},
    {0x0107, "LStatus_RESOURCES_BUSY"},
    {0x0108, "LStatus_ACCESS_DENIED"},
    {0x0109, "LStatus_UNSUPPORTED"},
    {0x010A, "LStatus_CANCELED"},
    {0x010B, "LStatus_NOT_OPTIMAL"},
    {0x010C, "LStatus_HARDWARE_MALFUNCTION"},
    {0x01FF, "LStatus_OTHER"},
    // Device kinds: 0x200 + device type.
    {0x0200, "PixClock"},
    {0x0201, "Crtc"},
    {0x0202, "CrtcRequester"},
    {0x0203, "Overlay"},
    {0x0204, "Encoder"},
    {0x0205, "LUT"},
    {0x0206, "Cursor"},
    {0x0207, "VideoOut"},
    {0x0208, "IoAccess"},
    {0x0209, "DVO"},
    {0x020A, "VIN"},
    {0x020B, "Decoder"},
    {0x020C, "RefCounter"},
    {0x020D, "Fpga"},
    {0x020E, "CoreInit"},
    {0x020F, "VideoCounter"},
    {0x0210, "EEPROM"},
    {0x0211, "Selector"},
    {0x0212, "AIN"},
    {0x02FE, "Blit"},
    {0x02FF, "GenlockEngine"},
    {0x0213, "Tachometer"},
    {0x021B, "AudioRequester"},
    {0x021C, "EdidMicroController"},
    {0x021D, "Clock"},
    // Register accesses and I2C transfers.
    {0x1001, "Read"},
    {0x1002, "Read"},
    {0x1003, "Read"},
    {0x1004, "Write"},
    {0x1005, "Write"},
    {0x1006, "Write"},
    {0x1101, "I2cWrite"},
    {0x1102, "I2cRead"},
    // Registrations in the board context.
    {0x1201, "XRegisterBoard"},
    {0x1202, "XRegisterXDev "},
    {0x1203, "XRegisterI2c"},
    {0x1204, "XRegisterI2cEnum"},
    {0x1205, "XRegisterIoEnum"},
    {0x1206, "XRegisterVideoIn"},
    {0x1207, "XRegisterVideoOut"},
    {0x1208, "XRegisterFpgaSim"},
    {0x120A, "XRegisterFpgaPort"},
    {0x120B, "XRegisterIoCtrl"},
    {0x120C, "XRegisterAudioIn"},
    {0x120D, "XRegisterAudioOut"},
    // Board functions of the function interface.
    {0x1301, "LBoard_OpenI2c"},
    {0x1302, "LBoard_CloseI2c"},
    {0x1303, "LBoard_RegRead"},
    {0x1304, "LBoard_RegWrite"},
    // The recorder and its argument formats (0x2301 + format).
    {0x2301, "Debug trace manager"},
    {0x2302, "Dec8"},
    {0x2303, "Hex8"},
    {0x2304, "Chr8"},
    {0x2305, "Dec16"},
    {0x2306, "Hex16"},
    {0x2307, "Msg16"},
    {0x2308, "Dec32"},
    {0x2309, "Hex32"},
    {0x230A, "Dec64"},
    {0x230B, "Hex64"},
    {0x230C, "Str8"},
    // I2C devices: 0x1100 + 8-bit bus address.
    {0x1110, "uCtl or DP501 P0: Main control map"},
    {0x1112, "uCtl or DP501 P1: link layer control map"},
    {0x1114, "uCtl or DP501 P2: physical layer control map"},
    {0x1116, "uCtl or DP501 P3: reserved map"},
    {0x11A0, "EEprom or EDID"},
    {0x11A8, "EEprom"},
    {0x1160, "EDID microcontroller"},
    {0x116E, "DDC-CI or ADV7441 EDID map"},
    {0x1172, "Lontium LT86102SX"},
    {0x11E2, "ADC ADAU1978"},
    {0x1198, "ADV7619: IO #1"},
    {0x119A, "ADV7619: IO #2"},
    {0x1180, "ADV7619: CEC #1"},
    {0x1182, "ADV7619: CEC #2"},
    {0x117C, "ADV7619: InfoFrame #1"},
    {0x117E, "ADV7619: InfoFrame #2"},
    {0x114C, "ADV7619: DPLL #1"},
    {0x114E, "ADV7619: DPLL #2"},
    {0x1164, "ADV7619: Repeater #1"},
    {0x1166, "ADV7619: Repeater #2"},
    {0x1126, "ADV7619: EDID #1"},
    {0x1128, "ADV7619: EDID #2"},
    {0x1168, "ADV7619: HDMI #1"},
    {0x116A, "ADV7619: HDMI #2"},
    {0x1144, "ADV7619: CP #1"},
    {0x1146, "ADV7619: CP #2"},
    // ADV7619 procedure markers.
    {0x1401, "ADV7619: DetectSource - Start"},
    {0x1402, "ADV7619: DetectSource - End"},
    {0x1403, "ADV7619: TimingExtractor - Start"},
    {0x1404, "ADV7619: TimingExtractor - End"},
    {0x1405, "ADV7619: ConfigureMode - Start"},
    {0x1406, "ADV7619: ConfigureMode - End"},
    {0x1407, "ADV7619: GetTmdsClockKHz - Start"},
    {0x1408, "ADV7619: GetTmdsClockKHz - End"},
    {0x1409, "ADV7619: SetLlcFrequency - Start"},
    {0x140A, "ADV7619: SetLlcFrequency - End"},
    {0x140B, "ADV7619: HandleInterrupt - Start"},
    {0x140C, "ADV7619: HandleInterrupt - End"},
    // FPGA and board peripherals.
    {0x11D0, "FPGA common"},
    {0x11D2, "FPGA port #1"},
    {0x11D4, "FPGA port #2"},
    {0x11D6, "FPGA port #3"},
    {0x11D8, "FPGA port #4"},
    {0x11CA, "TI CDCE913 PLL"},
    {0x1130, "Kv5 PWM Fan controller (AMC6821)"},
    {0x1134, "Qxe PWM Fan controller (AMC6821)"},
};

// Stops the build when the row count or row layout changes the table's size. The 121 rows listed,
// at 130 bytes each, make 15730. A new row therefore needs both sc_uiEntryCount and this number
// raised; raising the count alone would add a zeroed row.
static_assert(sizeof(sc_aoXTraceStringTable) == 15730, "the code-name table is 15730 bytes");

} // namespace

// The table is constant and has static storage, so the pointer stays valid while the program runs
// and must not be freed.
const SXTraceString* XTraceStr::GetTraceStringTable()
{
    return sc_aoXTraceStringTable;
}

// The size is in bytes, not rows: divide by sizeof(SXTraceString) to get the number of entries to
// scan.
unsigned int XTraceStr::GetTraceStringTableSize()
{
    return sizeof(sc_aoXTraceStringTable);
}
