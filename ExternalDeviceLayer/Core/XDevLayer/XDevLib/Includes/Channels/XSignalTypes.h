// A channel's list (a CMArray) of signal types (LVideo_SignalType or LAudio_SignalType),
// each listed once, in the order it was added; what the channel's
// AddSignalType and GetSignalType(index) answer. Not thread-safe: the
// channel fills its list while the board is built.
#pragma once

#include "CMArrayTryAdd.h"
#include "LStatus.h"

// Appends type to the list; -2 (nothing added) when it is listed already,
// LStatus_OUT_OF_MEMORY (nothing added) when the list could not grow.
template <class LIST, class TYPE> LStatus XSignalTypes_Add(LIST& list, TYPE type)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list[i] == type)
            return LStatus_INVALID_PARAM;
    return CMArray_TryAdd(list, type) ? LStatus_OK : LStatus_OUT_OF_MEMORY;
}

// The list's type at index into *type: -2 on a null output, LStatus_NO_MORE_DATA
// past the end.
template <class LIST, class TYPE> LStatus XSignalTypes_Get(const LIST& list, unsigned int index, TYPE* type)
{
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    if (index >= static_cast<unsigned int>(list.GetCount()))
        return LStatus_NO_MORE_DATA;
    *type = list[static_cast<int>(index)];
    return LStatus_OK;
}
