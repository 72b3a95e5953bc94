// The two notice windows of the store: hidden at creation, captions from the current text
// table at each showing, bars from 0 to 100.
#include "shell/text_table.h"
#include "shell/ui_text.h"
#include "store/forms/frm_aviso_fim.h"
#include "store/forms/frm_aviso_rede.h"
#include "tests/support/forms/forms_support.h"

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

// Shows and hides both notice windows under two text tables in turn, comparing title and label
// with uiText after each showing, then checks the final captions as literal text and the range of
// both bars. The loop ends on table 0 because the literal checks after it expect that table's
// words.
TEST(NoticeWindows, CaptionsAndBars)
{
    const auto forms = testsupport::createForms();
    TfrmAvisoRede &rede = *frmAvisoRede;
    TfrmAvisoFim &fim = *frmAvisoFim;
    EXPECT_FALSE(rede.isVisible());
    EXPECT_FALSE(fim.isVisible());
    for (const uint8_t language : {2, 0}) {
        SCOPED_TRACE(int(language));
        SelectTextTable(language);
        rede.ShowNotice();
        EXPECT_TRUE(rede.isVisible());
        EXPECT_EQ(rede.windowTitle(), uiText(30));
        EXPECT_EQ(rede.Label1->text(), uiText(46));
        rede.HideNotice();
        EXPECT_FALSE(rede.isVisible());

        // The label is set before ShowNotice, so a showing that wrote its own caption over it
        // would be caught.
        fim.Label1->setText(uiText(532));
        fim.ShowNotice();
        EXPECT_EQ(fim.windowTitle(), uiText(30));
        EXPECT_EQ(fim.Label1->text(), uiText(532)) << "the user's text stays";
        fim.HideNotice();
    }
    EXPECT_EQ(rede.windowTitle(), "AVISO");
    EXPECT_EQ(rede.Label1->text(), "Aguarde! Copiando pela rede");
    for (QProgressBar *bar : {rede.pbGravaRede, fim.pbAvisoFim}) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
    }
}
