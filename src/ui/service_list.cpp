#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

#include "ui/main_application.hpp"
#include "ui/qt_text.hpp"
#include "ui/service_list_view.hpp"
#include "vault/normalize.hpp"

namespace quivane {

void MainApplication::reload_entries(std::optional<std::int64_t> select_id) {
    // Everything is computed before any state changes, so that a damaged entry leaves the
    // list, the selection and the pane as they were.
    std::vector<Entry> loaded;
    showing_failure(QStringLiteral("Les fiches n'ont pas pu être chargées."),
                    [&] { loaded = vault_.list_entries(); });
    std::vector<std::string> folded;
    auto catalogue = std::make_shared<ServiceCatalogue>();
    folded.reserve(loaded.size());
    catalogue->ids.reserve(loaded.size());
    catalogue->texts.reserve(loaded.size());
    for (const Entry& entry : loaded) {
        folded.push_back(normalize_text(entry.service));
        catalogue->ids.push_back(entry.id.value_or(0));
        catalogue->texts.push_back(qt_text(entry.service));
    }
    entries_ = std::move(loaded);
    folded_services_ = std::move(folded);
    catalogue_ = std::move(catalogue);
    if (select_id) {
        selected_id_ = select_id;
    }
    refresh_list();
}

void MainApplication::refresh_list() {
    // Untrimmed: a space typed in the search field is part of what is searched.
    const std::string query =
        search_text_ != nullptr ? normalize_text(utf8_text(search_text_->text())) : std::string();
    std::vector<std::size_t> filtered;
    filtered.reserve(entries_.size());
    std::optional<int> selected_row;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!query.empty() && folded_services_[i].find(query) == std::string::npos) {
            continue;
        }
        if (selected_id_ && entries_[i].id == selected_id_ && !selected_row) {
            selected_row = static_cast<int>(filtered.size());
        }
        filtered.push_back(i);
    }
    filtered_entries_ = std::move(filtered);
    if (service_model_ == nullptr) {
        return;
    }
    service_model_->set_rows(catalogue_, filtered_entries_);

    if (selected_row) {
        // Selected but not made current: the queued notification fills the pane with the
        // entry's newly loaded values.
        select_row(*selected_row, false);
    } else {
        selected_id_.reset();
        clear_details();
    }
    if (!selected_id_ && !filtered_entries_.empty()) {
        selected_id_ = entries_[filtered_entries_.front()].id;
        select_row(0, true);
        selection_changed();
    }
}

void MainApplication::select_row(int row, bool make_current) {
    const QModelIndex index = service_model_->index(row);
    QItemSelectionModel* selection = service_tree_->selectionModel();
    if (make_current) {
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->select(index, QItemSelectionModel::ClearAndSelect);
    }
    service_tree_->scrollTo(index);
}

void MainApplication::select_first_visible() {
    if (service_model_ != nullptr && service_model_->rowCount() > 0) {
        select_row(0, true);
    }
}

void MainApplication::jump_to_letter(QChar letter) {
    search_text_->clear();
    refresh_list();
    const std::string prefix = normalize_text(utf8_text(QString(letter)));
    // With the search emptied, every entry is listed, each at its own index.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (folded_services_[i].starts_with(prefix)) {
            select_row(static_cast<int>(i), true);
            return;
        }
    }
    set_status(QStringLiteral("Aucun service ne commence par %1.").arg(letter));
}

void MainApplication::selection_changed() {
    if (service_tree_ == nullptr) {
        return;
    }
    const QModelIndexList selected = service_tree_->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        selected_id_.reset();
        clear_details();
        return;
    }
    selected_id_ = selected.constFirst().data(ServiceListModel::KEY_ROLE).toString().toLongLong();
    const std::optional<Entry> entry = selected_entry();
    if (!entry) {
        return;
    }
    login_value_->setText(qt_text(entry->login));
    password_value_->setText(qt_text(entry->password));
    expiration_value_->setText(entry->expiration.empty()
                                   ? QStringLiteral("Ce mot de passe n'expire jamais.")
                                   : qt_text(entry->expiration));
    url_value_->setText(qt_text(entry->url));
    // setPlainText replaces the content of the read-only field; the user still cannot edit it.
    note_value_->setPlainText(qt_text(entry->note));
}

void MainApplication::clear_details() {
    for (QLabel* value : {login_value_, password_value_, expiration_value_, url_value_}) {
        if (value != nullptr) {
            value->clear();
        }
    }
    if (note_value_ != nullptr) {
        note_value_->clear();
    }
}

std::optional<Entry> MainApplication::selected_entry() const {
    if (!selected_id_) {
        return std::nullopt;
    }
    const auto found = std::find_if(entries_.begin(), entries_.end(), [this](const Entry& entry) {
        return entry.id == selected_id_;
    });
    if (found == entries_.end()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace quivane
