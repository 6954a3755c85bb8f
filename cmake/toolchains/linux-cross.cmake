# Cross build for a Debian multiarch target, run under qemu-user. Set YAV_CROSS_TRIPLE
# (aarch64-linux-gnu or arm-linux-gnueabihf) and YAV_CROSS_SYSROOT (the unpacked -dev
# packages of the target: libpng, zlib) when configuring; scripts/cross-test does both.
set(CMAKE_SYSTEM_NAME Linux)
if(YAV_CROSS_TRIPLE MATCHES "^aarch64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(yav_qemu qemu-aarch64)
else()
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(yav_qemu qemu-arm)
endif()
set(CMAKE_C_COMPILER ${YAV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${YAV_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH ${YAV_CROSS_SYSROOT} /usr/${YAV_CROSS_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${YAV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The packages put libraries in both folders (zlib's runtime in lib/, libpng's in usr/lib/).
set(yav_target_libs
    ${YAV_CROSS_SYSROOT}/usr/lib/${YAV_CROSS_TRIPLE}:${YAV_CROSS_SYSROOT}/lib/${YAV_CROSS_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${yav_qemu} -L /usr/${YAV_CROSS_TRIPLE} -E LD_LIBRARY_PATH=${yav_target_libs})
# The executables find libpng and zlib of the target at link time through the sysroot.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${yav_target_libs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${yav_target_libs}")
