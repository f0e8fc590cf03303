#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# A second run finds everything present and does nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  liblapack-dev libblas-dev libopenblas-serial-dev libopenblas0-serial
  zlib1g-dev libjpeg-dev
  # picture overlays
  libpng-dev
  # .xls workbooks of the spreadsheet reader
  libfreexl-dev
  # FFT convolution of calculated spectra
  libfftw3-dev
  qt6-base-dev
  fonts-dejavu-core
  # test-only references
  libgsl-dev fig2dev emf2svg libwmf-bin unzip qpdf
  # the graph widget's tests: Qt's SVG renderer and the PDF checks of printing
  qt6-svg-dev poppler-utils
  # the formatting check (Style.ClangFormat)
  clang-format
  # benchmark-only reference
  libxml2-dev
)

# The threaded OpenBLAS, limited to one thread per call, is what the build
# links where it is installed; the reference LAPACK and BLAS above stay the
# fallback. `ORVANTE_BLAS=reference setup.sh` leaves it out (a machine that
# has it already takes the reference ones with
# `cmake --preset release -DORVANTE_BLAS=reference`).
if [ "${ORVANTE_BLAS:-auto}" != "reference" ]; then
  PACKAGES+=(libopenblas-pthread-dev)
fi

# `setup.sh --fuzz [clang++]` adds what the fuzz build needs: libFuzzer's
# and the sanitizers' runtime for that clang (the normal build needs none).
if [ "${1:-}" = "--fuzz" ]; then
  major=$("${2:-clang++}" --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -1)
  [ -n "$major" ] && PACKAGES+=("libclang-rt-${major}-dev")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
