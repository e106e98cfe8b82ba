# Sourced by the build scripts from the checkout's root: compiles through ccache when it is installed,
# with paths taken relative to the checkout, so that another clone of the same sources (a CI run, a
# second worktree) reuses the objects instead of compiling everything again.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}  # debug builds would otherwise hash the clone's folder
fi
