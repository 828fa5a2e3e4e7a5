// CMArray::Add that says whether the element went in: a growth that finds no
// memory is reported by the array and leaves it unchanged, and a caller that
// registers an object there must then undo what it made.
//
//   if (!CMArray_TryAdd(handlers, handler)) ... undo, LStatus_OUT_OF_MEMORY
#pragma once

#include "CMArray.h"

template <class TYPE, class ARG_TYPE, class ELEMENT> bool CMArray_TryAdd(CMArray<TYPE, ARG_TYPE>& array, const ELEMENT& element)
{
    const int before = array.GetCount();
    array.Add(element);
    return array.GetCount() == before + 1;
}
