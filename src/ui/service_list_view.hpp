#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QString>

namespace quivane {

// The items of the service list: one row per listed entry, its text the service name as
// stored and its key the entry id in decimal.
class ServiceListModel : public QAbstractListModel {
  public:
    static constexpr int KEY_ROLE = Qt::UserRole;

    struct Item {
        std::int64_t id;
        QString text;
    };

    explicit ServiceListModel(QObject* parent = nullptr);

    // Replaces every item at once: one reset instead of a signal per row.
    void set_items(std::vector<Item> items);
    const std::vector<Item>& items() const { return items_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::vector<Item> items_;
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
