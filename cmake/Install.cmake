# What `cmake --install` puts in a prefix (see the README; `--strip` leaves out the debug information):
#   lib/libMorvantaPlatform.so.1, lib/libVivacore.so.1, lib/libTextavia.so.1 (and their links)
#   lib/Vivacore.bundle/, lib/Textavia.bundle/          each deliverable's resources, beside its library
#   include/Morvanta/{Platform,Vivacore,Textavia}/...   the public headers only
#   lib/cmake/{MorvantaPlatform,Vivacore,Textavia}/     CMake package configs (namespaced targets)
#   lib/pkgconfig/{morvanta-platform,vivacore,textavia}.pc

# The public headers: the umbrella headers, the platform headers a host's window, run loop, camera,
# pictures and cookies need, and every header of this project they include, followed include by include.
set(MV_PUBLIC_HEADER_ROOTS
    Vivacore/Vivacore.h Textavia/Textavia.h
    Platform/App/Application.h Platform/Base/Error.h Platform/Dispatch/TaskQueue.h Platform/Net/URL.h
    Platform/Net/HTTPCookie.h Platform/Net/HTTPCookieStorage.h
    Platform/Capture/CaptureConnection.h Platform/Capture/CaptureDevice.h Platform/Capture/ImageSequenceCamera.h
    Platform/Capture/SyntheticCamera.h Platform/Capture/VideoPreviewLayer.h Platform/Graphics/Image.h
    Platform/UI/ActivityIndicatorView.h Platform/UI/Button.h Platform/UI/GraphicsContext.h Platform/UI/ImageView.h
    Platform/UI/Label.h Platform/UI/Snapshot.h Platform/UI/View.h Platform/UI/ViewController.h Platform/UI/Window.h)
function(mv_public_headers out)
    set(pending ${MV_PUBLIC_HEADER_ROOTS})
    set(found "")
    while(pending)
        list(POP_FRONT pending header)
        if(header IN_LIST found)
            continue()
        endif()
        list(APPEND found ${header})
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     ${PROJECT_SOURCE_DIR}/${header})
        file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"")
        foreach(line ${includes})
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
            list(APPEND pending ${included})
        endforeach()
    endwhile()
    list(SORT found)
    set(${out} ${found} PARENT_SCOPE)
endfunction()
mv_public_headers(MV_PUBLIC_HEADERS)
foreach(header ${MV_PUBLIC_HEADERS})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header}
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${MV_INCLUDE_SUBDIR}/${dir} COMPONENT Development)
endforeach()

# A CMake package config (<package>Config.cmake, namespaced targets, same-major version check) and a
# pkg-config file for each library. The deliverables' packages find MorvantaPlatform, whose
# Morvanta::platform target both link.
set(MV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
# The pkg-config files name the absolute prefix they are installed to (an installed tree moved elsewhere
# is named with `pkg-config --define-variable=prefix=DIR`), so the run-time path they give a host
# (-Wl,-rpath) is absolute whatever PKG_CONFIG_PATH pkg-config was given. The prefix is known only when
# installing (`cmake --install --prefix`), so the file is configured twice: now with everything but the
# prefix, and by the install step with it.
set(MV_PC_PREFIX "@MV_PC_PREFIX@")
function(mv_install_package target package namespace pcname)
    install(TARGETS ${target} EXPORT ${package}Targets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
    install(EXPORT ${package}Targets NAMESPACE ${namespace}:: DESTINATION ${MV_PACKAGE_DIR}/${package}
            COMPONENT Development)
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${package}Config.cmake.in
        ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake INSTALL_DESTINATION ${MV_PACKAGE_DIR}/${package})
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake
        VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake
                  ${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake
            DESTINATION ${MV_PACKAGE_DIR}/${package} COMPONENT Development)
    set(pc_in ${PROJECT_BINARY_DIR}/pkgconfig/${pcname}.pc.in)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pcname}.pc.in ${pc_in} @ONLY)
    install(CODE "
        get_filename_component(MV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
        set(pc \"\$ENV{DESTDIR}\${MV_PC_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${pcname}.pc\")
        message(STATUS \"Installing: \${pc}\")
        configure_file(${pc_in} \${pc} @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \${pc})"
        COMPONENT Development)
endfunction()

mv_install_package(MorvantaPlatform MorvantaPlatform Morvanta morvanta-platform)
foreach(name Vivacore Textavia)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${name}/Resources/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/${name}.bundle
            COMPONENT Runtime)
    string(TOLOWER ${name} pcname)
    mv_install_package(${name}_shared ${name} ${name} ${pcname})
endforeach()
