// Puts the main screen through the states of its service list and writes, for each, a grab of
// the whole window (NAME.png) and a line of the list's state (rows, current, selected, scroll)
// into states.txt, so that two builds can be compared pixel for pixel and key for key:
//   quivane_list_states_driver OUTPUT_FOLDER
// Runs on any platform plugin; QUIVANE_HOME is made inside the output folder.
#include <QAbstractItemModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/data_directory.hpp"
#include "app/settings.hpp"
#include "ui/main_application.hpp"
#include "ui_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using quivane::testing::entry;

// The 300 generated names, "Service 000" to "Service 299", make the list long enough to scroll and
// page through. Their three fixed digits give searches known matches: ten of the names contain
// "Service 29", namely 290 to 299.
std::vector<quivane::Entry> many_entries() {
    std::vector<quivane::Entry> entries = quivane::testing::sample_entries();
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Service %03d", i);
        entries.push_back(entry(name, "login" + std::to_string(i), "secret"));
    }
    return entries;
}

// Each call to record() writes one image and one line of states.txt. The window and the list are
// borrowed, so both must outlive the recorder, and the folder must exist beforehand because the
// constructor opens the log in it.
class Recorder {
  public:
    // Members are initialised in the order of their declaration, folder_ before log_. The log's
    // path is thus built from the member, after the parameter has been moved from.
    Recorder(fs::path folder, QWidget& window)
        : folder_(std::move(folder)), window_(window), log_(folder_ / "states.txt") {
        // Stays null when the window has no such list. record() dereferences it, so main() checks
        // list() before the first state.
        list_ = window.findChild<QListView*>(QStringLiteral("service_tree"));
    }
    QListView* list() const { return list_; }

    void record(const std::string& name) {
        // Handling the first batch of events can post further ones, such as layout or paint
        // requests, so a second pass follows before the grab.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        window_.grab().save(QString::fromStdString((folder_ / (name + ".png")).string()));
        // A selection with no rows is written as -1, the same mark that row() gives for an invalid
        // index in the current and at_10_10 values.
        const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
        const QScrollBar* bar = list_->verticalScrollBar();
        log_ << name << " rows=" << list_->model()->rowCount()
             << " current=" << list_->currentIndex().row()
             << " selected=" << (selected.isEmpty() ? -1 : selected.first().row())
             << " scroll=" << bar->value() << '/' << bar->minimum() << '-' << bar->maximum()
             << " page=" << bar->pageStep() << " single=" << bar->singleStep();
        if (list_->currentIndex().isValid()) {
            // The rectangle is in viewport coordinates: its y is negative when the current row
            // starts above the visible part.
            const QRect rect = list_->visualRect(list_->currentIndex());
            log_ << " current_rect=" << rect.x() << ',' << rect.y() << ',' << rect.height();
        }
        // The row under a fixed point near the top left tells which part of the list is in view,
        // independently of the scroll bar's own units.
        log_ << " at_10_10=" << list_->indexAt(QPoint(10, 10)).row()
             << " viewport=" << list_->viewport()->width() << "x" << list_->viewport()->height()
             << '\n';
    }

  private:
    fs::path folder_;
    QWidget& window_;
    std::ofstream log_;
    QListView* list_ = nullptr;
};

// Pending events are handled after the key, so the next step meets an updated list.
void key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
    QCoreApplication::processEvents();
}

// One click stands for a usual wheel notch of 15 degrees. Qt counts in eighths of a degree, hence
// 120 per notch: -2 sends -240 and scrolls down, 5 sends 600 and scrolls up.
void wheel(QListView* list, int clicks) {
    const QPoint at = list->viewport()->rect().center();
    QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, clicks * 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &event);
}

