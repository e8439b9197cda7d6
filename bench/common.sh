# Shared steps of the bench scripts (sourced): Debian packages, packages from npm, and
# the Vexlink program to measure.

# Installs the Debian packages given (names of those missing), quietly; sudo when not root.
bench_apt_install() {
  [ $# -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" \
    >/dev/null
}

# Installs check-html-links into the npm prefix $1 unless it is there already.
bench_install_check_html_links() {
  if [ ! -f "$1/node_modules/check-html-links/package.json" ]; then
    npm install --prefix "$1" --no-audit --no-fund check-html-links >/dev/null
  fi
}

# Installs the npm package $2 (NAME@VERSION) into the npm prefix $1 unless that version is there.
bench_npm_install() {
  local name="${2%@*}" version="${2##*@}"
  if ! grep -q "\"version\": *\"$version\"" "$1/node_modules/$name/package.json" 2>/dev/null; then
    npm install --prefix "$1" --no-audit --no-fund "$2" >/dev/null
  fi
}

# Sets VEXLINK to the program to measure: $VEXLINK when given, else the Release build of the
# repository $1 (built when missing).
bench_find_vexlink() {
  VEXLINK="${VEXLINK:-$1/build-release-gcc/vexlink}"
  if [ ! -x "$VEXLINK" ]; then
    (cd "$1" && cmake --preset release-gcc >/dev/null &&
      cmake --build --preset release-gcc --target vexlink)
  fi
}

# Sets tree to the HTML tree of the installed documentation package $1: the folder of its
# contents.html, wherever the package puts it. Ends the script when there is none.
bench_doc_tree() {
  local dir
  tree=""
  for dir in $(dpkg -L "$1" | grep '/html$'); do
    if [ -f "$dir/contents.html" ]; then tree="$(readlink -f "$dir")"; return 0; fi
  done
  echo "no HTML tree in $1" >&2
  exit 1
}
