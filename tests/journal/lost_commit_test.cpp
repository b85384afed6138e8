// The journal clearing whose COMMIT goes unanswered while the server stays out of reach (a relay in front
// of the test server): the window says that the outcome is not known, and the repeat once the server is
// back settles it instead of clearing again.
#include "reports/w_qllsz.h"
#include "tests/journal/journalfixture.h"
#include "tests/support/relayed_db.h"

using namespace kestova;
using testsupport::CommitRelay;

namespace {
class LostCommit : public testsupport::RelayedDb<JournalDb> {};
}  // namespace

TEST_P(LostCommit, JournalClearingNotKnownIsSettledByTheRepeat)
{
    post("2012-03-01 09:00:00", 6, "000001", 0, "王芳");
    post("2012-03-02 10:00:00", 2, "000001", 50, "王芳");
    db().commit();
    const QString question = "提示！|此次操作是不可逆过程，请确认数据已备份！是否继续？";
    drive<w_qllsz>("w_qllsz", [&](w_qllsz* w) {
        rt::msgbox_script::clear();
        loseCommit(CommitRelay::Cut::AfterCommit);
        rt::msgbox_script::answer(1);
        click(w->p_2);
        EXPECT_EQ(boxes(), (QStringList{question, "错误|" + in_doubt_text("清理流水账", "请先查看流水账是否已经清空")}));
        EXPECT_FALSE(w->isClosed());
        back();
        rt::msgbox_script::clear();
        rt::msgbox_script::answer(1);
        click(w->p_2);
        EXPECT_EQ(boxes(), (QStringList{question, "提示|" + settled_posted_text("清理流水账")}));
        EXPECT_TRUE(w->isClosed());
    });
    EXPECT_EQ(count("his_lsz"), 2);
    EXPECT_EQ(count("lsz"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, LostCommit, ::testing::ValuesIn(testsupport::engines()));
