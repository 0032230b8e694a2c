# How each piece of the Windows engine and libraries is cross-built, statically,
# into the prefix $P with Debian's mingw-w64 compiler. Sourced by
# scripts/windows.sh, which provides: $P (prefix), $SRC (the unpacked Debian
# sources of the piece, patches applied), $J (parallel jobs), $TOOLCHAIN,
# $HERE (the checkout), and runs each win_build_NAME in a fresh build folder.
# Any change to this file gives a new cache key, so every piece is built again.

HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
export STRIP=$HOST-strip WINDRES=$HOST-windres RC=$HOST-windres NM=$HOST-nm
export CFLAGS="-O2" CXXFLAGS="-O2"

win_configure() {
  # Some Debian tarballs carry only configure.ac.
  [ -x "$SRC/configure" ] || (cd "$SRC" && autoreconf -fi)
  "$SRC/configure" --host=$HOST --prefix="$P" --enable-static --disable-shared \
    CPPFLAGS="-I$P/include" LDFLAGS="-L$P/lib" "$@"
}

win_make_install() {
  make -j"$J"
  make install
}

win_cmake() {
  cmake -S "$SRC" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZIMBREL_WINDOWS_PREFIX="$P" \
    -DCMAKE_INSTALL_PREFIX="$P" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build . -j "$J"
  cmake --install .
}

# Compiles the listed C files of $SRC into one static library.
win_c_library() {
  local lib=$1
  shift
  local objs=() f
  for f in "$@"; do
    $CC $CFLAGS -I"$SRC" -I"$P/include" -c "$SRC/$f" -o "${f%.c}.o"
    objs+=("${f%.c}.o")
  done
  $AR rcs "$P/lib/$lib" "${objs[@]}"
}

# The objects that the tools link: the UTF-8 code-page manifest, and for the
# Poppler tools the command-line splitter that keeps shell32 out of them.
win_build_manifest() {
  printf '1 24 "%s"\n' "$HERE/scripts/windows/utf8.manifest" >utf8.rc
  mkdir -p "$P/lib"
  $WINDRES utf8.rc -O coff -o "$P/lib/utf8-manifest.o"
  $CC $CFLAGS -Wall -Wextra -Werror -c "$HERE/scripts/windows/command_line.c" -o "$P/lib/command-line.o"
}

# Debian's tarball has no win32 makefile: the library is its C files.
win_build_zlib() {
  mkdir -p "$P/include" "$P/lib/pkgconfig"
  win_c_library libz.a adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c \
    infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  cp "$SRC/zlib.h" "$SRC/zconf.h" "$P/include/"
  local version
  version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$SRC/zlib.h")
  sed -e "s|@prefix@|$P|; s|@exec_prefix@|\${prefix}|; s|@libdir@|\${exec_prefix}/lib|" \
    -e "s|@sharedlibdir@|\${libdir}|; s|@includedir@|\${prefix}/include|; s|@VERSION@|$version|" \
    "$SRC/zlib.pc.in" >"$P/lib/pkgconfig/zlib.pc"
}

win_build_libpng1_6() {
  win_configure --disable-tests --disable-tools
  win_make_install
}

win_build_libjpeg_turbo() {
  win_cmake -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
}

win_build_giflib() {
  mkdir -p "$P/include" "$P/lib"
  win_c_library libgif.a dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c \
    openbsd-reallocarray.c quantize.c
  cp "$SRC/gif_lib.h" "$P/include/"
}

win_build_libwebp() {
  win_configure --enable-libwebpdemux --disable-libwebpmux --disable-gl --disable-sdl --disable-png \
    --disable-jpeg --disable-tiff --disable-gif --disable-wic
  win_make_install
}

win_build_tiff() {
  win_configure --disable-lzma --disable-zstd --disable-webp --disable-jbig --disable-lerc \
    --disable-libdeflate --disable-cxx --disable-tools --disable-tests --disable-contrib --disable-docs
  win_make_install
}

# A Debian patch touches configure.ac.
win_build_leptonlib() {
  (cd "$SRC" && autoreconf -fi)
  win_configure --disable-programs --with-zlib --with-libpng --with-jpeg --with-giflib --with-libtiff \
    --with-libwebp --without-libopenjpeg --without-libwebpmux
  win_make_install
}

# Only the common library is used, and only its calls that need no data
# file (character properties, scripts, bidi), so the cross build makes the
# common library and the stub data library and runs none of ICU's tools: the
# native side a cross build asks for is then its configuration alone.
win_build_icu() {
  local minimal=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
  mkdir -p native cross/lib cross/bin
  (cd native && "$SRC/source/configure" "${minimal[@]}" CC=gcc CXX=g++ AR=ar RANLIB=ranlib \
    CFLAGS=-O2 CXXFLAGS=-O2 && make config/icucross.mk config/icucross.inc)
  (cd cross && "$SRC/source/configure" --host=$HOST --prefix="$P" "${minimal[@]}" --disable-tools \
    --enable-static --disable-shared --with-cross-build="$PWD/../native" --with-data-packaging=static &&
    make -j"$J" -C stubdata && make -j"$J" -C common &&
    make -C stubdata install && make -C common install)
}

