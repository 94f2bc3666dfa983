# The libraries as a CMake package: namespaced names for every library, the
# install rules, and the files find_package(ZelkorShardDialect CONFIG) reads.
#
# Inside this build (and for projects that add it with add_subdirectory) each
# library is also reachable as Zelkor::<Name>, the name an installed package
# gives it, so a consumer's CMake reads the same either way.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZELKOR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZelkorShardDialect
    CACHE STRING "Where the installed package's CMake files go, below the prefix")

# zelkor_export_library(<target> <name>): names <target> Zelkor::<name> and
# gives it the public headers, from the source tree while building and from
# the install prefix once installed, and C++20, which the headers need.
function(zelkor_export_library target name)
  add_library(Zelkor::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_property(GLOBAL APPEND PROPERTY ZELKOR_EXPORTED_TARGETS ${target})
endfunction()

# zelkor_install_package(): the install rules; called once every target
# exists.
function(zelkor_install_package)
  get_property(targets GLOBAL PROPERTY ZELKOR_EXPORTED_TARGETS)
  install(TARGETS ${targets} shard-tool
    EXPORT ZelkorShardDialectTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # Generated headers: the version, and the op classes that
  # include/shard/ShardOps.h includes.
  install(FILES ${PROJECT_BINARY_DIR}/include/zelkor/Version.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelkor)
  get_property(generated_headers GLOBAL PROPERTY SHARD_GENERATED_HEADERS)
  install(FILES ${generated_headers}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/shard)

  install(EXPORT ZelkorShardDialectTargets
          NAMESPACE Zelkor::
          DESTINATION ${ZELKOR_INSTALL_CMAKEDIR})
  configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/ZelkorShardDialectConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ZelkorShardDialectConfig.cmake
    INSTALL_DESTINATION ${ZELKOR_INSTALL_CMAKEDIR})
  write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/ZelkorShardDialectConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/ZelkorShardDialectConfig.cmake
                ${PROJECT_BINARY_DIR}/ZelkorShardDialectConfigVersion.cmake
          DESTINATION ${ZELKOR_INSTALL_CMAKEDIR})
endfunction()
