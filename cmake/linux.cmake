# The Linux program: Qt, X11 with MIT-SHM and RandR, Wayland, D-Bus, POSIX.

# The distribution's hardening, as dpkg-buildflags gives it (fortified
# functions, stack protector, read-only relocations bound at start).
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS}
                            --get ${kind}
                    OUTPUT_VARIABLE hardening_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(hardening_${kind} UNIX_COMMAND "${hardening_${kind}}")
  endforeach()
  # The optimisation and debug levels stay the build type's.
  list(FILTER hardening_CXXFLAGS EXCLUDE REGEX "^-(O[0-9s]?|g)$")
  add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})
endif()
find_package(X11 REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
find_package(Qt6 REQUIRED COMPONENTS Gui)

# Client code of the Wayland protocols we speak beyond the core, generated
# from their descriptions: wlr-screencopy kept in protocols/, xdg-output and
# presentation-time (when the desktop shows a frame), xdg-shell and
# xdg-decoration (who draws a window's frame) from wayland-protocols.
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
set(KAPLO_PROTOCOL_DIR ${CMAKE_CURRENT_BINARY_DIR}/protocols)
file(MAKE_DIRECTORY ${KAPLO_PROTOCOL_DIR})
function(kaplo_wayland_protocol xml)
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${KAPLO_PROTOCOL_DIR}/${name}-client-protocol.h ${KAPLO_PROTOCOL_DIR}/${name}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${KAPLO_PROTOCOL_DIR}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${KAPLO_PROTOCOL_DIR}/${name}-protocol.c
    DEPENDS ${xml})
