# Shipped Windows executables go out stripped; their symbols and line tables
# stay in <build>/symbols/<name>.debug, beside the installed folder and never
# in it, so that a crash report's "Pelquin.exe+0x..." lines resolve to
# function, file and line (scripts/windows_symbolize.sh) with the build's
# own tools.
#
# Release code is compiled with -g1: line tables and function descriptions,
# enough for a stack, at a small cost in build time.
add_compile_options($<$<CONFIG:Release>:-g1>)

set(PELQUIN_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/symbols)
file(MAKE_DIRECTORY ${PELQUIN_SYMBOLS_DIR})

# Splits `target`'s symbols off after each link: the .debug file keeps them,
# the executable loses them and names the .debug file (with its checksum)
# in a .gnu_debuglink section.
function(pelquin_keep_symbols_apart target)
  set(debug ${PELQUIN_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${debug}
    COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E chdir ${PELQUIN_SYMBOLS_DIR}
            ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
