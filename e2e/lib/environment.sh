# Sourced by e2e/run and e2e/screenshots: resolves the program to drive
# (argument, $QUARROWIND_PROGRAM or out/quarrowind), checks for Node, npm,
# the sqlite3 shell and Debian's Chromium, and installs the pinned test
# packages on first use (npm ci, never a browser download). Leaves the
# program in $QUARROWIND_PROGRAM, the checkout in $root and the working
# folder at e2e/.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="$(cd "$here/.." && pwd)"

program="${1:-${QUARROWIND_PROGRAM:-out/quarrowind}}"
case "$program" in
  /*) ;;
  *) program="$root/$program" ;;
esac
if [[ ! -x "$program" ]]; then
  echo "e2e: program not found or not executable: $program" >&2
  exit 2
fi

export CHROMIUM="${CHROMIUM:-/usr/bin/chromium}"
for tool in node npm sqlite3 "$CHROMIUM"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: $tool is missing; run scripts/install-e2e" >&2
    exit 2
  fi
done

cd "$here"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [[ ! -d node_modules/playwright-core || ! -d node_modules/axe-core ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

export QUARROWIND_PROGRAM="$program"
