// What the interface headers need to read the same as C and as C++: the
// fixed-size integers, the layout checks (static_assert, alignas, offsetof),
// and enumerations of a fixed underlying type. C has no such enumerations,
// so there an enumeration's type is its underlying integer and its constants
// stay plain enumerators:
//
//   LAPI_ENUM(LBuffer_Type, uint32_t) { LBuffer_Type_LINEAR = 1, };
//   LBuffer_Type eType = LBuffer_Type_LINEAR; // 4 bytes in C and C++ alike
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define LAPI_ENUM(name, type) enum name : type
#else
#include <assert.h>
#include <stdalign.h>
#define LAPI_ENUM(name, type)                                                                                          \
    typedef type name;                                                                                                 \
    enum name
#endif
