# Sourced by the build scripts: when ccache is installed, sets the array `launcher` to the CMake options
# that compile through it, in a way that lets every checkout of the sources share one cache.
launcher=()
if command -v ccache >/dev/null; then
  # Paths relative to the checkout, so that other checkouts of the same sources share the cache.
  export CCACHE_BASEDIR=$PWD
  # Debug objects carry the build directory; leave it out of the hash so that checkouts share objects.
  export CCACHE_NOHASHDIR=true
  # Precompiled headers: an object compiled with one is cached (the header is made just before its users,
  # and its macros and time stamps are the sources' own).
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # A test build, a Release build and their precompiled headers: room for both, and for other checkouts.
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
