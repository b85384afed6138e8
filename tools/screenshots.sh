#!/usr/bin/env bash
# Screenshots of every window of the system, its message boxes and popups included, on the demo shop,
# under Xvfb at 1024 x 768 and at 1920 x 1080, as the screen shows them.
#   tools/screenshots.sh [build-dir] [out-dir]        (default: build, screenshots; out-dir is not tracked)
# Builds what it runs: the demo maker, the screenshot program (its areas: the log-in and main window, the
# card windows, the points earning, redemption, stored value and member windows), and the picture cases of
# the test programs of the settings, SMS, query, journal, export and card sale windows (run with their
# output and demo variables). Every area and case works on a demo shop of its own, as mkdemo makes it.
# Output: <out-dir>/<size>/<area>/*.png; the pictures of the user's guide go to help/pictures/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(realpath -m "${2:-screenshots}")
command -v xvfb-run >/dev/null && command -v openbox >/dev/null ||
  { echo "xvfb-run or openbox is missing: run tools/install-deps.sh" >&2; exit 1; }
areas=(main card earn redeem sv member)
tests=(settings sms query journal export cardsale)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target mkdemo cropshot screenshots $(printf 'test_%s ' "${tests[@]}")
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
  # Each area on a demo shop of its own: the postings an area makes are the ones it shows.
  for a in "${areas[@]}"; do
    "$bin/mkdemo" "$work/$size-$a" >/dev/null 2>&1
    mkdir -p "$dir/$a"
    x "$bin/screenshots" "$work/$size-$a" "$dir/$a" "$a" || failed=1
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
login main/login.png
login-2 main/w_start.png
main main/main.png
addvalue earn/earn-2-amount.png
addvalue-2 card/readcard-a.png
usepoint redeem/usepoint-1-swiped.png
usepoint-2 redeem/usepoint-2-posting-1.png
usepoint-3 redeem/usepoint-typed.png
storedvalue sv/addstorevalue-member.png
storedvalue-2 sv/addstorevalue-post-1.png
storedvalue-3 sv/addstorevalue-reversal.png
storedvalue-4 sv/reprintsv.png
sellcard cardsale/demo-2-sellcard.png
sellcard-2 card/w_writecard.png
manage member/main-hub.png
manage-2 member/w_updusermsg.png
manage-3 member/w_updcard-card_gs.png
manage-4 member/w_transfer.png
manage-5 member/w_jfql.png
manage-6 member/w_validalarm.png
manage-7 card/w_testcard.png
manage-8 card/w_rwrite-rwrite.png
query main/w_query.png
query-2 member/w_usermsg-000001.png
birthday main/w_birthdaybook.png
guides journal/w_tjdgy.png
journal journal/w_qlsz_by_rq-chosen.png
journal-2 journal/w_qllsz.png
sms sms/sms-birthday.png
setup settings/w_setup-admin.png
setup-2 settings/w_updxtcs.png
setup-3 card/w_sethkq.png
setup-4 card/w_setzkcs.png
goods settings/w_setjfdhsp.png
operators main/w_magopr-w_viewczy.png
operators-2 main/w_prems.png
operators-3 main/w_chgpwd.png
operators-4 main/w_magopr.png
operators-5 main/w_retireczy.png
backup main/w_backup.png
backup-2 main/w_autobackup.png
statistics main/w_jytongji.png
LIST
echo "$(find "$out" -name '*.png' | wc -l) pictures in $out"
[ "$failed" = 0 ] || { echo "some pictures could not be taken (see above)" >&2; exit 1; }
