// The card status window `w_updcard`: freezes a card ("card_dj"), records a loss report ("card_gs"),
// closes its account ("card_xh") or lifts a freeze or loss report ("card_jdg"). The mode is the open
// parameter; a successful change closes the window with "reflash", on which the hub recounts.
#pragma once
#include "runtime/controls.h"
#include "runtime/decimal.h"
#include "runtime/window.h"

#include <QLabel>
#include <QLineEdit>

namespace kestova {

class w_updcard : public rt::Window {
    Q_OBJECT
public:
    w_updcard();
    void onOpen() override;

    void sle_1_modified();  // card lookup
    void ok();              // p_2 clicked

    // The mode word of this opening ("" when the parameter was none of the four).
    const QString& mode() const { return m_mode; }
    // The card that the last successful lookup showed ("" when none).
    const QString& loadedCard() const { return m_loaded; }

    QLineEdit *sle_1, *sle_2, *sle_3, *sle_4, *sle_5, *sle_7, *sle_8, *sle_9;
    QLabel* st_6;  // the balance label, hidden where the mode shows no balance
    rt::PictureButton *p_2, *p_1;

    rt::Decimal d_d_ye;  // the balance the lookup showed: a closing takes exactly this

private:
    void clearCard();  // no card shown, none to act on
    void refuse(const QString& text);
    void setLoaded(const QString& cardno);
    QString m_mode;
    QString m_loaded;
};

}  // namespace kestova
