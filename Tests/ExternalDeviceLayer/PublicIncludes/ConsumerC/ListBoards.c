/* A C11 program over the installed device layer: loads the library, lists the
 * boards with their temperature (custom call 0) and reads the DPCD revision
 * of video output 0 of board 0 (custom calls 22 and 23). */
#include <stdio.h>

#include "LAurivox.h"
#include "LBoard.h"

/* The build stops here if this C compiler lays out the structures with other sizes than 24 and 28
   bytes, since the custom calls below pass them as raw memory with only a sizeof. */
_Static_assert(sizeof(tagLBoard_CustomCall_ReadDpcdIn) == 24, "the custom call 22 input");
_Static_assert(sizeof(tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut) == 28, "the custom call 23 output");

int main(void)
{
    LStatus status = Aurivox_Load();
    if (status != LStatus_OK)
        fprintf(stderr, "ListBoards: Aurivox_Load failed with status %d\n", (int)status);
    for (uint32_t i = 0; i < Aurivox_GetDeviceCount(); ++i)
    {
        LDEVICE_OBJECT* board = Aurivox_GetDevice(i);
        tagLBoard_Info info = {0};
        uint32_t centiKelvin = 0;
        /* The size goes in before the call; every other field is still zero from the initialiser. */
        info.uiSize = sizeof(info);
        /* A board that gives no information gets no line, and the numbers of later boards still
           match their device index. */
        if (LBoard_GetBoardInformation(board, &info) != LStatus_OK)
            continue;
        printf("Board %u: %s", i, info.szProductName);
        /* The value is in hundredths of a kelvin: 30005 prints as 300.05 K, the %02u keeping the
           zero. If the call fails, the line ends after the name. */
        if (LBoard_CustomCall(board, 0, NULL, 0, &centiKelvin, sizeof(centiKelvin)) == LStatus_OK)
            printf(", %u.%02u K", centiKelvin / 100, centiKelvin % 100);
        printf("\n");
    }
    if (Aurivox_GetDeviceCount() != 0)
    {
        uint8_t revision = 0;
        uint32_t output = 0;
        tagLBoard_CustomCall_ReadDpcdIn read = {0};
        tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut info = {0};
        read.uiSize = 1;
        read.pucBuffer = &revision;
        /* Call 22 has no output buffer; its byte arrives through pucBuffer in revision. Call 23 is
           made only after call 22 succeeded, and nothing is printed unless both did. */
        if (LBoard_CustomCall(Aurivox_GetDevice(0), 22, &read, sizeof(read), NULL, 0) == LStatus_OK &&
            LBoard_CustomCall(Aurivox_GetDevice(0), 23, &output, sizeof(output), &info, sizeof(info)) == LStatus_OK)
            printf("Video output 0: DPCD revision 0x%02X (%u.%u)\n", revision, info.ucDpcdMajorRevision,
                   info.ucDpcdMinorRevision);
    }
    Aurivox_UnLoad();
    return 0;
}
