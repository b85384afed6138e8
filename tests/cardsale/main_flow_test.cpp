// Selling a card from the main window: the launcher opens the card sale window, the sale is posted, and
// the main window's journal list shows the new card once the sale window has closed.
#include "app/schema.h"
#include "mainwin/journal_list.h"
#include "mainwin/w_main.h"
#include "runtime/dataview/dataview.h"
#include "tests/cardsale/sale_fixture.h"
#include "tests/support/waitfor.h"

using namespace kestova;
using namespace saletest;

namespace {
class MainFlow : public SaleDb {};
}  // namespace

TEST_P(MainFlow, LauncherSellsACardAndTheJournalListShowsIt)
{
    g_oprid = kAdminOperId;
    g_name = QString::fromUtf8(kAdminOperName);
    g_unit = kDemoUnitId;
    rt::SetProfileString(ini_file, "setup", "INPUT_FLG", "1");
    rt::Window* mw = nullptr;
    ASSERT_EQ(rt::open("main", &mw), 1);
    auto* m = static_cast<w_main*>(mw);
    auto listed = [m] {
        QStringList cards;
        rt::DataView* dv = m->dw_1->dataView();
        for (int r = 1; r <= dv->rowcount(); ++r)
            cards << dv->getitemstring(r, "user_id").trimmed();
        return cards;
    };
    EXPECT_FALSE(listed().contains("000777"));
    bool sold = false;
    rt::setOpenHook([&](rt::Window* w) {
        if (w->className() != "w_sellcard")
            return;
        QPointer<w_sellcard> s(static_cast<w_sellcard*>(w));
        QTimer::singleShot(0, [&, s] {
            fillCard(s, "777", "周八");
            s->mle_1->setFocus();
            QTest::keyClick(s->mle_1, Qt::Key_Return);  // on to the confirm picture
            testsupport::waitFor([&] { return s->focusWidget() == s->p_2; });
            QTest::keyClick(s->focusWidget(), Qt::Key_Return);
            sold = cardtest::boxes().contains("提示!|磁卡发售成功!");
            s->p_2->setFocus();
            QTest::keyClick(s->p_2, Qt::Key_Right);
            QTest::keyClick(s->p_1, Qt::Key_Return);  // leaves with "insert_ok"
        });
    });
    QTest::mouseClick(m->p_3, Qt::LeftButton);
    rt::setOpenHook({});
    EXPECT_TRUE(sold);
    EXPECT_EQ(rt::openLog().filter("w_sellcard").size(), 1);
    testsupport::waitFor([&] { return listed().contains("000777"); });  // the main window's next tick
    EXPECT_TRUE(listed().contains("000777"));
    EXPECT_EQ(g_message, "");
    m->closeWindow();
}

INSTANTIATE_TEST_SUITE_P(Engines, MainFlow, ::testing::ValuesIn(testsupport::engines()), testsupport::engineName);
