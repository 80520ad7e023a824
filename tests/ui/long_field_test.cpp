/*
 * Checks values of about 200,000 characters, which the screen shortens for display but which must
 * stay whole elsewhere. SetUp() stores one such entry in the open vault and selects it; one test
 * then reads the shortened boxes, the other follows the full texts through the clipboard and
 * through an unchanged save in the edit dialog. Both compare with long_entry_, the copy kept in
 * the fixture.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ui_test.hpp"

namespace quivane::testing {
namespace {

// Fields far longer than any box: the list and the value boxes show their beginning, cut and
// marked, while copying, editing and saving keep every character.
class LongFieldTest : public UiTest {
  protected:
    // The application is started and unlocked first, because the entry goes straight into its open
    // vault.
    void SetUp() override {
        start_unlocked();
        std::string note;
        // Four characters a round: the note reaches exactly 200,000 after 50,000 rounds.
        while (note.size() < LENGTH) {
            note += "mot ";
        }
        long_entry_ = entry("Z" + std::string(LENGTH, 's'), "L" + std::string(LENGTH, 'l'), "p", "",
                            "", note);
        Vault& vault = Peer::vault(*app_);
        // The returned id is kept, both to select the entry and to make the copy complete for
        // later comparisons.
        long_entry_.id = vault.add_entry(long_entry_);
        // The entry was added behind the screen's back, so the list is loaded again with the new
        // entry selected.
        Peer::reload_entries(*app_, long_entry_.id);
        settle();
    }

    static constexpr std::size_t LENGTH = 200'000;
    Entry long_entry_;
};

TEST_F(LongFieldTest, BoxesShowTheBeginningOfALongValue) {
    for (const QString& shown :
         {QString::fromStdString(selected_service()), find<QLabel>("login_value")->text()}) {
        // 2048 characters of the value and the ellipsis, U+2026, that marks the cut.
        ASSERT_EQ(shown.size(), 2049);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    }
    EXPECT_TRUE(QString::fromStdString(selected_service()).startsWith(QStringLiteral("Zsss")));
    EXPECT_TRUE(find<QLabel>("login_value")->text().startsWith(QStringLiteral("Llll")));
    // The note field shows the whole note.
    EXPECT_EQ(find<QPlainTextEdit>("note_value")->toPlainText().toStdString(), long_entry_.note);
    // Paints at once instead of waiting for the event loop, so that drawing the long texts is part
    // of the test.
    window_->repaint();
}

TEST_F(LongFieldTest, CopyingAndSavingKeepTheWholeValue) {
    click("copy_login_button");
    ASSERT_FALSE(seam_.clipboard.empty());
    // The full login of 200,001 characters, and not the 2049 that the box shows.
    EXPECT_EQ(seam_.clipboard.back().toStdString(), long_entry_.login);

    click("edit_button");
    // The cast gives null both when no modal widget is open and when it is no QDialog; the
    // assertion stops the test before either is used.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("service_field")->text().toStdString(),
              long_entry_.service);
    dialog->repaint();
    // Nothing was edited, so the stored entry must equal the original. A shortened display text
    // finding its way into the dialog would show here.
    QTest::mouseClick(dialog->findChild<QPushButton*>("save_button"), Qt::LeftButton);
    settle();
    const auto stored = Peer::selected_entry(*app_);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, long_entry_);
}

}  // namespace
}  // namespace quivane::testing
