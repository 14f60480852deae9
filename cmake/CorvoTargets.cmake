# corvo_library(): one deliverable shared library with its version stamp.
#
#   corvo_library(<name> [SOURCES <file>...] [LINKS <target>...] [PRIVATE_LINKS <target>...])
#
# Builds lib<name>.so from the sources plus a generated stamp source, with hidden
# visibility, the public include/ directory, and the tests/ folder of the library
# when it has one. Every library is registered in the CORVO_LIBRARIES property so
# that the layout tests and the demo can find them all.

set(CORVO_PRODUCT "corvo")
set(CORVO_RELEASE 0 CACHE STRING "Release number within the minor; 0 makes a development build")
set(CORVO_BUILD_NUMBER 0 CACHE STRING "Build number within the release")
set(CORVO_OWNERSHIP_NOTICE "Copyright (c) 2026 The Corvo Project" CACHE STRING
    "Ownership notice line of the version banner")

# Values shared by every stamp of one configuration.
string(TIMESTAMP CORVO_BUILD_DATE "%Y-%m-%d %H:%M:%S UTC" UTC)
string(TIMESTAMP _corvo_stamp_time "%Y%m%d.%H%M%S" UTC)
if(DEFINED ENV{USER} AND NOT "$ENV{USER}" STREQUAL "")
  set(CORVO_BUILD_ACCOUNT "$ENV{USER}")
