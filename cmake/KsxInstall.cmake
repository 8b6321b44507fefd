# SPDX-License-Identifier: Apache-2.0
# How `cmake --install` lays the program out:
#
#   <prefix>/lib/orlspeedtest/   the programs and everything they find beside
#                                themselves: the family libraries, config.xml,
#                                Skins/Default/, the bug-report tool, and a
#                                mirror.xml only when a packager gives one
#   <prefix>/bin/                links to the programs (the layer follows
#                                /proc/self/exe through them, so "beside the
#                                executable" stays the folder above)
#   <prefix>/share/              desktop entry, AppStream metainfo, hicolor
#                                icons, manual pages, and orlspeedtest/world.xml,
#                                the worldwide mirror list
#
# Without a mirror.xml the installed programs rank the built-in public
# mirrors together with the worldwide list (found from lib/orlspeedtest/ as
# ../../share/orlspeedtest/world.xml): the build tree's loopback list is
# never installed, and the build tree has no worldwide list.

set(KSX_APP_ID "org.orlspeedtest.OrlSpeedTest")
set(KSX_INSTALL_APPDIR "lib/orlspeedtest")
set(KSX_INSTALL_MIRROR_LIST "" CACHE FILEPATH
    "A mirror.xml to install beside the programs (packagers); empty: the built-in mirrors")

# Whatever of these exists is installed beside the programs, byte for byte
# (the family libraries carry their signatures at their ends, which any
# rewriting of the file would break).
set(KSX_INSTALL_BESIDE
    orlspeedtest orlspeedtest-cli orlspeedtest-logview orlspeedtest-configd orlspeedtest-probe
    orlspeedtest-server KSXDownload ZuDaradUvori KSXNet PelmarBugRpt)
foreach(target ${KSX_INSTALL_BESIDE})
    if(TARGET ${target})
        install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${KSX_INSTALL_APPDIR})
    endif()
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/bin/config.xml DESTINATION ${KSX_INSTALL_APPDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/Skins DESTINATION ${KSX_INSTALL_APPDIR} OPTIONAL)
if(KSX_INSTALL_MIRROR_LIST)
    install(FILES ${KSX_INSTALL_MIRROR_LIST} DESTINATION ${KSX_INSTALL_APPDIR}
            RENAME mirror.xml)
endif()

foreach(program orlspeedtest orlspeedtest-cli orlspeedtest-logview orlspeedtest-configd
        orlspeedtest-probe orlspeedtest-server)
    if(TARGET ${program})
        install(CODE "
            set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
            file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
            file(REMOVE \"\${link}\")
            message(STATUS \"Installing: \${link} -> ../${KSX_INSTALL_APPDIR}/${program}\")
            file(CREATE_LINK \"../${KSX_INSTALL_APPDIR}/${program}\" \"\${link}\" SYMBOLIC)")
    endif()
endforeach()

set(data ${CMAKE_SOURCE_DIR}/data)
install(FILES ${data}/${KSX_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${data}/${KSX_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${data}/mirrors/world.xml DESTINATION share/orlspeedtest)
install(FILES ${data}/man/orlspeedtest.1 ${data}/man/orlspeedtest-cli.1
        ${data}/man/orlspeedtest-logview.1
        ${data}/man/orlspeedtest-configd.1
        ${data}/man/orlspeedtest-probe.1
        ${data}/man/orlspeedtest-server.1
        DESTINATION share/man/man1)

# The systemd units, naming the program where the prefix of the
# install (not of the configure) puts it. Written straight to its place:
# installs into several prefixes at once (the end-to-end tests run in
# parallel) would otherwise race on one file of the build tree.
function(ksx_install_unit template folder)
    get_filename_component(name ${template} NAME_WLE)
    install(CODE "
        set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/${name}\")
        message(STATUS \"Installing: \${unit}\")
        configure_file(\"${template}\" \"\${unit}\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")")
endfunction()
ksx_install_unit(${data}/orlspeedtest-server.service.in lib/systemd/system)
# The hourly measurement of one user (systemctl --user), the same way.
ksx_install_unit(${data}/orlspeedtest-cli.service.in lib/systemd/user)
install(FILES ${data}/orlspeedtest-cli.timer DESTINATION lib/systemd/user)

# The icon: one SVG of our own, installed as the scalable icon and rendered
# at the fixed sizes desktops look for first.
find_program(KSX_RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${data}/icons/${KSX_APP_ID}.svg)
set(icon_pngs)
foreach(size 16 24 32 48 64 128 256 512)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${KSX_APP_ID}.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps
        COMMAND ${KSX_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
        DEPENDS ${icon_svg}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
# The windows' own icon (_NET_WM_ICON), beside the program.
set(window_icon ${CMAKE_BINARY_DIR}/bin/orlspeedtest.png)
add_custom_command(
    OUTPUT ${window_icon}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/icons/64x64/apps/${KSX_APP_ID}.png
            ${window_icon}
    DEPENDS ${CMAKE_BINARY_DIR}/icons/64x64/apps/${KSX_APP_ID}.png
    VERBATIM)
add_custom_target(ksx_icons ALL DEPENDS ${icon_pngs} ${window_icon})
install(FILES ${window_icon} DESTINATION ${KSX_INSTALL_APPDIR})
install(FILES ${icon_svg} DESTINATION share/icons/hicolor/scalable/apps)
