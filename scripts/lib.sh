# Shared by the build scripts: sourced, not run.

# Compiler output is cached outside the checkout; paths inside the checkout are hashed relative to
# it, so fresh clones reuse the cache.
use_ccache() { # checkout-folder
  export CCACHE_BASEDIR="$1"
  export CCACHE_NOHASHDIR=1 # debug builds would otherwise hash the clone's own folder
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/selvane-ccache}
  mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/selvane-ccache"
}

# How a build script starts: in the checkout, with everything installed and the compiler cache on.
start_in_checkout() { # checkout-folder
  cd "$1"
  bash scripts/setup.sh
  use_ccache "$1"
}
