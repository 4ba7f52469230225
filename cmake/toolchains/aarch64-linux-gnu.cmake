# Cross build for 64-bit ARM Linux (aarch64) on a Debian machine: Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 builds of the libraries from the multiarch archive,
# installed side by side with the machine's own by scripts/setup.sh --aarch64. Programs built here
# run under qemu-user (Debian's qemu-aarch64), which is also how the tests run.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The arm64 libraries live in the multiarch folders of the same root; the machine's own amd64
# libraries must never be found.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Build-time helpers and the tests run through the emulator. Its root is this machine's own: the
# dynamic loader and the C library must be the same build, and the multiarch libc6:arm64 is not
# the one in the cross compiler's /usr/aarch64-linux-gnu (with that folder's loader, the first
# pthread_create of a program loops for ever in the loader's stack cache).
find_program(SELVANE_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${SELVANE_QEMU_AARCH64};-L;/")
