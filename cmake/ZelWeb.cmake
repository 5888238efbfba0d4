# The web build (the "web" preset: Debian's emscripten, WebGL2).
#
# Debian ships its libraries built for this machine only, so the web build brings its own:
#   - libraries with code are compiled here from their Debian source packages, fetched and
#     unpacked by scripts/fetch_web_sources.sh into ZEL_WEB_SOURCES. Each one has a folder in
#     cmake/web/ with its file list and the configuration header its own configure run gave,
#     and a zel_web_library() call below that names it as the desktop build's find does
#     (SDL2::SDL2, PkgConfig::WEBP...), so the modules link the same names on both;
#   - header-only libraries (glm, nlohmann-json, stb, tinygltf) are reached through a folder of
#     links to their Debian headers, never through -I/usr/include, and the stb and tinygltf
#     implementations are compiled in one unit (cmake/web/third_party.cpp).
# Adding a library: its source package to scripts/fetch_web_sources.sh, a folder in cmake/web/
# and a zel_web_library() call here.
#
# Exceptions are off in every unit (nlohmann-json and tinygltf in their no-exception modes).
# The packaged root is preloaded into the page's file system at /zelvora: game/ and
# shared/move_definitions, with the staging folder of the build (ZEL_WEB_STAGING, web-only
# data) laid over them. The per-user folder is the page's in-memory file system.

set(ZEL_WEB_SOURCES "${CMAKE_SOURCE_DIR}/build/web-sources" CACHE PATH
    "Unpacked Debian sources of the libraries the web build compiles (scripts/fetch_web_sources.sh)")
set(ZEL_WEB_ROOT "/zelvora")
set(ZEL_WEB_STAGING "${CMAKE_BINARY_DIR}/staging")
file(MAKE_DIRECTORY "${ZEL_WEB_STAGING}")

# emcc runs node, which must find Debian's node modules even when another node comes first on
# the PATH.
set(_zel_web_env "${CMAKE_COMMAND}" -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${_zel_web_env} ${CCACHE_PROGRAM})
set(CMAKE_CXX_COMPILER_LAUNCHER ${_zel_web_env} ${CCACHE_PROGRAM})
set(CMAKE_C_LINKER_LAUNCHER ${_zel_web_env})
set(CMAKE_CXX_LINKER_LAUNCHER ${_zel_web_env})

add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)

# --- header-only libraries through links ---------------------------------------------------
set(_zel_web_headers "${CMAKE_BINARY_DIR}/include")
file(MAKE_DIRECTORY "${_zel_web_headers}")
set(_zel_web_links
    glm=/usr/include/glm
    nlohmann=/usr/include/nlohmann
    stb=/usr/include/stb
    tiny_gltf.h=/usr/include/tiny_gltf.h)
