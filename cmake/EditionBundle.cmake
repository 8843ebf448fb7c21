# quarrowind_edition_bundle(<output.cpp> [OPML export ...]): generates the
# edition bundle source with build/make_bundle from the client files
# (cmake/ClientFiles.cmake) and the given OPML exports. The program compiles the bundle in;
# tests build variants of it with their own exports.
function(quarrowind_edition_bundle output)
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${PROJECT_SOURCE_DIR}/build/make_bundle ${output} ${QUARROWIND_CLIENT_DIR} ${ARGN}
    DEPENDS ${PROJECT_SOURCE_DIR}/build/make_bundle ${QUARROWIND_CLIENT_FILES} ${ARGN}
    COMMENT "Generating the edition bundle ${output}"
    VERBATIM)
endfunction()
