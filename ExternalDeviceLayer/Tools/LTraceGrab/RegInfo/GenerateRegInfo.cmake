# Turns the register-information data file into the rows of the tool's table.
#   cmake -DINPUT=Kv5RegInfo.txt -DOUTPUT=RegInfoBinary_Data.cpp -P GenerateRegInfo.cmake
# Row order: each structure with its registers, each register with its fields,
# each field with the reference to the enumeration of its named values; then
# every enumeration (named 1, 2, ...) with its enumerators; then the end row.
cmake_minimum_required(VERSION 3.20)

file(STRINGS "${INPUT}" lines ENCODING UTF-8)
get_filename_component(DATA_NAME "${INPUT}" NAME)

function(c_text var text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${var} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(rows "")
set(count 0)
set(enum_keys "")
set(lineno 0)
macro(add_row opcode offset size name description)
  c_text(n "${name}")
  c_text(d "${description}")
  string(APPEND rows "    {${opcode}, ${offset}, ${size}, 0, ${n}, ${d}},\n")
  math(EXPR count "${count} + 1")
endmacro()

foreach(line IN LISTS lines)
  math(EXPR lineno "${lineno} + 1")
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  string(REPLACE "|" ";" cols "${line}")
  list(LENGTH cols ncols)
  list(GET cols 0 kind)
  if(kind STREQUAL "S" AND ncols EQUAL 3)
    list(GET cols 1 name)
    list(GET cols 2 desc)
    add_row(1 0 65536 "${name}" "${desc}")
  elseif(kind STREQUAL "R" AND ncols EQUAL 5)
    list(GET cols 1 name)
    list(GET cols 2 offset)
    list(GET cols 3 width)
    list(GET cols 4 desc)
    math(EXPR bits "${offset} * 8")
    add_row(2 ${bits} ${width} "${name}" "${desc}")
  elseif(kind STREQUAL "F" AND (ncols EQUAL 5 OR ncols EQUAL 6))
    list(GET cols 1 name)
    list(GET cols 2 low)
    list(GET cols 3 width)
    list(GET cols 4 desc)
    math(EXPR high "${low} + ${width}")
    if(width LESS 1 OR high GREATER 32)
      message(FATAL_ERROR "${INPUT}:${lineno}: field ${name} does not fit in 32 bits")
    endif()
    add_row(3 ${low} ${width} "${name}" "${desc}")
    if(ncols EQUAL 6)
      list(GET cols 5 values)
      list(FIND enum_keys "${values}" index)
      if(index EQUAL -1)
        list(LENGTH enum_keys index)
        list(APPEND enum_keys "${values}")
      endif()
      math(EXPR number "${index} + 1")
      add_row(6 0 0 "${number}" "-")
    endif()
  else()
    message(FATAL_ERROR "${INPUT}:${lineno}: not a row: ${line}")
  endif()
endforeach()

set(number 0)
foreach(values IN LISTS enum_keys)
  math(EXPR number "${number} + 1")
  add_row(5 0 0 "${number}" "-")
  string(REPLACE "," ";" pairs "${values}")
  foreach(pair IN LISTS pairs)
    if(NOT pair MATCHES "^([0-9]+)=(.+)$")
      message(FATAL_ERROR "${INPUT}: not a named value: ${pair}")
    endif()
    add_row(4 ${CMAKE_MATCH_1} 0 "${CMAKE_MATCH_2}" "")
  endforeach()
endforeach()
add_row(0 0 0 "" "")

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${DATA_NAME} by GenerateRegInfo.cmake; do not edit.
#include \"RegInfo.h\"

const RegInfoItem g_aoRegInfoBinary[] = {
${rows}};

const uint32_t g_uiRegInfoBinaryRowCount = ${count};
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
