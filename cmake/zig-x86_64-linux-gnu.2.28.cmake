# Builds the module with zig's Clang for x86-64 Linux against glibc 2.28's
# symbols, for the baseline x86-64 CPU, with zig's C++ library (libc++)
# linked in, so that the wheel installs on every manylinux_2_28 system (RHEL 8
# and newer):
#
#   ZIG=... pip wheel . -C cmake.args=--toolchain=$PWD/cmake/zig-x86_64-linux-gnu.2.28.cmake
#
# The zig executable comes from $ZIG, else from the PATH; PyPI's ziglang has
# one inside its package (python -c "import ziglang; print(ziglang.__file__)").
# The host's GCC must be installed too (see below). The compiler flags that
# decide results (no contraction into fused multiply-adds, no fast-math) come
# from CMakeLists.txt as for any GCC or Clang.
if(DEFINED ENV{ZIG})
  set(TRAJEX_ZIG "$ENV{ZIG}")
else()
  find_program(TRAJEX_ZIG zig REQUIRED)
endif()
set(TRAJEX_ZIG_TARGET x86_64-linux-gnu.2.28)

set(CMAKE_C_COMPILER "${TRAJEX_ZIG}" cc -target ${TRAJEX_ZIG_TARGET})
set(CMAKE_CXX_COMPILER "${TRAJEX_ZIG}" c++ -target ${TRAJEX_ZIG_TARGET})
# Debian's and Ubuntu's Python headers include their pyconfig.h from the
# multiarch folder under /usr/include. Searched after zig's own headers, so the
# C library's headers stay those of glibc 2.28.
string(APPEND CMAKE_C_FLAGS_INIT " -idirafter /usr/include")
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter /usr/include")
# zig's own archiver: a static library that any of the target's linkers reads.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "\"${TRAJEX_ZIG}\" ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "\"${TRAJEX_ZIG}\" ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "\"${TRAJEX_ZIG}\" ranlib <TARGET>")
endforeach()

# GCC's runtime support, as Clang uses it on Debian and most glibc systems,
# rather than zig's own:
# - C++ exceptions unwind with the system's libgcc_s, not with the unwinder
#   that zig links in: the C library unwinds a thread that ends inside the
#   module (pthread_exit, as the interpreter does to daemon threads at exit)
#   with libgcc_s, and the C++ runtime's personality routine must then work
#   on that unwinder's frames. Every glibc system has libgcc_s.so.1 (the C
#   library itself loads it for thread cancellation); only its GCC_3.0
#   symbols are used. Given for shared objects only: its own needs (newer
#   than glibc 2.28) are left to the loader there.
# - The CPU model that target_clones dispatch reads (__cpu_model) comes from
#   GCC's static libgcc. From zig's compiler_rt it would bring that library's
#   sin, cos and sincos along, which then take the place of glibc's: other
#   bits than every other build.
find_file(TRAJEX_LIBGCC_S libgcc_s.so.1
  PATHS /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib64 /usr/lib64 NO_DEFAULT_PATH REQUIRED)
find_program(TRAJEX_HOST_GCC gcc REQUIRED)
execute_process(COMMAND "${TRAJEX_HOST_GCC}" -print-libgcc-file-name
  OUTPUT_VARIABLE TRAJEX_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${TRAJEX_LIBGCC}")
  message(FATAL_ERROR "no libgcc.a: ${TRAJEX_HOST_GCC} -print-libgcc-file-name gave '${TRAJEX_LIBGCC}'")
endif()
set(CMAKE_SHARED_LINKER_FLAGS_INIT "\"${TRAJEX_LIBGCC_S}\" \"${TRAJEX_LIBGCC}\"")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")
