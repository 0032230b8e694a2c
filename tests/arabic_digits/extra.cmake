# The digit review's tests draw their words from the fonts.
if(TARGET test_arabic_digits)
  target_link_libraries(test_arabic_digits PRIVATE zimbrel_glyph_render)
endif()
