# The program holds no trace of the screen's fault seam: neither its option
# nor its words.
#   cmake -DPROG=<kestrival> -P no_seam.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${PROG}" found REGEX "--fault|fault_seam|processor:level:kernel")
if(found)
    message(FATAL_ERROR "the program carries the fault seam: ${found}")
endif()
