# The document tests draw their Arabic page from the fonts.
if(TARGET test_e2e)
  target_link_libraries(test_e2e PRIVATE zimbrel_glyph_render)
  # The searchable PDF tests look inside the outputs with qpdf.
  target_link_libraries(test_e2e PRIVATE zimbrel_pdf)
  # The hostile documents' generator writes its huge PNG with zlib, its
  # huge TIFF and GIF with libtiff and giflib, its JPEGs with libjpeg.
  target_link_libraries(test_e2e PRIVATE ZLIB::ZLIB PkgConfig::TIFF GIF::GIF JPEG::JPEG)
endif()
