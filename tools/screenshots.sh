#!/usr/bin/env bash
# Screenshots of every window of the system, its message boxes and popups included, on the demo shop,
# under Xvfb at 1024 x 768 and at 1920 x 1080, as the screen shows them.
#   tools/screenshots.sh [build-dir] [out-dir]        (default: build, screenshots; out-dir is not tracked)
# Builds what it runs: the demo maker, the screenshot tools of the log-in and main window, the card
# windows, the points earning, redemption, stored value and member windows, and the picture cases of the
# test programs of the settings, SMS, query, journal, export and card sale windows (run with their output
# and demo variables, each on a demo shop of its own).
# Output: <out-dir>/<size>/<area>/*.png; the pictures of the user's guide go to help/pictures/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(realpath -m "${2:-screenshots}")
command -v xvfb-run >/dev/null && command -v openbox >/dev/null ||
  { echo "xvfb-run or openbox is missing: run tools/install-deps.sh" >&2; exit 1; }
tools=(screenshots card_screenshots earn_screenshots redeem_screenshots sv_screenshots member_screenshots)
tests=(settings sms query journal export cardsale)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target mkdemo cropshot "${tools[@]}" $(printf 'test_%s ' "${tests[@]}")
bin=$(realpath "$build/bin")
work=$(mktemp -d /tmp/loyalty-shots.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The picture cases run on SQLite only.
unset LOYALTY_TEST_PGHOST LOYALTY_TEST_PGPORT LOYALTY_TEST_PGUSER
failed=0
for size in 1024x768 1920x1080; do
  # A window manager draws the title bars, as on a clerk's desktop.
  x() {
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${size}x24 -dpi 96" \
      bash -c 'openbox >/dev/null 2>&1 & sleep 1; "$@"; rc=$?; kill %1 2>/dev/null; exit $rc' x "$@"
  }
  dir="$out/$size"
  rm -rf "$dir"
  mkdir -p "$dir"
  # Each tool works on a demo shop of its own: the tools add the members they show.
  for t in "${tools[@]}"; do
    "$bin/mkdemo" "$work/$size-$t" >/dev/null 2>&1
    mkdir -p "$dir/$t"
    if [ "$t" = screenshots ]; then
      x "$bin/$t" "$work/$size-$t" "$dir/$t" "$size" || failed=1
    else
      x "$bin/$t" "$work/$size-$t" "$dir/$t" || failed=1
    fi
  done
  # The picture cases of the test programs, each on a demo shop of its own (they change it).
  filter='*Pictures*:*Pages*:*Screenshots*:*DemoSale*'
  # area, the variable naming its output folder, the variable naming its demo folder
  while read -r area shots demo; do
    "$bin/mkdemo" "$work/$size-$area" >/dev/null 2>&1
    mkdir -p "$dir/$area"
    x env "$shots=$dir/$area" "$demo=$work/$size-$area" "$bin/test_$area" --gtest_filter="$filter" </dev/null >/dev/null ||
      failed=1
  done <<'CASES'
settings SETTINGS_SHOTS SETTINGS_DEMO
sms SMS_SHOTS_DIR SMS_DEMO
query QUERY_SHOTS QUERY_DEMO
journal JOURNAL_SHOTS JOURNAL_DEMO
export EXPORT_SCREENSHOT_DIR EXPORT_DEMO
cardsale SALE_SHOTS SALE_DEMO
CASES
done
# The pictures of the user's guide: the windows its pages describe, at 1024 x 768.
small="$out/1024x768"
mkdir -p help/pictures
while read -r page picture; do
  # cut to what the windows cover, so a small window is not lost in an empty screen
  [ -f "$small/$picture" ] && "$bin/cropshot" "$small/$picture" "help/pictures/$page.png" ||
    { echo "missing $picture" >&2; failed=1; }
done <<'LIST'
login screenshots/login-1024x768.png
login-2 screenshots/w_start-1024x768.png
main screenshots/main-1024x768.png
addvalue earn_screenshots/earn-2-amount.png
addvalue-2 card_screenshots/readcard-a.png
usepoint redeem_screenshots/usepoint-1-swiped.png
usepoint-2 redeem_screenshots/usepoint-2-posting-1.png
usepoint-3 redeem_screenshots/usepoint-typed.png
storedvalue sv_screenshots/addstorevalue-member.png
storedvalue-2 sv_screenshots/addstorevalue-post-1.png
storedvalue-3 sv_screenshots/addstorevalue-reversal.png
storedvalue-4 sv_screenshots/reprintsv.png
sellcard cardsale/w_sellcard-filled.png
sellcard-2 card_screenshots/w_writecard.png
manage member_screenshots/main-hub.png
manage-2 member_screenshots/w_updusermsg.png
manage-3 member_screenshots/w_updcard-card_gs.png
manage-4 member_screenshots/w_transfer.png
manage-5 member_screenshots/w_jfql.png
manage-6 member_screenshots/w_validalarm.png
manage-7 card_screenshots/w_testcard.png
manage-8 card_screenshots/w_rwrite-rwrite.png
query screenshots/w_query-1024x768.png
query-2 member_screenshots/w_usermsg-000201.png
birthday screenshots/w_birthdaybook-1024x768.png
guides journal/w_tjdgy.png
journal journal/w_qlsz_by_rq-chosen.png
journal-2 journal/w_qllsz.png
sms sms/sms-birthday.png
setup settings/w_setup-admin.png
setup-2 settings/w_updxtcs.png
setup-3 card_screenshots/w_sethkq.png
setup-4 card_screenshots/w_setzkcs.png
goods settings/w_setjfdhsp.png
operators screenshots/w_magopr-w_viewczy-1024x768.png
operators-2 screenshots/w_prems-1024x768.png
operators-3 screenshots/w_chgpwd-1024x768.png
operators-4 screenshots/w_magopr-1024x768.png
operators-5 screenshots/w_retireczy-1024x768.png
backup screenshots/w_backup-1024x768.png
backup-2 screenshots/w_autobackup-1024x768.png
statistics screenshots/w_jytongji-1024x768.png
LIST
echo "$(find "$out" -name '*.png' | wc -l) pictures in $out"
[ "$failed" = 0 ] || { echo "some pictures could not be taken (see above)" >&2; exit 1; }
