# Helpers shared by every library's build file.

# A binary of the install keeps its debug information in a file beside it (<name>.debug, which
# debuggers find through the link the binary carries): the Windows loader maps every section of
# an image, and the debug sections were four fifths of each library, so a program that loads the
# suite's seventy libraries held several hundred megabytes it never reads.
#   kuvo_split_debug(<target>)
function(kuvo_split_debug target)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  set(file "$<TARGET_FILE:${target}>")
  set(debug "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.debug")
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "${file}" "${debug}"
                     COMMAND "${CMAKE_OBJCOPY}" --strip-debug "--add-gnu-debuglink=${debug}" "${file}"
                     VERBATIM)
endfunction()

# A component library: a DLL whose only export is kvoGetObjectFactory (ordinal 1), placed in the
# kit folder it is installed in.
#   kuvo_add_component(<target> KIT <XformKit|FileKit|dir> SOURCES ... [LIBS ...])
function(kuvo_add_component target)
  cmake_parse_arguments(A "" "KIT;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES} "${CMAKE_SOURCE_DIR}/components/runtime/component.def")
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_link_libraries(${target} PRIVATE kvo_runtime ${A_LIBS})
  target_link_options(${target} PRIVATE ${KUVO_STATIC_RUNTIME})
  if(A_KIT STREQUAL "XformKit")
    set(dir "${KUVO_XFORMKIT_DIR}")
  elseif(A_KIT STREQUAL "FileKit")
    set(dir "${KUVO_FILEKIT_DIR}")
  elseif(A_OUTPUT_DIR)
    set(dir "${A_OUTPUT_DIR}")
  else()
    message(FATAL_ERROR "kuvo_add_component(${target}): KIT or OUTPUT_DIR needed")
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${dir}"
                                             LIBRARY_OUTPUT_DIRECTORY "${dir}")
  kuvo_split_debug(${target})
endfunction()

