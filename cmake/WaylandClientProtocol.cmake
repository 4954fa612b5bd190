# wayland_client_protocol(TARGET XML): the client side of a Wayland protocol, generated from
# its XML by wayland-scanner into TARGET's build folder, compiled into TARGET and linked with
# libwayland-client. Include "NAME-client-protocol.h" (NAME: the XML file's base name).
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

function(wayland_client_protocol target xml)
  get_filename_component(name "${xml}" NAME_WE)
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}-wayland")
  set(header "${folder}/${name}-client-protocol.h")
  set(code "${folder}/${name}-protocol.c")
  add_custom_command(
    OUTPUT "${header}" "${code}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND "${WAYLAND_SCANNER}" client-header "${xml}" "${header}"
    COMMAND "${WAYLAND_SCANNER}" private-code "${xml}" "${code}"
    DEPENDS "${xml}"
    COMMENT "Generating the ${name} Wayland client")
  target_sources(${target} PRIVATE "${header}" "${code}")
  target_include_directories(${target} PRIVATE "${folder}")
  target_link_libraries(${target} PRIVATE PkgConfig::WAYLAND_CLIENT)
endfunction()
