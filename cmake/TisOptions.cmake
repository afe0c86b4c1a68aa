# Build settings applied per target, and the check that every source file is listed.
#
# tis_target_options(target) is the one place of the warnings, the symbol
# visibility and the sanitizer flags: every target of the project (libraries,
# tools, tests, benchmarks, the sample batch) calls it. The fuzz targets,
# built by clang with sanitizers of their own, take the warnings alone
# (tis_warnings).

set(TIS_WARNINGS -Wall -Wextra -Wformat=2 -Wformat-security)

function(tis_warnings target)
  target_compile_options(${target} PRIVATE ${TIS_WARNINGS})
endfunction()

# ASan + UBSan when TIS_SANITIZE is on: any undefined behaviour stops the run.
function(tis_sanitize target)
  if(TIS_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined
      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

function(tis_target_options target)
  tis_warnings(${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  tis_sanitize(${target})
endfunction()

# Sets var to the full paths of the files of folder (relative to the
# project) named after it, and stops the configuration when a file of that
# folder that ends like the named ones (.cpp or .h) is missing from the
# names: files are listed one a line, so a file added without its line would
# silently be left out. The check is redone at every build (CONFIGURE_DEPENDS).
function(tis_listed_files var folder)
  set(paths)
  set(patterns)
  foreach(name ${ARGN})
    list(APPEND paths ${PROJECT_SOURCE_DIR}/${folder}/${name})
    get_filename_component(extension ${name} LAST_EXT)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/${folder}/*${extension})
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  file(GLOB present CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${patterns})
  set(missing)
  foreach(name ${present})
    if(NOT name IN_LIST ARGN)
      list(APPEND missing ${folder}/${name})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " missing_text)
    message(FATAL_ERROR "Files missing from the lists of ${folder}/ (add one line each, in order):\n  ${missing_text}")
  endif()
  set(${var} ${paths} PARENT_SCOPE)
endfunction()
