// Card data and the card reader: what every window that takes or writes a member card uses.
//
// Track text (the text on a card's magnetic stripe), 37 characters:
//   ";" shop code(7) batch(3) "00" card number(6) "=" validity yymm(4) shop code(7) batch(3) check(2) "?"
// The shop code, batch and validity come from section CARD of the configuration file (SHOP_CODE,
// BATCH_NO, VAL_DATE). The check value ties the card number to the text (card_check_value).
//
// Swiping a card (the hand-over through two globals of app/globals.h):
//   1. the launcher sets `vg_open_flag` to the target: "w_addvalue" (add points), "w_post" (use points,
//      opens w_usepoint) or "w_testcard" (card test), and opens "w_readcard" by name;
//   2. w_readcard reads one card, checks it, and puts the six-character card number into `vg_cardno`
//      (or the bad-read marker kBadRead for every refused swipe) and opens the target by name;
//   3. the target's open handler calls take_swiped_cardno(), which refuses the bad-read marker with the
//      standard message, and reads the member by that number.
// With typed card numbers (`g_hkbz` "1") the add-points and use-points windows are opened directly; their
// card-number fields put every typed text through chg_cardno first.
//
// Writing a card: open "w_writecard" as a response window with the card number as its parameter. When it
// has closed, `vg_w_flag` holds the outcome: kWriteOk (1) written, any other non-zero value not written
// (the prompt has shown the driver's code where there is one; kWriteNotDone when the prompt was closed,
// by Escape or its close box, before it wrote). The opener reports it (or, where nothing is reported,
// just takes it) and sets `vg_w_flag` back to 0; a window that reads it clears it when it opens, so that it
// never reports a write it did not start. A window that opens the prompt after a posting tells every
// outcome but kWriteOk as a posting that stands with its card not written, naming the card.
#pragma once
#include <QString>

class QLineEdit;

namespace kestova {

// ---- track text ----------------------------------------------------------------------------------

// The bad-read marker that w_readcard leaves in vg_cardno after a refused swipe.
inline const QString kBadRead = QStringLiteral("FFFFFF");
// Length of a track text, and of the card number it carries.
constexpr int kTrackLength = 37;
constexpr int kTrackCardNoLength = 6;

// The addend of the check value: the setting LOYALTY_CARD_CHECK_ADDEND (two decimal digits, 10 to 99),
// 57 when unset or not such a number. Every counter of a shop must use the same value.
int card_check_addend();
// Check value of a card number: the last two digits of n * n + addend, n being characters 3 to 6 of the
// number read as a decimal number (0 when they are not four digits).
QString card_check_value(const QString& cardno);

// The track text for a six-character card number; "FFFFFF" after the message "生成磁条信息时出错!..."
// when the text does not come out at the 37 bytes the stripe takes, in the ANSI code page that the reader
// is given (a card number of another length, keys missing, a merchant code or batch number of characters
// of two bytes there or of none).
QString creat_cardno(const QString& in_cardno);
// Checks a text as the reader returned it: 0 valid, -1 refused (foreign shop code, damaged track, wrong
// check value), -9 wrong length. Shows its own message for every refusal.
int check_card(const QString& in_cardno);
// The card number of a checked track text: characters 14 to 19 after outer blanks are removed.
QString track_cardno(const QString& track);

// ---- card numbers and status ---------------------------------------------------------------------

// Normalises the text of a card-number field: outer spaces removed, one pair of track marks (";" or
// "；" with "?" or "？") removed, padded on the left with "0" to g_cardlen characters. Never cuts and
// never checks the characters: callers check the length, digits and existence afterwards.
QString chg_cardno(const QString& in_sletext);
// The same for a card-number field: its text is replaced by the normalised number, which is returned.
QString chg_cardno(QLineEdit* field);
// Text of a card status code (sell_user.bz): "正常", "冻结", "挂失", "销户", otherwise "卡状态错".
QString get_cardbz(const QString& vf_card_bz);

// ---- reader ----------------------------------------------------------------------------------------

// Reader families, the values of key TYPE of section CARD.
inline const QString kFamilyPortString = QStringLiteral("三晶、索利克");
inline const QString kFamilyPortNumber = QStringLiteral("金诚信71X系列");

// The port string "3,9600,N,8,1" from keys SERIAL and BAUDRATE, or "error" when SERIAL is not COM1-COM9.
QString get_port();
// Reads one card through the configured family (port string taken from v_set; set it from get_port
// first) and returns the track text unchecked: the 40-character filler when nothing was read.
QString read_card();

// Outcome codes of write_card besides the drivers' own codes (all failures are non-zero and not 1).
constexpr int kWriteOk = 1;
constexpr int kWriteNoTrack = -1;       // the track text could not be built
constexpr int kWriteBadCardNo = -101;   // the card number is not six characters
constexpr int kWriteNoFamily = -102;    // TYPE names no reader family
constexpr int kWritePortFailed = -103;  // the port could not be opened (the driver said 0)
constexpr int kWriteNoAnswer = -104;    // the driver reported neither success nor a failure code
constexpr int kWriteNotDone = -105;     // the prompt was closed before it wrote
// Writes the track of `cardno` through the configured family (sets v_set from get_port). Shows
// "错误返回值:" with the driver's code when the port cannot be opened or the writer refuses.
int write_card(const QString& cardno);

// The driver entry points, with this system's text (converted to the ANSI code page for the driver).
int init_com(const QString& sett);
int rcard(QString& rdata, int track);
int wcard(QString& wdata, int track);
void close_com();
int readcard(int port, int track, QString& data1, QString& data2, int model, int cmto);
int writecard(int port, int track, QString& data1, QString& data2, int model, int cmto);

// ---- hand-over -----------------------------------------------------------------------------------

// For the open handler of a window reached by a swipe: the card number in vg_cardno, or, for the
// bad-read marker, false after the message "划卡、划卡器错误或卡号有误!" (the window then closes).
bool take_swiped_cardno(QString& cardno);
// Opens a window by name (optionally as response with a parameter). A window that is not part of this
// installation is reported by its function's Chinese name; returns -1 then.
int open_card_window(const QString& name);
int open_card_window(const QString& name, const QString& parm);
// The Chinese name of a card function window, for messages (empty for a window it does not know).
QString card_window_title(const QString& name);

}  // namespace kestova
