# allegro-build.sh - builds the library from its own source, for the scripts
# whose game cannot use the Linux package (windows.sh, web.sh): fetches
# Debian's allegro4.4 source package through apt, with a source list,
# package lists and cache of its own under the caller's folder, so the
# machine's apt setup is left as it is (the deb-src lines name the mirror and
# release this machine installs from); checks the orig tarball against the
# .dsc; unpacks it with the caller's patches; configures, builds and installs
# it; and writes the allegro.pc through which the game finds it, as on Linux.
# Sourced after common.sh.
#
#   build_allegro WHAT LIBS CFLAGS CONFIGURE-COMMAND...
#       builds the library in $allegro (the caller's folder): the source in
#       $allegro/source (the package) and $allegro/src (unpacked, with the
#       patches in $allegro_patches applied), the tree in $allegro/build,
#       the library, its headers and allegro.pc in $allegro/install.
#       CONFIGURE-COMMAND configures the tree (the source or the port to
#       build, a toolchain, options); -B, the build type and the install
#       prefix are added here. WHAT describes the build in allegro.pc, LIBS
#       and CFLAGS are what a program linking it needs besides -lalleg and
#       the include folder. $allegro_compiler is a command that prints the
#       compiler's version; $allegro_inputs names any other file the built
#       library depends on (a toolchain file).
#
# The one caching rule: a stamp names what the tree does not follow by
# itself (the tarball, the patches' and inputs' contents, the configure
# command and the compiler's version). When it changes, the source is
# unpacked again and the tree configured anew; either way the tree is then
# built, which compiles only what changed since (a port's own files).

fetch_allegro_source() {
    _apt_dir="$allegro/apt"
    mkdir -p "$_apt_dir/lists/partial" "$_apt_dir/cache/archives/partial" "$allegro/source"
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
    (cd "$allegro/source" && apt-get "$@" source --download-only allegro4.4) \
        >"$_apt_dir/source.log" 2>&1 || true
    ls "$allegro/source"/allegro4.4_*.dsc >/dev/null 2>&1 ||
        { cat "$_apt_dir/source.log" >&2; fail "cannot download the allegro4.4 source package"; }
}

# Downloads the source package once, then checks the orig tarball the .dsc
# names against its Checksums-Sha256 and prints "TARBALL SHA256".
allegro_orig_tarball() {
    [ -n "$(ls "$allegro/source"/allegro4.4_*.dsc 2>/dev/null)" ] || fetch_allegro_source
    _dsc=$(ls "$allegro/source"/allegro4.4_*.dsc | tail -n 1)
    _line=$(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                 on && $3 ~ /\.orig\.tar\./ { print $1 " " $3 }' "$_dsc")
    [ -n "$_line" ] || fail "$_dsc names no orig tarball under Checksums-Sha256"
    _sum=${_line% *}
    _tarball="$allegro/source/${_line#* }"
    [ -f "$_tarball" ] || fail "the orig tarball ${_line#* } was not downloaded"
    [ "$(sha256sum "$_tarball" | cut -d' ' -f1)" = "$_sum" ] ||
        fail "$_tarball does not match the SHA-256 in $_dsc"
    echo "$_tarball $_sum"
}

build_allegro() {
    _what=$1 _libs=$2 _cflags=$3
    shift 3
    _log="$allegro/build.log"
    _started=$(date +%s)
    mkdir -p "$allegro"
    set -- "$@" -B "$allegro/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$allegro/install"
    _source=$(allegro_orig_tarball) || exit 1
    _tarball=${_source% *} _sum=${_source#* }
    # shellcheck disable=SC2086
    _stamp="$_tarball $_sum $(cat $allegro_patches ${allegro_inputs:-} | sha256sum | cut -d' ' -f1)
$*
$($allegro_compiler --version 2>/dev/null | sed -n 1p)"
    if [ "$(cat "$allegro/stamp" 2>/dev/null)" != "$_stamp" ]; then
        say "unpacking Allegro $_what from $(basename "$_tarball") (SHA-256 $_sum, as the .dsc says)"
        rm -rf "$allegro/src" "$allegro/build" "$allegro/install" "$allegro/stamp"
        mkdir -p "$allegro/src"
        tar -xzf "$_tarball" -C "$allegro/src" --strip-components=1 || fail "cannot unpack $_tarball"
        for _change in $allegro_patches; do
            patch -s -p1 -d "$allegro/src" <"$_change" || fail "$_change does not apply"
        done
        "$@" >"$_log" 2>&1 || { tail -n 30 "$_log" >&2; fail "Allegro did not configure; see $_log"; }
        echo "$_stamp" >"$allegro/stamp"
    fi
    cmake --build "$allegro/build" -j"$jobs" >>"$_log" 2>&1 &&
        cmake --install "$allegro/build" >>"$_log" 2>&1 ||
        { tail -n 30 "$_log" >&2; fail "Allegro did not build; see $_log"; }
    # Written only when it changes, so that nothing built against it is
    # made again for nothing.
    mkdir -p "$allegro/install/lib/pkgconfig"
    cat >"$allegro/allegro.pc" <<PC
prefix=$allegro/install
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: allegro
Description: Allegro 4 game programming library, static, $_what
Version: $(basename "$_tarball" | sed 's/^allegro4.4_\(.*\)\.orig\..*/\1/')
Libs: -L\${libdir} -lalleg$_libs
Cflags: -I\${includedir}$_cflags
PC
    cmp -s "$allegro/allegro.pc" "$allegro/install/lib/pkgconfig/allegro.pc" ||
        cp "$allegro/allegro.pc" "$allegro/install/lib/pkgconfig/allegro.pc"
    say "Allegro $_what ready in $(($(date +%s) - _started)) s"
}
