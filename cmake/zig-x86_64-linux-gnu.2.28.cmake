# Builds the module with zig's Clang for x86-64 Linux against glibc 2.28's
# symbols, with zig's C++ runtime linked in, so that the wheel installs on
# every manylinux_2_28 system (RHEL 8 and newer). The zig executable comes
# from $ZIG, else from the PATH (PyPI's ziglang installs one inside its
# package: python -c "import ziglang, pathlib; print(pathlib.Path(ziglang.__file__).parent / 'zig')").
#
#   pip wheel . -C cmake.args=--toolchain=$PWD/cmake/zig-x86_64-linux-gnu.2.28.cmake
#
# The compiler flags that decide results (no contraction into fused
# multiply-adds, no fast-math) come from CMakeLists.txt as for any GCC or Clang.
if(DEFINED ENV{ZIG})
  set(TRAJEX_ZIG "$ENV{ZIG}")
else()
  find_program(TRAJEX_ZIG zig REQUIRED)
endif()
set(TRAJEX_ZIG_TARGET x86_64-linux-gnu.2.28)

set(CMAKE_C_COMPILER "${TRAJEX_ZIG}" cc -target ${TRAJEX_ZIG_TARGET})
set(CMAKE_CXX_COMPILER "${TRAJEX_ZIG}" c++ -target ${TRAJEX_ZIG_TARGET})
# zig's own archiver: a static library that any of the target's linkers reads.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "\"${TRAJEX_ZIG}\" ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "\"${TRAJEX_ZIG}\" ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "\"${TRAJEX_ZIG}\" ranlib <TARGET>")
endforeach()

# C++ exceptions unwind with the system's libgcc_s, not with the unwinder
# that zig links in: the C library unwinds a thread that ends inside the
# module (pthread_exit, as the interpreter does to daemon threads at exit)
# with libgcc_s, and the C++ runtime's personality routine must then work on
# that unwinder's frames. Every glibc system has libgcc_s.so.1 (the C library
# itself loads it for thread cancellation); only its GCC_3.0 symbols are used.
find_file(TRAJEX_LIBGCC_S libgcc_s.so.1
  PATHS /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib64 /usr/lib64 NO_DEFAULT_PATH REQUIRED)
# Only for shared objects: its own needs (newer than glibc 2.28) are left to the
# loader there, as they would not be in an executable.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "\"${TRAJEX_LIBGCC_S}\"")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "\"${TRAJEX_LIBGCC_S}\"")
