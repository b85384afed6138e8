// Track text, card-number normalising and card status text.
#include "app/globals.h"
#include "app/card.h"
#include "runtime/codepage.h"
#include "runtime/msgbox.h"
#include "runtime/profile.h"

#include <QLineEdit>

namespace kestova {

namespace {

// Removes leading and trailing space characters (only the blank, as the card texts use it).
QString trimBlanks(const QString& s)
{
    // A text of blanks alone ends with b equal to e, so the result is empty.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == u' ')
        ++b;
    while (e > b && s[e - 1] == u' ')
        --e;
    return s.mid(b, e - b);
}

QString cardKey(const char* key)
{
    return rt::ProfileString(ini_file, "CARD", key, "");
}

// True when the reader gets the track as 37 bytes of the ANSI code page, every character as it is.
bool fitsStripe(const QString& track)
{
    // The view borrows the text's own characters, without a copy.
    const std::u16string_view text(reinterpret_cast<const char16_t*>(track.utf16()), size_t(track.size()));
    bool replaced = false;
    const std::string bytes = rt::codepage::from_utf16(text, 0, '?', &replaced);
    // The length alone would not do: a character replaced by '?' is also one byte and could still
    // give the right count.
    return !replaced && bytes.size() == size_t(kTrackLength);
}

}  // namespace

// The number added in card_check_value, for writing and checking alike: cards written under one
// value fail check_card under another. Unset, not a number or outside 10 to 99 gives 57. The lower
// bound of 10 keeps the check value at two digits even when the square is 0.
int card_check_addend()
{
    bool ok = false;
    const int v = qEnvironmentVariable("LOYALTY_CARD_CHECK_ADDEND").trimmed().toInt(&ok);
    return ok && v >= 10 && v <= 99 ? v : 57;
}

// Squares characters 3 to 6 of the card number, adds the addend and keeps the last two digits.
// With addend 57, "001234" gives 1234 * 1234 + 57 = 1522813, so "13". Fewer than four characters
// there, or one that is no digit, count as 0 and give the addend itself.
QString card_check_value(const QString& cardno)
{
    const QString digits = cardno.mid(2, 4);
    qint32 n = 0;
    bool all = digits.size() == 4;
    for (QChar c : digits)
        all = all && c >= u'0' && c <= u'9';
    if (all)
        n = digits.toInt();
    const qint32 sum = n * n + card_check_addend();  // at most 9999 * 9999 + 99: no overflow
    return QString::number(sum).right(2);
}

QString creat_cardno(const QString& in_cardno)
{
    const QString shop = trimBlanks(cardKey("SHOP_CODE"));
    const QString batch = trimBlanks(cardKey("BATCH_NO"));
    const QString valid = trimBlanks(cardKey("VAL_DATE"));
    // With a card number of 6, a shop code of 7, a batch of 3 and a valid date of 4 characters
    // this is 1+7+3+2+6+1+4+7+3+2+1 = 37, the positions check_card reads.
    const QString text = ";" + shop + batch + "00" + in_cardno + "=" + valid + shop + batch +
                         card_check_value(in_cardno) + "?";
    if (fitsStripe(text))
        return text;
    rt::messagebox("错误!", "生成磁条信息时出错!请仔细检查系统配置文件", rt::Icon::StopSign);
    return kBadRead;
}

// Returns 0 for a good track, -9 for a wrong length and -1 for a failed comparison, the clerk
// having been told already.
int check_card(const QString& in_cardno)
{
    QString t = in_cardno;
    const QString trimmed = trimBlanks(t);
    if (trimmed.endsWith(u'?'))
        t = t.left(trimmed.size() - 1);
    if (trimBlanks(t).size() != kTrackLength - 1) {
        rt::messagebox("错误!", "划卡、划卡器错误或卡号有误!", rt::Icon::StopSign);
        return -9;
    }
    // Fields by position (1-based): shop 2-8, batch 9-11, pad and card number 12-19, check 35-36.
    const QString shop = t.mid(1, 7);
    const QString shopBatch = t.mid(1, 10);
    const QString orgCardno = t.mid(11, 8);
    const QString spBatCode = t.mid(24, 10);
    const QString cardMac = t.mid(34, 2);
    if (shop != cardKey("SHOP_CODE")) {
        rt::messagebox("错误！", "非本公司卡，不得使用！");
        return -1;
    }
    // The track carries shop and batch twice, before the card number and after the valid date;
    // both copies must agree.
    if (shopBatch != spBatCode) {
        rt::messagebox("错误！", "卡校验错！");
        return -1;
    }
    // Characters 5 to 8 of the padded field are characters 3 to 6 of the card number.
    if (card_check_value(orgCardno.mid(2)) != cardMac) {
        rt::messagebox("错误！", "卡校验错！");
        return -1;
    }
    return 0;
}

QString track_cardno(const QString& track)
{
    // Skips the ';', ten characters of shop and batch, and the "00" pad.
    return trimBlanks(track).mid(13, kTrackCardNoLength);
}

// Strips the start and end marks, half or full width, only when both are there, then pads with
// zeros on the left. With g_cardlen 6, ";123?" becomes "000123"; a longer text is not cut, and an
// empty one becomes all zeros.
QString chg_cardno(const QString& in_sletext)
{
    QString s = trimBlanks(in_sletext);
    if (s.size() >= 2 && (s.front() == u';' || s.front() == u'；') && (s.back() == u'?' || s.back() == u'？'))
        s = s.mid(1, s.size() - 2);
    const int shortfall = g_cardlen - int(s.size());
    if (shortfall > 0)
        s.prepend(QString(shortfall, u'0'));
    return s;
}

QString chg_cardno(QLineEdit* field)
{
    // The field is rewritten so that it shows the very number the caller gets.
    const QString s = chg_cardno(field->text());
    field->setText(s);
    return s;
}

QString get_cardbz(const QString& vf_card_bz)
{
    const QString c = vf_card_bz.trimmed();
    if (c == "0")
        return "正常";
    if (c == "1")
        return "冻结";
    if (c == "2")
        return "挂失";
    if (c == "3")
        return "销户";
    return "卡状态错";
}

}  // namespace kestova
