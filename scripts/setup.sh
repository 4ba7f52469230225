#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on Debian 12, and brings in
# JUCE 8.0.6. Safe to run again: a second run only checks and takes seconds.
#
#   SELVANE_DEPS   where JUCE is unpacked (default /opt/selvane-deps), outside the checkout so
#                  fresh clones reuse it.
set -euo pipefail

JUCE_VERSION=8.0.6
JUCE_DEB_VERSION=8.0.6+ds-2
DEPS=${SELVANE_DEPS:-/opt/selvane-deps}
JUCE_DIR=$DEPS/juce-$JUCE_VERSION

die() { echo "setup: $*" >&2; exit 1; }

PACKAGES=(
  build-essential cmake pkg-config ccache git
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick libxtst-dev
  lilv-utils jalv liblilv-dev lv2-dev sordi
  jackd2 libjack-jackd2-dev
  clang-14 clang-format-14 libfuzzer-14-dev libclang-rt-14-dev
  python3 bc gdb sox sndfile-programs systemd
  file xz-utils lintian desktop-file-utils appstream man-db
)

need_root() {
  [ "$(id -u)" -eq 0 ] || die "installing packages needs root; run this script as root (or with sudo)"
}

# --- Debian packages ------------------------------------------------------------------------
# Installs those of the named packages (a name may carry :arch) that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  need_root
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || die "apt-get update failed; check the machine's package sources and network"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || die "apt-get install failed for: ${missing[*]}"
}
install_missing "${PACKAGES[@]}"

# --- 64-bit ARM ---------------------------------------------------------------------------------
# The cross build (CMake preset aarch64): Debian's cross compiler, qemu-user to run what it builds,
# and the arm64 builds of the libraries it links, from the same archive, beside the machine's own.
ARM64_TOOLS=(crossbuild-essential-arm64 qemu-user binutils-aarch64-linux-gnu)
ARM64_LIBRARIES=(
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libxtst-dev libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libjpeg-dev zlib1g-dev libjack-jackd2-dev liblilv-dev
)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  need_root
  dpkg --add-architecture arm64 || die "could not add the arm64 architecture to dpkg"
fi
install_missing "${ARM64_TOOLS[@]}" "${ARM64_LIBRARIES[@]/%/:arm64}"

# --- JUCE ---------------------------------------------------------------------------------------
# A system-wide JUCE 8 (Debian 13 or later) is preferred by CMake itself; the unpacked copy is the
# fallback for Debian 12, whose own JUCE is 7.
if [ -f "$JUCE_DIR/.complete" ]; then
  exit 0
fi

need_root
echo "setup: fetching JUCE $JUCE_VERSION module sources into $JUCE_DIR"
# Debian 12 carries only JUCE 7; the next release's archive carries 8.0.6 as architecture-independent
# sources. The archive is the one this machine's apt already uses; nothing is added to its apt setup.
[ -n "$(ls /var/lib/apt/lists/ 2>/dev/null | grep -v -E '^(lock|partial|auxfiles)$')" ] \
  || apt-get update -qq || die "apt-get update failed; check the machine's package sources"
uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk '$2 ~ /^[a-z]+$/ {print $1; exit}')
[ -n "$uri" ] || die "could not read a Debian archive address from apt's configuration (run apt-get update once)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial"
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$tmp/sources.list"
o=(-o "Dir::Etc::SourceList=$tmp/sources.list" -o Dir::Etc::SourceParts=/dev/null
   -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache=$tmp/cache" -o APT::Sandbox::User=root)
apt-get "${o[@]}" update -qq || die "could not read the trixie package index; check network access to the Debian archive"
(cd "$tmp" && apt-get "${o[@]}" download "juce-modules-source-data=$JUCE_DEB_VERSION" "juce-modules-source=$JUCE_DEB_VERSION") \
  || die "could not download the JUCE $JUCE_DEB_VERSION packages"

rm -rf "$JUCE_DIR.partial"
mkdir -p "$JUCE_DIR.partial"
for deb in "$tmp"/juce-modules-source*.deb; do
  dpkg-deb -x "$deb" "$JUCE_DIR.partial" || die "could not unpack $deb"
done
[ -d "$JUCE_DIR.partial/usr/share/juce/modules/juce_core" ] || die "the JUCE package holds no module sources"
ls -d "$JUCE_DIR.partial"/usr/lib/*/cmake/JUCE-$JUCE_VERSION >/dev/null 2>&1 || die "the JUCE package holds no CMake scripts"
rm -rf "$JUCE_DIR"
mv "$JUCE_DIR.partial" "$JUCE_DIR"
touch "$JUCE_DIR/.complete"
echo "setup: JUCE $JUCE_VERSION is in $JUCE_DIR"