endfunction()
kaplo_wayland_protocol(${CMAKE_CURRENT_SOURCE_DIR}/protocols/wlr-screencopy-unstable-v1.xml)
kaplo_wayland_protocol(${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)
kaplo_wayland_protocol(${WAYLAND_PROTOCOLS_DIR}/stable/presentation-time/presentation-time.xml)
kaplo_wayland_protocol(${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
kaplo_wayland_protocol(${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)
if(NOT X11_Xext_FOUND OR NOT X11_Xrandr_FOUND OR NOT X11_Xdamage_FOUND)
  message(FATAL_ERROR "libxext-dev, libxrandr-dev and libxdamage-dev are needed")
endif()

# The Linux half of the platform is three libraries, one folder each:
# capture/ (what a shot needs), desktop/ (the desktop's ways: Wayland, the
# portals, the screen cast) and window/ (the window on Qt).
set(KAPLO_LINUX_CAPTURE src/platform/linux/capture)
set(KAPLO_LINUX_DESKTOP src/platform/linux/desktop)
set(KAPLO_LINUX_WINDOW src/platform/linux/window)

# Our stand-in for the desktop platform, in parts. What a shot needs:
# errors, clock, files, the display and its device contexts and bitmaps, the
# X server's way; no window system, so that a shot without a window loads
# nothing of one. The choice of way (display_choice.cpp) goes with the
# desktop's ways, built in or opened on demand.
target_sources(kaplo_capture PRIVATE
  ${KAPLO_LINUX_CAPTURE}/clock.cpp
  ${KAPLO_LINUX_CAPTURE}/file_stream.cpp
  ${KAPLO_LINUX_CAPTURE}/pixel_memory.cpp
  ${KAPLO_LINUX_CAPTURE}/window_system_screens.cpp
  ${KAPLO_LINUX_CAPTURE}/display.cpp
  ${KAPLO_LINUX_CAPTURE}/display_virtual.cpp
  ${KAPLO_LINUX_CAPTURE}/display_x11.cpp
  ${KAPLO_LINUX_CAPTURE}/gdi.cpp
  ${KAPLO_LINUX_CAPTURE}/installed_files.cpp
  ${KAPLO_LINUX_CAPTURE}/capture_way.cpp
  ${KAPLO_LINUX_CAPTURE}/session_environment.cpp
)
target_link_libraries(kaplo_capture PRIVATE X11::X11 X11::Xext X11::Xrandr)
add_library(kaplo_jpeg INTERFACE)
target_link_libraries(kaplo_jpeg INTERFACE JPEG::JPEG)

# The desktop's ways (wlroots' screen copy, the Screenshot portal, the
# screen cast) with Wayland, D-Bus, PipeWire and PNG: built into the window
# program, and for the command line modules it opens only when one of these
# ways is taken, so that an X11 shot loads none of them: kaplo-screencopy.so
# (screen copy, with Wayland alone) and kaplo-desktop.so (all of them).
add_library(kaplo_screencopy_objects OBJECT
  ${KAPLO_LINUX_DESKTOP}/wayland_connection.cpp
  ${KAPLO_LINUX_DESKTOP}/frame_geometry.cpp
  ${KAPLO_LINUX_DESKTOP}/kept_frame.cpp
  ${KAPLO_LINUX_DESKTOP}/display_screencopy.cpp
  ${KAPLO_PROTOCOL_DIR}/wlr-screencopy-unstable-v1-protocol.c
  ${KAPLO_PROTOCOL_DIR}/xdg-output-unstable-v1-protocol.c
)
add_library(kaplo_desktop_objects OBJECT
  ${KAPLO_LINUX_DESKTOP}/png_file.cpp
  ${KAPLO_LINUX_DESKTOP}/file_uri.cpp
  ${KAPLO_LINUX_DESKTOP}/resample.cpp
  ${KAPLO_LINUX_DESKTOP}/portal_picture.cpp
  ${KAPLO_LINUX_DESKTOP}/portal_request.cpp
  ${KAPLO_LINUX_DESKTOP}/desktop_layout.cpp
  ${KAPLO_LINUX_DESKTOP}/portal_turn.cpp
  ${KAPLO_LINUX_DESKTOP}/display_portal.cpp
  ${KAPLO_LINUX_DESKTOP}/event_descriptor.cpp
  ${KAPLO_LINUX_DESKTOP}/cast_frames.cpp
  ${KAPLO_LINUX_DESKTOP}/window_marks.cpp
  ${KAPLO_LINUX_DESKTOP}/cast_stream.cpp
  ${KAPLO_LINUX_DESKTOP}/first_frame.cpp
  ${KAPLO_LINUX_DESKTOP}/restore_token.cpp
  ${KAPLO_LINUX_DESKTOP}/pipewire_socket.cpp
  ${KAPLO_LINUX_DESKTOP}/screencast_session.cpp
  ${KAPLO_LINUX_DESKTOP}/cast_opening.cpp
  ${KAPLO_LINUX_DESKTOP}/display_screencast.cpp
  ${KAPLO_LINUX_DESKTOP}/desktop_ways.cpp
)
foreach(objects kaplo_screencopy_objects kaplo_desktop_objects)
  set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${objects} PUBLIC src PRIVATE ${KAPLO_PROTOCOL_DIR})
endforeach()
target_link_libraries(kaplo_screencopy_objects PUBLIC PkgConfig::WAYLAND_CLIENT)
target_link_libraries(kaplo_desktop_objects PUBLIC PkgConfig::WAYLAND_CLIENT PkgConfig::SYSTEMD
                      PkgConfig::PIPEWIRE PNG::PNG)
# The pixel loops are the hot path of every shot: let the compiler make them vector code.
set_source_files_properties(${KAPLO_LINUX_DESKTOP}/resample.cpp ${KAPLO_LINUX_DESKTOP}/portal_picture.cpp
                            ${KAPLO_LINUX_DESKTOP}/window_marks.cpp
                            PROPERTIES COMPILE_OPTIONS "-O3")
add_library(kaplo_desktop STATIC $<TARGET_OBJECTS:kaplo_screencopy_objects>
            $<TARGET_OBJECTS:kaplo_desktop_objects> ${KAPLO_LINUX_DESKTOP}/display_choice.cpp)
target_link_libraries(kaplo_desktop PUBLIC kaplo_capture kaplo_desktop_objects)
# The modules take what they share with the program (the display, errors,
# pixels) from the program that opens them.
add_library(kaplo-screencopy MODULE $<TARGET_OBJECTS:kaplo_screencopy_objects>
            ${KAPLO_LINUX_DESKTOP}/screencopy_way.cpp)
target_link_libraries(kaplo-screencopy PRIVATE kaplo_screencopy_objects)
add_library(kaplo-desktop MODULE $<TARGET_OBJECTS:kaplo_screencopy_objects>
            $<TARGET_OBJECTS:kaplo_desktop_objects>)
target_link_libraries(kaplo-desktop PRIVATE kaplo_desktop_objects)
set_target_properties(kaplo-screencopy kaplo-desktop PROPERTIES PREFIX "")

# The window's part: application, form and controls, timer, on Qt.
target_sources(kaplo_platform PRIVATE
  ${KAPLO_LINUX_WINDOW}/application.cpp
  ${KAPLO_LINUX_WINDOW}/controls.cpp
  ${KAPLO_LINUX_WINDOW}/form.cpp
  ${KAPLO_LINUX_WINDOW}/form_accessible.cpp
  ${KAPLO_LINUX_WINDOW}/timer.cpp
  ${KAPLO_LINUX_WINDOW}/screen_series.cpp
  ${KAPLO_LINUX_WINDOW}/window_system.cpp
  ${KAPLO_LINUX_WINDOW}/window_trace.cpp
  ${KAPLO_LINUX_WINDOW}/x11_hiding.cpp
  ${KAPLO_LINUX_WINDOW}/wayland_veil.cpp
  ${KAPLO_LINUX_WINDOW}/wayland_frames.cpp
  ${KAPLO_PROTOCOL_DIR}/presentation-time-protocol.c
  ${KAPLO_PROTOCOL_DIR}/xdg-shell-protocol.c
  ${KAPLO_PROTOCOL_DIR}/xdg-decoration-unstable-v1-protocol.c
)
target_include_directories(kaplo_platform PRIVATE ${KAPLO_PROTOCOL_DIR})
target_link_libraries(kaplo_platform PUBLIC kaplo_desktop Qt6::Widgets
                      PRIVATE X11::X11 X11::Xext X11::Xrandr X11::Xdamage PkgConfig::XCB PkgConfig::WAYLAND_CLIENT Qt6::GuiPrivate)

include(GNUInstallDirs)
set(KAPLO_WINDOW_PROGRAM ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kaplo/kaplo-window)
configure_file(src/version.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/version.h)
set(CMAKE_AUTORCC ON)
# kaplo: the command line and one shot; the window is kaplo-window, which kaplo becomes.
add_executable(kaplo-window src/window_main.cpp src/command_line.cpp resources/kaplo.qrc)
target_include_directories(kaplo-window PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(kaplo-window PRIVATE kaplo_lib)
add_executable(kaplo src/main.cpp src/command_line.cpp src/shot_command.cpp src/shot_series.cpp
               ${KAPLO_LINUX_DESKTOP}/display_choice.cpp
               ${KAPLO_LINUX_DESKTOP}/desktop_ways_loaded.cpp)
target_include_directories(kaplo PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_compile_definitions(kaplo PRIVATE
  KAPLO_DESKTOP_MODULE="${CMAKE_INSTALL_FULL_LIBDIR}/kaplo/kaplo-desktop.so"
  KAPLO_SCREENCOPY_MODULE="${CMAKE_INSTALL_FULL_LIBDIR}/kaplo/kaplo-screencopy.so")
# The module's references to the program's own parts are found in it: all
# of them are linked in and exported.
set_target_properties(kaplo PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(kaplo PRIVATE kaplo_shot ${CMAKE_DL_LIBS})
target_link_options(kaplo PRIVATE LINKER:--whole-archive $<TARGET_FILE:kaplo_capture>
                    $<TARGET_FILE:kaplo_platform_common> LINKER:--no-whole-archive)
add_dependencies(kaplo kaplo-window kaplo-desktop kaplo-screencopy)

# How the program would take shots here, for the start script.
add_executable(kaplo-capture-way src/capture_way.cpp)
target_link_libraries(kaplo-capture-way PRIVATE kaplo_desktop)

install(TARGETS kaplo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kaplo-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kaplo)
install(TARGETS kaplo-desktop kaplo-screencopy LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kaplo)
install(FILES resources/${KAPLO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(resources/${KAPLO_APP_ID}.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${KAPLO_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${KAPLO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
  install(FILES resources/icons/${KAPLO_APP_ID}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KAPLO_APP_ID}.png)
endforeach()
install(FILES resources/icons/${KAPLO_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Manual page and Debian changelog, with the version, go compressed, as Debian wants them.
foreach(page kaplo.1 changelog)
  configure_file(resources/${page}.in ${CMAKE_CURRENT_BINARY_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
                     COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/${page}
                             > ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/kaplo.1.gz
                                              ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kaplo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kaplo)

# The Debian package, build/kaplo_VERSION_ARCH.deb (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaplo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kaplo developers <developers@kaplo.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "take pictures of the whole primary screen")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kaplo takes a picture of the whole primary screen at once, or a timed\nseries of pictures, one every few seconds, and writes each as a BMP file\nat the display's own depth or as a JPEG file. It works on X11, on wlroots\ncompositors and, through the desktop's portals, on GNOME and KDE: a series\nthere comes from a screen cast, on time and without a flash.\nkaplo --shot takes one shot without a window, for keyboard shortcuts.")
# Depends come from the libraries the program links; its Wayland window needs
# Qt's Wayland plugin, which no library names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The portals and PipeWire are how shots reach the screen on GNOME and KDE.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-desktop-portal, pipewire")
include(CPack)

option(KAPLO_BENCHMARKS "Build the benchmarks" ON)
include(CTest)
# Puts a picture on an X root, for the tests' screens and the benchmarks':
# built with either, into bench/, where the benchmarks' scripts run it.
if(BUILD_TESTING OR KAPLO_BENCHMARKS)
  add_executable(paint_root bench/paint_root.cpp)
  target_link_libraries(paint_root PRIVATE X11::X11)
  set_target_properties(paint_root PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # Something moving on the screen, as a video would be.
  add_executable(moving_client tests/moving_client.cpp)
  target_link_libraries(moving_client PRIVATE X11::X11)
  set_target_properties(moving_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
if(KAPLO_BENCHMARKS)
  add_subdirectory(bench)
endif()
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
