# Precompiled headers for the heavy libraries. Every target of ten or more C++ sources precompiles, once,
# the standard headers and those of the heavy libraries it links (directly or through our own targets):
# Qt Widgets, QtTest, GoogleTest, nlohmann-json, cpp-httplib. A new target gets them without a line of its
# own. Off by default: a precompiled header holds its checkout's absolute paths, so the compiler cache
# cannot share the objects built with it between checkouts (a fresh clone, a worktree, the CI's clone
# recompiled every one of them: 356 misses of 624, a test build of 315 s with a warm cache).
# ORIGIN_PCH=ON saves 4-8 % of a unit's compile time in a single checkout built again and again.
option(ORIGIN_PCH "Precompile the heavy libraries' headers" OFF)

set(origin_pch_std <algorithm> <array> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional>
                   <set> <stdexcept> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(origin_pch_Qt6::Widgets <QApplication> <QDialog> <QLabel> <QLineEdit> <QPushButton> <QString> <QTimer>
                            <QWidget> <QPainter> <QLocale>)
set(origin_pch_Qt6::Gui <QFont> <QImage> <QPainter> <QString>)
set(origin_pch_Qt6::Test <QTest>)
set(origin_pch_GTest::gtest <gtest/gtest.h>)
set(origin_pch_GTest::gtest_main <gtest/gtest.h>)
set(origin_pch_nlohmann_json::nlohmann_json <nlohmann/json.hpp>)
set(origin_pch_PkgConfig::HTTPLIB <httplib.h>)

# The libraries TARGET links, through our own targets too.
function(origin_linked_libraries target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # Generator expressions ($<LINK_ONLY:x>) name a library inside them.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link MATCHES "^\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(origin_precompile_all)
  if(NOT ORIGIN_PCH)
    return()
  endif()
  origin_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    # A precompiled header costs about as much as eight to ten of its users save (a sanitized Debug build):
    # small programs compile faster without one.
    if(count LESS 10)
      continue()
    endif()
    origin_linked_libraries(${target} linked)
    set(headers ${origin_pch_std})
    foreach(library ${linked})
      if(DEFINED origin_pch_${library})
        list(APPEND headers ${origin_pch_${library}})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES headers)
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
