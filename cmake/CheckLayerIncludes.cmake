# Run by the build for one layer: every project file a file of the layer
# includes must belong to the layer itself or to a layer below it.
#   cmake -DMANIFEST=<layer>.cmake -DSTAMP=<file> -DROOT=<source dir> -P CheckLayerIncludes.cmake
# The manifest sets LAYER, FILES, ALLOWED_LAYERS, OWNERS ("path=layer", paths
# relative to ROOT), INCLUDE_DIRS (the compiler's search list of the layer's
# target) and optionally BINARY_DIR (generated files there are not checked).
#
# Each include is resolved the way the compiler finds it, however it is
# written: quoted ones first beside the including file, then along the search
# list; "." and ".." segments and links (a layer's exported header folder links
# to the sources) are followed to the real file. A project file that no path
# reaches is still judged by its name under ROOT, so "src/..." is never let
# through just because this layer cannot see it.
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})

file(REAL_PATH "${ROOT}" root)
if(DEFINED BINARY_DIR AND NOT BINARY_DIR STREQUAL "")
  file(REAL_PATH "${BINARY_DIR}" binary_dir)
else()
  set(binary_dir "")
endif()

foreach(entry IN LISTS OWNERS)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 header)
  list(GET pair 1 owner)
  set("owner_${header}" ${owner})
endforeach()

# The path of ${root}-relative project file ${real}, or "" when ${real} lies
# outside the project's sources (system headers, generated files).
function(_project_path real out)
  set(result "")
  cmake_path(IS_PREFIX root "${real}" NORMALIZE inside)
  if(inside)
    set(generated FALSE)
    if(binary_dir)
      cmake_path(IS_PREFIX binary_dir "${real}" NORMALIZE generated)
    endif()
    if(NOT generated)
      file(RELATIVE_PATH result "${root}" "${real}")
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The real file ${name} names when looked for in ${dir}, or "".
function(_find_in dir name out)
  set(result "")
  if(IS_ABSOLUTE "${name}")
    set(candidate "${name}")
  else()
    set(candidate "${dir}/${name}")
  endif()
  if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
    file(REAL_PATH "${candidate}" result)
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(file IN LISTS FILES)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  file(RELATIVE_PATH rel ${ROOT} ${file})
  get_filename_component(file_dir "${file}" DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
      set(search "${file_dir}" ${INCLUDE_DIRS})
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(name "${CMAKE_MATCH_1}")
      set(search ${INCLUDE_DIRS})
    else()
      continue()
    endif()
    set(found "")
    foreach(dir IN LISTS search)
      _find_in("${dir}" "${name}" found)
      if(found)
        break()
      endif()
    endforeach()
    if(found)
      _project_path("${found}" header)
    else()
      # Not reachable from here: still a project file if the root names one.
      _find_in("${root}" "${name}" found)
      set(header "")
      if(found)
        _project_path("${found}" header)
      endif()
    endif()
    if(header STREQUAL "" OR header STREQUAL rel)
      continue()
    endif()
    if(NOT DEFINED "owner_${header}")
      message(SEND_ERROR "${rel}: includes ${name} (${header}), which no layer lists")
      math(EXPR failures "${failures} + 1")
    elseif(NOT "${owner_${header}}" IN_LIST ALLOWED_LAYERS)
      message(SEND_ERROR
        "${rel} (${LAYER}): includes ${name} (${header}) of ${owner_${header}}, a layer ${LAYER} does not depend on")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${LAYER}: ${failures} include(s) break the layer order")
endif()
file(TOUCH ${STAMP})
