# vln_header_check(<target> <folder>)
# An object library <target> that compiles every header of <folder> on its
# own, once as C11 and once as C++17 (pedantic, warnings as errors), with
# <folder> alone on the include path: a header that needs one of another
# folder, or that C or C++ cannot read, fails the build.
function(vln_header_check target folder)
  file(GLOB hdrs CONFIGURE_DEPENDS ${folder}/*.h)
  set(srcs)
  foreach(h ${hdrs})
    get_filename_component(n ${h} NAME_WE)
    get_filename_component(f ${h} NAME)
    foreach(ext c cpp)
      set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}/${n}.${ext})
      file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${f}\"\n")
      list(APPEND srcs ${src})
    endforeach()
  endforeach()
  add_library(${target} OBJECT ${srcs})
  target_include_directories(${target} PRIVATE ${folder})
  target_compile_options(${target} PRIVATE -Wall -Wextra -pedantic -Werror)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
endfunction()
