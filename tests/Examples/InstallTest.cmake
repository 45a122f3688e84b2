# Installs the build, stripped as the README says, into a fresh prefix and checks what it holds: the
# versioned libraries with their bundles and no debug information, the public headers only, each of
# which compiles alone with the
# pkg-config flags, and the packages' same-major version check. Then builds hosts outside the source
# tree against it: each host project in HOSTS through find_package (the CMake package configs), and
# MinimalHost once more with the compiler and the pkg-config files alone (no rpath of its own). Then
# runs them against the installed libraries.
#
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DHOSTS="dir;dir" -DCXX=... [-DCXX_FLAGS=...]
#       [-DLINKER_FLAGS=...] -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect text pattern)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "expected \"${pattern}\" in:\n${text}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)

# The libraries: versioned names of this project, no debug information, a few MB in all (sanitizer
# builds are larger).
set(total 0)
foreach(lib MorvantaPlatform:platform Vivacore:vivacore Textavia:textavia)
    string(REPLACE ":" ";" parts ${lib})
    list(GET parts 0 lib)
    set(file ${prefix}/lib/lib${lib}.so.1.0)
    if(NOT EXISTS ${file} OR NOT EXISTS ${prefix}/lib/lib${lib}.so.1)
        message(FATAL_ERROR "no lib${lib}.so.1 installed")
    endif()
    file(SIZE ${file} size)
    math(EXPR total "${total} + ${size}")
    run(readelf -S --wide ${file})
    if(run_output MATCHES "\\.debug_")
        message(FATAL_ERROR "lib${lib} is installed with debug information")
    endif()
    message(STATUS "lib${lib}: ${size} bytes")
endforeach()
if(NOT CXX_FLAGS MATCHES "-fsanitize" AND total GREATER 24000000)
    message(FATAL_ERROR "the installed libraries take ${total} bytes")
endif()
if(EXISTS ${prefix}/include/Platform OR EXISTS ${prefix}/lib/libplatform.so)
    message(FATAL_ERROR "generic names in the prefix (include/Platform, libplatform.so)")
endif()

# The packages accept a request for the same major version only.
foreach(package MorvantaPlatform Vivacore Textavia)
    foreach(request 1.0:TRUE 0.9:FALSE 2.0:FALSE)
        string(REPLACE ":" ";" request ${request})
        list(GET request 0 PACKAGE_FIND_VERSION)
        list(GET request 1 expected)
        string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR ${PACKAGE_FIND_VERSION})
        set(PACKAGE_VERSION_COMPATIBLE FALSE)
        include(${prefix}/lib/cmake/${package}/${package}ConfigVersion.cmake)
        if((expected AND NOT PACKAGE_VERSION_COMPATIBLE) OR (NOT expected AND PACKAGE_VERSION_COMPATIBLE))
            message(FATAL_ERROR "${package} ${PACKAGE_VERSION} for a request of ${PACKAGE_FIND_VERSION}: "
                                "compatible=${PACKAGE_VERSION_COMPATIBLE}")
        endif()
    endforeach()
endforeach()

