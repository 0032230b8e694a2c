# The platform layer's sources: one list for each operating system's half.
set(ZIMBREL_PLATFORM_SOURCES)
set(ZIMBREL_PLATFORM_POSIX_SOURCES
    browser_posix.cpp
    desktop_posix.cpp
    engine_places_posix.cpp
    files_posix.cpp
    platform_posix.cpp
    process_posix.cpp
    socket_posix.cpp)
set(ZIMBREL_PLATFORM_WINDOWS_SOURCES
    browser_win.cpp
    desktop_win.cpp
    engine_places_win.cpp
    files_win.cpp
    platform_win.cpp
    process_win.cpp
    socket_win.cpp)