# The autotools build: the CMake one fails on Debian's backported fix
# (#if XML_DTD == 1 with XML_DTD undefined).
win_build_expat() {
  SRC=$SRC/expat
  win_configure --without-docbook --without-examples --without-tests --without-xmlwf
  win_make_install
}

win_build_minizip() {
  (cd "$SRC" && autoreconf -fi)
  win_configure
  win_make_install
}

# qpdf's CMake names the Windows library Advapi32; mingw's is advapi32, and
# on a case-sensitive disk every configure check fails until it is lower-cased.
# Its own crypto provider is enough. Only the library is built: its Windows
# tools want the compiler's DLLs copied beside them.
win_build_qpdf() {
  grep -rl 'Advapi32' "$SRC" --include=CMakeLists.txt --include='*.cmake' | xargs -r sed -i 's/Advapi32/advapi32/g'
  cmake -S "$SRC" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZIMBREL_WINDOWS_PREFIX="$P" \
    -DCMAKE_INSTALL_PREFIX="$P" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF
  cmake --build . -j "$J" --target libqpdf
  cmake --install . --component dev
}

# Tesseract's link line ends in a bare -ltiff: with static libraries the image
# libraries must come again after it. The manifest goes through -Wl, which
# libtool keeps for programs (an object in LIBS would reach its libraries).
win_build_tesseract() {
  (cd "$SRC" && ./autogen.sh)
  win_configure --disable-openmp --disable-graphics --disable-doc --without-curl --without-archive \
    LIBS="$($PKG_CONFIG --libs-only-l libtiff-4 libwebp libjpeg zlib) -Wl,$P/lib/utf8-manifest.o"
  # -all-static, libtool's word for a program without DLLs of the compiler
  # (the compiler itself refuses it, so configure never sees it).
  make -j"$J" LDFLAGS="-L$P/lib -all-static"
  make install LDFLAGS="-L$P/lib -all-static"
}

win_build_freetype() {
  win_configure --with-zlib=yes --with-png=no --with-harfbuzz=no --with-bzip2=no --with-brotli=no
  win_make_install
}

win_build_fontconfig() {
  win_configure --disable-docs --disable-cache-build --disable-nls --enable-static
  win_make_install
}

win_build_openjpeg2() {
  win_cmake -DBUILD_CODEC=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_TESTING=OFF
}

# Only the command-line tools, with fontconfig (and bundled fonts) standing in
# for the base-14 fonts that Windows lacks. Poppler names static fontconfig
# before FreeType and expat: they come again at the end of its link lines.
# A file is read 256 bytes a read, and each read of a file is a round trip
# to the Wine server under Wine (3,300 for one scanned page, from every page
# rendered at once): the tools read 16 KiB at a time.
win_build_poppler() {
  sed -i 's/^#define fileStreamBufSize 256$/#define fileStreamBufSize 16384/' "$SRC/poppler/Stream.h"
  grep -q '^#define fileStreamBufSize 16384$' "$SRC/poppler/Stream.h"
  win_cmake -DENABLE_UTILS=ON -DENABLE_CPP=OFF -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF \
    -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_LIBCURL=OFF -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF \
    -DENABLE_LCMS=OFF -DENABLE_BOOST=OFF -DWITH_Cairo=OFF -DENABLE_LIBTIFF=OFF -DENABLE_LIBPNG=ON \
    -DENABLE_DCTDECODER=libjpeg -DENABLE_LIBOPENJPEG=openjpeg2 -DFONT_CONFIGURATION=fontconfig \
    -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
    -DBUILD_MANUAL_TESTS=OFF -DRUN_GPERF_IF_PRESENT=OFF -DENABLE_ZLIB_UNCOMPRESS=OFF \
    -DCMAKE_C_FLAGS="-O2 -DOPJ_STATIC" -DCMAKE_CXX_FLAGS="-O2 -DOPJ_STATIC" \
    -DCMAKE_EXE_LINKER_FLAGS="-static -L$P/lib $P/lib/utf8-manifest.o $P/lib/command-line.o" \
    -DCMAKE_CXX_STANDARD_LIBRARIES="$($PKG_CONFIG --libs-only-l fontconfig)"
}

win_build_cpp_httplib() {
  mkdir -p "$P/include" "$P/lib/pkgconfig"
  cp "$SRC/httplib.h" "$P/include/"
  local version
  version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$SRC/httplib.h")
  printf 'prefix=%s\nincludedir=${prefix}/include\n\nName: cpp-httplib\nDescription: A C++ HTTP/HTTPS server and client library\nVersion: %s\nLibs: -lws2_32\nCflags: -I${includedir}\n' \
    "$P" "$version" >"$P/lib/pkgconfig/cpp-httplib.pc"
}

win_build_nlohmann_json3() {
  win_cmake -DJSON_BuildTests=OFF -DJSON_Install=ON
}
