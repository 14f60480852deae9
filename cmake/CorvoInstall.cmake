# What `cmake --install <build> --prefix <dir>` puts under the prefix, the way a
# daemon author builds against the base layer:
#
#   lib/lib<name>.so.<version>     the eighteen libraries (SONAME lib<name>.so.<major>,
#                                  development link lib<name>.so), and the shared
#                                  platform layers they link (libplatform_<layer>.so.*)
#   sbin/stagehand                 the early-boot program
#   include/corvo/                 the public headers (include/ of the tree)
#   lib/cmake/Corvo/               the CMake package: find_package(Corvo REQUIRED
#                                  COMPONENTS herald ...) gives Corvo::herald, which
#                                  brings what herald links
#   lib/pkgconfig/corvo-<name>.pc  one pkg-config file per library
#
# Static pieces linked into a library (platform layers, check and insist helpers)
# stay inside it and are not installed. Everything is found relative to the
# prefix, so an installed tree may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CORVO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/corvo)
set(CORVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvo)
set(CORVO_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Appends to `out_var` the shared libraries built here that `target` links, directly
# or through static and interface libraries, other than the deliverables themselves.
function(corvo_collect_shared target out_var)
  set(found ${${out_var}})
  get_property(deliverables GLOBAL PROPERTY CORVO_LIBRARIES)
  get_target_property(type ${target} TYPE)
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    list(APPEND links ${own})
  endif()
  foreach(link ${links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(NOT TARGET ${link} OR link IN_LIST found OR link IN_LIST deliverables)
      continue()
    endif()
    get_target_property(imported ${link} IMPORTED)
    if(imported)
      continue()  # the system's, not ours to install
    endif()
    get_target_property(link_type ${link} TYPE)
    if(link_type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${link})
    endif()
    corvo_collect_shared(${link} found)
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Appends to `out_var` the interface libraries built here that `target` passes on
# to its users (its public links, followed through): an exported target names them.
function(corvo_collect_interfaces target out_var)
  set(found ${${out_var}})
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link ${links})
    if(NOT TARGET ${link} OR link IN_LIST found)
      continue()
    endif()
    get_target_property(imported ${link} IMPORTED)
    get_target_property(link_type ${link} TYPE)
    if(NOT imported AND link_type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND found ${link})
    endif()
    if(NOT imported)
      corvo_collect_interfaces(${link} found)
    endif()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# The -l flags and pkg-config names of what a library passes on to its users (its
# public links): deliverables become Requires, built layers and system libraries -l.
function(corvo_pkgconfig_links target requires_var libs_var)
  get_property(deliverables GLOBAL PROPERTY CORVO_LIBRARIES)
  set(requires)
  set(libs)
  get_target_property(values ${target} INTERFACE_LINK_LIBRARIES)
  if(values)
    foreach(link ${values})
      if(link MATCHES "^\\$<")
        continue()  # link-only pieces of the build itself
      elseif(link IN_LIST deliverables)
        list(APPEND requires corvo-${link})
      elseif(TARGET ${link})
        get_target_property(type ${link} TYPE)
        get_target_property(imported ${link} IMPORTED)
        if(type STREQUAL "SHARED_LIBRARY" AND NOT imported)
          get_target_property(output ${link} OUTPUT_NAME)
          if(NOT output)
            set(output ${link})
          endif()
          list(APPEND libs -l${output})
        endif()
      elseif(link MATCHES "^-")
        list(APPEND libs ${link})
      else()
        list(APPEND libs -l${link})
      endif()
    endforeach()
  endif()
  list(JOIN requires ", " requires)
  list(JOIN libs " " libs)
  set(${requires_var} "${requires}" PARENT_SCOPE)
  set(${libs_var} "${libs}" PARENT_SCOPE)
endfunction()

get_property(_corvo_libs GLOBAL PROPERTY CORVO_LIBRARIES)
set(_corvo_layers)
foreach(lib ${_corvo_libs})
  corvo_collect_shared(${lib} _corvo_layers)
endforeach()
# Header-only layers a library passes on are exported as targets; nothing of them
# is installed.
set(_corvo_interfaces)
foreach(target ${_corvo_libs} ${_corvo_layers})
  corvo_collect_interfaces(${target} _corvo_interfaces)
endforeach()

# Installed libraries find the others beside them, wherever the prefix is.
set_target_properties(${_corvo_libs} ${_corvo_layers} PROPERTIES INSTALL_RPATH "$ORIGIN")
# Every build uses 64-bit off_t and time_t; the records of the headers hold both, so
# a daemon built against the installed headers must too (it matters on 32-bit targets).
set(_corvo_abi_definitions _FILE_OFFSET_BITS=64 _TIME_BITS=64)
foreach(lib ${_corvo_libs})
  target_compile_definitions(${lib} INTERFACE $<INSTALL_INTERFACE:${_corvo_abi_definitions}>)
endforeach()

install(TARGETS ${_corvo_libs} ${_corvo_layers} ${_corvo_interfaces} EXPORT CorvoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CORVO_INSTALL_INCLUDEDIR})
install(TARGETS stagehand RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
file(GLOB _corvo_headers ${CMAKE_SOURCE_DIR}/include/*.h)
install(FILES ${_corvo_headers} DESTINATION ${CORVO_INSTALL_INCLUDEDIR})

install(EXPORT CorvoTargets NAMESPACE Corvo:: DESTINATION ${CORVO_INSTALL_CMAKEDIR})
set(CORVO_PACKAGE_COMPONENTS ${_corvo_libs})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/install/CorvoConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/CorvoConfig.cmake
                              INSTALL_DESTINATION ${CORVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/CorvoConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/CorvoConfig.cmake
              ${CMAKE_BINARY_DIR}/install/CorvoConfigVersion.cmake
        DESTINATION ${CORVO_INSTALL_CMAKEDIR})

# pkg-config files name the prefix relative to their own folder (${pcfiledir}): the
# prefix is chosen at install time, after these files are written.
file(RELATIVE_PATH _corvo_pc_to_prefix /prefix/${CORVO_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" _corvo_pc_to_prefix "${_corvo_pc_to_prefix}")
foreach(lib ${_corvo_libs})
  set(PC_NAME corvo-${lib})
  set(PC_LIBRARY ${lib})
  set(PC_PREFIX "\${pcfiledir}/${_corvo_pc_to_prefix}")
  set(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(PC_INCLUDEDIR ${CORVO_INSTALL_INCLUDEDIR})
  list(TRANSFORM _corvo_abi_definitions PREPEND -D OUTPUT_VARIABLE PC_DEFINES)
  list(JOIN PC_DEFINES " " PC_DEFINES)
  corvo_pkgconfig_links(${lib} PC_REQUIRES PC_LIBS)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/install/corvo.pc.in
                 ${CMAKE_BINARY_DIR}/install/pkgconfig/corvo-${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/pkgconfig/corvo-${lib}.pc
          DESTINATION ${CORVO_INSTALL_PKGCONFIGDIR})
endforeach()