# A test program: its own folder below tests/ (so a log file beside it is its own), run under
# Wine through CTest's emulator.
# KERNEL copies the system's kernel library beside the program, where the scene preview and the
# filters' previews load it from (beside the authoring program when it runs).
# OWN_DISPLAY (with WINDOW) runs the program on a display of its own, with a Wine server and a
# desktop of its own (scripts/own-display.sh), for tests of the keyboard focus: the focus goes
# whenever another program on a shared desktop takes the foreground.
#   kuvo_add_test(<name> SOURCES ... [LIBS ...] [DEPENDS targets...] [WINDOW [OWN_DISPLAY]] [KERNEL])
function(kuvo_add_test name)
  if(NOT KUVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "WINDOW;KERNEL;OWN_DISPLAY" "TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kvo_testing ${A_LIBS})
  target_link_options(${name} PRIVATE ${KUVO_STATIC_RUNTIME})
  target_precompile_headers(${name} REUSE_FROM kvo_test_pch)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/${name}")
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(A_KERNEL)
    add_custom_target(${name}_kernel COMMAND ${CMAKE_COMMAND} -E copy_if_different
                      "$<TARGET_FILE:kvo_kernel>" "$<TARGET_FILE_DIR:${name}>/kvoKernel.dll" DEPENDS kvo_kernel VERBATIM)
    add_dependencies(${name} ${name}_kernel)
  endif()
  if(A_OWN_DISPLAY)
    add_test(NAME ${name} COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/own-display.sh" "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh"
                                  "$<TARGET_FILE:${name}>")
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Large blocks kept for reuse come back full of junk: code that reads memory it did not write
  # fails its tests rather than passing on the zeros of fresh pages.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "KUVO_POISON_KEPT_BLOCKS=1")
  if(A_WINDOW)
    set_tests_properties(${name} PROPERTIES LABELS window)
  endif()
endfunction()

# A plug-in library of the authoring program: a DLL whose only export is kvoGetObjectFactory
# (ordinal 1), linked with the plug-in base, with a version resource, placed in the program
# folder tree ("Plugins\<FOLDER>" below the program folder, or OUTPUT_DIR).
#   kuvo_add_plugin(<target> SOURCES ... [VERSION a.b.c.d] [DESCRIPTION text] [RC extra.rc ...]
#                   [FOLDER <below Plugins>] [OUTPUT_DIR dir] [LIBS ...])
# VERSION (default 1.0.0.2) and DESCRIPTION fill the library's version resource; RC adds the
# plug-in's own resource scripts (bitmaps, dialogs).
function(kuvo_add_plugin target)
  cmake_parse_arguments(A "" "FOLDER;OUTPUT_DIR;VERSION;DESCRIPTION" "SOURCES;LIBS;RC" ${ARGN})
  if(NOT A_VERSION)
    set(A_VERSION 1.0.0.2)
  endif()
  if(NOT A_DESCRIPTION)
    set(A_DESCRIPTION "${target}")
  endif()
  string(REPLACE "." "," KUVO_RC_VERSION_COMMAS "${A_VERSION}")
  set(KUVO_RC_VERSION "${A_VERSION}")
  set(KUVO_RC_DESCRIPTION "${A_DESCRIPTION}")
  set(KUVO_RC_FILE "${target}.dll")
  set(version_rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/PluginVersion.rc.in" "${version_rc}" @ONLY)
  add_library(${target} SHARED ${A_SOURCES} ${A_RC} "${version_rc}"
                               "${CMAKE_SOURCE_DIR}/components/runtime/component.def")
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_link_libraries(${target} PRIVATE kvo_plugin_base ${A_LIBS})
  target_link_options(${target} PRIVATE ${KUVO_STATIC_RUNTIME})
  if(A_OUTPUT_DIR)
    set(dir "${A_OUTPUT_DIR}")
  elseif(A_FOLDER)
    set(dir "${KUVO_PROGRAM_DIR}/Plugins/${A_FOLDER}")
  else()
    set(dir "${KUVO_PROGRAM_DIR}/Plugins")
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${dir}" LIBRARY_OUTPUT_DIRECTORY "${dir}")
  kuvo_split_debug(${target})
endfunction()

# The part folders of a build file, in build order, one a line:
#   kuvo_add_parts(<folder> ...)
# A listed folder without a build file stops the configuration, and so does a folder beside
# them that has a build file but is not listed: no part is left out without a word.
function(kuvo_add_parts)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(child ${children})
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt"
       AND NOT child IN_LIST ARGN AND NOT child STREQUAL "tests")
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${child} has a build file but is not in the part list of "
                          "${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
  foreach(part ${ARGN})
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${part}/CMakeLists.txt")
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} lists ${part}, which has no build file")
    endif()
    add_subdirectory(${part})
  endforeach()
endfunction()

# The tests/ folder beside a library's sources, with its own build file (test programs through
# kuvo_add_test, their fixtures and outside checks); nothing of it is built without the tests.
function(kuvo_add_test_folder)
  if(KUVO_BUILD_TESTS)
    add_subdirectory(tests)
  endif()
endfunction()

# The test display has no window manager, yet Wine hands the top-level windows it takes for
# managed ones (a full-screen frame, every message box, any window shown active) to one and waits
# two seconds for it whenever such a window goes. A fixture that lets Wine keep the named
# programs' windows its own (its per-program "Managed" setting in the build tree's prefix).
#   kuvo_add_unmanaged_fixture(<fixture> <program.exe>...)
function(kuvo_add_unmanaged_fixture fixture)
  if(NOT KUVO_BUILD_TESTS)
    return()
  endif()
  foreach(program ${ARGN})
    add_test(NAME ${fixture}_${program}
             COMMAND "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh" reg add
                     "HKCU\\Software\\Wine\\AppDefaults\\${program}\\X11 Driver" /v Managed /d N /f)
    set_tests_properties(${fixture}_${program} PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 120)
  endforeach()
endfunction()
