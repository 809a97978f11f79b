# Cross-builds Linux programs for 32-bit ARM with hard float (Debian's
# armhf, as Raspberry Pi OS has it) with Debian's cross g++; they run here
# under the emulator that cmake/machines.txt names.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
