#!/usr/bin/env bash
# Sees to a Clang that builds libFuzzer targets (clang, clang++ and the
# fuzzer and sanitizer runtimes): as root on Debian, installs what is
# missing with apt-get (clang, then the runtime package of its version);
# anyone else is told what to install.
set -euo pipefail

say() { echo "need_fuzz_clang: $*"; }

# Whether clang++ links a libFuzzer target under the sanitizers.
links_fuzzer() {
  command -v clang++ >/dev/null || return 1
  local dir status=0
  dir=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' >"$dir/t.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 || status=1
  rm -rf "$dir"
  return $status
}

if links_fuzzer; then exit 0; fi

if [[ $(id -u) != 0 ]] || ! command -v apt-get >/dev/null; then
  say "clang++ cannot link a libFuzzer target: install clang and its runtime" \
      "(Debian: apt-get install clang libclang-rt-<version>-dev, or libclang-rt-dev)"
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
install() {
  say "installing with apt-get: $*"
  # Errors still show: apt-get and dpkg write them to stderr.
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
command -v clang++ >/dev/null || install clang
if links_fuzzer; then exit 0; fi
# The runtime's package names the compiler's major version on some
# releases (bookworm: libclang-rt-14-dev) and not on others.
runtime="libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
apt-cache show "$runtime" >/dev/null 2>&1 || runtime=libclang-rt-dev
install "$runtime"
if ! links_fuzzer; then
  say "clang++ still cannot link a libFuzzer target"
  exit 1
fi
