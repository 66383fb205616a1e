#!/bin/sh
# Installs Quorvane from this folder: the two programs, their man pages, the completions of
# bash, zsh and fish, the README, the licence and the sample library, under PREFIX
# (default ~/.local; DESTDIR is honoured):
#   ./install.sh                     ~/.local/bin/tarnwick, ~/.local/share/man/man1/...
#   ./install.sh /opt/quorvane       or PREFIX=/opt/quorvane ./install.sh
#   sudo ./install.sh /usr/local     for every user
set -eu
prefix=${1:-${PREFIX:-$HOME/.local}}
case $prefix in
  /*) ;;
  *) echo "install.sh: PREFIX must be an absolute path, not '$prefix'" >&2; exit 2 ;;
esac
while [ "$prefix" != / ] && [ "${prefix%/}" != "$prefix" ]; do prefix=${prefix%/}; done
target=${DESTDIR:-}$prefix
[ "$target" = / ] && target=
cd "$(dirname "$0")"

# Each file is copied beside its place and then renamed over it, so a program that is
# running while it is replaced goes on with its old file. zsh reads the completions of
# packages under /usr from vendor-completions, elsewhere from site-functions.
count=0
for file in $(find bin share ! -type d | LC_ALL=C sort); do
  place=$file
  if [ "$prefix" = /usr ]; then
    case $file in share/zsh/site-functions/*) place=share/zsh/vendor-completions/${file##*/} ;; esac
  fi
  mkdir -p "$target/${place%/*}"
  cp "$file" "$target/$place.new"
  mv -f "$target/$place.new" "$target/$place"
  count=$((count + 1))
done
echo "install.sh: $count files installed under $target"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "install.sh: $prefix/bin is not on your PATH; add it, e.g. in ~/.profile:" \
       "PATH=\"$prefix/bin:\$PATH\"" ;;
esac
