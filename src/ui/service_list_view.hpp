#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QString>

#include "ui/styles.hpp"
#include "vault/listing.hpp"

namespace quivane {

// The items of the service list: one row per listed entry, its text the service name as
// stored and its key the entry id in decimal. Texts are made from the listing when a row is
// shown, so a large vault costs no second copy of its names and painting costs only the
// visible rows.
class ServiceListModel : public QAbstractListModel {
  public:
    static constexpr int KEY_ROLE = Qt::UserRole;

    explicit ServiceListModel(QObject* parent = nullptr);

    enum class Update {
        // The same rows: the model, and so the view's selection, are left alone.
        none,
        // A few runs of rows were removed, or inserted: the other rows keep their selection.
        rows_moved,
        // Everything was replaced: the view lost its selection and its current item.
        reset,
    };

    // Lists the entries at the given positions of `listing`, in ascending order. The listing
    // must stay in place until the next call: the model reads it. Unless the listing changed, rows
    // that differ from the listed ones by a few removed (or a few inserted) runs are removed (or
    // inserted) rather than reset, which would make the view lay out every row again.
    Update set_rows(const Listing& listing, const std::vector<std::size_t>& rows,
                    bool listing_changed);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    // The position in the listing of the entry at `index`, if any.
    std::optional<std::size_t> position_at(const QModelIndex& index) const;
    // Of two ascending lists, the runs of `all` missing from `some`, as (first, last) indices
    // into `all`; nullopt when `some` is not a part of `all` or the runs are too many.
    static std::optional<std::vector<std::pair<int, int>>> missing_runs(
        const std::vector<std::size_t>& all, const std::vector<std::size_t>& some);

    const Listing* listing_ = nullptr;
    std::vector<std::size_t> rows_;
};

// A single-selection list that never loses its selection to a click or a key: the details
// pane always shows a listed entry while the list has items.
//
// Every row has the height of the first, so the view places rows by arithmetic: a change of
// the rows costs the view nothing until it paints, and it paints the rows it shows. It stays a
// QListView, so that accessibility, styles and the look of a list are those of a list; what
// QListView would compute by laying out every row, it computes here from the row number.
class ServiceListView : public QListView {
  public:
    explicit ServiceListView(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

  protected:
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void settle_layout() const;
    int row_count() const;
    // The height of every row: the first row's, as a list of uniform items takes it.
    int row_height() const;
    void measure_rows();
    // Whole rows the viewport holds, at least one.
    int rows_per_page() const;
    // The row at a height of the viewport, or -1 below the last row or above the first.
    int row_at(int y) const;

    int row_height_ = styles::LIST_ROW_HEIGHT;
    // The row under the mouse, painted as such by the style.
    QPersistentModelIndex hover_;
};

}  // namespace quivane
