#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QString>

namespace quivane {

// The text and key of every entry's item, in the order of the vault's list.
struct ServiceCatalogue {
    std::vector<std::int64_t> ids;
    std::vector<QString> texts;
};

// The items of the service list: one row per listed entry, its text the service name as
// stored and its key the entry id in decimal.
class ServiceListModel : public QAbstractListModel {
  public:
    static constexpr int KEY_ROLE = Qt::UserRole;

    explicit ServiceListModel(QObject* parent = nullptr);

    // Lists the catalogue's items at the given positions, in that order, all in one reset.
    void set_rows(std::shared_ptr<const ServiceCatalogue> catalogue, std::vector<std::size_t> rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::shared_ptr<const ServiceCatalogue> catalogue_;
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
