# allegro-source.sh - sourced by the scripts that build the library from its
# own source (windows.sh, web.sh): Debian's allegro4.4 source package through
# apt, with a source list, package lists and cache of its own under the
# caller's folder, so the machine's apt setup is left as it is. The deb-src
# lines name the mirror and release this machine installs from.
#
# The caller defines fail (prints and exits).
#
#   allegro_orig_tarball DIR
#       downloads the source package into DIR/source once, then checks the
#       orig tarball the .dsc names against its Checksums-Sha256 and prints
#       "TARBALL SHA256"; ends the script through fail on any mismatch.
#   unpack_allegro_source TARBALL DEST PATCH...
#       unpacks the tarball into DEST (emptied first) and applies the patches.

fetch_allegro_source() {
    _allegro_dir=$1
    _apt_dir="$_allegro_dir/apt"
    mkdir -p "$_apt_dir/lists/partial" "$_apt_dir/cache/archives/partial" "$_allegro_dir/source"
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(CODENAME) $(COMPONENT) $(ORIGIN)' \
        'Created-By: Packages' 2>/dev/null |
        awk '$2 == $3 && $5 == "Debian" { print "deb-src " $1 " " $2 " " $4 }' | sort -u \
        >"$_apt_dir/sources.list"
    [ -s "$_apt_dir/sources.list" ] ||
        fail "no Debian release in this machine's apt sources to take allegro4.4's source from"
    set -- -q -o Dir::Etc::SourceList="$_apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$_apt_dir/lists" -o Dir::Cache="$_apt_dir/cache" \
        -o APT::Sandbox::User=root
    apt-get "$@" update >"$_apt_dir/update.log" 2>&1 ||
        { cat "$_apt_dir/update.log" >&2; fail "cannot read the source lists of $(cat "$_apt_dir/sources.list")"; }
    # The Debian patch tarball may not be served: apt-get then fails after
    # the .dsc and the orig tarball, which are all that is needed.
    (cd "$_allegro_dir/source" && apt-get "$@" source --download-only allegro4.4) \
        >"$_apt_dir/source.log" 2>&1 || true
    ls "$_allegro_dir/source"/allegro4.4_*.dsc >/dev/null 2>&1 ||
        { cat "$_apt_dir/source.log" >&2; fail "cannot download the allegro4.4 source package"; }
}

allegro_orig_tarball() {
    [ -n "$(ls "$1/source"/allegro4.4_*.dsc 2>/dev/null)" ] || fetch_allegro_source "$1"
    _dsc=$(ls "$1/source"/allegro4.4_*.dsc | tail -n 1)
    _line=$(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                 on && $3 ~ /\.orig\.tar\./ { print $1 " " $3 }' "$_dsc")
    [ -n "$_line" ] || fail "$_dsc names no orig tarball under Checksums-Sha256"
    _sum=${_line% *}
    _tarball="$1/source/${_line#* }"
    [ -f "$_tarball" ] || fail "the orig tarball ${_line#* } was not downloaded"
    [ "$(sha256sum "$_tarball" | cut -d' ' -f1)" = "$_sum" ] ||
        fail "$_tarball does not match the SHA-256 in $_dsc"
    echo "$_tarball $_sum"
}

unpack_allegro_source() {
    _tarball=$1
    _dest=$2
    shift 2
    rm -rf "$_dest"
    mkdir -p "$_dest"
    tar -xzf "$_tarball" -C "$_dest" --strip-components=1 || fail "cannot unpack $_tarball"
    for _change in "$@"; do
        patch -s -p1 -d "$_dest" <"$_change" || fail "$_change does not apply"
    done
}

# Builds and installs a configured library tree (build folder, install
# prefix), its output in build.log beside the tree, and writes the allegro.pc
# through which the game finds it, as on Linux: the tarball gives the
# version; then a description, the libraries and the compiler flags.
install_allegro_build() {
    _build=$1 _prefix=$2 _tarball=$3 _what=$4 _libs=$5 _cflags=$6
    _log="$(dirname "$_build")/build.log"
    cmake --build "$_build" -j"$jobs" >>"$_log" 2>&1 &&
        cmake --install "$_build" >>"$_log" 2>&1 ||
        { tail -n 30 "$_log" >&2; fail "Allegro did not build; see $_log"; }
    mkdir -p "$_prefix/lib/pkgconfig"
    cat >"$_prefix/lib/pkgconfig/allegro.pc" <<PC
prefix=$_prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: allegro
Description: Allegro 4 game programming library, static, $_what
Version: $(basename "$_tarball" | sed 's/^allegro4.4_\(.*\)\.orig\..*/\1/')
Libs: -L\${libdir} -lalleg$_libs
Cflags: -I\${includedir}$_cflags
PC
}