# pkg-config's stb puts its folder on the path: its headers are also reached by bare name.
file(GLOB _zel_stb_headers /usr/include/stb/*.h)
foreach(h ${_zel_stb_headers})
  get_filename_component(n "${h}" NAME)
  list(APPEND _zel_web_links "${n}=${h}")
endforeach()
foreach(link ${_zel_web_links})
  string(REGEX REPLACE "=.*" "" name "${link}")
  string(REGEX REPLACE "^[^=]*=" "" target "${link}")
  if(NOT EXISTS "${target}")
    message(FATAL_ERROR "web: ${target} missing; run scripts/setup.sh")
  endif()
  file(CREATE_LINK "${target}" "${_zel_web_headers}/${name}" SYMBOLIC)
endforeach()

add_library(zel_web_headers INTERFACE)
target_include_directories(zel_web_headers SYSTEM INTERFACE "${_zel_web_headers}")
add_library(glm::glm ALIAS zel_web_headers)

add_library(zel_web_json INTERFACE)
target_link_libraries(zel_web_json INTERFACE zel_web_headers)
target_compile_definitions(zel_web_json INTERFACE JSON_NOEXCEPTION)
add_library(nlohmann_json::nlohmann_json ALIAS zel_web_json)

add_library(zel_web_third_party STATIC "${CMAKE_SOURCE_DIR}/cmake/web/third_party.cpp")
target_link_libraries(zel_web_third_party PUBLIC zel_web_json)
# Pictures are decoded by the engine's image decoder (libpng, libjpeg-turbo, libwebp), which
# replaces tinygltf's loader: stb_image is not compiled in.
target_compile_definitions(zel_web_third_party PUBLIC TINYGLTF_NOEXCEPTION TINYGLTF_NO_STB_IMAGE)
target_compile_options(zel_web_third_party PRIVATE -O2 -w)
add_library(PkgConfig::STB ALIAS zel_web_third_party)
add_library(TinyGLTF::TinyGLTF ALIAS zel_web_third_party)

# The desktop's GL loader: WebGL2 needs none (the GLES3 headers come with emscripten).
add_library(PkgConfig::EPOXY INTERFACE IMPORTED)

# --- libraries compiled from their Debian sources ------------------------------------------
# zel_web_library(<target> DIR <unpacked folder> [LIST <file list>] [INCLUDES dirs...]
#                 [PUBLIC_INCLUDES dirs...] [DEFINES defs...] [ALIAS name])
# A static library of the files in cmake/web/<target>/sources.txt (paths inside DIR),
# compiled optimised in every build type with the library's own warnings silenced.
function(zel_web_library target)
  cmake_parse_arguments(ARG "" "DIR;ALIAS" "INCLUDES;PUBLIC_INCLUDES;DEFINES" ${ARGN})
  set(dir "${ZEL_WEB_SOURCES}/${ARG_DIR}")
  if(NOT EXISTS "${dir}")
    message(FATAL_ERROR "web: ${dir} missing; run scripts/fetch_web_sources.sh")
  endif()
  file(STRINGS "${CMAKE_SOURCE_DIR}/cmake/web/${target}/sources.txt" files REGEX "^[^#]")
  list(TRANSFORM files PREPEND "${dir}/")
  add_library(zel_web_${target} STATIC ${files})
  target_include_directories(zel_web_${target} PRIVATE ${ARG_INCLUDES})
  target_include_directories(zel_web_${target} SYSTEM PUBLIC ${ARG_PUBLIC_INCLUDES})
  target_compile_definitions(zel_web_${target} PRIVATE ${ARG_DEFINES})
  target_compile_options(zel_web_${target} PRIVATE -O2 -w)
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS zel_web_${target})
  endif()
endfunction()

# SDL2: its public headers with the configuration of its emscripten configure run, laid out
# as installed (both <SDL.h> and <SDL2/SDL.h> work).
set(_zel_sdl_dir "${ZEL_WEB_SOURCES}/SDL2-2.26.5")
set(_zel_sdl_include "${CMAKE_BINARY_DIR}/sdl2/include")
file(GLOB _zel_sdl_headers "${_zel_sdl_dir}/include/*.h")
list(FILTER _zel_sdl_headers EXCLUDE REGEX "/SDL_(config|revision)\\.h$")
file(COPY ${_zel_sdl_headers} "${CMAKE_SOURCE_DIR}/cmake/web/sdl2/SDL_config.h"
     DESTINATION "${_zel_sdl_include}/SDL2")
file(WRITE "${_zel_sdl_include}/SDL2/SDL_revision.h"
     "#define SDL_REVISION \"SDL-release-2.26.5 (Debian source)\"\n#define SDL_REVISION_NUMBER 0\n")
zel_web_library(sdl2 DIR SDL2-2.26.5 ALIAS SDL2::SDL2
                INCLUDES "${_zel_sdl_include}/SDL2" "${_zel_sdl_dir}/src"
                PUBLIC_INCLUDES "${_zel_sdl_include}" "${_zel_sdl_include}/SDL2"
                DEFINES USING_GENERATED_CONFIG_H SDL_STATIC_LIB)
target_compile_options(zel_web_sdl2 PRIVATE -idirafter "${_zel_sdl_dir}/src/video/khronos")

# libwebp's decoder.
zel_web_library(webp DIR libwebp-1.2.4 ALIAS PkgConfig::WEBP
                INCLUDES "${ZEL_WEB_SOURCES}/libwebp-1.2.4"
                PUBLIC_INCLUDES "${ZEL_WEB_SOURCES}/libwebp-1.2.4/src")

# zlib, for libpng.
zel_web_library(zlib DIR zlib-1.2.13 ALIAS ZLIB::ZLIB PUBLIC_INCLUDES "${ZEL_WEB_SOURCES}/zlib-1.2.13")

# libpng's reader, configured by the pnglibconf.h its source ships prebuilt.
set(_zel_png_include "${CMAKE_BINARY_DIR}/png/include")
zel_web_library(png DIR libpng-1.6.39 ALIAS PkgConfig::PNG
                PUBLIC_INCLUDES "${ZEL_WEB_SOURCES}/libpng-1.6.39" "${_zel_png_include}")
target_link_libraries(zel_web_png PUBLIC zel_web_zlib)
file(MAKE_DIRECTORY "${_zel_png_include}")
file(COPY_FILE "${ZEL_WEB_SOURCES}/libpng-1.6.39/scripts/pnglibconf.h.prebuilt" "${_zel_png_include}/pnglibconf.h"
     ONLY_IF_DIFFERENT)

# libjpeg-turbo's decompressor, with the configuration headers of its own CMake run.
zel_web_library(jpeg DIR libjpeg-turbo-2.1.5 ALIAS PkgConfig::JPEG
                PUBLIC_INCLUDES "${ZEL_WEB_SOURCES}/libjpeg-turbo-2.1.5" "${CMAKE_SOURCE_DIR}/cmake/web/jpeg")

# --- the page's program ------------------------------------------------------------------
# Every game file of the packaged root, laid out for the page, with the staging folder over it.
set(ZEL_WEB_PACKAGED "${CMAKE_BINARY_DIR}/packaged")
add_custom_target(zel_web_staging)  # generators of web-only data add themselves to it
add_custom_target(zel_web_packaged
  COMMAND "${CMAKE_COMMAND}" -D "SOURCE=${CMAKE_SOURCE_DIR}" -D "STAGING=${ZEL_WEB_STAGING}"
          -D "OUT=${ZEL_WEB_PACKAGED}" -P "${CMAKE_SOURCE_DIR}/cmake/web/lay_out_data.cmake"
  BYPRODUCTS "${ZEL_WEB_PACKAGED}.stamp"
  COMMENT "laying out the packaged data for the page" VERBATIM)
add_dependencies(zel_web_packaged zel_web_staging)

# zel_web_program(<target> [PAGE <html>] [DATA])
# Links <target> for the page: WebGL2, memory growth, SDL's audio and call helpers, and with
# DATA the packaged root preloaded. PAGE copies our own page beside the program.
function(zel_web_program target)
  cmake_parse_arguments(ARG "DATA" "PAGE" "" ${ARGN})
  target_link_options(${target} PRIVATE
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1
    "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
    # SDL's page code calls these two runtime helpers, which this emscripten leaves out by
    # default (their names begin with '$', so they come from a file, past the build's quoting).
    "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/cmake/web/library_functions.json")
  if(ARG_DATA)
    if(TARGET zel_svg_rasters)
      add_dependencies(zel_web_packaged zel_svg_rasters)
    endif()
    add_dependencies(${target} zel_web_packaged)
    target_link_options(${target} PRIVATE "SHELL:--preload-file ${ZEL_WEB_PACKAGED}@${ZEL_WEB_ROOT}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${ZEL_WEB_PACKAGED}.stamp")
  endif()
  if(ARG_PAGE)
    get_filename_component(page_name "${ARG_PAGE}" NAME)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${ARG_PAGE}" "$<TARGET_FILE_DIR:${target}>/${page_name}"
      VERBATIM)
  endif()
endfunction()
