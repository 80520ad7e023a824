#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree, checks what it installs and what
# it declares it needs, then starts the packaged program headless.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log"
    exit 1
}
deb=$(ls "$work"/pkg/quivane_*.deb)
contents=$(dpkg-deb -c "$deb")
status=0
for file in \
    ./usr/bin/quivane \
    ./usr/bin/quivane-cli \
    ./usr/share/man/man1/quivane-cli.1.gz \
    ./usr/share/bash-completion/completions/quivane-cli \
    ./usr/share/applications/org.quivane.Quivane.desktop \
    ./usr/share/metainfo/org.quivane.Quivane.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/org.quivane.Quivane.svg \
    ./usr/share/icons/hicolor/256x256/apps/org.quivane.Quivane.png \
    ./usr/share/doc/quivane/LICENSE; do
    if ! grep -q " $file\$" <<<"$contents"; then
        echo "missing from the package: $file"
        status=1
    fi
done

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libsodium23 libssl3 libsqlite3-0 libicu72; do
    if ! grep -q "$library" <<<"$depends"; then
        echo "undeclared dependency: $library (Depends: $depends)"
        status=1
    fi
done
[ "$(dpkg-deb -f "$deb" Package)" = quivane ] || { echo "wrong package name"; status=1; }

# The packaged program must start and keep running until it is stopped.
dpkg-deb -x "$deb" "$work/root"
set +e
QUIVANE_HOME="$work/home" QT_QPA_PLATFORM=offscreen timeout 5 "$work/root/usr/bin/quivane"
code=$?
set -e
if [ "$code" -ne 124 ]; then
    echo "the packaged program ended by itself with status $code"
    status=1
fi

# The packaged command-line tool runs without a display, its PDF included.
cli="$work/root/usr/bin/quivane-cli"
printf 'mot de passe maitre\nmot de passe maitre\n' | env -u QT_QPA_PLATFORM -u DISPLAY \
    QUIVANE_HOME="$work/cli" "$cli" create >/dev/null || { echo "quivane-cli create failed"; status=1; }
printf 'mot de passe maitre\npw\n' | env -u QT_QPA_PLATFORM -u DISPLAY \
    QUIVANE_HOME="$work/cli" "$cli" add --service Essai >/dev/null || { echo "quivane-cli add failed"; status=1; }
printf 'mot de passe maitre\n' | env -u QT_QPA_PLATFORM -u DISPLAY \
    QUIVANE_HOME="$work/cli" "$cli" pdf "$work/cli/liste.pdf" >/dev/null || { echo "quivane-cli pdf failed"; status=1; }
[ "$("$cli" --version)" = "quivane-cli 0.1.0" ] || { echo "quivane-cli --version"; status=1; }
exit $status