else()
  execute_process(COMMAND id -un OUTPUT_VARIABLE CORVO_BUILD_ACCOUNT
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(CORVO_BUILD_ACCOUNT STREQUAL "")
  set(CORVO_BUILD_ACCOUNT "builder")
endif()
cmake_host_system_information(RESULT CORVO_BUILD_HOST QUERY HOSTNAME)
execute_process(COMMAND git rev-list --count HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE _corvo_revision OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE _corvo_git_rc)
if(NOT _corvo_git_rc EQUAL 0 OR _corvo_revision STREQUAL "")
  set(_corvo_revision 0)
endif()
if(CORVO_RELEASE GREATER 0)
  set(CORVO_IMAGE_TYPE "Release Image")
  set(CORVO_RELEASE_STRING
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}R${CORVO_RELEASE}.${CORVO_BUILD_NUMBER}")
  set(_corvo_build ${CORVO_BUILD_NUMBER})
else()
  set(CORVO_IMAGE_TYPE "Development Image")
  set(CORVO_RELEASE_STRING "${_corvo_stamp_time}_${CORVO_BUILD_ACCOUNT}.r${_corvo_revision}")
  set(_corvo_build 0)
endif()

set(CORVO_STAMP_DIR ${CMAKE_SOURCE_DIR}/cmake/stamp)

# C string literal bodies of the stamp texts: a quote or backslash in an account,
# host or directory name must not end the literal early.
function(corvo_c_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
foreach(_var CORVO_BUILD_DATE CORVO_BUILD_ACCOUNT CORVO_BUILD_HOST CORVO_RELEASE_STRING
             CORVO_IMAGE_TYPE CORVO_OWNERSHIP_NOTICE)
  corvo_c_escape(${_var}_C "${${_var}}")
endforeach()
define_property(GLOBAL PROPERTY CORVO_LIBRARIES BRIEF_DOCS "deliverable libraries"
                FULL_DOCS "Names of every deliverable shared library, without the lib prefix")

# The eight hex digits of a library's record symbol: fixed by its name and version.
function(corvo_stamp_hash file_name out)
  string(SHA256 digest "${file_name}-${PROJECT_VERSION}")
  string(SUBSTRING "${digest}" 0 8 hash)
  set(${out} ${hash} PARENT_SCOPE)
endfunction()

function(corvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(file_name "lib${name}")
  corvo_stamp_hash(${file_name} hash)
  string(REPLACE "-" "_" symbol_name "${file_name}")
  string(TOUPPER "${file_name}" tag)

  set(STAMP_SYMBOL "${CORVO_PRODUCT}_${hash}_${symbol_name}_sw_version")
  set(STAMP_TAG "${tag}")
  corvo_c_escape(STAMP_BUILD_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(STAMP_BUILD ${_corvo_build})
  set(stamp_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_version_stamp.cc)
  configure_file(${CORVO_STAMP_DIR}/stamp.cc.in ${stamp_source} @ONLY)

  # Every library defines sw_version by design; the sanitizers would report the
  # same name in several libraries as an ODR violation. The stamp is only data.
  set_source_files_properties(${stamp_source} PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
  add_library(${name} SHARED ${ARG_SOURCES} ${stamp_source})
  # lib<name>.so.<major>.<minor> with the SONAME lib<name>.so.<major>; the installed
  # include directory is set where the library is installed (CorvoInstall.cmake).
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name} VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CORVO_STAMP_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  set_target_properties(${name} PROPERTIES CORVO_STAMP_SYMBOL ${STAMP_SYMBOL}
                                           CORVO_STAMP_TAG ${STAMP_TAG})
  set_property(GLOBAL APPEND PROPERTY CORVO_LIBRARIES ${name})

  if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# corvo_platform_library(): one layer of platform/, our stand-in for an interface
# the target has and this machine lacks.
#
#   corvo_platform_library(<name> SHARED|STATIC|INTERFACE [SOURCES <file>...]
#                          [FAKE_SOURCES <file>...] [LINKS <target>...])
#
# Called from platform/<name>/CMakeLists.txt, whose header is platform/include/<name>.h.
# Builds target platform_<name> (libplatform_<name>.so or .a) with platform/include/
# as its public include directory; a shared layer marks its interface with
# PLATFORM_EXPORT, a static one is linked into the libraries and stays hidden there.
# FAKE_SOURCES build platform_<name>_fake, the test fake beside the real backend,
# behind the same header (its controls in platform/include/<name>_fake.h). The
# layer's tests/ folder is added when it has one.
function(corvo_platform_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;FAKE_SOURCES;LINKS" ${ARGN})
  set(include_dir ${CMAKE_SOURCE_DIR}/platform/include)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT folder STREQUAL name OR NOT EXISTS ${include_dir}/${name}.h)
    message(FATAL_ERROR "platform layer ${name}: expected in platform/${name}/ with its "
                        "header platform/include/${name}.h")
  endif()
  set(target platform_${name})
  if(kind STREQUAL "INTERFACE")
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${include_dir}>)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  elseif(kind STREQUAL "SHARED" OR kind STREQUAL "STATIC")
    add_library(${target} ${kind} ${ARG_SOURCES})
    # platform/include is the build's own: an installed layer is only linked, its
    # header stays here.
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${include_dir}>
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    if(kind STREQUAL "SHARED")
      set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                                 SOVERSION ${PROJECT_VERSION_MAJOR})
    endif()
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  else()
    message(FATAL_ERROR "platform layer ${name}: kind must be SHARED, STATIC or INTERFACE")
  endif()
  if(ARG_FAKE_SOURCES)
    if(NOT EXISTS ${include_dir}/${name}_fake.h)
      message(FATAL_ERROR "platform layer ${name}: a fake needs platform/include/${name}_fake.h")
    endif()
    add_library(${target}_fake STATIC ${ARG_FAKE_SOURCES})
    target_include_directories(${target}_fake PUBLIC ${include_dir}
                                              PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target}_fake PUBLIC ${ARG_LINKS})
  endif()

  if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# The two "@(#)" marker strings of a program that carries no record (the boot program).
function(corvo_program_markers target tag)
  set(MARKER_TAG "${tag}")
  corvo_c_escape(MARKER_BUILD_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  configure_file(${CORVO_STAMP_DIR}/markers.h.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_markers.h @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Adds every folder below the current one that has a CMakeLists.txt, in name order:
# platform/, tools/, bench/ and fuzz/ grow one folder at a time.
function(corvo_add_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
