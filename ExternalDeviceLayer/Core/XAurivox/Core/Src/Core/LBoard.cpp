// Board interface over a board's context.
#include "LBoard.h"

#include "LDevices.h"
#include "XContext.h"

extern "C" LStatus LBoard_Initialize(LDEVICE_OBJECT* device)
{
    XContext* context = device != nullptr ? LDevice_GetXContext(device) : nullptr;
    if (context == nullptr)
        return LStatus_INVALID_PARAM;
    return static_cast<LStatus>(context->InitializeHardware());
}
