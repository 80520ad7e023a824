#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QString>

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
class ServiceListView : public QListView {
  public:
    explicit ServiceListView(QWidget* parent = nullptr);

    QSize sizeHint() const override;

  protected:
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;
};

}  // namespace quivane
