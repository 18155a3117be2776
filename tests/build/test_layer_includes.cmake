# The layer include check against small source trees, one per way of writing
# an include: each forbidden form must stop the check, the allowed ones not.
#   cmake -DCHECK=<CheckLayerIncludes.cmake> -DWORK=<scratch dir> -P test_layer_includes.cmake
cmake_minimum_required(VERSION 3.25)

set(failed 0)

# One tree: layer "low" (src/Platform/uLow.*, src/Platform/Sub/uSub.*) below
# layer "high" (src/Platform/Domain/uHigh.h). "low" exports its headers as a
# folder of links, as the build does. ${source} is the file of "low" under
# test; ${include_dirs} its search list (@ROOT@ and @EXPORT@ are replaced).
function(check_case name source line include_dirs expect)
  # Optional: the window headers' folders (the layer is then headless).
  set(window_dirs "${ARGV5}")
  set(root ${WORK}/${name}/root)
  set(export ${WORK}/${name}/build/layer-include/low)
  file(REMOVE_RECURSE ${WORK}/${name})
  file(WRITE ${root}/src/Platform/uLow.h "#pragma once\n")
  file(WRITE ${root}/src/Platform/Sub/uSub.h "#pragma once\n")
  file(WRITE ${root}/src/Platform/Domain/uHigh.h "#pragma once\n")
  file(WRITE ${root}/src/Platform/uStray.h "#pragma once\n")
  file(WRITE ${root}/src/Platform/uLow.cpp "#include \"src/Platform/uLow.h\"\n")
  file(WRITE ${root}/src/Platform/Sub/uSub.cpp "#include <vector>\n")
  file(APPEND ${root}/${source} "${line}\n")
  file(MAKE_DIRECTORY ${export}/src/Platform/Sub)
  file(CREATE_LINK ${root}/src/Platform/uLow.h ${export}/src/Platform/uLow.h SYMBOLIC)
  file(CREATE_LINK ${root}/src/Platform/Sub/uSub.h ${export}/src/Platform/Sub/uSub.h SYMBOLIC)

  string(REPLACE "@ROOT@" "${root}" include_dirs "${include_dirs}")
  string(REPLACE "@EXPORT@" "${export}" include_dirs "${include_dirs}")
  # A small Qt: a core module on the search list, a window module beside it.
  set(qt ${WORK}/${name}/qt)
  file(WRITE ${qt}/QtCore/QString "")
  file(WRITE ${qt}/QtWidgets/QWidget "")
  file(WRITE ${qt}/QtWidgets/QtWidgets "")
  file(WRITE ${qt}/QtGui/QImage "")
  string(REPLACE "@QT@" "${qt}" include_dirs "${include_dirs}")
  string(REPLACE "@QT@" "${qt}" window_dirs "${window_dirs}")
  set(files ${root}/src/Platform/uLow.cpp ${root}/src/Platform/uLow.h ${root}/src/Platform/Sub/uSub.cpp
            ${root}/src/Platform/Sub/uSub.h)
  set(owners src/Platform/uLow.cpp=low src/Platform/uLow.h=low src/Platform/Sub/uSub.cpp=low
             src/Platform/Sub/uSub.h=low src/Platform/Domain/uHigh.h=high)
  set(manifest ${WORK}/${name}/low.cmake)
  file(WRITE ${manifest} "set(LAYER low)\nset(FILES \"${files}\")\nset(ALLOWED_LAYERS low)\n"
                         "set(OWNERS \"${owners}\")\nset(INCLUDE_DIRS \"${include_dirs}\")\n"
                         "set(BINARY_DIR \"${WORK}/${name}/build\")\nset(WINDOW_DIRS \"${window_dirs}\")\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DSTAMP=${WORK}/${name}/stamp -DROOT=${root} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps long messages.
  string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
  if(expect STREQUAL "pass")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: the check refused an allowed include:\n${output}")
      set(failed 1 PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0)
    message(SEND_ERROR "${name}: the check let through ${line}")
    set(failed 1 PARENT_SCOPE)
  elseif(NOT output MATCHES "${expect}")
    message(SEND_ERROR "${name}: the check failed without \"${expect}\":\n${output}")
    set(failed 1 PARENT_SCOPE)
  endif()
endfunction()

set(upward "of high, a layer low does not depend on")
set(both "@EXPORT@;@ROOT@")

# Forbidden: every spelling that reaches the upper layer's header.
check_case(quoted_root src/Platform/uLow.cpp "#include \"src/Platform/Domain/uHigh.h\"" "${both}" "${upward}")
check_case(quoted_beside src/Platform/uLow.cpp "#include \"Domain/uHigh.h\"" "@EXPORT@" "${upward}")
check_case(quoted_parent src/Platform/Sub/uSub.cpp "#include \"../Domain/uHigh.h\"" "@EXPORT@" "${upward}")
check_case(quoted_dot src/Platform/uLow.cpp "#  include \"./Domain/../Domain/uHigh.h\"" "@EXPORT@" "${upward}")
check_case(angled_root src/Platform/uLow.cpp "#include <src/Platform/Domain/uHigh.h>" "${both}" "${upward}")
# Not on the search list at all: still judged by its place under the root.
check_case(angled_unreachable src/Platform/uLow.cpp "#include <src/Platform/Domain/uHigh.h>" "@EXPORT@"
           "${upward}")
check_case(angled_include_dir src/Platform/uLow.cpp "#include <Domain/uHigh.h>" "@EXPORT@;@ROOT@/src/Platform"
           "${upward}")
check_case(quoted_include_dir_dots src/Platform/Sub/uSub.cpp "#include \"Sub/../Domain/uHigh.h\""
           "@EXPORT@;@ROOT@/src/Platform" "${upward}")
# Through a header of the layer's own exported folder, ".." leaves the
# folder of links for the real tree.
check_case(exported_parent src/Platform/uLow.h "#include \"src/Platform/../Platform/Domain/uHigh.h\"" "${both}"
           "${upward}")
check_case(unlisted src/Platform/uLow.cpp "#include \"uStray.h\"" "@EXPORT@" "which no layer lists")

# Allowed: the layer's own headers however written, and outside headers.
check_case(own_exported src/Platform/Sub/uSub.cpp "#include \"src/Platform/uLow.h\"" "@EXPORT@" pass)
check_case(own_parent src/Platform/Sub/uSub.cpp "#include \"../uLow.h\"" "@EXPORT@" pass)
check_case(own_angled src/Platform/uLow.cpp "#include <src/Platform/Sub/uSub.h>" "@EXPORT@" pass)
check_case(system src/Platform/uLow.cpp "#include <QString>\n#include <vector>" "@EXPORT@" pass)

# A headless layer includes no window header, however it is spelt.
set(window "a window header, in a headless layer")
set(qt_dirs "@EXPORT@;@QT@;@QT@/QtCore")
set(window_dirs "@QT@/QtWidgets;@QT@/QtGui;@QT@")
check_case(window_class src/Platform/uLow.cpp "#include <QWidget>" "${qt_dirs}" "${window}" "${window_dirs}")
check_case(window_module src/Platform/uLow.cpp "#include <QtWidgets>" "${qt_dirs}" "${window}" "${window_dirs}")
check_case(window_prefixed src/Platform/uLow.cpp "#include <QtWidgets/QWidget>" "${qt_dirs}" "${window}"
           "${window_dirs}")
check_case(window_quoted src/Platform/Sub/uSub.cpp "#include \"QtGui/QImage\"" "${qt_dirs}" "${window}"
           "${window_dirs}")
check_case(window_core src/Platform/uLow.cpp "#include <QString>\n#include <QtCore/QString>" "${qt_dirs}" pass
           "${window_dirs}")
# A windowed layer may.
check_case(window_allowed src/Platform/uLow.cpp "#include <QtWidgets/QWidget>" "${qt_dirs}" pass "")

if(failed)
  message(FATAL_ERROR "the layer include check misjudged some includes")
endif()
