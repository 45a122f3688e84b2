# Included from the top-level CMakeLists.txt, where the platform target is made (source properties
# are seen by targets of the same directory only).
#
# The WebSocket transport is the one translation unit that instantiates Beast's frame masking (every
# client frame is masked byte by byte into the write buffer): at -O2 GCC keeps that loop scalar, at
# -O3 it is vectorised, which halves the time per 60 KB frame. Debug builds stay unoptimised.
set_source_files_properties(${PROJECT_SOURCE_DIR}/Platform/SocketIO/Engine/WebSocketTransport.cpp
    PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Release,RelWithDebInfo>:-O3>")
