# The inputs and outputs page (index 2). Included from pages.cmake.
