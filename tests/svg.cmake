# The SVG library: escaping, axes at the ends of a double's range, legends.
kestrival_add_test(kestrival_svg_tests
    SOURCES svg/svg_test.cpp
    LIBS kestrival_svg)
