# Installs the build, stripped as the README says, into a fresh prefix and checks what it holds: the
# versioned libraries with their bundles and no debug information, their dynamic symbols (their own
# namespace only, no Boost, and every function the installed headers declare without defining it),
# the public headers only, each of which compiles alone and without a warning with the pkg-config
# flags, and the packages' same-major version check. Checks that a release build for installing
# needs neither GoogleTest nor Google Benchmark. Then builds hosts outside the source tree against
# it: each host project in HOSTS through find_package (the CMake package configs), and MinimalHost
# once more with the compiler and the pkg-config files alone (no rpath of its own, pkg-config given
# a relative path). Then runs them against the installed libraries, and builds the README's host
# code without a warning and runs it with URLs it refuses.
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
# builds are larger), and dynamic symbols of their own namespace (and C version symbols) only.
set(total 0)
foreach(lib MorvantaPlatform:platform Vivacore:vivacore Textavia:textavia)
    string(REPLACE ":" ";" parts ${lib})
    list(GET parts 0 lib)
    list(GET parts 1 namespace)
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
    run(nm -D -C --defined-only ${file})
    string(REGEX MATCHALL "[^\n]+" symbols "${run_output}")
    list(LENGTH symbols count)
    foreach(symbol ${symbols})
        if(symbol MATCHES "boost" OR NOT symbol MATCHES " ${namespace}::| [A-Za-z]+ ${lib}Version")
            message(FATAL_ERROR "lib${lib} exports ${symbol}")
        endif()
    endforeach()
    message(STATUS "lib${lib}: ${size} bytes, ${count} dynamic symbols")
endforeach()
if(NOT CXX_FLAGS MATCHES "-fsanitize" AND total GREATER 12000000)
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
set(CMAKE_CXX_FLAGS \"\${CMAKE_CXX_FLAGS} -Wall -Wextra -Werror ${pc_cflags_text}\")
add_library(headers OBJECT ${sources})
")
run(${CMAKE_COMMAND} -S ${alone} -B ${alone}/build -G Ninja -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${alone}/build)
list(LENGTH headers header_count)
message(STATUS "each of the ${header_count} installed headers compiles alone without a warning")

# Every function the installed headers declare and do not define is a dynamic symbol of an installed
# library, or a host that calls it fails to link. clang's AST dump of all the headers names each
# declaration by its symbol (tests/Examples/declaredFunctions.js reads it); nm the libraries' symbols.
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
list(TRANSFORM headers PREPEND "#include <" OUTPUT_VARIABLE all_includes)
list(TRANSFORM all_includes APPEND ">\n")
string(JOIN "" all_includes ${all_includes})
file(WRITE ${WORK_DIR}/all-headers.cpp "${all_includes}")
set(dumps "")
foreach(namespace platform vivacore textavia)
    execute_process(COMMAND ${CLANGXX} -std=c++20 -fsyntax-only ${pc_cflags} -Xclang -ast-dump=json
                            -Xclang -ast-dump-filter=${namespace} ${WORK_DIR}/all-headers.cpp
                    OUTPUT_FILE ${WORK_DIR}/ast-${namespace}.json RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "clang could not read the installed headers:\n${err}")
    endif()
    list(APPEND dumps ${WORK_DIR}/ast-${namespace}.json)
endforeach()
run(node ${SOURCE_DIR}/tests/Examples/declaredFunctions.js ${dumps})
string(REGEX MATCHALL "[^\n]+" declared "${run_output}")
set(exported "")
foreach(lib MorvantaPlatform Vivacore Textavia)
    run(nm -D --defined-only --format=just-symbols ${prefix}/lib/lib${lib}.so.1)
    string(REGEX MATCHALL "[^\n]+" symbols "${run_output}")
    list(APPEND exported ${symbols})
endforeach()
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
if(missing)
    run(c++filt ${missing})
    message(FATAL_ERROR "declared in the installed headers, exported by no installed library:\n${run_output}")
endif()
list(LENGTH declared declared_count)
message(STATUS "the ${declared_count} functions the installed headers declare are exported")
# An older language level is refused with a clear message.
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${pc_cflags} -x c++ ${prefix}/include/Morvanta/Vivacore/Vivacore.h
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0 OR NOT err MATCHES "need C\\+\\+20 or later")
    message(FATAL_ERROR "C++17 was not refused clearly:\n${err}")
