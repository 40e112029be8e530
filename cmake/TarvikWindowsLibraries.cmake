# The C libraries the domain code needs, compiled for the target from their Debian source packages
# (cmake/TarvikDebianSource.cmake) as part of the build, so ninja keeps their objects like our own. They
# get the names the Linux build's pkg-config targets have, so the folders' CMakeLists link the same names
# on both systems. Third-party code builds without our warnings.
include(TarvikDebianSource)

function(tarvik_third_party target)
    set_target_properties(${target} PROPERTIES C_STANDARD 11)
    target_compile_options(${target} PRIVATE -w)
endfunction()

# zlib, only the parts that libspng calls: deflate and compress, inflate and the checksums.
tarvik_debian_source(zlib1g-dev _zlib)
add_library(tarvik_zlib STATIC)
target_sources(tarvik_zlib PRIVATE ${_zlib}/adler32.c ${_zlib}/compress.c ${_zlib}/crc32.c ${_zlib}/deflate.c
                                   ${_zlib}/inffast.c ${_zlib}/inflate.c ${_zlib}/inftrees.c ${_zlib}/trees.c
                                   ${_zlib}/zutil.c)
target_include_directories(tarvik_zlib SYSTEM PUBLIC ${_zlib})
tarvik_third_party(tarvik_zlib)

tarvik_debian_source(libspng-dev _spng)
add_library(tarvik_spng STATIC ${_spng}/spng/spng.c)
target_include_directories(tarvik_spng SYSTEM PUBLIC ${_spng}/spng)
# Linked statically: without this the header declares every function as imported from a DLL.
target_compile_definitions(tarvik_spng PUBLIC SPNG_STATIC)
target_link_libraries(tarvik_spng PRIVATE tarvik_zlib)
tarvik_third_party(tarvik_spng)
add_library(PkgConfig::TARVIK_SPNG ALIAS tarvik_spng)

# tree-sitter's runtime is one amalgamated file.
tarvik_debian_source(libtree-sitter-dev _tree_sitter)
add_library(tarvik_tree_sitter STATIC ${_tree_sitter}/lib/src/lib.c)
target_include_directories(tarvik_tree_sitter SYSTEM PUBLIC ${_tree_sitter}/lib/include
                           PRIVATE ${_tree_sitter}/lib/src)
tarvik_third_party(tarvik_tree_sitter)
add_library(PkgConfig::TREE_SITTER ALIAS tarvik_tree_sitter)

# modest (myhtml and its CSS selectors): every module but the ports, and the Windows port, which is what
# upstream's own CMakeLists compiles for Windows.
tarvik_debian_source(libmodest-dev _modest)
file(GLOB_RECURSE _modest_sources ${_modest}/source/*.c)
list(FILTER _modest_sources EXCLUDE REGEX "/source/myport/")
file(GLOB_RECURSE _modest_port ${_modest}/source/myport/windows_nt/*.c)
add_library(tarvik_modest STATIC ${_modest_sources} ${_modest_port})
target_include_directories(tarvik_modest SYSTEM PUBLIC ${_modest}/include PRIVATE ${_modest}/source)
target_compile_definitions(tarvik_modest PUBLIC MyCORE_OS_WINDOWS_NT)
tarvik_third_party(tarvik_modest)
set(TARVIK_MODEST_LIBRARY tarvik_modest)
set(TARVIK_MODEST_INCLUDE_DIR ${_modest}/include)

# Brotli's decoder, for the page's files compressed into the panel program.
tarvik_debian_source(libbrotli-dev _brotli)
file(GLOB _brotli_sources ${_brotli}/c/common/*.c ${_brotli}/c/dec/*.c)
add_library(tarvik_brotli_decoder STATIC ${_brotli_sources})
target_include_directories(tarvik_brotli_decoder SYSTEM PUBLIC ${_brotli}/c/include)
tarvik_third_party(tarvik_brotli_decoder)
add_library(PkgConfig::TARVIK_BROTLIDEC ALIAS tarvik_brotli_decoder)
