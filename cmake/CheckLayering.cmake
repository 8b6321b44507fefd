# SPDX-License-Identifier: Apache-2.0
# The include rules the link check cannot see: only src/platform/ includes
# operating-system and SDL headers or the platform layer's own internals
# (ui/, sdl/, headless/, linux/, common/), and only the download engine
# includes libcurl. Run as: cmake -DSOURCE_DIR=... -P CheckLayering.cmake
set(os_headers "unistd|fcntl|pthread|dlfcn|poll|pwd|dirent|spawn|signal|sys/|arpa/|netinet/|net/|SDL|linux/")
set(internals "platform/(ui|sdl|headless|linux|common)/")
set(problems "")

# Adds to problems every include matching pattern in the files under the
# folders, except in files whose path matches exempt.
function(ksx_forbid pattern exempt)
    set(globs "")
    foreach(dir IN LISTS ARGN)
        list(APPEND globs "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.h")
    endforeach()
    file(GLOB_RECURSE files ${globs})
    foreach(f IN LISTS files)
        if(f MATCHES "${exempt}")
            continue()
        endif()
        file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${pattern})")
        foreach(h IN LISTS hits)
            file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
            list(APPEND problems "${rel}: ${h}")
        endforeach()
    endforeach()
    set(problems "${problems}" PARENT_SCOPE)
endfunction()

ksx_forbid("${os_headers}|${internals}" "/src/platform/" src)
ksx_forbid("curl/" "/lib/KSXDownload/" src lib tools)

if(problems)
    string(REPLACE ";" "\n  " text "${problems}")
    message(FATAL_ERROR "includes across the platform face:\n  ${text}")
endif()
