# The document tests draw their Arabic page from the fonts.
if(TARGET test_e2e)
  target_link_libraries(test_e2e PRIVATE zimbrel_glyph_render)
endif()
