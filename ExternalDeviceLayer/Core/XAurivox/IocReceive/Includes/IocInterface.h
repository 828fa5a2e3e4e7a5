// The functions of the interface that the IOC layer reaches, from the
// library's own headers.
#pragma once

#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LBoard.h"
#include "LBoardBus.h"
#include "LBuffer.h"
#include "LBufferClass.h"
#include "LBufferInternal.h"
#include "LDebug.h"
#include "LDevices.h"
#include "LManageHandle.h"
#include "LStatus.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