// The steps share one window and each starts from the state the previous one left, so adding,
// moving or dropping a step can change the states recorded after it.
void run(Recorder& out, QWidget& window) {
    QListView* list = out.list();
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("search_text"));
    out.record("01_full");
    QTest::keyClicks(search, "1");
    out.record("02_filtered");
    // Index 2 is the third row of the filtered list. Its rectangle is read after record() has
    // handled the pending events, so it fits the list as now laid out.
    const QRect third = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    out.record("03_clicked");
    key(list, Qt::Key_Down);
    key(list, Qt::Key_Down);
    out.record("04_down");
    key(list, Qt::Key_PageDown);
    out.record("05_page_down");
    key(list, Qt::Key_PageDown);
    key(list, Qt::Key_PageDown);
    out.record("06_page_down_3");
    key(list, Qt::Key_PageUp);
    out.record("07_page_up");
    key(list, Qt::Key_End);
    out.record("08_end");
    key(list, Qt::Key_Up);
    key(list, Qt::Key_PageUp);
    out.record("09_up_page_up");
    key(list, Qt::Key_Home);
    out.record("10_home");
    search->setFocus();
    // Select all and Backspace empty the field through key events, as a user would, instead of
    // setting its text.
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    out.record("11_cleared");
    QTest::keyClicks(search, "zzzq");
    out.record("12_empty_result");
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_Backspace);
    out.record("13_cleared_again");
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("letter_S")), Qt::LeftButton);
    out.record("14_letter_s");
    wheel(list, -2);
    out.record("15_wheel_down");
    wheel(list, 5);
    out.record("16_wheel_up");
    // Scrolled to the end first, so that the last row's rectangle lies in the viewport and can be
    // clicked.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    out.record("17_scrolled_to_end");
    const QRect last = list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, last.center());
    out.record("18_ctrl_click_last");
    // The plain click comes first so that the second Ctrl+click meets a row that was just clicked,
    // unlike the one recorded before.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, last.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, last.center());
    out.record("19_ctrl_click_again");
    key(list, Qt::Key_Down);
    out.record("20_down_at_end");
    QTest::keyClicks(search, "service 29");
    out.record("21_search_then");
    // A lower window changes how many rows fit in the view, which the page keys depend on.
    window.resize(window.width(), window.height() - 97);
    out.record("22_shorter");
    // Shortens the search by one character, which brings back more of the generated services for
    // the paging that follows.
    QTest::keyClick(search, Qt::Key_Backspace);
    key(list, Qt::Key_PageDown);
    out.record("23_shorter_page_down");
    key(list, Qt::Key_End);
    key(list, Qt::Key_PageUp);
    out.record("24_shorter_end_page_up");
    // The starting row is part of the names; otherwise each round would overwrite the images of
    // the one before.
    for (const int row : {0, 5, 40, 60}) {
        list->setCurrentIndex(list->model()->index(row, 0));
        key(list, Qt::Key_PageDown);
        out.record("25_page_down_from_" + std::to_string(row));
        key(list, Qt::Key_PageDown);
        out.record("26_page_down_again_" + std::to_string(row));
        key(list, Qt::Key_PageUp);
        out.record("27_page_up_" + std::to_string(row));
        key(list, Qt::Key_PageUp);
        out.record("28_page_up_again_" + std::to_string(row));
    }
    for (const int scroll : {3, 50}) {
        list->verticalScrollBar()->setValue(scroll);
        out.record("29_scrolled_" + std::to_string(scroll));
        // Three pixels above the viewport's bottom edge, where the lowest row in view may be cut
        // off.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(30, list->viewport()->height() - 3));
        out.record("30_clicked_partial_row_" + std::to_string(scroll));
        key(list, Qt::Key_PageUp);
        out.record("31_page_up_" + std::to_string(scroll));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    // Creates the output folder as well as the home inside it, and the recorder needs that folder
    // for its log.
    fs::create_directories(folder / "home");
    // Set before the data directory is asked for below, so that the vault and the settings belong
    // to this run's own folder.
    qputenv("QUIVANE_HOME", QByteArray::fromStdString((folder / "home").string()));
    QApplication application(argc, argv);
    const fs::path home = quivane::application_data_directory();
    // Emptied on each run: entries or settings left by an earlier one could change the images.
    fs::remove_all(home);
    fs::create_directories(home);
    quivane::testing::make_vault(home / quivane::VAULT_FILENAME, "motdepasse", many_entries());
    {
        // Written and closed before the application is built, so that the window has the same size
        // in each run and the images can be compared.
        quivane::Settings settings(home / "configuration.json");
        settings.data()["geometry"] = std::string("1000x640+0+0");
        settings.save();
    }
    // Declared before the application that works on it, and therefore destroyed after it.
    QWidget window;
    quivane::MainApplication app(window);
    window.show();
    QApplication::setActiveWindow(&window);
    quivane::testing::unlock_with(window, QStringLiteral("motdepasse"));
    quivane::testing::settle();
    Recorder recorder(folder, window);
    // Without the list there is no state to record; the exit code differs from the 2 given for a
    // missing argument.
    if (recorder.list() == nullptr) {
        return 1;
    }
    run(recorder, window);
    return 0;
}
