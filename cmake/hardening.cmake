# The hardening that Debian's own build flags give a package, for every build that is not
# instrumented (the sanitizer and fuzz builds keep their own flags: _FORTIFY_SOURCE beside
# AddressSanitizer checks nothing more and only hides calls from it):
#   - position-independent executables, so that the programs load at a random address;
#   - stack protector, stack clash protection and, where the processor has it, control-flow
#     protection (-fcf-protection), so that an overrun of a buffer on the stack ends the run
#     instead of taking it over;
#   - _FORTIFY_SOURCE=2, the C library's checked string and memory functions where the
#     compiler knows the size of the buffer (it needs optimisation, so it is set only for the
#     optimised build types);
#   - full RELRO and immediate binding: the relocations are resolved at start-up and then made
#     read-only.  With the C++ run-time linked in, only the C library's few symbols are bound,
#     so a short run pays next to nothing for it.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES C CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The linker cannot make position-independent executables: ${pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# The project's libraries are static and linked only into its own executables, so their code is
# compiled as the executables' is (-fPIE), not as a shared library's (-fPIC, under which every
# call between their files could be interposed and goes through the procedure linkage table).
set(CMAKE_C_COMPILE_OPTIONS_PIC ${CMAKE_C_COMPILE_OPTIONS_PIE})
set(CMAKE_CXX_COMPILE_OPTIONS_PIC ${CMAKE_CXX_COMPILE_OPTIONS_PIE})

add_compile_options(-fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "VELDOR_HAS${flag}" have_flag)
  check_cxx_compiler_flag(${flag} ${have_flag})
  if(${have_flag})
    add_compile_options(${flag})
  endif()
endforeach()
# A compiler that defines _FORTIFY_SOURCE itself would warn of the redefinition.
add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_compile_options(-Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)
