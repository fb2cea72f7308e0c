# Every build: large files on 32-bit systems too, and the hardening a
# distribution expects of its programs (position-independent executables,
# immediate binding with read-only relocations, stack protector, fortified
# library calls where the optimiser can check them).
add_compile_definitions(_FILE_OFFSET_BITS=64)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT KUVO2_SANITIZE AND NOT KUVO2_FUZZ)
  # Fortified calls need the optimiser; the sanitizers check more already.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
