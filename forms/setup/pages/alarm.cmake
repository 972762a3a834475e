# The alarm notice page (index 3) and its dialog. Included from pages.cmake.