# The public headers only: no test or implementation header, no empty folder, and each header
# compiles alone with the packages' pkg-config flags (and the host's own C++20).
file(GLOB_RECURSE headers RELATIVE ${prefix}/include/Morvanta ${prefix}/include/Morvanta/*.h)
foreach(header ${headers})
    if(header MATCHES "Internals|Impl\\.h|Cairo|TurboJpeg|Engine/")
        message(FATAL_ERROR "an internal header is installed: ${header}")
    endif()
endforeach()
file(GLOB_RECURSE everything LIST_DIRECTORIES true ${prefix}/include/*)
foreach(entry ${everything})
    file(GLOB inside ${entry}/*)
    if(IS_DIRECTORY ${entry} AND NOT inside)
        message(FATAL_ERROR "an empty folder is installed: ${entry}")
    endif()
endforeach()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags vivacore textavia)
string(STRIP "${run_output}" pc_cflags)
separate_arguments(pc_cflags UNIX_COMMAND "${pc_cflags}")
if(pc_cflags MATCHES "-std=")
    message(FATAL_ERROR "the pkg-config flags choose the host's language level: ${pc_cflags}")
endif()
set(alone ${WORK_DIR}/headers-alone)
file(MAKE_DIRECTORY ${alone})
set(sources "")
foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} id)
    file(WRITE ${alone}/${id}.cpp "#include <${header}>\n")
    list(APPEND sources ${id}.cpp)
endforeach()
list(JOIN pc_cflags " " pc_cflags_text)
file(WRITE ${alone}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(HeadersAlone LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_FLAGS \"\${CMAKE_CXX_FLAGS} ${pc_cflags_text}\")
add_library(headers OBJECT ${sources})
")
run(${CMAKE_COMMAND} -S ${alone} -B ${alone}/build -G Ninja -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${alone}/build)
list(LENGTH headers header_count)
message(STATUS "each of the ${header_count} installed headers compiles alone")
foreach(lib Vivacore Textavia)
    if(NOT IS_DIRECTORY ${prefix}/lib/${lib}.bundle)
        message(FATAL_ERROR "no ${lib}.bundle beside the installed library")
    endif()
    file(GLOB resources RELATIVE ${SOURCE_DIR}/${lib}/Resources ${SOURCE_DIR}/${lib}/Resources/*)
    foreach(r ${resources})
        if(NOT EXISTS ${prefix}/lib/${lib}.bundle/${r})
            message(FATAL_ERROR "the installed ${lib}.bundle lacks ${r}")
        endif()
    endforeach()
endforeach()

# The hosts the sanitizer builds make need the same instrumentation as the installed libraries.
set(flags -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
if(DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
    list(APPEND flags -DCMAKE_CXX_COMPILER_LAUNCHER=$ENV{CMAKE_CXX_COMPILER_LAUNCHER})
endif()

foreach(dir ${HOSTS})
    get_filename_component(name ${dir} NAME)
    set(build ${WORK_DIR}/build-${name})
    run(${CMAKE_COMMAND} -S ${dir} -B ${build} ${flags})
    run(${CMAKE_COMMAND} --build ${build})
    if(name STREQUAL "MinimalHost")
        run(${build}/MinimalHost)
        expect("${run_output}" "liveness case: case-7 secure=1")
        expect("${run_output}" "scan case: case-8 service=MRZ")
        expect("${run_output}" "refused: morvanta.liveness.connection.parms 505")
    else()
        run(${build}/${name} --help)
        expect("${run_output}" "usage: ${name}")
        # A session against a closed port: the screen comes up from the installed bundle (its
        # interface file loads without an issue) and reports the connection error.
        execute_process(COMMAND ${build}/${name} --url http://127.0.0.1:1 --insecure --case install
                                --out ${WORK_DIR}/out-${name} --time-limit 30
                        OUTPUT_VARIABLE out ERROR_VARIABLE err)
        expect("${out}" "outcome: aborted reason=connectionError")
        expect("${out}" "snapshot: ${WORK_DIR}/out-${name}/")
        if(err MATCHES "interface file")
            message(FATAL_ERROR "${name} from the installed packages: ${err}")
        endif()
    endif()
    message(STATUS "built and ran ${name} against ${prefix}")
endforeach()

# pkg-config alone, as a Makefile-built host would use it.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs vivacore textavia)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
run(${CXX} -std=c++20 ${extra} ${SOURCE_DIR}/tests/Examples/MinimalHost/MinimalHost.cpp ${pc_flags}
    -o ${WORK_DIR}/MinimalHost-pkgconfig)
run(${WORK_DIR}/MinimalHost-pkgconfig)
expect("${run_output}" "refused: morvanta.liveness.connection.parms 505")
message(STATUS "built and ran MinimalHost with pkg-config")
