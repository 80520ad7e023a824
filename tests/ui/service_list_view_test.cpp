// The service list's view on its own, over a model of plain numbered rows: where keys and
// clicks land, how it scrolls, and that a change of the rows does not make it visit them all.
#include <gtest/gtest.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "ui/service_list_view.hpp"
#include "ui/styles.hpp"

namespace quivane::testing {
namespace {

constexpr int ROW_HEIGHT = styles::LIST_ROW_HEIGHT;

// Rows of the list's height, counting how often the view asks for an index.
class NumberedRows : public QAbstractListModel {
  public:
    explicit NumberedRows(int rows) : rows_(rows) {}

    void resize(int rows) {
        if (rows > rows_) {
            beginInsertRows(QModelIndex(), rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        } else if (rows < rows_) {
            beginRemoveRows(QModelIndex(), rows, rows_ - 1);
            rows_ = rows;
            endRemoveRows();
        }
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows_;
    }
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        ++indexes_asked;
        return QAbstractListModel::index(row, column, parent);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) {
            return QStringLiteral("Service %1").arg(index.row());
        }
        if (role == Qt::SizeHintRole) {
            return QSize(180, ROW_HEIGHT);
        }
        return {};
    }

    mutable long indexes_asked = 0;

  private:
    int rows_;
};

class ServiceListViewTest : public ::testing::Test {
  protected:
    // A viewport of `shown_rows` whole rows and a part of one more when `part` is given.
    void show(int rows, int shown_rows, int part = 0) {
        model_ = std::make_unique<NumberedRows>(rows);
        view_ = std::make_unique<ServiceListView>();
        view_->setModel(model_.get());
        view_->resize(300, shown_rows * ROW_HEIGHT + part + 2 * view_->frameWidth());
        view_->show();
        QCoreApplication::processEvents();
        ASSERT_EQ(view_->viewport()->height(), shown_rows * ROW_HEIGHT + part);
    }

    QModelIndex row(int number) const { return model_->index(number, 0, QModelIndex()); }
    int current() const { return view_->currentIndex().row(); }
    int scroll() const { return view_->verticalScrollBar()->value(); }

    std::unique_ptr<NumberedRows> model_;
    std::unique_ptr<ServiceListView> view_;
};

// What QListView does with uniform rows: one scroll step is one row, a page the rows shown
// whole, and Page Up or Down moves the current row by one row less than a page.
struct KeyCase {
    const char* name;
    int rows;
    int shown_rows;
    int part;  // pixels of a row shown in part below the whole ones
    int start;
    Qt::Key key;
    int expected_row;
    int expected_scroll;
};

class ServiceListViewKeys : public ServiceListViewTest,
                            public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ServiceListViewKeys, MoveTheCurrentRowAndScrollItIntoView) {
    const KeyCase& c = GetParam();
    show(c.rows, c.shown_rows, c.part);
    view_->setCurrentIndex(row(c.start));
    QTest::keyClick(view_.get(), c.key);
    EXPECT_EQ(current(), c.expected_row);
    EXPECT_EQ(scroll(), c.expected_scroll);
    const QRect place = view_->visualRect(row(c.expected_row));
    EXPECT_TRUE(view_->viewport()->rect().contains(place)) << "shown whole";
    EXPECT_EQ(view_->indexAt(place.center()).row(), c.expected_row);
    EXPECT_EQ(view_->selectionModel()->selectedIndexes().value(0).row(), c.expected_row);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ServiceListViewKeys,
    ::testing::Values(KeyCase{"DownInView", 138, 16, 0, 4, Qt::Key_Down, 5, 0},
                      KeyCase{"DownPastTheBottom", 138, 16, 0, 15, Qt::Key_Down, 16, 1},
                      KeyCase{"DownAtTheEnd", 138, 16, 0, 137, Qt::Key_Down, 137, 122},
                      KeyCase{"UpAtTheTop", 138, 16, 0, 0, Qt::Key_Up, 0, 0},
                      KeyCase{"PageDown", 138, 16, 0, 4, Qt::Key_PageDown, 19, 4},
                      KeyCase{"PageDownNearTheEnd", 138, 16, 0, 130, Qt::Key_PageDown, 137, 122},
                      KeyCase{"PageUp", 138, 16, 0, 49, Qt::Key_PageUp, 34, 34},
                      KeyCase{"PageUpNearTheTop", 138, 16, 0, 10, Qt::Key_PageUp, 0, 0},
                      KeyCase{"PageDownWithARowInPart", 100, 13, 24, 0, Qt::Key_PageDown, 12, 0},
                      KeyCase{"PageUpWithARowInPart", 100, 13, 24, 99, Qt::Key_PageUp, 87, 87},
                      KeyCase{"End", 138, 16, 0, 3, Qt::Key_End, 137, 122},
                      KeyCase{"Home", 138, 16, 0, 90, Qt::Key_Home, 0, 0},
                      KeyCase{"PageDownInAShortList", 10, 16, 0, 2, Qt::Key_PageDown, 9, 0},
                      KeyCase{"LeftMovesNothing", 138, 16, 0, 7, Qt::Key_Left, 7, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& key_case) {
        return std::string(key_case.param.name);
    });

TEST_F(ServiceListViewTest, AClickInAScrolledListSelectsTheRowUnderThePointer) {
    show(300, 16);
    view_->verticalScrollBar()->setValue(100);
    // Halfway down the third row shown.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(40, 2 * ROW_HEIGHT + ROW_HEIGHT / 2));
    EXPECT_EQ(current(), 102);
    EXPECT_EQ(view_->selectionModel()->selectedIndexes().value(0).row(), 102);
    // Below the last row of a short list, a click keeps the selection.
    show(3, 16);
    view_->setCurrentIndex(row(1));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(40, 10 * ROW_HEIGHT));
    EXPECT_EQ(view_->selectionModel()->selectedIndexes().value(0).row(), 1);
}

// Rows added and a far row shown at once, before the event loop has run: the scroll range must
// already know the new rows, or the scroll would stop at the old end.
TEST_F(ServiceListViewTest, ARowAddedAmongManyIsScrolledToAtOnce) {
    show(10, 16);
    model_->resize(50'000);
    view_->selectionModel()->select(row(40'000), QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(row(40'000));
    EXPECT_EQ(scroll(), 40'000 - 15);
    EXPECT_TRUE(view_->viewport()->rect().contains(view_->visualRect(row(40'000))));

    // And the other way: rows removed under a scrolled list.
    model_->resize(20);
    view_->scrollTo(row(0));
    EXPECT_EQ(scroll(), 0);
    EXPECT_EQ(view_->verticalScrollBar()->maximum(), 20 - 16);
}

// A change of the rows, a scroll to a far row and a paint cost the view the rows it shows, not
// every row of the list.
TEST_F(ServiceListViewTest, AChangeOfManyRowsVisitsOnlyTheRowsShown) {
    show(100, 16);
    model_->indexes_asked = 0;
    model_->resize(200'000);
    view_->setCurrentIndex(row(150'000));
    view_->viewport()->repaint();
    model_->resize(1'000);
    view_->setCurrentIndex(row(999));
    view_->viewport()->repaint();
    EXPECT_LT(model_->indexes_asked, 2'000);
    EXPECT_EQ(view_->indexAt(QPoint(10, 15 * ROW_HEIGHT + 1)).row(), 999);
}

}  // namespace
}  // namespace quivane::testing
