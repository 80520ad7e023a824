#include "ui/service_list_view.hpp"

#include <QScrollBar>
#include <QSize>
#include <utility>

#include "ui/styles.hpp"

namespace quivane {
namespace {

constexpr int INITIAL_WIDTH = 300;
constexpr int MINIMUM_WIDTH = 180;
constexpr int REQUESTED_ROWS = 10;

}  // namespace

ServiceListModel::ServiceListModel(QObject* parent) : QAbstractListModel(parent) {}

void ServiceListModel::set_rows(std::shared_ptr<const ServiceCatalogue> catalogue,
                                std::vector<std::size_t> rows) {
    beginResetModel();
    catalogue_ = std::move(catalogue);
    rows_ = std::move(rows);
    endResetModel();
}

int ServiceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= rows_.size()) {
        return {};
    }
    const std::size_t item = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return catalogue_->texts[item];
        case KEY_ROLE:
            return QString::number(catalogue_->ids[item]);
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
