# Installs the build into a fresh prefix and builds hosts outside the source tree against it: each
# host project in HOSTS through find_package (the CMake package configs), and MinimalHost once more
# with the compiler and the pkg-config files alone. Then runs them against the installed libraries.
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
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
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
run(${CXX} ${extra} ${SOURCE_DIR}/tests/Examples/MinimalHost/MinimalHost.cpp ${pc_flags}
    -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/MinimalHost-pkgconfig)
run(${WORK_DIR}/MinimalHost-pkgconfig)
expect("${run_output}" "refused: morvanta.liveness.connection.parms 505")
message(STATUS "built and ran MinimalHost with pkg-config")
