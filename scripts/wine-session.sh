# Sourced by the scripts that run the tests under Wine, from the repository
# root: a prefix in the build tree, and one persistent Wine server with
# Wine's services already running, started here with their standard streams
# on /dev/null. Services started on demand by the first program a test runs
# would otherwise inherit that test's pipes and hold them open, and the test
# waits for the end of its program's output. The caller ends the server
# (wineserver -k) when it is done.
export WINEDEBUG=-all WINEPREFIX="$PWD/build/wine"
# Without the preloader about one start in several thousand fails, with
# status 1 and nothing printed (scripts/install-deps.sh says why): a test then
# sees a run that wrote nothing.
if [[ ! -e /usr/lib/wine/wine64-preloader ]]; then
    echo "wine-session.sh: /usr/lib/wine/wine64-preloader is missing; run scripts/install-deps.sh" >&2
    return 1 2>/dev/null || exit 1
fi
# A server that an interrupted run left going (persistent, it would never end
# and the wait below would never return), then the prefix, made on first use.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w
wineboot --init </dev/null >/dev/null 2>&1
wineserver -w
# One persistent server for the whole run: a start then costs 0.1 s, not 3 s.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