endif()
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

# A release build for installing, through the release preset or with the project's defaults, asks for
# neither GoogleTest nor Google Benchmark (configured only; `make bench` turns the benchmarks on).
foreach(configure "--preset;release" "-G;Ninja;-DCMAKE_BUILD_TYPE=Release")
    string(MAKE_C_IDENTIFIER "${configure}" id)
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR} ${configure} -B ${WORK_DIR}/configure${id} -DCMAKE_CXX_COMPILER=${CXX}
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
endforeach()
message(STATUS "a release build configures without the test and benchmark libraries")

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
        expect("${run_output}" "host cookies for the server: 1")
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

# pkg-config alone, as a Makefile-built host would use it, given the folder relative to the host's
# own; the program still starts from any other folder (the flags name the libraries absolutely).
set(ENV{PKG_CONFIG_PATH} prefix/lib/pkgconfig)
execute_process(COMMAND pkg-config --cflags --libs vivacore textavia WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE pc_flags ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config with a relative PKG_CONFIG_PATH: ${err}")
endif()
string(STRIP "${pc_flags}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
set(warnings -Wall -Wextra -Werror)
run(${CXX} -std=c++20 ${warnings} ${extra} ${SOURCE_DIR}/tests/Examples/MinimalHost/MinimalHost.cpp ${pc_flags}
    -o ${WORK_DIR}/MinimalHost-pkgconfig)
execute_process(COMMAND ${WORK_DIR}/MinimalHost-pkgconfig WORKING_DIRECTORY ${alone}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "MinimalHost built with pkg-config, run from another folder (${rc}): ${err}")
endif()
expect("${out}" "refused: morvanta.liveness.connection.parms 505")
message(STATUS "built and ran MinimalHost with pkg-config")

# The README's host code, as it stands, builds the same way. (Cut by position: the code holds ";".)
file(READ ${SOURCE_DIR}/README.md rest)
set(index 0)
set(refusals 0)
set(refused_urls "127.0.0.1:8080" "localhost:8080")
set(refused_says "not a URL" "wrong url format")
while(TRUE)
    string(FIND "${rest}" "```cpp\n" start)
    if(start EQUAL -1)
        break()
    endif()
    math(EXPR start "${start} + 7")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "```" end)
    string(SUBSTRING "${rest}" 0 ${end} code)
    string(SUBSTRING "${rest}" ${end} -1 rest)
    math(EXPR index "${index} + 1")
    file(WRITE ${WORK_DIR}/readme-${index}.cpp "${code}")
    run(${CXX} -std=c++20 ${warnings} ${extra} ${WORK_DIR}/readme-${index}.cpp ${pc_flags}
        -o ${WORK_DIR}/readme-${index})
    # A host's URL without a scheme: no URL at all ("127.0.0.1:8080"), or one without a host, which the
    # connection parameters refuse; either ends the program with its message, not an uncaught throw.
    if(code MATCHES "\"http://127\\.0\\.0\\.1:8080\"")
        foreach(text says IN ZIP_LISTS refused_urls refused_says)
            string(REPLACE "\"http://127.0.0.1:8080\"" "\"${text}\"" refused "${code}")
            string(MAKE_C_IDENTIFIER ${text} id)
            file(WRITE ${WORK_DIR}/readme-${index}-${id}.cpp "${refused}")
            run(${CXX} -std=c++20 ${extra} ${WORK_DIR}/readme-${index}-${id}.cpp ${pc_flags}
                -o ${WORK_DIR}/readme-${index}-${id})
            execute_process(COMMAND ${WORK_DIR}/readme-${index}-${id} WORKING_DIRECTORY ${WORK_DIR}
                            RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
            if(NOT rc EQUAL 1 OR NOT err MATCHES "${says}")
                message(FATAL_ERROR "the README's host code ${index} with the URL \"${text}\": exit ${rc}, "
                                    "expected 1 and \"${says}\"\n${out}\n${err}")
            endif()
            math(EXPR refusals "${refusals} + 1")
        endforeach()
    endif()
endwhile()
if(index LESS 2 OR refusals LESS 4)
    message(FATAL_ERROR "the README's host code was not found (${index} blocks, ${refusals} refused URLs)")
endif()
message(STATUS "built the README's ${index} host examples; ${refusals} ran with URLs they refuse")
