message(STATUS "x86-64-v4: level not supported here")
