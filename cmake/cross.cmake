# Cross build with one of Debian's cross compilers, named by its GNU triplet:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake -DIFREPORT_CROSS_TRIPLET=s390x-linux-gnu
# Programs run under qemu-user with the cross C library (tools/test-cross.sh),
# unless IFREPORT_CROSS_NATIVE says this kernel runs them itself, as an x86-64
# kernel runs i686 programs (tools/test-i386.sh).
if(NOT IFREPORT_CROSS_TRIPLET)
  message(FATAL_ERROR "cross.cmake: set IFREPORT_CROSS_TRIPLET, e.g. aarch64-linux-gnu")
endif()
# try_compile projects read this file again and need the triplet too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IFREPORT_CROSS_TRIPLET)

string(REGEX MATCH "^[^-]+" cpu "${IFREPORT_CROSS_TRIPLET}")
# qemu names some processors as the kernel does, not as the triplet does.
set(qemu_of_i686 i386)
set(qemu_of_powerpc64le ppc64le)
if(DEFINED qemu_of_${cpu})
  set(qemu ${qemu_of_${cpu}})
else()
  set(qemu ${cpu})
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_CXX_COMPILER ${IFREPORT_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${IFREPORT_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT IFREPORT_CROSS_NATIVE)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu}-static -L /usr/${IFREPORT_CROSS_TRIPLET})
endif()
