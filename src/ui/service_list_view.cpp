#include "ui/service_list_view.hpp"

#include <QScrollBar>
#include <QSize>
#include <utility>

#include "ui/long_text.hpp"
#include "ui/styles.hpp"

namespace quivane {
namespace {

constexpr int INITIAL_WIDTH = 300;
constexpr int MINIMUM_WIDTH = 180;
constexpr int REQUESTED_ROWS = 10;
// Past this many runs of rows removed or inserted at once, one reset costs the view less.
constexpr std::size_t MAX_RUNS = 16;

}  // namespace

ServiceListModel::ServiceListModel(QObject* parent) : QAbstractListModel(parent) {}

ServiceListModel::Update ServiceListModel::set_rows(const Listing& listing,
                                                    const std::vector<std::size_t>& rows,
                                                    bool listing_changed) {
    if (!listing_changed && &listing == listing_) {
        if (rows == rows_) {
            // The same items: a reset would only cost the view its layout and its selection.
            return Update::none;
        }
        if (rows.size() < rows_.size()) {
            if (const auto runs = missing_runs(rows_, rows)) {
                // From the last: the rows before a run keep their numbers.
                for (auto run = runs->rbegin(); run != runs->rend(); ++run) {
                    beginRemoveRows(QModelIndex(), run->first, run->second);
                    rows_.erase(rows_.begin() + run->first, rows_.begin() + run->second + 1);
                    endRemoveRows();
                }
                return Update::rows_moved;
            }
        } else if (const auto runs = missing_runs(rows, rows_)) {
            // From the first: each run's numbers are those of the final rows.
            for (const auto& [first, last] : *runs) {
                beginInsertRows(QModelIndex(), first, last);
                rows_.insert(rows_.begin() + first, rows.begin() + first, rows.begin() + last + 1);
                endInsertRows();
            }
            return Update::rows_moved;
        }
    }
    beginResetModel();
    listing_ = &listing;
    rows_ = rows;
    endResetModel();
    return Update::reset;
}

std::optional<std::vector<std::pair<int, int>>> ServiceListModel::missing_runs(
    const std::vector<std::size_t>& all, const std::vector<std::size_t>& some) {
    std::vector<std::pair<int, int>> runs;
    std::size_t next = 0;  // in some
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (next < some.size() && some[next] == all[i]) {
            ++next;
            continue;
        }
        if (next < some.size() && some[next] < all[i]) {
            return std::nullopt;
        }
        const int row = static_cast<int>(i);
        if (!runs.empty() && runs.back().second == row - 1) {
            runs.back().second = row;
        } else if (runs.size() == MAX_RUNS) {
            return std::nullopt;
        } else {
            runs.emplace_back(row, row);
        }
    }
    if (next != some.size()) {
        return std::nullopt;
    }
    return runs;
}

int ServiceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

std::optional<std::size_t> ServiceListModel::position_at(const QModelIndex& index) const {
    if (listing_ == nullptr || !index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= rows_.size()) {
        return std::nullopt;
    }
    const std::size_t item = rows_[static_cast<std::size_t>(index.row())];
    return item < listing_->size() ? std::optional<std::size_t>(item) : std::nullopt;
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
    const std::optional<std::size_t> position = position_at(index);
    if (!position) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            // The name as stored; of a name longer than any list is wide, its beginning.
            return shown_text(std::string_view(listing_->service(*position)));
        case KEY_ROLE:
            return QString::number(listing_->id(*position));
        case Qt::SizeHintRole:
            return QSize(MINIMUM_WIDTH, styles::LIST_ROW_HEIGHT);
        default:
            return {};
    }
}

ServiceListView::ServiceListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    const int chrome = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    setMinimumWidth(MINIMUM_WIDTH + chrome);
}

QSize ServiceListView::sizeHint() const {
    const int chrome = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    return {INITIAL_WIDTH + chrome, REQUESTED_ROWS * styles::LIST_ROW_HEIGHT + 2 * frameWidth()};
}

QItemSelectionModel::SelectionFlags ServiceListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
    const auto command = QListView::selectionCommand(index, event);
    if (!index.isValid()) {
        // A click below the last item would otherwise empty the selection.
        return QItemSelectionModel::NoUpdate;
    }
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) {
        // Ctrl+click or Ctrl+Space on the selected item would otherwise deselect it.
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return command;
}

}  // namespace quivane
