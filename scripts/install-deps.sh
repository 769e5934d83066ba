#!/usr/bin/env bash
# Installs every Debian package the editor needs to build, run and test.
# Idempotent: when everything is present it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev
  duktape-dev rapidjson-dev libnanoflann-dev libqrcodegencpp-dev
  libassimp-dev assimp-testmodels zlib1g-dev android-libetc1-dev 7zip
  libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev
  libxcb1-dev libxtst-dev xvfb xauth fonts-dejavu-core fonts-wqy-zenhei
  libopencv-calib3d-dev libopencv-objdetect-dev libdlib-dev libdlib-data opencv-doc
  libzip-dev libwebp-dev libpng-dev libjpeg62-turbo-dev clang-14 libclang-rt-14-dev ccache
  etc1tool libspng-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js runs the phone-sync server script; a machine may already ship its own build.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT_OPTS=(-o DPkg::Lock::Timeout=600 -y -q --no-install-recommends)
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO apt-get "${APT_OPTS[@]}" install "${missing[@]}"
