# The Windows program: one static kaplo.exe on USER32, GDI and the Win32
# file and timer calls, importing only system DLLs.
set(JPEG_ROOT "" CACHE PATH "libjpeg-turbo built for Windows")
find_path(KAPLO_JPEG_INCLUDE jpeglib.h PATHS ${JPEG_ROOT}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(KAPLO_JPEG_LIBRARY libjpeg.a PATHS ${JPEG_ROOT}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(kaplo_jpeg STATIC IMPORTED)
set_target_properties(kaplo_jpeg PROPERTIES IMPORTED_LOCATION ${KAPLO_JPEG_LIBRARY}
                      INTERFACE_INCLUDE_DIRECTORIES ${KAPLO_JPEG_INCLUDE})

# Windows 10's calls (per-monitor DPI); UTF-16 everywhere the system takes text.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++ -s)

# What a shot needs: clock, files, and the system's GDI.
target_sources(kaplo_capture PRIVATE
  src/platform/windows/win32.cpp
  src/platform/windows/clock.cpp
  src/platform/windows/file_stream.cpp
  src/platform/windows/pixel_memory.cpp
  src/platform/windows/gdi.cpp
  src/platform/windows/screen_connection.cpp
)
target_link_libraries(kaplo_capture PUBLIC gdi32 user32)

# The window's part: application, form and controls, timer.
target_sources(kaplo_platform PRIVATE
  src/platform/windows/application.cpp
  src/platform/windows/controls.cpp
  src/platform/windows/form.cpp
  src/platform/windows/timer.cpp
)
target_link_libraries(kaplo_platform PUBLIC kaplo_capture)

set(KAPLO_WINDOW_PROGRAM "")
configure_file(src/version.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/version.h)

# The icon, made from the program's own icon pictures.
find_program(KAPLO_CONVERT convert REQUIRED)
set(KAPLO_ICON ${CMAKE_CURRENT_BINARY_DIR}/kaplo.ico)
set(KAPLO_ICON_PNGS)
foreach(size 16 24 32 48 64 256)
  list(APPEND KAPLO_ICON_PNGS ${CMAKE_CURRENT_SOURCE_DIR}/resources/icons/${KAPLO_APP_ID}-${size}.png)
endforeach()
add_custom_command(OUTPUT ${KAPLO_ICON} COMMAND ${KAPLO_CONVERT} ${KAPLO_ICON_PNGS} ${KAPLO_ICON}
                   DEPENDS ${KAPLO_ICON_PNGS})
# Windows writes a file's version as four numbers: Kaplo's version, then 0.
set(KAPLO_WINDOWS_VERSION ${PROJECT_VERSION}.0)
configure_file(resources/windows/kaplo.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/kaplo.manifest @ONLY)
configure_file(resources/windows/kaplo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/kaplo.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/kaplo.rc PROPERTIES
                            OBJECT_DEPENDS "${KAPLO_ICON};${CMAKE_CURRENT_BINARY_DIR}/kaplo.manifest")

add_executable(kaplo WIN32 src/window_main.cpp src/command_line.cpp
               ${CMAKE_CURRENT_BINARY_DIR}/kaplo.rc)
target_include_directories(kaplo PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(kaplo PRIVATE kaplo_lib)

# The installer (scripts/package-windows.sh): kaplo-<version>-x64.msi, made
# by msitools' wixl.
# Kaplo's version as it is: the installer compares three numbers, no more.
set(KAPLO_MSI_VERSION ${PROJECT_VERSION})
# wixl takes the files by paths relative to the folder it runs in, the build's.
set(KAPLO_EXE kaplo.exe)
set(KAPLO_ICON_NAME kaplo.ico)
configure_file(resources/windows/kaplo.wxs.in ${CMAKE_CURRENT_BINARY_DIR}/kaplo.wxs @ONLY)
set(KAPLO_MSI ${CMAKE_CURRENT_BINARY_DIR}/kaplo-${KAPLO_MSI_VERSION}-x64.msi)
find_program(KAPLO_WIXL wixl)
if(KAPLO_WIXL)
  add_custom_command(OUTPUT ${KAPLO_MSI}
                     COMMAND ${KAPLO_WIXL} --arch x64 -o ${KAPLO_MSI} ${CMAKE_CURRENT_BINARY_DIR}/kaplo.wxs
                     DEPENDS kaplo ${KAPLO_ICON} ${CMAKE_CURRENT_BINARY_DIR}/kaplo.wxs
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(msi DEPENDS ${KAPLO_MSI})
endif()

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
add_subdirectory(bench/windows)
